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

// Tests the MACsec security record the generator draws for a stream, and how that record behaves
// once written or handed to a receiver. The first test rebuilds every expected field by replaying
// the generator's draws with refdraws on the same seed, then compares the record field by field
// and checks the total draw count. The other tests feed attributes through draw or draw_input and
// compare the error text, the error code and whether a record exists. Some write a record to a
// file and load it into a second generator, and one runs the generated frames through a qmacsec
// receiver. The helpers v and u64 turn byte arrays into vectors and join two 32-bit model draws
// into one 64-bit value, high word first.
std::vector<uint8_t> v(const bytes& a) { return std::vector<uint8_t>(a.begin(), a.end()); }

// One MACsec stream; the security element carries name="macsecsa" unless the
// attributes give a name.
qvtest::drawing draw(uint64_t seed, const std::string& dir, const std::string& attributes) {
    // Adds name="macsecsa" only when the attribute text has no name= of its own, so a row can give
    // a wrong name to reach the name check; every other attribute is copied as given into the one
    // security element.
    return qvtest::draw_stream(
        seed, "<protocol prot=\"MACSEC\" dir=\"" + dir + "\"><security " +
                  (attributes.find("name=") == std::string::npos ? "name=\"macsecsa\" " : "") + attributes +
                  "/></protocol>");
}

uint64_t u64(refdraws& r) {
    // The first draw is stored in its own statement before the second is made, so it is always the
    // high word; both calls in one expression around | would leave their order unspecified.
    // Holding it as uint64_t makes the shift by 32 act on 64 bits. For example, draws 0x1 then 0x2
    // give 0x0000000100000002.
    const uint64_t high = r.u32();
    return high << 32 | r.u32();
}

}  // namespace

// Every draw in its order, for receiving and sending streams, XPN and not, a
// window of whole and of partial bytes, and usext given on a non-XPN mode.
TEST(GenvecMacsec, DrawsEveryOpenParameterInItsOrder) {
    // One stream per row: its direction, its attribute text, the mode the attributes fix (nullptr
    // when drawn), whether usext was given, and the ARLEN the record must hold.
    struct row {
        const char* dir;
        const char* attributes;
        const char* mode;  // given mode, or nullptr when drawn
        bool usext_given;
        // Expected ARLEN, where 0 also means no window bytes are drawn. The ENCAP row with
        // arlen="64" expects 0, so a sending stream neither keeps the window nor spends draws on
        // it.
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
        // Six seeds per row, so the pick lists, booleans and tag branches below take different
        // paths across runs.
        for (uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
            SCOPED_TRACE(std::string(r.dir) + " " + r.attributes + " seed " + std::to_string(seed));
            // The model starts from the same seed as the generator, so each call below must match
            // one generator draw in kind and order; one missing or extra call shifts every later
            // value and fails many fields at once.
            refdraws ref(seed);
            // The default mode is drawn whether or not the attribute replaces it.
            std::string mode_text = ref.pick("AES_GCM_128:AES_GCM_256:AES_GCM_XPN_128:AES_GCM_XPN_256");
            // The fixed mode replaces the drawn name only after that draw was spent, which keeps
            // every later draw aligned with a run that has no mode attribute.
            if (r.mode) mode_text = r.mode;
            // A range written as 60:60 still costs the generator one draw from that list, so the
            // model makes the draw and discards it. A plain value such as arlen="64" costs no
            // draw.
            if (std::string(r.attributes).find("60:60") != std::string::npos) ref.number("60:60");
            // Each address keeps the low 48 bits of a 64-bit value built from two draws, so four
            // draws are spent here. The declarators run in order, so source comes before
            // destination.
            const uint64_t src = u64(ref) & 0xFFFFFFFFFFFFull, dst = u64(ref) & 0xFFFFFFFFFFFFull;
            const uint32_t pn = ref.u32();
            const uint16_t ethertype = ref.u16();
            // The drawn byte keeps only its 0x40 bit, and 0x0C is always set. For example, a draw
            // of 0xFF gives 0x4C and a draw of 0x00 gives 0x0C.
            uint8_t tcian = (ref.u8() & 0x40) | 0x0C;
            // A false boolean clears the top two bits. For example, 0x4C becomes 0x0C.
            if (!ref.boolean()) tcian &= 0x3F;
            // Here and on the next line the boolean comes first in the &&, so it is drawn even
            // when the bit test blocks the change. For example, 0x0C with true becomes 0x2C, but
            // 0x4C with true stays 0x4C, with the draw still spent.
            if (ref.boolean() && !(tcian & 0x40)) tcian |= 0x20;
            // For example, 0x2C followed by true stays 0x2C because 0x20 is already set. 0x0C
            // followed by true becomes 0x1C.
            if (ref.boolean() && !(tcian & 0x20)) tcian |= 0x10;
            const uint8_t sl = ref.u8();
            std::vector<uint8_t> arwin;
            // The window takes whole bytes, rounded up: arlen 64 gives 8 bytes, 65 gives 9 and 60
            // gives 8.
            if (r.arlen) arwin = ref.bytes((r.arlen + 7) / 8);
            const uint32_t icvlen = ref.number("8:12:16");
            // An XPN mode forces usext without a draw. Any other mode draws a boolean first and
            // ORs in the given flag, so the draw is spent even when usext="true" was given.
            bool usext = mode_text.find("XPN") != std::string::npos;
            if (!usext) usext = ref.boolean() || r.usext_given;
            // The key length follows the mode name alone: any name containing 256 takes 32 bytes,
            // and every other name takes 16.
            const uint32_t keylen = mode_text.find("256") != std::string::npos ? 32 : 16;
            const std::vector<uint8_t> key = ref.bytes(keylen);
            const uint64_t sci = u64(ref);
            uint32_t ssci = 0, xpn = 0;
            std::vector<uint8_t> salt;
            // Only extended numbering draws SSCI, XPN and a 12-byte salt. Otherwise they stay 0
            // and empty, and no draws are spent on them.
            if (usext) {
                ssci = ref.u32();
                xpn = ref.u32();
                salt = ref.bytes(12);
            }
            uint32_t tag1 = 0, tag2 = 0;
            // ETH_P_NONE fills three of the six places, so a stream can have no tag, one tag or
            // two tags.
            const std::string outer =
                ref.pick("ETH_P_8021AD:ETH_P_NONE:ETH_P_8021Q:ETH_P_NONE:ETH_P_8021I:ETH_P_NONE");
            if (outer == "ETH_P_8021AD" || outer == "ETH_P_8021I") {
                // Each tag holds the type value chosen by the name in its high 16 bits and a drawn
                // 16 bits below. For example, ETH_P_8021AD with a draw of 0x0123 gives 0x88A80123.
                tag1 = (outer == "ETH_P_8021AD" ? 0x88A8u : 0x8E87u) << 16 | ref.u16();
                // The list for the inner tag depends on the outer one: after ETH_P_8021AD only
                // ETH_P_8021Q or none can follow, while ETH_P_8021I allows either kind.
                const std::string inner =
                    ref.pick(outer == "ETH_P_8021AD" ? "ETH_P_8021Q:ETH_P_NONE"
                                                     : "ETH_P_8021AD:ETH_P_NONE:ETH_P_8021Q:ETH_P_NONE");
                if (inner == "ETH_P_8021Q") tag2 = 0x8100u << 16 | ref.u16();
                if (inner == "ETH_P_8021AD") tag2 = 0x88A8u << 16 | ref.u16();
            } else if (outer == "ETH_P_8021Q") {
                tag1 = 0x8100u << 16 | ref.u16();
            }

            // The generator runs only after the model has made all its draws, and then from the
            // same seed.
            qvtest::drawing d = draw(seed, r.dir, r.attributes);
            ASSERT_EQ(d.err, "");
            auto sa = d.record<qmacsecsa>();
            ASSERT_TRUE(sa);
            macsecmode_t mode{};
            // The expected mode comes from the text by name lookup, so the model's chosen string
            // and the enum are compared as one value.
            EnumString<macsecmode_t>::To(mode, mode_text);
            EXPECT_EQ(sa->get_field<macsecmode_t>(MODE), mode);
            EXPECT_EQ(sa->get_field<uint64_t>(SOURCE), src);
            EXPECT_EQ(sa->get_field<uint64_t>(DESTINATION), dst);
            EXPECT_EQ(sa->get_field<uint32_t>(PN), pn);
            EXPECT_EQ(sa->get_field<uint16_t>(ETHERTYPE), ethertype);
            EXPECT_EQ(sa->get_field<uint8_t>(TCIAN), tcian);
            EXPECT_EQ(sa->get_field<uint8_t>(SL), sl);
            // This compares against the row's value rather than the attribute, so the ENCAP row
            // with arlen="64" must read 0.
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
            // ENRECEIVE is true only for a DECAP stream, and INUSE is true in both directions.
            EXPECT_EQ(sa->get_field<bool>(ENRECEIVE), std::string(r.dir) == "DECAP");
            // Hands the model's draw count to advanced_by, so a generator draw that the model
            // lacks, or one extra, fails here even when every field matched.
            EXPECT_TRUE(d.advanced_by(seed, ref.count()));
        }
    }
}

// Every row must end the draw with ERR_DRAW, no record, and exactly one error line carrying the
// "In genvec::engine, " prefix.
TEST(GenvecMacsec, ErrorsWithTheirSitesAndRefusedLengths) {
    struct row {
        const char* dir;
        const char* attributes;
        // The rest of the single error line. The expected text includes the trailing newline added
        // in the comparison, so any second line of output fails the row.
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
         "for MACSEC the attribute salt of 16 bytes is refused: the XPN salt has 12 bytes"},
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
        // The whole standard-error text is compared, so both the wording and the absence of any
        // other message are checked.
        EXPECT_EQ(d.err, std::string("In genvec::engine, ") + r.message + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        // A refused stream must leave no qmacsecsa record behind, not merely set the error code.
        EXPECT_FALSE(d.record<qmacsecsa>());
    }
}

// Generator input: a given key, key length, salt or ICV length is used as the
// record says, or refused naming it. The refusals name what the suite takes;
// a drawn suite follows a key length given; a key given whole at the drawn
// length leaves every other draw where it was.
TEST(GenvecMacsec, GivenKeysAndLengthsAreWhatTheRecordSaysOrRefused) {
    // k16 is 16 bytes written as 32 hex characters, and k32 appends 16 more bytes for a 32-byte
    // key.
    const std::string k16 = "000102030405060708090A0B0C0D0E0F",
                      k32 = k16 + "101112131415161718191A1B1C1D1E1F";
    const struct {
        const char* dir;
        std::string attributes;
        // nullptr marks the row whose message depends on which suite the seed picks; that message
        // is built in the loop.
        const char* message;  // after "In genvec::engine, ", or nullptr when accepted
    } refused[] = {
        {"ENCAP", "mode=\"AES_GCM_XPN_256\" keylen=\"16\"",
         "for MACSEC the attribute keylen=16 is refused: AES_GCM_XPN_256 takes a key of 32 bytes"},
        {"DECAP", "mode=\"AES_GCM_128:AES_GCM_XPN_128\" keylen=\"32\"",
         nullptr},  // the message names the item picked, as drawn: checked below
        {"ENCAP", "mode=\"AES_GCM_256\" sakey=\"" + k16 + "\"",
         "for MACSEC the attribute sakey of 16 bytes is refused: AES_GCM_256 takes a key of 32 bytes"},
        {"ENCAP", "mode=\"AES_GCM_128\" sakey=\"" + k16 + "0102030405060708\"",
         "for MACSEC the attribute sakey of 24 bytes is refused: AES_GCM_128 takes a key of 16 bytes"},
        {"ENCAP", "mode=\"NULL_MACSEC\" keylen=\"32\" sakey=\"" + k16 + "\"",
         "for MACSEC the attribute sakey of 16 bytes is refused: NULL_MACSEC with keylen=32 takes a key of "
         "32 "
         "bytes"},
        {"ENCAP", "mode=\"AES_GCM_XPN_256\" keylen=\"0\" sakey=\"" + k16 + "\"",
         "for MACSEC the attribute sakey of 16 bytes is refused: AES_GCM_XPN_256 takes a key of 32 bytes"},
        {"DECAP", "keylen=\"0\" sakey=\"" + k16 + "0102030405060708\"",
         "for MACSEC the attribute sakey of 24 bytes is refused: AES-GCM keys have 16 or 32 bytes"},
        {"ENCAP", "mode=\"AES_GCM_XPN_128\" salt=\"0102\"",
         "for MACSEC the attribute salt of 2 bytes is refused: the XPN salt has 12 bytes"},
        {"ENCAP", "icvlen=\"17\"",
         "for MACSEC the attribute icvlen=17 is no ICV length (at most the 16 bytes of the GCM tag)"},
    };
    for (const auto& r : refused) {
        // Two seeds per row, so each refusal is expected whichever value the draws before it
        // produce.
        for (uint64_t seed : {1u, 2u}) {
            SCOPED_TRACE(r.attributes + " seed " + std::to_string(seed));
            qvtest::drawing d = qvtest::draw_input(seed, "MACSEC", r.dir, "macsecsa", r.attributes);
            // For the mode list AES_GCM_128:AES_GCM_XPN_128, the suite named in the message is the
            // one picked. The expected text therefore takes the XPN name when the actual error
            // mentions XPN, and AES_GCM_128 otherwise.
            const std::string message =
                r.message ? r.message
                          : "for MACSEC the attribute keylen=32 is refused: " +
                                std::string(d.err.find("XPN") != std::string::npos ? "AES_GCM_XPN_128"
                                                                                   : "AES_GCM_128") +
                                " (drawn) takes a key of 16 bytes";
            qvtest::expect_refused<qmacsecsa>(d, message);
        }
    }

    const struct {
        std::string attributes;
        const char* without;  // the same input without the given key or length
        // AES_GCM_128 marks the rows whose suite is drawn. There, the expected mode follows the
        // drawn numbering together with the key length given, as checked below.
        macsecmode_t mode;    // AES_GCM_128: the drawn suite's numbering with the key length
        uint32_t keylen;
        // An empty key means the key is drawn, so only its length is checked.
        std::string key;  // empty: drawn
    } accepted[] = {
        {"mode=\"AES_GCM_256\" sakey=\"" + k32 + "\"", "mode=\"AES_GCM_256\"", AES_GCM_256, 32, k32},
        {"mode=\"AES_GCM_XPN_128\" sakey=\"" + k16 + "\" salt=\"0102030405060708090A0B0C\"",
         "mode=\"AES_GCM_XPN_128\"", AES_GCM_XPN_128, 16, k16},
        {"keylen=\"32\"", nullptr, AES_GCM_128, 32, ""},
        {"keylen=\"16\"", nullptr, AES_GCM_128, 16, ""},
        {"keylen=\"0\" sakey=\"" + k32 + "\"", nullptr, AES_GCM_128, 32, k32},
        {"mode=\"NULL_MACSEC\" keylen=\"32\"", nullptr, NULL_MACSEC, 32, ""},
    };
    for (const auto& r : accepted) {
        for (uint64_t seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(r.attributes + " seed " + std::to_string(seed));
            auto drawn = [seed](const std::string& attributes) {
                return qvtest::draw_input(seed, "MACSEC", "ENCAP", "macsecsa", attributes);
            };
            qvtest::drawing d = drawn(r.attributes);
            ASSERT_EQ(d.err, "");
            auto sa = d.record<qmacsecsa>();
            ASSERT_TRUE(sa);
            const macsecmode_t mode = sa->get_field<macsecmode_t>(MODE);
            // For example, keylen 32 with a drawn AES_GCM_XPN_128 must yield AES_GCM_XPN_256, and
            // keylen 16 with a drawn AES_GCM_256 must yield AES_GCM_128.
            if (r.mode == AES_GCM_128) {
                // A drawn suite keeps its numbering and takes the key length given.
                const bool xpn = mode == AES_GCM_XPN_128 || mode == AES_GCM_XPN_256;
                EXPECT_EQ(mode, r.keylen == 32 ? (xpn ? AES_GCM_XPN_256 : AES_GCM_256)
                                               : (xpn ? AES_GCM_XPN_128 : AES_GCM_128));
            } else {
                EXPECT_EQ(mode, r.mode);
            }
            EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), r.keylen);
            const bytes key = sa->get_field<bytes>(SAKEY);
            EXPECT_EQ(key.get_size(), r.keylen);
            if (!r.key.empty()) {
                // The key is read back as hex without separators, to match the k16 or k32 text it
                // was given as.
                EXPECT_EQ(key.to_string(false, 0, false), r.key);
            }
            // Rows without a plain twin skip the draw comparison. These are the rows whose given
            // length can change the draws that follow.
            if (!r.without) continue;
            // Given at the drawn length, the key moves no other draw.
            qvtest::drawing plain = drawn(r.without);
            auto other = plain.record<qmacsecsa>();
            ASSERT_TRUE(other);
            // Integer fields drawn after the key are compared; equal values show that the given
            // key consumed exactly the draws a drawn key would have.
            for (field_t f : {PN, XPN, SSCI, VLANTAG1, VLANTAG2})
                EXPECT_EQ(sa->get_field<uint32_t>(f), other->get_field<uint32_t>(f)) << field_name(f);
            EXPECT_EQ(sa->get_field<uint64_t>(SCI), other->get_field<uint64_t>(SCI));
            // A given salt replaces the drawn one, so the salt is compared only when the
            // attributes leave it drawn.
            if (std::string(r.attributes).find("salt") == std::string::npos) {
                EXPECT_EQ(v(sa->get_field<bytes>(SALT)), v(other->get_field<bytes>(SALT)));
            }
        }
    }
}

TEST(GenvecMacsec, RecordReadBackEqualsTheDrawnRecord) {
    for (const char* dir : {"ENCAP", "DECAP"}) {
        // Each mode list lets the seed pick between two suites of the same numbering, plain or
        // extended.
        for (const char* mode : {"AES_GCM_128:AES_GCM_256", "AES_GCM_XPN_128:AES_GCM_XPN_256"}) {
            SCOPED_TRACE(std::string(dir) + " " + mode);
            const std::string body =
                std::string("<general seed=\"9\"/><stream number=\"2\" packets=\"2\">") +
                "<protocol prot=\"MACSEC\" dir=\"" + dir +
                "\" replay=\"NORMAL\"><security name=\"macsecsa\" arlen=\"32..200\" mode=\"" + mode +
                "\"/></protocol></stream>";
            // Returns the record text written to the named file and the text of the record drawn
            // in memory, for exact comparison.
            auto [written, drawn] = qvtest::written_and_drawn<qmacsecsa>(body, "genvec_macsec_record.quorx");
            EXPECT_NE(written.find("macsecsa"), std::string::npos);
            // The file holds the sending engine's copy under the stream's
            // direction: a receiving stream's record comes back able to send too.
            if (std::string(dir) == "DECAP")
                for (size_t at; (at = drawn.find("entransmit=\"false\"")) != std::string::npos;)
                    drawn.replace(at, 18, "entransmit=\"true\"");
            // The DECAP rewrite replaces every 18-character entransmit="false" with
            // entransmit="true". The loop stops because the longer replacement no longer matches,
            // and only the drawn text is changed.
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
                // The writer uses seed 3, the same seed as the in-memory generator below, so both
                // draw the same record. The enclosing block ends the writer before the file is
                // loaded.
                genvec writer(doc, out.c_str(), 3);
                ASSERT_EQ(writer.get_errcode(), 0u);
            }
            auto loaded = std::make_shared<tinyxml2::XMLDocument>();
            ASSERT_EQ(loaded->LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
            // This generator builds its streams from the loaded file and is given no output path.
            genvec back(loaded, nullptr, 0);
            // A new document is parsed from the same body for the in-memory generator, so it does
            // not share the first parse.
            auto doc = parse(quorvex_doc("zqx", body));
            genvec memory(doc, nullptr, 3);
            ASSERT_EQ(back.get_streams().size(), 1u);
            ASSERT_EQ(memory.get_streams().size(), 1u);
            std::shared_ptr<qmacsecsa> a, b;
            // get_security fills the shared pointer with the stream's record. Both must be set
            // before any field is read.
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
            // Even the NULL_MACSEC streams must carry a key in both the file and the drawn record.
            EXPECT_FALSE(a->get_field<bytes>(SAKEY).empty());
        }
    }
}

// A receiver hands a frame of E without C back whole and unchecked: a
// receiving stream of such frames expects each frame back, as the engine
// returns it.
TEST(GenvecMacsec, ReceivingStreamsExpectWhatTheReceiverReturns) {
    // The first three values are the ones whose frames must come back whole; 12 and 0 must come
    // back changed.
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
        // The receiver gets its own random source, seeded separately from the generator's seed 4.
        auto rand = std::make_shared<qrand>(1);
        std::string normal = "NORMAL";
        // The receiver is built from the record the generator drew, with NORMAL to match the
        // stream's replay attribute.
        auto receiver = std::make_shared<qmacsec>(rand, record, normal);
        const auto packets = qvtest::view(g.get_packet_map().begin()->second);
        ASSERT_EQ(packets.size(), 4u);
        for (const auto& p : packets) {
            // Each generated input frame is wrapped as a big-endian byte array before it is handed
            // to the receiver.
            auto in = std::make_shared<bytes>(p.input.data(), uint32_t(p.input.size()), BIG);
            auto out = std::make_shared<bytes>();
            receiver->decap_packet(in, out);
            // The receiver's status and output must equal the status and expected bytes the
            // generator stored for the frame, and the stored output length must match the expected
            // size.
            EXPECT_EQ(receiver->get_status(), p.status);
            EXPECT_EQ(v(*out), p.expect);
            EXPECT_EQ(p.outlen, p.expect.size());
            const bool whole =
                std::string(tcian) == "8" || std::string(tcian) == "11" || std::string(tcian) == "40";
            // Output equal to input is required for tcian 8, 11 and 40 and forbidden for the other
            // two values.
            EXPECT_EQ(p.expect == p.input, whole);
        }
    }
}

// A value given alone has one outcome whatever the seed: a mode name outside
// the list keeps the drawn suite whole (an XPN suite keeps its salt), a word
// that is no bool is named even where the drawn suite does not read it, a
// sender not enabled to transmit is refused, and a receiver's entransmit,
// which its record does not use, is named.
TEST(GenvecMacsec, ValuesGivenAloneHaveOneOutcomeAtEverySeed) {
    // Each row gives one value whose outcome must be the same at all 16 seeds.
    const struct {
        const char* dir;
        const char* attributes;
        // The exact standard-error text. For the mode rows it is only a prefix, because the line
        // continues with what was drawn.
        const char* err;  // standard error, whole
        bool refused;
    } rows[] = {
        {"DECAP", "mode=\"WIFI\"",
         "In genvec, the attribute mode=WIFI is not a name of its list: the value drawn for it stays: ", false},
        {"ENCAP", "mode=\"NOSUCHNAME\"",
         "In genvec, the attribute mode=NOSUCHNAME is not a name of its list: the value drawn for it stays: ",
         false},
        {"ENCAP", "usext=\"maybe\"",
         "In genvec, the attribute usext=maybe is not true or false: the value drawn for it stays\n", false},
        {"DECAP", "usext=\"maybe\"",
         "In genvec, the attribute usext=maybe is not true or false: the value drawn for it stays\n", false},
        {"ENCAP", "entransmit=\"false\"",
         "In genvec, for MACSEC the attribute entransmit=false leaves the sender no key, so every frame "
         "carries its error status: the file carries keylen=0 and no key\nIn qmacsecsa::qmacsecsa(...), direction : ENCAP "
         "and enable : 0 incorrect\n",
         false},
        {"DECAP", "entransmit=\"false\"",
         "In genvec, for MACSEC the attribute entransmit=false is not used (a receiving stream's sender "
         "transmits): the file carries entransmit=true\n",
         false},
    };
    for (const auto& r : rows)
        for (uint64_t seed = 1; seed <= 16; ++seed) {
            SCOPED_TRACE(std::string(r.dir) + " " + r.attributes + " seed " + std::to_string(seed));
            qvtest::drawing d = qvtest::draw_input(seed, "MACSEC", r.dir, "macsecsa", r.attributes);
            // A misspelled name's line goes on with the drawn mode, the stream and the names taken.
            if (std::string(r.err).find("not a name of its list") != std::string::npos)
                EXPECT_EQ(d.err.rfind(r.err, 0), 0u) << d.err;
            else
                EXPECT_EQ(d.err, r.err);
            auto record = d.record<qmacsecsa>();
            if (r.refused) {
                EXPECT_FALSE(record);
                continue;
            }
            if (!record) {
                ADD_FAILURE() << "no record";
                continue;
            }
            // The suite numbers as its name says, with the salt it needs; a
            // sender not enabled keeps neither key nor salt, and says so.
            const bool keyless =
                std::string(r.attributes) == "entransmit=\"false\"" && std::string(r.dir) == "ENCAP";
            const std::string mode = EnumString<macsecmode_t>::From(record->get_field<macsecmode_t>(MODE));
            // An XPN suite must have extended numbering turned on, whichever suite the seed drew.
            if (mode.find("XPN") != std::string::npos) {
                EXPECT_TRUE(record->get_field<bool>(USEXT));
            }
            if (record->get_field<bool>(USEXT)) {
                // With extended numbering the salt has 12 bytes, or none when the sender is
                // keyless.
                EXPECT_EQ(record->get_field<bytes>(SALT).get_size(), keyless ? 0u : 12u);
            }
            // The key size follows the mode name: 32 bytes for a name containing 256, 16
            // otherwise, and 0 when keyless.
            EXPECT_EQ(record->get_field<bytes>(SAKEY).get_size(),
                      keyless ? 0u : mode.find("256") != std::string::npos ? 32u : 16u);
            // CKEYLEN must always equal the stored key's size, including 0 for the keyless sender.
            EXPECT_EQ(record->get_field<uint32_t>(CKEYLEN), record->get_field<bytes>(SAKEY).get_size());
        }
}
