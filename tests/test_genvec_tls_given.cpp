// What a user gives an SSL/TLS/DTLS or TLS 1.3 stream decides whether it is
// taken, never the seed: a key, salt or IV given whole is used by the suite
// drawn, drawn again among the suites that take it when the first draw cannot,
// or not used (one line naming the drawn suite) when that suite has no such
// part; a MAC key given whole sets akeylen; what no suite takes is refused at
// every seed naming it; a length only some suites take is refused where the
// drawn one cannot, naming that suite with " (drawn)". A given value the
// records do not use gets one line naming it and what the file carries.
// Taken inputs replay PASSED from memory and from their file.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "drawn_record.h"
#include "genvec_input.h"
#include "hex.h"
#include "pinned_files.h"
#include "qtlsa.h"
#include "qtlsa13.h"
#include "record_xml.h"
#include "replay_judge.h"

using namespace Quorvex;

namespace {

using qvtest::key;
using qvtest::record_name;
using qvtest::written;

// Each length and the array it measures: a record writes them alike (an IV
// drawn per record is written empty).
void expect_lengths_agree(std::map<std::string, std::string> record) {
    for (auto [length, array] : {std::make_pair("ckeylen", "cipherkey"), std::make_pair("akeylen", "authkey"),
                                 std::make_pair("saltlen", "salt"), std::make_pair("ivlen", "iv")}) {
        if (!record.count(length) || (std::string(array) == "iv" && record["randiv"] == "true")) continue;
        EXPECT_EQ(record[length], std::to_string(record[array].size() / 2)) << length;
    }
}

const uint64_t kSeeds = 16;
const char* const kDirections[] = {"ENCAP", "DECAP"};

const std::string k3 = key(3), k4 = key(4), k8 = key(8), k12 = key(12), k16 = key(16), k20 = key(20),
                  k24 = key(24), k32 = key(32), k48 = key(48), k129 = key(129);

// What a drawn suite without the part says, per array: "(S (drawn) has no ...)".
std::map<std::string, std::string> kPartNames = {
    {"cipherkey", "cipher key"}, {"authkey", "HMAC key"}, {"salt", "salt"}, {"iv", "IV"}};
// The length attribute of each array.
std::map<std::string, std::string> kLengthOf = {
    {"cipherkey", "ckeylen"}, {"authkey", "akeylen"}, {"salt", "saltlen"}, {"iv", "ivlen"}};

struct given_row {
    const char* prot;
    std::string attributes;
    std::map<std::string, std::string> writes;  // the record's attributes when taken (and the array used)
    std::string refusal;  // refused at every seed: standard error after "In genvec::engine, "
    // An array the drawn suite may lack: then it is not used, with the line
    // naming that suite, and the record writes it empty at length 0.
    std::string unused;
    // Refused where the drawn suite cannot take the value: the words before
    // and after the suite's name and " (drawn)", and the suites where it is.
    std::string refused_before, refused_after, refused_suites;
};

// Taken at every seed, the record writing `writes`; `unused`: an array the drawn suite may lack.
given_row taken(const char* prot, const std::string& attributes, std::map<std::string, std::string> writes,
                const std::string& unused = "") {
    return {prot, attributes, std::move(writes), "", unused, "", "", ""};
}
given_row refused(const char* prot, const std::string& attributes, const std::string& refusal) {
    return {prot, attributes, {}, refusal, "", "", "", ""};
}
given_row refused_where(const char* prot, const std::string& attributes,
                        std::map<std::string, std::string> writes, const std::string& before,
                        const std::string& after, const std::string& suites) {
    return {prot, attributes, std::move(writes), "", "", before, after, suites};
}

const std::string cbc_sha = "ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\" ";

const given_row kGiven[] = {
    // A MAC key given whole sets akeylen: an HMAC takes a key of any length.
    taken("TLS", cbc_sha + "authkey=\"" + k20 + "\"", {{"akeylen", "20"}, {"authkey", k20}}),
    taken("TLS", "ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA256\" authkey=\"" + k32 + "\"",
          {{"akeylen", "32"}, {"authkey", k32}}),
    taken("TLS", "ciphersuite=\"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384\" authkey=\"" + k48 + "\"",
          {{"akeylen", "48"}, {"authkey", k48}}),
    taken("TLS", cbc_sha + "akeylen=\"20\" authkey=\"" + k20 + "\"", {{"akeylen", "20"}, {"authkey", k20}}),
    taken("TLS", "authkey=\"" + k20 + "\"", {{"akeylen", "20"}, {"authkey", k20}}, "authkey"),
    refused("TLS", cbc_sha + "akeylen=\"16\" authkey=\"" + k20 + "\"",
            "for TLS the attribute authkey of 20 bytes is refused: akeylen=16 asks for 16 bytes"),
    refused("TLS", "authkey=\"" + k129 + "\"",
            "for TLS the attribute authkey of 129 bytes is refused: the key block holds an HMAC key of at "
            "most 128 bytes"),
    // A key, salt or IV given whole: a drawn suite that has it at another count
    // is drawn again among those that take it.
    taken("TLS", "cipherkey=\"" + k32 + "\"", {{"ckeylen", "32"}, {"cipherkey", k32}}, "cipherkey"),
    taken("TLS", "ver=\"TLS12\" cipherkey=\"" + k24 + "\"", {{"ckeylen", "24"}, {"cipherkey", k24}},
          "cipherkey"),
    taken("TLS",
          "ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA:TLS_RSA_WITH_AES_256_CBC_SHA\" ckeylen=\"32\" "
          "cipherkey=\"" +
              k32 + "\"",
          {{"ciphersuite", "TLS_RSA_WITH_AES_256_CBC_SHA"}, {"ckeylen", "32"}, {"cipherkey", k32}}),
    taken("TLS", "akeylen=\"20\" authkey=\"" + k20 + "\"", {{"akeylen", "20"}, {"authkey", k20}}),
    taken("TLS", "saltlen=\"4\" salt=\"" + k4 + "\"", {{"saltlen", "4"}, {"salt", k4}}),
    taken("TLS", "ver=\"TLS12\" salt=\"" + k3 + "\"", {{"saltlen", "3"}, {"salt", k3}}, "salt"),
    taken("TLS", "salt=\"" + k4 + "\"", {{"saltlen", "4"}, {"salt", k4}}, "salt"),
    taken("TLS", "randiv=\"false\" iv=\"" + k12 + "\"", {{"ivlen", "12"}, {"iv", k12}}, "iv"),
    taken("TLS", "randiv=\"false\" ivlen=\"16\" iv=\"" + k16 + "\"", {{"ivlen", "16"}, {"iv", k16}}),
    // A drawn suite that uses the key and has no salt stays.
    taken("TLS", "ver=\"TLS12\" cipherkey=\"" + k32 + "\" salt=\"" + k3 + "\"",
          {{"ckeylen", "32"}, {"cipherkey", k32}, {"saltlen", "3"}, {"salt", k3}}, "salt"),
    // A given suite's version is drawn among those whose list takes it.
    taken("TLS",
          "ciphersuite=\"TLS_RSA_WITH_AES_256_GCM_SHA384\" cipherkey=\"" + k32 + "\" salt=\"" + k4 + "\"",
          {{"ckeylen", "32"}, {"cipherkey", k32}, {"salt", k4}}),
    taken("TLS",
          "ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA256:TLS_RSA_WITH_AES_256_GCM_SHA384\" cipherkey=\"" +
              k32 + "\"",
          {{"ciphersuite", "TLS_RSA_WITH_AES_256_GCM_SHA384"}, {"ckeylen", "32"}, {"cipherkey", k32}}),
    // What no suite takes, alone or together.
    refused("TLS", "cipherkey=\"" + k20 + "\"",
            "for TLS the attribute cipherkey of 20 bytes is refused: no suite of any version takes a key of "
            "20 bytes (theirs: 8, 16, 24 or 32 bytes)"),
    refused("TLS", "ver=\"SSL30\" salt=\"" + k4 + "\"",
            "for TLS the attribute salt of 4 bytes is refused: no suite of SSL30 takes a salt of 4 bytes "
            "(none has one)"),
    refused("TLS", "ver=\"TLS12\" randiv=\"false\" cipherkey=\"" + k24 + "\" iv=\"" + k16 + "\"",
            "for TLS the attribute cipherkey of 24 bytes is refused: no suite of TLS12 takes a key of 24 "
            "bytes with an IV of 16 bytes"),
    refused(
        "TLS", "ciphersuite=\"TLS_RSA_WITH_AES_128_CCM\" salt=\"" + k4 + "\"",
        "for TLS the attribute salt of 4 bytes is refused: TLS_RSA_WITH_AES_128_CCM takes a salt of 3 bytes"),
    refused("TLS", "ckeylen=\"32\" cipherkey=\"" + k16 + "\"",
            "for TLS the attribute cipherkey of 16 bytes is refused: ckeylen=32 asks for 32 bytes"),
    refused("TLS", "saltlen=\"4\" salt=\"" + k3 + "\"",
            "for TLS the attribute salt of 3 bytes is refused: saltlen=4 asks for 4 bytes"),
    // TLS 1.3: the key steers the suite; the IV is 12 bytes for all.
    taken("TLS13", "cipherkey=\"" + k32 + "\"", {{"ckeylen", "32"}, {"cipherkey", k32}}),
    taken("TLS13", "cipherkey=\"" + k16 + "\"", {{"ckeylen", "16"}, {"cipherkey", k16}}),
    taken("TLS13", "iv=\"" + k12 + "\"", {{"ivlen", "12"}, {"iv", k12}}),
    refused("TLS13", "cipherkey=\"" + k24 + "\"",
            "for TLS13 the attribute cipherkey of 24 bytes is refused: no suite of TLS 1.3 takes a key of 24 "
            "bytes (theirs: 16 or 32 bytes)"),
    refused("TLS13", "ciphersuite=\"TLS_AES_256_GCM_SHA384\" cipherkey=\"" + k16 + "\"",
            "for TLS13 the attribute cipherkey of 16 bytes is refused: TLS_AES_256_GCM_SHA384 takes a key of "
            "32 bytes"),
    refused("TLS13",
            "ciphersuite=\"TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256\" cipherkey=\"" + k16 + "\"",
            "for TLS13 the attribute cipherkey of 16 bytes is refused: no suite of "
            "ciphersuite=TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256 takes a key of 16 bytes "
            "(theirs: 32 bytes)"),
    refused("TLS13", "ckeylen=\"32\" cipherkey=\"" + k16 + "\"",
            "for TLS13 the attribute cipherkey of 16 bytes is refused: ckeylen=32 asks for 32 bytes"),
    refused("TLS13", "iv=\"" + k8 + "\"",
            "for TLS13 the attribute iv of 8 bytes is refused: no suite of TLS 1.3 takes an IV of 8 bytes "
            "(theirs: 12 bytes)"),
    // TLS 1.3 tags and IVs are the suite's: another is refused at generation.
    refused("TLS13", "ciphersuite=\"TLS_AES_128_GCM_SHA256\" icvlen=\"12\"",
            "for TLS13 the attribute icvlen=12 is no tag length of TLS_AES_128_GCM_SHA256 (16 bytes)"),
    refused("TLS13", "ciphersuite=\"TLS_AES_128_CCM_8_SHA256\" icvlen=\"16\"",
            "for TLS13 the attribute icvlen=16 is no tag length of TLS_AES_128_CCM_8_SHA256 (8 bytes)"),
    refused("TLS13", "ciphersuite=\"TLS_AES_128_GCM_SHA256\" ivlen=\"8\"",
            "for TLS13 the attribute ivlen=8 is no IV length of TLS_AES_128_GCM_SHA256 (12 bytes)"),
    refused_where("TLS13", "icvlen=\"16\"", {{"icvlen", "16"}},
                  "for TLS13 the attribute icvlen=16 is no tag length of ", " (8 bytes)",
                  "TLS_AES_128_CCM_8_SHA256"),
    refused_where(
        "TLS13", "icvlen=\"8\"", {{"icvlen", "8"}, {"ciphersuite", "TLS_AES_128_CCM_8_SHA256"}},
        "for TLS13 the attribute icvlen=8 is no tag length of ", " (16 bytes)",
        "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_CCM_SHA256"),
    refused_where("TLS13", "ivlen=\"16\"", {}, "for TLS13 the attribute ivlen=16 is no IV length of ",
                  " (12 bytes)",
                  "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_"
                  "CCM_SHA256:TLS_AES_128_CCM_8_SHA256"),
};

bool listed(const std::string& list, const std::string& name) {
    return (":" + list + ":").find(":" + name + ":") != std::string::npos;
}

}  // namespace

namespace {

// One input at one seed (a failed assertion ends this seed only): counts the
// seeds where the given value was used and where it was refused naming the
// drawn suite.
void judge_seed(const given_row& r, const char* dir, uint64_t seed, int& used, int& refused_where) {
    SCOPED_TRACE(std::string(r.prot) + " " + dir + " " + r.attributes + " seed " + std::to_string(seed));
    const qvtest::drawing d = qvtest::draw_input(seed, r.prot, dir, record_name(r.prot), r.attributes);
    auto record = written(d);
    if (!r.refusal.empty()) {
        EXPECT_EQ(d.err, "In genvec::engine, " + r.refusal + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        EXPECT_TRUE(record.empty());
        return;
    }
    if (record.empty() && !r.refused_before.empty()) {
        ++refused_where;
        const std::string before = "In genvec::engine, " + r.refused_before, after = r.refused_after + "\n";
        ASSERT_EQ(d.err.rfind(before, 0), 0u) << d.err;
        ASSERT_GT(d.err.size(), before.size() + after.size());
        ASSERT_EQ(d.err.substr(d.err.size() - after.size()), after) << d.err;
        const std::string named = d.err.substr(before.size(), d.err.size() - before.size() - after.size());
        const std::string drawn = " (drawn)";
        ASSERT_EQ(named.substr(named.size() - drawn.size()), drawn) << d.err;
        EXPECT_TRUE(listed(r.refused_suites, named.substr(0, named.size() - drawn.size()))) << d.err;
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        return;
    }
    ASSERT_FALSE(record.empty()) << d.err;
    expect_lengths_agree(record);
    if (!r.refused_before.empty()) {
        EXPECT_FALSE(listed(r.refused_suites, record["ciphersuite"])) << record["ciphersuite"];
    }
    if (!r.unused.empty() && record[kLengthOf[r.unused]] == "0") {
        // The drawn suite has no such part: one line names it.
        const std::string attributes = " " + r.attributes;
        const std::string text =
            attributes.substr(attributes.find(" " + r.unused + "=\"") + r.unused.size() + 3);
        const std::string value = text.substr(0, text.find('"'));
        const std::string shown =
            r.unused == "iv" ? value : "<" + std::to_string(value.size()) + " characters>";
        EXPECT_EQ(d.err, "In genvec, for TLS the attribute " + r.unused + "=" + shown + " is not used (" +
                             record["ciphersuite"] + " (drawn) has no " + kPartNames[r.unused] +
                             "): the file carries none\n");
        EXPECT_EQ(record[r.unused], "");
        return;
    }
    EXPECT_EQ(d.err, "");
    ++used;
    for (const auto& w : r.writes) EXPECT_EQ(record[w.first], w.second) << w.first;
}

}  // namespace

// Each input at 16 seeds, sending and receiving: taken at every seed with the
// record writing the given value and its length (or, where the drawn suite has
// no such part, one line naming that suite and the part written empty), or
// refused at every seed with the same words, or refused exactly where the
// drawn suite cannot take it, naming that suite.
TEST(GenvecTlsGiven, TakenOrRefusedAtEverySeed) {
    for (const given_row& r : kGiven) {
        int used = 0, refused_where = 0;
        for (const char* dir : kDirections)
            for (uint64_t seed = 1; seed <= kSeeds; ++seed) judge_seed(r, dir, seed, used, refused_where);
        // A drawn refusal is no refusal at every seed, and a part that may go
        // unused is used where a suite has it.
        if (r.refusal.empty() && !r.writes.empty()) {
            EXPECT_GT(used, 0) << r.attributes;
        }
        if (!r.refused_before.empty() && !r.writes.empty()) {
            EXPECT_GT(refused_where, 0) << r.attributes;
        }
    }
}

// A key length only some suites' ciphers take, given alone: taken where the
// drawn suite's cipher takes it; elsewhere a sending stream keeps it with a
// line naming that suite (its records carry the key-size error) and a
// receiving stream is refused naming it, since its sender makes no record.
TEST(GenvecTlsGiven, AKeyLengthOnlySomeSuitesTakeNamesTheDrawnSuite) {
    for (const auto& [prot, attributes, ckeylen] :
         {std::make_tuple("TLS13", "ckeylen=\"16\"", 16u),
          std::make_tuple("TLS", "ver=\"TLS12\" ckeylen=\"32\"", 32u)}) {
        int taken = 0, named = 0;
        for (const char* dir : kDirections)
            for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
                SCOPED_TRACE(std::string(prot) + " " + dir + " " + attributes + " seed " +
                             std::to_string(seed));
                const qvtest::drawing d = qvtest::draw_input(seed, prot, dir, record_name(prot), attributes);
                auto record = written(d);
                if (!record.empty() &&
                    (record["ckeylen"] == "0" || record["cipherkey"].size() == 2 * ckeylen)) {
                    ++taken;  // the suite's cipher takes it, or has no key (a line says so)
                    continue;
                }
                const std::string what = "for " + std::string(prot) +
                                         " the attribute ckeylen=" + std::to_string(ckeylen) +
                                         " is no key length of ";
                const std::string head = std::string(dir) == "ENCAP" ? "In genvec, " : "In genvec::engine, ";
                ASSERT_EQ(d.err.rfind(head + what, 0), 0u) << d.err;
                const std::string rest = d.err.substr(head.size() + what.size());
                const std::string suite = rest.substr(0, rest.find(" (drawn) ("));
                ASSERT_NE(rest.find(" (drawn) ("), std::string::npos) << d.err;
                if (std::string(dir) == "ENCAP") {
                    EXPECT_EQ(record["ciphersuite"], suite);
                    EXPECT_NE(rest.find(": kept, and its records carry the engine's key-size error\n"),
                              std::string::npos)
                        << d.err;
                } else {
                    EXPECT_TRUE(record.empty());
                    EXPECT_NE(
                        rest.find(": a receiving stream is refused, its sender making no record with it\n"),
                        std::string::npos)
                        << d.err;
                }
                ++named;
            }
        EXPECT_GT(taken, 0);
        EXPECT_GT(named, 0);
    }
}

namespace {

// Given values the suite's records do not use: each gets its one line, the
// record writes what the line says, and the stream is taken.
struct line_row {
    const char* prot;
    std::string attributes;
    std::string lines;                           // standard error, whole
    std::map<std::string, std::string> carried;  // attributes the record writes
};

const line_row kLines[] = {
    {"TLS",
     cbc_sha + "salt=\"" + k4 + "\"",
     "In genvec, for TLS the attribute salt=<8 characters> is not used (TLS_RSA_WITH_AES_128_CBC_SHA has no "
     "salt): the file carries none\n",
     {{"saltlen", "0"}, {"salt", ""}}},
    {"TLS",
     "ciphersuite=\"TLS_RSA_WITH_RC4_128_SHA\" randiv=\"false\" iv=\"" + k16 + "\"",
     "In genvec, for TLS the attribute iv=" + k16 +
         " is not used (TLS_RSA_WITH_RC4_128_SHA has no IV): the file carries none\n",
     {{"ivlen", "0"}, {"iv", ""}}},
    {"TLS",
     "ciphersuite=\"TLS_RSA_WITH_NULL_SHA256\" randiv=\"false\" iv=\"" + k16 + "\" cipherkey=\"" + k16 + "\"",
     "In genvec, for TLS the attribute cipherkey=<32 characters> is not used (TLS_RSA_WITH_NULL_SHA256 has "
     "no cipher key): the file carries none\nIn genvec, for TLS the attribute iv=" +
         k16 + " is not used (TLS_RSA_WITH_NULL_SHA256 has no IV): the file carries none\n",
     {{"ckeylen", "0"}, {"cipherkey", ""}, {"ivlen", "0"}, {"iv", ""}}},
    {"TLS",
     "ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA256\" authkey=\"" + k20 + "\" encthenmac=\"true\"",
     "In genvec, for TLS the attribute authkey=<40 characters> is not used (TLS_RSA_WITH_AES_128_GCM_SHA256 "
     "has no HMAC key): the file carries none\nIn genvec, for TLS the attribute encthenmac=true is not used "
     "(TLS_RSA_WITH_AES_128_GCM_SHA256 has no HMAC): the file carries encthenmac true\n",
     {{"akeylen", "0"}, {"authkey", ""}, {"encthenmac", "true"}}},
    {"TLS",
     "ciphersuite=\"TLS_RSA_WITH_NULL_SHA256\" ckeylen=\"32\"",
     "In genvec, for TLS the attribute ckeylen=32 is not used (TLS_RSA_WITH_NULL_SHA256 has no cipher key: "
     "the length only places the MAC key in the key block): the file carries ckeylen 0\n",
     {{"ckeylen", "0"}}},
    {"TLS",
     cbc_sha + "randiv=\"true\" iv=\"" + k16 + "\"",
     "In genvec, for TLS the attribute iv=" + k16 +
         " is not used (randiv=true draws a fresh IV for every record): the file carries none\n",
     {{"iv", ""}}},
    {"TLS",
     cbc_sha + "ver=\"TLS12\" epoch=\"5\" arlen=\"64\" ivex=\"false\"",
     "In genvec, for TLS the attribute epoch=5 is not used (TLS12 records carry no epoch): the file carries "
     "epoch 0\nIn genvec, for TLS the attribute arlen=64 is not used (a window is kept by receiving DTLS "
     "streams only; this one is TLS12): the file carries arlen 0\nIn genvec, for TLS the attribute "
     "ivex=false is not used (every record carries an explicit IV): the file carries ivex true\n",
     {{"epoch", "0"}, {"arlen", "0"}, {"ivex", "true"}}},
    {"TLS13",
     "ciphersuite=\"TLS_AES_128_GCM_SHA256\" saltlen=\"4\" salt=\"" + k4 + "\" akeylen=\"16\" authkey=\"" +
         k16 + "\" arlen=\"32\" arwin=\"FFFFFFFF\"",
     "In genvec, for TLS13 the attribute salt=<8 characters> is not used (TLS 1.3 records have none): the "
     "file carries none\nIn genvec, for TLS13 the attribute saltlen=4 is not used (TLS 1.3 records have "
     "none): the file carries none\nIn genvec, for TLS13 the attribute authkey=<32 characters> is not used "
     "(TLS 1.3 records have none): the file carries akeylen 0 and no authkey\nIn genvec, for TLS13 the "
     "attribute akeylen=16 is not used (TLS 1.3 records have none): the file carries akeylen 0\nIn genvec, "
     "for TLS13 the attribute arlen=32 is not used (TLS 1.3 records keep no window): the file carries arlen "
     "0\nIn genvec, for TLS13 the attribute arwin=FFFFFFFF is not used (TLS 1.3 records keep no window): the "
     "file carries none\n",
     {{"akeylen", "0"}, {"authkey", ""}, {"arlen", "0"}, {"arwin", ""}}},
};

}  // namespace

TEST(GenvecTlsGiven, ValuesTheRecordsDoNotUseGetOneLineEach) {
    for (const line_row& r : kLines)
        for (const char* dir : kDirections)
            for (uint64_t seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(std::string(r.prot) + " " + dir + " " + r.attributes + " seed " +
                             std::to_string(seed));
                const qvtest::drawing d =
                    qvtest::draw_input(seed, r.prot, dir, record_name(r.prot), r.attributes);
                auto record = written(d);
                ASSERT_FALSE(record.empty()) << d.err;
                EXPECT_EQ(d.err, r.lines);
                for (const auto& c : r.carried) EXPECT_EQ(record[c.first], c.second) << c.first;
            }
}

// Every taken input of the tables above, generated in memory and through its
// file and replayed from each: every packet passes.
TEST(GenvecTlsGiven, TakenInputsReplay) {
    std::vector<qvtest::taken_input> taken;
    for (const given_row& r : kGiven)
        for (const char* dir : kDirections)
            if (r.refusal.empty() && r.refused_before.empty()) taken.push_back({r.prot, dir, r.attributes});
    for (const line_row& r : kLines)
        for (const char* dir : kDirections) taken.push_back({r.prot, dir, r.attributes});
    qvtest::expect_taken_inputs_replay(taken, record_name, "tls_given");
}

namespace {

// A suite list and what it gets at every seed: refused with these words, or
// taken with one of its suites under a version that takes that suite.
struct list_row {
    const char* prot;
    std::string attributes;
    std::string refusal;  // after "In genvec::engine, for PROT the attribute "; empty: taken
    // Taken: the versions that take each listed suite (TLS13: none written).
    std::map<std::string, std::string> versions_of = {};
    bool a_choice = false;  // no one version takes the list whole: more than one suite is drawn
};

const std::string kGcm12 = "TLS_RSA_WITH_AES_128_GCM_SHA256";
const std::string kRc4Md5 = "TLS_RSA_WITH_RC4_128_MD5";
const std::string kAllVersions = "SSL30, TLS10, TLS11, TLS12 or DTLS";

const std::vector<list_row> kLists = {
    {"TLS13", "ciphersuite=\"TLS_AES_128_GCM_SHA256:" + kGcm12 + "\"",
     "ciphersuite=TLS_AES_128_GCM_SHA256:" + kGcm12 + " is refused: " + kGcm12 +
         " is no TLS 1.3 suite (TLS_AES_128_GCM_SHA256, TLS_AES_256_GCM_SHA384, "
         "TLS_CHACHA20_POLY1305_SHA256, "
         "TLS_AES_128_CCM_SHA256 or TLS_AES_128_CCM_8_SHA256)"},
    {"TLS13", "ciphersuite=\"TLS_AES_256_GCM_SHA384:TLS_AES_128_CCM_8_SHA256\"", "", {}},
    // Each version given with one suite of its list and one of another version's.
    {"TLS", "ver=\"SSL30\" ciphersuite=\"" + kRc4Md5 + ":" + kGcm12 + "\"",
     "ciphersuite=" + kRc4Md5 + ":" + kGcm12 + " is refused: " + kGcm12 + " is no suite of SSL30"},
    {"TLS", "ver=\"TLS10\" ciphersuite=\"TLS_KRB5_WITH_DES_CBC_SHA:" + kGcm12 + "\"",
     "ciphersuite=TLS_KRB5_WITH_DES_CBC_SHA:" + kGcm12 + " is refused: " + kGcm12 + " is no suite of TLS10"},
    {"TLS", "ver=\"TLS11\" ciphersuite=\"TLS_PSK_WITH_NULL_SHA:" + kRc4Md5 + "\"",
     "ciphersuite=TLS_PSK_WITH_NULL_SHA:" + kRc4Md5 + " is refused: " + kRc4Md5 + " is no suite of TLS11"},
    {"TLS", "ver=\"TLS12\" ciphersuite=\"" + kGcm12 + ":TLS_AES_256_GCM_SHA384\"",
     "ciphersuite=" + kGcm12 +
         ":TLS_AES_256_GCM_SHA384 is refused: TLS_AES_256_GCM_SHA384 is no suite of TLS12"},
    {"TLS", "ver=\"DTLS\" ciphersuite=\"" + kRc4Md5 + ":" + kGcm12 + "\"",
     "ciphersuite=" + kRc4Md5 + ":" + kGcm12 + " is refused: " + kRc4Md5 + " is no suite of DTLS"},
    // A name inside a longer one of TLS10's list is taken, as alone.
    {"TLS",
     "ver=\"TLS10\" ciphersuite=\"TLS_KRB5_WITH_DES_CBC_SHA:TLS_PSK_WITH_AES_128_CBC_SHA\"",
     "",
     {{"TLS_KRB5_WITH_DES_CBC_SHA", "TLS10"}, {"TLS_PSK_WITH_AES_128_CBC_SHA", "TLS10"}}},
    // A drawn version: a suite no version takes is refused; suites only some
    // versions take are drawn under those, whether or not one version takes
    // them all.
    {"TLS", "ciphersuite=\"" + kGcm12 + ":TLS_AES_256_GCM_SHA384\"",
     "ciphersuite=" + kGcm12 + ":TLS_AES_256_GCM_SHA384 is refused: TLS_AES_256_GCM_SHA384 is no suite of " +
         kAllVersions},
    {"TLS", "ver=\"TLS10:TLS11\" ciphersuite=\"" + kRc4Md5 + ":TLS_PSK_WITH_NULL_SHA\"",
     "ciphersuite=" + kRc4Md5 + ":TLS_PSK_WITH_NULL_SHA is refused: " + kRc4Md5 +
         " is no suite of TLS10 or TLS11"},
    {"TLS",
     "ver=\"TLS10:TLS11\" ciphersuite=\"TLS_PSK_WITH_NULL_SHA:TLS_RSA_PSK_WITH_NULL_SHA\"",
     "",
     {{"TLS_PSK_WITH_NULL_SHA", "TLS10:TLS11"}, {"TLS_RSA_PSK_WITH_NULL_SHA", "TLS10:TLS11"}}},
    {"TLS",
     "ver=\"SSL30:TLS12:DTLS\" ciphersuite=\"" + kGcm12 + ":TLS_RSA_WITH_AES_128_CBC_SHA256\"",
     "",
     {{kGcm12, "TLS12:DTLS"}, {"TLS_RSA_WITH_AES_128_CBC_SHA256", "TLS12:DTLS"}}},
    // No one version takes these lists whole: each is a choice.
    {"TLS",
     "ciphersuite=\"TLS_RSA_WITH_RC4_128_SHA:" + kGcm12 + "\"",
     "",
     {{"TLS_RSA_WITH_RC4_128_SHA", "SSL30"}, {kGcm12, "TLS12:DTLS"}},
     true},
    {"TLS",
     "ciphersuite=\"" + kRc4Md5 + ":" + kGcm12 + "\"",
     "",
     {{kRc4Md5, "SSL30"}, {kGcm12, "TLS12:DTLS"}},
     true},
    {"TLS",
     "ciphersuite=\"TLS_KRB5_WITH_DES_CBC_SHA:TLS_RSA_WITH_CAMELLIA_128_CBC_SHA256:" + kRc4Md5 + "\"",
     "",
     {{"TLS_KRB5_WITH_DES_CBC_SHA", "TLS10"},
      {"TLS_RSA_WITH_CAMELLIA_128_CBC_SHA256", "TLS11:TLS12:DTLS"},
      {kRc4Md5, "SSL30"}},
     true},
    {"TLS",
     "ver=\"SSL30:TLS12\" ciphersuite=\"" + kRc4Md5 + ":" + kGcm12 + "\"",
     "",
     {{kRc4Md5, "SSL30"}, {kGcm12, "TLS12"}},
     true},
};

}  // namespace

// A suite list is a choice. Under a given version a list naming a suite that
// version does not take is refused at every seed, naming it, whichever of its
// suites the seed would draw; with the version drawn, only a suite no version
// takes is refused, and every other list is taken at every seed: a version
// that takes a listed suite is drawn (one that takes them all where one
// does), then the suite among the listed ones it takes.
TEST(GenvecTlsGiven, SuiteListsAreAChoiceRefusedOnlyForASuiteNoVersionTakes) {
    for (const list_row& r : kLists)
        for (const char* dir : kDirections) {
            std::set<std::string> suites;
            for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
                SCOPED_TRACE(std::string(r.prot) + " " + dir + " " + r.attributes + " seed " +
                             std::to_string(seed));
                const qvtest::drawing d =
                    qvtest::draw_input(seed, r.prot, dir, record_name(r.prot), r.attributes);
                auto record = written(d);
                if (!r.refusal.empty()) {
                    EXPECT_EQ(d.err, "In genvec::engine, for " + std::string(r.prot) + " the attribute " +
                                         r.refusal + "\n");
                    EXPECT_TRUE(record.empty());
                    continue;
                }
                ASSERT_FALSE(record.empty()) << d.err;
                EXPECT_EQ(d.err, "");
                const std::string attributes = r.attributes;
                const std::string list = attributes.substr(attributes.find("ciphersuite=\"") + 13);
                const std::string suite = record["ciphersuite"];
                EXPECT_TRUE(listed(list.substr(0, list.find('"')), suite)) << suite;
                suites.insert(suite);
                if (!r.versions_of.empty()) {
                    ASSERT_TRUE(r.versions_of.count(suite)) << suite;
                    EXPECT_TRUE(listed(r.versions_of.at(suite), record["ver"]))
                        << suite << " " << record["ver"];
                }
            }
            if (r.a_choice) {
                EXPECT_GT(suites.size(), 1u) << r.attributes << " " << dir;
            }
        }
}

// Lists no one version takes whole replay PASSED at every seed, from memory
// and from their file, both directions.
TEST(GenvecTlsGiven, SuiteListsNoOneVersionTakesReplayPassed) {
    int n = 0;
    for (const list_row& r : kLists) {
        if (!r.a_choice) continue;
        for (const char* dir : kDirections)
            for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
                SCOPED_TRACE(std::string(dir) + " " + r.attributes + " seed " + std::to_string(seed));
                const std::string body =
                    "<stream number=\"1\" packets=\"3\" datalen=\"20..90\"><protocol prot=\"TLS\" dir=\"" +
                    std::string(dir) + "\" replay=\"NORMAL\"><security name=\"tlsa\" " + r.attributes +
                    "/></protocol></stream>";
                qvtest::expect_replays_alike_or_refused(body, seed, "tls_lists_" + std::to_string(n++));
            }
    }
}

// ---- suite lists pinned to the bytes they drew ----

namespace {

// Suite lists the version before lists became a choice took: the version
// drawn, among several versions or one that take the list whole; a list under
// a given version or versions; TLS 1.3 lists. Per direction, the first 64 bits
// of the SHA-256 of the streams (records and packets) of the file generated at
// seeds 1 to 8, as that version wrote them.
struct pinned_list {
    const char* prot;
    const char* ver;  // nullptr: drawn
    const char* suites;
    std::array<const char*, 8> encap, decap;
};
const pinned_list kPinnedLists[] = {
    {"TLS",
     nullptr,
     "TLS_RSA_WITH_AES_128_GCM_SHA256:"
     "TLS_RSA_WITH_AES_128_CBC_SHA256",
     {"4e66e5174b0da993", "f10196d7f883837f", "572a1ca919ea3afa", "2547f3ae6a32d66a", "8e7af45c5c5f2a2d",
      "6fea70f8f44dcf93", "0602208156faf9b4", "5f41ce7107c697e0"},
     {"aef4c66de3e6c110", "dfe0d0f8f2fe4c4b", "ad7965402068f647", "b1161498fedee5ed", "a4e35e62247ca3ed",
      "79aa1942b0c3020c", "483e285b6df3b876", "b30571b5adb6cd72"}},
    {"TLS",
     nullptr,
     "TLS_PSK_WITH_NULL_SHA:"
     "TLS_RSA_PSK_WITH_NULL_SHA",
     {"62de9da8145f6849", "6c86db724dac9d32", "f1e1ef12765aab57", "1b506a0c2df0dbb1", "bffc88a133be9e66",
      "ff6567a5b167d332", "3ac36e44494ac8b9", "fdb3ea2b3bc2baf1"},
     {"e9c7f15e476da2c7", "f17e0f8e87999adc", "20a33c547ca76ad6", "6a36c715d188d97e", "3e51746d34647ba8",
      "8d9c5ad6c9c219dc", "c9951c260d67b976", "9fa5a54eae862050"}},
    {"TLS",
     nullptr,
     "TLS_NULL_WITH_NULL_NULL:"
     "TLS_ECDH_ECDSA_WITH_AES_128_CBC_SHA",
     {"b4b026a35bed77cb", "9ed8f2a43713ecd3", "11ab5e7cd391959a", "b0d27142d61ffc29", "fc66b0990e883c36",
      "ee17f98fef924424", "94a6f5678ca1b994", "7a591d7fbeb0dd8c"},
     {"94220ea64c5ade34", "19b01126b226e7f7", "586136f0e95547d3", "6ec3001e9704794a", "ecdfeca2ff2f6179",
      "b21c96a1650b26bd", "b966463cb6c3f62a", "59ce9f3723ce5dcf"}},
    {"TLS",
     nullptr,
     "TLS_RSA_WITH_RC4_128_MD5:"
     "TLS_RSA_WITH_3DES_EDE_CBC_SHA",
     {"b36a9d120d577aa6", "2d4e6962a7943cf8", "3bca45902865c1de", "31be27f433d3c89c", "d7f2eaf565dcc706",
      "8e47c2837e877942", "00ef2fa0db4a7bde", "87acdb4bc551ab10"},
     {"a433726e38d46a41", "61156a89bcfcb483", "280f819fa376550c", "eea41fa7307c1340", "27526e7c78fe88de",
      "f9065f81d1758a34", "faceaa978028c83a", "0026f8854c9bd877"}},
    {"TLS",
     "TLS12",
     "TLS_RSA_WITH_AES_128_GCM_SHA256:"
     "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256",
     {"2c7583e0cd18dbc1", "16a7fb963f6f9732", "12693f7c283a3240", "523cb0cab878633d", "28f52758a30a113c",
      "6fea70f8f44dcf93", "9f7f9023fcb971f7", "5f41ce7107c697e0"},
     {"99e7352b299eeb7c", "2ac1f0dee7838eed", "3b2962e20adc479a", "dc386153230bfa2e", "e3474920a9237839",
      "79aa1942b0c3020c", "4b1802a3506d2209", "b30571b5adb6cd72"}},
    {"TLS",
     "TLS10",
     "TLS_KRB5_WITH_DES_CBC_SHA:"
     "TLS_PSK_WITH_AES_128_CBC_SHA",
     {"c4f1f340bc181992", "5fe544d1e6303447", "b0610189341de60a", "c261c1a193aa9daf", "826c2cd93d3cd1f4",
      "945ab75a0fb6133c", "f1151d8eb806fac5", "030499a6ea1bbe62"},
     {"2423004a96b5a41f", "d35428d0a4a82702", "9f4fbc07b145e39a", "a122f73ee7da8385", "cfebb5ae363ce769",
      "d02cf5eccc5ce353", "d74a43a5f4039e42", "37a380b8300e7126"}},
    {"TLS",
     "DTLS",
     "TLS_RSA_WITH_AES_128_CCM_8:"
     "TLS_RSA_WITH_AES_256_CBC_SHA",
     {"2f7c7a968cbda593", "73f52039307c1422", "d5032beac14cab07", "014c111ea6b169bf", "51bc24f7ac5b5fc2",
      "bc5d1f773f1b099e", "a98c696bab30584c", "219a06422df943f4"},
     {"0e7341165b5287e8", "03ac4ebbbb8a0028", "bd67a6b50a8c03af", "09f6aaca1d89a6f7", "be40377f29820f77",
      "ef1db2ff2abab49f", "37354d3bdab1a09e", "0e2fcd4ff8ff65b3"}},
    {"TLS",
     "SSL30",
     "TLS_RSA_WITH_NULL_SHA:"
     "TLS_RSA_EXPORT_WITH_DES40_CBC_SHA",
     {"f71a78b0b4ea885f", "ec0ae44600d5d4cc", "d74e142b476ab9ab", "aea567acd7a43125", "696e3b96cc15d52d",
      "b2c6e1900a8d1e95", "ffef615c777a8a5e", "db80c9236ab17473"},
     {"4b870ef35693deb1", "3558c7a1cc444bd1", "9d6777364e711742", "55500e6c83d1f1a2", "0e0c51ce85059bed",
      "6ede92a60eea7c03", "386289f356fd667f", "a09369bbd2db73c0"}},
    {"TLS",
     "TLS10:TLS11",
     "TLS_PSK_WITH_NULL_SHA:"
     "TLS_RSA_PSK_WITH_NULL_SHA",
     {"42f7ab56d46dafa5", "59441ff116f20431", "f1e1ef12765aab57", "5c2576399747ac95", "6be2f0f1973a5ad5",
      "defb1ebd935199db", "09de55ed05b83f5d", "1104aa72d0b18bdb"},
     {"a24e7807ae3427ff", "21b35fbe13b4e1e9", "20a33c547ca76ad6", "f7b986b6434337b4", "d941560b793bc731",
      "225be04fab0ee76c", "a5630ce1c3393d16", "c369dd108ffc2014"}},
    {"TLS13",
     nullptr,
     "TLS_AES_256_GCM_SHA384:"
     "TLS_AES_128_CCM_8_SHA256",
     {"bf1d056579a5311a", "7dfc2773f574e351", "8c44b188284bd539", "e457e66b3c113ac2", "a0951ddf0e14f54b",
      "98ad1a69ea364743", "c36fc8ac14ab3df0", "372e6fd3b8c08530"},
     {"d6030f2f29c90ff0", "04596a7b09750601", "916dcd3f013399aa", "5016245bcd7463a0", "5d595bc8d54c38f4",
      "d459a82e419c7722", "75faa3aa37cf8318", "070f1c0104a4d8a3"}},
    {"TLS13",
     nullptr,
     "TLS_AES_128_GCM_SHA256:"
     "TLS_CHACHA20_POLY1305_SHA256:"
     "TLS_AES_128_CCM_SHA256",
     {"9c16b0df02e6c0d7", "25b240c3d1aa8f71", "95c53a1d7544e65e", "3b5b98baaa415af1", "0c5d0d8e6076c6ec",
      "46707b6b3056a605", "66ff92a5b9908afa", "3cfb81569d92ac54"},
     {"77002c4f5982d379", "90a6fbec9201d3ee", "d7d25b83e22e1540", "7c20992e9dbff4b7", "8855263c54fff8fb",
      "51537faa2c13711e", "9cc2147c0a4c999b", "f5a0d51b33c8c791"}},
};

}  // namespace

// A list taken before draws the bytes it drew: a drawn version that takes
// every listed suite stays, and so does every draw after it.
TEST(GenvecTlsGiven, SuiteListsTakenBeforeDrawTheBytesTheyDrew) {
    for (const pinned_list& p : kPinnedLists)
        for (const char* dir : kDirections)
            for (uint64_t seed = 1; seed <= 8; ++seed) {
                const std::string attributes =
                    (p.ver ? std::string("ver=\"") + p.ver + "\" " : std::string()) + "ciphersuite=\"" +
                    p.suites + "\"";
                SCOPED_TRACE(std::string(p.prot) + " " + dir + " " + attributes + " seed " +
                             std::to_string(seed));
                const std::string body = "<general seed=\"" + std::to_string(seed) +
                                         "\"/><stream name=\"pinned\" number=\"1\" packets=\"3\" "
                                         "datalen=\"0..64\"><protocol prot=\"" +
                                         p.prot + "\" dir=\"" + dir +
                                         "\" replay=\"NORMAL\"><security name=\"" + record_name(p.prot) +
                                         "\" " + attributes + "/></protocol></stream>";
                const qvtest::generated_file file =
                    qvtest::generate_file(qvtest::parse(qvtest::quorvex_doc("zqx", body)),
                                          qvtest::private_path("tls_pinned.quorx"), seed);
                ASSERT_EQ(file.errcode, 0u) << file.err;
                EXPECT_EQ(file.err, "");
                const std::string streams = qvtest::streams_of(file.text);
                const size_t record = streams.find("<security ");
                ASSERT_NE(record, std::string::npos) << file.text;
                const std::array<const char*, 8>& pinned = std::string(dir) == "ENCAP" ? p.encap : p.decap;
                EXPECT_EQ(qvtest::sha256_hex(streams).substr(0, 16), pinned[seed - 1])
                    << streams.substr(record, streams.find("/>", record) + 2 - record);
            }
}
