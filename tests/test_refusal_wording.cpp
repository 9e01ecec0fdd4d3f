// How a refusal names what it refuses. Values of docs/generator-input.md's
// rows (sweep/given_values.h's probes: each row's values and one it never
// takes), given one at a time and two of different attributes together, are
// generated at seeds 1 to 16 in the kind's sending and receiving direction.
// Every refusal must
//   name an attribute the input gave, and only values it gave: a
//   `name=value` of an attribute it did not give is marked " (drawn)";
//   read alike at every seed where the input is refused at every seed, or
//   else mark what the draw chose with " (drawn)";
//   mark what the draw chose where the input is refused at some seeds only
//   (the draw decided, and the text must say so).
// A failing input prints its texts by seed and a one-line reproducer.
//
// One ctest entry per kind (ctest -R RefusalWording).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "given_values.h"
#include "hex.h"
#include "replay_run.h"

namespace {

const qvsweep::drawer& page_drawer() {
    static const qvsweep::drawer d(qvtest::generator_input_page());
    return d;
}

struct given_value {
    std::string attribute, value;
};

// One input: a kind's record in one direction with one or two values given.
struct wording_input {
    std::string kind, record, dir;
    std::vector<given_value> values;
    std::string datalen = "16..64";

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const given_value& v : values) out.push_back(v.attribute);
        return out;
    }
    qvsweep::input at(uint64_t seed) const {
        qvsweep::input in;
        in.seed = seed;
        in.kind = kind;
        in.number = "1";
        in.packets = "1";
        in.datalen = datalen;
        in.protocol = {{"prot", kind}, {"dir", dir}};
        in.security = {{"name", record}};
        for (const given_value& v : values) in.security.push_back({v.attribute, v.value});
        return in;
    }
};

// What one seed got: the refusal's text, empty when generated.
struct outcome {
    bool refused = false;
    std::string text;
};

outcome generated(const wording_input& in, uint64_t seed) {
    const qvtest::generation_result r = qvtest::generated_in_memory(in.at(seed).body(), seed);
    outcome o;
    if (!r.errcode) return o;
    o.refused = true;
    // The refusal's line, else the first line said.
    for (const std::string& line : qvtest::lines_of(r.err))
        if (line.rfind("In genvec::", 0) == 0) return {true, line};
    for (const std::string& line : qvtest::lines_of(r.err))
        if (!line.empty()) return {true, line};
    o.text = "(refused without a line on standard error)";
    return o;
}

bool drawn_marked(const std::string& text) { return text.find(" (drawn)") != std::string::npos; }

// "" when the input's seeds keep the property, else why not. Refused at
// every seed, the texts that mark nothing as drawn read alike; refused at
// some seeds, every text marks what the draw chose.
std::string wording_fault(const wording_input& in, const std::vector<outcome>& seeds,
                          const std::vector<std::string>& attributes) {
    size_t refused = 0;
    std::set<std::string> unmarked;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const outcome& o = seeds[i];
        if (!o.refused) continue;
        ++refused;
        if (!drawn_marked(o.text)) unmarked.insert(o.text);
        const std::string seed = "at seed " + std::to_string(i + 1) + " ";
        if (!qvsweep::names_an_attribute(in.at(i + 1), o.text))
            return seed + "the refusal names no attribute the input gave";
        if (const std::string other = qvgiven::not_given(o.text, in.names(), attributes); !other.empty())
            return seed + "the refusal names " + other + ", which was not given";
    }
    if (refused == seeds.size() && unmarked.size() > 1)
        return "refused at every seed in " + std::to_string(unmarked.size()) +
               " wordings that mark nothing as \" (drawn)\"";
    if (refused && refused < seeds.size() && !unmarked.empty())
        return "refused at " + std::to_string(refused) + " of " + std::to_string(seeds.size()) +
               " seeds, not each refusal marking what the draw chose with \" (drawn)\"";
    return "";
}

std::string report(const wording_input& in, const std::vector<outcome>& seeds, const std::string& why) {
    std::stringstream s;
    s << in.kind << " " << in.dir;
    for (const given_value& v : in.values) s << " " << v.attribute << "=\"" << v.value << "\"";
    s << ": " << why << "\n";
    std::map<std::string, std::vector<size_t>> by_text;
    for (size_t i = 0; i < seeds.size(); ++i)
        by_text[seeds[i].refused ? seeds[i].text : "(taken)"].push_back(i + 1);
    uint64_t repro = 1;
    for (const auto& [text, at] : by_text) {
        s << "  seeds";
        for (size_t n : at) s << " " << n;
        s << ": " << text << "\n";
        if (text != "(taken)") repro = at.front();
    }
    s << "  repro (seed " << repro << "): " << in.at(repro).body() << "\n";
    return s.str();
}

// How many pairs of values each two attributes are given in, drawn from
// their probes.
const int kValuesPerPair = 2;

// The inputs of one kind: each probe alone, and for every two attributes of
// the kind, in each direction, kValuesPerPair pairs of their values.
std::vector<wording_input> inputs_of(const std::string& kind) {
    std::map<std::string, std::map<std::string, std::vector<qvgiven::group>>> by_dir;  // dir, attribute
    std::vector<wording_input> out;
    for (const qvgiven::group& g : qvgiven::groups(page_drawer(), kind)) {
        by_dir[g.dir][g.p.attribute].push_back(g);
        out.push_back({kind, g.p.record, g.dir, {{g.p.attribute, g.p.value}}});
    }
    uint64_t seed = 0x5eed;
    for (char c : kind) seed = seed * 131 + static_cast<unsigned char>(c);
    qvsweep::draws r(seed);
    for (const auto& [dir, attributes] : by_dir)
        for (auto a = attributes.begin(); a != attributes.end(); ++a)
            for (auto b = std::next(a); b != attributes.end(); ++b)
                for (int n = 0; n < kValuesPerPair; ++n) {
                    const qvgiven::group& ga = r.pick(a->second);
                    const qvgiven::group& gb = r.pick(b->second);
                    out.push_back({kind, ga.p.record, dir, {{a->first, ga.p.value}, {b->first, gb.p.value}}});
                }
    return out;
}

std::vector<std::string> attributes_of(const std::string& kind) {
    std::vector<std::string> out;
    for (const qvsweep::kind_model& k : page_drawer().kinds())
        if (k.kind == kind)
            for (const qvsweep::row_model& row : k.rows) out.push_back(row.name);
    return out;
}

std::vector<std::string> kinds() { return qvgiven::kinds(page_drawer()); }

}  // namespace

// The judge itself, on texts of the kinds a fault would take.
TEST(RefusalWordingRule, TellsGivenFromDrawn) {
    const wording_input in{"WIFI", "wifisa", "ENCAP", {{"cipherkey", "00"}, {"icvlen", "17"}}};
    const std::vector<std::string> attributes = {"cipher", "ckeylen", "cipherkey", "icvlen"};
    auto refused = [](const std::string& text) { return outcome{true, text}; };
    const outcome taken;
    const outcome same = refused("for WIFI the attribute icvlen=17 is no integrity-value length");
    const struct {
        const char* what;
        std::vector<outcome> seeds;
        bool holds;
    } cases[] = {
        {"one wording at every seed", {same, same}, true},
        {"taken at every seed", {taken, taken}, true},
        {"a length not given",
         {refused(
              "for WIFI the attribute cipherkey of 1 bytes is refused: the key of ckeylen=32 has 32 bytes"),
          taken},
         false},
        {"a length drawn, marked",
         {refused(
              "for WIFI the attribute cipherkey of 1 bytes is refused: the key of ckeylen=32 (drawn) has 32 "
              "bytes"),
          taken},
         true},
        {"two wordings, unmarked",
         {same, refused("for WIFI the attribute icvlen=17 is no tag length of AES_GCM")},
         false},
        {"two wordings, each marking the draw",
         {refused("icvlen=17 is no tag length of AES_CCM (drawn)"),
          refused("icvlen=17 is no tag length of AES_GCM (drawn)")},
         true},
        {"one wording, and one marking the draw",
         {same, refused("icvlen=17 is no tag length of AES_GCM (drawn)")},
         true},
        {"naming no attribute given",
         {refused("CRC_POLY width (akeylen) 10000 outside 1..32"), taken},
         false},
        {"refused at some seeds, unmarked", {same, taken}, false},
        {"refused at some seeds, marked", {refused("icvlen=17 is no tag of AES_GCM (drawn)"), taken}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(wording_fault(in, c.seeds, attributes).empty(), c.holds) << c.what;
}

// Every seed's outcome of one input.
std::vector<outcome> seeds_of(const wording_input& in) {
    std::vector<outcome> seeds;
    for (uint64_t seed = 1; seed <= 16; ++seed) seeds.push_back(generated(in, seed));
    return seeds;
}

// Each input refused at some seed, and its refusals keep the property.
void expect_kept(const std::vector<wording_input>& cases) {
    for (const wording_input& in : cases) {
        const std::vector<outcome> seeds = seeds_of(in);
        ASSERT_TRUE(std::any_of(seeds.begin(), seeds.end(), [](const outcome& o) { return o.refused; }))
            << report(in, seeds, "refused at no seed: the case reaches no refusal");
        const std::string why = wording_fault(in, seeds, attributes_of(in.kind));
        EXPECT_TRUE(why.empty()) << report(in, seeds, why);
    }
}

// Inputs whose refusals named a value the seed chose as if given, or read
// otherwise at other seeds: those the property's pairs met (a list naming a
// name of no cipher beside a cipher, a mode picked from a list, a MAC key
// only some drawn ciphers read, a header length no drawn version has),
// and those found where the page's values do not reach (lengths past the key
// material prf+ derives, payloads past an IP header's length, keys of
// hash-based signatures without their parameter set, a number no drawn
// version carries, a type never received picked from a list, a header octet a
// drawn flag leaves unread, a CRC width not given or drawn from a range, a
// ZUC-256 IV under a drawn key length).
TEST(RefusalWordingCases, NameWhatWasGivenAndMarkWhatWasDrawn) {
    expect_kept({
        {"SRTP", "srtpsa", "ENCAP", {{"cipher", "NULL_SRTP:NULL_SRTPP"}, {"ckeylen", "32"}}},
        {"SRTP", "srtpsa", "ENCAP", {{"cipher", "NULL_SRTP:NULL_SRTPP"}, {"mkidata", qvtest::key(16)}}},
        {"SRTP",
         "srtpsa",
         "ENCAP",
         {{"cipher", "AEAD_AES_128_GCM:AES_CTR_SHA1:NOSUCH"}, {"ckeylen", "32"}, {"icvlen", "16"}}},
        {"WIFI", "wifisa", "ENCAP", {{"cipher", "AES_CCM:NULL_SRTP"}, {"ckeylen", "8"}}},
        {"WIFI", "wifisa", "ENCAP", {{"cipher", "SM4_CCM:NULL_SRTP"}, {"ckeylen", "24"}}},
        {"WIMAX", "wimaxsa", "DECAP", {{"cipher", "AES_CCM:AES_CCMM"}, {"cipherkey", qvtest::key(20)}}},
        {"WIMAX", "wimaxsa", "ENCAP", {{"cipher", "SM4_CCM:NULL_SRTP"}, {"ckeylen", "24"}}},
        {"WIMAX",
         "wimaxsa",
         "DECAP",
         {{"cipher", "AES_CCM:AES_CCMM"}, {"ckeylen", "0"}, {"cipherkey", qvtest::key(20)}}},
        {"IPSEC", "ipsecsa", "DECAP", {{"cipher", "DES_CBC:NULL_SRTP"}, {"cipherkey", qvtest::key(32)}}},
        {"MACSEC", "macsecsa", "DECAP", {{"mode", "AES_GCM_128:AES_GCM_1288"}, {"sakey", qvtest::key(8)}}},
        {"MACSEC", "macsecsa", "ENCAP", {{"keylen", "32"}, {"mode", "AES_GCM_128:WIFI"}}},
        {"MACSEC", "macsecsa", "DECAP", {{"mode", "AES_GCM_128:AES_GCM_256"}, {"keylen", "16"}}},
        {"MACSEC",
         "macsecsa",
         "ENCAP",
         {{"mode", "AES_GCM_128:AES_GCM_1288"}, {"keylen", "16"}, {"sakey", qvtest::key(32)}}},
        {"IPSEC", "ipsecsa", "DECAP", {{"akeylen", "32"}, {"authkey", qvtest::key(64)}}},
        {"IPSEC", "ipsecsa", "DECAP", {{"hdrlen", "12x"}}},
        {"IPSEC", "ipsecsa", "DECAP", {{"hdrlen", "12x"}, {"saltlen", "14"}}},
        {"IPSEC", "ipsecsa", "ENCAP", {{"ckeylen", "4070"}}},
        {"IPSEC", "ipsecsa", "ENCAP", {{"cipherkey", qvtest::key(4070)}}},
        {"IP", "ipsa", "DECAP", {}, "70000"},
        {"IPSEC", "ipsecsa", "DECAP", {}, "70000"},
        {"INTEGRITY", "integritysa", "ENC", {{"auth", "CRC_POLY"}, {"polynomial", "4129"}}},
        {"INTEGRITY",
         "integritysa",
         "ENC",
         {{"auth", "CRC_POLY"}, {"polynomial", "4129"}, {"akeylen", "1..64"}}},
        {"CONFIDENT", "confidentsa", "ENC", {{"cipher", "ZUCE"}, {"iv", qvtest::key(8)}}},
        {"XMSS",
         "xmssa",
         "ENCAP",
         {{"mode", "PKISIGN"}, {"prvkey", qvtest::key(5)}, {"pubkey", qvtest::key(4)}}},
        {"LMS",
         "lmsa",
         "ENCAP",
         {{"mode", "PKISIGN"}, {"prvkey", qvtest::key(5)}, {"pubkey", qvtest::key(4)}}},
        {"TLS", "tlsa", "ENCAP", {{"seqnum", "281474976710656"}}},
        {"TLS", "tlsa", "DECAP", {{"type", "HEARTBEAT:ALERT"}}},
        {"TLS13", "tlsa13", "DECAP", {{"type", "HEARTBEAT:ALERT"}}},
        {"SRTP", "srtpsa", "DECAP", {{"ver", "144"}}},
    });
}

// LTE and RLC: numbers no PDU kind holds beside a status report type, and
// lists with a name that is no algorithm beside a key.
TEST(RefusalWordingCases, LteAndRlcNameWhatWasGivenAndMarkWhatWasDrawn) {
    expect_kept({
        {"LTE", "ltesa", "DOWNLINK", {{"pdutype", "0"}, {"hfni", "33554432"}}},
        {"LTE", "ltesa", "DOWNLINK", {{"auth", "SNOWA:SNOWAA"}, {"authkey", qvtest::key(7)}}},
        {"LTE", "ltesa", "UPLINK", {{"akeylen", "8"}, {"auth", "SNOWA:SNOWAA"}}},
        {"LTE", "ltesa", "UPLINK", {{"cipher", "SNOWE:NULL_SRTP"}, {"cipherkey", qvtest::key(32)}}},
        {"RLC", "ltesa", "DOWNLINK", {{"akeylen", "32"}, {"auth", "SNOWA:SNOWAA"}}},
        {"RLC", "ltesa", "UPLINK", {{"cipher", "SNOWE:NULL_SRTP"}, {"cipherkey", qvtest::key(32)}}},
    });
}

class RefusalWording : public ::testing::TestWithParam<std::string> {};

// Every probe alone and every two attributes together, at seeds 1 to 16.
TEST_P(RefusalWording, NamesWhatWasGivenAndMarksWhatWasDrawn) {
    const std::string kind = GetParam();
    const std::vector<std::string> attributes = attributes_of(kind);
    size_t inputs = 0, refused = 0, failed = 0;
    for (const wording_input& in : inputs_of(kind)) {
        ++inputs;
        const std::vector<outcome> seeds = seeds_of(in);
        refused += std::any_of(seeds.begin(), seeds.end(), [](const outcome& o) { return o.refused; });
        const std::string why = wording_fault(in, seeds, attributes);
        if (why.empty()) continue;
        ++failed;
        ADD_FAILURE() << report(in, seeds, why);
    }
    EXPECT_EQ(failed, 0u) << "of " << inputs << " inputs of " << kind << ", " << refused << " refused";
    EXPECT_GT(inputs, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusalWording, ::testing::ValuesIn(kinds()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
