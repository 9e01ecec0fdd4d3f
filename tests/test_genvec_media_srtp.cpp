// SRTP streams of the generator: the drawn record value by value and draw by
// draw against an independent model of the random source, the random
// extension, the error sites, the refused lengths, and the written record read
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qsrtpsa.h"

using namespace Quorvex;
using qvtest::refdraws;

namespace {

using bytes = qarray<uint8_t>;

// Copies a qarray into a std::vector so that EXPECT_EQ compares the bytes one by one and can print
// both sides as standard vectors.
std::vector<uint8_t> v(const bytes& a) { return std::vector<uint8_t>(a.begin(), a.end()); }

// The colon list the model picks a profile from. The test expects ref.pick on this text to give
// the same profile the engine draws, so the names and their order must match the engine's own
// list.
const char* const kProfiles =
    "NULL_SRTP:AES_CTR_SHA1:AEAD_AES_128_GCM:AEAD_AES_256_GCM:AEAD_AES_128_GCM_8:AEAD_AES_256_GCM_8:"
    "AEAD_AES_128_GCM_12:AEAD_AES_256_GCM_12:AEAD_AES_128_CCM:AEAD_AES_256_CCM:AEAD_AES_128_CCM_8:"
    "AEAD_AES_256_CCM_8:AEAD_AES_128_CCM_12:AEAD_AES_256_CCM_12:ARIA_128_CTR_HMAC_SHA1_80:"
    "ARIA_128_CTR_HMAC_SHA1_32:ARIA_192_CTR_HMAC_SHA1_80:ARIA_192_CTR_HMAC_SHA1_32:ARIA_256_CTR_HMAC_SHA1_80:"
    "ARIA_256_CTR_HMAC_SHA1_32:AEAD_ARIA_128_GCM:AEAD_ARIA_256_GCM";

// One SRTP stream; the security element carries name="srtpsa" unless the
// attributes give a name.
// `format` "zqx" draws as generation does, "quorx" as a generated file is read back.
qvtest::drawing draw(uint64_t seed, const std::string& dir, const std::string& attributes,
                     const std::string& format = "quorx") {
    // Wraps the attributes in one SRTP protocol element. It adds name="srtpsa" only when the
    // attributes hold no "name=", so a row such as name="ipsecsa" replaces the default name
    // instead of giving a second one.
    return qvtest::draw_stream(seed,
                               "<protocol prot=\"SRTP\" dir=\"" + dir + "\"><security " +
                                   (attributes.find("name=") == std::string::npos ? "name=\"srtpsa\" " : "") +
                                   attributes + "/></protocol>",
                               format);
}

// A plain substring test. The profile-family checks below depend on substrings such as "CTR",
// "GCM_8" or "256" appearing only in the intended names of kProfiles.
bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// Every draw in its order: drawn and given profiles (an HMAC profile with its
// MKI, an AEAD profile without), a random extension, a window.
TEST(GenvecSrtp, DrawsEveryOpenParameterInItsOrder) {
    // One case of the draw-order test: the input given and what the model must do with each value,
    // drawn or given.
    struct row {
        const char* dir;
        const char* attributes;
        const char* cipher;  // given profile, or nullptr when drawn
        int ext;             // -1 drawn, 0/1 given
        bool random_ext;     // exthdr="" given
        // arlen 0 means no window is drawn and cc 0 means the count is drawn from 1..5. version is
        // the byte expected in VERSION: the default and ver="2" both give 0x80, while ver="64"
        // gives 64.
        uint32_t arlen, cc, version;
        int mki;  // -1 drawn, 0/1 given
    } rows[] = {
        {"ENCAP", "", nullptr, -1, false, 0, 0, 0x80, -1},
        {"DECAP", "arlen=\"64\"", nullptr, -1, false, 64, 0, 0x80, -1},
        {"ENCAP", "cipher=\"AES_CTR_SHA1\" mki=\"true\"", "AES_CTR_SHA1", -1, false, 0, 0, 0x80, 1},
        {"ENCAP", "cipher=\"aead_aes_256_gcm_8\"", "AEAD_AES_256_GCM_8", -1, false, 0, 0, 0x80, 0},
        {"DECAP", "cipher=\"ARIA_192_CTR_HMAC_SHA1_32\" arlen=\"65\" cc=\"3\"", "ARIA_192_CTR_HMAC_SHA1_32",
         -1, false, 65, 3, 0x80, -1},
        {"ENCAP", "ext=\"true\" exthdr=\"\" ver=\"2\"", nullptr, 1, true, 0, 0, 0x80, -1},
        {"ENCAP", "ext=\"false\" ver=\"64\"", nullptr, 0, false, 0, 0, 64, -1},
    };
    // Each row runs at eight seeds, so a value that only looks right at one seed still gets
    // caught.
    for (const row& r : rows) {
        for (uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
            SCOPED_TRACE(std::string(r.dir) + " " + r.attributes + " seed " + std::to_string(seed));
            // ref replays the random source on its own. Each call below uses up draws in the order
            // the engine must, so moving any line puts every later expected value out of step.
            refdraws ref(seed);
            // The profile is picked even when one is given, because the engine uses this draw
            // either way. A given name then replaces what was drawn.
            std::string text = ref.pick(kProfiles);
            if (r.cipher) text = r.cipher;
            // In kProfiles, only AES_CTR_SHA1 and the ARIA CTR profiles contain "CTR", and these
            // are the HMAC-SHA1 profiles. AEAD profiles and NULL_SRTP are not.
            const bool hmac = has(text, "CTR");
            // Tag length from the profile name. For example, AEAD_AES_256_GCM_8 gives 8,
            // ARIA_192_CTR_HMAC_SHA1_32 gives 4, AES_CTR_SHA1 gives 10, and plain GCM or CCM and
            // NULL_SRTP fall through to 16.
            const uint32_t icvlen = has(text, "GCM_8") || has(text, "CCM_8")         ? 8
                                    : has(text, "GCM_12") || has(text, "CCM_12")     ? 12
                                    : has(text, "SHA1_32")                           ? 4
                                    : has(text, "SHA1_80") || text == "AES_CTR_SHA1" ? 10
                                                                                     : 16;
            const uint16_t seqnum = ref.u16();
            const uint32_t roc = ref.u32(), ssrc = ref.u32();
            // Only the low 7 bits of the drawn byte are kept as the type.
            const uint8_t type = ref.u8() & 0x7F;
            // The extension bit is drawn on every stream and then replaced by ext when ext is
            // given.
            bool ext = ref.boolean();
            if (r.ext >= 0) ext = r.ext == 1;
            std::vector<uint8_t> exthdr;
            if (ext) {
                // With the extension on and no exthdr="" given, the header is fixed and takes no
                // draws.
                exthdr = {0xFC, 0xFC, 0, 0};
                if (r.random_ext) {
                    // A random extension draws a word count from 0..30 and then 4 bytes per word.
                    // The header starts 0xAA 0xAA and then holds the count in two big-endian
                    // bytes. For example, words=3 gives AA AA 00 03 followed by 12 drawn bytes.
                    const uint32_t words = ref.number("0..30");
                    const std::vector<uint8_t> data = ref.bytes(4 * words);
                    exthdr = {0xAA, 0xAA, uint8_t(words >> 8), uint8_t(words)};
                    exthdr.insert(exthdr.end(), data.begin(), data.end());
                }
            }
            const bool marker = ref.boolean();
            bool mki = false;
            // Only HMAC profiles draw the MKI bit. AEAD profiles take no draw here and keep mki
            // false, which is why the GCM_8 row expects 0.
            if (hmac) {
                mki = ref.boolean();
                if (r.mki >= 0) mki = r.mki == 1;
            }
            // Key length from the name: "256" gives 32, "192" gives 24, and anything else
            // (NULL_SRTP included) gives 16.
            const uint32_t ckeylen = has(text, "256") ? 32 : has(text, "192") ? 24 : 16;
            const std::vector<uint8_t> key = ref.bytes(ckeylen);
            std::vector<uint8_t> authkey;
            // Only HMAC profiles draw the 20-byte authentication key. The salt is 14 bytes for
            // them and 12 for every other profile.
            if (hmac) authkey = ref.bytes(20);
            const uint32_t saltlen = hmac ? 14 : 12;
            const std::vector<uint8_t> salt = ref.bytes(saltlen);
            // The CSRC count is drawn even when cc is given, then replaced. Each CSRC takes 4
            // drawn bytes, so cc=3 draws 12.
            uint32_t cc = ref.number("1..5");
            if (r.cc) cc = r.cc;
            const std::vector<uint8_t> csrc = ref.bytes(4 * cc);
            uint32_t mkilen = 0;
            std::vector<uint8_t> mkidata;
            if (mki) {
                // An MKI draws its length from 1..512 and then that many bytes.
                mkilen = ref.number("1..512");
                mkidata = ref.bytes(mkilen);
            }
            std::vector<uint8_t> arwin;
            // The window is drawn as (arlen+7)/8 bytes, so 64 gives 8 and 65 gives 9. Its bytes
            // only keep the count in step; the record's window is checked only for being empty
            // when arlen is 0.
            if (r.arlen) arwin = ref.bytes((r.arlen + 7) / 8);

            qvtest::drawing d = draw(seed, r.dir, r.attributes);
            ASSERT_EQ(d.err, "");
            auto sa = d.record<qsrtpsa>();
            ASSERT_TRUE(sa);
            // A given name comes back as the list's spelling, so "aead_aes_256_gcm_8" must read
            // back as AEAD_AES_256_GCM_8.
            EXPECT_EQ(EnumString<srtpcipher_t>::From(sa->get_field<srtpcipher_t>(CIPHER)), text);
            EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), icvlen);
            // No pad attribute is given, so BLKSIZE stays 0 and PADDING stays false.
            EXPECT_EQ(sa->get_field<uint32_t>(BLKSIZE), 0u);
            EXPECT_EQ(sa->get_field<uint16_t>(SEQNUM), seqnum);
            EXPECT_EQ(sa->get_field<uint32_t>(ROC), roc);
            EXPECT_EQ(sa->get_field<uint32_t>(SSRC), ssrc);
            EXPECT_EQ(sa->get_field<uint8_t>(VERSION), r.version);
            EXPECT_EQ(sa->get_field<uint8_t>(TYPE), type);
            EXPECT_FALSE(sa->get_field<bool>(PADDING));
            EXPECT_EQ(sa->get_field<bool>(EXTENSION), ext);
            EXPECT_EQ(v(sa->get_field<bytes>(EXTHDR)), exthdr);
            EXPECT_EQ(sa->get_field<bool>(MARKER), marker);
            EXPECT_EQ(sa->get_field<bool>(MKI), mki);
            EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), ckeylen);
            // NULL_SRTP still draws a key and a salt, but only profiles that cipher are checked to
            // carry them.
            if (text != "NULL_SRTP") {
                EXPECT_EQ(v(sa->get_field<bytes>(CIPHERKEY)), key);
                EXPECT_EQ(v(sa->get_field<bytes>(SALT)), salt);
            }
            EXPECT_EQ(sa->get_field<uint32_t>(AKEYLEN), hmac ? 20u : 0u);
            EXPECT_EQ(v(sa->get_field<bytes>(AUTHKEY)), authkey);
            EXPECT_EQ(sa->get_field<uint32_t>(SALTLEN), saltlen);
            EXPECT_EQ(sa->get_field<uint32_t>(CC), cc);
            // CSRC is held as 32-bit words. Turning them into big-endian bytes lets them be
            // compared with the 4*cc bytes the model drew.
            EXPECT_EQ(v(bytes(sa->get_field<qarray<uint32_t>>(CSRC), BIG)), csrc);
            EXPECT_EQ(sa->get_field<uint32_t>(MKILEN), mkilen);
            EXPECT_EQ(v(sa->get_field<bytes>(MKIDATA)), mkidata);
            EXPECT_EQ(sa->get_field<uint32_t>(ARLEN), r.arlen);
            if (r.arlen == 0) {
                EXPECT_TRUE(sa->get_field<bytes>(ARWIN).empty());
            }
            // Checks that the engine's source moved by exactly the model's draw count. This
            // catches a draw added or dropped, even one whose value ends up in no field.
            EXPECT_TRUE(d.advanced_by(seed, ref.count()));
        }
    }
}

// Each row must fail the draw with one exact message. No record may be left behind, and the error
// code must be ERR_DRAW.
TEST(GenvecSrtp, ErrorsWithTheirSitesAndRefusedLengths) {
    struct row {
        const char* attributes;
        const char* message;  // after "In genvec::engine, "
    } rows[] = {
        {"name=\"ipsecsa\"", "on line 3257 for SRTP unknown attribute : name, with value of : IPSECSA"},
        {"spi=\"5\"", "on line 3306 for SRTP unknown attribute : spi, with value of : 5"},
        {"cipher=\"AES_CTR_SHA1\" ckeylen=\"4000000000\"",
         "for SRTP the attribute ckeylen=4000000000 is refused: AES_CTR_SHA1 takes a key of 16, 24 or 32 "
         "bytes"},
        {"cipher=\"AES_CTR_SHA1\" akeylen=\"100000\"",
         "for SRTP the attribute akeylen=100000 is refused: AES_CTR_SHA1 takes an HMAC-SHA1 key of up to 64 "
         "bytes"},
        {"cipher=\"AEAD_AES_128_GCM\" saltlen=\"14\"",
         "for SRTP the attribute saltlen=14 is refused: AEAD_AES_128_GCM takes a salt of 12 bytes"},
        {"cc=\"16\"", "for SRTP the attribute cc=16 is no CSRC count (up to 15)"},
        {"cipher=\"AES_CTR_SHA1\" mki=\"true\" mkilen=\"513\"",
         "for SRTP the attribute mkilen=513 is no MKI length (up to 512 bytes)"},
        {"pad=\"true\" blksize=\"256\"",
         "for SRTP the attribute blksize=256 is no RTP padding block size (up to 255 bytes)"},
        // The engine cuts the tag to the profile's length: another icvlen would be written back replaced.
        {"cipher=\"AEAD_AES_128_GCM\" icvlen=\"20\"",
         "for SRTP the attribute icvlen=20 is refused: AEAD_AES_128_GCM takes a tag of 16 bytes"},
        {"cipher=\"AEAD_AES_256_CCM_8\" icvlen=\"16\"",
         "for SRTP the attribute icvlen=16 is refused: AEAD_AES_256_CCM_8 takes a tag of 8 bytes"},
        {"cipher=\"ARIA_128_CTR_HMAC_SHA1_32\" icvlen=\"10\"",
         "for SRTP the attribute icvlen=10 is refused: ARIA_128_CTR_HMAC_SHA1_32 takes a tag of 4 bytes"},
        // Arrays of a count the profile or the given length does not take: never patched or carried beside
        // it.
        {"cipher=\"AEAD_AES_128_GCM\" cipherkey=\"000102030405060708090A0B0C0D0E0F1011121314151617\"",
         "for SRTP the attribute cipherkey of 24 bytes is refused: AEAD_AES_128_GCM takes a key of 16 bytes"},
        {"cipher=\"AEAD_AES_256_GCM\" cipherkey=\"000102030405060708090A0B0C0D0E0F\"",
         "for SRTP the attribute cipherkey of 16 bytes is refused: AEAD_AES_256_GCM takes a key of 32 bytes"},
        {"cipher=\"AES_CTR_SHA1\" akeylen=\"32\" authkey=\"003F4D230C94815716567A1686ED27D1B5B0851E\"",
         "for SRTP the attribute authkey of 20 bytes is refused: its HMAC-SHA1 key has akeylen=32 bytes"},
        {"cipher=\"AES_CTR_SHA1\" salt=\"000102\"",
         "for SRTP the attribute salt of 3 bytes is refused: AES_CTR_SHA1 takes a salt of 14 bytes"},
        {"cipher=\"AEAD_AES_128_GCM\" salt=\"000102030405060708090A0B0C0D\"",
         "for SRTP the attribute salt of 14 bytes is refused: AEAD_AES_128_GCM takes a salt of 12 bytes"},
        {"cipher=\"AES_CTR_SHA1\" mki=\"true\" mkilen=\"3\" mkidata=\"0102030405\"",
         "for SRTP the attribute mkidata of 5 bytes is refused: its packets carry an MKI of mkilen=3 bytes"},
        {"cipher=\"AES_CTR_SHA1\" mki=\"true\" mkilen=\"8\" mkidata=\"0102\"",
         "for SRTP the attribute mkidata of 2 bytes is refused: its packets carry an MKI of mkilen=8 bytes"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.attributes);
        // Seed 1 with "zqx" draws as generation does, so the refusal comes from the drawing itself
        // rather than from reading a file back.
        qvtest::drawing d = draw(1, "ENCAP", r.attributes, "zqx");
        // The whole standard error text is compared, prefix and trailing newline included, so any
        // second line would fail the row.
        EXPECT_EQ(d.err, std::string("In genvec::engine, ") + r.message + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        EXPECT_FALSE(d.record<qsrtpsa>());
    }
}

// For both directions and each profile list, the record written to the file must match the record
// drawn in memory, with a random window length and a random extension.
TEST(GenvecSrtp, RecordReadBackEqualsTheDrawnRecord) {
    for (const char* dir : {"ENCAP", "DECAP"}) {
        for (const char* cipher :
             {"AES_CTR_SHA1:ARIA_256_CTR_HMAC_SHA1_32", "AEAD_AES_128_GCM:AEAD_AES_256_CCM_8", "NULL_SRTP"}) {
            SCOPED_TRACE(std::string(dir) + " " + cipher);
            const std::string body =
                std::string("<general seed=\"9\"/><stream number=\"2\" packets=\"2\">") +
                "<protocol prot=\"SRTP\" dir=\"" + dir +
                "\" replay=\"NORMAL\"><security name=\"srtpsa\" arlen=\"32..200\" ext=\"true\" "
                "exthdr=\"\" cipher=\"" +
                cipher + "\"/></protocol></stream>";
            // written_and_drawn returns the record as written and as drawn for the given body,
            // using the named temporary file.
            auto [written, drawn] = qvtest::written_and_drawn<qsrtpsa>(body, "genvec_srtp_record.quorx");
            // Requires the record name in the written text, so the equality below cannot pass on
            // two empty texts.
            EXPECT_NE(written.find("srtpsa"), std::string::npos);
            EXPECT_EQ(written, drawn);
        }
    }
}

// Every record value the engine reads comes back from the generated file as it
// was drawn into memory, the padding block size among them, in both directions
// and on every profile family.
TEST(GenvecSrtp, EveryValueTheEngineReadsIsReadBack) {
    // Two SRTP protocol elements in ENCAP:DECAP are expected to give four streams. The first
    // covers window 0 or 64, padding with blksize 24, and three profile families; the second
    // covers ARIA with MKI and padding whose block size is not given.
    const std::string body =
        "<general seed=\"5\"/><stream number=\"2\" packets=\"1\">"
        "<protocol prot=\"SRTP\" dir=\"ENCAP:DECAP\" replay=\"NORMAL\"><security name=\"srtpsa\" "
        "arlen=\"0:64\" pad=\"true\" blksize=\"24\" ext=\"true\" exthdr=\"\" "
        "cipher=\"AES_CTR_SHA1:AEAD_AES_256_CCM_8:NULL_SRTP\"/></protocol>"
        "<protocol prot=\"SRTP\" dir=\"ENCAP:DECAP\" replay=\"NORMAL\"><security name=\"srtpsa\" "
        "pad=\"true\" cipher=\"ARIA_192_CTR_HMAC_SHA1_32\" mki=\"true\"/></protocol></stream>";
    // The generated file goes to a temporary path.
    qvtest::temp_path out("genvec_srtp_values.quorx");
    {
        // The writer lives in its own block so it is destroyed before the file is loaded; the load
        // below expects the file to be complete by then.
        auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", body));
        genvec writer(doc, out.c_str(), 1);
        ASSERT_EQ(writer.get_errcode(), 0u);
    }
    auto loaded = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(loaded->LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
    // back reads the generated file, and memory draws the same body again without writing. The two
    // are matched by stream name.
    genvec back(loaded, nullptr, 0);
    auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", body));
    genvec memory(doc, nullptr, 1);
    ASSERT_EQ(back.get_streams().size(), 4u);
    ASSERT_EQ(memory.get_streams().size(), 4u);
    std::vector<uint32_t> blocks;
    for (const auto& [name, stream] : memory.get_streams()) {
        SCOPED_TRACE(name);
        // Every stream drawn in memory must appear exactly once in what was read back.
        ASSERT_EQ(back.get_streams().count(name), 1u);
        std::shared_ptr<qsrtpsa> m, b;
        stream->get_security(m);
        back.get_streams().at(name)->get_security(b);
        ASSERT_TRUE(m && b);
        const srtpcipher_t cipher = m->get_field<srtpcipher_t>(CIPHER);
        EXPECT_EQ(b->get_field<direction_t>(DIRECTION), m->get_field<direction_t>(DIRECTION));
        EXPECT_EQ(b->get_field<protocol_t>(MODE), m->get_field<protocol_t>(MODE));
        EXPECT_EQ(b->get_field<srtpcipher_t>(CIPHER), cipher);
        for (field_t f : {ICVLEN, BLKSIZE, ROC, SSRC, MKILEN, ARLEN})
            EXPECT_EQ(b->get_field<uint32_t>(f), m->get_field<uint32_t>(f)) << EnumString<field_t>::From(f);
        EXPECT_EQ(b->get_field<uint16_t>(SEQNUM), m->get_field<uint16_t>(SEQNUM));
        for (field_t f : {VERSION, TYPE})
            EXPECT_EQ(b->get_field<uint8_t>(f), m->get_field<uint8_t>(f)) << EnumString<field_t>::From(f);
        for (field_t f : {PADDING, EXTENSION, MARKER, MKI})
            EXPECT_EQ(b->get_field<bool>(f), m->get_field<bool>(f)) << EnumString<field_t>::From(f);
        // The keys and salt are read by the profiles that cipher.
        for (field_t f : {EXTHDR, MKIDATA, ARWIN, AUTHKEY, CIPHERKEY, SALT}) {
            // As in the draw test, key and salt are compared only for profiles that cipher.
            if (cipher == NULL_SRTP && (f == CIPHERKEY || f == SALT)) continue;
            EXPECT_EQ(v(b->get_field<bytes>(f)), v(m->get_field<bytes>(f))) << EnumString<field_t>::From(f);
        }
        EXPECT_EQ(v(bytes(b->get_field<qarray<uint32_t>>(CSRC), BIG)),
                  v(bytes(m->get_field<qarray<uint32_t>>(CSRC), BIG)));
        // Block sizes are collected from the read-back records so the padding size can be checked
        // across all four streams.
        blocks.push_back(b->get_field<uint32_t>(BLKSIZE));
    }
    // Exactly two streams are expected to carry blksize 24. This checks that the given padding
    // block size survives the file, while the other streams keep whatever block size was drawn.
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), 24u), 2);
}
