// DSA record and engine: the record's XML (domain parameter texts, key DER),
// accessors and report-only validation; the engine's signatures on library
// and given domain parameters, the sizes the library takes, and the status
// word of every failure.
#include <crypto++/filters.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pk_records.h"
#include "qdsa.h"
#include "qdsasa.h"
#include "vectors.h"

using namespace Quorvex;
using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using qvtest::attr;
using qvtest::attrs_of;
using qvtest::of;
using qvtest::stderr_of;
using qvtest::to_bytes;

namespace {

// One 1024-bit pair for the file: parameter generation is the slow part.
std::shared_ptr<qdsasa> keyed(keymode_t mode) {
    // Built once by the immediately called lambda on first use, so the slow parameter and key
    // generation runs a single time and every later call reuses the same pair.
    static std::shared_ptr<qdsasa> pair = [] {
        // An empty logger pointer is passed on purpose, so the engine runs with nothing to log to.
        std::shared_ptr<InterfaceVx::qlogger> none;
        qdsa engine(1024, none);
        std::shared_ptr<qdsasa> sa;
        engine.get_security(sa);
        return sa;
    }();
    // Each caller gets its own copy of the record, and copies are deep, so setting the key mode
    // here never changes the shared pair or what other tests see.
    auto sa = std::make_shared<qdsasa>(pair);
    sa->set_key_mode(mode);
    return sa;
}

// The 1024-bit MODP prime of RFC 2409 (Oakley group 2), a safe prime with generator 2.
const char kSafePrime[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";

// Crypto++ reads a numeric string that ends in 'h' as hexadecimal, so the hex text is passed with
// that suffix added.
CryptoPP::Integer hex_integer(const std::string& text) { return CryptoPP::Integer((text + "h").c_str()); }

}  // namespace

// A text of odd length gets one leading zero and one of even length gets "00", so every text has
// even length and starts with a zero digit: 0xABC gives "0ABC", while 0x1234 gives "001234".
TEST(QdsasaTest, DomainParameterTextsAreEvenAndLedByZero) {
    const std::vector<std::pair<CryptoPP::Integer, std::string>> cases = {
        {CryptoPP::Integer(0xABC), "0ABC"},    {CryptoPP::Integer(5), "05"},
        {CryptoPP::Integer(0xAB), "00AB"},     {CryptoPP::Integer::Zero(), "00"},
        {CryptoPP::Integer(0x1234), "001234"}, {CryptoPP::Integer(0x10), "0010"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(qdsasa::parameter_text(value), text);
    // The arguments are bit size, key mode, prime, subprime and generator; the XML attributes
    // below show each value landing in its own field.
    qdsasa sa(2048, PKIVERIFY, CryptoPP::Integer(0xABC), CryptoPP::Integer(5), CryptoPP::Integer(0xAB));
    EXPECT_EQ(attr(sa, "prime"), "0ABC");
    EXPECT_EQ(attr(sa, "subprime"), "05");
    EXPECT_EQ(attr(sa, "generator"), "00AB");
    // Keys without group parameters do not encode: empty texts, nothing thrown.
    EXPECT_EQ(attr(sa, "prvkey"), "");
}

// The default bit size of 3078 is not one the library accepts; the sizes test shows it maps to
// 3072 only when keys are generated.
TEST(QdsasaTest, DefaultRecordWritesItsDefaultsInOrder) {
    qdsasa sa;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"name", "dsasa"},  {"bitsize", "3078"}, {"mode", "GENKEYPAIR"}, {"prime", "00"},
        {"subprime", "00"}, {"generator", "00"}, {"prvkey", ""},         {"pubkey", ""}};
    // Both directions must write the same attributes in the same order, with empty key texts and
    // "00" for unset parameters.
    for (direction_t dir : {ENCAP, DECAP}) EXPECT_EQ(attrs_of(sa, dir), expected);
}

TEST(QdsasaTest, AccessorsRefuseOtherFieldsWithOneLine) {
    qdsasa sa(1024, PKISIGN);
    // Each case pairs a call with the exact stderr text it must produce: one line naming the
    // function, the accessor type and the field.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { sa.set_field<CryptoPP::Integer>(BITSIZE, CryptoPP::Integer(7)); },
         "In qdsasa::set_field(), unknown field requested for CryptoPP::Integer : BITSIZE\n"},
        {[&] { EXPECT_EQ(sa.get_field<CryptoPP::Integer>(MODE), 0); },
         "In qdsasa::get_field(), unknown field requested for CryptoPP::Integer : MODE\n"},
        {[&] { EXPECT_EQ(sa.get_field<int>(PRIME), 0); },
         "In qdsasa::get_field(), unknown field requested for int : PRIME\n"},
    };
    // The getter calls also check that a refused get returns 0.
    for (auto& [call, line] : cases) EXPECT_EQ(stderr_of(call), line);
    // A field the int accessor does reach still answers normally after the refusals.
    EXPECT_EQ(sa.get_field<int>(BITSIZE), 1024);
}

// Every accessor type, on a field it does not reach: one line naming the
// type, the getter's fallback, and a record the setter left as it was.
TEST(QdsasaTest, EveryAccessorTypeRefusesTheOtherFields) {
    qdsasa sa(2048, PKISIGN, CryptoPP::Integer(23), CryptoPP::Integer(11), CryptoPP::Integer(4));
    // This snapshot lets the test prove that no refused setter changed any attribute.
    const auto before = attrs_of(sa);
    const std::string get = "In qdsasa::get_field(), unknown field requested for ";
    const std::string set = "In qdsasa::set_field(), unknown field requested for ";
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { EXPECT_EQ(sa.get_field<int>(MODE), 0); }, get + "int : MODE\n"},
        {[&] { sa.set_field<int>(PRIME, 7); }, set + "int : PRIME\n"},
        {[&] { EXPECT_EQ(sa.get_field<keymode_t>(BITSIZE), GENKEYPAIR); }, get + "keymode_t : BITSIZE\n"},
        {[&] { sa.set_field<keymode_t>(GENERATOR, PKIVERIFY); }, set + "keymode_t : GENERATOR\n"},
        {[&] { EXPECT_EQ(sa.get_field<CryptoPP::Integer>(PRVKEY), 0); },
         get + "CryptoPP::Integer : PRVKEY\n"},
        {[&] { sa.set_field<CryptoPP::Integer>(PUBKEY, CryptoPP::Integer(5)); },
         set + "CryptoPP::Integer : PUBKEY\n"},
        {[&] { EXPECT_EQ(qdsasa::der_text(sa.get_field<qdsasa::prvkey_t>(PUBKEY)), ""); },
         get + "CryptoPP::DSA::PrivateKey : PUBKEY\n"},
        {[&] { sa.set_field<qdsasa::prvkey_t>(PRIME, {}); }, set + "CryptoPP::DSA::PrivateKey : PRIME\n"},
        {[&] { EXPECT_EQ(qdsasa::der_text(sa.get_field<qdsasa::pubkey_t>(PRVKEY)), ""); },
         get + "CryptoPP::DSA::PublicKey : PRVKEY\n"},
        {[&] { sa.set_field<qdsasa::pubkey_t>(SUBPRIME, {}); },
         set + "CryptoPP::DSA::PublicKey : SUBPRIME\n"},
    };
    for (auto& [call, line] : cases) EXPECT_EQ(stderr_of(call), line);
    // The refused setters left every attribute as it was.
    EXPECT_EQ(attrs_of(sa), before);
    EXPECT_EQ(sa.get_field<CryptoPP::Integer>(PRIME), 23);
    EXPECT_EQ(sa.get_field<CryptoPP::Integer>(SUBPRIME), 11);
    EXPECT_EQ(sa.get_field<CryptoPP::Integer>(GENERATOR), 4);
}

// A copy takes every field and the verdict on the private key, without
// validating again.
TEST(QdsasaTest, CopiesKeepTheVerdictOnThePrivateKey) {
    auto good = keyed(PKISIGN);
    // This is a copy of the key, so setting its exponent to zero leaves the shared pair untouched.
    auto broken = good->get_field<qdsasa::prvkey_t>(PRVKEY);
    broken.SetPrivateExponent(0);
    auto bad = std::make_shared<qdsasa>(good);
    bad->set_field<CryptoPP::Integer>(PRIME, CryptoPP::Integer(23));
    // The invalid-key line is thrown away here; another test checks its exact text.
    stderr_of([&] { bad->set_field<qdsasa::prvkey_t>(PRVKEY, broken); });
    std::shared_ptr<qdsasa> good_copy, bad_copy;
    // Copying writes nothing to stderr, so the copy does not run validation again; it takes over
    // the stored verdict.
    EXPECT_EQ(stderr_of([&] {
                  good_copy = std::make_shared<qdsasa>(good);
                  bad_copy = std::make_shared<qdsasa>(bad);
              }),
              "");
    EXPECT_TRUE(good_copy->prvkey_usable());
    EXPECT_FALSE(bad_copy->prvkey_usable());
    // The bad key is still stored and written out, so the copy matches the original attribute for
    // attribute.
    EXPECT_EQ(attrs_of(*bad_copy), attrs_of(*bad));
    EXPECT_EQ(bad_copy->get_field<CryptoPP::Integer>(PRIME), 23);
}

TEST(QdsasaTest, KeysAreWrittenAsDerThatReadsBackAndCopiesAreDeep) {
    auto sa = keyed(GENKEYPAIR);
    // In GENKEYPAIR mode the private key is not written out, even though the record holds one.
    EXPECT_EQ(attr(*sa, "prvkey"), "");
    sa->set_key_mode(PKISIGN);
    // After the mode change the record's own parameter fields are still unset, so they print "00".
    EXPECT_EQ(attr(*sa, "prime"), "00");  // the keys carry their own parameters
    const auto der = qvtest::from_hex(attr(*sa, "pubkey"));
    CryptoPP::StringSource src(der.data(), der.size(), true);
    qdsasa::pubkey_t pub;
    pub.BERDecode(src);
    EXPECT_EQ(pub.GetPublicElement(), sa->get_field<qdsasa::pubkey_t>(PUBKEY).GetPublicElement());
    // Changing the copy's mode below leaves the original's mode as it was, which shows the copy is
    // separate.
    qdsasa copy(sa);
    EXPECT_EQ(attrs_of(copy), attrs_of(*sa));
    copy.set_key_mode(PKIVERIFY);
    EXPECT_EQ(sa->key_mode(), PKISIGN);
}

TEST(QdsaTest, SignaturesVerifyAndAFlippedBitFailsEvenAfterAFailure) {
    auto sa = keyed(PKISIGN);
    qdsa engine(sa);
    auto msg = to_bytes({0x00, 0x01, 0x02, 0x03});
    bytes_ptr sig, sig2;
    engine.sign(msg, sig);
    engine.sign(msg, sig2);
    ASSERT_EQ(engine.get_status(), 0u);
    // For this 1024-bit key the signature is 40 bytes, so a verify input is the 4-byte message
    // followed by 40 bytes.
    ASSERT_EQ(sig->get_size(), 40u);
    EXPECT_NE(*sig, *sig2);  // fresh nonces
    auto good = to_bytes({0x00, 0x01, 0x02, 0x03});
    good->append(*sig);
    const uint32_t fail = 0x163100FC;
    std::vector<std::pair<bytes_ptr, uint32_t>> cases = {{good, 0}};
    // Bytes 0 and 3 are in the message, 4 is the first signature byte and 43 is the last, since 4
    // + 40 - 1 = 43.
    for (uint32_t i : {0u, 3u, 4u, 43u}) {
        auto b = std::make_shared<bytes>(*good);
        (*b)[i] ^= 0x10;
        cases.push_back({b, fail});
        // The good input after each failure shows that a failed verify leaves no state behind.
        cases.push_back({good, 0});
    }
    // An input too short to hold a signature, and a null pointer, must fail with the same status
    // word and must not throw.
    cases.push_back({to_bytes({1, 2}), fail});
    cases.push_back({bytes_ptr(), fail});
    cases.push_back({good, 0});
    for (auto& [input, status] : cases) {
        engine.verify(input);
        EXPECT_EQ(engine.get_status(), status);
    }
}

TEST(QdsaTest, SizesTheLibraryRefusesUseTheNearestAcceptedOne) {
    // Each request maps to the nearest accepted size of 1024, 2048 or 3072; out-of-range requests
    // clamp, so 0 gives 1024 and 9000 gives 3072.
    const std::vector<std::pair<int, int>> sizes = {{768, 1024},  {1024, 1024}, {1000, 1024}, {2048, 2048},
                                                    {3078, 3072}, {3072, 3072}, {0, 1024},    {9000, 3072}};
    for (auto [asked, used] : sizes) EXPECT_EQ(qdsa::accepted_size(asked), used) << asked;
    auto sa = std::make_shared<qdsasa>(768, GENKEYPAIR);
    qdsa engine(sa);
    // gen_keypair reports the substitution on one line, still succeeds, and writes the size it
    // actually used back into the record.
    EXPECT_EQ(stderr_of([&] { engine.gen_keypair(); }),
              "In qdsa::gen_keypair(), DSA modulus of 768 bits not supported, using 1024\n");
    EXPECT_EQ(engine.get_status(), 0u);
    EXPECT_EQ(sa->get_field<int>(BITSIZE), 1024);
    EXPECT_EQ(sa->get_field<qdsasa::pubkey_t>(PUBKEY).GetGroupParameters().GetModulus().BitCount(), 1024u);
    EXPECT_TRUE(sa->prvkey_usable());
}

TEST(QdsaTest, GivenDomainValuesMakeTheKeyTheyNameWhichTheLibraryRefusesToUse) {
    std::shared_ptr<InterfaceVx::qlogger> none;
    // The values are a safe prime as the modulus, 2 as the generator and c as the private
    // exponent; the subgroup order is derived, not passed.
    const CryptoPP::Integer a = hex_integer(kSafePrime), b(2), c = hex_integer("123456789ABCDEF0123456789");
    qdsa engine(4096, a, b, c, none);
    std::shared_ptr<qdsasa> sa;
    engine.get_security(sa);
    EXPECT_EQ(sa->get_field<int>(BITSIZE), 4096);
    const auto prv = sa->get_field<qdsasa::prvkey_t>(PRVKEY);
    EXPECT_EQ(prv.GetGroupParameters().GetModulus(), a);
    // Since p is a safe prime, the subgroup order comes out as (p − 1) / 2.
    EXPECT_EQ(prv.GetGroupParameters().GetSubgroupOrder(), (a - 1) / 2);
    EXPECT_EQ(prv.GetGroupParameters().GetSubgroupGenerator(), b);
    EXPECT_EQ(prv.GetPrivateExponent(), c);
    // The public element is computed as b^c mod a from the given values.
    EXPECT_EQ(sa->get_field<qdsasa::pubkey_t>(PUBKEY).GetPublicElement(), a_exp_b_mod_c(b, c, a));
    // The library holds DSA keys to the standard's sizes (q of 160, 224 or
    // 256 bits): this one is reported and signs nothing, and nothing is thrown.
    EXPECT_FALSE(sa->prvkey_usable());
    qdsa signer(sa);
    auto msg = to_bytes({0x41});
    bytes_ptr sig;
    signer.sign(msg, sig);
    // Signing with an unusable key sets this status word and leaves an empty signature.
    EXPECT_EQ(signer.get_status(), 0x163100DEu);
    EXPECT_TRUE(sig->empty());
}

TEST(QdsaTest, AKeyWithoutParametersOrFailingValidationSignsNothing) {
    // This record has its mode and size set but holds no keys or parameters.
    auto empty = std::make_shared<qdsasa>(1024, PKISIGN);
    auto sa = keyed(PKISIGN);
    auto broken = sa->get_field<qdsasa::prvkey_t>(PRVKEY);
    broken.SetPrivateExponent(CryptoPP::Integer::Zero());
    EXPECT_EQ(stderr_of([&] { sa->set_field<qdsasa::prvkey_t>(PRVKEY, broken); }),
              "In qdsasa::set_field(), invalid key for CryptoPP::DSA::PrivateKey\n");
    for (auto record : {empty, sa}) {
        qdsa engine(record);
        auto msg = to_bytes({1});
        // The output starts non-empty, so the check below shows that a refused sign clears it
        // instead of leaving it untouched.
        bytes_ptr out = to_bytes({7});
        engine.sign(msg, out);
        EXPECT_EQ(engine.get_status(), 0x163100DEu);
        EXPECT_TRUE(out->empty());
        engine.verify(msg);  // no public key either: refused, nothing thrown
        EXPECT_EQ(engine.get_status(), 0x163100FCu);
    }
}

TEST(QdsaTest, KeyGettersSetTheirStatusAndReturnTheKeyAllTheSame) {
    auto sa = keyed(PKIVERIFY);
    const auto y = sa->get_field<qdsasa::pubkey_t>(PUBKEY).GetPublicElement();
    // Two engines share one record, so a status set on one engine cannot leak into the other
    // engine's check.
    qdsa a(sa), b(sa);
    // Asking for the key through a field it does not match still returns the record's key, and
    // sets a status word.
    EXPECT_EQ(a.get_field<qdsasa::pubkey_t>(BITSIZE).GetPublicElement(), y);
    EXPECT_EQ(a.get_status(), 0x1605017Bu);
    b.get_field<qdsasa::prvkey_t>(PUBKEY);
    // A private-key request in PKIVERIFY mode sets its own status and leaves the key mode
    // unchanged.
    EXPECT_EQ(b.get_status(), 0x1605016Bu);
    EXPECT_EQ(b.key_mode(), PKIVERIFY);
}

TEST(QdsasaTest, AnEmptyKeyIsReportedAndStoredWithoutFollowingANullPointer) {
    qdsasa sa(1024, PKISIGN);
    // A default-constructed key is reported but still stored; nothing is dereferenced, so the
    // record stays usable for inspection.
    EXPECT_EQ(stderr_of([&] { sa.set_field<qdsasa::prvkey_t>(PRVKEY, qdsasa::prvkey_t()); }),
              "In qdsasa::set_field(), invalid key for CryptoPP::DSA::PrivateKey\n");
    EXPECT_EQ(stderr_of([&] { sa.set_field<qdsasa::pubkey_t>(PUBKEY, qdsasa::pubkey_t()); }),
              "In qdsasa::set_field(), invalid key for CryptoPP::DSA::PublicKey\n");
    EXPECT_FALSE(sa.prvkey_usable());
    // A stored empty public key writes an empty text rather than failing.
    EXPECT_EQ(attr(sa, "pubkey"), "");
}
