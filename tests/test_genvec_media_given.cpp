// SRTP, LTE and RLC streams given one key, salt, MKI, length or algorithm,
// the rest drawn, at sixteen seeds in both directions. Each input gets one
// verdict whatever the seed: taken, with the written record carrying what was
// given and lengths that count their arrays (and the packets replay PASSED
// from memory and from the generated file); or taken with one line naming a
// given value the chosen algorithm does not use, the record carrying what
// the packets use instead; or refused at every seed with one message naming
// the attribute. Only a value some drawn algorithms take may be refused where
// the seed drew another, and the message names that algorithm as drawn.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "doc_page.h"
#include "drawn_record.h"
#include "hex.h"
#include "pinned_files.h"
#include "qltesa.h"
#include "qsrtpsa.h"
#include "record_xml.h"
#include "replay_judge.h"
#include "replay_run.h"

using namespace Quorvex;

namespace {

using attributes = std::map<std::string, std::string>;

using qvtest::key;

// The attributes of a text of name="value" pairs.
attributes parsed(const std::string& pairs) { return qvtest::attributes_of("<x " + pairs + "/>"); }

enum class verdict {
    taken,    // at every seed, as given
    line,     // at every seed, with a line naming the attribute not used; `carried` as written
    refused,  // at every seed, with `message`
    drawn,    // taken, or refused naming the drawn algorithm: `message` and " (drawn)"
    written,  // taken as given at every seed; a given header value the drawn PDUs do not carry has its line
};

struct row {
    const char* prot;
    std::string given;  // the security attributes
    verdict is;
    std::string message;   // refused, drawn: the message's text; line: the line's text
    std::string carried;   // line: what the record writes instead, name="value" pairs
    std::string dir = "";  // the one direction the row holds for, or both
};

// The written record's lengths count its arrays, as a reader of the file takes them.
void expect_lengths_agree(const attributes& record) {
    for (auto [length, array] : {std::pair{"ckeylen", "cipherkey"}, std::pair{"akeylen", "authkey"},
                                 std::pair{"saltlen", "salt"}, std::pair{"mkilen", "mkidata"}}) {
        if (!record.count(length) || !record.count(array)) continue;
        EXPECT_EQ(record.at(length), std::to_string(record.at(array).size() / 2))
            << length << " beside " << array << " " << record.at(array);
    }
}

// What every record of a kind must say of itself, whatever was given: an
// SRTP profile whose name gives a key size has a key of that size, NULL_SRTP
// (whose packets carry no tag) no tag length, a CSRC count its list's; an LTE or
// RLC record without integrity (nor the SNOW-V AEAD) writes no MAC-I length.
void expect_consistent(const std::string& prot, const attributes& record) {
    if (prot == "SRTP") {
        const std::string& name = record.at("cipher");
        const char* size = name.find("256") != std::string::npos   ? "32"
                           : name.find("192") != std::string::npos ? "24"
                           : name.find("128") != std::string::npos ? "16"
                                                                   : nullptr;
        if (size) {
            EXPECT_EQ(record.at("ckeylen"), size) << name;
        }
        if (name == "NULL_SRTP") {
            EXPECT_EQ(record.at("icvlen"), "0");
        }
        // The header's CSRC count is the list's: the record says the same.
        EXPECT_EQ(record.at("cc"), std::to_string(record.count("csrc") ? record.at("csrc").size() / 8 : 0));
    } else if (record.at("auth") == "NULL_AUTH" && record.at("cipher") != "SNOWV_GCM") {
        EXPECT_EQ(record.at("icvlen"), "0");
    }
}

// The drawn record of the generation's one stream, as its file writes it.
attributes record_of(const qvtest::generation_result& g) {
    EXPECT_EQ(g.data->get_flows().size(), 1u);
    if (g.data->get_flows().empty()) return {};
    return qvtest::attributes_of(qvtest::record_text(*g.data->get_flows().begin()->second));
}

std::string body(const row& r, const char* dir) {
    return std::string("<stream name=\"g\" number=\"1\" packets=\"2\" datalen=\"1..60\"><protocol prot=\"") +
           r.prot + "\" dir=\"" + dir + "\" replay=\"NORMAL\"><security name=\"" +
           (std::string(r.prot) == "SRTP" ? "srtpsa" : "ltesa") + "\" " + r.given + "/></protocol></stream>";
}

std::vector<row> rows() {
    const std::string mki600 = key(600);
    std::string csrc15;
    for (int i = 1; i <= 15; ++i) csrc15 += "0000000" + std::string(1, "0123456789ABCDEF"[i]);
    return {
        // ---- SRTP: a given key, salt or MKI sets its length; a drawn profile carries it.
        {"SRTP", "cipherkey=\"" + key(16) + "\"", verdict::taken, "", ""},
        {"SRTP", "cipherkey=\"" + key(24) + "\"", verdict::taken, "", ""},
        {"SRTP", "cipherkey=\"" + key(32) + "\"", verdict::taken, "", ""},
        {"SRTP", "ckeylen=\"16\"", verdict::taken, "", ""},
        {"SRTP", "ckeylen=\"24\"", verdict::taken, "", ""},
        {"SRTP", "ckeylen=\"0\"", verdict::taken, "", ""},
        {"SRTP", "cipher=\"AES_CTR_SHA1\" ckeylen=\"32\"", verdict::taken, "", ""},
        {"SRTP", "authkey=\"" + key(64) + "\"", verdict::taken, "", ""},
        {"SRTP", "akeylen=\"64\"", verdict::taken, "", ""},
        {"SRTP", "salt=\"" + key(14) + "\"", verdict::taken, "", ""},
        {"SRTP", "salt=\"" + key(12) + "\"", verdict::taken, "", ""},
        {"SRTP", "saltlen=\"14\"", verdict::taken, "", ""},
        {"SRTP", "mkidata=\"0102030405\"", verdict::taken, "", ""},
        {"SRTP", "mki=\"true\" mkidata=\"0102030405\"", verdict::taken, "", ""},
        {"SRTP", "mki=\"true\"", verdict::taken, "", ""},
        {"SRTP", "mkilen=\"512\"", verdict::taken, "", ""},
        {"SRTP", "cipher=\"ARIA_192_CTR_HMAC_SHA1_80\" mkidata=\"A1A2\" authkey=\"" + key(20) + "\"",
         verdict::taken, "", ""},
        // What no profile takes, or the given profile does not.
        {"SRTP", "cipherkey=\"" + key(20) + "\"", verdict::refused,
         "for SRTP the attribute cipherkey of 20 bytes is refused: no profile takes a key of 20 bytes (AES "
         "and "
         "ARIA keys have 16, 24 or 32)",
         ""},
        {"SRTP", "akeylen=\"65\"", verdict::refused,
         "for SRTP the attribute akeylen=65 is refused: no profile takes an HMAC-SHA1 key of 65 bytes (up to "
         "64)",
         ""},
        {"SRTP", "mkidata=\"" + mki600 + "\"", verdict::refused,
         "for SRTP the attribute mkidata of 600 bytes is no MKI length (up to 512 bytes)", ""},
        {"SRTP", "cipher=\"AEAD_AES_256_GCM\" ckeylen=\"16\"", verdict::refused,
         "for SRTP the attribute ckeylen=16 is refused: AEAD_AES_256_GCM takes a key of 32 bytes", ""},
        {"SRTP", "cipher=\"ARIA_192_CTR_HMAC_SHA1_32\" cipherkey=\"" + key(32) + "\"", verdict::refused,
         "for SRTP the attribute cipherkey of 32 bytes is refused: ARIA_192_CTR_HMAC_SHA1_32 takes a key of "
         "24 "
         "bytes",
         ""},
        {"SRTP", "cipher=\"AES_CTR_SHA1\" ckeylen=\"32\" cipherkey=\"" + key(16) + "\"", verdict::refused,
         "for SRTP the attribute cipherkey of 16 bytes is refused: the key of ckeylen=32 has 32 bytes", ""},
        {"SRTP", "salt=\"" + key(12) + "\" mkidata=\"01\"", verdict::refused,
         "for SRTP the attributes salt of 12 bytes and mkidata of 1 bytes are refused together: no profile "
         "takes them all",
         ""},
        // Values the given profile does not use: one line, the record as the packets are.
        {"SRTP", "cipher=\"AEAD_AES_128_GCM\" authkey=\"" + key(20) + "\"", verdict::line,
         "for SRTP the attribute authkey=<40 characters> is not used (AEAD_AES_128_GCM takes no HMAC key): "
         "the "
         "file carries akeylen=0 and no HMAC key",
         "akeylen=\"0\" authkey=\"\""},
        {"SRTP", "cipher=\"AEAD_AES_256_CCM_8\" akeylen=\"20\"", verdict::line,
         "for SRTP the attribute akeylen=20 is not used (AEAD_AES_256_CCM_8 takes no HMAC key): the file "
         "carries "
         "akeylen=0 and no HMAC key",
         "akeylen=\"0\""},
        {"SRTP", "cipher=\"NULL_SRTP\" ckeylen=\"16\"", verdict::line,
         "for SRTP the attribute ckeylen=16 is not used (NULL_SRTP ciphers nothing): the file carries "
         "ckeylen=0 "
         "and no key",
         "ckeylen=\"0\""},
        {"SRTP", "cipher=\"AEAD_AES_128_CCM\" mki=\"true\"", verdict::line,
         "for SRTP the attribute mki=true is not used (AEAD_AES_128_CCM carries no MKI): the file carries "
         "mki=false",
         "mki=\"false\""},
        {"SRTP", "cipher=\"AES_CTR_SHA1\" mki=\"false\" mkidata=\"0102\"", verdict::line,
         "for SRTP the attribute mkidata=<4 characters> is not used (mki=false): the file carries no MKI",
         "mkilen=\"0\" mkidata=\"\""},
        {"SRTP", "ext=\"false\" exthdr=\"BEDE000112345678\"", verdict::line,
         "for SRTP the attribute exthdr=BEDE000112345678 is not used (ext=false): the file carries no header "
         "extension",
         "exthdr=\"\""},
        {"SRTP", "blksize=\"16\"", verdict::line,
         "for SRTP the attribute blksize=16 is not used (nothing is padded: pad is false unless given): the "
         "file carries no block size",
         "blksize=\"-\""},
        {"SRTP", "pad=\"false\" blksize=\"16\"", verdict::line,
         "for SRTP the attribute blksize=16 is not used (without pad=true nothing is padded): the file "
         "carries no block size",
         "blksize=\"-\""},
        // The version number 2 stands in the header octet as 128.
        {"SRTP", "ver=\"2\"", verdict::line,
         "for SRTP the attribute ver=2 is not used (ver is the first header octet, where version 2 stands as "
         "128): the file carries ver=128",
         "ver=\"128\""},
        // A word that is no bool is named whether or not the drawn profile reads it.
        {"SRTP", "mki=\"maybe\"", verdict::line,
         "the attribute mki=maybe is not true or false: the value drawn for it stays", "mki=\"*\""},
        // A header extension given asks for one.
        {"SRTP", "exthdr=\"BEDE000112345678\"", verdict::taken, "", ""},
        // A tag length some profiles have: the drawn profile is one of them.
        {"SRTP", "icvlen=\"10\"", verdict::taken, "", ""},
        {"SRTP", "icvlen=\"4\"", verdict::taken, "", ""},
        {"SRTP", "icvlen=\"16\"", verdict::taken, "", ""},
        {"SRTP", "icvlen=\"0\"", verdict::taken, "", ""},
        {"SRTP", "icvlen=\"7\"", verdict::refused,
         "for SRTP the attribute icvlen=7 is refused: no profile takes a tag of 7 bytes (tags have 4, 8, 10, "
         "12 or 16, NULL_SRTP none)",
         ""},
        {"SRTP", "cipher=\"AEAD_AES_128_GCM\" icvlen=\"8\"", verdict::refused,
         "for SRTP the attribute icvlen=8 is refused: AEAD_AES_128_GCM takes a tag of 16 bytes", ""},
        {"SRTP", "cipher=\"NULL_SRTP\" icvlen=\"16\"", verdict::line,
         "for SRTP the attribute icvlen=16 is not used (NULL_SRTP carries no tag): the file carries icvlen=0",
         "icvlen=\"0\""},
        // The header counts its CSRCs: a list given alone sets cc, one given
        // with cc has cc words.
        {"SRTP", "csrc=\"00000001\"", verdict::taken, "", ""},
        {"SRTP", "csrc=\"" + csrc15 + "\"", verdict::taken, "", ""},
        {"SRTP", "cc=\"2\" csrc=\"DEADBEEF00000002\"", verdict::taken, "", ""},
        {"SRTP", "csrc=\"000000010002\"", verdict::refused,
         "for SRTP the attribute csrc of 6 bytes is refused: a CSRC list is whole 4-byte words", ""},
        {"SRTP", "csrc=\"" + csrc15 + "00000010\"", verdict::refused,
         "for SRTP the attribute csrc of 64 bytes is refused: a header counts up to 15 CSRCs (60 bytes)", ""},
        {"SRTP", "cc=\"3\" csrc=\"0000000100000002\"", verdict::refused,
         "for SRTP the attribute csrc of 8 bytes is refused: cc=3 counts 12 bytes of CSRCs", ""},
        {"SRTP", "cc=\"0\" csrc=\"00000001\"", verdict::refused,
         "for SRTP the attribute csrc of 4 bytes is refused: cc=0 counts 0 bytes of CSRCs", ""},

        // The record's mode names its packets' kind: SRTP or nothing.
        {"SRTP", "mode=\"SRTP\"", verdict::taken, "", ""},
        {"SRTP", "mode=\"DRIVER\"", verdict::refused,
         "for SRTP the attribute mode=DRIVER is refused: an SRTP record is of mode SRTP", ""},
        {"SRTP", "mode=\"wifi\"", verdict::refused,
         "for SRTP the attribute mode=WIFI is refused: an SRTP record is of mode SRTP", ""},

        // ---- LTE and RLC: keys set their lengths; a drawn algorithm carries them.
        {"LTE", "cipher=\"AES_CTR\" cipherkey=\"" + key(32) + "\"", verdict::taken, "", ""},
        {"RLC", "cipher=\"AES_CTR\" cipherkey=\"" + key(24) + "\"", verdict::taken, "", ""},
        {"LTE", "cipherkey=\"" + key(32) + "\"", verdict::taken, "", ""},
        {"RLC", "cipherkey=\"" + key(16) + "\"", verdict::taken, "", ""},
        {"LTE", "ckeylen=\"32\"", verdict::taken, "", ""},
        {"LTE", "authkey=\"" + key(32) + "\"", verdict::taken, "", ""},
        {"RLC", "auth=\"AES_CMAC\" authkey=\"" + key(32) + "\"", verdict::taken, "", ""},
        {"LTE", "akeylen=\"32\"", verdict::taken, "", ""},
        {"LTE", "cipherkey=\"" + key(20) + "\"", verdict::refused,
         "for LTE the attribute cipherkey of 20 bytes is refused: no cipher takes a key of 20 bytes (SNOWE "
         "and "
         "ZUCE take 16, AES_CTR 16, 24 or 32, SNOWV and SNOWV_GCM 32)",
         ""},
        {"RLC", "cipher=\"ZUCE\" ckeylen=\"32\"", verdict::refused,
         "for RLC the attribute ckeylen=32 is refused: ZUCE takes a key of 16 bytes", ""},
        {"LTE", "auth=\"SNOWVA\" authkey=\"" + key(16) + "\"", verdict::refused,
         "for LTE the attribute authkey of 16 bytes is refused: SNOWVA takes a key of 32 bytes", ""},
        // Given algorithms and lengths the other draws keep.
        {"LTE", "snlen=\"7\"", verdict::taken, "", ""},
        {"LTE", "snlen=\"16\"", verdict::taken, "", ""},
        {"LTE", "datctrl=\"0\" pdutype=\"0\"", verdict::taken, "", ""},
        {"LTE", "snlen=\"16\" pdutype=\"0\"", verdict::written, "", ""},
        {"RLC", "snlen=\"7\"", verdict::taken, "", ""},
        {"LTE", "auth=\"ZUCA\"", verdict::taken, "", ""},
        {"RLC", "auth=\"AES_CMAC\"", verdict::taken, "", ""},
        {"LTE", "cipher=\"ZUCE\"", verdict::taken, "", ""},
        {"RLC", "datctrl=\"0\" cipher=\"SNOWE\" auth=\"SNOWA\"", verdict::taken, "", ""},
        {"LTE", "auth=\"NULL_AUTH\" icvlen=\"0\"", verdict::taken, "", ""},
        {"RLC", "cipher=\"NULL_CIPHER\" auth=\"NULL_AUTH\" icvlen=\"0\"", verdict::taken, "", ""},
        // Values the given algorithms or PDU type do not use.
        {"LTE", "auth=\"NULL_AUTH\" icvlen=\"4\"", verdict::taken, "", ""},
        {"LTE", "auth=\"NULL_AUTH\" icvlen=\"5\"", verdict::refused,
         "for LTE the attributes auth=NULL_AUTH and icvlen=5 are refused together: no cipher takes them all",
         ""},
        {"LTE", "cipher=\"AES_CTR\" auth=\"NULL_AUTH\" icvlen=\"4\"", verdict::line,
         "for LTE the attribute icvlen=4 is not used (NULL_AUTH adds no MAC-I): the file carries icvlen=0",
         "icvlen=\"0\""},
        {"LTE", "cipher=\"SNOWV_GCM\" auth=\"ZUCA\"", verdict::line,
         "for LTE the attribute auth=ZUCA is not used (SNOWV_GCM carries its own tag): the file carries "
         "auth=NULL_AUTH",
         "auth=\"NULL_AUTH\""},
        {"RLC", "cipher=\"NULL_CIPHER\" cipherkey=\"" + key(16) + "\"", verdict::line,
         "for RLC the attribute cipherkey=<32 characters> is not used (NULL_CIPHER ciphers nothing): the "
         "file "
         "carries ckeylen=0 and no key",
         "ckeylen=\"0\" cipherkey=\"\""},
        {"LTE", "datctrl=\"0\" pdutype=\"1\" cipher=\"ZUCE\"", verdict::line,
         "for LTE the attribute cipher=ZUCE is not used (control PDUs of pdutype=1 carry no protection): the "
         "file "
         "carries cipher=NULL_CIPHER",
         "cipher=\"NULL_CIPHER\""},
        // Names of the table that the engine does not run.
        {"LTE", "cipher=\"AES_CCM\"", verdict::refused,
         "for LTE the attribute cipher=AES_CCM is refused: AES_CCM is no cipher LTE runs (SNOWE, ZUCE, "
         "AES_CTR, SNOWV_GCM, SNOWV or NULL_CIPHER)",
         ""},
        {"RLC", "cipher=\"SNOWE:AES_GCM\"", verdict::refused,
         "for RLC the attribute cipher=SNOWE:AES_GCM is refused: AES_GCM is no cipher RLC runs (SNOWE, ZUCE, "
         "AES_CTR, SNOWV_GCM, SNOWV or NULL_CIPHER)",
         ""},
        {"RLC", "auth=\"AES_GMAC\"", verdict::refused,
         "for RLC the attribute auth=AES_GMAC is refused: AES_GMAC is no integrity algorithm RLC runs "
         "(SNOWA, "
         "ZUCA, AES_CMAC, SNOWVA or NULL_AUTH)",
         ""},
        // A number read in part is read so at every seed: a control PDU type
        // or an RLC header extension above 3 draws the PDUs that take it.
        {"LTE", "pdutype=\"6x\"", verdict::line,
         "the attribute pdutype=6x is not a number of 8 bits: it is read as 6", "pdutype=\"6\""},
        {"RLC", "pdutype=\"6x\"", verdict::line,
         "the attribute pdutype=6x is not a number of 8 bits: it is read as 6", "pdutype=\"6\""},
        {"RLC", "hdrext=\"12x\"", verdict::line,
         "the attribute hdrext=12x is not a number of 8 bits: it is read as 12", "hdrext=\"12\""},
        {"RLC", "snlen=\"12\" hdrext=\"5\"", verdict::written, "", ""},
        {"LTE", "datctrl=\"false\" pdutype=\"4\"", verdict::refused,
         "for LTE the attribute pdutype=4 is no control PDU type (0 to 3)", ""},
        {"RLC", "datctrl=\"true\" snlen=\"12\" hdrext=\"5\"", verdict::refused,
         "for RLC the attribute hdrext=5 is no header extension of the two bits an RLC AM data header has "
         "for it",
         ""},
        // Status-report numbers have snlen bits, as the sequence number.
        {"LTE", "datctrl=\"true\" snlen=\"7\" fms=\"200\"", verdict::refused,
         "for LTE the attribute fms=200 is out of range with snlen=7: it takes 0..127 (a sequence number of "
         "7 bits)",
         ""},
        {"RLC", "snlen=\"12\" hrw=\"4096\"", verdict::refused,
         "for RLC the attribute hrw=4096 is out of range with snlen=12: it takes 0..4095 (a sequence number "
         "of 12 bits)",
         ""},
        {"LTE", "datctrl=\"0\" snlen=\"12\" pdutype=\"2\" nmp=\"4095\" hrw=\"4095\" fms=\"4095\"",
         verdict::written, "", ""},
        // Numbers no PDU kind the input allows can hold beside the rest given:
        // one wording at every seed, naming what was given (datctrl too, where
        // the other PDUs would have taken them).
        {"LTE", "pdutype=\"0\" hfni=\"33554432\"", verdict::refused,
         "for LTE the attributes hfni=33554432 and pdutype=0 are refused together: no sequence-number length "
         "of LTE PDUs takes them all",
         "", "DOWNLINK"},
        {"LTE", "datctrl=\"false\" fms=\"100\" hfni=\"16777216\"", verdict::refused,
         "for LTE the attributes hfni=16777216, fms=100 and datctrl=false are refused together: no "
         "sequence-number length of LTE PDUs takes them all",
         ""},
        {"LTE", "pdutype=\"5\" hfni=\"33554432\"", verdict::refused,
         "for LTE the attributes hfni=33554432 and pdutype=5 are refused together: no sequence-number length "
         "of LTE PDUs takes them all",
         ""},
        {"RLC", "datctrl=\"true\" hdrext=\"5\" fms=\"200\"", verdict::refused,
         "for RLC the attributes fms=200, datctrl=true and hdrext=5 are refused together: no sequence-number "
         "length of RLC PDUs takes them all",
         ""},
        {"RLC", "hfni=\"33554432\"", verdict::refused,
         "for RLC the attribute hfni=33554432 is out of range in every RLC PDU: it takes 0..33554431 (the 25 "
         "bits COUNT keeps of it beside a sequence number of 7 bits)",
         ""},
        // MAC-I lengths of some algorithms.
        {"LTE", "icvlen=\"8\"", verdict::drawn, "for LTE the attribute icvlen=8 is refused: ", ""},
        {"RLC", "icvlen=\"0\"", verdict::drawn, "for RLC the attribute icvlen=0 is refused: ", ""},
    };
}

const char* const kDirections[][2] = {{"ENCAP", "DECAP"}, {"UPLINK", "DOWNLINK"}};

// The given values as the written record must carry them: hex in upper case
// ("-": not written at all).
void expect_carried(const attributes& record, const attributes& given) {
    for (const auto& [name, value] : given) {
        if (value == "*") continue;  // drawn: any
        if (value == "-") {
            EXPECT_FALSE(record.count(name)) << name;
            continue;
        }
        ASSERT_TRUE(record.count(name)) << name;
        std::string want = value;
        if (name == "cipherkey" || name == "authkey" || name == "salt" || name == "mkidata")
            for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(record.at(name), want) << name;
    }
}

}  // namespace

namespace {

// One seed's generation of a row, judged; a taken or a refused-as-drawn
// verdict is counted.
void judge(const row& r, const char* dir, uint64_t seed, int& taken, int& refused_drawn) {
    const qvtest::generation_result g = qvtest::generated_in_memory(body(r, dir), seed);
    if (r.is == verdict::refused) {
        EXPECT_NE(g.errcode, 0u);
        EXPECT_EQ(g.err, "In genvec::engine, " + r.message + "\n");
        return;
    }
    if (r.is == verdict::drawn && g.errcode != 0) {
        ++refused_drawn;
        EXPECT_EQ(g.err.rfind("In genvec::engine, " + r.message, 0), 0u) << g.err;
        EXPECT_NE(g.err.find(" (drawn) takes "), std::string::npos) << g.err;
        return;
    }
    ++taken;
    ASSERT_EQ(g.errcode, 0u) << g.err;
    ASSERT_TRUE(g.data);
    const attributes record = record_of(g);
    ASSERT_FALSE(record.empty());
    attributes carried = parsed(r.given);
    if (r.is == verdict::line) {
        EXPECT_EQ(g.err, "In genvec, " + r.message + "\n");
        for (const auto& [name, value] : parsed(r.carried)) carried[name] = value;
    } else if (r.is == verdict::written) {
        for (const std::string& line : qvtest::lines_of(g.err)) {
            std::smatch m;
            const bool named = std::regex_search(line, m,
                                                 std::regex("^In genvec, for " + std::string(r.prot) +
                                                            " the attribute ([a-z]+)=[^ ]* is not used \\("));
            EXPECT_TRUE(named && carried.count(m[1])) << line;
        }
    } else {
        EXPECT_EQ(g.err, "");
    }
    expect_carried(record, carried);
    expect_lengths_agree(record);
    expect_consistent(r.prot, record);
}

}  // namespace

TEST(GenvecMediaGiven, EachInputHasOneVerdictAtEverySeedInBothDirections) {
    for (const row& r : rows()) {
        const bool srtp = std::string(r.prot) == "SRTP";
        for (const char* dir : kDirections[srtp ? 0 : 1]) {
            if (!r.dir.empty() && r.dir != dir) continue;
            int taken = 0, refused_drawn = 0;
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(r.prot) + " " + dir + " " + r.given.substr(0, 120) + " seed " +
                             std::to_string(seed));
                judge(r, dir, seed, taken, refused_drawn);
            }
            if (r.is == verdict::drawn) {
                EXPECT_GT(taken, 0) << r.given << " " << dir;
                EXPECT_GT(refused_drawn, 0) << r.given << " " << dir;
            }
        }
    }
}

// An HFN that only control PDUs of snlen 5 have room for, beside a cipher
// and a control PDU type that would drop it: the seed's datctrl decides, and
// a refusal says so; a seed that drew control PDUs takes it, naming the cipher
// they do not use.
TEST(GenvecMediaGiven, ARefusalTheDrawnPduKindDecidesSaysItWasDrawn) {
    // A receiving stream refuses the empty status reports at every seed (above).
    const char* const dir = "UPLINK";
    int taken = 0, refused = 0;
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const qvtest::generation_result g = qvtest::generated_in_memory(
            body({"LTE", "hfni=\"33554432\" pdutype=\"0\" cipher=\"AES_CTR\"", verdict::drawn, "", ""}, dir),
            seed);
        if (g.errcode != 0) {
            ++refused;
            EXPECT_TRUE(std::regex_match(
                g.err,
                std::regex("In genvec::engine, for LTE the attribute hfni=33554432 is out of range with "
                           "datctrl=1 \\(drawn\\) and snlen=[0-9]+ \\(drawn\\): it takes 0\\.\\.[0-9]+ "
                           "\\(the [0-9]+ bits COUNT keeps of it\\)\n")))
                << g.err;
            continue;
        }
        ++taken;
        EXPECT_NE(g.err.find("for LTE the attribute cipher=AES_CTR is not used (control PDUs of pdutype=0 "
                             "carry no protection)"),
                  std::string::npos)
            << g.err;
    }
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
}

// The inputs taken replay PASSED, from memory and from their generated file,
// both directions, at two seeds.
TEST(GenvecMediaGiven, TakenInputsReplayPassedFromMemoryAndFromTheirFile) {
    int n = 0;
    for (const row& r : rows()) {
        if (r.is != verdict::taken && r.is != verdict::line && r.is != verdict::written) continue;
        const bool srtp = std::string(r.prot) == "SRTP";
        for (const char* dir : kDirections[srtp ? 0 : 1])
            for (uint64_t seed : {3u, 11u}) {
                SCOPED_TRACE(std::string(r.prot) + " " + dir + " " + r.given.substr(0, 120) + " seed " +
                             std::to_string(seed));
                const qvtest::both_ways g = qvtest::expect_replays_alike_or_refused(
                    body(r, dir), seed, "media_given_" + std::to_string(n++));
                // The record read back from the file is the one drawn into memory.
                if (g.memory.data && g.file.data) {
                    EXPECT_EQ(record_of(g.file), record_of(g.memory));
                }
            }
    }
}

// Records without a tag now write its length as 0; files written before, with
// 4 (LTE and RLC without integrity) or 16 (NULL_SRTP), still read and replay
// PASSED with the packets the input makes today.
TEST(GenvecMediaGiven, FilesWithTheEarlierTaglessLengthsStillReplayPassed) {
    const struct {
        const char* prot;
        const char* dir;
        const char* given;
        const char* earlier;
    } files[] = {
        {"LTE", "UPLINK", "cipher=\"SNOWE\" auth=\"NULL_AUTH\" datctrl=\"1\"", "icvlen=\"4\""},
        {"LTE", "DOWNLINK", "cipher=\"ZUCE\" auth=\"NULL_AUTH\" datctrl=\"1\"", "icvlen=\"4\""},
        {"RLC", "UPLINK", "cipher=\"AES_CTR\" auth=\"NULL_AUTH\" datctrl=\"1\"", "icvlen=\"4\""},
        {"SRTP", "ENCAP", "cipher=\"NULL_SRTP\"", "icvlen=\"16\""},
        {"SRTP", "DECAP", "cipher=\"NULL_SRTP\"", "icvlen=\"16\""},
    };
    int n = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(std::string(f.prot) + " " + f.dir + " " + f.given);
        const row r{f.prot, f.given, verdict::taken, "", ""};
        const std::string tag = testing::TempDir() + "media_earlier_" + std::to_string(n++);
        qvtest::replayed_input in;
        in.memory = qvtest::generated_in_memory(body(r, f.dir), 7);
        in.file = qvtest::written_to_file(body(r, f.dir), 7, tag + ".quorx");
        ASSERT_EQ(in.file.errcode, 0u) << in.file.err;
        // The file as it was written before.
        std::string& text = in.file.file;
        size_t at = text.find("icvlen=\"0\"");
        ASSERT_NE(at, std::string::npos);
        for (; at != std::string::npos; at = text.find("icvlen=\"0\"", at))
            text.replace(at, std::strlen("icvlen=\"0\""), f.earlier);
        auto back = std::make_shared<tinyxml2::XMLDocument>();
        ASSERT_EQ(back->Parse(text.c_str()), tinyxml2::XML_SUCCESS);
        in.file.err += qvtest::stderr_of([&] {
            Quorvex::genvec reader(back, nullptr, 0);
            reader.get(in.file.data);
        });
        ASSERT_TRUE(in.memory.data && in.file.data);
        EXPECT_EQ(in.file.err, "");  // read without a complaint
        qvtest::bench_setup setup;
        setup.responders = 2;
        in.from_memory = qvtest::run_bench(in.memory.data, tag + "_memory.log", setup);
        in.from_file = qvtest::run_bench(in.file.data, tag + "_file.log", setup);
        std::remove((tag + "_memory.log").c_str());
        std::remove((tag + "_file.log").c_str());
        in.replayed = true;
        const qvtest::verdict v = qvtest::judged(in);
        EXPECT_EQ(v.is, qvtest::verdict::passed) << v.why;
    }
}

namespace {

// A given value the stream does not use: a replay list LTE and RLC have no
// window for, a window on a sending stream, a block size without padding.
// The lines are after "In genvec, for KIND the attribute ", by direction
// (sending, receiving); none where the value is used.
struct unused_row {
    const char* prot;
    const char* replay;
    std::string given;
    std::vector<std::string> lines[2];
    std::string base = "";               // given in both runs compared
    std::vector<std::string> kept = {};  // written as given, in no PDU: compared blanked
};

// The sidelink fields given, and their lines where the PDUs do not carry them.
const std::string kSidelinkWithout = "pgkindex=\"5\" ptkident=\"258\"",
                  kSidelinkWith = "sdutype=\"1\" kdid=\"772\"",
                  kSidelink = kSidelinkWithout + " " + kSidelinkWith;
const std::vector<std::string> kSidelinkNames = {"pgkindex", "ptkident", "sdutype", "kdid"};
const char* const kWithout = "without integrity carry it): the file carries PDUs without it";
const char* const kWith = "with integrity carry it): the file carries PDUs without it";
const std::vector<std::string> kLines = {
    std::string("pgkindex=5 is not used (only LTE sidelink data PDUs, of 16-bit sequence numbers, ") +
        kWithout,
    std::string("ptkident=258 is not used (only LTE sidelink data PDUs, of 16-bit sequence numbers, ") +
        kWithout,
    std::string("sdutype=1 is not used (only LTE sidelink data PDUs, of 16-bit sequence numbers, ") + kWith,
    std::string("kdid=772 is not used (only LTE sidelink data PDUs, of 16-bit sequence numbers, ") + kWith};
const std::vector<std::string> kPlainLines = {kLines[0], kLines[1]}, kProtectedLines = {kLines[2], kLines[3]};

const std::vector<unused_row>& unused_rows() {
    static const std::vector<unused_row> rows = {
        {"SRTP",
         "NORMAL",
         "arlen=\"64\"",
         {{"arlen=64 is not used (a sending stream keeps no anti-replay window): the file carries arlen=0"},
          {}}},
        {"SRTP",
         "NORMAL",
         "blksize=\"0\"",
         {{"blksize=0 is not used (nothing is padded: pad is false unless given): the file carries no block "
           "size"},
          {"blksize=0 is not used (nothing is padded: pad is false unless given): the file carries no block "
           "size"}}},
        // Padded, 0 pads with the count byte alone: used.
        {"SRTP", "NORMAL", "pad=\"true\" blksize=\"0\"", {{}, {}}},
        {"LTE",
         "NORMAL:REPLAY:LATE",
         "",
         {{"replay=NORMAL:REPLAY:LATE is not used (LTE keeps no anti-replay window): the file carries no "
           "anti-replay condition"},
          {"replay=NORMAL:REPLAY:LATE is not used (LTE keeps no anti-replay window): the file carries no "
           "anti-replay condition"}}},
        {"RLC",
         "REPLAY",
         "",
         {{"replay=REPLAY is not used (RLC keeps no anti-replay window): the file carries no anti-replay "
           "condition"},
          {"replay=REPLAY is not used (RLC keeps no anti-replay window): the file carries no anti-replay "
           "condition"}}},
        {"LTE",
         "NORMAL",
         "bitmaplen=\"64\"",
         {{"bitmaplen=64 is not used (LTE keeps no anti-replay window): the file carries bitmaplen=0"},
          {"bitmaplen=64 is not used (LTE keeps no anti-replay window): the file carries bitmaplen=0"}}},
        {"RLC",
         "NORMAL",
         "bitmaplen=\"32\" bitmap=\"FFFFFFFF\"",
         {{"bitmaplen=32 is not used (RLC keeps no anti-replay window): the file carries bitmaplen=0",
           "bitmap=FFFFFFFF is not used (RLC keeps no anti-replay window): the file carries no bitmap"},
          {"bitmaplen=32 is not used (RLC keeps no anti-replay window): the file carries bitmaplen=0",
           "bitmap=FFFFFFFF is not used (RLC keeps no anti-replay window): the file carries no bitmap"}}},
        // What the record carries: nothing to say.
        {"LTE", "NORMAL", "bitmaplen=\"0\"", {{}, {}}},
        // The sidelink fields: only LTE data PDUs of snlen 16 carry them,
        // two without integrity, two with it.
        {"LTE", "NORMAL", kSidelink, {kLines, kLines}, "datctrl=\"true\" snlen=\"12\"", kSidelinkNames},
        {"LTE",
         "NORMAL",
         kSidelink,
         {kLines, kLines},
         "datctrl=\"false\" snlen=\"16\" pdutype=\"3\"",
         kSidelinkNames},
        {"RLC", "NORMAL", kSidelink, {kLines, kLines}, "", kSidelinkNames},
        // At snlen 16, the two the PDUs carry are given in both runs compared.
        {"LTE",
         "NORMAL",
         kSidelinkWith,
         {kProtectedLines, kProtectedLines},
         "datctrl=\"true\" snlen=\"16\" cipher=\"AES_CTR\" auth=\"NULL_AUTH\" " + kSidelinkWithout,
         {"sdutype", "kdid"}},
        {"LTE",
         "NORMAL",
         kSidelinkWithout,
         {kPlainLines, kPlainLines},
         "datctrl=\"true\" snlen=\"16\" cipher=\"AES_CTR\" auth=\"AES_CMAC\" " + kSidelinkWith,
         {"pgkindex", "ptkident"}},
        {"LTE",
         "NORMAL",
         kSidelinkWithout,
         {kPlainLines, kPlainLines},
         "datctrl=\"true\" snlen=\"16\" cipher=\"SNOWV_GCM\" " + kSidelinkWith,
         {"pgkindex", "ptkident"}},
    };
    return rows;
}

// A generated file with the values of these attributes left out.
std::string blanked(std::string file, const std::vector<std::string>& attributes) {
    for (const std::string& a : attributes)
        file = std::regex_replace(file, std::regex(" " + a + "=\"[^\"]*\""), " " + a + "=\"\"");
    return file;
}

std::string unused_body(const char* prot, const char* dir, const char* replay, const std::string& given) {
    return std::string("<stream name=\"g\" number=\"1\" packets=\"3\" datalen=\"1..60\"><protocol prot=\"") +
           prot + "\" dir=\"" + dir + "\" replay=\"" + replay + "\"><security name=\"" +
           (std::string(prot) == "SRTP" ? "srtpsa" : "ltesa") + "\" " + given + "/></protocol></stream>";
}

}  // namespace

// Each at 16 seeds, both directions: one line per value not used at every
// seed, and the generated file byte for byte the one made without it; no
// line where it is used.
TEST(GenvecMediaGiven, ValuesTheStreamDoesNotUseAreNamedAndChangeNoByte) {
    const std::string path = testing::TempDir() + "media_unused.quorx";
    for (const unused_row& r : unused_rows()) {
        const bool srtp = std::string(r.prot) == "SRTP";
        for (int receiving = 0; receiving < 2; ++receiving) {
            const char* dir = kDirections[srtp ? 0 : 1][receiving];
            const std::string kind = r.prot;
            std::string lines;
            for (const std::string& line : r.lines[receiving])
                lines += "In genvec, for " + kind + " the attribute " + line + "\n";
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(r.prot) + " " + dir + " replay=" + r.replay + " " + r.base + " " +
                             r.given + " seed " + std::to_string(seed));
                const qvtest::generation_result g = qvtest::written_to_file(
                    unused_body(r.prot, dir, r.replay, r.base + " " + r.given), seed, path);
                ASSERT_EQ(g.errcode, 0u) << g.err;
                ASSERT_NE(g.file.find("<expect"), std::string::npos);
                EXPECT_EQ(g.err, lines);
                if (lines.empty()) continue;
                const qvtest::generation_result without =
                    qvtest::written_to_file(unused_body(r.prot, dir, "NORMAL", r.base), seed, path);
                EXPECT_EQ(blanked(g.file, r.kept), blanked(without.file, r.kept));
            }
        }
    }
}

namespace {

struct pinned_row {
    const char* prot;
    const char* dir;
    const char* given;
    std::vector<uint64_t> seeds;  // those that took it before a given number steered datctrl
    const char* hash;
};

}  // namespace

// Inputs with a number given that drawn PDUs must have room for, at the
// seeds that took them before such a number steered a drawn datctrl: the
// same files byte for byte (only a draw that would be refused is redrawn).
TEST(GenvecMediaGiven, InputsTakenBeforeAGivenNumberSteeredDatctrlKeepTheirBytes) {
    const pinned_row rows[] = {
        {"RLC",
         "UPLINK",
         R"(hfni="2000000")",
         {3, 6, 8},
         "5f4aca20e605a69809c6431659af9ba0060205997c6525c2099f60810ef153e5"},
        {"RLC",
         "DOWNLINK",
         R"(hfni="2000000")",
         {3, 6, 8},
         "d366a3665f4f524c80112df0498cb21fbb7b03d2aa5e3594b918d402817d3fd1"},
        {"RLC",
         "UPLINK",
         R"(hfni="1048576")",
         {3, 6, 8},
         "e315135794e9929ba29a7d0f890fc251b92462ff9f02e05a87e2805749d8902c"},
        {"RLC",
         "DOWNLINK",
         R"(hfni="1048576")",
         {3, 6, 8},
         "90aa98ac12e12e23956a2cbed1e2e82c866579de3c78a74d70ae7b72fcecefb8"},
        {"RLC",
         "UPLINK",
         R"(hfni="33554431")",
         {3, 6, 8},
         "77058abf771cf529933f72bd7ef63a993875466afc0a1cb65f16740d401274ce"},
        {"RLC",
         "DOWNLINK",
         R"(hfni="33554431")",
         {3, 6, 8},
         "adfa9537c6ecfdfd62632032a52c35cceaf8ad0d7b9890ee8d4c02a1ddc860e5"},
        {"RLC",
         "UPLINK",
         R"(hfni="1048575")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "a335c63e0f10f48a7c030389e6a94acd0f02ca295034ffe744082bbb2f9ae7b9"},
        {"RLC",
         "DOWNLINK",
         R"(hfni="1048575")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "929d15b15876b89683a7a5a0565a4b965b3ebfd6e7120adcbaaf043c57763eee"},
        {"RLC",
         "UPLINK",
         R"(datctrl="true" hfni="2000000")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "bb0655c4bd9079892a7cf57d6f0f35e66fb29845bb88387283ad4a5f35ba05d2"},
        {"RLC",
         "DOWNLINK",
         R"(datctrl="true" hfni="2000000")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "4976bcc94a3fc93962104d69004e9f37d563cf409b5db1f62a3e288b8cef92df"},
        {"RLC",
         "UPLINK",
         R"(fms="4095")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "357e375cb7cde512ddabcf276ec1ee45f74f2d788ec1839945ecd6554c5c6eb8"},
        {"RLC",
         "DOWNLINK",
         R"(fms="4095")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "51e54b51c16d3e8bbda67253e7ec7c2fa390e704fcc6b7ef9eaf4db5adc2db7c"},
        {"RLC",
         "UPLINK",
         R"(hrw="100" nmp="4095")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "09fe7e35b8fdab66228c8a7ff7d79925430efa21607c4ce1d1cfb1ec6564b2bc"},
        {"RLC",
         "DOWNLINK",
         R"(hrw="100" nmp="4095")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "8a2b8d7d83891a58d135d476e8c170019937d4cc11b3a48b458b00e61224bfe2"},
        {"LTE",
         "UPLINK",
         R"(hfni="33554432")",
         {1, 2, 4, 5, 7},
         "9eee2490868c13d726694781ecbfbdd43e082112dfe24a8178e89da330795625"},
        {"LTE",
         "DOWNLINK",
         R"(hfni="33554432")",
         {1, 2, 4, 5, 7},
         "bbd99296a5f8d3d552b10f7f1e64d92c09c389c8c1f045bd7f3165a59ab5da92"},
        {"LTE",
         "UPLINK",
         R"(hfni="134217727")",
         {1, 2, 4, 5, 7},
         "7d546ec04a9bb202d51cc6604b2e26adff8b27bd4abbf0cbde12ab28a9e93bcd"},
        {"LTE",
         "DOWNLINK",
         R"(hfni="134217727")",
         {1, 2, 4, 5, 7},
         "658b530724977ba7247ece35bdb01e66cdb954cff2b052a29517c939641bd6aa"},
        {"LTE",
         "UPLINK",
         R"(hfni="33554431")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "59681f4d20ac255b4483c057a13b7d0563208459aaf19d23504e9c2c2fc52247"},
        {"LTE",
         "DOWNLINK",
         R"(hfni="33554431")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "16015ddc70fe47017dd3356672be2f31ab1bea89d57736e7abe78d7c9f66867c"},
        {"LTE",
         "UPLINK",
         R"(hfni="16384")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "0260365cb026bbd8dd0f3207afb34eb4d70017bd95379c75a101b81f0c8ce907"},
        {"LTE",
         "DOWNLINK",
         R"(hfni="16384")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "51630157034e588a532137fde83a040c63bafea12e404eb6534f4537d6bce663"},
        {"LTE",
         "UPLINK",
         R"(datctrl="false" hfni="33554432")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "84ad3e8a1cfcb5d1c46eee66510890ea6d744cdba515bb9182e69525be080ec5"},
        {"LTE",
         "DOWNLINK",
         R"(datctrl="false" hfni="33554432")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "d84674abc7b65787a64590b7b5ae82fbab0749fc1bd37aa097497d610c167cc6"},
        {"LTE",
         "UPLINK",
         R"(fms="262143")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "855f697003ef71d4cc9999209837668df4b28d9ac1546cd571ac892ca1112ad0"},
        {"LTE",
         "DOWNLINK",
         R"(fms="262143")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "aa8cb06d0df9a3e109367d7ed36be2d32256f51ba43b5091fd8220404633debb"},
        {"LTE",
         "UPLINK",
         R"(snlen="5" hfni="33554432")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "1f6c426621888127a5e34e1a449a1ca9d4ca97034b8223cddd084b49043c867b"},
        {"LTE",
         "DOWNLINK",
         R"(snlen="5" hfni="33554432")",
         {1, 2, 3, 4, 5, 6, 7, 8},
         "97785eb568ac537b6e9d3ffe5b98ef8db949b5a261678cbad6a32b4d08624429"},
    };
    std::vector<qvtest::pinned_input> pins;
    for (const pinned_row& r : rows)
        pins.push_back(
            {std::string("<stream number=\"1\" packets=\"3\" datalen=\"8..64\"><protocol prot=\"") + r.prot +
                 "\" dir=\"" + r.dir + "\"><security name=\"ltesa\" " + r.given + "/></protocol></stream>",
             r.seeds, r.hash});
    qvtest::expect_pinned(pins);
}
