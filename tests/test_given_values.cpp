// Values given alone (sweep/given_values.h): every value the generator page
// lists for an attribute, and one it never takes, given alone at sixteen
// seeds in the kind's sending and receiving direction, is taken as given at
// every seed, refused at every seed naming it, not used at every seed with a
// line naming it, or refused or not used only where a drawn algorithm cannot
// take it, the text naming that algorithm "(drawn)".
//
// One ctest entry per kind (ctest -R GivenValues). One kind's failing groups:
//   build/tests/test_given_values --gtest_filter='*GivenValues.*/WIFI'
// or, shorter and for one attribute, the given_values program:
//   cmake --build build --target given_values
//   build/tests/given_values --kind WIFI [--attribute cipherkey] [--seeds 16] [--no-replay]
// Each failing group reads: kind, attribute and value, direction, a letter per
// seed (T taken as given, L not used with a line naming it, R refused naming
// it, X neither, or a text naming a value not given), the first text of each
// kind and a one-line reproducer (the zqx body).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "given_values.h"

namespace {

const qvsweep::drawer& page_drawer() {
    static const qvsweep::drawer d(qvtest::generator_input_page());
    return d;
}

qvgiven::seed_result seed(char letter, bool drawn = false) {
    qvgiven::seed_result s;
    s.letter = letter;
    s.drawn = drawn;
    return s;
}

// A generated file of one stream whose record carries `record` and whose
// packets expect the statuses given.
std::string generated(const std::string& record, const std::vector<int>& statuses) {
    std::string f =
        "<?xml version=\"1.0\"?><quorvex format=\"quorx\"><stream name=\"s\"><protocol prot=\"P\" "
        "dir=\"ENCAP\">"
        "<security " +
        record + "/></protocol>";
    for (int status : statuses) f += "<expect status=\"" + std::to_string(status) + "\"/>";
    return f + "</stream></quorvex>";
}

const std::vector<std::string> wifi_attributes = {"cipher", "auth", "ckeylen", "cipherkey", "icvlen"};

}  // namespace

// The rule over a group's seeds: one verdict at every seed, or a verdict
// that changes only where the text names what the seed drew.
TEST(GivenValuesRule, HoldsOnlyWhereTheSeedDoesNotDecide) {
    const struct {
        std::vector<qvgiven::seed_result> seeds;
        bool holds;
    } cases[] = {
        {{seed('T'), seed('T'), seed('T')}, true},
        {{seed('R'), seed('R'), seed('R')}, true},
        {{seed('L'), seed('L'), seed('L')}, true},
        {{seed('T'), seed('R', true), seed('L', true)}, true},
        {{seed('R', true), seed('R')}, true},
        {{seed('T'), seed('R'), seed('T')}, false},
        {{seed('T'), seed('L'), seed('T')}, false},
        {{seed('R', true), seed('L')}, false},
        {{seed('T'), seed('R', true), seed('L')}, false},
        {{seed('T'), seed('X'), seed('T')}, false},
        {{seed('X'), seed('X')}, false},
    };
    for (const auto& c : cases) {
        std::string letters;
        for (const qvgiven::seed_result& s : c.seeds)
            letters += std::string(1, s.letter) + (s.drawn ? "d" : "");
        EXPECT_EQ(qvgiven::broken(c.seeds).empty(), c.holds) << letters;
    }
}

// A list that mixes names gets what its names get alone: refused at every
// seed, naming it, beside a name refused alone at every seed; taken at every
// seed beside a misspelling of a name taken alone. The seed deciding which
// name is drawn must not decide whether the list is taken.
TEST(GivenValuesRule, AMixedListGetsWhatItsNamesGetAlone) {
    using qvsweep::value_form;
    const qvgiven::probe foreign{
        "WIMAX", "wimaxsa",     "cipher", "AES_CCM:NULL_CIPHER", value_form::name_or_list,
        true,    "NULL_CIPHER", false};
    const qvgiven::probe misspelt{"WIMAX", "wimaxsa",  "cipher", "AES_CCM:AES_CCMM", value_form::name_or_list,
                                  true,    "AES_CCMM", true};
    auto refused = [](const std::string& text, bool drawn = false) {
        qvgiven::seed_result s = seed('R', drawn);
        s.text = text;
        return s;
    };
    const auto naming = refused("for WIMAX the attribute cipher=AES_CCM:NULL_CIPHER is refused: ...");
    const auto alone = refused("for WIMAX the attribute cipher=NULL_CIPHER is refused: ...");
    const struct {
        const char* what;
        const qvgiven::probe& p;
        std::vector<qvgiven::seed_result> list, alone;
        bool holds;
    } cases[] = {
        {"refused at every seed naming it", foreign, {naming, naming}, {alone, alone}, true},
        {"taken where the seed drew the name run", foreign, {seed('T'), naming}, {alone, alone}, false},
        {"refused naming another name",
         foreign,
         {naming, refused("cipher=AES_CCM is refused")},
         {alone, alone},
         false},
        {"the odd name alone kept with a line",
         foreign,
         {seed('T'), seed('L')},
         {seed('L'), seed('L')},
         true},
        {"the odd name alone refused as drawn",
         foreign,
         {seed('T'), naming},
         {seed('T'), refused("x", true)},
         true},
        {"a misspelling beside a name taken", misspelt, {seed('T'), seed('L')}, {seed('T'), seed('T')}, true},
        {"a misspelling refused", misspelt, {seed('T'), naming}, {seed('T'), seed('T')}, false},
        {"a misspelling beside a name refused alone",
         misspelt,
         {seed('T'), naming},
         {seed('T'), alone},
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qvgiven::list_outcome_missed(c.p, c.list, c.alone).empty(), c.holds) << c.what;
}

// One generation classified: what the record writes, what standard error
// says, and whether a text names a value the user did not give.
TEST(GivenValuesClassify, TellsTakenNotUsedRefusedAndWhatNoneOfThem) {
    using qvsweep::value_form;
    const qvgiven::probe cipher{"WIFI", "wifisa", "cipher", "NULL_CIPHER", value_form::name_or_list,
                                true,   "",       false};
    const qvgiven::probe key{"WIFI",          "wifisa", "cipherkey", "000102030405060708090A0B0C0D0E0F",
                             value_form::hex, true,     "",          false};
    const qvgiven::probe keylen{"WIFI", "wifisa", "ckeylen", "24", value_form::number, true, "", false};
    const qvgiven::probe in_part{"INTEGRITY",        "integritysa", "akeylen", "12x",
                                 value_form::number, true,          "",        false};
    const std::string not_used =
        "In genvec, for WIFI the attribute cipher=NULL_CIPHER is not used (AES_CCM (drawn) "
        "takes no auth): the file carries cipher=AES_CCM\n";
    const struct {
        const char* what;
        qvgiven::probe p;
        uint32_t errcode;
        std::string err, file;
        char letter;
        bool drawn;
    } cases[] = {
        {"written as given", cipher, 0, "", generated("name=\"wifisa\" cipher=\"NULL_CIPHER\"", {0, 0}), 'T',
         false},
        {"replaced without a line", cipher, 0, "", generated("name=\"wifisa\" cipher=\"AES_CCM\"", {0, 0}),
         'X', false},
        {"replaced, said once", cipher, 0, not_used, generated("name=\"wifisa\" cipher=\"AES_CCM\"", {0, 0}),
         'L', true},
        {"replaced, said not used twice", cipher, 0, not_used + not_used,
         generated("name=\"wifisa\" cipher=\"AES_CCM\"", {0, 0}), 'X', false},
        {"a key written whole", key, 0, "",
         generated("name=\"wifisa\" cipherkey=\"00010203 04050607 08090a0b 0c0d0e0f\"", {0}), 'T', false},
        {"a key written cut", key, 0, "", generated("name=\"wifisa\" cipherkey=\"0001020304050607\"", {0}),
         'X', false},
        {"refused naming it", key, 1,
         "In genvec::engine, for WIFI the attribute cipherkey of 16 bytes is refused: SM4_CCM takes 16\n", "",
         'R', false},
        {"refused naming the drawn cipher", key, 1,
         "In genvec::engine, for WIFI the attribute cipherkey of 16 bytes is refused: AES_GCM (drawn) takes "
         "32\n",
         "", 'R', true},
        {"refused naming a length not given", key, 1,
         "In genvec::engine, for WIFI the attribute cipherkey of 16 bytes is refused: the key of ckeylen=32 "
         "has 32 "
         "bytes\n",
         "", 'X', false},
        {"refused naming another attribute", key, 1,
         "In genvec::engine, for WIFI the attribute icvlen=17 is no integrity-value length\n", "", 'X',
         false},
        {"every packet failing, no line", keylen, 0, "", generated("name=\"wifisa\" ckeylen=\"24\"", {3, 3}),
         'X', false},
        {"every packet failing, said", keylen, 0,
         "In genvec, for WIFI the attribute ckeylen=24 is no key length of SM4_CCM (drawn): kept\n",
         generated("name=\"wifisa\" ckeylen=\"24\"", {3, 3}), 'L', true},
        {"some packets failing", keylen, 0, "", generated("name=\"wifisa\" ckeylen=\"24\"", {0, 3}), 'T',
         false},
        {"no packet", keylen, 0, "", generated("name=\"wifisa\" ckeylen=\"24\"", {}), 'X', false},
        {"read in part, then not used", in_part, 0,
         "In genvec, the attribute akeylen=12x is not a number: it is read as 12\n"
         "In genvec, for INTEGRITY the attribute akeylen=12x is not used (SHA256 (drawn) takes no key): the "
         "file "
         "carries akeylen=0\n",
         generated("name=\"integritysa\" akeylen=\"0\"", {0}), 'L', true},
    };
    for (const auto& c : cases) {
        const qvgiven::seed_result s = qvgiven::classify(c.p, c.errcode, c.err, c.file, wifi_attributes);
        EXPECT_EQ(s.letter, c.letter) << c.what << ": " << s.text;
        EXPECT_EQ(s.drawn, c.drawn) << c.what << ": " << s.text;
    }
}

// record_sizes.py holds a record that ran to the sizes its algorithm's name
// fixes, and every record to its own lengths (record_lengths.py).
TEST(GivenValuesJudge, HoldsARecordToItsAlgorithmAndItsLengths) {
    const std::string key16 = "000102030405060708090A0B0C0D0E0F";
    auto stream = [](const std::string& name, const std::string& record, int status) {
        return "<stream name=\"" + name + "\"><protocol prot=\"P\" dir=\"ENCAP\"><security " + record +
               "/></protocol><expect status=\"" + std::to_string(status) + "\"/></stream>\n";
    };
    const std::string file =
        "<?xml version=\"1.0\"?>\n<quorvex format=\"quorx\">\n" +
        stream("srtp256",
               "name=\"srtpsa\" cipher=\"AEAD_AES_256_GCM\" ckeylen=\"16\" cipherkey=\"" + key16 + "\"", 0) +
        stream("srtp256failed",
               "name=\"srtpsa\" cipher=\"AEAD_AES_256_GCM\" ckeylen=\"16\" cipherkey=\"" + key16 + "\"", 3) +
        stream("srtp128",
               "name=\"srtpsa\" cipher=\"AEAD_AES_128_GCM\" ckeylen=\"16\" cipherkey=\"" + key16 + "\"", 0) +
        stream("tls13tag", "name=\"tlsa13\" ciphersuite=\"TLS_AES_128_GCM_SHA256\" icvlen=\"12\"", 0) +
        stream("ipsecshort",
               "name=\"ipsecsa\" cipher=\"AES_CBC\" ckeylen=\"16\" cipherkey=\"0001020304050607\"", 3) +
        "</quorvex>\n";
    const std::map<std::string, std::string> judged = qvgiven::judged_records(file);
    ASSERT_EQ(judged.count(""), 0u) << judged.at("");
    EXPECT_NE(judged.count("srtp256"), 0u);
    EXPECT_EQ(judged.count("srtp256failed"), 0u);
    EXPECT_EQ(judged.count("srtp128"), 0u);
    EXPECT_NE(judged.count("tls13tag"), 0u);
    EXPECT_NE(judged.count("ipsecshort"), 0u);
}

// The groups reach the values a user gives alone that the seed decided:
// a key or MKI given without its length, a length a drawn algorithm fixes,
// a page value a second draw defeats, a name outside the kind's list, a list
// mixing a name the kind runs with one it does not or with a misspelling.
TEST(GivenValuesProbes, ReachTheValuesTheSeedDecided) {
    const struct {
        const char* kind;
        const char* attribute;
        std::string value;
        const char* dir;
    } wanted[] = {
        {"WIFI", "cipherkey", "000102030405060708090A0B0C0D0E0F", "ENCAP"},
        {"WIGIG", "cipherkey", "000102030405060708090A0B0C0D0E0F", "DECAP"},
        {"WIMAX", "cipherkey", "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "ENCAP"},
        {"MACSEC", "sakey", "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "ENCAP"},
        {"LTE", "cipherkey", "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "UPLINK"},
        {"TLS", "authkey", "000102030405060708090A0B0C0D0E0F10111213", "ENCAP"},
        {"SRTP", "mkidata", "000102030405060708090A0B0C0D0E0F", "ENCAP"},
        {"INTEGRITY", "akeylen", "20", "ENC"},
        {"LTE", "snlen", "7", "DOWNLINK"},
        {"RLC", "snlen", "7", "UPLINK"},
        {"WIFI", "cipher", "NULL_CIPHER", "ENCAP"},
        {"WIMAX", "cipher", "NULL_CIPHER", "ENCAP"},
        {"WIMAX", "cipher", "AES_CCM:NULL_CIPHER", "ENCAP"},
        {"WIFI", "auth", "AES_CMAC:MD5", "DECAP"},
        {"WIFI", "cipher", "AES_CCM:AES_CCMM", "DECAP"},
        {"SRTP", "ckeylen", "16", "ENCAP"},
        {"TLS13", "icvlen", "12", "ENCAP"},
        {"IPSEC", "auth", "AES_GMAC", "ENCAP"},
        {"LTE", "auth", "NULL_AUTH", "UPLINK"},
        {"RSA", "bitsize", "1", "ENCAP"},
    };
    const std::vector<std::string> kinds = qvgiven::kinds(page_drawer());
    for (const auto& w : wanted) {
        ASSERT_NE(std::find(kinds.begin(), kinds.end(), w.kind), kinds.end()) << w.kind;
        const std::vector<qvgiven::group> groups = qvgiven::groups(page_drawer(), w.kind, w.attribute);
        EXPECT_TRUE(
            std::any_of(groups.begin(), groups.end(),
                        [&](const qvgiven::group& g) { return g.p.value == w.value && g.dir == w.dir; }))
            << w.kind << " " << w.attribute << "=" << w.value << " " << w.dir;
    }
}

class GivenValues : public ::testing::TestWithParam<std::string> {};

// Every value of the kind's rows given alone at sixteen seeds, both ways.
TEST_P(GivenValues, EachValueIsTakenOrRefusedAlikeAtEverySeed) {
    qvgiven::options o;
    const std::vector<qvgiven::group_result> results = qvgiven::run_kind(page_drawer(), GetParam(), o);
    ASSERT_FALSE(results.empty()) << "no group for " << GetParam();
    size_t failed = 0, replayed = 0, taken = 0;
    for (const qvgiven::group_result& r : results) {
        replayed += r.replayed;
        taken += r.letters().find('T') != std::string::npos;
        const std::string f = r.failure();
        if (f.empty()) continue;
        ++failed;
        ADD_FAILURE() << f;
    }
    EXPECT_EQ(failed, 0u) << "of " << results.size() << " groups of " << GetParam();
    // A taken value replays PASSED from memory and from its file: one per attribute.
    if (taken) {
        EXPECT_GT(replayed, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GivenValues, ::testing::ValuesIn(qvgiven::kinds(page_drawer())),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
