// MACsec streams of the generator: the drawn record value by value and draw by
// draw against an independent model of the random source, the window rule, the
// error sites, the refused lengths, and the written record read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qmacsec.h"
#include "qmacsecsa.h"

using namespace Quorvex;
using qvtest::parse;
using qvtest::quorvex_doc;
using qvtest::refdraws;
using qvtest::stderr_of;

namespace {

using bytes = qarray<uint8_t>;

std::vector<uint8_t> v(const bytes& a) { return std::vector<uint8_t>(a.begin(), a.end()); }

// One MACsec stream; the security element carries name="macsecsa" unless the
// attributes give a name.
qvtest::drawing draw(uint64_t seed, const std::string& dir, const std::string& attributes) {
    return qvtest::draw_stream(
        seed, "<protocol prot=\"MACSEC\" dir=\"" + dir + "\"><security " +
                  (attributes.find("name=") == std::string::npos ? "name=\"macsecsa\" " : "") + attributes +
                  "/></protocol>");
}

uint64_t u64(refdraws& r) {
    const uint64_t high = r.u32();
    return high << 32 | r.u32();
}

}  // namespace

// Every draw in its order, for receiving and sending streams, XPN and not, a
// window of whole and of partial bytes, and usext given on a non-XPN mode.
TEST(GenvecMacsec, DrawsEveryOpenParameterInItsOrder) {
    struct row {
        const char* dir;
        const char* attributes;
        const char* mode;  // given mode, or nullptr when drawn
        bool usext_given;
        uint32_t arlen;
    } rows[] = {
        {"ENCAP", "", nullptr, false, 0},
        {"DECAP", "arlen=\"64\"", nullptr, false, 64},
        {"DECAP", "arlen=\"65\"", nullptr, false, 65},
        {"ENCAP", "arlen=\"64\"", nullptr, false, 0},
        {"DECAP", "mode=\"aes_gcm_xpn_256\" arlen=\"60:60\"", "AES_GCM_XPN_256", false, 60},
        {"ENCAP", "mode=\"AES_GCM_128\" usext=\"true\"", "AES_GCM_128", true, 0},
    };
    for (const row& r : rows) {
        for (uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
            SCOPED_TRACE(std::string(r.dir) + " " + r.attributes + " seed " + std::to_string(seed));
            refdraws ref(seed);
            // The default mode is drawn whether or not the attribute replaces it.
            std::string mode_text = ref.pick("AES_GCM_128:AES_GCM_256:AES_GCM_XPN_128:AES_GCM_XPN_256");
            if (r.mode) mode_text = r.mode;
            if (std::string(r.attributes).find("60:60") != std::string::npos) ref.number("60:60");
            const uint64_t src = u64(ref) & 0xFFFFFFFFFFFFull, dst = u64(ref) & 0xFFFFFFFFFFFFull;
            const uint32_t pn = ref.u32();
            const uint16_t ethertype = ref.u16();
            uint8_t tcian = (ref.u8() & 0x40) | 0x0C;
            if (!ref.boolean()) tcian &= 0x3F;
            if (ref.boolean() && !(tcian & 0x40)) tcian |= 0x20;
            if (ref.boolean() && !(tcian & 0x20)) tcian |= 0x10;
            const uint8_t sl = ref.u8();
            std::vector<uint8_t> arwin;
            if (r.arlen) arwin = ref.bytes((r.arlen + 7) / 8);
            const uint32_t icvlen = ref.number("8:12:16");
            bool usext = mode_text.find("XPN") != std::string::npos;
            if (!usext) usext = ref.boolean() || r.usext_given;
            const uint32_t keylen = mode_text.find("256") != std::string::npos ? 32 : 16;
            const std::vector<uint8_t> key = ref.bytes(keylen);
            const uint64_t sci = u64(ref);
            uint32_t ssci = 0, xpn = 0;
            std::vector<uint8_t> salt;
            if (usext) {
                ssci = ref.u32();
                xpn = ref.u32();
                salt = ref.bytes(12);
            }
            uint32_t tag1 = 0, tag2 = 0;
            const std::string outer =
                ref.pick("ETH_P_8021AD:ETH_P_NONE:ETH_P_8021Q:ETH_P_NONE:ETH_P_8021I:ETH_P_NONE");
            if (outer == "ETH_P_8021AD" || outer == "ETH_P_8021I") {
                tag1 = (outer == "ETH_P_8021AD" ? 0x88A8u : 0x8E87u) << 16 | ref.u16();
                const std::string inner =
                    ref.pick(outer == "ETH_P_8021AD" ? "ETH_P_8021Q:ETH_P_NONE"
                                                     : "ETH_P_8021AD:ETH_P_NONE:ETH_P_8021Q:ETH_P_NONE");
                if (inner == "ETH_P_8021Q") tag2 = 0x8100u << 16 | ref.u16();
                if (inner == "ETH_P_8021AD") tag2 = 0x88A8u << 16 | ref.u16();
            } else if (outer == "ETH_P_8021Q") {
                tag1 = 0x8100u << 16 | ref.u16();
            }

            qvtest::drawing d = draw(seed, r.dir, r.attributes);
            ASSERT_EQ(d.err, "");
            auto sa = d.record<qmacsecsa>();
            ASSERT_TRUE(sa);
            macsecmode_t mode{};
            EnumString<macsecmode_t>::To(mode, mode_text);
            EXPECT_EQ(sa->get_field<macsecmode_t>(MODE), mode);
            EXPECT_EQ(sa->get_field<uint64_t>(SOURCE), src);
            EXPECT_EQ(sa->get_field<uint64_t>(DESTINATION), dst);
            EXPECT_EQ(sa->get_field<uint32_t>(PN), pn);
            EXPECT_EQ(sa->get_field<uint16_t>(ETHERTYPE), ethertype);
            EXPECT_EQ(sa->get_field<uint8_t>(TCIAN), tcian);
            EXPECT_EQ(sa->get_field<uint8_t>(SL), sl);
            EXPECT_EQ(sa->get_field<uint32_t>(ARLEN), r.arlen);
            EXPECT_EQ(v(sa->get_field<bytes>(ARWIN)), arwin);
            EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), icvlen);
            EXPECT_EQ(sa->get_field<bool>(USEXT), usext);
            EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), keylen);
            EXPECT_EQ(v(sa->get_field<bytes>(SAKEY)), key);
            EXPECT_EQ(sa->get_field<uint64_t>(SCI), sci);
            EXPECT_EQ(sa->get_field<uint32_t>(SSCI), ssci);
            EXPECT_EQ(sa->get_field<uint32_t>(XPN), xpn);
            EXPECT_EQ(v(sa->get_field<bytes>(SALT)), salt);
            EXPECT_EQ(sa->get_field<uint32_t>(VLANTAG1), tag1);
            EXPECT_EQ(sa->get_field<uint32_t>(VLANTAG2), tag2);
            EXPECT_TRUE(sa->get_field<bool>(INUSE));
            EXPECT_EQ(sa->get_field<bool>(ENRECEIVE), std::string(r.dir) == "DECAP");
            EXPECT_TRUE(d.advanced_by(seed, ref.count()));
        }
    }
}

TEST(GenvecMacsec, ErrorsWithTheirSitesAndRefusedLengths) {
    struct row {
        const char* dir;
        const char* attributes;
        const char* message;  // after "In genvec::engine, "
    } rows[] = {
        {"ENCAP", "name=\"ipsecsa\"",
         "on line 2935 for MACSEC unknown attribute : name, with value of : IPSECSA"},
        {"ENCAP", "spi=\"5\"", "on line 2982 for MACSEC unknown attribute : spi, with value of : 5"},
        {"ENCAP", "keylen=\"4000000000\"",
         "for MACSEC the attribute keylen=4000000000 is no AES-GCM key length (16 or 32 bytes)"},
        {"DECAP", "arlen=\"4000000000\"",
         "for MACSEC the attribute arlen=4000000000 exceeds the widest anti-replay window of 1048576 bits"},
        // A receiving stream whose sender would make no frame.
        {"DECAP", "tcian=\"108\"",
         "for MACSEC a receiving stream with tcian=108 is refused: ES with SC, or SC with SCB, is sent by no "
         "station"},
        {"DECAP", "tcian=\"60\"",
         "for MACSEC a receiving stream with tcian=60 is refused: ES with SC, or SC with SCB, is sent by no "
         "station"},
        {"DECAP", "mode=\"AES_GCM_128\" keylen=\"0\"",
         "for MACSEC a receiving stream with a key of 0 bytes (keylen=0) is refused: its sender makes no "
         "frame "
         "(AES keys have 16, 24 or 32 bytes)"},
        {"DECAP", "mode=\"AES_GCM_128\" sakey=\"00112233445566778899AABBCCDDEEFF0011\"",
         "for MACSEC a receiving stream with a key of 18 bytes (sakey=<36 characters>) "
         "is "
         "refused: its sender makes no frame (AES keys have 16, 24 or 32 bytes)"},
        {"DECAP", "sakey=\"00112233445566778899AABBCCDDEEFF00\" keylen=\"16\" mode=\"AES_GCM_128\"",
         "for MACSEC a receiving stream with a key of 17 bytes (sakey=<34 characters> "
         "keylen=16) is refused: its sender makes no frame (AES keys have 16, 24 or 32 bytes)"},
        {"DECAP", "mode=\"AES_GCM_XPN_128\" salt=\"00112233445566778899AABBCCDDEEFF\"",
         "for MACSEC a receiving stream with a salt of 16 bytes (mode=AES_GCM_XPN_128 "
         "salt=<32 characters>) is refused: its sender makes no frame (the XPN salt has 12 "
         "bytes)"},
        // A receiver not enabled keeps no key: its sender has none to make a frame with.
        {"DECAP", "enreceive=\"false\"",
         "for MACSEC a receiving stream with enreceive=false is refused: a receiver not enabled keeps no "
         "key, "
         "so its sender makes no frame"},
        {"DECAP", "keylen=\"16\" enreceive=\"0\"",
         "for MACSEC a receiving stream with enreceive=0 is refused: a receiver not enabled keeps no key, so "
         "its sender makes no frame"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.attributes);
        // The record name check reads the element's own name attribute.
        qvtest::drawing d = draw(1, r.dir, r.attributes);
        EXPECT_EQ(d.err, std::string("In genvec::engine, ") + r.message + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        EXPECT_FALSE(d.record<qmacsecsa>());
    }
}

TEST(GenvecMacsec, RecordReadBackEqualsTheDrawnRecord) {
    for (const char* dir : {"ENCAP", "DECAP"}) {
        for (const char* mode : {"AES_GCM_128:AES_GCM_256", "AES_GCM_XPN_128:AES_GCM_XPN_256"}) {
            SCOPED_TRACE(std::string(dir) + " " + mode);
            const std::string body =
                std::string("<general seed=\"9\"/><stream number=\"2\" packets=\"2\">") +
                "<protocol prot=\"MACSEC\" dir=\"" + dir +
                "\" replay=\"NORMAL\"><security name=\"macsecsa\" arlen=\"32..200\" mode=\"" + mode +
                "\"/></protocol></stream>";
            auto [written, drawn] = qvtest::written_and_drawn<qmacsecsa>(body, "genvec_macsec_record.quorx");
            EXPECT_NE(written.find("macsecsa"), std::string::npos);
            // The file holds the sending engine's copy under the stream's
            // direction: a receiving stream's record comes back able to send too.
            if (std::string(dir) == "DECAP")
                for (size_t at; (at = drawn.find("entransmit=\"false\"")) != std::string::npos;)
                    drawn.replace(at, 18, "entransmit=\"true\"");
            EXPECT_EQ(written, drawn);
        }
    }
}

// Every value the engine reads comes back from the generated file as it was
// drawn, keyless-named modes included: a stream replays alike from its file.
TEST(GenvecMacsec, FileCarriesEveryValueTheEngineReads) {
    for (const char* dir : {"ENCAP", "DECAP"}) {
        for (const char* security :
             {"mode=\"NULL_MACSEC\" usext=\"false\"", "mode=\"NULL_MACSEC\" usext=\"true\"",
              "mode=\"AES_GCM_256\" usext=\"true\"", "mode=\"AES_GCM_XPN_128\""}) {
            SCOPED_TRACE(std::string(dir) + " " + security);
            const std::string body = std::string(
                                         "<stream number=\"1\" packets=\"1\"><protocol prot=\"MACSEC\" "
                                         "dir=\"") +
                                     dir + "\" replay=\"NORMAL\"><security name=\"macsecsa\" arlen=\"40\" " +
                                     security + "/></protocol></stream>";
            qvtest::temp_path out("genvec_macsec_values.quorx");
            {
                auto doc = parse(quorvex_doc("zqx", body));
                genvec writer(doc, out.c_str(), 3);
                ASSERT_EQ(writer.get_errcode(), 0u);
            }
            auto loaded = std::make_shared<tinyxml2::XMLDocument>();
            ASSERT_EQ(loaded->LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
            genvec back(loaded, nullptr, 0);
            auto doc = parse(quorvex_doc("zqx", body));
            genvec memory(doc, nullptr, 3);
            ASSERT_EQ(back.get_streams().size(), 1u);
            ASSERT_EQ(memory.get_streams().size(), 1u);
            std::shared_ptr<qmacsecsa> a, b;
            back.get_streams().begin()->second->get_security(a);
            memory.get_streams().begin()->second->get_security(b);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->get_field<direction_t>(DIRECTION), b->get_field<direction_t>(DIRECTION));
            EXPECT_EQ(a->get_field<macsecmode_t>(MODE), b->get_field<macsecmode_t>(MODE));
            for (field_t f : {USEXT, INUSE, ENRECEIVE, PROTECTFRAMES})
                EXPECT_EQ(a->get_field<bool>(f), b->get_field<bool>(f)) << field_name(f);
            for (field_t f : {TCIAN, SL}) EXPECT_EQ(a->get_field<uint8_t>(f), b->get_field<uint8_t>(f));
            EXPECT_EQ(a->get_field<uint16_t>(ETHERTYPE), b->get_field<uint16_t>(ETHERTYPE));
            for (field_t f : {ARLEN, CKEYLEN, ICVLEN, PN, XPN, SSCI, VLANTAG1, VLANTAG2})
                EXPECT_EQ(a->get_field<uint32_t>(f), b->get_field<uint32_t>(f)) << field_name(f);
            for (field_t f : {SOURCE, DESTINATION, SCI})
                EXPECT_EQ(a->get_field<uint64_t>(f), b->get_field<uint64_t>(f)) << field_name(f);
            for (field_t f : {ARWIN, SAKEY, SALT})
                EXPECT_EQ(v(a->get_field<bytes>(f)), v(b->get_field<bytes>(f))) << field_name(f);
            EXPECT_FALSE(a->get_field<bytes>(SAKEY).empty());
        }
    }
}

// A receiver hands a frame of E without C back whole and unchecked: a
// receiving stream of such frames expects each frame back, as the engine
// returns it.
TEST(GenvecMacsec, ReceivingStreamsExpectWhatTheReceiverReturns) {
    for (const char* tcian : {"8", "11", "40", "12", "0"}) {
        SCOPED_TRACE(tcian);
        const std::string body = std::string("<stream number=\"1\" packets=\"4\" datalen=\"10..40\">") +
                                 "<protocol prot=\"MACSEC\" dir=\"DECAP\" replay=\"NORMAL\"><security "
                                 "name=\"macsecsa\" mode=\"AES_GCM_128\" tcian=\"" +
                                 tcian + "\"/></protocol></stream>";
        auto doc = parse(quorvex_doc("zqx", body));
        genvec g(doc, nullptr, 4);
        ASSERT_EQ(g.get_errcode(), 0u);
        ASSERT_EQ(g.get_packet_map().size(), 1u);
        std::shared_ptr<qmacsecsa> record;
        g.get_streams().begin()->second->get_security(record);
        ASSERT_TRUE(record);
        auto rand = std::make_shared<qrand>(1);
        std::string normal = "NORMAL";
        auto receiver = std::make_shared<qmacsec>(rand, record, normal);
        const auto packets = qvtest::view(g.get_packet_map().begin()->second);
        ASSERT_EQ(packets.size(), 4u);
        for (const auto& p : packets) {
            auto in = std::make_shared<bytes>(p.input.data(), uint32_t(p.input.size()), BIG);
            auto out = std::make_shared<bytes>();
            receiver->decap_packet(in, out);
            EXPECT_EQ(receiver->get_status(), p.status);
            EXPECT_EQ(v(*out), p.expect);
            EXPECT_EQ(p.outlen, p.expect.size());
            const bool whole =
                std::string(tcian) == "8" || std::string(tcian) == "11" || std::string(tcian) == "40";
            EXPECT_EQ(p.expect == p.input, whole);
        }
    }
}
