// How a drawn algorithm meets the values an element gives, and the redraw
// that keeps what was given: the drawing draws as it always did, and draws
// again only when the drawn choice cannot take a given key, salt or IV (or a
// key length or algorithm name that fixes one), so that inputs it took before
// keep their draws.
#pragma once

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EnumString"
#include "genvec_shown.h"
#include "qrand.h"
#include "qtypes.h"
#include "qxml.h"

namespace Quorvex {
namespace genvec_takes {

// What a choice does with one given value.
enum class verdict {
    takes,     // used as given
    unused,    // the choice has no use for it: taken with a line saying so
    replaces,  // the choice puts another value in its place (a line when it stays)
    refuses,   // the stream would be refused, or its packets fail
};

// The verdicts of one choice (a name of the list) on the values that steer it,
// always in the same order.
using verdicts_of = std::function<std::vector<verdict>(const std::string& choice)>;

inline bool kept(verdict v) { return v == verdict::takes || v == verdict::unused; }

// Whether the drawn choice must be drawn again.
inline bool redraw_needed(const std::vector<verdict>& drawn) {
    for (verdict v : drawn)
        if (!kept(v)) return true;
    return false;
}

// The choices to draw again among, as predicates over the list's names:
// first those that take every value the drawn one does not; when there are
// none and the drawn one refuses a value, those that refuse none. An empty
// predicate keeps the drawn choice (it only replaces a length, as it always
// did with a line).
struct redraw_rule {
    std::function<bool(const std::string&)> takes_what_drawn_did_not, refuses_none;
};
inline redraw_rule redraw_among(const std::vector<verdict>& drawn, const verdicts_of& verdicts) {
    redraw_rule rule;
    rule.takes_what_drawn_did_not = [drawn, verdicts](const std::string& choice) {
        const std::vector<verdict> v = verdicts(choice);
        if (v.size() != drawn.size()) return false;
        for (size_t i = 0; i < v.size(); ++i)
            if (kept(drawn[i]) ? !kept(v[i]) : v[i] != verdict::takes) return false;
        return true;
    };
    bool refused = false;
    for (verdict v : drawn) refused |= v == verdict::refuses;
    if (refused)
        rule.refuses_none = [drawn, verdicts](const std::string& choice) {
            const std::vector<verdict> v = verdicts(choice);
            if (v.size() != drawn.size()) return false;
            for (verdict x : v)
                if (x == verdict::refuses) return false;
            return true;
        };
    return rule;
}

// A redraw by ranks: the name `among` (the generator's draw_among) draws
// from `list` by the first test, in order, that keeps any name (an empty test
// is passed over); "" when none keeps one. `among` draws nothing for a test
// that keeps no name, so the ranks before the one that draws cost no draw.
using name_test = std::function<bool(const std::string&)>;
using draw_among_fn = std::function<std::string(const std::string&, const name_test&)>;
inline std::string draw_ranked(const std::string& list, const std::vector<name_test>& ranks,
                               const draw_among_fn& among) {
    for (const name_test& test : ranks)
        if (test)
            if (std::string again = among(list, test); !again.empty()) return again;
    return "";
}

// The drawn name kept by ranks: it stays when it passes the first test that
// some name of `list` passes, else one is drawn among those that pass that
// test; it stays, too, when no test keeps a name. A drawn name that stays
// costs no draw.
inline std::string kept_or_ranked(const std::string& drawn, const std::string& list,
                                  const std::vector<name_test>& ranks, const draw_among_fn& among) {
    for (const name_test& test : ranks) {
        if (!test) continue;
        if (test(drawn)) return drawn;
        if (std::string again = among(list, test); !again.empty()) return again;
    }
    return drawn;
}

// The name the choice becomes: the drawn one, or one drawn again from `list`
// by the rule above.
inline std::string steered(const std::string& list, const std::string& drawn, const verdicts_of& verdicts,
                           const draw_among_fn& among) {
    const std::vector<verdict> v = verdicts(drawn);
    if (!redraw_needed(v)) return drawn;
    const redraw_rule rule = redraw_among(v, verdicts);
    const std::string again = draw_ranked(list, {rule.takes_what_drawn_did_not, rule.refuses_none}, among);
    return again.empty() ? drawn : again;
}

// " (drawn)" after the name of a choice the seed made.
inline std::string named(const std::string& name, bool drawn) { return drawn ? name + " (drawn)" : name; }

inline std::string upper_text(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Whether a colon list names something the kind does not (`known` says what
// it does): a pick of such a name keeps the seed's own draw, so where the
// list leads follows the seed, and a refusal says what was drawn.
inline bool keeps_a_draw(const std::string& list, const std::function<bool(const std::string&)>& known) {
    if (list.find(':') == std::string::npos) return false;
    for (const std::string& item : qrand::tokenizer(upper_text(list.c_str()).c_str(), ":"))
        if (!item.empty() && !known(item)) return true;
    return false;
}

// The names of an attribute's value (one, or the items of a colon list), upper-cased.
inline std::vector<std::string> names_given(const tinyxml2::XMLElement* sec, const char* attribute) {
    std::vector<std::string> out;
    if (const char* text = sec->Attribute(attribute))
        for (const std::string& item : qrand::tokenizer(upper_text(text).c_str(), ":"))
            if (!item.empty()) out.push_back(item);
    return out;
}

// An algorithm name the engine does not run ends the stream, whichever item
// of a list the seed would draw: a record naming it would not say what its
// packets hold. `why` says what the kind runs instead, from the name refused.
// (A name outside the enumeration keeps the draw, with its line.)
template <class E>
void refuse_not_run(const tinyxml2::XMLElement* sec, const char* kind, const char* attribute,
                    const std::function<bool(E)>& runs,
                    const std::function<std::string(const std::string& name)>& why) {
    for (const std::string& name : names_given(sec, attribute)) {
        E value{};
        if (EnumString<E>::To(value, name) && !runs(value))
            throw std::runtime_error(std::string("for ") + kind + " the attribute " + attribute + "=" +
                                     upper_text(sec->Attribute(attribute)) + " is refused: " + why(name));
    }
}
// The same, saying "NAME is no `what`" (what: "cipher LTE runs (...)").
template <class E>
void refuse_not_run(const tinyxml2::XMLElement* sec, const char* kind, const char* attribute,
                    const std::function<bool(E)>& runs, const std::string& what) {
    refuse_not_run<E>(sec, kind, attribute, runs,
                      [&what](const std::string& name) { return name + " is no " + what; });
}

// A refusal's reason that is the same whichever name is refused.
inline std::function<std::string(const std::string&)> only(const std::string& why) {
    return [why](const std::string&) { return why; };
}

// A given value a stream does not use, for the line that names it.
struct not_used {
    const char* name;
    std::string why, carried;
};

// What a stream without an anti-replay window (any direction but DECAP)
// does not use of a window given: an `arlen` that reads other than 0
// (`arlen` as drawn or read, before the window rule clears it) and an `arwin`.
inline std::vector<not_used> window_not_used(const tinyxml2::XMLElement* sec, direction_t dir,
                                             uint32_t arlen) {
    std::vector<not_used> out;
    if (dir == DECAP || !sec) return out;
    const std::string why = is_sending(dir) ? "a sending stream keeps no anti-replay window"
                                            : "only a DECAP stream keeps an anti-replay window";
    if (arlen != 0) out.push_back({"arlen", why, "arlen=0"});
    const char* arwin = sec->Attribute("arwin");
    if (arwin && *arwin) out.push_back({"arwin", why, "no arwin"});
    return out;
}

// Whether an attribute's (upper-cased) value is one name of the table, no
// list: the element fixes the choice, which nothing draws or redraws. The
// name's value in `value`.
template <class E>
bool one_name(const std::string& upper_value, E& value) {
    return !upper_value.empty() && upper_value.find(':') == std::string::npos &&
           EnumString<E>::To(value, upper_value);
}

// Whether the seed chose the algorithm: no single name of the table given.
template <class E>
bool drawn_choice(const tinyxml2::XMLElement* sec, const char* attribute) {
    E value{};
    return !one_name<E>(upper_text(sec->Attribute(attribute)), value);
}

// The names a drawn algorithm came from: the attribute's list, or the default one.
inline std::string choice_list(const tinyxml2::XMLElement* sec, const char* attribute, const char* fallback) {
    const char* text = sec->Attribute(attribute);
    return text && std::strchr(text, ':') ? upper_text(text) : fallback;
}

// A list or range a number is drawn from.
inline bool number_draw_text(const char* text) {
    return text && (std::strchr(text, ':') || std::strstr(text, ".."));
}

// Whether a given number (read by the reader of `bits` bits) or flag differs
// from what the record carries; a number or flag read only in part ("12x")
// has had its line already, and gets no second one.
inline bool differs(const tinyxml2::XMLElement* sec, const char* name, uint64_t carried, unsigned bits = 64) {
    uint64_t n = 0;
    return whole_number(sec->Attribute(name), bits) &&
           sec->QueryUnsigned64Attribute(name, &n) == tinyxml2::XML_SUCCESS && n != carried;
}
inline bool differs_flag(const tinyxml2::XMLElement* sec, const char* name, bool carried) {
    bool b = false;
    return whole_flag(sec->Attribute(name)) && sec->QueryBoolAttribute(name, &b) == tinyxml2::XML_SUCCESS &&
           b != carried;
}
// Whether the element gives `name` and its 32-bit literal query reads a
// number of it (one read only in part too: it is used as read), in `value`.
inline bool queried_number(const tinyxml2::XMLElement* e, const char* name, uint32_t* value = nullptr) {
    uint32_t n = 0;
    if (!e || !e->Attribute(name) || e->QueryUnsignedAttribute(name, &n) != tinyxml2::XML_SUCCESS)
        return false;
    if (value) *value = n;
    return true;
}

// The largest value a draw of `spec` (a number, a range "a..b" or a colon
// list, as qrand reads them) can give: a reversed range draws over the span
// modulo 2^32, so anything. None when the text is no such draw.
inline std::optional<uint32_t> largest_drawn(const std::string& spec) {
    qrand probe(0);  // reads the numbers as a draw does; draws nothing
    try {
        if (const size_t dots = spec.find(".."); dots != std::string::npos) {
            const uint32_t low = probe.get_uint(spec.substr(0, dots).c_str());
            const uint32_t high = probe.get_uint(spec.substr(dots + 2).c_str());
            return low <= high ? high : UINT32_MAX;
        }
        uint32_t most = 0;
        for (const std::string& item : qrand::tokenizer(spec.c_str(), ":"))
            most = std::max(most, probe.get_uint(item.c_str()));
        return most;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A key, salt, IV or header given as bytes (a text that is none has had its line).
inline bool given_array(const tinyxml2::XMLElement* sec, const char* name) {
    const char* text = sec->Attribute(name);
    return text && *text && XMLUtil::IsArray(text);
}

}  // namespace genvec_takes
}  // namespace Quorvex
