// Generator cases of the ECDSA kinds over prime and binary curves: the curve
// tables with the hash each curve sets, the draw order of each kind, key
// texts completed, given and refused, the key-mode remaps of the streams and
// their keyed packets, and the numbered errors.
#include <gtest/gtest.h>

#include <string>

#include "genvec.h"
#include "genvec_input.h"
#include "qecdsa.h"
#include "qecdsasa.h"
#include "qsignature.h"

using namespace Quorvex;
using qvtest::draw_stream;
using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

namespace {

// Traits for the prime-curve family. They give the curve, record and engine classes, the names
// used in the XML and in messages, a quick curve of the family, and a curve of the other family
// that the kind must refuse. They also give the site numbers the error messages quote and the draw
// order.
struct Fp {
    using EC = CryptoPP::ECP;
    using Rec = qecdsafpsa;
    using Eng = qecdsafp;
    // prot fills the protocol element's prot attribute, record is the default security name, and
    // kind is the name quoted in error messages.
    static constexpr const char* prot = "ECDSAFP";
    static constexpr const char* record = "ecdsafpsa";
    static constexpr const char* kind = "ECDSAFp";
    static constexpr const char* fast = "secp256r1";  // a quick curve for the packet tests
    // A curve of the binary family; NumberedErrors expects this kind to refuse it.
    static constexpr const char* other = "sect233k1";
    // The numbers quoted after "on line" in the three error messages NumberedErrors checks for
    // this kind.
    static constexpr int name_line = 6726, attribute_line = 6739, curve_line = 6789;
    // False means this kind draws the curve and then the hash (see DrawOrder).
    static constexpr bool hash_first = false;
};
// Traits for the binary-curve family, shaped like Fp; here the hash is drawn before the curve.
struct F2m {
    using EC = CryptoPP::EC2N;
    using Rec = qecdsaf2msa;
    using Eng = qecdsaf2m;
    static constexpr const char* prot = "ECDSAF2M";
    static constexpr const char* record = "ecdsaf2msa";
    static constexpr const char* kind = "ECDSAF2M";
    static constexpr const char* fast = "sect233k1";
    // A prime curve, which this binary kind must refuse.
    static constexpr const char* other = "secp256r1";
    static constexpr int name_line = 7013, attribute_line = 7026, curve_line = 7076;
    static constexpr bool hash_first = true;
};

// A protocol element of the kind; the security element is named after the
// kind's record unless its attributes name it.
template <class F>
std::string protocol(const std::string& dir, const std::string& attrs) {
    // A "name=" in attrs drops the default name so the security element never carries two names.
    // For example, protocol<Fp>("ENCAP", "curve=\"x\"") gives <protocol prot="ECDSAFP"
    // dir="ENCAP"><security name="ecdsafpsa" curve="x"/></protocol>.
    const bool named = attrs.find("name=") != std::string::npos;
    return std::string("<protocol prot=\"") + F::prot + "\" dir=\"" + dir + "\"><security " +
           (named ? "" : std::string("name=\"") + F::record + "\" ") + attrs + "/></protocol>";
}

// Joins the family's curve names in table order with colons, the list form refdraws::pick takes,
// so a reference pick lands on the same curve as the generator.
template <class EC>
std::string curve_list() {
    std::string list;
    for (const ecdsa_curve& c : ecdsa_family<EC>::curves)
        list += (list.empty() ? "" : ":") + std::string(c.name);
    return list;
}

std::string upper_text(std::string s) {
    // The cast to unsigned char keeps std::toupper away from negative char values, which it does
    // not accept.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Returns the key mode of the stream's engine when signature_of yields a signature for it. has
// tells whether it did; without one, GENKEYPAIR is returned only as a filler.
keymode_t engine_mode(qstream& s, bool& has) {
    std::shared_ptr<qprotocol> engine;
    s.get_engine(engine);
    qsignature* sig = signature_of(engine);
    has = sig != nullptr;
    const keymode_t mode = has ? sig->key_mode() : GENKEYPAIR;
    s.get_engine(engine);
    return mode;
}

// Builds a fresh engine of the family over a record made from the given one and feeds it the
// signed message. Success is a status of zero.
template <class F>
bool verifies(std::shared_ptr<typename F::Rec>& record, const bytes& signed_msg) {
    auto copy = std::make_shared<typename F::Rec>(record);
    typename F::Eng engine(copy);
    auto input = std::make_shared<bytes>(signed_msg);
    engine.verify(input);
    return engine.get_status() == 0;
}

// An empty typed fixture, so each TYPED_TEST below runs once with Fp and once with F2m.
template <class F>
class GenvecEcdsa : public ::testing::Test {};
using Families = ::testing::Types<Fp, F2m>;
TYPED_TEST_SUITE(GenvecEcdsa, Families);

}  // namespace

// Streams of every direction and key mode: direction, post-processing, the
// engine's copy (a PKISIGN record's engine verifies), and the packets.
TYPED_TEST(GenvecEcdsa, KeyModesStreamsAndPackets) {
    using F = TypeParam;
    // Six streams: each direction with each key mode, all on the family's quick curve.
    for (const char* dir : {"ENCAP", "DECAP"})
        for (keymode_t mode : {GENKEYPAIR, PKISIGN, PKIVERIFY}) {
            const std::string xml = protocol<F>(
                dir, "mode=\"" + EnumString<keymode_t>::From(mode) + "\" curve=\"" + F::fast + "\"");
            SCOPED_TRACE(xml);
            auto d = draw_stream(5, xml, "zqx");
            ASSERT_TRUE(d.stream()) << d.err;
            // PKIVERIFY streams run as DECAP and the other modes as ENCAP, whatever dir says.
            EXPECT_EQ(d.stream()->template get_field<direction_t>(DIRECTION),
                      mode == PKIVERIFY ? DECAP : ENCAP);
            // Only PKISIGN streams are post-processed.
            EXPECT_EQ(d.stream()->template get_field<bool>(POSTPROCESS), mode == PKISIGN);
            EXPECT_EQ(d.template record<typename F::Rec>()->key_mode(), mode);
            bool has = false;
            // The engine of a PKISIGN stream is in PKIVERIFY mode, so it checks what the record
            // signs; in the other modes the engine's mode matches the record's.
            EXPECT_EQ(engine_mode(*d.stream(), has), mode == PKISIGN ? PKIVERIFY : mode);
            EXPECT_TRUE(has);

            // A full document with seed 9 and two packets of 0 to 90 payload bytes, to check the
            // packets the stream yields.
            auto doc = qvtest::parse(qvtest::quorvex_doc(
                "zqx", "<general/><stream name=\"s\" number=\"1\" packets=\"2\" datalen=\"0..90\">" + xml +
                           "</stream>"));
            genvec g(doc, nullptr, 9);
            ASSERT_EQ(g.get_errcode(), 0u);
            auto stream = g.get_streams().begin()->second;
            std::shared_ptr<typename F::Rec> record;
            stream->get_security(record);
            // The signature length the packets are checked against for each family's quick curve.
            const uint32_t siglen = std::is_same_v<F, Fp> ? 64 : 58;
            for (const auto& p : g.get_packet_map().begin()->second) {
                bytes_ptr input, expected;
                p->get_data(INPUT, input);
                p->get_data(EXPECT, expected);
                const uint32_t outlen = p->get_field<uint32_t>(OUTLEN);
                // A PKISIGN packet expects the payload plus a signature back, compared with a
                // fresh array of that length. For example, a 10-byte payload on the prime curve
                // gives an outlen of 74.
                if (mode == PKISIGN) {
                    EXPECT_EQ(outlen, input->get_size() + siglen);
                    EXPECT_EQ(*expected, bytes(outlen));
                } else if (mode == PKIVERIFY) {
                    EXPECT_EQ(outlen, 0u);
                    ASSERT_GE(input->get_size(), siglen);
                    EXPECT_TRUE(verifies<F>(record, *input)) << "the payload followed by its signature";
                } else {
                    EXPECT_EQ(outlen, 0u);
                    EXPECT_TRUE(input->empty());
                }
            }
        }
}

// The curve sets the hash: a given or drawn hash never stands, and the keys
// sit in the curve's hash slot.
TYPED_TEST(GenvecEcdsa, TheCurveChoosesTheHash) {
    using F = TypeParam;
    // Every curve in the family table: the given SHA1 hash is replaced by the curve's own hash,
    // and CURVE holds the curve's OID.
    for (const ecdsa_curve& c : ecdsa_family<typename F::EC>::curves) {
        SCOPED_TRACE(c.name);
        auto d = draw_stream(
            3, protocol<F>("ENCAP",
                           std::string("mode=\"GENKEYPAIR\" hash=\"HASH_SHA1\" curve=\"") + c.name + "\""));
        ASSERT_TRUE(d.stream()) << d.err;
        EXPECT_EQ(d.template record<typename F::Rec>()->template get_field<ike_hash_t>(ECHASH), c.hash);
        EXPECT_EQ(d.template record<typename F::Rec>()->template get_field<CryptoPP::OID>(CURVE), c.oid());
    }
    // A 384-bit curve of each family under PKISIGN with SHA2_256 given. The record switches to
    // SHA2_384, and the keys are in the 384 slot only.
    const char* curve = std::is_same_v<F, Fp> ? "secp384r1" : "sect409k1";
    auto d = draw_stream(
        3,
        protocol<F>("ENCAP", std::string("mode=\"PKISIGN\" hash=\"HASH_SHA2_256\" curve=\"") + curve + "\""));
    ASSERT_TRUE(d.stream()) << d.err;
    auto r = d.template record<typename F::Rec>();
    EXPECT_EQ(r->template get_field<ike_hash_t>(ECHASH), HASH_SHA2_384);
    EXPECT_TRUE(r->pubkey_present(SLOT_384));
    EXPECT_TRUE(r->prvkey_usable(SLOT_384));
    EXPECT_FALSE(r->pubkey_present(SLOT_256));
}

// After the key mode, ECDSAFP draws the curve then the hash, ECDSAF2M the
// hash then the curve; a `bitsize` list takes one draw and changes nothing.
TYPED_TEST(GenvecEcdsa, DrawOrder) {
    using F = TypeParam;
    const std::string hashes = "HASH_SHA2_256:HASH_SHA2_384:HASH_SHA2_512";
    // The first half covers twelve seeds. Each builds the expected draw sequence with refdraws and
    // compares both the count and the chosen curve.
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        qvtest::refdraws ref(seed);
        // The key mode takes a draw even though mode is given.
        ref.pick("GENKEYPAIR:PKISIGN");
        std::string curve;
        if (F::hash_first) ref.pick(hashes);
        curve = ref.pick(curve_list<typename F::EC>());
        if (!F::hash_first) ref.pick(hashes);
        // The bitsize list takes one draw, and BITSIZE still stays 0.
        ref.pick("1:2:3");
        auto d = draw_stream(seed, protocol<F>("ENCAP", "bitsize=\"1:2:3\" mode=\"GENKEYPAIR\""));
        ASSERT_TRUE(d.stream()) << d.err;
        // The stream must consume exactly as many draws as the reference, so any extra or missing
        // draw fails here.
        EXPECT_TRUE(d.advanced_by(seed, ref.count()));
        auto r = d.template record<typename F::Rec>();
        // The chosen curve is the one the reference picked from the same list at the same point.
        EXPECT_EQ(F::Rec::curve_name(r->template get_field<CryptoPP::OID>(CURVE)), curve);
        EXPECT_EQ(r->template get_field<int>(BITSIZE), 0);
    }
    // DECAP: "PKIVERIFY" takes no draw; key completion takes none from the seed.
    qvtest::refdraws ref(4);
    // The given curve still costs its pick and the hash still costs its pick, in the family's
    // order.
    ref.pick(F::hash_first ? hashes : curve_list<typename F::EC>());
    ref.pick(F::hash_first ? curve_list<typename F::EC>() : hashes);
    auto d = draw_stream(4, protocol<F>("DECAP", std::string("curve=\"") + F::fast + "\""));
    ASSERT_TRUE(d.stream()) << d.err;
    EXPECT_TRUE(d.advanced_by(4, ref.count()));
}

// Each refused attribute set ends the draw with ERR_DRAW and no stream. The message names the kind
// and its site number, with the offending value upper-cased.
TYPED_TEST(GenvecEcdsa, NumberedErrors) {
    using F = TypeParam;
    const std::string kind = F::kind;
    const struct {
        std::string attrs, message;
    } table[] = {
        {"name=\"ecdsaedsa\"", "on line " + std::to_string(F::name_line) + " for " + kind +
                                   " unknown attribute : name, with value of : ECDSAEDSA"},
        {"colour=\"red\"", "on line " + std::to_string(F::attribute_line) + " for " + kind +
                               " unknown attribute : colour, with value of : RED"},
        {std::string("curve=\"") + F::other + "\"", "on line " + std::to_string(F::curve_line) + " for " +
                                                        kind + " unknown curve : " + upper_text(F::other)},
        // The curve is judged after the whole loop.
        {std::string("curve=\"") + F::other + "\" colour=\"red\"",
         "on line " + std::to_string(F::attribute_line) + " for " + kind +
             " unknown attribute : colour, with value of : RED"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.attrs);
        auto d = draw_stream(1, protocol<F>("ENCAP", row.attrs));
        EXPECT_FALSE(d.stream());
        EXPECT_EQ(d.err, "In genvec::engine, " + row.message + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
    }
    // Names and curves in any letter case; `dir` and `bitsize` change nothing.
    std::string mixed = F::fast;
    // Upper-cases the characters at indexes 0 and 3, turning "secp256r1" into "SecP256r1" and
    // "sect233k1" into "SecT233k1".
    mixed[0] = static_cast<char>(std::toupper(mixed[0]));
    mixed[3] = static_cast<char>(std::toupper(mixed[3]));
    // The record name keeps its first three letters and upper-cases the rest, so "ecdsafpsa"
    // becomes "ecdSAFPSA". The security element's dir="ENCAP" and bitsize="77" are accepted, and
    // the stream stays DECAP.
    auto d =
        draw_stream(1, protocol<F>("DECAP", "name=\"" + std::string(F::record).substr(0, 3) +
                                                upper_text(std::string(F::record).substr(3)) + "\" curve=\"" +
                                                mixed + "\" dir=\"ENCAP\" bitsize=\"77\""));
    ASSERT_TRUE(d.stream()) << d.err;
    EXPECT_EQ(d.stream()->template get_field<direction_t>(DIRECTION), DECAP);
    // curve_name maps the OID back to the lower-case table name.
    EXPECT_EQ(
        F::Rec::curve_name(d.template record<typename F::Rec>()->template get_field<CryptoPP::OID>(CURVE)),
        F::fast);
}

// Given key texts decode into the record, which writes them back unchanged;
// texts that do not decode end the call without quoting the key.
TYPED_TEST(GenvecEcdsa, KeyTexts) {
    using F = TypeParam;
    // A PKISIGN stream creates both keys, and to_xml prints them as text attributes of the
    // security element.
    auto first =
        draw_stream(2, protocol<F>("ENCAP", std::string("mode=\"PKISIGN\" curve=\"") + F::fast + "\""));
    ASSERT_TRUE(first.stream()) << first.err;
    tinyxml2::XMLPrinter printer;
    first.template record<typename F::Rec>()->to_xml(printer, ENCAP);
    tinyxml2::XMLDocument doc;
    doc.Parse(printer.CStr());
    const auto* sec = doc.FirstChildElement("security");
    const std::string prv = sec->Attribute("prvkey"), pub = sec->Attribute("pubkey");
    ASSERT_EQ(prv.substr(0, 2), "30");
    ASSERT_EQ(pub.substr(0, 2), "30");

    // Feeding both texts to a DECAP stream with the same seed gives a record that prints the same
    // texts back, with mode PKIVERIFY.
    auto again = draw_stream(2, protocol<F>("DECAP", std::string("curve=\"") + F::fast + "\" prvkey=\"" +
                                                         prv + "\" pubkey=\"" + pub + "\""));
    ASSERT_TRUE(again.stream()) << again.err;
    tinyxml2::XMLPrinter back;
    again.template record<typename F::Rec>()->to_xml(back, DECAP);
    doc.Parse(back.CStr());
    EXPECT_EQ(prv, doc.FirstChildElement("security")->Attribute("prvkey"));
    EXPECT_EQ(pub, doc.FirstChildElement("security")->Attribute("pubkey"));
    EXPECT_EQ(std::string(doc.FirstChildElement("security")->Attribute("mode")), "PKIVERIFY");

    // Three bad private keys: non-hex text, a single byte, and the first 40 characters of the real
    // key. The message must not quote the public key, judged by its first 30 characters.
    for (const std::string& bad : {std::string("XYZ"), std::string("00"), prv.substr(0, 40)}) {
        SCOPED_TRACE(bad);
        auto d = draw_stream(1, protocol<F>("ENCAP", std::string("mode=\"PKISIGN\" curve=\"") + F::fast +
                                                         "\" prvkey=\"" + bad + "\" pubkey=\"" + pub + "\""));
        EXPECT_FALSE(d.stream());
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        EXPECT_EQ(d.err.rfind("In genvec::engine, ", 0), 0u) << d.err;
        EXPECT_EQ(d.err.find(pub.substr(0, 30)), std::string::npos) << "no key text in the message";
    }
}
