// LMS and LM-OTS: the RFC 8554 test cases level by level, the key record and
// its node stack, key generation and signing with their limits, and every
// verification status.
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "byte_arrays.h"
#include "qlmots.h"
#include "qlms.h"
#include "qxml.h"
#include "record_xml.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::arr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using bytes = std::shared_ptr<qarray<uint8_t>>;
using qvtest::stderr_of;

namespace {

// Wraps a copy of the array in a shared pointer, so that later changes to the engine's input never
// reach the caller's array.
bytes ptr(const qarray<uint8_t>& a) { return std::make_shared<qarray<uint8_t>>(a); }
// Reads four bytes as a big-endian unsigned value, so the bytes 00 00 01 02 give 258; every type
// code and leaf index in keys and signatures is read this way.
uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Builds a new array holding a followed by b; neither input is changed, and an empty a gives a
// plain copy of b.
bytes cat(const qarray<uint8_t>& a, const qarray<uint8_t>& b) {
    auto out = ptr(a);
    out->append(b);
    return out;
}

// Verification status of message || signature under a public key.
uint32_t verify_with(const qarray<uint8_t>& pub, const qarray<uint8_t>& message, const qarray<uint8_t>& sig) {
    // The key's first four bytes give the LMS type and the next four give the LM-OTS type, as an
    // LMS public key stores them; the same shared key is passed as both the private and the public
    // key of a verify-only record.
    auto rand = std::make_shared<qrand>();
    auto pk = ptr(pub);
    auto record = std::make_shared<qlmsa>(PKIVERIFY, static_cast<lms_algorithm_t>(u32(pub.begin())),
                                          static_cast<lmots_algorithm_t>(u32(pub.begin() + 4)), pk, pk);
    qlms engine(rand, record);
    // verify() takes one buffer, the message followed by the signature, so the two are joined
    // here.
    bytes input = cat(message, sig);
    // Diagnostics printed on failure are swallowed, so only the status is compared.
    qvtest::stderr_of([&] { engine.verify(input); });
    return engine.get_status();
}

// The length of an LMS signature starting at sig[0], from its type codes.
uint32_t lms_sig_len(const uint8_t* sig) {
    // A signature is q (4 bytes), the LM-OTS type (4), C (32) and p chain values (32 each), then
    // the LMS type (4) and h path nodes (32 each). The LMS type therefore sits at 8 + 32(p+1); for
    // W8 with p = 34 that is 1128.
    const uint32_t p = qlmots::chains(static_cast<lmots_algorithm_t>(u32(sig + 4)));
    const uint32_t h = qlmsa::height_of(static_cast<lms_algorithm_t>(u32(sig + 8 + 32 * (p + 1))));
    // For H5 with W8: 12 + 32*35 + 32*5 = 1292, the length the engine test expects.
    return 12 + 32 * (p + 1) + 32 * h;
}

// A key pair made quietly (key generation reports every interior node).
std::shared_ptr<qlmsa> keypair(std::shared_ptr<qrand>& rand, lms_algorithm_t lms, lmots_algorithm_t ots) {
    // The engine is built from the two algorithm types alone; gen_keypair fills its record, and
    // get_security hands that record out.
    qlms engine(rand, lms, ots);
    qvtest::stderr_of([&] { engine.gen_keypair(); });
    EXPECT_EQ(engine.get_status(), 0u);
    std::shared_ptr<qlmsa> record;
    engine.get_security(record);
    return record;
}

// Signs with the record and hands it back with its index advanced.
bytes sign_with(std::shared_ptr<qrand>& rand, std::shared_ptr<qlmsa>& record, const qarray<uint8_t>& message,
                uint32_t* status = nullptr) {
    // Engine output is captured and dropped so that a test run stays quiet.
    qlms engine(rand, record);
    bytes msg = ptr(message), sig;
    CaptureStdout();
    qvtest::stderr_of([&] { engine.sign(msg, sig); });
    GetCapturedStdout();
    // The status is read before the record is taken back, and it is only written when a place for
    // it is given.
    if (status) *status = engine.get_status();
    // This replaces the caller's record with the engine's, whose leaf counter now points past the
    // leaf just used. The next call therefore signs with the next leaf.
    engine.get_security(record);
    return sig;
}

// Whole status values that verify_with returns: kSite347 for an input shorter than a signature and
// kSite470 for a signature that does not match, as the vector test uses them.
constexpr uint32_t kSite347 = 0x1F31015B;
constexpr uint32_t kSite470 = 0x1F3101D6;

}  // namespace

// Each HSS test case is two LMS levels: the top key signs the second level's
// public key, the second signs the message.
TEST(QlmsVectors, Rfc8554TestCasesVerifyLevelByLevel) {
    for (const qvtest::VectorBlock& b : qvtest::load_vectors("lms-rfc8554.txt")) {
        const std::vector<uint8_t> pub = b.bytes("hss_public_key");
        const std::vector<uint8_t> sig = b.bytes("hss_signature");
        // An HSS signature starts with the number of signed public keys; 1 means two levels, and
        // the layout read below assumes it.
        ASSERT_EQ(u32(sig.data()), 1u) << b.where();
        const uint8_t* s0 = sig.data() + 4;
        const uint32_t len0 = lms_sig_len(s0);
        // An HSS public key is a 4-byte level count and then the top LMS public key of 56 bytes:
        // type 4, type 4, I 16, root 32. The first LMS signature is followed by the second level's
        // 56-byte public key.
        const qarray<uint8_t> top_pub(pub.data() + 4, 56), sig0(s0, len0), pub1(s0 + len0, 56);
        const uint8_t* s1 = s0 + len0 + 56;
        // The rest of the HSS signature is the bottom-level LMS signature, and its length must
        // match the one its own type codes give.
        const qarray<uint8_t> sig1(s1, static_cast<uint32_t>(sig.data() + sig.size() - s1));
        ASSERT_EQ(sig1.get_size(), lms_sig_len(s1)) << b.where();
        const qarray<uint8_t> message = arr(b.bytes("message"));

        // The top key's signed message is the second level's public key itself.
        EXPECT_EQ(verify_with(top_pub, pub1, sig0), 0u) << b.where();
        EXPECT_EQ(verify_with(pub1, message, sig1), 0u) << b.where();

        qarray<uint8_t> flipped = message;
        // Changing one bit of the message must change the verdict to a mismatch, not to any other
        // failure.
        flipped[7] ^= 0x01;
        EXPECT_EQ(verify_with(pub1, flipped, sig1), kSite470) << b.where();
        qarray<uint8_t> path_flipped = sig0;
        // The last byte of the first signature lies in its authentication path, so this checks
        // that the path is bound too.
        path_flipped[sig0.get_size() - 1] ^= 0x80;
        EXPECT_EQ(verify_with(top_pub, pub1, path_flipped), kSite470) << b.where();
        // Dropping the first byte of the signature and giving no message leaves the input one byte
        // short of a whole signature.
        const qarray<uint8_t> short_input = cat(qarray<uint8_t>(), sig1)->extract(1, sig1.get_size() - 1);
        EXPECT_EQ(verify_with(pub1, qarray<uint8_t>(), short_input), kSite347) << b.where();
    }
}

TEST(QlmsRecord, StackTypeCodesAndXml) {
    // A signing record built from types alone takes its tree height and hash length from the LMS
    // type.
    qlmsa r(PKISIGN, LMS_SHA256_M32_H25, LMOTS_SHA256_N32_W2);
    EXPECT_EQ(r.get_field<uint32_t>(TREEHEIGHT), 25u);
    EXPECT_EQ(r.get_field<uint32_t>(LENGTH), 32u);
    // The type codes come back as four big-endian bytes, shown here as hexadecimal text.
    EXPECT_EQ(r.get_field<qarray<uint8_t>>(LMSALGVAL).to_string(), "00000009");
    EXPECT_EQ(r.get_field<qarray<uint8_t>>(LMOTSALGVAL).to_string(), "00000002");

    qarray<uint8_t> a("0A"), b("0B"), c("0C");
    r.set_field(STACKPUSH, a);
    r.set_field(STACKPUSH, b);
    r.set_field(STACKPUSH, c);
    // Changing the caller's array after the push must not reach the stored entry.
    a[0] = 0xFF;  // the stack keeps its own copy
    EXPECT_EQ(r.get_field<uint32_t>(STACKLEN), 3u);
    EXPECT_EQ(r.get_field<qarray<uint8_t>>(STACKIDX, 0).to_string(), "0A");
    EXPECT_EQ(r.get_field<qarray<uint8_t>>(STACKIDX, 2).to_string(), "0C");
    // An index past the last entry yields an empty array, not an error.
    EXPECT_TRUE(r.get_field<qarray<uint8_t>>(STACKIDX, 3).empty());
    EXPECT_EQ(r.get_field<qarray<uint8_t>>(STACKTOP).to_string(), "0C");
    auto shared = std::make_shared<qlmsa>(r);
    // Built from a shared record, the copy has a stack of its own: popping the original below
    // leaves the copy at 3 entries.
    qlmsa copy(shared);
    EXPECT_EQ(copy.get_field<std::vector<qarray<uint8_t>>>(STACK).size(), 3u);
    EXPECT_EQ(r.get_field<qarray<uint8_t>>(STACKPOP).to_string(), "0C");
    EXPECT_EQ(r.get_field<uint32_t>(STACKLEN), 2u);
    EXPECT_EQ(copy.get_field<uint32_t>(STACKLEN), 3u);

    qlmsa empty;
    const std::string err = qvtest::stderr_of([&] {
        // Popping an empty stack returns an empty array and prints nothing; only the two refused
        // fields below write a line.
        EXPECT_TRUE(empty.get_field<qarray<uint8_t>>(STACKPOP).empty());
        // MODE is not a field an lms_algorithm_t getter reaches, so it prints a line and falls
        // back to H5.
        EXPECT_EQ(empty.get_field<lms_algorithm_t>(MODE), LMS_SHA256_M32_H5);
        empty.set_field(STACKPOP, qarray<uint8_t>("01"));
    });
    EXPECT_EQ(err,
              "In qlmsa::get_field(), unknown field requested for lms_algorithm_t : MODE\n"
              "In qlmsa::set_field(), unknown field requested for qarray<uint8_t> : STACKPOP\n");
    EXPECT_EQ(empty.get_field<uint32_t>(STACKLEN), 0u);

    // A default record writes GENKEYPAIR with H5 and W8 and empty keys.
    XMLPrinter out(nullptr, true, 0);
    empty.to_xml(out, DECAP);
    EXPECT_STREQ(out.CStr(),
                 "<security name=\"lmsa\" mode=\"GENKEYPAIR\" auth=\"LMS_SHA256_M32_H5\" "
                 "otsauth=\"LMOTS_SHA256_N32_W8\" prvkey=\"\" pubkey=\"\"/>\n");
}

// Every accessor type, on a field it does not reach or may not change: one
// line naming the type, the getter's fallback, and a record the setter left
// as it was. A copy takes every field, keys as stored and the stack.
TEST(QlmsRecord, EveryAccessorTypeRefusesTheOtherFieldsAndCopiesTakeEveryField) {
    using stack_t = std::vector<qarray<uint8_t>>;
    // The private key's first four bytes form a leaf counter, here 3; the copy at the end must
    // keep every byte.
    std::shared_ptr<qarray<uint8_t>> prv = std::make_shared<qarray<uint8_t>>("00000003AABB");
    std::shared_ptr<qarray<uint8_t>> pub = std::make_shared<qarray<uint8_t>>("CCDD");
    auto sa = std::make_shared<qlmsa>(PKISIGN, LMS_SHA256_M32_H10, LMOTS_SHA256_N32_W4, prv, pub);
    sa->set_field(STACKPUSH, qarray<uint8_t>("0102"));
    // The compact XML of the record taken before the refused calls lets the test check that none
    // of them changed anything.
    const auto xml = [](qlmsa& r) { return qvtest::compact_xml_of(r, DECAP); };
    const std::string before = xml(*sa);
    const std::string get = "In qlmsa::get_field(), unknown field requested for ";
    const std::string set = "In qlmsa::set_field(), unknown field requested for ";
    // Each case pairs a call with the single stderr line it must print. The getters' fallbacks are
    // ENCAP, GENKEYPAIR, LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W8, 0 and empty containers. Tree
    // height, length and stack length are readable as uint32_t but may not be set.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { EXPECT_EQ(sa->get_field<direction_t>(MODE), ENCAP); }, get + "direction_t : MODE\n"},
        {[&] { sa->set_field<direction_t>(DIRECTION, DECAP); }, set + "direction_t : DIRECTION\n"},
        {[&] { EXPECT_EQ(sa->get_field<keymode_t>(DIRECTION), GENKEYPAIR); },
         get + "keymode_t : DIRECTION\n"},
        {[&] { sa->set_field<keymode_t>(AUTH, PKIVERIFY); }, set + "keymode_t : AUTH\n"},
        {[&] { EXPECT_EQ(sa->get_field<lms_algorithm_t>(LENGTH), LMS_SHA256_M32_H5); },
         get + "lms_algorithm_t : LENGTH\n"},
        {[&] { sa->set_field<lms_algorithm_t>(AUTH, LMS_SHA256_M32_H5); }, set + "lms_algorithm_t : AUTH\n"},
        {[&] { EXPECT_EQ(sa->get_field<lmots_algorithm_t>(MODE), LMOTS_SHA256_N32_W8); },
         get + "lmots_algorithm_t : MODE\n"},
        {[&] { sa->set_field<lmots_algorithm_t>(AUTH, LMOTS_SHA256_N32_W1); },
         set + "lmots_algorithm_t : AUTH\n"},
        {[&] { EXPECT_EQ(sa->get_field<uint32_t>(WINTZ), 0u); }, get + "uint32_t : WINTZ\n"},
        {[&] { sa->set_field<uint32_t>(LENGTH, 24); }, set + "uint32_t : LENGTH\n"},
        {[&] { sa->set_field<uint32_t>(TREEHEIGHT, 5); }, set + "uint32_t : TREEHEIGHT\n"},
        {[&] { sa->set_field<uint32_t>(STACKLEN, 0); }, set + "uint32_t : STACKLEN\n"},
        {[&] { EXPECT_TRUE(sa->get_field<stack_t>(PRVKEY).empty()); },
         get + "std::vector<qarray<uint8_t>> : PRVKEY\n"},
        {[&] { sa->set_field<stack_t>(STACK, stack_t()); }, set + "std::vector<qarray<uint8_t>> : STACK\n"},
        {[&] { EXPECT_TRUE(sa->get_field<qarray<uint8_t>>(MODE).empty()); },
         get + "qarray<uint8_t> : MODE\n"},
        {[&] { sa->set_field<qarray<uint8_t>>(STACKTOP, qarray<uint8_t>("01")); },
         set + "qarray<uint8_t> : STACKTOP\n"},
    };
    // stderr_of returns everything the call wrote to standard error, so a second line or a missing
    // one fails the case.
    for (auto& [call, line] : cases) EXPECT_EQ(stderr_of(call), line);
    EXPECT_EQ(xml(*sa), before);
    EXPECT_EQ(sa->get_field<uint32_t>(LENGTH), 32u);
    EXPECT_EQ(sa->get_field<uint32_t>(TREEHEIGHT), 10u);
    EXPECT_EQ(sa->get_field<uint32_t>(STACKLEN), 1u);

    // Type codes of values outside the algorithms are refused as unknown fields.
    std::shared_ptr<qlmsa> odd;
    // The constructor's own complaint about the unknown types is swallowed; only the later getters
    // are checked.
    stderr_of([&] {
        odd = std::make_shared<qlmsa>(PKISIGN, static_cast<lms_algorithm_t>(99),
                                      static_cast<lmots_algorithm_t>(99));
    });
    EXPECT_EQ(stderr_of([&] {
                  EXPECT_TRUE(odd->get_field<qarray<uint8_t>>(LMSALGVAL).empty());
                  EXPECT_TRUE(odd->get_field<qarray<uint8_t>>(LMOTSALGVAL).empty());
              }),
              get + "qarray<uint8_t> : LMSALGVAL\n" + get + "qarray<uint8_t> : LMOTSALGVAL\n");

    // A little-endian key checks that a copy keeps each key exactly as it was stored, byte order
    // included.
    qarray<uint8_t> little("0A0B0C0D", LITTLE);
    sa->set_field(PUBKEY, little);
    std::shared_ptr<qlmsa> copy;
    // Copying must be silent: no field may be refused on the way.
    EXPECT_EQ(stderr_of([&] { copy = std::make_shared<qlmsa>(sa); }), "");
    EXPECT_EQ(copy->get_field<keymode_t>(MODE), PKISIGN);
    EXPECT_EQ(copy->get_field<lms_algorithm_t>(AUTH), LMS_SHA256_M32_H10);
    EXPECT_EQ(copy->get_field<lmots_algorithm_t>(AUTH), LMOTS_SHA256_N32_W4);
    EXPECT_EQ(copy->get_field<uint32_t>(TREEHEIGHT), 10u);
    EXPECT_EQ(copy->get_field<uint32_t>(LENGTH), 32u);
    EXPECT_EQ(copy->get_field<direction_t>(DIRECTION), ENCAP);
    EXPECT_EQ(copy->key_in_place(PRVKEY).to_string(), "00000003AABB");
    EXPECT_EQ(copy->key_in_place(PUBKEY).get_endian(), LITTLE);  // as stored, and written so
    EXPECT_EQ(copy->key_in_place(PUBKEY).to_string(), sa->key_in_place(PUBKEY).to_string());
    // The stack entry must exist before it is read.
    ASSERT_NE(copy->stack_in_place(0), nullptr);
    EXPECT_EQ(copy->stack_in_place(0)->to_string(), "0102");
    EXPECT_EQ(xml(*copy), xml(*sa));
}

TEST(QlmsOts, SizesSeedsAndCandidates) {
    auto rand = std::make_shared<qrand>(7);
    struct row {
        lmots_algorithm_t type;
        uint32_t sk, sig;
    };
    for (const row& r : {row{LMOTS_SHA256_N32_W1, 8504, 8516}, row{LMOTS_SHA256_N32_W2, 4280, 4292},
                         row{LMOTS_SHA256_N32_W4, 2168, 2180}, row{LMOTS_SHA256_N32_W8, 1112, 1124}}) {
        // The second argument is the leaf index q, built into the key and the signature.
        qlmots ots(rand, 3, true, r.type);
        ots.set_field(LMOTSI, qarray<uint8_t>("000102030405060708090A0B0C0D0E0F"));
        ots.set_field(LMOTSEED, qarray<uint8_t>(std::string(64, 'A')));
        qarray<uint8_t> sk = ots.gensk();
        EXPECT_EQ(sk.get_size(), r.sk);
        EXPECT_EQ(ots.gensk(), sk);  // seeded with I, q and SEED set: deterministic
        qarray<uint8_t> pk = ots.genpk(sk);
        EXPECT_EQ(pk.get_size(), 56u);
        qarray<uint8_t> msg("CAFE");
        qarray<uint8_t> sig = ots.sign(msg, sk);
        EXPECT_EQ(sig.get_size(), r.sig);
        EXPECT_EQ(ots.get_field<unsigned int>(LMOTSIGLEN), r.sig);
        // verify returns the candidate root computed from the message and signature; it matches
        // the last 32 bytes of the 56-byte public key only for the signed message.
        EXPECT_EQ(ots.verify(msg, sig, pk), pk.extract(24, 32)) << r.type;
        qarray<uint8_t> other("CAFF");
        EXPECT_NE(ots.verify(other, sig, pk), pk.extract(24, 32));
        // A signature one byte short fails its length check, giving an empty result and one
        // diagnostic line.
        qarray<uint8_t> cut = sig.extract(0, sig.get_size() - 1);
        const std::string err = qvtest::stderr_of([&] { EXPECT_TRUE(ots.verify(msg, cut, pk).empty()); });
        EXPECT_EQ(err, "In lmots::verify(), signature of incorrect type\n");
    }
    // An unknown LM-OTS type code still gets a chain count of 34, and gensk writes the code 9 into
    // the key it makes.
    qlmots odd(rand, 0, true, static_cast<lmots_algorithm_t>(9));
    EXPECT_EQ(odd.get_field<unsigned int>(LMOTSP), 34u);
    EXPECT_EQ(u32(odd.gensk().begin()), 9u);
}

TEST(QlmsEngine, KeyGenerationSignAndVerify) {
    auto rand = std::make_shared<qrand>(11);
    std::shared_ptr<qlmsa> record = keypair(rand, LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W8);
    const qarray<uint8_t> pub = record->get_field<qarray<uint8_t>>(PUBKEY);
    const qarray<uint8_t> prv = record->get_field<qarray<uint8_t>>(PRVKEY);
    EXPECT_EQ(pub.get_size(), 56u);
    // The public key begins with the LMS and LM-OTS type codes of H5 and W8.
    EXPECT_EQ(pub.extract(0, 8).to_string(), "0000000500000004");
    // The private key is a 4-byte leaf counter followed by 2^5 = 32 leaf keys of 1112 bytes each:
    // 4 + 32*1112 = 35588 bytes.
    EXPECT_EQ(prv.get_size(), 4u + 32u * (24u + 32u * 34u));
    EXPECT_EQ(prv.extract(0, 4).to_string(), "00000000");
    // The first and the last leaf key are checked.
    for (uint32_t k : {0u, 31u}) {
        EXPECT_EQ(prv.extract(4 + k * 1112 + 4, 16), pub.extract(8, 16));
        EXPECT_EQ(u32(prv.begin() + 4 + k * 1112 + 20), k);
    }

    const qarray<uint8_t> message("00112233445566778899");
    bytes first = sign_with(rand, record, message);
    bytes second = sign_with(rand, record, message);
    EXPECT_EQ(first->get_size(), 1292u);
    // q is 0 for the first leaf, followed by the LM-OTS type code.
    EXPECT_EQ(first->extract(0, 8).to_string(), "0000000000000004");
    // The LMS type code sits at 4 + 1124, right after the 1124-byte LM-OTS signature.
    EXPECT_EQ(first->extract(4 + 1124, 4).to_string(), "00000005");
    EXPECT_EQ(u32(second->begin()), 1u);
    // Two signatures leave the private key's counter at 2.
    EXPECT_EQ(record->get_field<qarray<uint8_t>>(PRVKEY).extract(0, 4).to_string(), "00000002");
    EXPECT_EQ(verify_with(pub, message, *first), 0u);
    EXPECT_EQ(verify_with(pub, message, *second), 0u);
    // An empty message signs and verifies like any other, and it uses the third leaf.
    EXPECT_EQ(verify_with(pub, qarray<uint8_t>(), *sign_with(rand, record, qarray<uint8_t>())), 0u);

    // every part of the signature is bound: C, a chain value, the path
    for (uint32_t at : {8u, 40u, 1200u, 1291u}) {
        qarray<uint8_t> bad = *first;
        bad[at] ^= 0x01;
        EXPECT_EQ(verify_with(pub, message, bad), kSite470) << at;
    }
}

// The seven checks of verification, each with its site.
TEST(QlmsEngine, VerificationStatusSites) {
    auto rand = std::make_shared<qrand>(12);
    std::shared_ptr<qlmsa> record = keypair(rand, LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W8);
    const qarray<uint8_t> pub = record->get_field<qarray<uint8_t>>(PUBKEY);
    const qarray<uint8_t> message("AB");
    const qarray<uint8_t> sig = *sign_with(rand, record, message);

    // Writes a 4-byte big-endian value into a copy of the valid signature at the given offset.
    auto with_code = [&](uint32_t offset, uint32_t value) {
        qarray<uint8_t> s = sig;
        for (int i = 0; i < 4; ++i) s[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        return s;
    };
    qarray<uint8_t> long_pub = pub;
    long_pub.append(qarray<uint8_t>("00"));
    qarray<uint8_t> unknown_lms = pub;
    // Byte 3 is the low byte of the key's LMS type code.
    unknown_lms[3] = 10;
    // no LMS type: 24 bytes is its length, and a key of 24 bytes has no root
    qarray<uint8_t> rootless = pub.extract(0, 24);
    rootless[3] = 0;
    struct row {
        const char* what;
        qarray<uint8_t> key, msg, sig;
        uint32_t site;
    };
    // Each row is a key, message and signature with the site its status must name; 0 means
    // success.
    const row rows[] = {
        {"valid", pub, message, sig, 0},
        {"input shorter than a signature", pub, qarray<uint8_t>(), sig.extract(1, sig.get_size() - 1), 347},
        {"public key longer than its type", long_pub, message, sig, 383},
        {"unknown LMS type in the key", unknown_lms, message, sig, 383},
        {"key of no LMS type, without a root", rootless, message, sig, 470},
        {"LMS type code of the signature", pub, message, with_code(1128, 6), 399},
        {"leaf index past the tree", pub, message, with_code(0, 32), 407},
        {"LM-OTS type code of the signature", pub, message, with_code(4, 3), 470},
    };
    for (const row& r : rows) {
        auto pk = ptr(r.key);
        // The record's types are fixed; what differs between rows is the key bytes and the input.
        auto rec = std::make_shared<qlmsa>(PKIVERIFY, LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W8, pk, pk);
        qlms engine(rand, rec);
        // Preloading a status checks that verify overwrites it, including with 0 on success.
        engine.update_status(0xDEADBEEF);  // an earlier verdict never stays
        bytes input = cat(r.msg, r.sig);
        qvtest::stderr_of([&] { engine.verify(input); });
        // A failing status is built from the LMS module, the code 49 and the row's site.
        EXPECT_EQ(engine.get_status(), r.site ? make_status(LMS, 49, r.site) : 0u) << r.what;
    }
    // a public key too short to hold its type codes
    auto tiny = ptr(qarray<uint8_t>("00000005"));
    auto rec = std::make_shared<qlmsa>(PKIVERIFY, LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W8, tiny, tiny);
    qlms engine(rand, rec);
    bytes input = cat(message, sig);
    engine.verify(input);
    EXPECT_EQ(engine.get_status(), make_status(LMS, 49, 375));
}

TEST(QlmsEngine, SigningStopsAfterTheLastLeafAndKeepsTheIndex) {
    auto rand = std::make_shared<qrand>(13);
    std::shared_ptr<qlmsa> record = keypair(rand, LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W8);
    const qarray<uint8_t> pub = record->get_field<qarray<uint8_t>>(PUBKEY);
    const qarray<uint8_t> message("01");
    // An H5 tree has 32 leaves, so indices 0 to 31 must all sign in order.
    for (uint32_t q = 0; q < 32; ++q) {
        // Starting at 1 shows that sign_with really writes 0 on success.
        uint32_t status = 1;
        bytes sig = sign_with(rand, record, message, &status);
        ASSERT_EQ(status, 0u);
        ASSERT_EQ(u32(sig->begin()), q);
    }
    uint32_t status = 0;
    // The 33rd signature must be refused.
    bytes refused = sign_with(rand, record, message, &status);
    EXPECT_EQ(status, make_status(LMS, 49, qlms::LEAVES_USED));
    EXPECT_TRUE(refused->empty());
    // The counter stays at 0x20 = 32 after the refusal instead of moving on.
    EXPECT_EQ(record->get_field<qarray<uint8_t>>(PRVKEY).extract(0, 4).to_string(), "00000020");
}

// A record read back from a file has no node stack: the tree is rebuilt from
// the private key, and the signature is the one the full record makes.
TEST(QlmsEngine, ARecordWithoutItsStackSignsTheSame) {
    auto rand = std::make_shared<qrand>(14);
    std::shared_ptr<qlmsa> full = keypair(rand, LMS_SHA256_M32_H10, LMOTS_SHA256_N32_W4);
    auto prv = ptr(full->get_field<qarray<uint8_t>>(PRVKEY));
    auto pub = ptr(full->get_field<qarray<uint8_t>>(PUBKEY));
    // The record is rebuilt from the two keys alone, just as one read back from a file would be.
    auto bare = std::make_shared<qlmsa>(PKISIGN, LMS_SHA256_M32_H10, LMOTS_SHA256_N32_W4, prv, pub);
    ASSERT_EQ(bare->get_field<uint32_t>(STACKLEN), 0u);

    const qarray<uint8_t> message("5A5A");
    // Two generators with the same seed give both signings the same random input, so any
    // difference must come from the tree.
    auto r1 = std::make_shared<qrand>(99), r2 = std::make_shared<qrand>(99);
    bytes from_full = sign_with(r1, full, message);
    bytes from_bare = sign_with(r2, bare, message);
    EXPECT_EQ(*from_bare, *from_full);
    EXPECT_EQ(verify_with(*pub, message, *from_bare), 0u);
    // Signing from the bare record rebuilt the node stack and left it in the record.
    EXPECT_EQ(bare->get_field<uint32_t>(STACKLEN), 2048u);  // kept for the next signature
}

TEST(QlmsEngine, KeyGenerationOverTheBudgetIsRejected) {
    auto rand = std::make_shared<qrand>(15);
    // The budget is shared by all engines; it is saved here and restored at the end so other tests
    // are not affected.
    const uint64_t saved = qlms::key_budget();
    EXPECT_LE(qlms::key_size(LMS_SHA256_M32_H15, LMOTS_SHA256_N32_W1), saved);
    EXPECT_GT(qlms::key_size(LMS_SHA256_M32_H20, LMOTS_SHA256_N32_W8), saved);
    // Both pairs are over the saved budget, so neither key is made and the record keeps no private
    // key and no stack.
    for (auto [lms, ots] : {std::pair{LMS_SHA256_M32_H25, LMOTS_SHA256_N32_W8},
                            std::pair{LMS_SHA256_M32_H20, LMOTS_SHA256_N32_W1}}) {
        qlms engine(rand, lms, ots);
        engine.gen_keypair();
        EXPECT_EQ(engine.get_status(), make_status(LMS, 44, qlms::KEY_REJECTED));
        std::shared_ptr<qlmsa> record;
        engine.get_security(record);
        EXPECT_TRUE(record->get_field<qarray<uint8_t>>(PRVKEY).empty());
        EXPECT_EQ(record->get_field<uint32_t>(STACKLEN), 0u);
    }
    // Whatever the budget, a private key beyond what one byte array holds
    // (2^32 - 1 bytes) is refused before anything is made.
    qlms::set_key_budget(UINT64_MAX);
    // Even with no budget limit these are too large: H20 with W2 needs 4 + 2^20 * 4280 =
    // 4,487,905,284 bytes, above 4,294,967,295.
    for (auto [lms, ots] : {std::pair{LMS_SHA256_M32_H20, LMOTS_SHA256_N32_W2},
                            std::pair{LMS_SHA256_M32_H25, LMOTS_SHA256_N32_W8}}) {
        qlms engine(rand, lms, ots);
        engine.gen_keypair();
        EXPECT_EQ(engine.get_status(), make_status(LMS, 44, qlms::KEY_REJECTED)) << lms << "/" << ots;
        std::shared_ptr<qlmsa> record;
        engine.get_security(record);
        EXPECT_TRUE(record->get_field<qarray<uint8_t>>(PRVKEY).empty());
    }
    // A budget of 1000 bytes is below the private key of the default engine, so even that is
    // refused.
    qlms::set_key_budget(1000);
    qlms small(rand);
    small.gen_keypair();
    EXPECT_EQ(small.get_status(), make_status(LMS, 44, qlms::KEY_REJECTED));
    qlms::set_key_budget(saved);
}

TEST(QlmsEngine, SignatureLengthAndPacketStubs) {
    auto rand = std::make_shared<qrand>(16);
    struct row {
        lms_algorithm_t lms;
        lmots_algorithm_t ots;
        uint64_t len;
    };
    // SIGLEN follows the signature layout: H5 with W1 has 265 chains, giving 12 + 32*266 + 32*5 =
    // 8684; H10 with W4 has 67 chains, giving 12 + 32*68 + 32*10 = 2508.
    for (const row& r : {row{LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W1, 8684},
                         row{LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W8, 1292},
                         row{LMS_SHA256_M32_H10, LMOTS_SHA256_N32_W4, 2508}}) {
        qlms engine(rand, r.lms, r.ots);
        EXPECT_EQ(engine.get_field(SIGLEN), r.len);
    }
    qlms engine(rand);
    qarray<uint8_t> x;
    // Both packet-header calls only print that they are not implemented.
    const std::string err = qvtest::stderr_of([&] {
        engine.get_field(SEQNUM, x);
        engine.set_hdr(x);
    });
    EXPECT_EQ(err, "In qlms::get_hdr(), not implemented\nIn qlms::set_hdr(), not implemented\n");
}

namespace {

// SHA-256 of the bytes, as upper-case hexadecimal text.
std::string sha256_hex(const qarray<uint8_t>& bytes) {
    // The digest buffer must be 32 bytes before CalculateDigest writes into it; BIG makes
    // to_string print it in order.
    qarray<uint8_t> digest(CryptoPP::SHA256::DIGESTSIZE, BIG);
    CryptoPP::SHA256().CalculateDigest(digest.begin(), bytes.begin(), bytes.get_size());
    return digest.to_string();
}

}  // namespace

// Keys and signatures made from fixed seeds stay byte for byte what they were:
// a digest of public key, private key and three signatures (each signing with
// the next leaf, the record handed back between them) per parameter pair.
TEST(QlmsEngine, KeysAndSignaturesFromFixedSeedsArePinned) {
    struct row {
        lms_algorithm_t lms;
        lmots_algorithm_t ots;
        uint32_t seed;
        const char* digest;
    };
    // Each row has its own seed, and one generator serves key generation and all three signings. A
    // change in how many random bytes any step draws changes the digest.
    const row rows[] = {
        {LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W1, 41,
         "21E5C906A738D43D4FFD2B41AD301C7ACD256AA6CA1B6AF2B0AB3BC0A14C7B82"},
        {LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W2, 42,
         "435EE37FEAB09973C37939D216A912E4168B1AA8582C8F8F6687985D3110137A"},
        {LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W8, 43,
         "848B0DF19AF9E2077602FD1DC0BE8D2873CAF1EB6DD05681FBBF5D444F84D4A7"},
        {LMS_SHA256_M32_H10, LMOTS_SHA256_N32_W4, 44,
         "CC1DDAB751EB820B55713DEE107D6F376701A338400155B0966BFFFFE8EA7970"},
    };
    for (const row& r : rows) {
        auto rand = std::make_shared<qrand>(r.seed);
        std::shared_ptr<qlmsa> record = keypair(rand, r.lms, r.ots);
        qarray<uint8_t> all = record->get_field<qarray<uint8_t>>(PUBKEY);
        all.append(record->get_field<qarray<uint8_t>>(PRVKEY));
        // The messages are empty, one byte and 32 bytes; the three signatures use leaves 0, 1 and
        // 2.
        for (const char* message :
             {"", "00", "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20"})
            all.append(*sign_with(rand, record, qarray<uint8_t>(message)));
        // The counter read after the three signatures, which should be 3, is part of the digest
        // too.
        all.append(record->get_field<qarray<uint8_t>>(PRVKEY).extract(0, 4));
        EXPECT_EQ(sha256_hex(all), r.digest) << r.lms << "/" << r.ots;
    }
}
