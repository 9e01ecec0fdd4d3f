// 802.11 streams of the generator: the drawn record value by value and draw by
// draw against an independent model of the random source (cipher and BIP rows,
// frame type and subtype lists, the frame-control bits, the KDF's draws), the
// consistency of cipher and auth, the length rules, the error sites and refused
// lengths, WiGig streams registered as WiFi, and the written record read back.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qwifi.h"

using namespace Quorvex;
using qvtest::refdraws;

namespace {

using bytes = qarray<uint8_t>;

// Tests the 802.11 security record the generator draws for WIFI and WIGIG streams. The first test
// replays the generator's draws with refdraws on the same seed and derives the key itself with
// qwifi::kdf over the modelled label, context and derivation key. It then compares every field and
// the draw count. Other tests check the frame-control bits over many seeds, the length rules,
// error text and codes, given keys against a run without them, and a written record read back. The
// helpers v, u64 and named convert byte arrays, join two 32-bit draws high word first, and turn
// names into enum values.
std::vector<uint8_t> v(const bytes& a) { return std::vector<uint8_t>(a.begin(), a.end()); }

// Adds name="wifisa" only when the attributes do not name the record, and takes the protocol name
// so the same helper serves WIFI and WIGIG.
qvtest::drawing draw(uint64_t seed, const std::string& prot, const std::string& dir,
                     const std::string& attributes) {
    return qvtest::draw_stream(
        seed, "<protocol prot=\"" + prot + "\" dir=\"" + dir + "\"><security " +
                  (attributes.find("name=") == std::string::npos ? "name=\"wifisa\" " : "") + attributes +
                  "/></protocol>");
}

uint64_t u64(refdraws& ref) {
    // The first draw is stored alone before the second, so it is always the high word, and the
    // uint64_t type makes the shift by 32 act on 64 bits.
    const uint64_t high = ref.u32();
    return high << 32 | ref.u32();
}

template <class E>
E named(const std::string& name) {
    E e{};
    // The lookup result is checked, so a misspelled name fails the test rather than quietly
    // yielding the default value e{}.
    EXPECT_TRUE(EnumString<E>::To(e, name)) << name;
    return e;
}

}  // namespace

// Every draw in its order over seeds: ciphers and BIP, drawn and given, the
// consistency of cipher and auth, WiGig, windows of whole and partial bytes.
TEST(GenvecWifi, DrawsEveryOpenParameterInItsOrder) {
    struct row {
        const char* prot;
        const char* dir;
        const char* attributes;
        const char* cipher;  // given cipher (or list), or nullptr when drawn
        const char* auth;    // given auth (or list), or nullptr
        uint32_t arlen;
        // The arlen list given as an attribute. Picking from it costs one draw even when it has a
        // single value, so the model spends that draw too.
        const char* arlen_list;
    } rows[] = {
        {"WIFI", "ENCAP", "", nullptr, nullptr, 0, nullptr},
        {"WIFI", "DECAP", "arlen=\"64\"", nullptr, nullptr, 64, nullptr},
        {"WIGIG", "DECAP", "arlen=\"13:13\" cipher=\"null_cipher\"", "NULL_CIPHER", nullptr, 13, "13:13"},
        {"WIFI", "ENCAP", "cipher=\"NULL_CIPHER\" auth=\"AES_CMAC:AES_GMAC\"", "NULL_CIPHER",
         "AES_CMAC:AES_GMAC", 0, nullptr},
        {"WIFI", "ENCAP", "cipher=\"AES_GCM\" auth=\"AES_CMAC\"", "AES_GCM", "AES_CMAC", 0, nullptr},
        {"WIGIG", "ENCAP", "cipher=\"NULL_CIPHER\" auth=\"NULL_AUTH\"", "NULL_CIPHER", "NULL_AUTH", 0,
         nullptr},
        {"WIFI", "DECAP", "cipher=\"SM4_CCM:SM4_GCM\" arlen=\"8\" kdfalg=\"HMAC_SHA2_512\" ctlext=\"ssw\"",
         "SM4_CCM:SM4_GCM", nullptr, 8, nullptr},
    };
    // Extensions are chosen by position in this map's iteration order, so the model picks the same
    // entry the generator does.
    const auto& extensions = EnumString<wifictlext_t>::GetMap();
    for (const row& r : rows) {
        for (uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
            SCOPED_TRACE(std::string(r.prot) + " " + r.dir + " " + r.attributes + " seed " +
                         std::to_string(seed));
            const std::string attrs = r.attributes;
            refdraws ref(seed);
            // The default cipher, BIP algorithm, KDF and extension are always drawn first, even
            // when attributes later replace them. When the cipher drawn is not NULL_CIPHER, no BIP
            // algorithm is drawn.
            std::string cipher = ref.pick("NULL_CIPHER:AES_CCM:SM4_CCM:AES_GCM:SM4_GCM");
            std::string auth = cipher == "NULL_CIPHER" ? ref.pick("AES_CMAC:AES_GMAC") : "NULL_AUTH";
            std::string kdfalg = ref.pick("HMAC_SHA1:HMAC_SHA2_256:HMAC_SHA2_384:HMAC_SHA2_512");
            auto place = extensions.begin();
            // A number from 0 to 14 moves that many entries into the map to choose the extension.
            std::advance(place, ref.number("0..14"));
            wifictlext_t ctlext = place->second;
            // A given cipher or auth list costs one pick of its own. A given kdfalg or ctlext
            // costs no draw and simply overwrites the drawn value.
            if (r.cipher) cipher = ref.pick(r.cipher);
            if (r.auth) auth = ref.pick(r.auth);
            if (r.arlen_list) ref.number(r.arlen_list);
            if (attrs.find("kdfalg") != std::string::npos) kdfalg = "HMAC_SHA2_512";
            if (attrs.find("ctlext") != std::string::npos) ctlext = SSW;
            // NULL_CIPHER given without its BIP algorithm draws one after the loop.
            if (cipher == "NULL_CIPHER" && auth == "NULL_AUTH" && !r.auth)
                auth = ref.pick("AES_CMAC:AES_GMAC");
            if (cipher != "NULL_CIPHER") auth = "NULL_AUTH";
            // A real cipher forces NULL_AUTH, and NULL_CIPHER with NULL_AUTH becomes AES_CCM. For
            // example, the WIGIG row giving both NULL names expects AES_CCM.
            if (cipher == "NULL_CIPHER" && auth == "NULL_AUTH") cipher = "AES_CCM";
            const bool bip = cipher == "NULL_CIPHER";
            // Control frames can be drawn only for BIP. A protected stream chooses between
            // management and data.
            const std::string type = ref.pick(bip ? "WIFIMNG:WIFIDAT:WIFICTL" : "WIFIMNG:WIFIDAT");
            const char* subtypes =
                !bip ? (type == "WIFIMNG" ? "WIFI11" : "WIFI0:WIFI8:WIFI2:WIFI10:WIFI1:WIFI9:WIFI3:WIFI11")
                : type == "WIFIMNG" ? "WIFI0:WIFI8:WIFI4:WIFI12:WIFI2:WIFI10:WIFI6:WIFI14:WIFI1:WIFI9:WIFI5:"
                                      "WIFI13:WIFI3:WIFI7:WIFI15"
                : type == "WIFIDAT" ? "WIFI4:WIFI12:WIFI6:WIFI14:WIFI5:WIFI7:WIFI15"
                                    : "WIFI8:WIFI12:WIFI10:WIFI14:WIFI9:WIFI13:WIFI11:WIFI7:WIFI15";
            const std::string subtype = ref.pick(subtypes);
            // The type fills bits 12 and up and the subtype bits 8 and up, and the low byte comes
            // from a 16-bit draw.
            uint16_t fc = static_cast<uint16_t>(named<wifitype_t>(type) << 12 |
                                                named<wifisub_t>(subtype) << 8 | (ref.u16() & 0xFF));
            // Bit value 2 is cleared for BIP and set for a cipher, whatever the draw gave it.
            fc = static_cast<uint16_t>(bip ? fc & ~2 : fc | 2);
            const bool ht = (fc & 0x3101) == 0x1101 || (fc & 0x3001) == 0x0001;
            // When either pattern matches, bit 0 keeps its drawn value and no boolean is spent.
            // For example, fc 0x1101 matches 0x3101 and skips the draw, while a non-matching value
            // draws a boolean to set or clear bit 0.
            if (!ht) fc = static_cast<uint16_t>(ref.boolean() ? fc | 1 : fc & ~1);
            uint64_t addr[4];
            // Four addresses, each the low 48 bits of two 32-bit draws, in the order ADDR1 to
            // ADDR4.
            for (uint64_t& a : addr) a = u64(ref) & 0xFFFFFFFFFFFFull;
            const uint64_t pn = u64(ref) & 0xFFFFFFFFFFFFull;
            const uint16_t id = ref.u16(), seqctl = ref.u16(), qosctl = ref.u16();
            const uint32_t htctl = ref.u32();
            const uint32_t keyid = ref.number("0..3");
            uint32_t ckeylen = 16, icvlen = 8;
            // BIP draws its key length from 16 or 32. The ICV is 8 bytes only for AES_CMAC with a
            // 16-byte key, and 16 bytes in every other case.
            if (bip) {
                ckeylen = ref.number("16:32");
                icvlen = auth == "AES_CMAC" && ckeylen == 16 ? 8 : 16;
            } else if (cipher != "SM4_CCM" && cipher != "SM4_GCM") {
                ckeylen = ref.number("16:24:32");
            }
            // The KDF's inputs are drawn in this order: a 16-character label, a context of ckeylen
            // bytes, then a derivation key as long as the chosen HMAC's digest.
            const std::string label = ref.name(16);
            const std::vector<uint8_t> context = ref.bytes(ckeylen);
            // Digest sizes in bytes for each HMAC. For example, HMAC_SHA2_384 takes 48 drawn
            // bytes.
            const uint32_t h = kdfalg == "HMAC_SHA1"       ? 20
                               : kdfalg == "HMAC_SHA2_256" ? 32
                               : kdfalg == "HMAC_SHA2_384" ? 48
                                                           : 64;
            const std::vector<uint8_t> kdk = ref.bytes(h);
            std::vector<uint8_t> arwin;
            // The window takes whole bytes, rounded up: arlen 13 gives 2 bytes and 8 gives 1.
            if (r.arlen) arwin = ref.bytes((r.arlen + 7) / 8);
            // The FCS flag is the last draw the model makes.
            const bool fcs = ref.boolean();

            qvtest::drawing d = draw(seed, r.prot, r.dir, attrs);
            ASSERT_EQ(d.err, "");
            auto sa = d.record<qwifisa>();
            ASSERT_TRUE(sa);
            // The stream is registered as WIFI even for WIGIG, while the record's MODE keeps the
            // protocol that was given.
            EXPECT_EQ(d.stream()->get_field<protocol_t>(TYPE), WIFI);
            EXPECT_EQ(sa->get_field<protocol_t>(MODE), named<protocol_t>(r.prot));
            EXPECT_EQ(sa->get_field<cipher_t>(CIPHER), named<cipher_t>(cipher));
            EXPECT_EQ(sa->get_field<auth_t>(AUTH), named<auth_t>(auth));
            EXPECT_EQ(sa->get_field<auth_t>(KDFALG), named<auth_t>(kdfalg));
            EXPECT_EQ(sa->get_field<wifictlext_t>(CTLEXT), ctlext);
            EXPECT_EQ(sa->get_field<uint16_t>(FRAMECTL), fc);
            EXPECT_EQ(sa->get_field<uint64_t>(ADDR1), addr[0]);
            EXPECT_EQ(sa->get_field<uint64_t>(ADDR2), addr[1]);
            EXPECT_EQ(sa->get_field<uint64_t>(ADDR3), addr[2]);
            EXPECT_EQ(sa->get_field<uint64_t>(ADDR4), addr[3]);
            EXPECT_EQ(sa->get_field<uint64_t>(PN), pn);
            EXPECT_EQ(sa->get_field<uint16_t>(ID), id);
            EXPECT_EQ(sa->get_field<uint16_t>(SEQCTL), seqctl);
            EXPECT_EQ(sa->get_field<uint16_t>(QOSCTL), qosctl);
            EXPECT_EQ(sa->get_field<uint32_t>(HTCTL), htctl);
            EXPECT_EQ(sa->get_field<uint8_t>(KEYID), keyid);
            EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), icvlen);
            EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), ckeylen);
            // The key is the KDF's output over the drawn label, context and key.
            auto kl = std::make_shared<bytes>(label, BIG, true);
            auto kc = std::make_shared<bytes>(context.size());
            // The model's context and derivation key are copied byte by byte into qarray buffers
            // for the KDF call.
            for (size_t i = 0; i < context.size(); ++i) (*kc)[static_cast<uint32_t>(i)] = context[i];
            auto kk = std::make_shared<bytes>(static_cast<uint32_t>(kdk.size()));
            for (size_t i = 0; i < kdk.size(); ++i) (*kk)[static_cast<uint32_t>(i)] = kdk[i];
            std::shared_ptr<bytes> key;
            // Asks the KDF for ckeylen*8 bits. For example, a 24-byte key requests 192 bits.
            qwifi::kdf(named<auth_t>(kdfalg), kk, kl, kc, key, ckeylen * 8);
            ASSERT_TRUE(key);
            EXPECT_EQ(sa->get_field<bytes>(CIPHERKEY), *key);
            EXPECT_EQ(sa->get_field<uint32_t>(ARLEN), r.arlen);
            EXPECT_EQ(v(sa->get_field<bytes>(ARWIN)), arwin);
            // EXTIV is always set and SPPCAP always clear in a drawn record.
            EXPECT_TRUE(sa->get_field<bool>(EXTIV));
            EXPECT_EQ(sa->get_field<bool>(FCS), fcs);
            EXPECT_FALSE(sa->get_field<bool>(SPPCAP));
            EXPECT_TRUE(d.advanced_by(seed, ref.count()));
        }
    }
}

// Frame types and subtypes follow the final cipher: over many seeds, protected
// frames are management (subtype 13 only) or data, never control; BIP frames
// never carry the Protected Frame bit.
TEST(GenvecWifi, FrameTypesFollowTheCipher) {
    // Sixty seeds for each cipher, to exercise many frame-control draws.
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        for (const char* cipher : {"AES_CCM", "NULL_CIPHER"}) {
            qvtest::drawing d =
                draw(seed, "WIFI", "ENCAP", std::string("cipher=\"") + cipher + "\" auth=\"AES_CMAC\"");
            auto sa = d.record<qwifisa>();
            ASSERT_TRUE(sa);
            const uint16_t fc = sa->get_field<uint16_t>(FRAMECTL);
            // Type is bits 12 and 13 and subtype bits 8 to 11. For example, fc 0x0D42 gives type 0
            // and subtype 13.
            const uint32_t type = fc >> 12 & 3, subtype = fc >> 8 & 0xF;
            if (std::string(cipher) == "AES_CCM") {
                // A protected frame must never be a control frame, and must carry the bit value 2.
                EXPECT_NE(type, 2u) << seed;
                if (type == 0) {
                    EXPECT_EQ(subtype, 13u) << seed;
                }
                EXPECT_TRUE(fc & 2) << seed;
            } else {
                EXPECT_FALSE(fc & 2) << seed;
                if (type == 1) {
                    // A BIP data frame may only have subtypes of 2 and up.
                    EXPECT_GE(subtype, 2u) << seed;  // only null-data subtypes
                }
            }
            EXPECT_NE(type, 3u);
        }
    }
}

TEST(GenvecWifi, LengthRulesAndTheGivenKey) {
    struct row {
        const char* attributes;
        // Expected ICV length, CKEYLEN and stored key size. The last two differ when a longer key
        // is given whole.
        uint32_t icvlen, ckeylen, keybytes;
    } rows[] = {
        {"cipher=\"NULL_CIPHER\" auth=\"AES_CMAC\" ckeylen=\"16\"", 8, 16, 16},
        {"cipher=\"NULL_CIPHER\" auth=\"AES_GMAC\" ckeylen=\"16\"", 16, 16, 16},
        {"cipher=\"SM4_GCM\" icvlen=\"12\"", 12, 16, 16},
        {"cipher=\"AES_GCM\" ckeylen=\"32\"", 8, 32, 32},
        // A generated file's key is read back whole, as its record held it.
        {"cipher=\"AES_CCM\" ckeylen=\"16\" cipherkey=\"000102030405060708090A0B0C0D0E0F\"", 8, 16, 16},
        {"cipher=\"AES_GCM\" ckeylen=\"16\" "
         "cipherkey=\"000102030405060708090A0B0C0D0E0F000102030405060708090A0B0C0D0E0F\"",
         8, 16, 32},
    };
    for (const row& r : rows)
        for (uint64_t seed : {3u, 4u}) {
            SCOPED_TRACE(std::string(r.attributes) + " seed " + std::to_string(seed));
            qvtest::drawing d = draw(seed, "WIFI", "ENCAP", r.attributes);
            ASSERT_EQ(d.err, "");
            auto sa = d.record<qwifisa>();
            ASSERT_TRUE(sa);
            EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), r.icvlen);
            EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), r.ckeylen);
            const bytes key = sa->get_field<bytes>(CIPHERKEY);
            EXPECT_EQ(key.get_size(), r.keybytes);
            if (std::string(r.attributes).find("cipherkey") != std::string::npos) {
                // Only the first 16 bytes are compared, which covers both cipherkey rows.
                EXPECT_EQ(key.extract(0, 16), bytes(std::string("000102030405060708090A0B0C0D0E0F")));
            }
        }
    // BIP with a drawn 32-byte key: ICVLEN 16 whichever algorithm.
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        auto sa = draw(seed, "WIFI", "ENCAP", "cipher=\"NULL_CIPHER\" auth=\"AES_CMAC\"").record<qwifisa>();
        ASSERT_TRUE(sa);
        EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), sa->get_field<uint32_t>(CKEYLEN) == 16 ? 8u : 16u);
    }
}

TEST(GenvecWifi, ErrorsWithTheirSitesAndRefusedLengths) {
    struct row {
        const char* attributes;
        const char* message;  // after "In genvec::engine, "
    } rows[] = {
        {"name=\"wimaxsa\"", "on line 4380 for WIFI unknown attribute : name, with value of : WIMAXSA"},
        {"spi=\"5\"", "on line 4426 for Wifi/WiGig unknown attribute : spi, with value of : 5"},
        {"ckeylen=\"4000000000\" cipher=\"AES_CCM\"",
         "for WIFI the attribute ckeylen=4000000000 is refused: AES_CCM takes a key of 16, 24 or 32 bytes"},
        {"ckeylen=\"20\" cipher=\"AES_GCM\"",
         "for WIFI the attribute ckeylen=20 is refused: AES_GCM takes a key of 16, 24 or 32 bytes"},
        {"ckeylen=\"32\" cipher=\"SM4_CCM\"",
         "for WIFI the attribute ckeylen=32 is refused: SM4_CCM takes a key of 16 bytes"},
        {"icvlen=\"17\"", "for WIFI the attribute icvlen=17 is no integrity-value length (1 to 16 bytes)"},
        {"icvlen=\"0\"", "for WIFI the attribute icvlen=0 is no integrity-value length (1 to 16 bytes)"},
        {"cipher=\"SM4_GCM\" cipherkey=\"000102030405060708090A0B0C0D0E0F1011121314151617\"",
         "for WIFI the attribute cipherkey of 24 bytes is refused: SM4_GCM takes a key of 16 bytes"},
        {"cipher=\"AES_GCM\" ckeylen=\"16\" cipherkey=\"000102030405060708090A0B0C0D0E0F1011\"",
         "for WIFI the attribute cipherkey of 18 bytes is refused: AES_GCM takes a key of 16, 24 or 32 "
         "bytes"},
        {"dir=\"DECAP\" arlen=\"4000000000\"",
         "for WIFI the attribute arlen=4000000000 exceeds the widest anti-replay window of 1048576 bits"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.attributes);
        const std::string attrs = r.attributes;
        const bool decap = attrs.find("DECAP") != std::string::npos;
        // A row whose text contains DECAP is run as a receiving stream with only the oversized
        // arlen; the dir text in the row is not sent as an attribute.
        qvtest::drawing d =
            draw(1, "WIFI", decap ? "DECAP" : "ENCAP", decap ? "arlen=\"4000000000\"" : attrs);
        // The whole error text must match one line with the engine prefix, and the draw must end
        // with ERR_DRAW and no record.
        EXPECT_EQ(d.err, std::string("In genvec::engine, ") + r.message + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        EXPECT_FALSE(d.record<qwifisa>());
    }
}

// The written record read back equals the drawn one, for WiFi and WiGig, BIP
// and ciphers, sending and receiving streams.
TEST(GenvecWifi, RecordReadBackEqualsTheDrawnRecord) {
    for (const char* prot : {"WIFI", "WIGIG"})
        for (const char* dir : {"ENCAP", "DECAP"})
            for (const char* cipher : {"AES_CCM:SM4_CCM:AES_GCM:SM4_GCM", "NULL_CIPHER"}) {
                SCOPED_TRACE(std::string(prot) + " " + dir + " " + cipher);
                const std::string body =
                    std::string("<general seed=\"9\"/><stream number=\"2\" packets=\"2\">") +
                    "<protocol prot=\"" + prot + "\" dir=\"" + dir +
                    "\" replay=\"NORMAL\"><security name=\"wifisa\" arlen=\"32..200\" "
                    "cipher=\"" +
                    cipher + "\"/></protocol></stream>";
                auto [written, drawn] = qvtest::written_and_drawn<qwifisa>(body, "genvec_wifi_record.quorx");
                EXPECT_NE(written.find("wifisa"), std::string::npos);
                EXPECT_EQ(written, drawn);
                // The written record must name the protocol, WIFI or WIGIG, in its mode attribute.
                EXPECT_NE(written.find(std::string("mode=\"") + prot + "\""), std::string::npos) << written;
            }
}

// Generator input: a key given whole has the length ckeylen gives the key
// derived, or is refused naming it; at that length it moves no other draw.
TEST(GenvecWifi, GivenKeysAreWhatTheRecordSaysOrRefused) {
    // k16 is 16 bytes as 32 hex characters, and k24 extends it to 24 bytes.
    const std::string k16 = "000102030405060708090A0B0C0D0E0F", k24 = k16 + "1011121314151617";
    auto drawn = [](uint64_t seed, const std::string& dir, const std::string& attributes) {
        return qvtest::draw_input(seed, "WIFI", dir, "wifisa", attributes);
    };
    const struct {
        const char* dir;
        std::string attributes;
        const char* message;  // after "In genvec::engine, "
    } refused[] = {
        {"ENCAP", "cipher=\"AES_CCM\" ckeylen=\"16\" cipherkey=\"" + k16 + "10\"",
         "for WIFI the attribute cipherkey of 17 bytes is refused: the key of ckeylen=16 has 16 bytes"},
        {"DECAP", "cipher=\"AES_GCM\" ckeylen=\"16\" cipherkey=\"" + k24 + "\"",
         "for WIFI the attribute cipherkey of 24 bytes is refused: the key of ckeylen=16 has 16 bytes"},
        {"ENCAP", "cipher=\"NULL_CIPHER\" auth=\"AES_CMAC\" ckeylen=\"32\" cipherkey=\"" + k16 + "\"",
         "for WIFI the attribute cipherkey of 16 bytes is refused: the key of ckeylen=32 has 32 bytes"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.attributes);
        // Each refusal is checked at seed 5, with its full message naming the length ckeylen
        // implies.
        qvtest::expect_refused<qwifisa>(drawn(5, r.dir, r.attributes), r.message);
    }

    for (const char* cipher : {"cipher=\"AES_GCM\" ckeylen=\"24\"",
                               "cipher=\"NULL_CIPHER\" auth=\"AES_GMAC\" "
                               "ckeylen=\"16\""})
        for (uint64_t seed : {3u, 4u}) {
            // The key text is chosen to match the cipher's ckeylen: the 24-byte key for ckeylen
            // 24, the 16-byte key otherwise.
            const std::string key = std::string(cipher).find("24") != std::string::npos ? k24 : k16;
            SCOPED_TRACE(std::string(cipher) + " seed " + std::to_string(seed));
            qvtest::drawing d = drawn(seed, "ENCAP", std::string(cipher) + " cipherkey=\"" + key + "\"");
            ASSERT_EQ(d.err, "");
            // other is the same input without cipherkey, drawn from the same seed, to compare the
            // draws that follow the key.
            auto sa = d.record<qwifisa>(), other = drawn(seed, "ENCAP", cipher).record<qwifisa>();
            ASSERT_TRUE(sa && other);
            // Two hex characters per byte. For example, 48 characters give CKEYLEN 24.
            EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), key.size() / 2);
            EXPECT_EQ(sa->get_field<bytes>(CIPHERKEY).to_string(false, 0, false), key);
            // Equal addresses, PN, FCS and frame control show that the given key took the place of
            // the drawn one without shifting any later draw.
            for (field_t f : {PN, ADDR1, ADDR2, ADDR3, ADDR4})
                EXPECT_EQ(sa->get_field<uint64_t>(f), other->get_field<uint64_t>(f)) << field_name(f);
            EXPECT_EQ(sa->get_field<bool>(FCS), other->get_field<bool>(FCS));
            EXPECT_EQ(sa->get_field<uint16_t>(FRAMECTL), other->get_field<uint16_t>(FRAMECTL));
        }
}
