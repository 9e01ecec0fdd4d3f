// ECDSA records and engines over prime and binary curves: RFC 6979 keys and
// signatures, sign/verify on every named curve, the status words of every
// operation, the records' slots, copies, messages, XML and report-only
// validation.
#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "pk_records.h"
#include "qecdsa.h"
#include "qecdsasa.h"
#include "vectors.h"

using namespace Quorvex;
using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using qvtest::stderr_of;
using qvtest::to_bytes;

namespace {

bytes_ptr message(uint32_t n) {
    auto m = std::make_shared<bytes>(n);
    for (uint32_t i = 0; i < n; ++i) (*m)[i] = static_cast<uint8_t>(i * 7 + 3);
    return m;
}

bytes_ptr joined(const bytes_ptr& a, const bytes_ptr& b) {
    auto out = std::make_shared<bytes>(*a);
    out->append(*b);
    return out;
}

std::shared_ptr<InterfaceVx::qlogger> no_logger() { return {}; }

// The two families side by side.
struct Fp {
    using EC = CryptoPP::ECP;
    using Rec = qecdsafpsa;
    using Eng = qecdsafp;
    static constexpr uint32_t proto = 0x17;
};
struct F2m {
    using EC = CryptoPP::EC2N;
    using Rec = qecdsaf2msa;
    using Eng = qecdsaf2m;
    static constexpr uint32_t proto = 0x18;
};

template <class F>
uint32_t status(uint32_t error, uint32_t site) {
    return F::proto << 24 | error << 16 | site;
}

// The attributes of a record's `security` element, checking their order.
template <class Rec>
std::map<std::string, std::string> attrs_by_name(Rec& sa) {
    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* security = qvtest::security_of(sa, DECAP, doc);
    const auto attrs = qvtest::attrs_of(*security);
    EXPECT_EQ(qvtest::attr_names(attrs), "name bitsize mode hash curve prvkey pubkey ");
    EXPECT_EQ(security->FirstChild(), nullptr);
    std::map<std::string, std::string> by_name;
    for (const auto& [name, value] : attrs) by_name[name] = value;
    return by_name;
}

// A record of the engine's fresh key pair on the curve, in the hash's slot.
template <class F>
std::shared_ptr<typename F::Rec> keyed_record(ike_hash_t hash, CryptoPP::OID curve,
                                              keymode_t mode = PKISIGN) {
    auto log = no_logger();
    typename F::Eng engine(hash, curve, log);
    EXPECT_EQ(engine.get_status(), 0u);
    std::shared_ptr<typename F::Rec> sa;
    engine.get_security(sa);
    sa->set_key_mode(mode);
    return sa;
}

template <class F>
class Ecdsa : public ::testing::Test {};
using Families = ::testing::Types<Fp, F2m>;
TYPED_TEST_SUITE(Ecdsa, Families);

}  // namespace

// Every named curve of both families: a fresh key pair signs, the signature
// is r || s as long as twice the subgroup order, it verifies behind its
// message, and one flipped bit of message or signature is refused.
TYPED_TEST(Ecdsa, SignsAndVerifiesOnEveryNamedCurve) {
    using F = TypeParam;
    const std::map<std::string, uint32_t> lengths = {
        {"brainpoolP224r1", 56}, {"brainpoolP256r1", 64}, {"brainpoolP384r1", 96}, {"brainpoolP512r1", 128},
        {"secp224r1", 56},       {"secp256r1", 64},       {"secp384r1", 96},       {"secp521r1", 132},
        {"sect233k1", 58},       {"sect283k1", 72},       {"sect409k1", 102},      {"sect571k1", 144},
        {"sect233r1", 60},       {"sect283r1", 72},       {"sect409r1", 104},      {"sect571r1", 144},
    };
    for (const ecdsa_curve& c : ecdsa_family<typename F::EC>::curves) {
        SCOPED_TRACE(c.name);
        auto sa = keyed_record<F>(c.hash, c.oid());
        typename F::Eng engine(sa);
        bytes_ptr msg = message(100), sig;
        engine.sign(msg, sig);
        ASSERT_EQ(engine.get_status(), 0u);
        EXPECT_EQ(sig->get_size(), lengths.at(c.name));
        bytes_ptr good = joined(msg, sig);
        engine.verify(good);
        EXPECT_EQ(engine.get_status(), 0u);
        for (uint32_t at : {99u, good->get_size() - 1}) {
            auto bad = std::make_shared<bytes>(*good);
            (*bad)[at] ^= 0x10;
            engine.verify(bad);
            EXPECT_EQ(engine.get_status(), status<F>(0x31, 405)) << at;
        }
    }
}

// The signature's length follows the curve, whichever hash signs.
TYPED_TEST(Ecdsa, SignatureLengthFollowsTheCurveNotTheHash) {
    using F = TypeParam;
    const ecdsa_curve& c = ecdsa_family<typename F::EC>::curves[0];
    for (ike_hash_t hash : {HASH_SHA2_256, HASH_SHA2_384, HASH_SHA2_512}) {
        auto sa = keyed_record<F>(hash, c.oid());
        typename F::Eng engine(sa);
        bytes_ptr msg = message(5), sig;
        engine.sign(msg, sig);
        EXPECT_EQ(sig->get_size(), (std::is_same_v<F, Fp> ? 56u : 58u)) << hash;
        auto signed_msg = joined(msg, sig);
        engine.verify(signed_msg);
        EXPECT_EQ(engine.get_status(), 0u);
    }
}

// RFC 6979 keys: the public key a record derives equals U, and the RFC's
// deterministic signatures verify behind their messages.
TEST(EcdsaKnownAnswers, Rfc6979KeysAndSignatures) {
    const auto blocks = qvtest::load_vectors("ecdsa-rfc6979.txt");
    ASSERT_GE(blocks.size(), 18u);
    const std::map<std::string, ike_hash_t> hashes = {
        {"SHA-256", HASH_SHA2_256}, {"SHA-384", HASH_SHA2_384}, {"SHA-512", HASH_SHA2_512}};
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.where());
        const ecdsa_curve* curve = nullptr;
        for (const ecdsa_curve& c : ecdsa_family<CryptoPP::ECP>::curves)
            if (b.text("curve") == c.name) curve = &c;
        ASSERT_NE(curve, nullptr);
        const ike_hash_t hash = hashes.at(b.text("hash"));
        const auto x = b.bytes("x");
        qecdsafpsa::prvkey_t prv;
        prv.Initialize(CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP>(curve->oid()),
                       CryptoPP::Integer(x.data(), x.size()));
        qecdsafpsa::pubkey_t pub;
        prv.MakePublicKey(pub);
        const auto ux = b.bytes("Ux"), uy = b.bytes("Uy");
        EXPECT_EQ(pub.GetPublicElement().x, CryptoPP::Integer(ux.data(), ux.size()));
        EXPECT_EQ(pub.GetPublicElement().y, CryptoPP::Integer(uy.data(), uy.size()));

        auto sa = std::make_shared<qecdsafpsa>(PKIVERIFY, hash, curve->oid());
        sa->set_pubkey(ecdsa_slot_of(hash), pub);
        qecdsafp engine(sa);
        auto signed_msg = joined(to_bytes(b.bytes("msg")), to_bytes(b.bytes("signature")));
        engine.verify(signed_msg);
        EXPECT_EQ(engine.get_status(), 0u);
        (*signed_msg)[0] ^= 1;
        engine.verify(signed_msg);
        EXPECT_EQ(engine.get_status(), 0x17310195u);
    }
}

// Status words: a hash that selects no slot refuses key generation, signing
// (empty output) and verification; each operation clears the status first.
TYPED_TEST(Ecdsa, HashWithoutASlotIsRefusedByEveryOperation) {
    using F = TypeParam;
    const CryptoPP::OID curve = ecdsa_family<typename F::EC>::curves[0].oid();
    for (ike_hash_t hash : {HASH_SHA1, HASH_IDENTITY}) {
        auto log = no_logger();
        typename F::Eng engine(hash, curve, log);
        EXPECT_EQ(engine.get_status(), status<F>(5, 268));
        std::shared_ptr<typename F::Rec> sa;
        engine.get_security(sa);
        for (ecdsa_slot s : {SLOT_256, SLOT_384, SLOT_512}) EXPECT_FALSE(sa->pubkey_present(s));

        typename F::Eng on(sa);
        bytes_ptr msg = message(10), out = message(3);
        on.sign(msg, out);
        EXPECT_EQ(on.get_status(), status<F>(0x31, 333));
        EXPECT_TRUE(out->empty());
        // A long input is refused without being read as a signature.
        bytes_ptr big = message(400);
        on.verify(big);
        EXPECT_EQ(on.get_status(), status<F>(0x31, 405));
    }
}

TYPED_TEST(Ecdsa, EveryOperationReportsItsOwnOutcome) {
    using F = TypeParam;
    const ecdsa_curve& c = ecdsa_family<typename F::EC>::curves[1];
    auto sa = keyed_record<F>(HASH_SHA2_256, c.oid());
    typename F::Eng engine(sa);
    bytes_ptr msg = message(20), sig;
    engine.sign(msg, sig);
    auto good = joined(msg, sig);
    auto bad = std::make_shared<bytes>(*good);
    (*bad)[0] ^= 1;

    engine.verify(bad);
    EXPECT_EQ(engine.get_status(), status<F>(0x31, 405));
    engine.verify(good);  // a verify after a failed one reports its own success
    EXPECT_EQ(engine.get_status(), 0u);
    engine.verify(bad);
    bytes_ptr again;
    engine.sign(msg, again);  // so does a sign
    EXPECT_EQ(engine.get_status(), 0u);
    engine.verify(bad);
    engine.gen_keypair();  // and a key generation
    EXPECT_EQ(engine.get_status(), 0u);
}

// A signed message shorter than a signature is refused, whatever its length,
// without reading before the array.
TYPED_TEST(Ecdsa, SignedMessageShorterThanASignatureIsRefused) {
    using F = TypeParam;
    auto sa = keyed_record<F>(HASH_SHA2_256, ecdsa_family<typename F::EC>::curves[0].oid());
    typename F::Eng engine(sa);
    bytes_ptr sig;
    bytes_ptr empty = std::make_shared<bytes>();
    engine.sign(empty, sig);
    for (uint32_t n : {0u, 1u, sig->get_size() - 1}) {
        auto in = std::make_shared<bytes>(*sig);
        in->resize(n);
        engine.verify(in);
        EXPECT_EQ(engine.get_status(), status<F>(0x31, 405)) << n;
    }
    bytes_ptr none;
    engine.verify(none);
    EXPECT_EQ(engine.get_status(), status<F>(0x31, 405));
    // The empty message's own signature verifies.
    engine.verify(sig);
    EXPECT_EQ(engine.get_status(), 0u);
}

// Key getters of another slot than the hash's set their site and still
// return that slot's key.
TYPED_TEST(Ecdsa, KeyGettersOfAnotherSlotSetTheirSite) {
    using F = TypeParam;
    auto sa = keyed_record<F>(HASH_SHA2_256, ecdsa_family<typename F::EC>::curves[0].oid());
    typename F::Eng engine(sa);
    const std::vector<std::pair<std::function<void()>, uint32_t>> rows = {
        {[&] { engine.get_prvkey384(); }, 646},
        {[&] { engine.get_prvkey512(); }, 661},
        {[&] { engine.get_pubkey384(); }, 691},
        {[&] { engine.get_pubkey512(); }, 706},
    };
    for (const auto& [call, site] : rows) {
        stderr_of(call);
        EXPECT_EQ(engine.get_status(), status<F>(5, site));
    }
    auto sa384 = keyed_record<F>(HASH_SHA2_384, ecdsa_family<typename F::EC>::curves[0].oid());
    typename F::Eng other(sa384);
    stderr_of([&] { other.get_prvkey256(); });
    EXPECT_EQ(other.get_status(), status<F>(5, 631));
    stderr_of([&] { other.get_pubkey256(); });
    EXPECT_EQ(other.get_status(), status<F>(5, 676));
    // The own slot's getters change nothing and return the stored key.
    bytes_ptr msg = message(4), sig;
    other.sign(msg, sig);
    EXPECT_EQ(other.get_pubkey384().GetPublicElement().x, sa384->get_pubkey384().GetPublicElement().x);
    EXPECT_EQ(other.get_status(), 0u);
}

// A hash given for one curve keeps the hash: key generation fills only its slot.
TYPED_TEST(Ecdsa, KeyGenerationFillsOnlyTheHashsSlot) {
    using F = TypeParam;
    const CryptoPP::OID curve = ecdsa_family<typename F::EC>::curves[0].oid();
    auto sa = keyed_record<F>(HASH_SHA2_512, curve);
    EXPECT_FALSE(sa->pubkey_present(SLOT_256));
    EXPECT_FALSE(sa->pubkey_present(SLOT_384));
    EXPECT_TRUE(sa->pubkey_present(SLOT_512));
    EXPECT_TRUE(sa->prvkey_usable(SLOT_512));
    EXPECT_EQ(sa->template get_field<CryptoPP::OID>(CURVE), curve);
    EXPECT_EQ(sa->template get_field<int>(BITSIZE), 0);
}

// A curve the library does not know makes key generation throw.
TYPED_TEST(Ecdsa, UnknownCurveThrowsFromKeyGeneration) {
    using F = TypeParam;
    auto log = no_logger();
    const CryptoPP::OID unknown = CryptoPP::OID(1) + 2 + 3;
    auto make = [&] { typename F::Eng engine(HASH_SHA2_256, unknown, log); };
    EXPECT_ANY_THROW(make());
}

// Records: the default record's element, names of every curve of the
// family, and "unknown" for the default curve and the other family's.
TYPED_TEST(Ecdsa, RecordXmlNamesItsCurve) {
    using F = TypeParam;
    typename F::Rec def;
    auto a = attrs_by_name(def);
    EXPECT_EQ(a["name"], (std::is_same_v<F, Fp> ? "ecdsafpsa" : "ecdsaf2msa"));
    EXPECT_EQ(a["bitsize"], "0");
    EXPECT_EQ(a["mode"], "GENKEYPAIR");
    EXPECT_EQ(a["hash"], "HASH_SHA2_256");
    EXPECT_EQ(a["curve"], "unknown");
    EXPECT_EQ(a["prvkey"], "");
    EXPECT_EQ(a["pubkey"], "");
    for (const ecdsa_curve& c : ecdsa_family<typename F::EC>::curves) {
        typename F::Rec r(PKIVERIFY, HASH_SHA2_256, c.oid());
        EXPECT_EQ(attrs_by_name(r)["curve"], c.name);
    }
    const CryptoPP::OID other =
        std::is_same_v<F, Fp> ? CryptoPP::ASN1::sect283k1() : CryptoPP::ASN1::secp521r1();
    typename F::Rec r(PKIVERIFY, HASH_SHA2_256, other);
    EXPECT_EQ(attrs_by_name(r)["curve"], "unknown");
    r.template set_field<int>(BITSIZE, -5);
    EXPECT_EQ(attrs_by_name(r)["bitsize"], "-5");
}

// Keys are written as hex DER of the hash's slot only when the mode is not
// GENKEYPAIR and the hash selects a slot; they load back into equal keys.
TYPED_TEST(Ecdsa, RecordXmlKeysRoundTrip) {
    using F = TypeParam;
    const ecdsa_curve& c = ecdsa_family<typename F::EC>::curves[2];
    auto sa = keyed_record<F>(HASH_SHA2_384, c.oid());
    auto a = attrs_by_name(*sa);
    EXPECT_EQ(a["hash"], "HASH_SHA2_384");
    EXPECT_EQ(a["prvkey"].substr(0, 2), "30");
    EXPECT_EQ(a["pubkey"].substr(0, 2), "30");
    EXPECT_EQ(a["prvkey"].find_first_of("abcdef"), std::string::npos);
    typename F::Rec::pubkey_t pub;
    std::string der;
    CryptoPP::StringSource(a["pubkey"], true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(der)));
    CryptoPP::StringSource src(der, true);
    pub.Load(src);
    EXPECT_EQ(pub.GetPublicElement().x, sa->get_pubkey384().GetPublicElement().x);

    for (keymode_t m : {GENKEYPAIR}) {
        sa->set_key_mode(m);
        EXPECT_EQ(attrs_by_name(*sa)["prvkey"], "");
    }
    sa->set_key_mode(PKISIGN);
    for (ike_hash_t h : {HASH_SHA1, HASH_IDENTITY, HASH_SHA2_256}) {
        sa->template set_field<ike_hash_t>(ECHASH, h);
        std::string err = stderr_of([&] {
            auto x = attrs_by_name(*sa);
            EXPECT_EQ(x["prvkey"], "");  // no key in that slot: empty rather than an empty key's DER
            EXPECT_EQ(x["pubkey"], "");
        });
        EXPECT_EQ(err, "");
    }
}

// Every accessor type, on a field it does not reach: one line naming the
// record and the type, the getter's fallback, and a record the setter left
// as it was.
TYPED_TEST(Ecdsa, EveryAccessorTypeRefusesTheOtherFields) {
    using F = TypeParam;
    typename F::Rec sa(PKIVERIFY, HASH_SHA2_384, ecdsa_family<typename F::EC>::curves[0].oid());
    sa.template set_field<int>(BITSIZE, 384);
    const auto before = attrs_by_name(sa);
    const std::string record = ecdsa_family<typename F::EC>::record;
    const std::string get = "In " + record + "::get_field(), unknown field requested for ";
    const std::string set = "In " + record + "::set_field(), unknown field requested for ";
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { EXPECT_EQ(sa.template get_field<int>(CURVE), 0); }, get + "int : CURVE\n"},
        {[&] { sa.template set_field<int>(ECHASH, 7); }, set + "int : ECHASH\n"},
        {[&] { EXPECT_EQ(sa.template get_field<keymode_t>(BITSIZE), GENKEYPAIR); },
         get + "keymode_t : BITSIZE\n"},
        {[&] { sa.template set_field<keymode_t>(PRVKEY, PKISIGN); }, set + "keymode_t : PRVKEY\n"},
        {[&] { EXPECT_EQ(sa.template get_field<ike_hash_t>(CURVE), HASH_SHA2_256); },
         get + "ike_hash_t : CURVE\n"},
        {[&] { sa.template set_field<ike_hash_t>(MODE, HASH_SHA2_512); }, set + "ike_hash_t : MODE\n"},
        {[&] { EXPECT_EQ(sa.template get_field<CryptoPP::OID>(PUBKEY), CryptoPP::ASN1::secp256k1()); },
         get + "CryptoPP::OID : PUBKEY\n"},
        {[&] { sa.template set_field<CryptoPP::OID>(BITSIZE, CryptoPP::ASN1::secp256k1()); },
         set + "CryptoPP::OID : BITSIZE\n"},
    };
    for (auto& [call, line] : cases) EXPECT_EQ(stderr_of(call), line);
    EXPECT_EQ(attrs_by_name(sa), before);
    EXPECT_EQ(before.at("bitsize"), "384");
    EXPECT_EQ(before.at("hash"), "HASH_SHA2_384");
}

// Copies take key size, mode, hash and curve, and only the hash's slot.
TYPED_TEST(Ecdsa, CopiesTakeOnlyTheHashsSlot) {
    using F = TypeParam;
    const CryptoPP::OID curve = ecdsa_family<typename F::EC>::curves[0].oid();
    auto src = keyed_record<F>(HASH_SHA2_512, curve);
    auto other = keyed_record<F>(HASH_SHA2_256, curve);
    stderr_of([&] {
        auto k = other->get_prvkey256();
        auto p = other->get_pubkey256();
        src->set_prvkey256(k);
        src->set_pubkey256(p);
    });
    src->template set_field<int>(BITSIZE, 521);
    auto copy = std::make_shared<typename F::Rec>(src);
    EXPECT_EQ(copy->template get_field<int>(BITSIZE), 521);
    EXPECT_EQ(copy->template get_field<keymode_t>(MODE), PKISIGN);
    EXPECT_EQ(copy->template get_field<ike_hash_t>(ECHASH), HASH_SHA2_512);
    EXPECT_EQ(copy->template get_field<CryptoPP::OID>(CURVE), curve);
    EXPECT_TRUE(copy->pubkey_present(SLOT_512));
    EXPECT_TRUE(copy->prvkey_usable(SLOT_512));
    EXPECT_FALSE(copy->pubkey_present(SLOT_256));
    EXPECT_FALSE(copy->prvkey_usable(SLOT_256));

    src->template set_field<ike_hash_t>(ECHASH, HASH_IDENTITY);
    auto none = std::make_shared<typename F::Rec>(src);
    for (ecdsa_slot s : {SLOT_256, SLOT_384, SLOT_512}) EXPECT_FALSE(none->pubkey_present(s));
    // Changing the hash moved no key.
    EXPECT_TRUE(src->pubkey_present(SLOT_256));
    EXPECT_TRUE(src->pubkey_present(SLOT_512));
}

// Messages of the slots, field access and validation, letter for letter.
TEST(EcdsaRecords, MessagesOfSlotsAndFields) {
    auto fp = keyed_record<Fp>(HASH_SHA2_256, CryptoPP::ASN1::secp256r1());
    auto k = fp->get_prvkey256();
    EXPECT_EQ(
        stderr_of([&] { fp->set_prvkey384(k); }),
        "In qecdsafpsa::set_prvkey384(), setting incorrect key for CryptoPP::ECDSAFp::PrivateKey hash of "
        ": HASH_SHA2_256\n");
    EXPECT_EQ(
        stderr_of([&] { fp->get_prvkey384(); }),
        "In qecdsafpsa::get_field(), incorrect key requested for CryptoPP::ECDSAFp::PrivateKey hash of : "
        "HASH_SHA2_256\n");
    EXPECT_EQ(
        stderr_of([&] { fp->get_pubkey512(); }),
        "In qecdsafpsa::get_field(), incorrect key requested for CryptoPP::ECDSAFp::PublicKey hash of : "
        "HASH_SHA2_256\n");
    auto f2 = std::make_shared<qecdsaf2msa>();
    EXPECT_EQ(
        stderr_of([&] { f2->get_prvkey512(); }),
        "In qecdsaf2msa::get_prvkey512(), incorrect key requested for CryptoPP::ECDSAF2M::PrivateKey hash "
        "of : HASH_SHA2_256\n");
    EXPECT_EQ(
        stderr_of([&] { f2->get_pubkey384(); }),
        "In qecdsaf2msa::get_pubkey384(), incorrect key requested for CryptoPP::ECDSAF2M::PublicKey hash "
        "of : HASH_SHA2_256\n");

    ike_hash_t h = HASH_SHA1;
    EXPECT_EQ(stderr_of([&] { h = fp->get_field<ike_hash_t>(MODE); }),
              "In qecdsafpsa::get_field(), unknown field requested for ike_hash_t : MODE\n");
    EXPECT_EQ(h, HASH_SHA2_256);
    CryptoPP::OID oid;
    stderr_of([&] { oid = f2->get_field<CryptoPP::OID>(ECHASH); });
    EXPECT_EQ(oid, CryptoPP::ASN1::secp256k1());
    int n = 1;
    EXPECT_EQ(stderr_of([&] { n = f2->get_field<int>(MODE); }),
              "In qecdsaf2msa::get_field(), unknown field requested for int : MODE\n");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(stderr_of([&] { f2->set_field<keymode_t>(CURVE, PKISIGN); }),
              "In qecdsaf2msa::set_field(), unknown field requested for keymode_t : CURVE\n");
    EXPECT_EQ(f2->get_field<keymode_t>(MODE), GENKEYPAIR);
}

// A key that fails validation is reported and stored all the same; a
// private key that failed signs nothing, a public key off the curve
// verifies nothing.
TYPED_TEST(Ecdsa, InvalidKeysAreStoredButRefuseToSign) {
    using F = TypeParam;
    const CryptoPP::OID curve = ecdsa_family<typename F::EC>::curves[0].oid();
    const CryptoPP::DL_GroupParameters_EC<typename F::EC> params(curve);
    auto sa = std::make_shared<typename F::Rec>(PKISIGN, HASH_SHA2_256, curve);
    typename F::Rec::prvkey_t prv;
    prv.Initialize(params, params.GetSubgroupOrder());  // exponent n: out of range
    const std::string err = stderr_of([&] { sa->set_prvkey256(prv); });
    EXPECT_NE(
        err.find(std::is_same_v<F, Fp>
                     ? "In qecdsafpsa::set_prvkey256(), invalid key for CryptoPP::ECDSAFp::PrivateKey"
                     : "In qecdsaf2msa::set_prvkey256(), invalid key for CryptoPP::ECDSAF2M::PrivateKey"),
        std::string::npos)
        << err;
    EXPECT_EQ(sa->get_prvkey256().GetPrivateExponent(), params.GetSubgroupOrder());
    EXPECT_FALSE(sa->prvkey_usable(SLOT_256));
    typename F::Eng engine(sa);
    bytes_ptr msg = message(8), sig;
    engine.sign(msg, sig);
    EXPECT_EQ(engine.get_status(), status<F>(0x31, 333));
    EXPECT_TRUE(sig->empty());

    // A public point off the curve.
    typename F::Rec::pubkey_t pub;
    auto good = keyed_record<F>(HASH_SHA2_256, curve)->get_pubkey256();
    auto point = good.GetPublicElement();
    point.y += decltype(point.y)::One();
    pub.Initialize(params, point);
    const std::string perr = stderr_of([&] { sa->set_pubkey256(pub); });
    EXPECT_NE(perr.find("::set_pubkey256(), invalid key for"), std::string::npos) << perr;
    EXPECT_EQ(sa->get_pubkey256().GetPublicElement().y, point.y);
    auto signed_msg = message(200);
    engine.verify(signed_msg);
    EXPECT_EQ(engine.get_status(), status<F>(0x31, 405));
}

// Packet operations are stubs that log through the logger and change nothing.
TYPED_TEST(Ecdsa, PacketOperationsAreStubs) {
    using F = TypeParam;
    auto sa = std::make_shared<typename F::Rec>();
    typename F::Eng engine(sa);
    bytes_ptr in = message(3), out = message(2);
    engine.encap_packet(in, out);
    engine.decap_packet(in, out);
    engine.set_field(SPI, 1);
    qarray<uint8_t> hdr;
    engine.set_hdr(hdr);
    EXPECT_TRUE(engine.get_hdr().empty());
    EXPECT_EQ(engine.get_field(SPI, hdr), 0u);
    EXPECT_EQ(out->get_size(), 2u);
    EXPECT_EQ(engine.get_status(), 0u);
    std::shared_ptr<typename F::Rec> back;
    engine.get_security(back);
    EXPECT_EQ(back, sa);
}

// A record whose hash's slot never received keys signs and verifies nothing
// (the library would follow a key without a curve).
TYPED_TEST(Ecdsa, SlotWithoutKeysSignsAndVerifiesNothing) {
    using F = TypeParam;
    auto sa = std::make_shared<typename F::Rec>(PKISIGN, HASH_SHA2_256,
                                                ecdsa_family<typename F::EC>::curves[0].oid());
    typename F::Eng engine(sa);
    bytes_ptr msg = message(10), sig;
    engine.sign(msg, sig);
    EXPECT_EQ(engine.get_status(), status<F>(0x31, 333));
    EXPECT_TRUE(sig->empty());
    bytes_ptr signed_msg = message(300);
    engine.verify(signed_msg);
    EXPECT_EQ(engine.get_status(), status<F>(0x31, 405));
}
