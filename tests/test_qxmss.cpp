// XMSS: the hash address, the key record and its node stack, WOTS+, the
// engine's keyed hashes, tree hash, key generation, signing and verification
// with their limits, and the node cache against computing every path.
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qxml.h"
#include "qxmss.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using bytes = std::shared_ptr<qarray<uint8_t>>;
using qvtest::stderr_of;

namespace {

// Reads four bytes as a big-endian 32-bit word, which is how the leaf index at the head of a key
// or signature is laid out.
uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
bytes ptr(const qarray<uint8_t>& a) { return std::make_shared<qarray<uint8_t>>(a); }
bytes cat(const qarray<uint8_t>& a, const qarray<uint8_t>& b) {
    auto out = ptr(a);
    out->append(b);
    return out;
}

// Status words the engine reports after a successful key generation, sign, sign_nist, and a
// refused verification. The tests compare them as whole numbers.
constexpr uint32_t kKeygen = 0x1E000207, kSigned = 0x1E00035F, kSignedNist = 0x1E0003FF, kBad = 0x1E31049F;

// A key pair of a parameter set, with the tree height set by hand when h is given.
std::shared_ptr<qxmssa> keypair(std::shared_ptr<qrand>& rand, xmss_algorithm_t alg, uint32_t h = 0) {
    // A height given by hand overrides the one from the parameter set before key generation, so
    // small trees (2^h leaves) keep the tests fast.
    auto record = std::make_shared<qxmssa>(PKISIGN, alg);
    if (h) record->set_field<uint32_t>(TREEHEIGHT, h);
    qxmss engine(rand, record);
    engine.gen_keypair();
    EXPECT_EQ(engine.get_status(), kKeygen);
    // The engine keeps the record while it runs, and get_security hands back the updated record
    // with its new keys.
    engine.get_security(record);
    return record;
}

// Signs on a fresh engine and hands the record back.
bytes sign_with(std::shared_ptr<qrand>& rand, std::shared_ptr<qxmssa>& record, const qarray<uint8_t>& message,
                uint32_t* status = nullptr, bool nist = false) {
    // A new engine per signature, so every call starts from the record alone: the leaf index in
    // PRVKEY and any cached tree.
    qxmss engine(rand, record);
    bytes msg = ptr(message), sig;
    if (nist)
        engine.sign_nist(msg, sig);
    else
        engine.sign(msg, sig);
    if (status) *status = engine.get_status();
    // Hands the record back after signing, so the caller's record carries the advanced leaf index.
    engine.get_security(record);
    return sig;
}

uint32_t verify_with(std::shared_ptr<qxmssa> record, const qarray<uint8_t>& input) {
    auto rand = std::make_shared<qrand>();
    // Verifies on a copy switched to PKIVERIFY, which leaves the caller's signing record
    // unchanged.
    auto copy = std::make_shared<qxmssa>(record);
    copy->set_field<keymode_t>(MODE, PKIVERIFY);
    qxmss engine(rand, copy);
    bytes in = ptr(input);
    engine.verify(in);
    return engine.get_status();
}

void set_index(std::shared_ptr<qxmssa>& record, uint32_t idx) {
    qarray<uint8_t> sk = record->get_field<qarray<uint8_t>>(PRVKEY);
    // Writes idx big-endian into the first four bytes of the private key, where the next leaf
    // index is read from; idx 0x100 becomes 00 00 01 00.
    for (uint32_t i = 0; i < 4; ++i) sk[i] = static_cast<uint8_t>(idx >> (24 - 8 * i));
    record->set_field<qarray<uint8_t>>(PRVKEY, sk);
}

uint32_t index_of(std::shared_ptr<qxmssa>& record) {
    return u32(record->get_field<qarray<uint8_t>>(PRVKEY).begin());
}

// Restores the process-wide cache budget when a test ends.
struct budget_guard {
    // Captured when the guard is built, so every budget a test sets is undone when the test ends,
    // even on a failed assertion.
    uint64_t saved = qxmss::cache_budget();
    ~budget_guard() { qxmss::set_cache_budget(saved); }
};

}  // namespace

TEST(QxmssAddress, WordsSerialiseBigEndianAndTypeWipes) {
    qxmssaddr zero;
    EXPECT_EQ(zero.get_field<qarray<uint8_t>>(BYTEARRAY), qarray<uint8_t>(32));
    // The layout is eight big-endian words: layer, a 64-bit tree address over two words, type,
    // then four words set here to 0, 3, 9 and 1. The type HASHTREE_ADDR serialises as 2.
    qxmssaddr a(HASHTREE_ADDR, 1, 5, 0, 3, 9, 1);
    EXPECT_EQ(a.get_field<qarray<uint8_t>>(BYTEARRAY).to_string(),
              "00000001000000000000000500000002000000000000000300000009"
              "00000001");
    // A tree address of 2^32 puts a 1 in the low byte of the upper word (byte 7) and clears the
    // lower word, so byte 11 reads 0.
    a.set_field<uint64_t>(TREEADDR, uint64_t{1} << 32);
    EXPECT_EQ(a.get_field<qarray<uint8_t>>(BYTEARRAY)[7], 1);
    EXPECT_EQ(a.get_field<qarray<uint8_t>>(BYTEARRAY)[11], 0);

    // each word setter changes only its word
    struct row {
        field_t field;
        uint32_t byte;
    };
    for (const row& r : {row{ADDRORPAD, 19}, row{CHAINHEIGHT, 23}, row{HASHORIDX, 27}, row{KEYNMASK, 31},
                         row{LAYERADDR, 3}}) {
        qxmssaddr b;
        b.set_field<uint32_t>(r.field, 0x42);
        qarray<uint8_t> expected(32);
        expected[r.byte] = 0x42;
        EXPECT_EQ(b.get_field<qarray<uint8_t>>(BYTEARRAY), expected) << r.byte;
        EXPECT_EQ(b.get_field<uint32_t>(r.field), 0x42u);
    }
    qxmssaddr c(OTS_ADDR, 4, 6, 1, 2, 3, 1);
    // An out-of-range type is stored as 2. The record then reads layer and tree address 0, as the
    // next checks require.
    c.set_field<ots_addrtype_t>(TYPE, static_cast<ots_addrtype_t>(7));
    EXPECT_EQ(c.get_field<uint32_t>(TYPEVAL), 2u);
    EXPECT_EQ(c.get_field<uint32_t>(LAYERADDR), 0u);
    EXPECT_EQ(c.get_field<uint64_t>(TREEADDR), 0u);
    qxmssaddr d(LTREE_ADDR, 4, 6, 1, 2, 3, 1);
    // TYPEVAL stores the raw word without the checks applied to TYPE, yet TYPE still reads
    // HASHTREE_ADDR and KEYNMASK reads back as 0.
    d.set_field<uint32_t>(TYPEVAL, 7);
    EXPECT_EQ(d.get_field<uint32_t>(TYPEVAL), 7u);
    EXPECT_EQ(d.get_field<ots_addrtype_t>(TYPE), HASHTREE_ADDR);
    EXPECT_EQ(d.get_field<qarray<uint8_t>>(BYTEARRAY)[15], 7);
    EXPECT_EQ(d.get_field<uint32_t>(KEYNMASK), 0u);

    // A field asked for through the wrong integer width or type is reported on stderr and gives a
    // zero or empty fallback. It does not reach the other word.
    const std::string err = qvtest::stderr_of([&] {
        EXPECT_EQ(d.get_field<uint32_t>(TREEADDR), 0u);
        d.set_field<uint64_t>(LAYERADDR, 3);
        EXPECT_TRUE(d.get_field<qarray<uint8_t>>(TREEADDR).empty());
    });
    EXPECT_EQ(err,
              "In qxmssaddr::get_field<uint32_t>(field_t), unknown field requested: TREEADDR\n"
              "In qxmssaddr::set_field<uint64_t>(field, uint64_t), unknown field requested: LAYERADDR\n"
              "In qxmssaddr::get_field<qarray<uint8_t>>(field_t), unknown field requested: TREEADDR\n");
}

TEST(QxmssRecord, ParametersFromTheNameStackCopiesAndXml) {
    struct row {
        xmss_algorithm_t alg;
        uint32_t height, len;
    };
    // The height and the number of WOTS+ chains follow from the parameter set's name. An unknown
    // set (8) gives 0 for both, and every set uses Winternitz parameter 16.
    for (const row& r :
         {row{XMSS_SHA2_10_256, 10, 67}, row{XMSS_SHA2_20_512, 20, 131}, row{XMSS_SHAKE_10_256, 10, 67},
          row{XMSS_SHAKE_16_512, 16, 131}, row{XMSS_SHAKE_20_512, 20, 131}, row{XMSS_SHAKE_16_256, 16, 67},
          row{XMSS_SHAKE_20_256, 20, 67}, row{XMSS_SHA2_16_192, 16, 51},
          row{static_cast<xmss_algorithm_t>(8), 0, 0}}) {
        qxmssa rec(PKISIGN, r.alg);
        EXPECT_EQ(rec.get_field<uint32_t>(TREEHEIGHT), r.height) << r.alg;
        EXPECT_EQ(rec.get_field<uint32_t>(LENGTH), r.len) << r.alg;
        EXPECT_EQ(rec.get_field<uint32_t>(WINTZ), 16u);
        EXPECT_EQ(rec.get_field<direction_t>(DIRECTION), ENCAP);
    }

    auto rec = std::make_shared<qxmssa>();
    qarray<uint8_t> a("0A0A0A"), b("0B");
    rec->set_field(STACKPUSH, a);
    rec->set_field(STACKPUSH, b);
    rec->set_field(STACKPUSH, b);
    // STACKLEN is the byte count of the top node, not the number of nodes. With "0B" on top it is
    // 1, and with "0A0A0A" on top after two pops it is 3.
    EXPECT_EQ(rec->get_field<uint32_t>(STACKLEN), 1u);  // bytes of the top node
    // Copied before the pops, so the copy keeps all three nodes while the original is emptied
    // below.
    qxmssa copy(rec);
    EXPECT_EQ(rec->get_field<qarray<uint8_t>>(STACKTOP).to_string(), "0B");
    EXPECT_EQ(rec->get_field<qarray<uint8_t>>(STACKPOP).to_string(), "0B");
    EXPECT_EQ(rec->get_field<qarray<uint8_t>>(STACKPOP).to_string(), "0B");
    EXPECT_EQ(rec->get_field<uint32_t>(STACKLEN), 3u);
    EXPECT_EQ(rec->get_field<qarray<uint8_t>>(STACKPOP).to_string(), "0A0A0A");
    // Popping an empty stack gives an empty node rather than an error, and STACKLEN then reads 0.
    EXPECT_TRUE(rec->get_field<qarray<uint8_t>>(STACKPOP).empty());
    EXPECT_EQ(rec->get_field<uint32_t>(STACKLEN), 0u);
    EXPECT_EQ(copy.get_field<std::vector<qarray<uint8_t>>>(STACK).size(), 3u);

    const std::string err = qvtest::stderr_of([&] {
        EXPECT_EQ(rec->get_field<uint32_t>(STACKIDX), 0u);
        EXPECT_EQ(rec->get_field<keymode_t>(AUTH), GENKEYPAIR);
        EXPECT_TRUE(rec->get_field<bytes>(STACK)->empty());
        rec->set_field<keymode_t>(AUTH, PKISIGN);
    });
    EXPECT_EQ(err,
              "In qxmssa::get_field(), unknown field requested for uint32_t : STACKIDX\n"
              "In qxmssa::get_field(), unknown field requested for keymode_t : AUTH\n"
              "In qxmssa::get_field(), unknown field requested for std::shared_ptr<qarray<uint8_t>> : STACK\n"
              "In qxmssa::set_field(), unknown field requested for keymode_t : AUTH\n");

    tinyxml2::XMLPrinter out(nullptr, true, 0);
    qxmssa plain;
    // A default record prints as GENKEYPAIR with XMSS_SHA2_10_256, height 10, len 67 and empty
    // keys. The direction passed here does not appear among the printed attributes.
    plain.to_xml(out, DECAP);
    EXPECT_STREQ(
        out.CStr(),
        "<security name=\"xmssa\" mode=\"GENKEYPAIR\" auth=\"XMSS_SHA2_10_256\" height=\"10\" len=\"67\" "
        "wintz=\"16\" prvkey=\"\" pubkey=\"\"/>\n");
}

// Every accessor type, on a field it does not reach or may not change: one
// line naming the type, the getter's fallback (the stack itself for the
// stack's type), and a record the setter left as it was. A copy takes every
// field and the stack.
TEST(QxmssRecord, EveryAccessorTypeRefusesTheOtherFieldsAndCopiesTakeEveryField) {
    using stack_t = std::vector<qarray<uint8_t>>;
    // The private key starts with leaf index 0000000A, ten, followed by two stand-alone bytes.
    bytes prv = std::make_shared<qarray<uint8_t>>("0000000AAABB");
    bytes pub = std::make_shared<qarray<uint8_t>>("CCDD");
    auto sa = std::make_shared<qxmssa>(PKISIGN, XMSS_SHA2_16_256, prv, pub);
    sa->set_field(STACKPUSH, qarray<uint8_t>("0102"));
    const auto xml = [](qxmssa& r) { return qvtest::compact_xml_of(r, DECAP); };
    const std::string before = xml(*sa);
    const std::string get = "In qxmssa::get_field(), unknown field requested for ";
    const std::string set = "In qxmssa::set_field(), unknown field requested for ";
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { EXPECT_EQ(sa->get_field<direction_t>(MODE), ENCAP); }, get + "direction_t : MODE\n"},
        {[&] { sa->set_field<direction_t>(DIRECTION, DECAP); }, set + "direction_t : DIRECTION\n"},
        {[&] { EXPECT_EQ(sa->get_field<keymode_t>(DIRECTION), GENKEYPAIR); },
         get + "keymode_t : DIRECTION\n"},
        {[&] { sa->set_field<keymode_t>(WINTZ, PKIVERIFY); }, set + "keymode_t : WINTZ\n"},
        {[&] { EXPECT_EQ(sa->get_field<xmss_algorithm_t>(MODE), XMSS_SHA2_10_256); },
         get + "xmss_algorithm_t : MODE\n"},
        {[&] { sa->set_field<xmss_algorithm_t>(TREEHEIGHT, XMSS_SHA2_10_256); },
         set + "xmss_algorithm_t : TREEHEIGHT\n"},
        {[&] { EXPECT_EQ(sa->get_field<uint32_t>(PRVKEY), 0u); }, get + "uint32_t : PRVKEY\n"},
        {[&] { sa->set_field<uint32_t>(STACKLEN, 9); }, set + "uint32_t : STACKLEN\n"},
        {[&] { EXPECT_EQ(sa->get_field<stack_t>(PUBKEY).size(), 1u); },
         get + "std::vector<qarray<uint8_t>> : PUBKEY\n"},
        {[&] { sa->set_field<stack_t>(STACK, stack_t()); }, set + "std::vector<qarray<uint8_t>> : STACK\n"},
        {[&] { EXPECT_TRUE(sa->get_field<qarray<uint8_t>>(STACK).empty()); },
         get + "qarray<uint8_t> : STACK\n"},
        {[&] { sa->set_field<qarray<uint8_t>>(STACKPOP, qarray<uint8_t>("01")); },
         set + "qarray<uint8_t> : STACKPOP\n"},
        {[&] { EXPECT_TRUE(sa->get_field<bytes>(STACKTOP)->empty()); },
         get + "std::shared_ptr<qarray<uint8_t>> : STACKTOP\n"},
        {[&] { sa->set_field<bytes>(STACKPUSH, pub); },
         set + "std::shared_ptr<qarray<uint8_t>> : STACKPUSH\n"},
    };
    for (auto& [call, line] : cases) EXPECT_EQ(stderr_of(call), line);
    // None of the refused setters above changed anything the XML shows, and the stack still holds
    // "0102", whose top is two bytes long.
    EXPECT_EQ(xml(*sa), before);
    EXPECT_EQ(sa->get_field<uint32_t>(STACKLEN), 2u);
    // The shared fallback is a new array each time.
    stderr_of([&] {
        // Resizing the fallback the getter returned must not affect the next fallback, which
        // starts empty again.
        auto a = sa->get_field<bytes>(MODE);
        a->resize(3);
        EXPECT_TRUE(sa->get_field<bytes>(MODE)->empty());
    });
    // The shared form hands out and takes the keys; a null pointer stores an empty key.
    EXPECT_EQ(sa->get_field<bytes>(PRVKEY)->to_string(), "0000000AAABB");
    std::shared_ptr<qxmssa> copy;
    // Copying from a shared record prints nothing, so every field is copied through an accessor of
    // the right type.
    EXPECT_EQ(stderr_of([&] { copy = std::make_shared<qxmssa>(sa); }), "");
    EXPECT_EQ(xml(*copy), before);
    EXPECT_EQ(copy->get_field<direction_t>(DIRECTION), ENCAP);
    ASSERT_EQ(copy->get_field<stack_t>(STACK).size(), 1u);
    EXPECT_EQ(copy->get_field<qarray<uint8_t>>(STACKTOP).to_string(), "0102");
    // Clearing the original's public key leaves the copy's "CCDD" in place, so the copy does not
    // share the key arrays.
    sa->set_field<bytes>(PUBKEY, nullptr);
    EXPECT_TRUE(sa->get_field<qarray<uint8_t>>(PUBKEY).empty());
    EXPECT_EQ(copy->get_field<qarray<uint8_t>>(PUBKEY).to_string(), "CCDD");
}

TEST(QxmssWots, DigitsChainsAndKeys) {
    auto rand = std::make_shared<qrand>(3);
    qwots ots(rand);
    qarray<uint8_t> zero(32), ones("FF", BIG);
    // Replaces ones with 32 bytes of 0xFF: 64 hexadecimal digits, each 15.
    ones = qarray<uint8_t>(std::string(64, 'F'));
    qarray<uint8_t> d = ots.digits(zero);
    ASSERT_EQ(d.get_size(), 67u);
    EXPECT_EQ(d.extract(64, 3).to_string(), "030C00");  // csum 960 << 4 = 0x3C00
    // With every digit 15 the checksum is 0, so digits 60 to 63 are 0F and the three checksum
    // digits 64 to 66 are 00.
    EXPECT_EQ(ots.digits(ones).extract(60, 7).to_string(), "0F0F0F0F000000");

    qarray<uint8_t> x = rand->getbyte(32), seed = rand->getbyte(32);
    qxmssaddr adrs(OTS_ADDR, 0, 0, 4, 2, 77, 1);
    // Zero steps return the input unchanged and leave the address as it was.
    EXPECT_EQ(ots.chain(0, 0, adrs, x, seed), x);
    EXPECT_EQ(adrs.get_field<uint32_t>(HASHORIDX), 77u);  // untouched
    // Start 10 plus 6 steps would pass the top of a chain, which is digit 15 at w = 16, so the
    // chain is refused with an empty result.
    EXPECT_TRUE(ots.chain(10, 6, adrs, x, seed).empty());
    const qarray<uint8_t> ten = ots.chain(5, 10, adrs, x, seed);
    // After 10 steps from 5, the hash address records the last step taken, 5 + 10 - 1 = 14.
    EXPECT_EQ(adrs.get_field<uint32_t>(HASHORIDX), 14u);
    qarray<uint8_t> four = ots.chain(5, 4, adrs, x, seed);
    // 5 + 4 steps reach 9, and 6 more from there reach 15, the same end point as 10 steps from 5.
    EXPECT_EQ(ots.chain(9, 6, adrs, four, seed), ten);  // a chain continues where it stopped

    qarray<uint8_t> sk = ots.gensk();
    EXPECT_EQ(sk.get_size(), 67u * 32u);
    qarray<uint8_t> pk = ots.genpk(adrs, sk, seed);
    qarray<uint8_t> m = rand->getbyte(32);
    qarray<uint8_t> sig = ots.sign(adrs, m, sk, seed);
    EXPECT_EQ(ots.pkFromSig(adrs, m, sig, seed), pk);
    m[0] ^= 1;
    // Flipping one bit of the message changes its digits, so the recovered key no longer matches.
    EXPECT_NE(ots.pkFromSig(adrs, m, sig, seed), pk);
    qwots big(rand, WOTSP_SHA2_512, 16);
    // 131 chains of 64 bytes each: 131 * 64 = 8384.
    EXPECT_EQ(big.gensk().get_size(), 8384u);
}

TEST(QxmssEngine, HashesAndTreeHashAddresses) {
    auto rand = std::make_shared<qrand>(5);
    struct row {
        xmss_algorithm_t alg;
        uint32_t n;
    };
    for (const row& r : {row{XMSS_SHA2_10_192, 24}, row{XMSS_SHAKE_20_512, 64}, row{XMSS_SHA2_16_256, 32}}) {
        qxmss e(rand, r.alg);
        qarray<uint8_t> seed = rand->getbyte(r.n), l = rand->getbyte(r.n), rr = rand->getbyte(r.n);
        qxmssaddr a(HASHTREE_ADDR);
        EXPECT_EQ(e.rand_hash(a, l, rr, seed).get_size(), r.n);
        // rand_hash leaves the key-and-mask word at 2, the last value it set.
        EXPECT_EQ(a.get_field<uint32_t>(KEYNMASK), 2u);
    }
    std::shared_ptr<qxmssa> record = keypair(rand, XMSS_SHA2_10_256, 3);
    qarray<uint8_t> sk = record->get_field<qarray<uint8_t>>(PRVKEY);
    qarray<uint8_t> seed = sk.extract(sk.get_size() - 32, 32);
    // A node left on the stack before hashing lets the test show below that the tree hashes leave
    // the stack as they found it.
    record->set_field(STACKPUSH, qarray<uint8_t>("AA"));
    qxmss e(rand, record);
    qxmssaddr a;
    // ltree over 67 values: seven rounds
    qarray<uint8_t> pk = rand->getbyte(67 * 32);
    a.set_field<ots_addrtype_t>(TYPE, LTREE_ADDR);
    e.ltree(a, pk, seed);
    // Halving 67 values, with an odd one carried up, takes 67, 34, 17, 9, 5, 3, 2, 1: seven
    // rounds, recorded as the final tree height.
    EXPECT_EQ(a.get_field<uint32_t>(CHAINHEIGHT), 7u);

    // A subtree of height 2 starting at leaf 4. Its final address names index 4 >> 2 = 1 and
    // height 2.
    qarray<uint8_t> n45 = e.treeHash(4, 2, a, sk);
    EXPECT_EQ(a.get_field<uint32_t>(HASHORIDX), 1u);
    EXPECT_EQ(a.get_field<uint32_t>(CHAINHEIGHT), 2u);
    qarray<uint8_t> l4 = e.treeHash(4, 1, a, sk), l6 = e.treeHash(6, 1, a, sk);
    a.set_field<ots_addrtype_t>(TYPE, HASHTREE_ADDR);
    a.set_field<uint32_t>(CHAINHEIGHT, 1);
    a.set_field<uint32_t>(HASHORIDX, 1);
    // Hashing the two height-1 nodes over leaves 4-5 and 6-7, at height 1 and index 1, gives the
    // same node as the height-2 tree hash.
    EXPECT_EQ(e.rand_hash(a, l4, l6, seed), n45);
    // A start of 3 is not a multiple of 2^2, so the subtree does not exist and the result is
    // empty.
    EXPECT_TRUE(e.treeHash(3, 2, a, sk).empty());
    std::shared_ptr<qxmssa> back;
    e.get_security(back);
    EXPECT_EQ(back->get_field<std::vector<qarray<uint8_t>>>(STACK).size(),
              1u);  // as the tree hashes found it
    // the root in both keys is the tree hash over every leaf
    qxmss again(rand, back);
    // A full tree hash over all 2^3 leaves gives the root kept 64 bytes from the end of the
    // private key.
    EXPECT_EQ(again.treeHash(0, 3, a, sk), sk.extract(sk.get_size() - 64, 32));
}

TEST(QxmssEngine, KeyLayoutSizesAndStatuses) {
    auto rand = std::make_shared<qrand>(9);
    auto record = std::make_shared<qxmssa>(GENKEYPAIR, XMSS_SHA2_10_256);
    qxmss engine(rand, record);
    // The engine takes the record from the caller's pointer, leaving it empty until get_security
    // hands it back.
    EXPECT_FALSE(record);
    // 4 index bytes + 32 + 67 * 32 WOTS+ signature + 10 * 32 authentication path = 2500, matching
    // the offsets read from s0 below.
    EXPECT_EQ(engine.get_field(SIGLEN), 2500u);
    const std::string err = qvtest::stderr_of([&] { EXPECT_EQ(engine.get_field(TREEHEIGHT), 0u); });
    EXPECT_EQ(err, "In qxmss::get_field(), incorrect field requested\n");
    const std::string printed = qvtest::stderr_of([&] {
        qarray<uint8_t> none;
        EXPECT_TRUE(engine.get_hdr().empty());
        EXPECT_EQ(engine.get_field(SIGLEN, none), 0u);
        engine.set_hdr(none);
        engine.set_field(SIGLEN, 1);
    });
    EXPECT_EQ(printed,
              "In qxmss::get_hdr(), not implemented\nIn qxmss::get_hdr(), not implemented\n"
              "In qxmss::set_hdr(), not implemented\nIn qxmss::set_field(), not implemented\n");
    engine.gen_keypair();
    EXPECT_EQ(engine.get_status(), kKeygen);
    engine.get_security(record);
    const qarray<uint8_t> sk = record->get_field<qarray<uint8_t>>(PRVKEY),
                          pk = record->get_field<qarray<uint8_t>>(PUBKEY);
    // 4 index bytes, 67 * 32 = 2144 WOTS+ key bytes, then three 32-byte values; the root is at
    // 2180 and the seed at 2212. The public key is a 4-byte word followed by that root and seed.
    ASSERT_EQ(sk.get_size(), 2244u);
    ASSERT_EQ(pk.get_size(), 68u);
    EXPECT_EQ(sk.extract(0, 4).to_string(), "00000000");
    EXPECT_EQ(pk.extract(0, 4).to_string(), "00000001");
    EXPECT_EQ(pk.extract(4, 32), sk.extract(2180, 32));
    EXPECT_EQ(pk.extract(36, 32), sk.extract(2212, 32));
    EXPECT_TRUE(record->get_field<std::vector<qarray<uint8_t>>>(STACK).empty());

    uint32_t status = 0;
    const qarray<uint8_t> msg("0102030405");
    bytes s0 = sign_with(rand, record, msg, &status);
    EXPECT_EQ(status, kSigned);
    ASSERT_EQ(s0->get_size(), 2500u);
    EXPECT_EQ(s0->extract(0, 4).to_string(), "00000000");
    // Signing advanced the leaf index in the returned private key from 0 to 1.
    EXPECT_EQ(index_of(record), 1u);
    EXPECT_EQ(verify_with(record, *cat(msg, *s0)), 0u);
    // pkFromSig of the leaf's WOTS+ signature yields the leaf's public key
    {
        qxmss e(rand, record);
        qwots ots(rand);
        qarray<uint8_t> seed = pk.extract(36, 32), wsk = sk.extract(4, 67 * 32);
        qxmssaddr a(OTS_ADDR, 0, 0, 0, 0, 0, 0);
        const qarray<uint8_t> leaf_pk = ots.genpk(a, wsk, seed);
        qarray<uint8_t> r = s0->extract(4, 32), idxn(32), root = pk.extract(4, 32),
                        ots_sig = s0->extract(36, 67 * 32);
        // The message digest is taken over r, the root and the leaf index as 32 bytes, zero for
        // leaf 0, and it is the value the leaf's WOTS+ key signed.
        qarray<uint8_t> m = e.digest(r, root, idxn, msg.begin(), msg.get_size());
        EXPECT_EQ(ots.pkFromSig(a, m, ots_sig, seed), leaf_pk);
        e.get_security(record);
    }

    bytes s1 = sign_with(rand, record, msg, &status, true);
    EXPECT_EQ(status, kSignedNist);
    EXPECT_EQ(s1->extract(0, 4).to_string(), "00000001");
    EXPECT_EQ(verify_with(record, *cat(msg, *s1)), 0u);

    // sign_nist on a fresh engine signs exactly as sign
    auto twin = std::make_shared<qxmssa>(record);
    bytes a = sign_with(rand, record, msg), b = sign_with(rand, twin, msg, nullptr, true);
    EXPECT_EQ(*a, *b);
    // Both signers advanced their indexes identically, so the two records still have equal private
    // keys.
    EXPECT_EQ(record->get_field<qarray<uint8_t>>(PRVKEY), twin->get_field<qarray<uint8_t>>(PRVKEY));

    // refusals: a flipped byte anywhere, another message, an input shorter than one signature
    for (uint32_t at : {0u, 3u, 10u, 100u, 2499u}) {
        bytes bad = ptr(*s0);
        (*bad)[at] ^= 0x01;
        EXPECT_EQ(verify_with(record, *cat(msg, *bad)), kBad) << at;
    }
    EXPECT_EQ(verify_with(record, *cat(qarray<uint8_t>("0102030406"), *s0)), kBad);
    // Dropping the first byte leaves 2499 bytes, one short of a signature, so the input is refused
    // before any message could be taken.
    EXPECT_EQ(verify_with(record, s0->extract(1, 2499)), kBad);
    EXPECT_EQ(verify_with(record, qarray<uint8_t>()), kBad);
    auto keyless = std::make_shared<qxmssa>(PKIVERIFY, XMSS_SHA2_10_256);
    // A verifying record without a public key refuses a signature that is otherwise valid.
    EXPECT_EQ(verify_with(keyless, *cat(msg, *s0)), kBad);

    auto wide = std::make_shared<qxmssa>(GENKEYPAIR, XMSS_SHA2_10_512);
    // 4 + 64 + 131 * 64 + 10 * 64 = 9092 for the 64-byte parameter set.
    EXPECT_EQ(qxmss(rand, wide).get_field(SIGLEN), 9092u);
}

TEST(QxmssEngine, IndexCarriesAndTheLastLeafIsTheLast) {
    auto rand = std::make_shared<qrand>(12);
    std::shared_ptr<qxmssa> record = keypair(rand, XMSS_SHA2_10_256, 9);
    set_index(record, 0xFF);
    const qarray<uint8_t> msg("AB");
    bytes s = sign_with(rand, record, msg);
    EXPECT_EQ(s->extract(0, 4).to_string(), "000000FF");
    // The increment carries from byte 3 into byte 2, which gives 00 00 01 00.
    EXPECT_EQ(index_of(record), 0x100u);  // not 00 00 00 00: a one-time key is never used twice
    EXPECT_EQ(sign_with(rand, record, msg)->extract(0, 4).to_string(), "00000100");

    // With height 9 there are 512 leaves, and 511 is the last one that may still sign.
    set_index(record, 511);
    uint32_t status = 0;
    s = sign_with(rand, record, msg, &status);
    EXPECT_EQ(status, kSigned);
    EXPECT_EQ(verify_with(record, *cat(msg, *s)), 0u);
    for (bool nist : {false, true}) {
        s = sign_with(rand, record, msg, &status, nist);
        // The refusal status differs for sign and sign_nist. In both cases the signature is an
        // empty array, not a null pointer.
        EXPECT_EQ(status, nist ? 0x1E3103FFu : 0x1E31035Fu);
        EXPECT_TRUE(s && s->empty());
        EXPECT_EQ(index_of(record), 512u);  // kept
    }
}

TEST(QxmssEngine, ParameterSetsWithoutAConsistentLayoutAreRefused) {
    auto rand = std::make_shared<qrand>(13);
    for (xmss_algorithm_t alg : {XMSS_SHA2_10_192, XMSS_SHAKE_20_192, static_cast<xmss_algorithm_t>(8)}) {
        auto record = std::make_shared<qxmssa>(GENKEYPAIR, alg);
        qxmss engine(rand, record);
        engine.gen_keypair();
        // These sets are refused at key generation with one shared status code, and sign and
        // verify then refuse with matching codes.
        EXPECT_EQ(engine.get_status(), 0x1E2C0207u) << alg;
        bytes in = ptr(qarray<uint8_t>("01")), out;
        engine.sign(in, out);
        EXPECT_EQ(engine.get_status(), 0x1E2C035Fu);
        EXPECT_TRUE(out->empty());
        engine.verify(in);
        EXPECT_EQ(engine.get_status(), 0x1E2C049Fu);
        engine.get_security(record);
        EXPECT_TRUE(record->get_field<qarray<uint8_t>>(PRVKEY).empty());
    }
    // a record without a private key signs nothing
    auto keyless = std::make_shared<qxmssa>(PKISIGN, XMSS_SHA2_10_256);
    uint32_t status = 0;
    EXPECT_TRUE(sign_with(rand, keyless, qarray<uint8_t>("01"), &status)->empty());
    EXPECT_EQ(status, 0x1E25035Fu);
}

TEST(QxmssCache, SignaturesEqualThoseThatComputeEveryPath) {
    budget_guard guard;
    auto rand = std::make_shared<qrand>(21);
    std::shared_ptr<qxmssa> record = keypair(rand, XMSS_SHA2_10_256);
    auto uncached = std::make_shared<qxmssa>(record);
    const qarray<uint8_t> msg = rand->getbyte(40);
    const uint32_t leaves[] = {0u, 1u, 0xFFu, 0x100u};
    std::vector<bytes> with, keys;
    // Key generation left the whole tree in the cache, so these authentication paths are read from
    // it rather than computed.
    for (uint32_t idx : leaves) {  // paths read from the tree key generation left in the cache
        set_index(record, idx);
        with.push_back(sign_with(rand, record, msg));
        keys.push_back(ptr(record->get_field<qarray<uint8_t>>(PRVKEY)));
    }
    EXPECT_GT(qxmss::cache_bytes(), 0u);
    // A zero budget drops every cached tree at once, so the signatures below have to compute each
    // path.
    qxmss::set_cache_budget(0);
    EXPECT_EQ(qxmss::cache_bytes(), 0u);
    for (size_t i = 0; i < 4; ++i) {  // every path computed as tree hashes
        set_index(uncached, leaves[i]);
        EXPECT_EQ(*sign_with(rand, uncached, msg), *with[i]) << leaves[i];
        EXPECT_EQ(uncached->get_field<qarray<uint8_t>>(PRVKEY), *keys[i]);
    }
    // a tree larger than the budget is not kept, and signing still works
    qxmss::set_cache_budget(1000);
    uint32_t status = 0;
    bytes s = sign_with(rand, record, msg, &status);
    EXPECT_EQ(status, kSigned);
    EXPECT_EQ(qxmss::cache_bytes(), 0u);
    EXPECT_EQ(verify_with(record, *cat(msg, *s)), 0u);
}

// A record's tree height can change after key generation: the tree cached for
// the old height is not the new one's, and signing gives what it gives
// without the cache.
TEST(QxmssCache, ATreeHeightChangedAfterKeyGenerationSignsAsWithoutTheCache) {
    budget_guard guard;
    auto rand = std::make_shared<qrand>(23);
    for (uint32_t idx : {0u, 5u, 13u}) {
        qxmss::set_cache_budget(guard.saved);
        std::shared_ptr<qxmssa> record = keypair(rand, XMSS_SHA2_10_256, 3);  // its tree now cached
        // The cached tree was built for height 3, and a height-4 signature has to ignore it.
        record->set_field<uint32_t>(TREEHEIGHT, 4);
        set_index(record, idx);
        auto uncached = std::make_shared<qxmssa>(record);
        const qarray<uint8_t> msg("0123");
        uint32_t status = 0;
        bytes with = sign_with(rand, record, msg, &status);
        EXPECT_EQ(status, kSigned);
        // The copy was made before signing, so it signs the same leaf index as the record, with
        // every path computed.
        qxmss::set_cache_budget(0);
        EXPECT_EQ(*sign_with(rand, uncached, msg), *with) << idx;
    }
}

TEST(QxmssCache, EvictsTheLeastRecentlyUsedTreeWithinItsBudget) {
    budget_guard guard;
    qxmss::clear_cache();
    auto rand = std::make_shared<qrand>(22);
    // A height-3 tree keeps 2^4 - 1 = 15 nodes of 32 bytes each, 480 bytes.
    const uint64_t tree = 32u * 15u;  // h = 3, n = 32
    qxmss::set_cache_budget(2 * tree);
    std::shared_ptr<qxmssa> a = keypair(rand, XMSS_SHA2_10_256, 3), b = keypair(rand, XMSS_SHA2_10_256, 3);
    EXPECT_EQ(qxmss::cache_bytes(), 2 * tree);
    // A third tree would exceed the two-tree budget, so one older tree is evicted and the total
    // stays at two trees.
    std::shared_ptr<qxmssa> c = keypair(rand, XMSS_SHA2_10_256, 3);
    EXPECT_EQ(qxmss::cache_bytes(), 2 * tree);
    // Every key still signs correctly, whether its tree remains cached or is computed again.
    for (auto* rec : {&a, &b, &c}) {
        bytes s = sign_with(rand, *rec, qarray<uint8_t>("00"));
        EXPECT_EQ(verify_with(*rec, *cat(qarray<uint8_t>("00"), *s)), 0u);
    }
    qxmss::clear_cache();
    EXPECT_EQ(qxmss::cache_bytes(), 0u);
}

TEST(QxmssEngine, KeyPairOfOneLayer) {
    auto rand = std::make_shared<qrand>(31);
    auto record = std::make_shared<qxmssa>(GENKEYPAIR, XMSS_SHA2_10_256);
    qxmss engine(rand, record);
    // H div len = 1: two leaves per tree; len as the number of layers puts layer 66 on top
    engine.address().set_field<uint32_t>(CHAINHEIGHT, 67);
    bytes none;
    // Layer 66 is the top, so no key above is passed in and the key is built from scratch.
    engine.gen_keypair(66, 0, none);
    EXPECT_EQ(engine.get_status(), 0x1E0002A7u);
    engine.get_security(record);
    const qarray<uint8_t> sk = record->get_field<qarray<uint8_t>>(PRVKEY),
                          pk = record->get_field<qarray<uint8_t>>(PUBKEY);
    // A 12-byte header, two WOTS+ keys of 67 * 32 bytes for the two leaves, and three 32-byte
    // values.
    EXPECT_EQ(sk.get_size(), 12u + 2u * 67u * 32u + 3u * 32u);  // a fresh array: no leftover leaf key
    // The header names layer 66 (hex 42), followed by two zero words.
    EXPECT_EQ(sk.extract(0, 12).to_string(), "000000420000000000000000");
    EXPECT_EQ(pk.extract(4, 32), sk.extract(sk.get_size() - 64, 32));
    EXPECT_EQ(pk.extract(36, 32), sk.extract(sk.get_size() - 32, 32));

    // a lower layer takes SEED and its own root slot from the key above
    qxmss lower(rand, record);
    lower.address().set_field<uint32_t>(CHAINHEIGHT, 67);
    bytes upper = ptr(sk);
    lower.gen_keypair(3, 2, upper);
    EXPECT_EQ(lower.get_status(), 0x1E0002A7u);
    lower.get_security(record);
    const qarray<uint8_t> sk2 = record->get_field<qarray<uint8_t>>(PRVKEY);
    // The lower key's header records its layer 3 and the 2 passed with it, followed by the word 4.
    EXPECT_EQ(sk2.extract(0, 12).to_string(), "000000030000000200000004");
    EXPECT_EQ(sk2.extract(sk2.get_size() - 32, 32), sk.extract(sk.get_size() - 32, 32));
    // The lower tree's root slot is filled from the 32 bytes at offset 4 of the key above.
    EXPECT_EQ(sk2.extract(sk2.get_size() - 64, 32), sk.extract(4, 32));
}

namespace {

// SHA-256 of the bytes, as upper-case hexadecimal text.
std::string sha256_hex(const qarray<uint8_t>& bytes) {
    // A big-endian array, so to_string prints the digest bytes in the order they were computed.
    qarray<uint8_t> digest(CryptoPP::SHA256::DIGESTSIZE, BIG);
    CryptoPP::SHA256().CalculateDigest(digest.begin(), bytes.begin(), bytes.get_size());
    return digest.to_string();
}

}  // namespace

// Keys and signatures made from fixed seeds stay byte for byte what they were:
// a digest of public key, private key and four signatures (sign three times,
// then sign_nist, the record handed back between them) per parameter set, with
// and without the node cache.
TEST(QxmssEngine, KeysAndSignaturesFromFixedSeedsArePinned) {
    budget_guard guard;
    struct row {
        xmss_algorithm_t alg;
        uint32_t h;
        uint32_t seed;
        const char* digest;
    };
    const row rows[] = {
        {XMSS_SHA2_10_256, 0, 51, "94A75DC5789B7FE034C19E3D78D9E6C4B3A67CC4EEEE7B0AD75289FE54EFB1F8"},
        {XMSS_SHA2_10_512, 4, 52, "1E7CA52C8739E99347ADA242EDE2A84D5E2DABEA596CC12FB80790BA7D3B54D8"},
        {XMSS_SHAKE_10_256, 4, 53, "E43D6E7519A1B1FA5F314D1D09E1340E77D93BE58B7087CB0FCEF41A463ED56B"},
        {XMSS_SHAKE_10_512, 3, 54, "A231078C2394A83110544EAAA7D2333A54706D3EA1A963A67D39CFB4A2BEBADB"},
    };
    for (uint64_t budget : {guard.saved, uint64_t{0}}) {
        qxmss::set_cache_budget(budget);
        for (const row& r : rows) {
            // A full-height tree computes all 1024 leaves for each signature when nothing is
            // cached, so only the rows with small trees run without the cache.
            if (budget == 0 && r.h == 0) continue;  // a whole tree per signature: the small trees only
            // Each row starts from its own fixed seed, so keys and signatures repeat exactly from
            // run to run and under either budget.
            auto rand = std::make_shared<qrand>(r.seed);
            std::shared_ptr<qxmssa> record = keypair(rand, r.alg, r.h);
            qarray<uint8_t> all = record->get_field<qarray<uint8_t>>(PUBKEY);
            all.append(record->get_field<qarray<uint8_t>>(PRVKEY));
            uint32_t i = 0;
            for (const char* message :
                 {"", "00", "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20", "FF"})
                all.append(*sign_with(rand, record, qarray<uint8_t>(message), nullptr, ++i == 4));
            // The private key after four signatures adds the final leaf index to the digest.
            all.append(record->get_field<qarray<uint8_t>>(PRVKEY));
            EXPECT_EQ(sha256_hex(all), r.digest) << r.alg << " budget " << budget;
        }
    }
}
