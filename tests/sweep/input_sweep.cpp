/*
 * Draws generator inputs at random from the parsed generator-input page, runs each one and reports
 * the inputs whose outcome breaks the checks. The drawer reads the page's kind sections into
 * weighted kind models and row models, along with the TLS suite lists, the shared directions, the
 * replay words and the largest datalen. draw(seed, index) builds one input deterministically from
 * those models. run replays the input from memory and from its file, judges it, and adds the
 * checks for false success, unnamed refusals and unnamed probes. sweep loops over indexes, shrinks
 * each failure with shrunk, and report turns a finding into text with a reproducer.
 */
#include "input_sweep.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

#include "qpacket.h"

namespace qvsweep {

// Each call adds a fixed increment to state_ and mixes the sum with xor-shifts and multiplies, so
// the whole sequence follows from the starting state and one seed always replays the same draws.
uint64_t draws::next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

// Key pairs of RSA, DSA and ECDSA come from the operating system's entropy
// and take seconds to minutes at the larger sizes and binary curves; XMSS and
// LMS trees above height 10 and 5 take minutes. The sweep always sets these
// attributes, to small sizes and the smallest binary curves, and draws these
// kinds less often (XMSS least: even height 10 takes seconds).
struct bound {
    // One entry per kind and attribute pair; value_of picks only from `values` for that pair.
    const char* kind;
    const char* attribute;
    std::vector<std::string> values;
};
// Built once, on the first call, and shared by bound_of.
const std::vector<bound>& bounds() {
    static const std::vector<bound> all = {
        {"RSA", "bitsize", {"768", "1024"}},
        {"DSA", "bitsize", {"768", "1024"}},
        {"ECDSAF2M", "curve", {"sect233k1", "sect233r1"}},
        {"XMSS", "auth", {"XMSS_SHA2_10_256", "XMSS_SHAKE_10_256"}},
        {"LMS", "auth", {"LMS_SHA256_M32_H5"}},
    };
    return all;
}
// Linear search by exact kind and attribute name; nullptr when the pair is not bounded. draw also
// uses it to set bounded attributes that were not chosen.
const bound* bound_of(const std::string& kind, const std::string& attribute) {
    for (const bound& b : bounds())
        if (kind == b.kind && attribute == b.attribute) return &b;
    return nullptr;
}

// Relative weights for picking a kind in draw; any kind not listed gets 10. For example, XMSS at 1
// is drawn a tenth as often as an unlisted kind.
unsigned weight_of(const std::string& kind) {
    if (kind == "XMSS") return 1;
    if (kind == "ECDSAF2M") return 2;
    if (kind == "RSA" || kind == "DSA" || kind == "LMS") return 4;
    if (kind == "ECDSAFP" || kind == "ECDSAED") return 6;
    return 10;
}

// rfind starting at position 0 can only match at the start, so this is a prefix test; an empty
// prefix always matches.
bool starts(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Turns one page row into a model: the form comes from the start of the values cell, the width
// from the first u/i token and the limit from "up to N".
row_model model_of(const qvtest::attribute_row& row) {
    row_model m;
    m.name = row.name;
    m.words = row.values;
    const std::string& cell = row.values_cell;
    // The first words of a values column say its form; the longer prefix first.
    static const std::pair<const char*, value_form> forms[] = {{"accepted", value_form::accepted},
                                                               {"name or list", value_form::name_or_list},
                                                               {"name", value_form::name},
                                                               {"number or draw", value_form::number_or_draw},
                                                               {"number", value_form::number},
                                                               {"bool", value_form::boolean},
                                                               {"hex", value_form::hex}};
    // A cell that starts with none of the prefixes keeps the literal form.
    m.form = value_form::literal;
    // The first match wins, so "name or list" must come before "name" and "number or draw" before
    // "number"; otherwise those cells would take the shorter form.
    for (const auto& [prefix, form] : forms)
        if (starts(cell, prefix)) {
            m.form = form;
            break;
        }
    // For example, "u16" gives 16 unsigned bits and "i32" gives 32 signed bits; only the first
    // width token in the cell counts.
    static const std::regex width("\\b([ui])(8|16|32|64)\\b"), up_to("up to ([0-9]+)");
    std::smatch w;
    if (std::regex_search(cell, w, width)) {
        m.is_signed = w[1] == "i";
        m.bits = static_cast<unsigned>(std::stoul(w[2]));
    }
    // For example, "up to 255" sets up_to to 255.
    if (std::regex_search(cell, w, up_to)) m.up_to = std::stoull(w[1]);
    return m;
}

// True only for a non-empty run of digits, so "", "-1" and "12x" are all false.
bool is_number(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}
// Splits at the first "..": "8..48" is a range, while "..5" and "1..2..3" are not, because one
// side is not a plain number.
bool is_range(const std::string& s) {
    const size_t dots = s.find("..");
    return dots != std::string::npos && is_number(s.substr(0, dots)) && is_number(s.substr(dots + 2));
}

// Numbers at the edges: 0, 1, the width's end and a few below it (a sequence
// number there wraps within a stream's packets), the documented limit.
std::vector<uint64_t> edges_of(const row_model& m, draws& r) {
    // Signed rows use 0x7FFFFFFF whatever their width. For 64 bits the shift is avoided, since
    // shifting by the full width is undefined; for 16 bits top is 65535.
    const uint64_t top = m.is_signed ? 0x7FFFFFFFull : m.bits == 64 ? ~0ull : (1ull << m.bits) - 1;
    // top is all ones in every case, so the masked draw lands inside the width. For 16 bits the
    // list is 0, 1, 65535, 65534, 65533, 65530 and one drawn value.
    std::vector<uint64_t> e = {0, 1, top, top - 1, top - 2, top - 5, r.next() & top};
    // Adds the limit and one below it, for example 255 and 254 for "up to 255".
    if (m.up_to) e.insert(e.end(), {m.up_to, m.up_to - 1});
    return e;
}

// n bytes become 2n uppercase hex digits; n = 0 gives an empty string.
std::string hex_bytes(draws& r, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t b = r.below(256);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Joins n picks with ':'. A pick may repeat an earlier one, so "A:A" is possible.
std::string list_of(draws& r, const std::vector<std::string>& from, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (i ? ":" : "") + r.pick(from);
    return s;
}

// A value for one row; empty when the row has none to give.
attribute value_of(const row_model& m, const std::string& kind, draws& r) {
    // Starts with an empty value, which tells draw to drop the attribute unless the row is hex.
    attribute a{m.name, "", false, false};
    // Bounded attributes skip the form logic. They are marked kept so that shrunk never removes
    // them and the input stays fast to generate.
    if (const bound* b = bound_of(kind, m.name)) {
        a.value = r.pick(b->values);
        a.kept = true;
        return a;
    }
    std::vector<std::string> numbers, names;
    // Words that are plain numbers or ranges go to numbers; every other word goes to names.
    for (const std::string& w : m.words) (is_number(w) || is_range(w) ? numbers : names).push_back(w);
    // Each call rebuilds the edge list and so consumes a draw from r for its masked value.
    auto edge = [&] { return std::to_string(r.pick(edges_of(m, r))); };
    // Drawn once for every form, even when the form never uses it, so the number of draws per row
    // is the same for every form.
    const bool probe = r.chance(3);
    switch (m.form) {
        case value_form::name:
        case value_form::name_or_list:
            // A name row with no listed words gets no value and is dropped.
            if (m.words.empty()) return a;
            if (probe) {
                // A name the page never lists. When the stream is not refused, run requires
                // standard error to name both the attribute and this value.
                a.value = "NOSUCHNAME";
                a.probe = true;
            } else if (m.form == value_form::name_or_list && r.chance(20)) {
                a.value = list_of(r, m.words, 2 + r.below(2));
            } else {
                a.value = r.pick(m.words);
            }
            return a;
        case value_form::number:
        case value_form::number_or_draw: {
            std::vector<std::string> plain;
            for (const std::string& w : numbers)
                if (is_number(w)) plain.push_back(w);
            // The plain number form offers only plain documented numbers; number_or_draw also
            // offers the documented ranges.
            const std::vector<std::string>& documented = m.form == value_form::number ? plain : numbers;
            const bool draw = m.form == value_form::number_or_draw;
            if (probe) {
                // Not a number, so this is a probe of the same kind as NOSUCHNAME.
                a.value = "12x";
                a.probe = true;
            } else if (draw && r.chance(15)) {
                // Two edges, ordered so that lo ≤ hi: drawing 65535 and then 1 gives "1..65535".
                uint64_t lo = r.pick(edges_of(m, r)), hi = r.pick(edges_of(m, r));
                if (lo > hi) std::swap(lo, hi);
                a.value = std::to_string(lo) + ".." + std::to_string(hi);
            } else if (draw && r.chance(12)) {
                // Two items joined with ':', each an edge or a documented value, chosen
                // independently.
                a.value = (documented.empty() || r.chance(50) ? edge() : r.pick(documented)) + ":" +
                          (documented.empty() || r.chance(50) ? edge() : r.pick(documented));
            } else if (!documented.empty() && r.chance(50)) {
                a.value = r.pick(documented);
            } else if (m.is_signed && r.chance(10)) {
                // Only signed rows try -1; unsigned rows never get a negative number.
                a.value = "-1";
            } else {
                a.value = edge();
            }
            return a;
        }
        case value_form::boolean:
            a.value = r.chance(50) ? "true" : "false";
            return a;
        case value_form::hex: {
            // Either one of the page's words for the row or fresh random bytes.
            if (!m.words.empty() && r.chance(50)) {
                a.value = r.pick(m.words);
                return a;
            }
            // Repeated entries weight the pick: 16 bytes is three of the thirteen entries. A
            // length of 0 gives an empty value, which draw still keeps for hex rows.
            static const std::vector<size_t> lengths = {16, 16, 16, 32, 32, 24, 12, 8, 4, 20, 64, 1, 0};
            a.value = hex_bytes(r, r.pick(lengths));
            return a;
        }
        case value_form::accepted:
        case value_form::literal:
            // Picks from all words when there are any; otherwise the value stays empty and the
            // attribute is dropped.
            if (!names.empty() || !numbers.empty()) a.value = r.pick(m.words);
            return a;
    }
    return a;
}

// Escapes &, " and <, so a value such as `a"b` cannot end the attribute or open an element in
// body().
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

// Each attribute becomes ` name="value"` with a leading space, so the result follows an element
// name directly; {prot, IP} gives ` prot="IP"`.
std::string attributes(const std::vector<attribute>& list) {
    std::string s;
    for (const attribute& a : list) s += " " + a.name + "=\"" + escaped(a.value) + "\"";
    return s;
}

// toupper takes an unsigned char value; a negative char would be undefined behaviour, hence the
// cast.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The sending direction comes first and the receiving one second. Any kind not named here,
// including an unknown one, gets ENCAP and DECAP.
std::vector<std::string> directions_of(const std::string& kind) {
    if (kind == "LTE" || kind == "RLC") return {"UPLINK", "DOWNLINK"};
    if (kind == "INTEGRITY" || kind == "CONFIDENT") return {"ENC", "DEC"};
    return {"ENCAP", "DECAP"};
}

// One line of XML: the general seed, then one stream whose protocol element holds the security
// element. The first security attribute is always name.
std::string input::body() const {
    return "<general seed=\"" + std::to_string(seed) + "\"/><stream number=\"" + number + "\" packets=\"" +
           packets + "\" datalen=\"" + datalen + "\"><protocol" + attributes(protocol) + "><security" +
           attributes(security) + "/></protocol></stream>";
}

// Every kind listed in a section gets that section's record and rows. The "name" row is skipped
// because draw always sets name from the record.
drawer::drawer(const std::string& page) {
    for (const qvtest::kind_section& s : qvtest::kind_sections(page)) {
        for (const std::string& kind : s.kinds) {
            kind_model k{kind, s.record, {}, weight_of(kind)};
            for (const qvtest::attribute_row& row : s.rows)
                if (row.name != "name") k.rows.push_back(model_of(row));
            total_weight_ += k.weight;
            kinds_.push_back(k);
        }
    }
    tls_suites_ = qvtest::tls_suites(page);
    const std::vector<std::string> stream = qvtest::protocol_row(page, "stream");
    // The number after "at most" in a stream-row cell mentioning `datalen`; if several cells
    // match, the last one wins.
    static const std::regex largest("`datalen` \\([^)]*at most ([0-9]+)");
    std::smatch most;
    for (const std::string& cell : stream)
        if (std::regex_search(cell, most, largest)) largest_datalen_ = std::stoull(most[1]);
    const std::vector<std::string> dir = qvtest::protocol_row(page, "dir");
    // The second cell of the dir row lists directions that any kind may be given.
    if (dir.size() > 1) directions_ = qvtest::code_words(dir[1]);
    const std::vector<std::string> replay = qvtest::protocol_row(page, "replay");
    if (replay.size() > 1) {
        replays_ = qvtest::code_words(replay[1]);
        // The kinds with anti-replay conditions, listed in parentheses.
        static const std::regex listed("\\(([A-Z0-9]+(, [A-Z0-9]+)+)\\)");
        std::smatch m;
        if (std::regex_search(replay[1], m, listed)) {
            std::stringstream in(m[1].str());
            for (std::string k; std::getline(in, k, ',');)
                replay_kinds_.push_back(k.substr(k.find_first_not_of(' ')));
        }
    }
}

// Everything drawn depends only on seed and index, so sweep and report can rebuild any input from
// those two numbers.
input drawer::draw(uint64_t seed, uint64_t index) const {
    // The first output is discarded. The generator's own seed is the second draw and so changes
    // with the index.
    draws r(seed * 0x2545F4914F6CDD1Dull + index);
    r.next();
    input in;
    in.seed = r.next();
    // Weighted pick: weights are subtracted in page order until w falls inside one. With weights 4
    // then 10 and w = 7, the first is skipped (w becomes 3) and the second is taken.
    uint64_t w = r.below(total_weight_);
    const kind_model* k = &kinds_.front();
    for (const kind_model& m : kinds_) {
        if (w < m.weight) {
            k = &m;
            break;
        }
        w -= m.weight;
    }
    in.kind = k->kind;

    // Eleven of twenty entries are "1", so most inputs have a single stream element.
    static const std::vector<std::string> numbers = {"1", "1", "1", "1", "1", "1", "1", "1", "1", "1",
                                                     "1", "2", "2", "2", "2", "2", "3", "3", "3", "1..3"};
    static const std::vector<std::string> packets = {"1", "2", "4", "4", "6", "6", "8", "2..8", "12"};
    static const std::vector<std::string> datalens = {
        "0",     "1",       "1",       "16",      "16",      "16",   "8..48", "8..48", "8..48", "8..48",
        "8..48", "50..512", "50..512", "50..512", "50..512", "1500", "1500",  "0..64", "2048"};
    in.number = r.pick(numbers);
    in.packets = r.pick(packets);
    in.datalen = r.pick(datalens);
    // Lengths at the edges of 16-bit length fields and the page's largest,
    // from draws of their own, so that every other value drawn stays as it was.
    draws edge(seed * 0x9E3779B97F4A7C15ull ^ (index + 1) * 0xD1B54A32D192ED03ull);
    // When this fires, only datalen is replaced; number and packets keep their drawn values unless
    // the largest length is chosen.
    if (edge.chance(6)) {
        static const std::vector<std::string> long_ones = {"65535", "65536", "65528..65560",
                                                           "65500:65536:65537", "70000"};
        in.datalen = edge.pick(long_ones);
        // The largest takes a minute (its file holds twice its bytes in hex):
        // seldom, and one packet of one stream.
        if (largest_datalen_ && edge.chance(8)) {
            in.datalen = std::to_string(largest_datalen_);
            in.number = in.packets = "1";
        }
    }
    // IP in IP and IPsec tunnels at the lengths an inner IPv4 or IPv6 header
    // (around UDP, TCP or nothing) can count and one beyond, from the same
    // draws; several packets, since the inner protocol is drawn per packet.
    const bool tunnel = (in.kind == "IP" || in.kind == "IPSEC") && edge.chance(25);
    // Collected here and applied after the security attributes are drawn; see the replacement loop
    // at the end.
    std::vector<attribute> tunnelled;
    if (tunnel) {
        static const std::vector<std::string> inner_edges = {
            "65495",       "65496", "65507", "65508", "65515", "65516",          // IPv4 around TCP, UDP, none
            "65515:65516", "65527", "65528", "65535", "65536", "65495..65536"};  // IPv6
        in.datalen = edge.pick(inner_edges);
        in.packets = edge.pick(std::vector<std::string>{"6", "8", "12"});
        tunnelled.push_back({"nh", edge.chance(50) ? "IPV4" : "IPV6"});
        tunnelled.push_back({"ver", edge.chance(50) ? "IPV4" : "IPV6"});
        if (in.kind == "IPSEC") tunnelled.push_back({"mode", edge.chance(75) ? "TUNNEL" : "TRANSPORT"});
        if (in.kind == "IP") tunnelled.push_back({"jumbogram", edge.chance(75) ? "true" : "false"});
    }
    // Runs after the edge and tunnel choices, so it overrides their number and packets for these
    // two kinds as well.
    if (in.kind == "XMSS" || in.kind == "ECDSAF2M") {
        // An XMSS key pair builds a tree of height 10 and a binary-curve key
        // pair or signature takes up to seconds (one per packet in
        // GENKEYPAIR): one stream of one or two packets.
        in.number = "1";
        in.packets = r.chance(50) ? "1" : "2";
    }

    // prot is always the first protocol attribute and name the first security attribute. shrunk
    // and names_an_attribute start at index 1, so they never drop or count these two.
    in.protocol.push_back({"prot", in.kind});
    // Otherwise the input has no dir attribute at all.
    if (r.chance(70)) {
        // Mostly the kind's own pair; a direction of another kind is taken as written.
        const std::vector<std::string> own = directions_of(in.kind);
        // The shared directions are used only when the page gave some; otherwise the kind's own
        // pair is always used.
        in.protocol.push_back(
            {"dir", r.chance(95) || directions_.empty() ? r.pick(own) : r.pick(directions_)});
    }
    // Only kinds named in the replay row's parentheses get replay, as a ':'-joined list that may
    // repeat a word.
    if (std::find(replay_kinds_.begin(), replay_kinds_.end(), in.kind) != replay_kinds_.end() &&
        !replays_.empty() && r.chance(60))
        in.protocol.push_back({"replay", list_of(r, replays_, 1 + r.below(4))});

    in.security.push_back({"name", k->record});
    // A few attributes set, the others absent: a handful keeps most inputs
    // meaningful, a dozen reaches the combinations.
    static const std::vector<size_t> counts = {0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 6, 8, 12};
    // Capped by the row count: a pick of 12 for a kind with 7 rows sets all 7.
    const size_t n = std::min(r.pick(counts), k->rows.size());
    std::vector<size_t> order(k->rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A partial shuffle: each of the first n positions is swapped with a position at or after it,
    // so order's first n entries are the chosen rows.
    for (size_t i = 0; i < n; ++i) std::swap(order[i], order[i + r.below(order.size() - i)]);
    std::vector<bool> chosen(k->rows.size(), false);
    for (size_t i = 0; i < n; ++i) chosen[order[i]] = true;
    for (size_t i = 0; i < k->rows.size(); ++i) {
        // Bounded rows are set even when they were not chosen.
        if (!chosen[i] && !bound_of(in.kind, k->rows[i].name)) continue;
        attribute a = value_of(k->rows[i], in.kind, r);
        // Empty values are dropped, except in hex rows, where an empty value stands for zero
        // bytes.
        if (!a.value.empty() || k->rows[i].form == value_form::hex) in.security.push_back(a);
    }
    // A TLS suite mostly from its version's whole list, with the version.
    for (size_t s = 0; s < in.security.size() && in.kind == "TLS" && !tls_suites_.empty(); ++s) {
        if (in.security[s].name != "ciphersuite" || in.security[s].probe || r.chance(30)) continue;
        // Index 0 is always name, so 0 here means "no ver"; if ver appears more than once, the
        // last one is used.
        size_t ver = 0;
        for (size_t i = 0; i < in.security.size(); ++i)
            if (in.security[i].name == "ver") ver = i;
        std::string version = ver ? in.security[ver].value : "";
        // DTLS looks up TLS12's suite list, while the ver attribute itself stays DTLS.
        if (version == "DTLS") version = "TLS12";
        // A missing or unknown version is replaced by a random version from the map, written into
        // ver or appended as a new ver.
        if (!tls_suites_.count(version)) {
            auto it = tls_suites_.begin();
            std::advance(it, static_cast<long>(r.below(tls_suites_.size())));
            version = it->first;
            if (ver) {
                in.security[ver].value = version;
                in.security[ver].probe = false;  // a documented version now
            } else {
                in.security.push_back({"ver", version});
            }
        }
        // at() requires the version to be in the map, which the steps above ensure.
        in.security[s].value = r.pick(tls_suites_.at(version));
        break;
    }
    // The tunnel's values replace drawn ones of the same name.
    for (const attribute& t : tunnelled) {
        auto same = std::find_if(in.security.begin(), in.security.end(),
                                 [&](const attribute& a) { return a.name == t.name; });
        if (same != in.security.end())
            *same = t;
        else
            in.security.push_back(t);
    }
    return in;
}

// Gives the first reason that applies, in this order: the judge's wrong verdict, then the unnamed
// probe, the unnamed refusal and the false success; "" when none applies.
std::string result::why() const {
    if (verdict.is == qvtest::verdict::wrong) return verdict.why;
    if (!probe_unnamed.empty()) return "standard error does not name " + probe_unnamed;
    if (!unnamed_refusal.empty()) return "a refusal names no attribute of its input: " + unnamed_refusal;
    if (!false_success.empty()) return "status 0 where nothing was done: " + false_success;
    return "";
}

// Returns the first line of standard error that contains any listed phrase (case-sensitive), or ""
// when no line does.
std::string primitive_refusal(const std::string& err) {
    static const char* const refusals[] = {
        "invalid CRC requested",    "no engine for",      "unknown authentication requested",
        "unknown cipher requested", "invalid key length", "unsupported keylen",
        "exception thrown",         "exception caught",
    };
    std::stringstream in(err);
    for (std::string line; std::getline(in, line);)
        for (const char* r : refusals)
            if (line.find(r) != std::string::npos) return line;
    return "";
}

// Flags status-0 packets whose input or expected output is only the buffer's filler. It also flags
// data where every stream has a status-0 packet while standard error carries a primitive refusal.
std::string false_success(const Quorvex::qdata& made, const std::string& err) {
    using namespace Quorvex;
    // An array counts as filler only when it is at least 16 bytes long and all 0xAA; a null or
    // shorter array never counts.
    auto filler = [](const std::shared_ptr<qarray<uint8_t>>& a) {
        return a && a->get_size() >= 16 &&
               std::all_of(a->begin(), a->end(), [](uint8_t b) { return b == 0xAA; });
    };
    const qdata::packet_map packets = made.get_packets();
    // Starts false when there are no packets, so empty data can never trigger the second check.
    bool every_stream_succeeds = !packets.empty();
    for (const auto& [stream, list] : packets) {
        bool succeeds = false;
        size_t i = 0;
        for (const std::shared_ptr<qpacket>& p : list) {
            // Packets with a non-zero status are only counted, which keeps i as the packet's
            // position for the 1-based numbering in the message.
            if (p->get_field<uint32_t>(STATUS) != 0) {
                ++i;
                continue;
            }
            succeeds = true;
            for (auto [field, what] :
                 {std::make_pair(INPUT, "input"), std::make_pair(EXPECT, "expected output")}) {
                std::shared_ptr<qarray<uint8_t>> a;
                p->get_data(field, a);
                const bool bad = filler(a);
                const uint32_t n = a ? a->get_size() : 0;
                p->get_data(field, a);  // put the array back
                // Returns at the first packet whose input or expected output is filler.
                if (bad)
                    return "stream " + stream + " packet " + std::to_string(i + 1) + ": its " + what +
                           " is " + std::to_string(n) + " bytes of the buffer's filler 0xAA";
            }
            ++i;
        }
        // A stream succeeds when at least one of its packets has status 0, and the check needs
        // this for every stream.
        every_stream_succeeds &= succeeds;
    }
    const std::string line = primitive_refusal(err);
    // For example, a file whose streams all hold a status-0 packet while standard error printed
    // "invalid key length ..." is reported.
    if (every_stream_succeeds && !line.empty())
        return "packets of status 0 while generation printed \"" + line + "\"";
    return "";
}

// Whole-word and case-insensitive, because both sides are uppercased. datalen, number and packets
// always count as attribute names; prot and name, at index 0, are never checked.
bool names_an_attribute(const input& in, const std::string& text) {
    const std::string err = upper(text);
    auto names = [&](const std::string& name) {
        return std::regex_search(err, std::regex("\\b" + upper(name) + "\\b"));
    };
    bool named = names("datalen") || names("number") || names("packets");
    for (const std::vector<attribute>* list : {&in.protocol, &in.security})
        for (size_t i = 1; i < list->size(); ++i) named |= names((*list)[i].name);
    return named;
}

// The tag is passed through to the replay helper, and sweep gives every run of one seed the same
// tag, including shrink candidates.
result run(const input& in, const std::string& tag) {
    const qvtest::replayed_input r = qvtest::replayed_both_ways(in.body(), in.seed, tag);
    result out{qvtest::judged(r), "", "", ""};
    const std::string err = upper(r.memory.err);
    // Checked only when the stream was not refused and the memory run produced data.
    if (out.verdict.is != qvtest::verdict::refused && r.memory.data)
        out.false_success = false_success(*r.memory.data, r.memory.err);
    if (out.verdict.is == qvtest::verdict::refused) {
        // Only the first line of standard error is kept for the report.
        if (!names_an_attribute(in, r.memory.err))
            out.unnamed_refusal = r.memory.err.substr(0, r.memory.err.find('\n'));
    }
    // A refused stream need not read every attribute: a probe behind the one
    // refused may go unread, and the refusal itself names an attribute.
    for (const attribute& a : in.security)
        if (a.probe && out.verdict.is != qvtest::verdict::refused &&
            (err.find(upper(a.name)) == std::string::npos || err.find(upper(a.value)) == std::string::npos))
            out.probe_unnamed = a.name + "=\"" + a.value + "\"";
    // The fields stay empty when their check passes, which is what lets why() return "".
    return out;
}

// Greedy shrinking: passes repeat until one changes nothing. Every candidate counts against
// max_tries; once the budget is spent, still() answers false, no pass changes anything and the
// loop ends.
input shrunk(input in, const std::function<bool(const input&)>& fails, unsigned max_tries) {
    unsigned tries = 0;
    auto still = [&](const input& c) {
        if (tries >= max_tries) return false;
        ++tries;
        return fails(c);
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (std::vector<attribute> input::*list : {&input::security, &input::protocol}) {
            // i is advanced only when nothing was removed, because the next attribute moves into
            // slot i after a removal. Kept attributes are never removed.
            for (size_t i = 1; i < (in.*list).size();) {
                input c = in;
                (c.*list).erase((c.*list).begin() + static_cast<long>(i));
                if (!(in.*list)[i].kept && still(c)) {
                    in = c;
                    changed = true;
                } else {
                    ++i;
                }
            }
            // A list or range of values narrowed to one of its items or ends.
            for (size_t i = 1; i < (in.*list).size(); ++i) {
                std::string& v = (in.*list)[i].value;
                std::vector<std::string> items;
                const size_t dots = v.find("..");
                // ':' takes precedence over "..": "65500:65536:65537" tries each item in order and
                // keeps the first one that still fails.
                if (v.find(':') != std::string::npos) {
                    std::stringstream s(v);
                    for (std::string item; std::getline(s, item, ':');) items.push_back(item);
                } else if (dots != std::string::npos) {
                    // A range "8..48" tries "8" and then "48".
                    items = {v.substr(0, dots), v.substr(dots + 2)};
                }
                for (const std::string& item : items) {
                    input c = in;
                    (c.*list)[i].value = item;
                    if (still(c)) {
                        in = c;
                        changed = true;
                        break;
                    }
                }
            }
        }
        // Tries values only up to the current one, so a field can only shrink: packets "8" tries
        // 1, 2 and 4, while packets "2" tries only 1.
        const std::pair<std::string input::*, std::vector<std::string>> smaller[] = {
            {&input::number, {"1", "2"}}, {&input::packets, {"1", "2", "4"}}, {&input::datalen, {"16", "1"}}};
        for (const auto& [field, values] : smaller) {
            for (const std::string& v : values) {
                if (in.*field == v) break;
                input c = in;
                c.*field = v;
                if (still(c)) {
                    in = c;
                    changed = true;
                    break;
                }
            }
        }
    }
    return in;
}

// Runs indexes first through first + count − 1. told is called before each run with nullptr and
// after it with the result.
std::vector<finding> sweep(const drawer& d, uint64_t seed, uint64_t first, uint64_t count, bool shrink,
                           const progress& told) {
    std::vector<finding> found;
    const std::string tag = "input_sweep_" + std::to_string(seed);
    for (uint64_t i = first; i < first + count; ++i) {
        if (told) told(i, nullptr);
        const input in = d.draw(seed, i);
        const result r = run(in, tag);
        if (!r.failed()) {
            if (told) told(i, &r);
            continue;
        }
        // drawn and small both start as the drawn input, and steady starts true; without shrinking
        // they stay that way.
        finding f{i, in, in, r.why(), r.why(), true};
        if (shrink) {
            // Each candidate is rerun with the same tag. The shrunk input is then run once more to
            // see whether it still fails.
            f.small = shrunk(in, [&](const input& c) { return run(c, tag).failed(); });
            const result again = run(f.small, tag);
            f.steady = again.failed();
            f.small_why = again.failed() ? again.why() : "passed when run again";
        }
        found.push_back(f);
        if (told) told(i, &r);
    }
    return found;
}

// What the shrunk input tells about its failure, for sorting findings.
static std::string facts(const input& in, const std::string& why) {
    std::vector<std::string> out;
    if (why.rfind("standard error does not name", 0) == 0) out.push_back("a value no table holds, not named");
    if (why.rfind("the file differs", 0) == 0 || why.rfind("replayed from the file", 0) == 0)
        out.push_back("memory passes, the file does not");
    if (why.rfind("refused only", 0) == 0) out.push_back("refused one way only");
    if (why.rfind("a refusal names no attribute", 0) == 0) out.push_back("refused without naming the value");
    if (in.number != "1") out.push_back("needs several streams of one element");
    std::string dir, mode;
    for (const attribute& a : in.protocol)
        if (a.name == "dir") dir = a.value;
    for (const attribute& a : in.security)
        if (a.name == "mode") mode = a.value;
    const std::vector<std::string> own = directions_of(in.kind);
    // A dir outside the kind's own pair takes priority. Otherwise a receiving dir or mode marks a
    // receiving stream, and any other dir or mode marks a sending one.
    if (!dir.empty() && std::find(own.begin(), own.end(), dir) == own.end())
        out.push_back("a direction of another kind");
    else if (dir == "DECAP" || dir == "DEC" || dir == "DOWNLINK" || mode == "PKIVERIFY" ||
             mode == "RSADECRYPT")
        out.push_back("receiving stream");
    else if (!dir.empty() || !mode.empty())
        out.push_back("sending stream");
    std::smatch m;
    static const std::regex errors("ERRORS ([0-9]+), ([0-9]+) of ([0-9]+) packets");
    // For example, "ERRORS 3, 3 of 3 packets" has equal first and third numbers, so it gets "every
    // packet fails".
    if (std::regex_search(why, m, errors) && m[1] == m[3]) out.push_back("every packet fails");
    std::string s;
    for (const std::string& f : out) s += (s.empty() ? "" : "; ") + f;
    return s.empty() ? "-" : s;
}

// Gives a header, up to four lines of the reason, the drawn body, the shrunk reason when shrinking
// changed the body, then the facts and the shrunk body as the reproducer.
std::string report(const finding& f, uint64_t seed) {
    auto first_lines = [](const std::string& text, int n) {
        std::string out;
        std::stringstream in(text);
        for (std::string line; n > 0 && std::getline(in, line); --n) out += "    " + line + "\n";
        return out;
    };
    std::stringstream s;
    s << "input " << f.index << " of seed " << seed << " (" << f.drawn.kind << "): wrong verdict\n"
      << first_lines(f.why, 4) << "  drawn:  " << f.drawn.body() << "\n";
    // When shrinking is off or changed nothing, small equals drawn and this section is left out.
    if (f.small.body() != f.drawn.body())
        s << "  shrunk" << (f.steady ? "" : " (not steady)") << ":\n" << first_lines(f.small_why, 4);
    s << "  facts:  " << facts(f.small, f.small_why) << "\n";
    s << "  repro:  " << f.small.body() << "\n";
    return s.str();
}

}  // namespace qvsweep
