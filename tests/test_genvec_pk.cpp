// Public-key conventions of the generator on the Ed25519 kind: key mode pick
// and stream registration with the key-mode remaps in every generator mode,
// keyed packets in memory and in the generated file, key texts given,
// completed, ignored or refused, and the case's numbered errors; and, for all
// five public-key kinds, the line that names a key attribute refused.
#include <crypto++/xed25519.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <utility>

#include "genvec.h"
#include "genvec_input.h"
#include "hex.h"
#include "pk_streams.h"
#include "qdsasa.h"
#include "qecdsaed.h"
#include "qecdsaedsa.h"
#include "qecdsasa.h"
#include "qrsasa.h"
#include "qsignature.h"
#include "record_xml.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::draw_stream;
using qvtest::engine_of;
using qvtest::engine_view;
using qvtest::one_stream_doc;
using qvtest::upper_hex;
using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

namespace {

// A protocol element of the kind; the security element is named "ecdsaedsa"
// unless its attributes name it.
std::string protocol(const std::string& dir, const std::string& security_attrs) {
    // A security element whose attributes already carry a name gets no default name, so the
    // element never holds two name attributes; NumberedErrors relies on this when it passes
    // name="ecdsafpsa".
    const bool named = security_attrs.find("name=") != std::string::npos;
    return "<protocol prot=\"ECDSAED\" dir=\"" + dir + "\"><security " +
           (named ? "" : "name=\"ecdsaedsa\" ") + security_attrs + "/></protocol>";
}

// Verifies with a fresh engine built on a copy of the record, so the check works from the record's
// keys without touching the stream's own record; a status of zero is taken as acceptance.
bool verifies(qecdsaedsa& record, const bytes& signed_msg) {
    auto copy = std::make_shared<qecdsaedsa>(record);
    qecdsaed engine(copy);
    auto input = std::make_shared<bytes>(signed_msg);
    engine.verify(input);
    return engine.get_status() == 0;
}

}  // namespace

// Covers six cases, two directions times three key modes, and checks that the key mode, not the
// dir attribute, sets the stream's direction, its post-processing flag and the engine it gets.
TEST(GenvecPk, DirectionKeyModeAndGeneratorModeMatrix) {
    const direction_t dirs[] = {ENCAP, DECAP};
    const keymode_t modes[] = {GENKEYPAIR, PKISIGN, PKIVERIFY};
    for (direction_t dir : dirs)
        for (keymode_t mode : modes) {
            const std::string xml = protocol(EnumString<direction_t>::From(dir),
                                             "mode=\"" + EnumString<keymode_t>::From(mode) + "\"");
            SCOPED_TRACE(xml);
            // PKIVERIFY streams decapsulate and every other mode encapsulates, whatever dir says;
            // for example dir="DECAP" with PKISIGN still expects ENCAP.
            const direction_t stream_dir = mode == PKIVERIFY ? DECAP : ENCAP;
            const bool postprocess = mode == PKISIGN;

            // Modes 0 and 1: the engine on the sending copy (signing streams keep it in PKIVERIFY).
            qvtest::temp_path file("genvec_pk_matrix.quorx");
            // Draws once with no output path and once with a file path; the engine check is the
            // same for both, and a PKISIGN record gets an engine in PKIVERIFY.
            for (const char* path : {static_cast<const char*>(nullptr), file.c_str()}) {
                auto d = draw_stream(5, xml, "zqx", path);
                ASSERT_TRUE(d.stream()) << d.err;
                EXPECT_EQ(d.stream()->get_field<direction_t>(DIRECTION), stream_dir);
                EXPECT_EQ(d.stream()->get_field<bool>(POSTPROCESS), postprocess);
                ASSERT_TRUE(d.record<qecdsaedsa>());
                EXPECT_EQ(d.record<qecdsaedsa>()->key_mode(), mode) << "the stream keeps the drawn record";
                const engine_view e = engine_of(*d.stream());
                EXPECT_TRUE(e.has);
                EXPECT_EQ(e.mode, mode == PKISIGN ? PKIVERIFY : mode);
            }
            // Mode 2: only a post-processed stream has an engine, on a PKIVERIFY copy.
            auto d = draw_stream(5, xml, "quorx");
            ASSERT_TRUE(d.stream()) << d.err;
            EXPECT_EQ(d.stream()->get_field<direction_t>(DIRECTION), stream_dir);
            const engine_view e = engine_of(*d.stream());
            // With the "quorx" argument an engine is expected exactly when the stream is
            // post-processed, which is only the PKISIGN case.
            EXPECT_EQ(e.has, postprocess);
            if (postprocess) {
                EXPECT_EQ(e.mode, PKIVERIFY);
            }

            // Packets in memory, and the engine post-processing leaves.
            auto doc = one_stream_doc(xml);
            // Builds the generator in memory, with no output path; an error code of zero is
            // required before its single stream and packet list are read.
            genvec g(doc, nullptr, 9);
            ASSERT_EQ(g.get_errcode(), 0u);
            auto stream = g.get_streams().begin()->second;
            const engine_view pp = engine_of(*stream);
            EXPECT_EQ(pp.has, postprocess);
            if (postprocess) {
                EXPECT_EQ(pp.mode, PKIVERIFY);
            }
            // Fetches the stream's record so that the PKIVERIFY branch below can check signatures
            // with the same keys.
            std::shared_ptr<qecdsaedsa> record;
            stream->get_security(record);
            const auto& packets = g.get_packet_map().begin()->second;
            ASSERT_EQ(packets.size(), 3u);
            for (const auto& p : packets) {
                bytes_ptr input, expected;
                p->get_data(INPUT, input);
                p->get_data(EXPECT, expected);
                const uint32_t outlen = p->get_field<uint32_t>(OUTLEN);
                EXPECT_EQ(p->get_field<uint32_t>(STATUS), 0u);
                // PKISIGN packets expect 64 bytes more than their input, the length of an Ed25519
                // signature; for example a 10-byte payload gives outlen 74 and a 74-byte all-zero
                // expect buffer.
                if (mode == PKISIGN) {
                    EXPECT_EQ(outlen, input->get_size() + 64);
                    EXPECT_EQ(*expected, bytes(input->get_size() + 64))
                        << "zeros as long as payload and signature";
                } else if (mode == PKIVERIFY) {
                    EXPECT_EQ(outlen, 0u);
                    EXPECT_TRUE(expected->empty());
                    ASSERT_GE(input->get_size(), 64u);
                    EXPECT_TRUE(verifies(*record, *input)) << "the payload followed by its signature";
                } else {
                    EXPECT_EQ(outlen, 0u);
                    EXPECT_TRUE(input->empty());
                    EXPECT_TRUE(expected->empty());
                }
            }
        }
}

// Writes two streams to a file, a DECAP element with no mode and an ENCAP element in PKISIGN, and
// reads the file back with tinyxml2.
TEST(GenvecPk, GeneratedFileCarriesTheKeysAndTheSignedPackets) {
    qvtest::temp_path file("genvec_pk_file.quorx");
    auto doc = one_stream_doc(protocol("DECAP", "") + protocol("ENCAP", "mode=\"PKISIGN\""));
    { genvec g(doc, file.c_str(), 4); }
    // The file is loaded only after the generator has gone out of scope in the block above.
    tinyxml2::XMLDocument out;
    ASSERT_EQ(out.LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
    int streams = 0;
    for (auto* s = out.FirstChildElement("quorvex")->FirstChildElement("stream"); s;
         s = s->NextSiblingElement("stream"), ++streams) {
        const auto* sec = s->FirstChildElement("protocol")->FirstChildElement("security");
        const std::string mode = sec->Attribute("mode");
        // rfind from position 0 is a prefix test: every key text must start with the fixed DER
        // header the test expects for its kind, private and public alike.
        EXPECT_EQ(std::string(sec->Attribute("prvkey")).rfind("302E020100300506032B6570", 0), 0u);
        EXPECT_EQ(std::string(sec->Attribute("pubkey")).rfind("302A300506032B6570032100", 0), 0u);
        // The written protocol direction follows the written key mode: DECAP for PKIVERIFY, ENCAP
        // otherwise.
        EXPECT_STREQ(s->FirstChildElement("protocol")->Attribute("dir"),
                     mode == "PKIVERIFY" ? "DECAP" : "ENCAP");
        const auto* input = s->FirstChildElement("input")->FirstChildElement("data");
        const auto* output = s->FirstChildElement("output");
        const auto* expect = s->FirstChildElement("expect")->FirstChildElement("data");
        if (mode == "PKISIGN") {
            // Signed streams write an output and expect length of input plus 64; every other
            // stream must be PKIVERIFY, with empty output and expect and an input long enough to
            // hold a signature.
            EXPECT_EQ(output->UnsignedAttribute("len"), input->UnsignedAttribute("len") + 64);
            EXPECT_EQ(expect->UnsignedAttribute("len"), output->UnsignedAttribute("len"));
        } else {
            EXPECT_EQ(mode, "PKIVERIFY");
            EXPECT_EQ(output->UnsignedAttribute("len"), 0u);
            EXPECT_EQ(expect->UnsignedAttribute("len"), 0u);
            EXPECT_GE(input->UnsignedAttribute("len"), 64u);
        }
    }
    // Both protocol elements must come out as streams.
    EXPECT_EQ(streams, 2);
}

TEST(GenvecPk, KeyTexts) {
    // Takes the first Ed25519 vector and turns its DER keys into upper-case hex texts, the form
    // the generator accepts in attributes.
    const auto v = qvtest::load_vectors("ed25519-der.txt").at(0);
    const std::string prv = upper_hex(v.bytes("prvkey_der")), pub = upper_hex(v.bytes("pubkey_der"));
    const std::string given = "prvkey=\"" + prv + "\" pubkey=\"" + pub + "\"";

    // Given texts decode into the record, which writes them back unchanged.
    auto d = draw_stream(1, protocol("ENCAP", "mode=\"PKISIGN\" " + given));
    ASSERT_TRUE(d.record<qecdsaedsa>()) << d.err;
    // Both given keys decode into a record that can sign, and der_text turns each key back into
    // exactly the text given.
    EXPECT_TRUE(d.record<qecdsaedsa>()->signer_valid());
    EXPECT_EQ(qecdsaedsa::der_text(d.record<qecdsaedsa>()->get_field<CryptoPP::ed25519PrivateKey>(PRVKEY)),
              prv);
    EXPECT_EQ(qecdsaedsa::der_text(d.record<qecdsaedsa>()->get_field<CryptoPP::ed25519PublicKey>(PUBKEY)),
              pub);

    // A single given key is dropped: a new pair replaces both.
    d = draw_stream(1, protocol("ENCAP", "mode=\"PKISIGN\" prvkey=\"" + prv + "\""));
    ASSERT_TRUE(d.record<qecdsaedsa>());
    EXPECT_NE(qecdsaedsa::der_text(d.record<qecdsaedsa>()->get_field<CryptoPP::ed25519PrivateKey>(PRVKEY)),
              prv);
    EXPECT_TRUE(d.record<qecdsaedsa>()->signer_valid());

    // GENKEYPAIR ignores given keys.
    d = draw_stream(1, protocol("ENCAP", "mode=\"GENKEYPAIR\" " + given));
    ASSERT_TRUE(d.record<qecdsaedsa>());
    // GENKEYPAIR leaves the record without a signer even when both keys are given.
    EXPECT_FALSE(d.record<qecdsaedsa>()->signer_valid());

    // Another hash: a record without keys, reported by the record; the case goes on.
    d = draw_stream(1, protocol("ENCAP", "mode=\"PKISIGN\" hash=\"HASH_SHA2_256\" " + given));
    ASSERT_TRUE(d.stream());
    EXPECT_NE(
        d.err.find("In qecdsaedsa::qecdsaedsa(), unknown field requested for ike_hash_t : HASH_SHA2_256"),
        std::string::npos);
    EXPECT_EQ(d.g->get_errcode(), 0u);
}

// Each of five private texts must end the draw with ERR_DRAW and no stream: non-hex, two short hex
// strings, the first 40 characters of a valid key, and the public key put in the private slot.
TEST(GenvecPk, KeyTextsThatDoNotDecodeEndTheCall) {
    const auto v = qvtest::load_vectors("ed25519-der.txt").at(0);
    const std::string pub = upper_hex(v.bytes("pubkey_der"));
    for (const std::string& prv : {std::string("XYZ"), std::string("ABC"), std::string("00"),
                                   upper_hex(v.bytes("prvkey_der")).substr(0, 40), pub}) {
        SCOPED_TRACE(prv);
        auto d = draw_stream(
            1, protocol("ENCAP", "mode=\"PKISIGN\" prvkey=\"" + prv + "\" pubkey=\"" + pub + "\""));
        EXPECT_FALSE(d.stream());
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        EXPECT_EQ(d.err.rfind("In genvec::engine, ", 0), 0u) << d.err;
        // The first eight characters of the refused text must not appear in the message, so a
        // private key's digits never leak into it.
        EXPECT_EQ(d.err.find(prv.substr(0, 8)), std::string::npos) << "no key text in the message";
    }
}

// A key text that is no key of its kind ends the call with a line naming the
// attribute: a public key with its value (cut when long), a private key by its
// length only, its digits never printed.
TEST(GenvecPk, KeyTextsThatDoNotDecodeNameTheirAttribute) {
    // Each kind's signing element, with a size or curve that is quick to make.
    const std::map<std::string, std::string> kinds = {
        {"RSA", "name=\"rsasa\" bitsize=\"1024\""},
        {"DSA", "name=\"dsasa\" bitsize=\"1024\""},
        {"ECDSAFP", "name=\"ecdsafpsa\" curve=\"secp256r1\""},
        {"ECDSAF2M", "name=\"ecdsaf2msa\" curve=\"sect233k1\""},
        {"ECDSAED", "name=\"ecdsaedsa\""},
    };
    // Builds a PKISIGN, ENCAP element of one kind, adding its signing attributes from the table
    // above plus any more attributes.
    auto element = [&](const std::string& prot, const std::string& more) {
        return "<protocol prot=\"" + prot + "\" dir=\"ENCAP\"><security mode=\"PKISIGN\" " + kinds.at(prot) +
               " " + more + "/></protocol>";
    };
    // A valid pair of each kind, to go beside the text refused.
    std::map<std::string, std::pair<std::string, std::string>> pairs;
    // The record argument is never read; it only names the record type to fetch. A failed ASSERT
    // inside the lambda returns from the lambda alone, so the test body carries on after it.
    auto pair_of = [&](const std::string& prot, auto record) {
        auto d = draw_stream(3, element(prot, ""));
        auto sa = d.record<typename decltype(record)::element_type>();
        ASSERT_TRUE(sa) << d.err;
        // Pulls the upper-case hex key texts out of the record's compact XML; the first capture
        // group holds just the digits.
        const std::string text = qvtest::compact_xml_of(*sa, ENCAP);
        std::smatch prv, pub;
        ASSERT_TRUE(std::regex_search(text, prv, std::regex("prvkey=\"([0-9A-F]+)\""))) << text;
        ASSERT_TRUE(std::regex_search(text, pub, std::regex("pubkey=\"([0-9A-F]+)\""))) << text;
        pairs[prot] = {prv[1], pub[1]};
    };
    pair_of("RSA", std::shared_ptr<qrsasa>());
    pair_of("DSA", std::shared_ptr<qdsasa>());
    pair_of("ECDSAFP", std::shared_ptr<qecdsafpsa>());
    pair_of("ECDSAF2M", std::shared_ptr<qecdsaf2msa>());
    pair_of("ECDSAED", std::shared_ptr<qecdsaedsa>());

    // Each row refuses one key attribute of one kind and gives the exact line expected after the
    // engine prefix.
    const struct {
        const char* prot;
        const char* more;       // further attributes of the element
        const char* attribute;  // the key attribute given the text below
        const char* text;
        const char* line;
    } rows[] = {
        {"RSA", "", "prvkey", "3082",
         "the attribute prvkey=<4 characters> is no DER RSA private key (BER decode error)"},
        {"RSA", "", "pubkey", "71", "the attribute pubkey=71 is no DER RSA public key (BER decode error)"},
        {"DSA", "", "prvkey", "00112233445566778899AABBCCDDEEFF00112233",
         "the attribute prvkey=<40 characters> is no DER DSA private key (BER decode error)"},
        {"DSA", "", "pubkey", "30819F300D06092A864886F70D010101050003818D00",
         "the attribute pubkey=30819F300D06092A864886F70D010101050003818D00 is no DER DSA public key (BER "
         "decode error)"},
        // A long public key is cut after 64 characters.
        {"DSA", "", "pubkey",
         "30819F300D06092A864886F70D010101050003818D0030819F300D06092A864886F70D010101050003818D00",
         "the attribute pubkey=30819F300D06092A864886F70D010101050003818D0030819F300D06092A8648... (88 "
         "characters) is no DER DSA public key (BER decode error)"},
        {"ECDSAFP", "", "prvkey", "3D60F9FF8F7DF9C903670BBC78EBCD71A57FFB306FA9EFB1CEAE1F49B9F6BA5F",
         "the attribute prvkey=<64 characters> is no DER ECDSA prime-curve private key (BER decode error)"},
        {"ECDSAFP", "", "pubkey", "71",
         "the attribute pubkey=71 is no DER ECDSA prime-curve public key (BER decode error)"},
        {"ECDSAF2M", "", "pubkey", "3000",
         "the attribute pubkey=3000 is no DER ECDSA binary-curve public key (BER decode error)"},
        {"ECDSAED", "", "prvkey", "0A0B0C0D",
         "the attribute prvkey=<8 characters> is no DER Ed25519 private key"},
        {"ECDSAED", "", "pubkey", "00", "the attribute pubkey=00 is no DER Ed25519 public key"},
        {"ECDSAED", "", "prvkey", "XYZW", "the attribute prvkey=<4 characters> is not hexadecimal"},
        // A hash that leaves the record without keys reads the texts all the same.
        {"ECDSAED", "hash=\"HASH_SHA2_256\"", "pubkey", "ABCDE",
         "the attribute pubkey=ABCDE is not hexadecimal"},
    };
    // Only the row's attribute gets the refused text; the other slot gets the kind's valid key, so
    // each failure can come from that attribute alone.
    for (const auto& row : rows) {
        const bool prv = std::string(row.attribute) == "prvkey";
        const auto& pair = pairs[row.prot];
        const std::string given = std::string("prvkey=\"") + (prv ? row.text : pair.first) + "\" pubkey=\"" +
                                  (prv ? pair.second : row.text) + "\" " + row.more;
        SCOPED_TRACE(std::string(row.prot) + " " + row.attribute + "=" + row.text);
        auto d = draw_stream(1, element(row.prot, given));
        EXPECT_FALSE(d.stream());
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        // The expected line may sit anywhere in the error text, so long as the engine prefix comes
        // directly before it.
        EXPECT_NE(d.err.find(std::string("In genvec::engine, ") + row.line), std::string::npos) << d.err;
        if (prv) {
            // Private rows also require that the refused text appears nowhere in the message,
            // which backs the rule that a private key is shown by its length only.
            EXPECT_EQ(d.err.find(row.text), std::string::npos) << "no digits of a private key";
        }
    }
}

// Each attribute set must fail the draw with exactly one message, trailing newline included, and
// ERR_DRAW.
TEST(GenvecPk, NumberedErrors) {
    const struct {
        const char* attrs;
        const char* message;
    } table[] = {
        {"bitsize=\"256\"", "on line 6524 for ECDSAEd unknown attribute : bitsize, with value of : 256"},
        {"name=\"ecdsafpsa\"",
         "on line 6511 for ECDSAEd unknown attribute : name, with value of : ECDSAFPSA"},
        {"curve=\"ed448\"", "on line 6548 for EdDSA unknown curve : ED448"},
        // The curve is judged after the whole loop.
        {"curve=\"ed448\" bitsize=\"1\"",
         "on line 6524 for ECDSAEd unknown attribute : bitsize, with value of : 1"},
    };
    // The last row pairs a bad curve with an unknown attribute and expects only the attribute's
    // message, since the curve is judged after the loop.
    for (const auto& row : table) {
        SCOPED_TRACE(row.attrs);
        auto d = draw_stream(1, protocol("ENCAP", row.attrs));
        EXPECT_FALSE(d.stream());
        EXPECT_EQ(d.err, std::string("In genvec::engine, ") + row.message + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
    }
    // Names and curves in any letter case; a `dir` attribute changes nothing.
    auto d = draw_stream(1, protocol("DECAP", "name=\"EcDsaEdSa\" curve=\"Curve25519\" dir=\"ENCAP\""));
    ASSERT_TRUE(d.stream()) << d.err;
    EXPECT_EQ(d.stream()->get_field<direction_t>(DIRECTION), DECAP);
}

// Compares how far the seed advances with a reference drawer on the same seed, so the stream may
// draw only for key-mode picks.
TEST(GenvecPk, DrawsOnlyTheKeyModeAndColonLists) {
    // DECAP: "PKIVERIFY" takes no draw; key completion takes none from the seed.
    auto d = draw_stream(11, protocol("DECAP", ""));
    ASSERT_TRUE(d.stream()) << d.err;
    // A DECAP element with no mode advances the seed by nothing, since neither its mode nor key
    // completion draws.
    EXPECT_TRUE(d.advanced_by(11, 0));
    // The expected count for the ENCAP case is what the reference spends picking from
    // "GENKEYPAIR:PKISIGN" and then from "PKISIGN:PKIVERIFY".
    qvtest::refdraws ref(11);
    ref.pick("GENKEYPAIR:PKISIGN");
    ref.pick("PKISIGN:PKIVERIFY");
    d = draw_stream(11, protocol("ENCAP", "mode=\"PKISIGN:PKIVERIFY\""));
    ASSERT_TRUE(d.stream()) << d.err;
    EXPECT_TRUE(d.advanced_by(11, ref.count()));
}
