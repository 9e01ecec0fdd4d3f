// LTE and RLC header values given that no PDU of the stream carries. The
// judge is the packets: an input giving an attribute A=v is generated, and so
// is the same input with A at a neighbouring value (v + 1, v - 1, a value the
// page lists; the other boolean; other bytes of the same count) at the same
// seed, and the two files' packets are compared: every element of the stream
// but its protocol element (what the device is handed, the length of its
// answer, the status word and the bytes it must answer), the random names
// left out. The rules:
//  (1) packets alike: the run with A=v prints one line "In genvec, for KIND
//      the attribute A=v is not used (WHY): the file carries WHAT"; none is
//      needed where the other value's line says the file carries A=v and the
//      record writes A=v (icvlen 0 without a MAC-I);
//  (2) a line saying A is not used for both values, both drawn alike (a
//      number with no room in some lengths steers datctrl and snlen): their
//      packets alike, as a line never says "not used" of a value that moves
//      a byte;
//  (3) a line about A names no other attribute as NAME=VALUE that the input
//      did not give, unless the value is followed by " (drawn)";
//  (4) nothing else moves: the named inputs' files (records and packets) and
//      verdicts, at every seed, are pinned by digest.
// The property draws its inputs from docs/generator-input.md's LTE and RLC
// rows (the header values probed, a base of datctrl, snlen, pdutype, cipher,
// auth, poll, ext and hdrext, payloads all below 125 bytes or all of 125 and
// more, both kinds and directions, seeds 1..16) with values weighted to their
// edges; a failure is shrunk to the fewest given attributes and printed with
// its reproducer. The table of named inputs holds what each shows at every
// seed: the value carried nowhere, or carried.
#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "generator_input_page.h"
#include "given_values.h"
#include "input_sweep.h"
#include "pinned_files.h"
#include "replay_run.h"

namespace {

using qvsweep::attribute;
using qvsweep::input;
using qvsweep::value_form;

// ---- the page's LTE and RLC rows ----

struct row {
    qvsweep::row_model model;
    uint64_t top = 0;                     // the largest value its field or range takes
    bool sequence = false;                // a sequence number: below 2^snlen
    bool hyperframe = false;              // COUNT keeps 32 - snlen bits of it
    bool boolean = false;                 // true or false (rsn is accepted with `false`)
    std::vector<std::string> documented;  // the numbers the values column lists
};

struct page_rows {
    std::map<std::string, row> rows;
    std::vector<std::string> names;                   // every attribute of the record
    std::vector<std::string> probed;                  // the header values
    std::map<std::string, std::vector<int>> lengths;  // snlen by kind
};

bool is_number(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::vector<int> numbers_in(const std::string& text) {
    std::vector<int> out;
    static const std::regex number("\\b[0-9]+\\b");
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it)
        out.push_back(std::stoi((*it)[0]));
    return out;
}

const page_rows& lte_rows() {
    static const page_rows p = [] {
        page_rows out;
        const std::string& page = qvtest::generator_input_page();
        const qvsweep::drawer d(page);
        std::map<std::string, std::string> cells;
        for (const qvtest::kind_section& s : qvtest::kind_sections(page))
            if (s.record == "ltesa")
                for (const qvtest::attribute_row& r : s.rows) cells[r.name] = r.values_cell;
        // Algorithms and keys, the stream's own kind and direction, the
        // window (LTE and RLC keep none) and the length that picks the
        // layout: the other rows are the header values and numbers probed.
        static const std::set<std::string> not_probed = {"cipher",  "auth",      "ckeylen", "cipherkey",
                                                         "akeylen", "authkey",   "dir",     "type",
                                                         "prot",    "bitmaplen", "bitmap",  "snlen"};
        static const std::regex range("\\b[ui](8|16|32|64), ([0-9]+)\\.\\.([0-9]+)");
        for (const qvsweep::kind_model& k : d.kinds()) {
            if (k.kind != "LTE") continue;
            for (const qvsweep::row_model& m : k.rows) {
                row r;
                r.model = m;
                const std::string& cell = cells[m.name];
                std::smatch match;
                r.top =
                    m.bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << (m.is_signed ? m.bits - 1 : m.bits)) - 1;
                if (std::regex_search(cell, match, range)) r.top = std::stoull(match[3]);
                r.sequence = cell.find("below 2^snlen") != std::string::npos;
                r.hyperframe = cell.find("32 - snlen") != std::string::npos;
                for (const std::string& w : m.words)
                    if (is_number(w)) r.documented.push_back(w);
                r.boolean = m.form == value_form::boolean ||
                            (!m.words.empty() &&
                             std::all_of(m.words.begin(), m.words.end(),
                                         [](const std::string& w) { return w == "true" || w == "false"; }));
                out.rows[m.name] = r;
                out.names.push_back(m.name);
                if (!not_probed.count(m.name)) out.probed.push_back(m.name);
            }
        }
        // snlen: LTE's lengths in code font, RLC's after "RLC:".
        const std::string& snlen = cells["snlen"];
        for (const std::string& w : out.rows["snlen"].documented) out.lengths["LTE"].push_back(std::stoi(w));
        const size_t rlc = snlen.find("RLC:");
        if (rlc != std::string::npos) out.lengths["RLC"] = numbers_in(snlen.substr(rlc));
        return out;
    }();
    return p;
}

// ---- what a generation made ----

std::string hex_digits(const char* text) {
    std::string s;
    for (const char* c = text; c && *c; ++c)
        if (std::isxdigit(static_cast<unsigned char>(*c))) s += static_cast<char>(std::toupper(*c));
    return s;
}

// The packets of a generated file, per stream: each element after the
// protocol element with its attributes and its data's bytes, the names that
// tie them together (random draws) left out.
std::string packets_of(const std::string& file) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(file.c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) return "";
    static const std::set<std::string> names = {"name", "stream", "prev", "write", "read"};
    std::string out;
    for (const auto* s = doc.RootElement()->FirstChildElement("stream"); s;
         s = s->NextSiblingElement("stream")) {
        out += "stream\n";
        for (const auto* e = s->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (std::string(e->Name()) == "protocol") continue;
            out += e->Name();
            for (const auto* a = e->FirstAttribute(); a; a = a->Next())
                if (!names.count(a->Name())) out += std::string(" ") + a->Name() + "=" + a->Value();
            for (const auto* d = e->FirstChildElement(); d; d = d->NextSiblingElement()) {
                out += std::string(" ") + d->Name();
                for (const auto* a = d->FirstAttribute(); a; a = a->Next())
                    out += std::string(" ") + a->Name() + "=" + a->Value();
                out += " " + hex_digits(d->GetText());
            }
            out += "\n";
        }
    }
    return out;
}

// One generation of an input.
struct made {
    bool taken = false;
    std::string err, packets;
    std::map<std::string, std::string> record;  // the first stream's security element, dir from its protocol
    std::vector<std::string> about;             // lines about the attribute probed
    std::vector<std::string> not_used;          // of them, those saying it is not used
};

made make(const input& in, const std::string& a) {
    static const std::string path =
        testing::TempDir() + "lte_unused_" + std::to_string(::getpid()) + ".quorx";
    const qvtest::generation_result g = qvtest::written_to_file(in.body(), in.seed, path);
    made m;
    m.err = g.err;
    m.packets = packets_of(g.file);
    tinyxml2::XMLDocument doc;
    if (g.errcode == 0 && doc.Parse(g.file.c_str()) == tinyxml2::XML_SUCCESS && doc.RootElement()) {
        const auto* s = doc.RootElement()->FirstChildElement("stream");
        const auto* p = s ? s->FirstChildElement("protocol") : nullptr;
        const auto* sec = p ? p->FirstChildElement("security") : nullptr;
        if (sec) {
            m.taken = true;
            for (const auto* x = sec->FirstAttribute(); x; x = x->Next()) m.record[x->Name()] = x->Value();
            m.record["dir"] = p->Attribute("dir") ? p->Attribute("dir") : "";
        }
    }
    const std::regex line("^In genvec, for " + in.kind + " the attribute " + a + "[= ]");
    for (const std::string& l : qvtest::lines_of(g.err)) {
        if (!std::regex_search(l, line)) continue;
        m.about.push_back(l);
        if (l.find(" is not used (") != std::string::npos) m.not_used.push_back(l);
    }
    return m;
}

// ---- inputs ----

std::string value_of(const input& in, const std::string& a) {
    for (const attribute& x : in.security)
        if (x.name == a) return x.value;
    return "";
}

input with_value(input in, const std::string& a, const std::string& v) {
    for (attribute& x : in.security)
        if (x.name == a) x.value = v;
    return in;
}

// The other values A is compared at, in order: the other boolean; the same
// count of other bytes; v + 1, v - 1 and the numbers the page lists.
std::vector<std::string> alternates(const std::string& a, const std::string& v) {
    const row& r = lte_rows().rows.at(a);
    std::vector<std::string> out;
    if (r.boolean) return {v == "true" ? "false" : "true"};
    switch (r.model.form) {
        case value_form::hex: {
            std::string flipped = v;
            for (size_t i = 1; i < flipped.size(); i += 2) {
                const int low = std::stoi(flipped.substr(i, 1), nullptr, 16) ^ 1;
                flipped[i] = "0123456789ABCDEF"[low];
            }
            return {flipped};
        }
        default: {
            const uint64_t n = std::stoull(v);
            // Within the field: a number past it is refused or not read at all.
            auto add = [&](const std::string& s) {
                if (s != v && std::stoull(s) <= r.top && std::find(out.begin(), out.end(), s) == out.end())
                    out.push_back(s);
            };
            add(std::to_string(n + 1));
            if (n > 0) add(std::to_string(n - 1));
            for (const std::string& w : r.documented) add(w);
            return out;
        }
    }
}

// The attributes a text may not name as given: those of the record the
// input leaves out, but for the kind and direction its protocol element gives.
std::vector<std::string> not_given_names(const input& in) {
    std::vector<std::string> out;
    for (const std::string& n : lte_rows().names)
        if (value_of(in, n).empty() && n != "dir" && n != "type" && n != "prot") out.push_back(n);
    return out;
}

// What a run's record shows of the PDUs it made.
std::string conditions_of(const made& m, const std::string& kind) {
    if (!m.taken) return "refused";
    auto at = [&](const char* name) {
        auto it = m.record.find(name);
        return std::string(name) + "=" + (it == m.record.end() ? "?" : it->second);
    };
    std::string s = at("dir") + " " + at("datctrl") + " " + at("snlen") + " " + at("pdutype") + " " +
                    at("cipher") + " " + at("auth");
    if (kind == "RLC") s += " " + at("poll") + " " + at("hdrext") + " " + at("ext");
    return s;
}

std::string first_difference(const std::string& a, const std::string& b) {
    const std::vector<std::string> x = qvtest::lines_of(a), y = qvtest::lines_of(b);
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const std::string p = i < x.size() ? x[i] : "(none)", q = i < y.size() ? y[i] : "(none)";
        if (p != q) return p.substr(0, 160) + "\n      against " + q.substr(0, 160);
    }
    return "";
}

// ---- the judge ----

struct judgement {
    int rule = 0;  // the first rule broken, 0 when they hold
    std::string why;
    bool compared = false;  // A=v taken, and A at some other value
    bool alike = false;     // the packets alike with some other value
    bool line = false;      // A=v printed a line saying A is not used
    std::string conditions;
};

judgement judged(const input& in, const std::string& a) {
    judgement j;
    const std::string v = value_of(in, a);
    auto broken = [&](int rule, const std::string& why) {
        if (!j.rule) {
            j.rule = rule;
            j.why = why;
        }
    };
    const std::vector<std::string> others = not_given_names(in);
    auto names_none_not_given = [&](const made& m) {
        for (const std::string& l : m.about) {
            const std::string other =
                qvgiven::not_given(l.substr(0, l.find(": the file carries")), a, others);
            if (!other.empty()) broken(3, "a line names " + other + ", which was not given: " + l);
        }
    };
    const made r = make(in, a);
    j.conditions = conditions_of(r, in.kind);
    j.line = !r.not_used.empty();
    names_none_not_given(r);
    if (!r.taken) return j;
    if (r.not_used.size() > 1)
        broken(1, std::to_string(r.not_used.size()) + " lines say " + a + "=" + v +
                      " is not used: " + r.not_used[0]);
    size_t compared = 0;
    for (const std::string& w : alternates(a, v)) {
        if (compared == 2) break;
        const made o = make(with_value(in, a, w), a);
        names_none_not_given(o);
        if (!o.taken) continue;
        ++compared;
        j.compared = true;
        const bool alike = o.packets == r.packets;
        j.alike = j.alike || alike;
        if (alike && r.not_used.empty()) {
            // The value the file carries when another is given needs no line.
            const std::string carried = ": the file carries " + a + "=" + v;
            bool says_carried = false;
            for (const std::string& l : o.not_used)
                says_carried =
                    says_carried || (l.size() >= carried.size() &&
                                     l.compare(l.size() - carried.size(), carried.size(), carried) == 0);
            const auto written = r.record.find(a);
            if (!(says_carried && written != r.record.end() && written->second == v))
                broken(1, a + "=" + v + " and " + a + "=" + w + " give the same packets, and no line says " +
                              a + "=" + v + " is not used" +
                              (r.about.empty() ? "" : " (a line about it: " + r.about[0] + ")"));
        }
        // A number with no room in some lengths steers the drawn datctrl and
        // snlen: packets of another draw say nothing of the value's bytes.
        auto others_of = [&](std::map<std::string, std::string> record) {
            record.erase(a);
            return record;
        };
        const bool same_draw = others_of(r.record) == others_of(o.record);
        if (!alike && same_draw && !r.not_used.empty() && !o.not_used.empty())
            broken(2, "lines say " + a + "=" + v + " and " + a + "=" + w +
                          " are not used, but their packets differ:\n      " +
                          first_difference(r.packets, o.packets) + "\n    " + r.not_used[0]);
    }
    return j;
}

std::string failure_text(const input& in, const std::string& a, const judgement& j) {
    return "rule (" + std::to_string(j.rule) + "), " + in.kind + " " + a + ": " + j.why +
           "\n    record: " + j.conditions + "\n    reproducer (seed " + std::to_string(in.seed) +
           "): " + in.body();
}

input base_input(const std::string& kind, const std::string& dir, uint64_t seed) {
    input in;
    in.seed = seed;
    in.kind = kind;
    in.number = "1";
    in.packets = "3";
    in.datalen = "8..64";
    in.protocol = {{"prot", kind}, {"dir", dir, false, true}};
    in.security = {{"name", "ltesa"}};
    return in;
}

// The attributes of a text of name="value" pairs, in its order.
std::vector<attribute> pairs_of(const std::string& text) {
    std::vector<attribute> out;
    static const std::regex pair("([a-z0-9]+)=\"([^\"]*)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), pair), end; it != end; ++it)
        out.push_back({(*it)[1], (*it)[2]});
    return out;
}

// ---- the property's draws ----

std::string drawn_number(const row& r, int snlen, qvsweep::draws& d) {
    uint64_t top = r.top;
    if (r.sequence) top = (uint64_t{1} << snlen) - 1;
    if (r.hyperframe) top = (uint64_t{1} << (32 - snlen)) - 1;
    const uint64_t pick = d.below(100);
    uint64_t v = 0;
    if (pick < 30)
        v = top;
    else if (pick < 45)
        v = top - 1;
    else if (pick < 60)
        v = 0;
    else if (pick < 70)
        v = 1;
    else if (pick < 85 && !r.documented.empty())
        return d.pick(r.documented);
    else
        v = d.below(top);
    return std::to_string(v);
}

std::string drawn_hex(qvsweep::draws& d) {
    static const std::vector<size_t> counts = {1, 1, 2, 4, 8};
    std::string s;
    for (size_t i = 0, n = d.pick(counts); i < n; ++i) {
        const uint64_t b = d.below(256);
        s += "0123456789ABCDEF"[b >> 4];
        s += "0123456789ABCDEF"[b & 15];
    }
    return s;
}

// A base attribute's value from its row.
std::string drawn_base(const std::string& name, const std::string& kind, qvsweep::draws& d) {
    const page_rows& p = lte_rows();
    const row& r = p.rows.at(name);
    if (r.boolean) return d.chance(50) ? "true" : "false";
    if (name == "snlen") {
        const std::vector<int>& own = p.lengths.at(kind);
        return std::to_string(d.chance(90) || kind == "LTE" ? d.pick(own) : d.pick(p.lengths.at("LTE")));
    }
    if (r.model.form == value_form::name || r.model.form == value_form::name_or_list) {
        std::vector<std::string> names;
        for (const std::string& w : r.model.words)
            if (std::none_of(w.begin(), w.end(), [](unsigned char c) { return std::islower(c); }))
                names.push_back(w);
        return d.pick(names);
    }
    // pdutype and hdrext: mostly the values a header has room for, at times one past them.
    if (d.chance(85)) return std::to_string(d.below(4));
    return std::to_string(4 + d.below(r.top - 3));
}

input drawn_input(uint64_t index, std::string& a) {
    const page_rows& p = lte_rows();
    qvsweep::draws d(0x4C5445ull * 0x9E3779B97F4A7C15ull + index);
    const std::string kind = d.chance(50) ? "LTE" : "RLC";
    input in = base_input(kind, d.pick(qvsweep::directions_of(kind)), 1 + d.below(16));
    // Payloads all below 125 bytes or all of 125 and more (an RLC AM header
    // carries hdrext beside a length indicator of two bytes only), all empty
    // or none: the stream element then says what the PDUs can carry.
    static const std::vector<std::string> datalens = {"1..124", "100..124", "16",       "1",
                                                      "0",      "125",      "125..300", "200..1500"};
    static const std::vector<std::string> packets = {"1", "2", "3", "3", "4"};
    in.datalen = d.pick(datalens);
    in.packets = d.pick(packets);
    a = d.pick(p.probed);
    static const std::vector<std::string> bases = {"datctrl", "snlen", "pdutype", "cipher",
                                                   "auth",    "poll",  "ext",     "hdrext"};
    static const std::vector<size_t> counts = {0, 1, 1, 2, 2, 2, 3, 3, 4};
    std::vector<std::string> order = bases;
    for (size_t i = 0; i < order.size(); ++i) std::swap(order[i], order[i + d.below(order.size() - i)]);
    int snlen = d.pick(p.lengths.at(kind));
    for (size_t i = 0, n = d.pick(counts); i < n; ++i) {
        if (order[i] == a) continue;
        const std::string v = drawn_base(order[i], kind, d);
        if (order[i] == "snlen") snlen = std::stoi(v);
        in.security.push_back({order[i], v});
    }
    const row& r = p.rows.at(a);
    std::string v = r.boolean                         ? (d.chance(50) ? "true" : "false")
                    : r.model.form == value_form::hex ? drawn_hex(d)
                                                      : drawn_number(r, snlen, d);
    in.security.push_back({a, v, false, true});
    return in;
}

}  // namespace

// The probed rows are the header values the page lists for LTE and RLC.
TEST(LteUnusedValues, ThePageListsTheHeaderValuesProbed) {
    const page_rows& p = lte_rows();
    for (const char* name : {"seqnum",  "hfni",  "lenind",  "poll", "ext",    "hdrext",   "sufi",
                             "bearer",  "fresh", "datctrl", "rsn",  "icvlen", "pgkindex", "ptkident",
                             "sdutype", "kdid",  "fms",     "nmp",  "hrw",    "pdutype"})
        EXPECT_NE(std::find(p.probed.begin(), p.probed.end(), name), p.probed.end()) << name;
    EXPECT_EQ(p.lengths.at("RLC"), (std::vector<int>{7, 12}));
    EXPECT_EQ(p.lengths.at("LTE"), (std::vector<int>{5, 7, 12, 15, 16, 18}));
    EXPECT_TRUE(p.rows.at("fms").sequence && p.rows.at("nmp").sequence && p.rows.at("seqnum").sequence);
    EXPECT_TRUE(p.rows.at("hfni").hyperframe);
    EXPECT_EQ(p.rows.at("pdutype").top, 7u);
    EXPECT_EQ(p.rows.at("bearer").top, 31u);
}

namespace {

// What a named input shows of the value probed, at every seed.
enum class shows {
    nowhere,  // packets alike at another value: a line must say it is not used
    carried,  // packets differ at every other value taken, and no line
    rules,    // the seed decides; the rules hold
};

struct named_case {
    const char* kind;  // in both its directions
    std::string given;
    const char* attribute;
    uint64_t last_seed;
    shows is;
    std::string datalen = "8..64";
    const char* hash = "";  // of its files at seeds 1..last_seed, both directions
};

const std::vector<named_case>& named_cases() {
    static const std::vector<named_case> rows = {
        // A status report carries its own PDU's sequence number as FMS.
        {"LTE", R"(datctrl="false" snlen="12" pdutype="0" seqnum="10" fms="100")", "fms", 16, shows::nowhere,
         "8..64", "0936bde420ba245a85bfb2626255e5d0899b142f8bf3339331d3508b866a767e"},
        {"LTE", R"(datctrl="true" snlen="12" fms="100")", "fms", 4, shows::nowhere, "8..64",
         "c8dbaeb086d18115e8106ebcd9653b59f8c71f605ba87d4482b47b9779c4a5ba"},
        {"RLC", R"(fms="100")", "fms", 16, shows::nowhere, "8..64",
         "830f0f7e6159f8f28fdc9ef700c34a1b27994605212baa51319d3f7054334b63"},
        // Only WLAN status reports (pdutype 2, snlen 12, 15, 18) carry NMP and HRW.
        {"LTE", R"(nmp="100")", "nmp", 16, shows::rules, "8..64",
         "78c91bbcaa45fd34a47e6e68a4d8a8799d00789c4c39eb81abc03cc13198cd52"},
        {"LTE", R"(hrw="100")", "hrw", 16, shows::rules, "8..64",
         "63ef4d2d6a98f09aec5a4480b0203089d984d3929a3c213d662ce9ed3c33d5fb"},
        {"LTE", R"(datctrl="false" snlen="12" pdutype="2" nmp="100")", "nmp", 4, shows::carried, "8..64",
         "7885624f605c81d4a6597619e33fdaf5bacf35bc978727ffd151874f1d91f7ee"},
        {"LTE", R"(datctrl="false" snlen="15" pdutype="2" hrw="100")", "hrw", 4, shows::carried, "8..64",
         "278101a094063003847764184333d34f82f1cf08ed92c7bcafa6d2156a0bcc8c"},
        {"LTE", R"(datctrl="false" snlen="12" pdutype="0" nmp="100")", "nmp", 4, shows::nowhere, "8..64",
         "a0d738acadb899bdcaab8933044aa044670c1d1533a68de10d764f49a68c5766"},
        {"LTE", R"(datctrl="true" snlen="18" hrw="100")", "hrw", 4, shows::nowhere, "8..64",
         "60af29d7244a73352a83831a7895f3a14f7897539cfcb81da9f3f09022094ea7"},
        {"RLC", R"(nmp="100")", "nmp", 16, shows::nowhere, "8..64",
         "7455f680127cc3764f51648c1574c0545cac1891adb1daf017dc5da9366c15a7"},
        {"RLC", R"(hrw="100")", "hrw", 16, shows::nowhere, "8..64",
         "4bf2d6de9cf8a5927310abecf3ea50938c9e8bcfc57c4afab96797bd50bebd63"},
        // Only the sidelink layout without integrity carries a PDU type in a data PDU.
        {"LTE", R"(pdutype="0")", "pdutype", 8, shows::rules, "8..64",
         "a7cb9abb023429e163ec634b2226d97ea1e787ba137a48f1a5add02d57bb5a4b"},
        {"LTE", R"(datctrl="true" snlen="12" pdutype="1")", "pdutype", 4, shows::nowhere, "8..64",
         "b61fa7e801d745986c31d881f76cb44cce8d9f70d06c40ee66669278cdc533de"},
        {"LTE", R"(datctrl="true" snlen="16" cipher="AES_CTR" auth="AES_CMAC" pdutype="1")", "pdutype", 4,
         shows::nowhere, "8..64", "509df2b936d013f763b9c9fcf716e04b6002af52742a60970cab8efd4e5ad5d7"},
        {"LTE", R"(datctrl="true" snlen="16" cipher="NULL_CIPHER" auth="NULL_AUTH" pdutype="1")", "pdutype",
         4, shows::carried, "8..64", "10784ba2ea3c0b6a809456645ce9b3862695e6ac887c042270d7aa6b1a36aae3"},
        // RLC fields in PDCP PDUs, and RLC fields outside their header.
        {"LTE", R"(datctrl="true" lenind="100")", "lenind", 4, shows::nowhere, "8..64",
         "5ae69325083e01c96c9dda38f57cb519c9085a15ba9825e3988a62eee1631e21"},
        {"LTE", R"(datctrl="true" poll="true")", "poll", 4, shows::nowhere, "8..64",
         "4bd59739e69f74bbf1801160f01519d05a184a38eb36a0765a3a1f4c6d33f078"},
        {"LTE", R"(datctrl="true" ext="true")", "ext", 4, shows::nowhere, "8..64",
         "94184c1788ba382974f2b94f90979aec5614fae81eef9a1f52364371eae8d622"},
        {"LTE", R"(datctrl="true" hdrext="1")", "hdrext", 4, shows::nowhere, "8..64",
         "fc754aa7d36b6c24e00b167ad0fb075d733b6cb7a5efdeb00ba99e0a45e105ff"},
        {"RLC", R"(datctrl="true" lenind="100")", "lenind", 4, shows::nowhere, "8..64",
         "14648aafd528f024b207fb20d20b03940dd5376e6346e4322aab98c438a643c8"},
        {"RLC", R"(datctrl="true" snlen="7" poll="true")", "poll", 4, shows::nowhere, "8..64",
         "5fe93b29af036a8c64cead4d7ea714649ffec5618186452d7106855153816162"},
        {"RLC", R"(datctrl="true" snlen="12" ext="true")", "ext", 4, shows::nowhere, "8..64",
         "c0190bb569baa441d18681447f3190a1836ff445a4b61898875b1407b673f42f"},
        {"RLC", R"(datctrl="true" snlen="7" ext="true")", "ext", 4, shows::carried, "8..64",
         "678628ab19632e44026adc2e2d259f81531c620e47b5e02470991e4855be1b61"},
        // The AM header's extension bits: a length indicator below 125 bytes carries 1 whatever is given.
        {"RLC", R"(datctrl="true" snlen="12" hdrext="1")", "hdrext", 4, shows::nowhere, "8..64",
         "35518210c817a2b03b192bc894395a5bd9337d597997e201ddfd0bd517fbd351"},
        {"RLC", R"(datctrl="true" snlen="12" hdrext="1")", "hdrext", 4, shows::carried, "125..300",
         "7dd92d78378e712e4fac4bbbeb2dc71095215a1777969703628834e0505d7d2f"},
        {"RLC", R"(datctrl="true" snlen="7" hdrext="1")", "hdrext", 4, shows::nowhere, "8..64",
         "23649043d7f2cf22b6c4976e0ccd38eba9ab7df70a08000b7e73a5f7041bbb43"},
        // SUFI: RLC STATUS PDUs and AM data PDUs with the poll bit.
        {"RLC", R"(sufi="0102")", "sufi", 16, shows::rules, "8..64",
         "b72a0e99eba6d45d6a942fad553fdc4ad7e1c7ec88a3e3108e4e0b1a8164417f"},
        {"RLC", R"(datctrl="false" pdutype="0" sufi="0102")", "sufi", 4, shows::carried, "8..64",
         "bdb67fff9768effec75b3c211846369c03624422cb5aedf29d40b75458654254"},
        {"RLC", R"(datctrl="true" snlen="7" sufi="0102")", "sufi", 4, shows::nowhere, "8..64",
         "4ed2b4b67012b5cbf91ffbf1dcaeff2145820af71437b0fcce92243cd34a499a"},
        // COUNT, bearer and FRESH where nothing is ciphered or checked.
        {"LTE", R"(datctrl="true" cipher="NULL_CIPHER" auth="NULL_AUTH" hfni="5")", "hfni", 4, shows::nowhere,
         "8..64", "78d0d40145466e39be9c2d24ade150bf0a82fed73d899e1f4b2be828f7156cb4"},
        {"LTE", R"(datctrl="true" cipher="NULL_CIPHER" auth="NULL_AUTH" bearer="5")", "bearer", 4,
         shows::nowhere, "8..64", "edde02ebc828627f9baf5223e4829a8b6a06aabed59a45fc96c81c5e4ea4e598"},
        {"LTE", R"(datctrl="true" cipher="AES_CTR" auth="AES_CMAC" fresh="5")", "fresh", 4, shows::nowhere,
         "8..64", "5bb6cbdff46f06bd873f35c435b38ed77bf33db91f948a171ef459e92e0b0e21"},
        {"LTE", R"(datctrl="true" cipher="SNOWE" auth="SNOWA" fresh="5")", "fresh", 4, shows::carried,
         "8..64", "1f60ecc86af46ce039ffb7e2e609fc5c8ddf570f28ab789203084919443a2793"},
        {"RLC", R"(datctrl="false" pdutype="1" hfni="5")", "hfni", 4, shows::carried, "8..64",
         "f3932c560b7ec4b95316b52a420ca269b81c40fcc7fab890731620228c24cae6"},
        {"RLC", R"(datctrl="false" pdutype="0" hfni="5")", "hfni", 4, shows::nowhere, "8..64",
         "daaa4cadda67481b5d077e6d7565bac7aa8c4b2c38af0acb7b2640aaa614c3bf"},
        // An LTE data PDU of snlen 5 and an end marker are the same byte.
        {"LTE", R"(snlen="5" datctrl="true")", "datctrl", 4, shows::nowhere, "8..64",
         "b0e43d408bcffe73fb546a164d1ef4152683d6662d0c55971116d426bd3cf47e"},
        // Nothing ciphered: an empty payload; AES_CMAC, whose MAC-I takes the PDU alone.
        {"LTE", R"(datctrl="true" cipher="AES_CTR" auth="NULL_AUTH" bearer="5")", "bearer", 4, shows::nowhere,
         "0", "5c43c0e4cdf6c2a46f75a341e5f62618fc056cbe5476c12344113f26431effd5"},
        {"LTE", R"(datctrl="true" cipher="AES_CTR" auth="NULL_AUTH" bearer="5")", "bearer", 4, shows::carried,
         "8..64", "f52166ac9030d18e3ad398339ac3e1e714094f99a139a41d56bfe9679e4d5887"},
        {"LTE", R"(datctrl="true" cipher="NULL_CIPHER" auth="AES_CMAC" bearer="5")", "bearer", 4,
         shows::nowhere, "8..64", "077fffc2eb64624e5a4e68be4caaaab3d72be651e5d262b6480a492095a1537e"},
        // Feedback and RESET PDUs carry no sequence number.
        {"LTE", R"(datctrl="false" snlen="12" pdutype="1" seqnum="10")", "seqnum", 4, shows::nowhere, "8..64",
         "50628f00a6d668f7366cd5477a28e467efdd8f5a20bc53d8242c57734bbe6671"},
        {"RLC", R"(datctrl="false" pdutype="1" seqnum="10")", "seqnum", 4, shows::nowhere, "8..64",
         "44d760158d13b03ae488af1b2830f77d8b06245e23ce9feb2e41597995dcafd4"},
        // The sequence number a data PDU carries; RSN, which the drawing never sets.
        {"LTE", R"(datctrl="true" seqnum="10")", "seqnum", 4, shows::carried, "8..64",
         "2dc42e31cf31a969c578e6fc333f4d1d45e0dcaa859e918297be922623d20700"},
        {"RLC", R"(datctrl="false" pdutype="1" rsn="true")", "rsn", 4, shows::nowhere, "8..64",
         "4ce3729dca0e8527ce4cb6dbfee5deff9db2d4fa556a07e791b08f67831958d4"},
        // Values with their line today: a MAC-I length without integrity, the sidelink fields.
        {"LTE", R"(datctrl="true" cipher="AES_CTR" auth="NULL_AUTH" icvlen="4")", "icvlen", 4, shows::nowhere,
         "8..64", "a4c759aa7492fa988d8bad8bfab0c2e1ab55265a732d821b5e646fb3c5fdeb91"},
        {"LTE", R"(datctrl="true" cipher="AES_CTR" auth="NULL_AUTH" icvlen="0")", "icvlen", 4, shows::nowhere,
         "8..64", "a4c759aa7492fa988d8bad8bfab0c2e1ab55265a732d821b5e646fb3c5fdeb91"},
        {"LTE", R"(datctrl="true" snlen="12" sdutype="1")", "sdutype", 4, shows::nowhere, "8..64",
         "ead972b795573f58bcf2bacfa603181ef0d2b1a152b17a8689df8cbfe63a3c08"},
        {"RLC", R"(datctrl="true" kdid="5")", "kdid", 4, shows::nowhere, "8..64",
         "42dcd6376955cc8e31c6c7c2ada8eb15158661d6c26f39a86c35e5c48adf0303"},
    };
    return rows;
}

input named_input(const named_case& c, const std::string& dir, uint64_t seed) {
    input in = base_input(c.kind, dir, seed);
    in.datalen = c.datalen;
    for (attribute a : pairs_of(c.given)) {
        a.kept = a.name == c.attribute;
        in.security.push_back(a);
    }
    return in;
}

std::string title(const named_case& c) {
    return std::string(c.kind) + " " + c.given + " datalen=" + c.datalen + " (" + c.attribute + ")";
}

}  // namespace

// Each named input at its seeds, in both directions: the rules hold, and the
// value shows at every seed what its row says. One failure per input and
// direction, a letter per seed: . holds, 1 2 3 the rule broken, - not
// compared (refused, or no other value taken), c carried where the row says
// nowhere, a alike where it says carried, l a line where it is carried.
TEST(LteUnusedValues, NamedInputsAtEverySeed) {
    for (const named_case& c : named_cases())
        for (const std::string& dir : qvsweep::directions_of(c.kind)) {
            std::string letters, first;
            for (uint64_t seed = 1; seed <= c.last_seed; ++seed) {
                const input in = named_input(c, dir, seed);
                const judgement j = judged(in, c.attribute);
                char letter = '.';
                std::string text;
                if (j.rule) {
                    letter = static_cast<char>('0' + j.rule);
                    text = failure_text(in, c.attribute, j);
                } else if (c.is != shows::rules) {
                    text = "    record: " + j.conditions + "\n    reproducer (seed " + std::to_string(seed) +
                           "): " + in.body();
                    if (!j.compared)
                        letter = '-';
                    else if (j.alike != (c.is == shows::nowhere))
                        letter = c.is == shows::nowhere ? 'c' : 'a';
                    else if (c.is == shows::carried && j.line)
                        letter = 'l';
                }
                letters += letter;
                if (letter != '.' && first.empty()) first = text;
            }
            if (letters.find_first_not_of('.') != std::string::npos)
                ADD_FAILURE() << title(c) << ", " << dir << ": " << letters << "\n  first: " << first;
        }
}

// Nothing but lines moves: the named inputs' files, records and packets, and
// which seeds refuse them.
TEST(LteUnusedValues, NamedInputsKeepTheirFiles) {
    const std::string path =
        testing::TempDir() + "lte_unused_pinned_" + std::to_string(::getpid()) + ".quorx";
    for (const named_case& c : named_cases()) {
        std::string all, refused;
        for (const std::string& dir : qvsweep::directions_of(c.kind))
            for (uint64_t seed = 1; seed <= c.last_seed; ++seed) {
                const qvtest::generation_result g =
                    qvtest::written_to_file(named_input(c, dir, seed).body(), seed, path);
                if (g.errcode != 0) refused += " " + dir + " " + std::to_string(seed);
                all += dir + " " + std::to_string(seed) + "\n" + g.file;
            }
        EXPECT_EQ(qvtest::sha256_hex(all), c.hash) << title(c) << "\n  refused at:" << refused;
    }
}

// The property over inputs drawn from the page's rows. Failures are grouped
// by rule, kind and attribute; each group shows the records it was seen
// with and its first input shrunk to the fewest given attributes.
TEST(LteUnusedValues, PropertyOverThePagesRows) {
    struct group {
        size_t count = 0;
        input first;
        std::string attribute;
        judgement j;
        std::set<std::string> conditions;
    };
    std::map<std::string, group> groups;
    size_t compared = 0, alike = 0, taken = 0;
    const uint64_t trials = 4000;
    for (uint64_t i = 0; i < trials; ++i) {
        std::string a;
        const input in = drawn_input(i, a);
        const judgement j = judged(in, a);
        compared += j.compared;
        alike += j.alike;
        taken += j.conditions != "refused";
        if (!j.rule) continue;
        const std::string key = "rule (" + std::to_string(j.rule) + ") " + in.kind + " " + a;
        group& g = groups[key];
        if (!g.count++) {
            g.first = in;
            g.attribute = a;
            g.j = j;
        }
        g.conditions.insert(j.conditions);
    }
    for (auto& [key, g] : groups) {
        const int rule = g.j.rule;
        const std::string a = g.attribute;
        const input small = qvsweep::shrunk(
            g.first, [&](const input& c) { return judged(c, a).rule == rule; }, 40);
        const judgement s = judged(small, a);
        std::string seen;
        size_t n = 0;
        for (const std::string& c : g.conditions)
            if (n++ < 12) seen += "\n    " + c;
        if (g.conditions.size() > 12)
            seen += "\n    ... " + std::to_string(g.conditions.size() - 12) + " more";
        ADD_FAILURE() << key << ": " << g.count << " inputs, with records" << seen
                      << "\n  first: " << failure_text(g.first, a, g.j) << "\n  shrunk: "
                      << (s.rule ? failure_text(small, a, s) : "(holds when shrunk) " + small.body());
    }
    // The draws reach both verdicts of the packets.
    EXPECT_GT(taken, trials / 2);
    EXPECT_GT(compared, trials / 3);
    EXPECT_GT(alike, trials / 10);
    EXPECT_GT(compared - alike, trials / 10);
}
