// WiMAX streams of the generator: the drawn record value by value and draw by
// draw against an independent model of the random source, the window rule, the
// error sites, the refused key length, and the written record read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qwimaxsa.h"

using namespace Quorvex;
using qvtest::refdraws;

namespace {

using bytes = qarray<uint8_t>;

std::vector<uint8_t> v(const bytes& a) { return std::vector<uint8_t>(a.begin(), a.end()); }

// One WiMAX stream; the security element carries name="wimaxsa" unless the
// attributes give a name.
qvtest::drawing draw(uint64_t seed, const std::string& dir, const std::string& attributes) {
    return qvtest::draw_stream(
        seed, "<protocol prot=\"WIMAX\" dir=\"" + dir + "\"><security " +
                  (attributes.find("name=") == std::string::npos ? "name=\"wimaxsa\" " : "") + attributes +
                  "/></protocol>");
}

}  // namespace

// Every draw in its order, for receiving and sending streams, given and drawn
// modes and ciphers, a window of whole and of partial bytes, EC given.
TEST(GenvecWimax, DrawsEveryOpenParameterInItsOrder) {
    struct row {
        const char* dir;
        const char* attributes;
        const char* mode;    // given mode, or nullptr when drawn
        const char* cipher;  // given cipher (or list), or nullptr when drawn
        uint32_t arlen;
        const char* arlen_list;  // a drawn arlen, or nullptr
        int ec = -1;             // given EC (0/1), or -1 for the cipher's rule
    } rows[] = {
        {"ENCAP", "", nullptr, nullptr, 0, nullptr},
        {"DECAP", "arlen=\"64\"", nullptr, nullptr, 64, nullptr},
        {"DECAP", "arlen=\"61:61\" mode=\"OFDMA\"", "OFDMA", nullptr, 61, "61:61"},
        {"ENCAP", "arlen=\"64\" cipher=\"sm4_ccm\"", nullptr, "SM4_CCM", 0, nullptr},
        {"DECAP", "cipher=\"SM4_CCM\" ec=\"false\" arlen=\"8\"", nullptr, "SM4_CCM", 8, nullptr, 0},
        {"ENCAP", "cipher=\"SM4_CCM\" ec=\"true\"", nullptr, "SM4_CCM", 0, nullptr, 1},
        {"DECAP", "cipher=\"AES_CCM\" ec=\"false\" arlen=\"16\"", nullptr, "AES_CCM", 16, nullptr, 0},
        {"ENCAP", "cipher=\"AES_CCM:SM4_CCM\"", nullptr, "AES_CCM:SM4_CCM", 0, nullptr},
    };
    for (const row& r : rows) {
        for (uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
            SCOPED_TRACE(std::string(r.dir) + " " + r.attributes + " seed " + std::to_string(seed));
            refdraws ref(seed);
            // The defaults are drawn whether or not an attribute replaces them.
            std::string mode_text = ref.pick("OFDM:OFDMA");
            std::string cipher_text = ref.pick("AES_CCM:SM4_CCM");
            if (r.mode) mode_text = r.mode;
            if (r.cipher) cipher_text = ref.pick(r.cipher);
            if (r.arlen_list) ref.number(r.arlen_list);
            // Within the header's fields of 6, 2 and 4 bits.
            const uint8_t type = ref.u8() & 0x3F, eks = ref.u8() & 3, fid = ref.u8() & 0x0F;
            const uint16_t cid = ref.u16();
            const uint32_t pn = ref.u32();
            const std::vector<uint8_t> key = ref.bytes(16);
            std::vector<uint8_t> arwin;
            if (r.arlen) arwin = ref.bytes((r.arlen + 7) / 8);
            const bool eh = ref.boolean(), ht = ref.boolean();
            const bool ec = r.ec >= 0 ? r.ec == 1 : true;
            const bool esf = ref.boolean(), ci = ref.boolean();

            qvtest::drawing d = draw(seed, r.dir, r.attributes);
            ASSERT_EQ(d.err, "");
            auto sa = d.record<qwimaxsa>();
            ASSERT_TRUE(sa);
            wimaxmode_t mode{};
            EnumString<wimaxmode_t>::To(mode, mode_text);
            cipher_t cipher{};
            EnumString<cipher_t>::To(cipher, cipher_text);
            EXPECT_EQ(sa->get_field<wimaxmode_t>(MODE), mode);
            EXPECT_EQ(sa->get_field<cipher_t>(CIPHER), cipher);
            EXPECT_EQ(sa->get_field<uint8_t>(TYPE), type);
            EXPECT_EQ(sa->get_field<uint8_t>(EKS), eks);
            EXPECT_EQ(sa->get_field<uint8_t>(FID), fid);
            EXPECT_EQ(sa->get_field<uint16_t>(CID), cid);
            EXPECT_EQ(sa->get_field<uint32_t>(PN), pn);
            EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), 16u);
            EXPECT_EQ(v(sa->get_field<bytes>(CIPHERKEY)), key);
            EXPECT_EQ(sa->get_field<uint32_t>(ARLEN), r.arlen);
            EXPECT_EQ(v(sa->get_field<bytes>(ARWIN)), arwin);
            EXPECT_EQ(sa->get_field<bool>(EH), eh);
            EXPECT_EQ(sa->get_field<bool>(HT), ht);
            EXPECT_EQ(sa->get_field<bool>(EC), ec);
            EXPECT_EQ(sa->get_field<bool>(ESF), esf);
            EXPECT_EQ(sa->get_field<bool>(CI), ci);
            EXPECT_TRUE(d.advanced_by(seed, ref.count()));
        }
    }
}

TEST(GenvecWimax, ErrorsWithTheirSitesAndRefusedLengths) {
    struct row {
        const char* dir;
        const char* attributes;
        const char* message;  // after "In genvec::engine, "
    } rows[] = {
        {"ENCAP", "name=\"macsecsa\"",
         "on line 4700 for WiMax unknown attribute : name, with value of : MACSECSA"},
        {"ENCAP", "spi=\"5\"", "on line 4739 for WiMax unknown attribute : spi, with value of : 5"},
        {"ENCAP", "cipher=\"AES_CCM\" ckeylen=\"4000000000\"",
         "for WIMAX the attribute ckeylen=4000000000 is refused: AES_CCM takes a key of 16, 24 or 32 bytes "
         "(or 0, for a key given whole)"},
        {"ENCAP", "cipher=\"AES_CCM\" ckeylen=\"20\"",
         "for WIMAX the attribute ckeylen=20 is refused: AES_CCM takes a key of 16, 24 or 32 bytes "
         "(or 0, for a key given whole)"},
        // A cipher the engine does not run would be named over SM4-CCM PDUs.
        {"ENCAP", "cipher=\"AES_GCM\"",
         "for WIMAX the attribute cipher=AES_GCM is refused: a PDU is encrypted "
         "with AES_CCM or SM4_CCM only"},
        {"DECAP", "cipher=\"SM4_GCM\"",
         "for WIMAX the attribute cipher=SM4_GCM is refused: a PDU is encrypted "
         "with AES_CCM or SM4_CCM only"},
        // Without a cipher the engine would still encrypt with SM4-CCM.
        {"ENCAP", "cipher=\"NULL_CIPHER\"",
         "for WIMAX the attribute cipher=NULL_CIPHER is refused: a PDU is encrypted with AES_CCM or SM4_CCM "
         "only"},
        {"DECAP", "ec=\"false\" cipher=\"null_cipher\"",
         "for WIMAX the attribute cipher=NULL_CIPHER is refused: a PDU is encrypted with AES_CCM or SM4_CCM "
         "only"},
        {"ENCAP", "cipher=\"SM4_CCM\" ckeylen=\"32\"",
         "for WIMAX the attribute ckeylen=32 is refused: SM4_CCM takes a key of 16 bytes "
         "(or 0, for a key given whole)"},
        {"ENCAP", "cipher=\"AES_CCM\" ckeylen=\"0\"",
         "for WIMAX a key of 0 bytes (ckeylen=0) is refused: AES_CCM takes a key of 16, 24 or 32 bytes"},
        {"ENCAP", "cipher=\"AES_CCM\" ckeylen=\"0\" cipherkey=\"0102\"",
         "for WIMAX a key of 2 bytes (ckeylen=0 cipherkey=<4 characters>) is refused: AES_CCM takes a key of "
         "16, 24 or 32 bytes"},
        {"ENCAP", "cipher=\"SM4_CCM\" cipherkey=\"000102030405060708090A0B0C0D0E0F1011121314151617\"",
         "for WIMAX a key of 24 bytes (cipherkey=<48 characters>) is refused: SM4_CCM takes a key of 16 "
         "bytes"},
        // The attributes that made the key, in the element's order and as written.
        {"ENCAP",
         "cipherkey=\"0001020304050607080910111213141516171819\" cipher=\"AES_CCM\" ckeylen=\"0x10\"",
         "for WIMAX a key of 20 bytes (cipherkey=<40 characters> ckeylen=0x10) is refused: AES_CCM takes a "
         "key of 16, 24 or 32 bytes"},
        {"DECAP", "mode=\"AGMH_OFDM\"",
         "for WIMAX a receiving stream of mode AGMH_OFDM is refused: advanced-header PDUs are not taken "
         "apart"},
        {"DECAP", "mode=\"agmh_ofdma\"",
         "for WIMAX a receiving stream of mode AGMH_OFDMA is refused: advanced-header PDUs are not taken "
         "apart"},
        {"DEC", "mode=\"AGMH_OFDM\"",
         "for WIMAX a receiving stream of mode AGMH_OFDM is refused: advanced-header PDUs are not taken "
         "apart"},
        {"DOWNLINK", "mode=\"AGMH_OFDMA\"",
         "for WIMAX a receiving stream of mode AGMH_OFDMA is refused: advanced-header PDUs are not taken "
         "apart"},
        {"DECAP", "arlen=\"4000000000\"",
         "for WIMAX the attribute arlen=4000000000 exceeds the widest anti-replay window of 1048576 bits"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.attributes);
        qvtest::drawing d = draw(1, r.dir, r.attributes);
        EXPECT_EQ(d.err, std::string("In genvec::engine, ") + r.message + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        EXPECT_FALSE(d.record<qwimaxsa>());
    }
}

// The written record read back equals the drawn one, key included also for
// records without encryption (EC clear).
TEST(GenvecWimax, RecordReadBackEqualsTheDrawnRecord) {
    for (const char* dir : {"ENCAP", "DECAP"}) {
        for (const char* cipher : {"AES_CCM:SM4_CCM", "SM4_CCM\" ec=\"false"}) {
            SCOPED_TRACE(std::string(dir) + " " + cipher);
            const std::string body =
                std::string("<general seed=\"9\"/><stream number=\"2\" packets=\"2\">") +
                "<protocol prot=\"WIMAX\" dir=\"" + dir +
                "\" replay=\"NORMAL\"><security name=\"wimaxsa\" arlen=\"32..200\" cipher=\"" + cipher +
                "\"/></protocol></stream>";
            auto [written, drawn] = qvtest::written_and_drawn<qwimaxsa>(body, "genvec_wimax_record.quorx");
            EXPECT_NE(written.find("wimaxsa"), std::string::npos);
            EXPECT_EQ(written, drawn);
            // Without encryption the ICV still needs the key: it is read back
            // from the file like any other field.
            EXPECT_EQ(written.find("cipherkey=\"\""), std::string::npos) << written;
            EXPECT_NE(written.find("ckeylen=\"16\""), std::string::npos) << written;
        }
    }
}

// ckeylen="0" (what files of earlier builds carry for records without
// encryption) draws no key bytes; a given key then stands alone.
TEST(GenvecWimax, KeyLengthZeroDrawsNoKeyBytes) {
    for (uint64_t seed : {3u, 4u}) {
        SCOPED_TRACE(seed);
        refdraws ref(seed);
        ref.pick("OFDM:OFDMA");
        ref.pick("AES_CCM:SM4_CCM");
        ref.u8(), ref.u8(), ref.u8(), ref.u16(), ref.u32();
        ref.boolean(), ref.boolean(), ref.boolean(), ref.boolean();
        qvtest::drawing d =
            draw(seed, "ENCAP", "ckeylen=\"0\" cipherkey=\"000102030405060708090A0B0C0D0E0F\"");
        ASSERT_EQ(d.err, "");
        auto sa = d.record<qwimaxsa>();
        ASSERT_TRUE(sa);
        EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), 0u);
        EXPECT_EQ(sa->get_field<bytes>(CIPHERKEY).to_string(),
                  bytes("000102030405060708090A0B0C0D0E0F").to_string());
        EXPECT_TRUE(d.advanced_by(seed, ref.count()));
    }
}

// What the refusals leave open: sending streams of the advanced header, and
// the AES key lengths beyond 16 bytes given whole.
TEST(GenvecWimax, AdvancedHeaderSendingStreamsAndLongerAesKeysAreDrawn) {
    struct row {
        const char* attributes;
        wimaxmode_t mode;
        uint32_t keybytes;
    } rows[] = {
        {"mode=\"AGMH_OFDM\"", AGMH_OFDM, 16},
        {"mode=\"OFDM\" cipher=\"AES_CCM\" cipherkey=\"000102030405060708090A0B0C0D0E0F1011121314151617\"",
         OFDM, 24},
        {"mode=\"OFDMA\" cipher=\"AES_CCM\" ckeylen=\"0\" "
         "cipherkey=\"000102030405060708090A0B0C0D0E0F000102030405060708090A0B0C0D0E0F\"",
         OFDMA, 32},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.attributes);
        qvtest::drawing d = draw(7, "ENCAP", r.attributes);
        ASSERT_EQ(d.err, "");
        auto sa = d.record<qwimaxsa>();
        ASSERT_TRUE(sa);
        EXPECT_EQ(sa->get_field<wimaxmode_t>(MODE), r.mode);
        EXPECT_EQ(sa->get_field<bytes>(CIPHERKEY).get_size(), r.keybytes);
    }
}

// Every key length AES-CCM takes draws a key of that length, 16 for SM4-CCM.
TEST(GenvecWimax, EveryKeyLengthOfTheCipherDrawsItsKey) {
    struct row {
        const char* cipher;
        uint32_t ckeylen;
    } rows[] = {{"AES_CCM", 16}, {"AES_CCM", 24}, {"AES_CCM", 32}, {"SM4_CCM", 16}};
    for (const row& r : rows) {
        for (uint64_t seed : {3u, 4u}) {
            SCOPED_TRACE(std::string(r.cipher) + " " + std::to_string(r.ckeylen) + " seed " +
                         std::to_string(seed));
            refdraws ref(seed);
            ref.pick("OFDM:OFDMA");
            ref.pick("AES_CCM:SM4_CCM");
            ref.u8(), ref.u8(), ref.u8(), ref.u16(), ref.u32();
            const std::vector<uint8_t> key = ref.bytes(r.ckeylen);
            ref.boolean(), ref.boolean(), ref.boolean(), ref.boolean();
            qvtest::drawing d = draw(
                seed, "ENCAP",
                std::string("cipher=\"") + r.cipher + "\" ckeylen=\"" + std::to_string(r.ckeylen) + "\"");
            ASSERT_EQ(d.err, "");
            auto sa = d.record<qwimaxsa>();
            ASSERT_TRUE(sa);
            EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), r.ckeylen);
            EXPECT_EQ(v(sa->get_field<bytes>(CIPHERKEY)), key);
            EXPECT_TRUE(d.advanced_by(seed, ref.count()));
        }
    }
}

// Generator input: a key given whole has the length ckeylen gives, or without
// ckeylen (or with ckeylen="0") any length the cipher takes, and the record
// then says it; anything else is refused naming it. Given at the drawn
// length, the key moves no other draw.
TEST(GenvecWimax, GivenKeysAreWhatTheRecordSaysOrRefused) {
    const std::string k16 = "000102030405060708090A0B0C0D0E0F", k24 = k16 + "1011121314151617",
                      k32 = k24 + "18191A1B1C1D1E1F";
    auto drawn = [](uint64_t seed, const std::string& dir, const std::string& attributes) {
        return qvtest::draw_input(seed, "WIMAX", dir, "wimaxsa", attributes);
    };
    const struct {
        const char* dir;
        std::string attributes;
        const char* message;  // after "In genvec::engine, "
    } refused[] = {
        {"ENCAP", "cipher=\"SM4_CCM\" cipherkey=\"" + k32 + "\"",
         "for WIMAX the attribute cipherkey of 32 bytes is refused: SM4_CCM takes a key of 16 bytes"},
        {"DECAP", "cipher=\"AES_CCM\" ckeylen=\"32\" cipherkey=\"" + k16 + "\"",
         "for WIMAX the attribute cipherkey of 16 bytes is refused: the key of ckeylen=32 has 32 bytes"},
        {"ENCAP", "cipher=\"SM4_CCM\" ckeylen=\"0\" cipherkey=\"" + k24 + "\"",
         "for WIMAX a key of 24 bytes (ckeylen=0 cipherkey=<48 characters>) is refused: SM4_CCM takes a key "
         "of 16 "
         "bytes"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.attributes);
        qvtest::expect_refused<qwimaxsa>(drawn(5, r.dir, r.attributes), r.message);
    }

    const struct {
        std::string attributes;
        const char* without;  // the same input without the key, or nullptr
        uint32_t ckeylen;
        std::string key;
    } accepted[] = {
        {"cipher=\"AES_CCM\" ckeylen=\"0\" cipherkey=\"" + k24 + "\"", nullptr, 24, k24},
        {"cipher=\"SM4_CCM\" ckeylen=\"0\" cipherkey=\"" + k16 + "\"", nullptr, 16, k16},
        {"cipher=\"AES_CCM\" ckeylen=\"32\" cipherkey=\"" + k32 + "\"", "cipher=\"AES_CCM\" ckeylen=\"32\"",
         32, k32},
        {"cipher=\"SM4_CCM\" cipherkey=\"" + k16 + "\"", "cipher=\"SM4_CCM\"", 16, k16},
        // A key given without its length gives it.
        {"cipher=\"AES_CCM\" cipherkey=\"" + k24 + "\"", nullptr, 24, k24},
    };
    for (const auto& r : accepted) {
        for (uint64_t seed : {3u, 4u}) {
            SCOPED_TRACE(r.attributes + " seed " + std::to_string(seed));
            qvtest::drawing d = drawn(seed, "ENCAP", r.attributes);
            ASSERT_EQ(d.err, "");
            auto sa = d.record<qwimaxsa>();
            ASSERT_TRUE(sa);
            EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), r.ckeylen);
            EXPECT_EQ(sa->get_field<bytes>(CIPHERKEY).to_string(false, 0, false), r.key);
            if (!r.without) continue;
            auto other = drawn(seed, "ENCAP", r.without).record<qwimaxsa>();
            ASSERT_TRUE(other);
            EXPECT_EQ(sa->get_field<uint32_t>(PN), other->get_field<uint32_t>(PN));
            EXPECT_EQ(sa->get_field<uint16_t>(CID), other->get_field<uint16_t>(CID));
            for (field_t f : {EH, HT, EC, ESF, CI})
                EXPECT_EQ(sa->get_field<bool>(f), other->get_field<bool>(f)) << field_name(f);
        }
    }
}
