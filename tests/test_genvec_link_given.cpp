// What a user gives a MACsec, 802.11 or WiMAX stream decides whether it is
// taken, never the seed: a key given without its length gives that length (a
// drawn suite or cipher that cannot take it is drawn again among those that
// can), a given algorithm name is kept, and what no choice takes is refused at
// every seed naming it. A given value the configuration does not use, or that
// the drawing replaces, gets one line on standard error naming it and what the
// file carries. Taken inputs replay PASSED from memory and from their file.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "drawn_record.h"
#include "genvec_input.h"
#include "hex.h"
#include "pinned_files.h"
#include "qmacsecsa.h"
#include "qwifisa.h"
#include "qwimaxsa.h"
#include "record_xml.h"
#include "replay_judge.h"

using namespace Quorvex;

namespace {

using qvtest::key;
using qvtest::record_name;
using qvtest::written;

const uint64_t kSeeds = 16;
const char* const kDirections[] = {"ENCAP", "DECAP"};

// check(dir, seed, drawing, written record) for an input at every seed, both ways.
template <class Check>
void each_seed(const char* prot, const std::string& attributes, const Check& check) {
    for (const char* dir : kDirections)
        for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
            SCOPED_TRACE(std::string(prot) + " " + dir + " " + attributes + " seed " + std::to_string(seed));
            const qvtest::drawing d = qvtest::draw_input(seed, prot, dir, record_name(prot), attributes);
            check(dir, seed, d, written(d));
        }
}

struct given_row {
    const char* prot;
    std::string attributes;
    uint32_t length;      // the key length the record writes; 0: refused
    std::string key;      // the key the record writes, when one is given
    const char* names;    // what the record names (cipher/auth, or the MACsec suite) contains
    std::string refusal;  // after "In genvec::engine, ", when refused
};

const std::string k16 = key(16), k24 = key(24), k32 = key(32), k20 = key(20);

const given_row kGiven[] = {
    // A key alone sets its length; a drawn suite follows it (its numbering kept).
    {"MACSEC", "sakey=\"" + k32 + "\"", 32, k32, "256", ""},
    {"MACSEC", "sakey=\"" + k16 + "\"", 16, k16, "128", ""},
    {"MACSEC", "mode=\"NULL_MACSEC\" sakey=\"" + k32 + "\"", 32, k32, "NULL_MACSEC", ""},
    {"MACSEC", "keylen=\"32\" sakey=\"" + k32 + "\"", 32, k32, "256", ""},
    {"MACSEC", "sakey=\"" + k24 + "\"", 0, "", "",
     "for MACSEC the attribute sakey of 24 bytes is refused: AES-GCM keys have 16 or 32 bytes"},
    {"MACSEC", "mode=\"AES_GCM_XPN_128\" sakey=\"" + k32 + "\"", 0, "", "",
     "for MACSEC the attribute sakey of 32 bytes is refused: AES_GCM_XPN_128 takes a key of 16 bytes"},
    {"MACSEC", "salt=\"" + key(11) + "\"", 0, "", "",
     "for MACSEC the attribute salt of 11 bytes is refused: the XPN salt has 12 bytes"},
    // A drawn cipher that cannot take the key (SM4, 16 bytes only) is drawn again.
    {"WIFI", "cipherkey=\"" + k16 + "\"", 16, k16, "", ""},
    {"WIFI", "cipherkey=\"" + k24 + "\"", 24, k24, "", ""},
    {"WIGIG", "cipherkey=\"" + k32 + "\"", 32, k32, "", ""},
    {"WIFI", "cipher=\"AES_CCM\" cipherkey=\"" + k16 + "\"", 16, k16, "AES_CCM/NULL_AUTH", ""},
    {"WIFI", "ckeylen=\"24\"", 24, "", "", ""},
    {"WIGIG", "ckeylen=\"32\" cipherkey=\"" + k32 + "\"", 32, k32, "", ""},
    {"WIFI", "cipher=\"SM4_GCM\" cipherkey=\"" + k24 + "\"", 0, "", "",
     "for WIFI the attribute cipherkey of 24 bytes is refused: SM4_GCM takes a key of 16 bytes"},
    {"WIFI", "cipherkey=\"" + k20 + "\"", 0, "", "",
     "for WIFI the attribute cipherkey of 20 bytes is refused: NULL_CIPHER, AES_CCM and AES_GCM take a key "
     "of 16, 24 or 32 bytes, SM4_CCM and SM4_GCM of 16 bytes"},
    {"WIFI", "ckeylen=\"16\" cipherkey=\"" + k32 + "\"", 0, "", "",
     "for WIFI the attribute cipherkey of 32 bytes is refused: the key of ckeylen=16 has 16 bytes"},
    // NULL_CIPHER, or a BIP algorithm, given alone is a BIP stream.
    {"WIFI", "cipher=\"NULL_CIPHER\"", 0, "", "NULL_CIPHER/AES_", ""},
    {"WIGIG", "cipher=\"null_cipher\" cipherkey=\"" + k32 + "\"", 32, k32, "NULL_CIPHER/AES_", ""},
    {"WIFI", "auth=\"AES_GMAC\"", 0, "", "NULL_CIPHER/AES_GMAC", ""},
    // Names the engine does not run.
    {"WIFI", "auth=\"HMAC_SHA1\"", 0, "", "",
     "for WIFI the attribute auth=HMAC_SHA1 is refused: BIP protects a frame with AES_CMAC or AES_GMAC only"},
    {"WIFI", "kdfalg=\"AES_CMAC\"", 0, "", "",
     "for WIFI the attribute kdfalg=AES_CMAC is refused: the 802.11 KDF runs HMAC_SHA1, HMAC_SHA2_256, "
     "HMAC_SHA2_384 or HMAC_SHA2_512"},
    {"WIFI", "cipher=\"AES_CBC\"", 0, "", "",
     "for WIFI the attribute cipher=AES_CBC is refused: a frame is protected with NULL_CIPHER, AES_CCM, "
     "SM4_CCM, AES_GCM or SM4_GCM only"},
    {"WIFI", "mode=\"TLS\"", 0, "", "",
     "for WIFI the attribute mode=TLS is refused: an 802.11 record is of mode WIFI or WIGIG"},
    // WiMAX: AES-CCM takes 24 and 32 bytes, SM4-CCM only 16.
    {"WIMAX", "cipherkey=\"" + k24 + "\"", 24, k24, "AES_CCM", ""},
    {"WIMAX", "cipherkey=\"" + k32 + "\"", 32, k32, "AES_CCM", ""},
    {"WIMAX", "cipher=\"AES_CCM\" cipherkey=\"" + k32 + "\"", 32, k32, "AES_CCM", ""},
    {"WIMAX", "cipherkey=\"" + k16 + "\"", 16, k16, "", ""},
    {"WIMAX", "ckeylen=\"24\"", 24, "", "AES_CCM", ""},
    {"WIMAX", "cipher=\"SM4_CCM\" cipherkey=\"" + k32 + "\"", 0, "", "",
     "for WIMAX the attribute cipherkey of 32 bytes is refused: SM4_CCM takes a key of 16 bytes"},
    {"WIMAX", "cipherkey=\"" + k20 + "\"", 0, "", "",
     "for WIMAX the attribute cipherkey of 20 bytes is refused: AES_CCM takes a key of 16, 24 or 32 bytes, "
     "SM4_CCM of 16 bytes"},
    {"WIMAX", "cipher=\"NULL_CIPHER\"", 0, "", "",
     "for WIMAX the attribute cipher=NULL_CIPHER is refused: a PDU is encrypted with AES_CCM or SM4_CCM "
     "only"},
    // A list naming one of them is refused whichever name the seed would draw from it.
    {"WIMAX", "cipher=\"AES_CCM:NULL_CIPHER\"", 0, "", "",
     "for WIMAX the attribute cipher=AES_CCM:NULL_CIPHER is refused: a PDU is encrypted with AES_CCM or "
     "SM4_CCM only"},
    {"WIFI", "cipher=\"AES_CCM:AES_CBC\"", 0, "", "",
     "for WIFI the attribute cipher=AES_CCM:AES_CBC is refused: a frame is protected with NULL_CIPHER, "
     "AES_CCM, SM4_CCM, AES_GCM or SM4_GCM only"},
    {"WIGIG", "auth=\"AES_CMAC:HMAC_SHA1\"", 0, "", "",
     "for WIFI the attribute auth=AES_CMAC:HMAC_SHA1 is refused: BIP protects a frame with AES_CMAC or "
     "AES_GMAC only"},
};

}  // namespace

// Each input at 16 seeds, sending and receiving: taken at every seed with the
// record writing the key and its length as given, or refused at every seed
// with the same words.
TEST(GenvecLinkGiven, TakenOrRefusedAtEverySeed) {
    for (const given_row& r : kGiven)
        each_seed(r.prot, r.attributes, [&](const char*, uint64_t, const qvtest::drawing& d, auto record) {
            if (!r.refusal.empty()) {
                EXPECT_EQ(d.err, "In genvec::engine, " + r.refusal + "\n");
                EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
                EXPECT_TRUE(record.empty());
                return;
            }
            EXPECT_EQ(d.err, "");
            if (record.empty()) {
                ADD_FAILURE() << "no record";
                return;
            }
            const bool macsec = std::string(r.prot) == "MACSEC";
            const std::string length = record[macsec ? "keylen" : "ckeylen"];
            const std::string array = record[macsec ? "sakey" : "cipherkey"];
            // The length the record writes is its key's.
            EXPECT_EQ(length, std::to_string(array.size() / 2));
            if (r.length) {
                EXPECT_EQ(length, std::to_string(r.length));
            }
            if (!r.key.empty()) {
                EXPECT_EQ(array, r.key);
            }
            const std::string names =
                macsec ? record["mode"]
                       : record["cipher"] + (std::string(r.prot) == "WIMAX" ? "" : "/" + record["auth"]);
            EXPECT_NE(names.find(r.names), std::string::npos) << names;
        });
}

namespace {

const char* const kAbsent = "(absent)";

struct line_row {
    const char* prot;
    const char* dir;
    std::string attributes;
    std::vector<std::string> lines;              // each after "In genvec, for KIND the attribute "
    std::map<std::string, std::string> carried;  // attributes the record writes (kAbsent: none)
};

const line_row kLines[] = {
    // A salt, SSCI or XPN with usext clear: no XPN, so none of them.
    {"MACSEC",
     "DECAP",
     "mode=\"AES_GCM_256\" usext=\"false\" salt=\"" + key(12) + "\" ssci=\"5\" xpn=\"7\"",
     {"ssci=5 is not used (usext=false): the file carries no ssci",
      "xpn=7 is not used (usext=false): the file carries no xpn",
      "salt=<24 characters> is not used (usext=false): the file carries no salt"},
     {{"salt", kAbsent}, {"ssci", kAbsent}, {"xpn", kAbsent}, {"usext", "false"}}},
    // An XPN suite numbers by XPN whatever usext says.
    {"MACSEC",
     "ENCAP",
     "usext=\"false\" mode=\"AES_GCM_XPN_256\"",
     {"usext=false is not used (AES_GCM_XPN_256 numbers by XPN): the file carries usext true"},
     {{"usext", "true"}}},
    // Given alone, it draws a suite without XPN: taken at every seed.
    {"MACSEC", "ENCAP", "usext=\"false\"", {}, {{"usext", "false"}, {"salt", kAbsent}}},
    {"MACSEC", "DECAP", "usext=\"false\" keylen=\"32\"", {}, {{"usext", "false"}, {"mode", "AES_GCM_256"}}},
    // The consistency of cipher and BIP replaces what was given.
    {"WIFI",
     "ENCAP",
     "cipher=\"AES_GCM\" auth=\"AES_CMAC\"",
     {"auth=AES_CMAC is not used (cipher=AES_GCM protects the frame body, without BIP): the file carries "
      "auth NULL_AUTH"},
     {{"cipher", "AES_GCM"}, {"auth", "NULL_AUTH"}}},
    {"WIGIG",
     "DECAP",
     "cipher=\"NULL_CIPHER\" auth=\"NULL_AUTH\"",
     {"cipher=NULL_CIPHER is not used (auth=NULL_AUTH leaves NULL_CIPHER no BIP algorithm): the file "
      "carries cipher AES_CCM"},
     {{"cipher", "AES_CCM"}, {"auth", "NULL_AUTH"}}},
    // A key given whole is not derived.
    {"WIFI",
     "DECAP",
     "kdfalg=\"HMAC_SHA1\" cipherkey=\"" + key(16) + "\"",
     {"kdfalg=HMAC_SHA1 is not used (cipherkey gives the key whole): the file carries the key given"},
     {{"cipherkey", key(16)}}},
    // Header fields a plain management frame does not carry; a WiFi frame has no control extension.
    {"WIFI",
     "ENCAP",
     "cipher=\"AES_CCM\" framectl=\"0\" addr4=\"4\" qosctl=\"5\" htctl=\"6\" sppcap=\"true\" ctlext=\"SSW\"",
     {"addr4=4 is not used (framectl=0 has no fourth address): the file carries frames without it",
      "qosctl=5 is not used (framectl=0 is no QoS data frame): the file carries frames without it",
      "htctl=6 is not used (framectl=0 adds no HT control): the file carries frames without it",
      "sppcap=true is not used (framectl=0 is no QoS data frame): the file carries frames without it",
      "ctlext=SSW is not used (a WIFI frame has no control frame extension): the file carries frames "
      "without it"},
     {{"addr4", "4"}, {"qosctl", "5"}, {"htctl", "6"}}},
    // A QoS data frame with four addresses and HT control carries them all.
    {"WIFI",
     "DECAP",
     "cipher=\"AES_CCM\" framectl=\"4547\" addr4=\"4\" qosctl=\"5\" htctl=\"6\" sppcap=\"true\"",
     {},
     {{"addr4", "4"}, {"qosctl", "5"}, {"htctl", "6"}, {"sppcap", "true"}}},
    // The generic header has no FID or EH bit, the advanced one only those.
    {"WIMAX",
     "DECAP",
     "mode=\"OFDM\" fid=\"3\" eh=\"true\" type=\"1\"",
     {"fid=3 is not used (OFDM sends a generic header, without it): the file carries PDUs without it",
      "eh=true is not used (OFDM sends a generic header, without it): the file carries PDUs without it"},
     {{"fid", "3"}, {"type", "1"}}},
    // Each frame carries the short length of its own payload, 0 for the
    // payloads of 50 to 512 bytes drawn here: a given sl is written, and
    // named unless it is that.
    {"MACSEC",
     "ENCAP",
     "sl=\"5\"",
     {"sl=5 is not used (each frame carries the short length of its own payload: its length below 48 "
      "bytes, else 0): the file carries frames with SL 0"},
     {{"sl", "5"}}},
    {"MACSEC", "DECAP", "sl=\"0\"", {}, {{"sl", "0"}}},
    {"WIMAX",
     "ENCAP",
     "mode=\"AGMH_OFDMA\" fid=\"3\" cid=\"9\"",
     {"cid=9 is not used (AGMH_OFDMA sends an advanced header, without it): the file carries PDUs without "
      "it"},
     {{"fid", "3"}}},
};

// Standard error of the lines, in order.
std::string lines_of(const line_row& r) {
    const std::string kind = std::string(r.prot) == "WIGIG" ? "WIFI" : r.prot;
    std::string text;
    for (const std::string& line : r.lines)
        text += "In genvec, for " + kind + " the attribute " + line + "\n";
    return text;
}

}  // namespace

// One line per given value not used or replaced, naming it and what the file
// carries; the values the configuration uses get none.
TEST(GenvecLinkGiven, ValuesNotUsedAreNamedOnce) {
    for (const line_row& r : kLines)
        for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
            SCOPED_TRACE(std::string(r.prot) + " " + r.dir + " " + r.attributes + " seed " +
                         std::to_string(seed));
            const qvtest::drawing d =
                qvtest::draw_input(seed, r.prot, r.dir, record_name(r.prot), r.attributes);
            EXPECT_EQ(d.err, lines_of(r));
            auto record = written(d);
            ASSERT_FALSE(record.empty());
            for (const auto& [name, value] : r.carried)
                EXPECT_EQ(record.count(name) ? record[name] : kAbsent, value) << name;
        }
}

// What depends on a drawn choice: a salt alone is taken where usext is drawn
// true and named where it is drawn false; a header field where the drawn
// frame control leaves it out. Both happen within the seeds.
TEST(GenvecLinkGiven, ValuesADrawnChoiceDoesNotUseAreNamed) {
    const std::string salt = key(12);
    int with = 0, without = 0;
    for (const char* dir : kDirections)
        for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
            SCOPED_TRACE(std::string(dir) + " seed " + std::to_string(seed));
            const qvtest::drawing d = qvtest::draw_input(seed, "MACSEC", dir, "macsecsa",
                                                         "mode=\"AES_GCM_128\" salt=\"" + salt + "\"");
            auto record = written(d);
            ASSERT_FALSE(record.empty());
            if (record["usext"] == "true") {
                ++with;
                EXPECT_EQ(d.err, "");
                EXPECT_EQ(record["salt"], salt);
            } else {
                ++without;
                EXPECT_EQ(d.err,
                          "In genvec, for MACSEC the attribute salt=<24 characters> is not used (usext "
                          "(drawn) is false): the file carries no salt\n");
                EXPECT_EQ(record.count("salt"), 0u);
            }
        }
    EXPECT_GT(with, 0);
    EXPECT_GT(without, 0);

    int named = 0;
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        const qvtest::drawing d = qvtest::draw_input(seed, "WIFI", "ENCAP", "wifisa", "addr4=\"4\"");
        auto record = written(d);
        ASSERT_FALSE(record.empty());
        const uint16_t fc = static_cast<uint16_t>(std::stoul(record["framectl"]));
        if ((fc & 0x30C0) == 0x10C0) {
            EXPECT_EQ(d.err, "");
        } else {
            ++named;
            EXPECT_EQ(d.err, "In genvec, for WIFI the attribute addr4=4 is not used (the frame control " +
                                 std::to_string(fc) +
                                 " (drawn) has no fourth address): the file carries frames without it\n");
        }
    }
    EXPECT_GT(named, 0);
}

namespace {

// A window given to a stream that keeps none. `sending` is the line after
// "In genvec, for KIND the attribute " for the sending direction; the
// receiving (DECAP) stream uses what was given, without a line.
struct window_row {
    const char* prot;
    std::string attributes;
    std::vector<std::string> sending;
    std::map<std::string, std::string> received;  // what the receiving stream's record carries
};

const char* const kNoWindow = "is not used (a sending stream keeps no anti-replay window): the file carries ";

const window_row kWindows[] = {
    {"MACSEC", "arlen=\"64\"", {std::string("arlen=64 ") + kNoWindow + "arlen=0"}, {{"arlen", "64"}}},
    {"WIFI",
     "arlen=\"32\" arwin=\"0F0E0D0C\"",
     {std::string("arlen=32 ") + kNoWindow + "arlen=0",
      std::string("arwin=0F0E0D0C ") + kNoWindow + "no arwin"},
     {{"arlen", "32"}, {"arwin", "0F0E0D0C"}}},
    {"WIGIG", "arlen=\"2048\"", {std::string("arlen=2048 ") + kNoWindow + "arlen=0"}, {{"arlen", "2048"}}},
    {"WIMAX", "arlen=\"64\"", {std::string("arlen=64 ") + kNoWindow + "arlen=0"}, {{"arlen", "64"}}},
    // 0 is what a sending stream carries: nothing to say.
    {"WIMAX", "arlen=\"0\"", {}, {{"arlen", "0"}}},
};

}  // namespace

// A window given to a sending stream gets one line per attribute at every
// seed, and the stream is the one drawn without it, record for record; a
// receiving stream keeps the window given, without a line.
TEST(GenvecLinkGiven, AWindowGivenToASendingStreamIsNamed) {
    for (const window_row& r : kWindows)
        each_seed(
            r.prot, r.attributes, [&](const char* dir, uint64_t seed, const qvtest::drawing& d, auto record) {
                ASSERT_FALSE(record.empty()) << d.err;
                if (std::string(dir) == "DECAP") {
                    EXPECT_EQ(d.err, "");
                    for (const auto& [name, value] : r.received) EXPECT_EQ(record[name], value) << name;
                    return;
                }
                const std::string kind = std::string(r.prot) == "WIGIG" ? "WIFI" : r.prot;
                std::string lines;
                for (const std::string& line : r.sending)
                    lines += "In genvec, for " + kind + " the attribute " + line + "\n";
                EXPECT_EQ(d.err, lines);
                // Not used: the record is the one drawn without the window.
                EXPECT_EQ(record,
                          written(qvtest::draw_input(seed, r.prot, dir, record_name(r.prot), "")));
            });
}

// Every taken input of the tables above, generated in memory and through its
// file and replayed from each: every packet passes.
TEST(GenvecLinkGiven, TakenInputsReplay) {
    std::vector<qvtest::taken_input> taken;
    for (const given_row& r : kGiven)
        for (const char* dir : kDirections)
            if (r.refusal.empty()) taken.push_back({r.prot, dir, r.attributes});
    for (const line_row& r : kLines) taken.push_back({r.prot, r.dir, r.attributes});
    qvtest::expect_taken_inputs_replay(taken, record_name, "link_given");
}

namespace {

// One MACsec stream whose payloads of `datalen` bytes the frames' SL follows.
std::string sl_body(const char* dir, const std::string& datalen, const std::string& attributes) {
    return "<stream number=\"1\" packets=\"4\" datalen=\"" + datalen + "\"><protocol prot=\"MACSEC\" dir=\"" +
           dir + "\" replay=\"NORMAL\"><security name=\"macsecsa\" " + attributes + "/></protocol></stream>";
}

// The SL octet of every frame of a generated MACsec file, read from the frame
// (a sending stream's expected output, a receiving stream's input): after the
// addresses and the record's VLAN tags, the SecTAG's EtherType (checked to be
// the record's), TCI/AN, then SL. A frame not read so is named in `unread`.
std::vector<int> frame_short_lengths(const std::string& file, std::string& unread) {
    std::vector<int> sls;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(file.c_str()) != tinyxml2::XML_SUCCESS) {
        unread += " the file does not parse";
        return sls;
    }
    for (const tinyxml2::XMLElement* stream = doc.RootElement()->FirstChildElement("stream"); stream;
         stream = stream->NextSiblingElement("stream")) {
        const tinyxml2::XMLElement* sec =
            stream->FirstChildElement("protocol")->FirstChildElement("security");
        const bool sending = std::string(sec->Attribute("dir")) == "ENCAP";
        const size_t at =
            12 + 4 * ((sec->UnsignedAttribute("vlantag1") != 0) + (sec->UnsignedAttribute("vlantag2") != 0));
        const unsigned ethtype = sec->UnsignedAttribute("ethtype");
        for (const tinyxml2::XMLElement* e = stream->FirstChildElement(sending ? "expect" : "input"); e;
             e = e->NextSiblingElement(sending ? "expect" : "input")) {
            const tinyxml2::XMLElement* data = e->FirstChildElement("data");
            const qarray<uint8_t> frame = qvtest::hex(data && data->GetText() ? data->GetText() : "");
            if (frame.get_size() < at + 4 || unsigned(frame[at] << 8 | frame[at + 1]) != ethtype) {
                unread += std::string(" ") + e->Attribute("name");
                continue;
            }
            sls.push_back(frame[at + 3]);
        }
    }
    return sls;
}

// What the frames of a stream carry, in the words of a line naming a given
// sl, from the SLs its frames carry at several seeds: empty when each carries
// the given one.
std::string carried_by_frames(const std::vector<int>& sls, int given) {
    const std::set<int> distinct(sls.begin(), sls.end());
    if (distinct.size() > 1) return "frames whose SL follows each payload's length";
    if (distinct.empty() || *distinct.begin() == given) return "";
    return "frames with SL " + std::to_string(*distinct.begin());
}

}  // namespace

// A given sl is named, with what the frames carry, unless every frame of the
// stream carries it (its payload lengths fix one SL): in both directions at
// several seeds, the record writing it as given. What the line says is held
// to the SL octets the frames of the file carry across the seeds. Payload
// ranges from 0 hold frames of SL 0 beside others: those stay named.
TEST(GenvecLinkGiven, AGivenSlIsNamedUnlessEveryFrameCarriesIt) {
    const struct {
        const char* datalen;
        const char* sl;
        std::string carried;  // after "the file carries "; empty: no line
    } cases[] = {
        {"1..120", "5", "frames whose SL follows each payload's length"},
        {"1..120", "0", "frames whose SL follows each payload's length"},
        {"48..200", "0", ""},
        {"48..200", "47", "frames with SL 0"},
        {"30", "30", ""},
        {"30", "31", "frames with SL 30"},
        {"60:47", "47", "frames whose SL follows each payload's length"},
        {"49:100:48", "0", ""},
        {"0", "0", ""},
        {"47..48", "47", "frames whose SL follows each payload's length"},
        {"0..120", "0", "frames whose SL follows each payload's length"},
        {"0..120", "10", "frames whose SL follows each payload's length"},
        {"0..47", "0", "frames whose SL follows each payload's length"},
        {"0..47", "47", "frames whose SL follows each payload's length"},
        {"0..48", "0", "frames whose SL follows each payload's length"},
        {"0..1", "0", "frames whose SL follows each payload's length"},
        {"0..0", "0", ""},
        {"0..0", "3", "frames with SL 0"},
        {"48..48", "0", ""},
        {"48..48", "5", "frames with SL 0"},
        {"1..47", "0", "frames whose SL follows each payload's length"},
        {"1..47", "1", "frames whose SL follows each payload's length"},
        {"47..47", "47", ""},
        {"0:48", "0", ""},
        {"0:48:200", "7", "frames with SL 0"},
        {"0:47", "0", "frames whose SL follows each payload's length"},
        {"0:0", "0", ""},
        {"5:5", "5", ""},
    };
    const std::string path = testing::TempDir() + "link_sl.quorx";
    for (const auto& c : cases)
        for (const char* dir : kDirections) {
            std::vector<int> sls;  // of every frame at every seed
            for (uint64_t seed : {1u, 2u, 3u}) {
                const std::string body = sl_body(dir, c.datalen, "sl=\"" + std::string(c.sl) + "\"");
                SCOPED_TRACE(body + " seed " + std::to_string(seed));
                const qvtest::generation_result g = qvtest::written_to_file(body, seed, path);
                ASSERT_EQ(g.errcode, 0u) << g.err;
                EXPECT_EQ(g.err, c.carried.empty()
                                     ? ""
                                     : "In genvec, for MACSEC the attribute sl=" + std::string(c.sl) +
                                           " is not used (each frame carries the short length of its own "
                                           "payload: its length below 48 bytes, else 0): the file carries " +
                                           c.carried + "\n");
                EXPECT_NE(g.file.find(" sl=\"" + std::string(c.sl) + "\""), std::string::npos);
                std::string unread;
                const std::vector<int> carried = frame_short_lengths(g.file, unread);
                EXPECT_EQ(unread, "");
                EXPECT_EQ(carried.size(), 4u);
                sls.insert(sls.end(), carried.begin(), carried.end());
            }
            EXPECT_EQ(carried_by_frames(sls, std::stoi(c.sl)), c.carried)
                << c.datalen << " sl=" << c.sl << " " << dir << ": the frames carry SL "
                << testing::PrintToString(sls);
        }
}

// Inputs giving sl, the frames' SL following each payload: the files they
// gave before a given sl was named, byte for byte.
TEST(GenvecLinkGiven, AGivenSlMovesNoByte) {
    const struct {
        const char* dir;
        const char* sl;
        const char* hash;
    } rows[] = {
        {"ENCAP", "5", "3bdd988331fa708ce09fd14b5d1e327b0ff8be7eed22883e0dbd68ad313cf5af"},
        {"DECAP", "5", "f15ab79c61e8b803ff4e2388f9b5a03b3d5f9c6b91947c6724d5ccb780371ff9"},
        {"ENCAP", "0", "0bca54804e056923028325e1fc74241c39f11fae57a47c904ac02f5944f90042"},
        {"DECAP", "0", "0979fbc98a2cb3bacbe0b2cfbb5346cb5f52843b64ab1d187395a261cafebe4f"},
        {"ENCAP", "47", "815e5d9e999423ba40590fc530113de4e8f8cef8c62757fd497ff242d3c0d9b5"},
        {"DECAP", "47", "809532656c845a5b5c72c5dbb0160cdb2e70e1f6dd7897f300a134ed3ded7b51"},
        {"ENCAP", "255", "608a1bdfd424c0f482829728ff544245364b41464dd170324339b409100b4a3a"},
        {"DECAP", "255", "75e06b46392704f0ee10ac3a9a89f995afbdd44914d723dabfa3f4682b12ec57"},
    };
    std::vector<qvtest::pinned_input> pins;
    for (const auto& r : rows)
        pins.push_back({sl_body(r.dir, "1..120", "sl=\"" + std::string(r.sl) + "\""), {1, 2, 3, 4}, r.hash});
    qvtest::expect_pinned(pins);
}
