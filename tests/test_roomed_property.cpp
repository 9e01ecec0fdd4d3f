// Numbers an LTE or RLC sequence-number length must have room for: the HFN
// (COUNT keeps 32 - snlen bits of it) and FMS, NMP and HRW (sequence numbers
// of snlen bits). The property: given alone or beside a given datctrl or
// snlen, in both directions at sixteen seeds, such a number is taken at every
// seed wherever some PDU kind (data or control PDUs of one of its lengths)
// that the given values leave has room for it, and its stream replays PASSED
// with two responders from its input and from its generated file; any other
// is refused at every seed with one text naming it, naming the datctrl or
// snlen given when some PDU kind would have held it, and no value not given.
// Values are drawn with the edges weighted (2^n - 1 and 2^n for the room n of
// every length, and their neighbours); a failing input is shrunk to the
// fewest attributes and the first seed that still fail.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "genvec_input.h"
#include "input_sweep.h"
#include "qltesa.h"
#include "replay_judge.h"

using namespace Quorvex;

namespace {

// The PDU kinds a drawing may pick from: data or control PDUs and the lengths
// of their layouts.
struct layout {
    bool data;
    int snlen;
};
std::vector<layout> layouts(const std::string& kind) {
    if (kind == "RLC") return {{true, 7}, {true, 12}, {false, 12}};
    return {{true, 7}, {true, 12}, {true, 16}, {true, 18}, {false, 5}, {false, 12}, {false, 15}, {false, 18}};
}

// The lengths a given snlen may name: RLC 7 (data PDUs only) and 12, every
// PDCP layout's length for LTE.
std::vector<int> given_lengths(const std::string& kind) {
    return kind == "RLC" ? std::vector<int>{7, 12} : std::vector<int>{5, 7, 12, 15, 16, 18};
}

int room(const std::string& attribute, int snlen) { return attribute == "hfni" ? 32 - snlen : snlen; }
bool fits(const std::string& attribute, uint64_t value, int snlen) {
    return value >> room(attribute, snlen) == 0;
}

// What a given datctrl or snlen leaves.
struct context {
    std::optional<bool> datctrl;
    std::optional<int> snlen;
    std::vector<qvsweep::attribute> attributes() const {
        std::vector<qvsweep::attribute> out;
        if (datctrl) out.push_back({"datctrl", *datctrl ? "true" : "false"});
        if (snlen) out.push_back({"snlen", std::to_string(*snlen)});
        return out;
    }
};

// Whether some PDU kind the context leaves holds the value.
bool held(const std::string& kind, const context& c, const std::string& attribute, uint64_t value) {
    if (c.snlen) return fits(attribute, value, *c.snlen);
    for (const layout& l : layouts(kind))
        if ((!c.datctrl || *c.datctrl == l.data) && fits(attribute, value, l.snlen)) return true;
    return false;
}

// The input's context and number, read back from its attributes.
struct reading {
    context c;
    std::string attribute;
    uint64_t value = 0;
};
reading read_input(const qvsweep::input& in) {
    reading r;
    for (const qvsweep::attribute& a : in.security) {
        if (a.name == "datctrl") r.c.datctrl = a.value == "true";
        if (a.name == "snlen") r.c.snlen = std::stoi(a.value);
        if (a.name == "hfni" || a.name == "fms" || a.name == "nmp" || a.name == "hrw") {
            r.attribute = a.name;
            r.value = std::stoull(a.value);
        }
    }
    return r;
}

std::string attributes_text(const qvsweep::input& in) {
    std::string text;
    for (size_t i = 1; i < in.security.size(); ++i)
        text += (i > 1 ? " " : "") + in.security[i].name + "=\"" + in.security[i].value + "\"";
    return text;
}

// One input at its seed judged against the model: "" when it holds. A
// refusal's text must be `refused_text` when that is given (the first seed's).
std::string judged(const qvsweep::input& in, bool replay, std::string* refused_text = nullptr) {
    const reading r = read_input(in);
    std::string dir;
    for (const qvsweep::attribute& a : in.protocol)
        if (a.name == "dir") dir = a.value;
    const qvtest::drawing d = qvtest::draw_input(in.seed, in.kind, dir, "ltesa", attributes_text(in));
    const auto record = d.record<qltesa>();
    if (r.attribute.empty()) return record ? "" : "refused without a number given: " + d.err;
    const std::string named = r.attribute + "=" + std::to_string(r.value);
    if (held(in.kind, r.c, r.attribute, r.value)) {
        if (!record) return "refused, though a PDU kind holds it: " + d.err;
        field_t field = r.attribute == "hfni"  ? HFNI
                        : r.attribute == "fms" ? FMS
                        : r.attribute == "nmp" ? NMP
                                               : HRW;
        const int snlen = record->get_field<int>(SNLEN);
        if (record->get_field<uint32_t>(field) != r.value) return "the record does not write " + named;
        if (!fits(r.attribute, r.value, snlen))
            return "taken with snlen " + std::to_string(snlen) + ", no room";
        if (r.c.snlen && snlen != *r.c.snlen) return "the given snlen was not kept";
        if (r.c.datctrl && record->get_field<bool>(DATACTRL) != *r.c.datctrl)
            return "the given datctrl was not kept";
        // The one line allowed: the number is not carried by the PDUs drawn.
        const std::string not_used =
            "In genvec, for " + in.kind + " the attribute " + named + " is not used (";
        if (!d.err.empty() && (d.err.rfind(not_used, 0) != 0 || d.err.find('\n') + 1 != d.err.size()))
            return "taken with a line: " + d.err;
        if (!replay) return "";
        const qvtest::replayed_input both =
            qvtest::replayed_both_ways(in.body(), in.seed, "roomed_" + std::to_string(in.seed));
        const qvtest::verdict v = qvtest::judged(both);
        return v.is == qvtest::verdict::passed ? "" : "does not replay PASSED: " + v.why;
    }
    if (record || d.g->get_errcode() != genvec::ERR_DRAW)
        return "taken, though no PDU kind it leaves holds it";
    if (d.err.find("the attribute " + named + " ") == std::string::npos &&
        d.err.find(" " + named + " ") == std::string::npos)
        return "refused without naming " + named + ": " + d.err;
    // A refusal names no value the user did not give; a given datctrl or
    // snlen that decided it is named.
    for (const char* other : {"snlen=", "datctrl="})
        if (d.err.find(other) != std::string::npos &&
            !(std::string(other) == "snlen=" ? r.c.snlen.has_value() : r.c.datctrl.has_value()))
            return std::string("refused naming ") + other + " not given: " + d.err;
    if (held(in.kind, context{}, r.attribute, r.value)) {
        const std::vector<qvsweep::attribute> given = r.c.attributes();
        for (const qvsweep::attribute& a : given)
            if (d.err.find(a.name + "=" + a.value) == std::string::npos)
                return "refused without naming the " + a.name + " given: " + d.err;
    }
    if (refused_text) {
        if (refused_text->empty()) *refused_text = d.err;
        if (*refused_text != d.err) return "refused with another text at this seed: " + d.err;
    }
    return "";
}

// The values probed for one attribute of a kind: the edges of every length's
// room, and values drawn with their neighbours weighted.
std::vector<uint64_t> values_of(const std::string& kind, const std::string& attribute, qvsweep::draws& r) {
    std::vector<uint64_t> out;
    std::vector<uint64_t> edges;
    for (int snlen : given_lengths(kind)) {
        const uint64_t top = uint64_t{1} << room(attribute, snlen);
        edges.push_back(top);
        out.push_back(top - 1);
        out.push_back(top);
    }
    for (int i = 0; i < 6; ++i) {
        const uint64_t edge = r.pick(edges);
        if (r.chance(60))
            out.push_back(r.chance(50) ? edge - 2 : edge + 1);
        else
            out.push_back(1 + r.below(attribute == "hfni" ? uint64_t{1} << 28 : uint64_t{1} << 19));
    }
    return out;
}

}  // namespace

TEST(RoomedNumberProperty, TakenWhereverSomePduHoldsItElseRefusedAlikeAtEverySeed) {
    qvsweep::draws r(89);
    size_t taken = 0, refused = 0, replayed = 0;
    for (const std::string kind : {"LTE", "RLC"}) {
        std::vector<context> contexts = {{}, {true, std::nullopt}, {false, std::nullopt}};
        for (int snlen : given_lengths(kind)) contexts.push_back({std::nullopt, snlen});
        for (const char* attribute : {"hfni", "fms", "nmp", "hrw"})
            for (uint64_t value : values_of(kind, attribute, r))
                for (const context& c : contexts)
                    for (const std::string& dir : qvsweep::directions_of(kind)) {
                        qvsweep::input in;
                        in.kind = kind;
                        in.number = "1";
                        in.packets = "3";
                        in.datalen = "8..64";
                        in.protocol = {
                            {"prot", kind}, {"dir", dir, false, true}, {"replay", "NORMAL", false, true}};
                        in.security = {{"name", "ltesa"}};
                        for (const qvsweep::attribute& a : c.attributes()) in.security.push_back(a);
                        in.security.push_back({attribute, std::to_string(value)});
                        const bool holds = held(kind, c, attribute, value);
                        std::string text;
                        for (uint64_t seed = 1; seed <= 16; ++seed) {
                            in.seed = seed;
                            // One seed of each taken input replays, a different one each time.
                            const bool replay = holds && seed == 1 + (taken + refused) % 16;
                            const std::string why = judged(in, replay, &text);
                            replayed += replay && why.empty();
                            if (why.empty()) continue;
                            const qvsweep::input small = qvsweep::shrunk(
                                in, [&](const qvsweep::input& s) { return !judged(s, replay).empty(); }, 40);
                            qvsweep::input first = small;
                            for (first.seed = 1; first.seed < seed && judged(first, replay).empty();
                                 ++first.seed) {
                            }
                            ADD_FAILURE()
                                << why << "\ninput (seed " << seed << "): " << in.body() << "\nshrunk (seed "
                                << first.seed << "): " << first.body() << "\n  " << judged(first, replay);
                            break;
                        }
                        ++(holds ? taken : refused);
                    }
    }
    // Both verdicts were reached, and the taken inputs replayed.
    EXPECT_GT(taken, 300u);
    EXPECT_GT(refused, 100u);
    EXPECT_EQ(replayed, taken);
}
