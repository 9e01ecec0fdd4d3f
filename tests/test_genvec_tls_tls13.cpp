// TLS 1.3 streams of the generator: the drawn record draw by draw against an
// independent model of the random source (the unused third secret and the
// 64..1024-byte info included), the HKDF key block, the rules by suite, the
// refusals, the read-back of a generated file and a whole stream opened again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "byte_arrays.h"
#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qtls.h"
#include "qtls13.h"
#include "qtlsa13.h"
#include "record_xml.h"

using namespace Quorvex;
using qvtest::arr;
using qvtest::parse;
using qvtest::quorvex_doc;
using qvtest::refdraws;

namespace {

const char* const kSuites =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_CCM_SHA256:"
    "TLS_AES_128_CCM_8_SHA256";

using bytes = qarray<uint8_t>;

// Wraps the security attributes in a one-protocol TLS13 stream with the given direction and draws
// it from the seed.
qvtest::drawing draw(uint64_t seed, const std::string& dir, const std::string& attributes) {
    // The default name is added only when the attributes carry no name of their own, so a row that
    // sets name="tlsa" does not end up with two name attributes.
    const std::string name = attributes.find("name=") == std::string::npos ? "name=\"tlsa13\" " : "";
    return qvtest::draw_stream(seed, "<protocol prot=\"TLS13\" dir=\"" + dir + "\"><security " + name +
                                         attributes + "/></protocol>");
}

}  // namespace

// Each of seeds 1 to 12 is checked against refdraws, which replays the same random source
// independently, so any reordering, added draw or skipped draw in the generator shows up as a
// mismatch.
TEST(GenvecTls13, DrawsEveryOpenParameterInItsOrder) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        auto d = draw(seed, "DECAP", "");
        auto sa = d.record<qtlsa13>();
        ASSERT_TRUE(sa) << d.err;

        refdraws ref(seed);
        const std::string type = ref.pick("HANDSHAKE:APPLICATION");
        const std::string name = ref.pick(kSuites);
        const uint64_t high = ref.u32();
        // The high word is drawn first. For example, high 1 and low 2 give seqnum 0x100000002;
        // because high is 64-bit, the shift does not lose bits.
        const uint64_t seqnum = high << 32 | ref.u32();
        const bytes salt = arr(ref.bytes(32)), ikm = arr(ref.bytes(32));
        // This secret is drawn but not used; it still has to be consumed so that the info length
        // and MTU come from the same positions the generator reads.
        ref.bytes(32);  // the third secret
        // The info length (64 to 1024) is drawn before the info bytes, which then use that many
        // draws.
        const uint32_t infolen = ref.range(64, 1024);
        auto info = std::make_shared<bytes>(arr(ref.bytes(infolen)));
        const uint32_t mtu = ref.range(1, 1500);
        // Checks that the generator used exactly as many draws as the model did.
        EXPECT_TRUE(d.advanced_by(seed, ref.count())) << "seed " << seed;

        tls_ciphersuite_t suite;
        ASSERT_TRUE(EnumString<tls_ciphersuite_t>::To(suite, name));
        // Models the suite rules: only the CCM_8 suite has an 8-byte tag; AES-256-GCM and ChaCha20
        // use 32-byte keys, and the rest use 16-byte keys.
        const uint32_t icvlen = name.find("CCM_8") != std::string::npos ? 8 : 16;
        const uint32_t ckeylen =
            name.find("AES_256_GCM") != std::string::npos || name.find("CHACHA20") != std::string::npos ? 32
                                                                                                        : 16;
        EXPECT_EQ(sa->get_field<direction_t>(DIRECTION), DECAP);
        EXPECT_EQ(sa->get_field<tls_ciphersuite_t>(CIPHERSUITE), suite);
        EXPECT_EQ(EnumString<tlstype_t>::From(sa->get_field<tlstype_t>(TYPE)), type);
        EXPECT_EQ(sa->get_field<uint64_t>(SEQNUM), seqnum);
        EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), icvlen);
        EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), ckeylen);
        EXPECT_EQ(sa->get_field<uint32_t>(IVLEN), 12u);
        EXPECT_EQ(sa->get_field<uint32_t>(ARLEN), 0u);
        EXPECT_TRUE(sa->get_field<bytes>(ARWIN).empty());
        EXPECT_EQ(sa->get_field<uint32_t>(MTU), mtu);

        bytes s = salt, k = ikm;
        std::shared_ptr<bytes> prk, block;
        qtls::hkdf_extract(suite, s, k, prk);
        // One expansion yields ckeylen + 12 bytes: the key comes first, then the 12-byte IV. With
        // a 16-byte key the block is 28 bytes, the key is bytes 0 to 15 and the IV is bytes 16 to
        // 27.
        qtls::hkdf_expand(suite, ckeylen + 12, prk, info, block);
        ASSERT_TRUE(block);
        EXPECT_EQ(sa->get_field<bytes>(CIPHERKEY), block->extract(0, ckeylen));
        EXPECT_EQ(sa->get_field<bytes>(IV), block->extract(ckeylen, 12));
        EXPECT_EQ(d.stream()->get_field<protocol_t>(TYPE), TLS13);
        EXPECT_FALSE(d.stream()->get_field<bool>(POSTPROCESS));
    }
}

TEST(GenvecTls13, RulesBySuiteAndAttributes) {
    auto ccm8 = draw(3, "ENCAP",
                     "ciphersuite=\"TLS_AES_128_CCM_8_SHA256\" arlen=\"64\" arwin=\"FFFF\" "
                     "saltlen=\"4\" salt=\"01020304\"");
    auto sa = ccm8.record<qtlsa13>();
    ASSERT_TRUE(sa) << ccm8.err;
    EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), 8u);
    EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), 16u);
    EXPECT_EQ(sa->get_field<uint32_t>(IVLEN), 12u);
    // The arlen="64" and arwin given above are not kept: the record still holds zero and an empty
    // window, just as in the drawn case.
    EXPECT_EQ(sa->get_field<uint32_t>(ARLEN), 0u);
    EXPECT_TRUE(sa->get_field<bytes>(ARWIN).empty());

    // The same seed gives the same keys; a length attribute changes the block.
    auto again = draw(3, "ENCAP", "ciphersuite=\"TLS_AES_128_CCM_8_SHA256\"");
    EXPECT_EQ(again.record<qtlsa13>()->get_field<bytes>(CIPHERKEY), sa->get_field<bytes>(CIPHERKEY));
    auto longer = draw(3, "ENCAP", "ciphersuite=\"TLS_AES_128_CCM_8_SHA256\" ckeylen=\"32\"");
    auto l = longer.record<qtlsa13>();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->get_field<bytes>(CIPHERKEY).get_size(), 32u);
    // With a 32-byte key the IV is sliced from bytes 32 to 43 of the block instead of 16 to 27, so
    // it differs even from the same seed.
    EXPECT_NE(l->get_field<bytes>(IV), sa->get_field<bytes>(IV));

    // Given type, seqnum and IV values are taken as written instead of drawn.
    auto given = draw(3, "ENCAP", "type=\"HANDSHAKE\" seqnum=\"7\" iv=\"000102030405060708090A0B\"");
    auto g = given.record<qtlsa13>();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->get_field<tlstype_t>(TYPE), HANDSHAKE);
    EXPECT_EQ(g->get_field<uint64_t>(SEQNUM), 7u);
    EXPECT_EQ(g->get_field<bytes>(IV), bytes("000102030405060708090A0B", BIG, false));
}

TEST(GenvecTls13, RefusalsNameTheirCause) {
    const struct {
        const char* attributes;
        const char* text;
    } rows[] = {
        {"name=\"tlsa\"", "on line 3566 for TLS13 unknown attribute : name, with value of : TLSA"},
        {"foo=\"bar\"", "on line 3602 for TLS13 unknown attribute : foo, with value of : BAR"},
        {"ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\"",
         "on line 3631 for TLS13 incorrect ciphersuite requested : TLS_RSA_WITH_AES_128_CBC_SHA"},
        // No key block longer than HKDF can give; no IV or tag but the suite's.
        {"ckeylen=\"4294967290\" ivlen=\"12\"",
         "for TLS13 the attribute ckeylen=4294967290 is out of range: TLS_AES_128_GCM_SHA256 derives at most 8148 "
         "bytes of key"},
        {"ivlen=\"8161\"", "for TLS13 the attribute ivlen=8161 is no IV length of TLS_AES_128_GCM_SHA256 (12 bytes)"},
        {"icvlen=\"17\"", "for TLS13 the attribute icvlen=17 is no tag length of TLS_AES_128_GCM_SHA256 (16 bytes)"},
    };
    for (const auto& row : rows) {
        const std::string attributes = row.attributes;
        // Rows that name no suite get TLS_AES_128_GCM_SHA256 prepended, so every limit in the
        // expected texts is that suite's.
        auto d = draw(1, "ENCAP",
                      attributes.find("ciphersuite") == std::string::npos
                          ? "ciphersuite=\"TLS_AES_128_GCM_SHA256\" " + attributes
                          : attributes);
        // A refusal leaves no stream, sets ERR_DRAW and puts the cause after the engine prefix in
        // the error text.
        EXPECT_FALSE(d.stream()) << row.attributes;
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW) << row.attributes;
        EXPECT_NE(d.err.find(std::string("In genvec::engine, ") + row.text), std::string::npos) << d.err;
    }
    // The longest key block HKDF-SHA-256 gives is accepted.
    auto edge = draw(1, "ENCAP", "ciphersuite=\"TLS_AES_128_GCM_SHA256\" ckeylen=\"8148\"");
    ASSERT_TRUE(edge.record<qtlsa13>()) << edge.err;
    EXPECT_EQ(edge.record<qtlsa13>()->get_field<bytes>(CIPHERKEY).get_size(), 8148u);
}

// A generated file reads back as TLS 1.3 (the record element is "tlsa13") with
// the drawn record, and its packets open again under a fresh engine.
TEST(GenvecTls13, GeneratedFileReadsBackAsTheDrawnRecord) {
    // Both directions are run, because the check on packets below reads input and expected output
    // the other way round for each direction.
    for (const char* dir : {"ENCAP", "DECAP"}) {
        const std::string body = std::string("<general seed=\"11\"/><stream number=\"1\" packets=\"3\">") +
                                 "<protocol prot=\"TLS13\" dir=\"" + dir +
                                 "\"><security name=\"tlsa13\" arlen=\"64\"/></protocol></stream>";
        qvtest::temp_path out("genvec_tls13_record.quorx");
        {
            // The writer lives in its own scope, so it is destroyed before the file is loaded
            // below.
            auto doc = parse(quorvex_doc("zqx", body));
            genvec writer(doc, out.c_str(), 1);
            ASSERT_EQ(writer.get_errcode(), 0u);
        }
        auto file = std::make_shared<tinyxml2::XMLDocument>();
        ASSERT_EQ(file->LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
        genvec back(file, nullptr, 0);
        ASSERT_EQ(back.get_errcode(), 0u);
        auto doc = parse(quorvex_doc("zqx", body));
        // A second engine with the same body and seed draws the record in memory, giving the value
        // the read-back record must equal.
        genvec memory(doc, nullptr, 1);
        ASSERT_EQ(back.get_streams().size(), 1u);
        ASSERT_EQ(memory.get_streams().size(), 1u);
        EXPECT_EQ(back.get_streams().begin()->second->get_field<protocol_t>(TYPE), TLS13);

        auto record_of = [](const genvec& g) {
            std::shared_ptr<qtlsa13> sa;
            g.get_streams().begin()->second->get_security(sa);
            return sa;
        };
        auto text_of = [](const std::shared_ptr<qtlsa13>& sa) {
            return sa ? qvtest::xml_of(*sa, sa->get_field<direction_t>(DIRECTION)) : std::string();
        };
        // The two records are compared as XML text, each serialised with its own direction.
        const std::string written = text_of(record_of(back)), drawn = text_of(record_of(memory));
        EXPECT_NE(written.find("name=\"tlsa13\""), std::string::npos) << written;
        EXPECT_EQ(written, drawn) << dir;

        // Every packet read back opens (or is the opening of) its partner.
        const bool sending = std::string(dir) == "ENCAP";
        auto rec = record_of(back);
        auto rand = std::make_shared<qrand>(1);
        std::string normal = "NORMAL";
        // A single opener built from the read-back record handles all three packets in order.
        auto opener = std::make_shared<qtls13>(rand, rec, normal);
        const auto& packets = back.get_packet_map().begin()->second;
        ASSERT_EQ(packets.size(), 3u);
        for (const auto& p : packets) {
            std::shared_ptr<bytes> in, expected, out = std::make_shared<bytes>();
            p->get_data(INPUT, in);
            p->get_data(EXPECT, expected);
            ASSERT_TRUE(in && expected);
            if (sending) {
                opener->decap_packet(expected, out);
                EXPECT_EQ(*out, *in);
            } else {
                opener->decap_packet(in, out);
                EXPECT_EQ(*out, *expected);
            }
            // Both the opener's status and each packet's stored status must stay zero.
            EXPECT_EQ(opener->get_status(), 0u);
            EXPECT_EQ(p->get_field<uint32_t>(STATUS), 0u);
        }
    }
}
