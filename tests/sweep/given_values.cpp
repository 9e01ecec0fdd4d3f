#include "given_values.h"

#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "replay_run.h"
#include "replay_verdict.h"
#include "source_dir.h"

namespace qvgiven {

namespace {

using qvsweep::value_form;

// Arrays and the lengths that count them, by what they hold: the sizes their
// algorithms take, and last one count that none of them takes.
struct size_class {
    std::vector<const char*> names;
    std::vector<uint32_t> sizes;
};
const std::vector<size_class>& size_classes() {
    static const std::vector<size_class> all = {
        {{"cipherkey", "ckeylen", "authkey", "akeylen", "sakey", "keylen", "bkek", "bkeklen", "blobkey",
          "blobkeylen"},
         {8, 16, 20, 24, 32, 48, 64, 7}},
        {{"iv", "ivlen"}, {8, 12, 16, 7}},
        {{"salt", "saltlen"}, {3, 4, 12, 14, 7}},
        {{"mkidata", "mkilen"}, {4, 16, 513}},
        {{"arwin"}, {4, 8, 7}},
        {{"icvlen"}, {4, 8, 12, 16, 7}},
    };
    return all;
}
const size_class* class_of(const std::string& attribute) {
    for (const size_class& c : size_classes())
        for (const char* n : c.names)
            if (attribute == n) return &c;
    return nullptr;
}

// Kinds whose streams make key pairs or trees: left out but for RSA's bitsize.
bool slow_kind(const std::string& kind) {
    static const std::set<std::string> slow = {"RSA", "DSA", "ECDSAFP", "ECDSAF2M", "ECDSAED", "XMSS", "LMS"};
    return slow.count(kind) > 0;
}

// Attributes judged by whether they are refused, not by what the record
// writes: values the record does not write back (TLS and TLS 1.3 mtu, SRTP
// blksize); windows of sending streams, kept by receiving streams only
// (arlen, arwin); IPsec values of receiving streams kept by sending streams
// only (seqnumovrflw, statefulfrag); values read only under the IP version,
// tunnel mode, NAT or protocol version the seed draws, as the page says
// beside them (IP and ICMP id, flags, label, exthdr; IPsec id, label,
// bypassdf, bypassdscp, nat, nchk, natsrc, natdst, hdrlen, the tunnel's nh
// and exthdr; TLS epoch, arlen and arwin, DTLS only). Values read only under a drawn cipher, profile,
// suite, key mode or flag (salt, iv, mki, usext ...) are judged in full: a
// value the draw leaves unused is said on a line.
enum class unwritten_in { both, sending, receiving };
struct unwritten {
    const char* kinds;  // "*" for every kind
    const char* attributes;
    unwritten_in direction;
};
const unwritten unwritten_rows[] = {
    {"*", " arlen arwin ", unwritten_in::sending},
    {" IPSEC ", " seqnumovrflw statefulfrag ", unwritten_in::receiving},
    {" TLS TLS13 ", " mtu ", unwritten_in::both},
    {" SRTP ", " blksize ", unwritten_in::both},
    {" IP ICMPP ", " id flags label exthdr ", unwritten_in::both},
    {" IPSEC ", " id label bypassdf bypassdscp nat nchk natsrc natdst hdrlen nh exthdr ", unwritten_in::both},
    {" TLS ", " epoch arlen arwin ", unwritten_in::both},
};
bool written_back(const std::string& kind, const std::string& attribute, bool sending) {
    for (const unwritten& u : unwritten_rows) {
        if (std::string(u.kinds) != "*" && std::string(u.kinds).find(" " + kind + " ") == std::string::npos)
            continue;
        if (std::string(u.attributes).find(" " + attribute + " ") == std::string::npos) continue;
        if (u.direction == unwritten_in::both || (u.direction == unwritten_in::sending) == sending)
            return false;
    }
    return true;
}

// Attributes a record writes under another name.
std::string written_name(const std::string& kind, const std::string& attribute) {
    return kind == "ICMPP" && attribute == "version" ? "ver" : attribute;
}

bool is_number(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string hex_of(uint32_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint32_t i = 0; i < n; ++i) {
        s += digits[(i >> 4) & 15];
        s += digits[i & 15];
    }
    return s;
}

// A hex text as bytes compare: without separators, upper case.
std::string hex_normal(const std::string& text) {
    std::string s;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '_' && c != '+') s += c;
    return upper(s);
}

void add(std::vector<std::string>& list, const std::string& v) {
    if (!v.empty() && std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

// A name as the page writes a value of a name row: a letter, then letters,
// digits and underscores.
bool is_name(const std::string& w) {
    return !w.empty() && std::isalpha(static_cast<unsigned char>(w[0])) &&
           std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// Bytes as the page writes a hex value: pairs of digits and capitals.
bool is_hex_value(const std::string& w) {
    return !w.empty() && w.size() % 2 == 0 && std::all_of(w.begin(), w.end(), [](unsigned char c) {
        return std::isdigit(c) || (c >= 'A' && c <= 'F');
    });
}

// Names the row's kind does not take: the first of the same attribute's
// names in each other kind's row (at most three), and the first NULL_ one, as
// an engine is likeliest to run something else under a null name.
std::vector<std::string> foreign_names(const qvsweep::drawer& d, const qvsweep::row_model& row) {
    const size_t most = 3;
    std::vector<std::string> out, nulls;
    for (const qvsweep::kind_model& k : d.kinds())
        for (const qvsweep::row_model& other : k.rows) {
            if (other.name != row.name ||
                (other.form != value_form::name && other.form != value_form::name_or_list))
                continue;
            bool first = true;
            for (const std::string& w : other.words)
                if (is_name(w) && upper(w) == w &&
                    std::find(row.words.begin(), row.words.end(), w) == row.words.end()) {
                    if (first && out.size() < most) add(out, w);
                    first = false;
                    if (w.rfind("NULL_", 0) == 0 && nulls.empty()) add(nulls, w);
                }
        }
    for (const std::string& w : nulls) add(out, w);
    return out;
}

// The values probed for one row: the page's values, and one it never takes.
std::vector<std::string> values_of(const qvsweep::drawer& d, const std::string& kind,
                                   const qvsweep::row_model& m, const std::vector<std::string>& attributes) {
    std::vector<std::string> out;
    auto attribute_name = [&](const std::string& w) {
        return std::find(attributes.begin(), attributes.end(), w) != attributes.end();
    };
    if (kind == "RSA") return m.name == "bitsize" ? std::vector<std::string>{"1024", "1"} : out;
    const size_class* sizes = class_of(m.name);
    switch (m.form) {
        case value_form::name:
        case value_form::name_or_list:
            for (const std::string& w : m.words)
                if (is_name(w) && !attribute_name(w)) add(out, w);
            for (const std::string& w : foreign_names(d, m)) add(out, w);
            add(out, "NOSUCHNAME");
            break;
        case value_form::number:
        case value_form::number_or_draw:
            for (const std::string& w : m.words)
                if (is_number(w)) add(out, w);
            if (m.up_to) {
                add(out, std::to_string(m.up_to));
                add(out, std::to_string(m.up_to + 1));
            }
            if (sizes)
                for (uint32_t n : sizes->sizes) add(out, std::to_string(n));
            else if (!m.up_to)
                add(out, "12x");  // read in part, as 12, with a line naming it
            break;
        case value_form::boolean:
            for (const std::string& w : m.words)
                if (w == "true" || w == "false") add(out, w);
            add(out, "maybe");
            break;
        case value_form::hex:
            for (const std::string& w : m.words)
                if (is_hex_value(w)) add(out, w);
            if (sizes)
                for (uint32_t n : sizes->sizes) add(out, hex_of(n));
            break;
        case value_form::accepted:
        case value_form::literal:
            break;
    }
    return out;
}

// Lists that mix the row's first name with a name of another kind's row,
// and with a misspelling of it (its last letter twice).
std::vector<probe> mixed_lists(const qvsweep::drawer& d, const qvsweep::row_model& m,
                               const std::vector<std::string>& attributes) {
    std::vector<probe> out;
    if (m.form != value_form::name_or_list) return out;
    std::string first;
    for (const std::string& w : m.words)
        if (is_name(w) && upper(w) == w &&
            std::find(attributes.begin(), attributes.end(), w) == attributes.end()) {
            first = w;
            break;
        }
    if (first.empty()) return out;
    for (const std::string& o : foreign_names(d, m)) {
        probe p;
        p.value = first + ":" + o;
        p.odd = o;
        out.push_back(p);
    }
    probe p;
    p.odd = first + first.back();
    p.value = first + ":" + p.odd;
    p.misspelled = true;
    out.push_back(p);
    return out;
}

// The first name of a mixed list.
std::string first_name(const probe& p) { return p.value.substr(0, p.value.find(':')); }

bool names_word(const std::string& text, const std::string& word) {
    return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_])" + word + "([^A-Za-z0-9_]|$)"));
}

// The record's value as written, compared as the value's form reads. A key,
// salt, IV, MKI or window is used whole; other bytes replace the drawn
// default from its start, which keeps its tail.
bool written_as_given(const probe& p, const char* written) {
    if (!written) return false;
    auto boolean = [](const std::string& v) { return v == "1" ? "true" : v == "0" ? "false" : v; };
    switch (p.form) {
        case value_form::hex:
            return class_of(p.attribute) ? hex_normal(written) == hex_normal(p.value)
                                         : hex_normal(written).rfind(hex_normal(p.value), 0) == 0;
        case value_form::name:
        case value_form::name_or_list:
            // A list: the name drawn from it.
            if (!p.odd.empty()) {
                std::stringstream items(upper(p.value));
                for (std::string item; std::getline(items, item, ':');)
                    if (upper(written) == item) return true;
                return false;
            }
            return upper(written) == upper(p.value);
        case value_form::boolean:
            return boolean(written) == boolean(p.value);
        default:
            return std::string(written) == p.value;
    }
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::string not_given(const std::string& text, const std::string& given,
                      const std::vector<std::string>& attributes) {
    return not_given(text, std::vector<std::string>{given}, attributes);
}

std::string probe::shown() const {
    if (form == value_form::hex) {
        const std::string bytes = std::to_string(hex_normal(value).size() / 2);
        return attribute + " of " + bytes + " bytes (" +
               (value.size() > 40 ? value.substr(0, 40) + "..." : value) + ")";
    }
    return attribute + "=" + value;
}

std::string group::body(uint64_t seed) const {
    return "<general seed=\"" + std::to_string(seed) + "\"/><stream name=\"p\" number=\"1\" packets=\"" +
           packets + "\" datalen=\"16..64\"><protocol prot=\"" + p.kind + "\" dir=\"" + dir +
           "\"><security name=\"" + p.record + "\" " + p.attribute + "=\"" + p.value +
           "\"/></protocol></stream>";
}

std::string group::title() const { return p.kind + " " + p.shown() + ", " + dir; }

std::string broken(const std::vector<seed_result>& seeds) {
    size_t t = 0, l = 0, r = 0;
    bool all_drawn = true;
    for (const seed_result& s : seeds) {
        if (s.letter == 'X')
            return "a seed got neither the value taken, nor refused naming it, nor a line naming it";
        t += s.letter == 'T';
        l += s.letter == 'L';
        r += s.letter == 'R';
        if (s.letter != 'T') all_drawn &= s.drawn;
    }
    const size_t n = seeds.size();
    if (t == n || l == n || r == n || all_drawn) return "";
    return "the seed decides: " + std::string(t ? "taken" : "") + (t && (l || r) ? ", " : "") +
           (r ? "refused" : "") + (r && l ? ", " : "") + (l ? "not used" : "") +
           " at different seeds, and not every text names a drawn algorithm with \" (drawn)\"";
}

std::string list_outcome_missed(const probe& p, const std::vector<seed_result>& seeds,
                                const std::vector<seed_result>& alone) {
    if (p.odd.empty() || alone.empty()) return "";
    auto every = [](const std::vector<seed_result>& ss, const std::function<bool(const seed_result&)>& f) {
        return std::all_of(ss.begin(), ss.end(), f);
    };
    auto generated = [](const seed_result& s) { return s.letter == 'T' || s.letter == 'L'; };
    if (p.misspelled) {
        if (!every(alone, generated)) return "";
        if (every(seeds, generated)) return "";
        return first_name(p) +
               " alone is taken at every seed, and a misspelling beside it is no reason to "
               "refuse: the list must be taken at every seed";
    }
    if (!every(alone, [](const seed_result& s) { return s.letter == 'R' && !s.drawn; })) return "";
    if (every(seeds, [&](const seed_result& s) { return s.letter == 'R' && names_word(s.text, p.odd); }))
        return "";
    return p.odd + " alone is refused at every seed: a list naming it must be refused at every seed, " +
           "naming it, whichever name the seed would draw";
}

std::string not_given(const std::string& text, const std::vector<std::string>& given,
                      const std::vector<std::string>& attributes) {
    static const std::regex assignment("([a-z0-9]+)=([^\\s,;:)]*)( \\(drawn\\))?");
    for (std::sregex_iterator it(text.begin(), text.end(), assignment), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if ((*it)[3].matched || std::find(given.begin(), given.end(), name) != given.end()) continue;
        if (std::find(attributes.begin(), attributes.end(), name) != attributes.end()) return (*it)[0];
    }
    return "";
}

namespace {

seed_result classified(const probe& p, uint32_t errcode, const std::string& err, const std::string& file,
                       const std::vector<std::string>& attributes) {
    seed_result s;
    const std::vector<std::string> lines = qvtest::lines_of(err);
    if (errcode) {
        std::vector<std::string> refusals;
        for (const std::string& line : lines)
            if (line.rfind("In genvec::", 0) == 0) refusals.push_back(line);
        if (refusals.empty())
            for (const std::string& line : lines)
                if (!line.empty()) refusals.push_back(line);
        if (refusals.empty()) {
            s.text = "refused without a line on standard error";
            return s;
        }
        s.text = refusals.front();
        for (const std::string& line : refusals)
            if (names_word(line, p.attribute)) {
                s.text = line;
                s.letter = 'R';
                break;
            }
        s.drawn = s.text.find(" (drawn)") != std::string::npos;
        if (s.letter != 'R') {
            s.text = "refused without naming " + p.attribute + ": " + s.text;
            return s;
        }
        const std::string other = not_given(s.text, {p.attribute}, attributes);
        if (!other.empty()) {
            s.letter = 'X';
            s.text = "the refusal names " + other + ", which was not given: " + s.text;
        }
        return s;
    }

    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* stream = nullptr;
    if (doc.Parse(file.c_str()) == tinyxml2::XML_SUCCESS && doc.RootElement())
        stream = doc.RootElement()->FirstChildElement("stream");
    const tinyxml2::XMLElement* protocol = stream ? stream->FirstChildElement("protocol") : nullptr;
    const tinyxml2::XMLElement* security = protocol ? protocol->FirstChildElement("security") : nullptr;
    if (!security) {
        s.text = "generated without refusal, but the file holds no stream";
        return s;
    }
    tinyxml2::XMLPrinter printer(nullptr, true);
    stream->Accept(&printer);
    s.stream = printer.CStr();
    size_t packets = 0, errors = 0;
    for (const tinyxml2::XMLElement* e = stream->FirstChildElement("expect"); e;
         e = e->NextSiblingElement("expect")) {
        ++packets;
        errors += e->UnsignedAttribute("status") != 0;
    }

    // Lines that say the attribute's value is not used, not taken as written,
    // or kept with a consequence: "In genvec, [for KIND ]the attribute NAME...".
    std::vector<std::string> naming;
    const std::regex line_of("^In genvec, (for [A-Z0-9]+ )?the attribute " + p.attribute + "[= ]");
    for (const std::string& line : lines)
        if (std::regex_search(line, line_of)) naming.push_back(line);
    const char* written = security->Attribute(written_name(p.kind, p.attribute).c_str());
    const bool as_given = written_as_given(p, written);
    const bool every_packet_failed = packets > 0 && errors == packets;

    // A value not used is said once; a line of another kind (a number read
    // in part) may come beside it. The text shown: the line saying it is not
    // used, else the first.
    size_t not_used = 0;
    for (const std::string& line : naming) {
        if (line.find(" is not used ") == std::string::npos) continue;
        if (!not_used++) s.text = line;
    }
    if (!naming.empty()) {
        if (!not_used) s.text = naming.front();
        for (const std::string& line : naming) s.drawn |= line.find(" (drawn)") != std::string::npos;
        for (const std::string& line : naming) {
            const std::string why = line.substr(0, line.find(": the file carries"));
            const std::string other = not_given(why, {p.attribute}, attributes);
            if (!other.empty()) {
                s.text = "the line names " + other + ", which was not given: " + line;
                return s;
            }
        }
    }
    if (packets == 0) {
        s.text = "generated without refusal, but the stream has no packet";
        return s;
    }
    if (!p.written || (as_given && !every_packet_failed)) {
        s.letter = 'T';
        s.text.clear();
        s.drawn = false;
        return s;
    }
    if (not_used > 1) {
        s.text = std::to_string(not_used) + " lines say " + p.attribute + " is not used: " + s.text;
        return s;
    }
    if (!naming.empty()) {
        s.letter = 'L';
        return s;
    }
    if (as_given)
        s.text =
            "taken as written, but every packet carries an error status and no line names " + p.attribute;
    else
        s.text = "the record writes " +
                 (written ? p.attribute + "=\"" + std::string(written).substr(0, 40) + "\""
                          : "no " + p.attribute) +
                 " and no line names " + p.attribute;
    return s;
}

}  // namespace

seed_result classify(const probe& p, uint32_t errcode, const std::string& err, const std::string& file,
                     const std::vector<std::string>& attributes) {
    seed_result s = classified(p, errcode, err, file, attributes);
    s.drawn &= s.letter != 'X';
    return s;
}

std::string group_result::letters() const {
    std::string s;
    for (const seed_result& r : per_seed) s += r.letter;
    return s;
}

std::string group_result::failure() const {
    // A mixed list's verdict may vary with the name the seed draws from it
    // only as its names' verdicts alone allow.
    const std::string rule = g.p.odd.empty() ? broken(per_seed) : missed;
    if (rule.empty() && replay.empty()) return "";
    std::stringstream s;
    s << g.title() << ": " << letters() << " (seeds " << seeds.front() << ".." << seeds.back() << ")\n";
    if (!rule.empty()) s << "  " << rule << "\n";
    // The first seed of each text that is not T's (texts alike but for their
    // numbers counted once), X first, at most five.
    uint64_t repro = 0;
    std::set<std::string> shown;
    for (char letter : std::string("XRL"))
        for (size_t i = 0; i < per_seed.size() && shown.size() < 5; ++i) {
            if (per_seed[i].letter != letter) continue;
            const std::string text = first_line(per_seed[i].text);
            if (!shown.insert(letter + std::regex_replace(text, std::regex("[0-9]+"), "#")).second) continue;
            s << "  " << letter << " at seed " << seeds[i] << ": " << text << "\n";
            if (!repro) repro = seeds[i];
        }
    if (!replay.empty()) s << "  replay: " << first_line(replay) << "\n";
    if (!repro) repro = seeds.front();
    s << "  repro: " << g.body(repro) << "\n";
    return s.str();
}

std::vector<std::string> kinds(const qvsweep::drawer& d) {
    std::vector<std::string> out;
    for (const qvsweep::kind_model& k : d.kinds())
        if (!slow_kind(k.kind) || k.kind == "RSA") out.push_back(k.kind);
    return out;
}

std::vector<group> groups(const qvsweep::drawer& d, const std::string& kind, const std::string& attribute) {
    std::vector<group> out;
    for (const qvsweep::kind_model& k : d.kinds()) {
        if (k.kind != kind) continue;
        std::vector<std::string> names;
        for (const qvsweep::row_model& row : k.rows) names.push_back(row.name);
        for (const qvsweep::row_model& row : k.rows) {
            // A security element's dir replaces the protocol element's: the
            // direction is the group's, not a value to probe.
            if (row.name == "dir" || (!attribute.empty() && row.name != attribute)) continue;
            const std::vector<std::string> dirs = qvsweep::directions_of(kind);
            std::vector<probe> probes;
            for (const std::string& v : values_of(d, kind, row, names)) {
                probe p;
                p.value = v;
                probes.push_back(p);
            }
            if (!slow_kind(kind))
                for (const probe& p : mixed_lists(d, row, names)) probes.push_back(p);
            for (const probe& p : probes)
                for (const std::string& dir : dirs) {
                    group g;
                    g.p = p;
                    g.p.kind = kind;
                    g.p.record = k.record;
                    g.p.attribute = row.name;
                    g.p.form = row.form;
                    g.p.written = written_back(kind, row.name, dir == dirs.front());
                    g.dir = dir;
                    if (slow_kind(kind)) g.packets = "1";
                    out.push_back(g);
                }
        }
    }
    return out;
}

std::map<std::string, std::string> judged_records(const std::string& file) {
    std::map<std::string, std::string> out;
    const std::string path = testing::TempDir() + "given_values_" + std::to_string(::getpid()) + ".quorx";
    {
        std::ofstream f(path);
        f << file;
    }
    const std::string command =
        "/usr/bin/python3 " + std::string(QV_SOURCE_DIR) + "/tests/oracles/record_sizes.py " + path + " 2>&1";
    std::string said;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) said.append(buffer, n);
        const int status = pclose(p);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code != 0 && code != 1)
            out[""] = "record_sizes.py did not run (status " + std::to_string(code) + "): " + said;
    } else {
        out[""] = "record_sizes.py could not be started";
    }
    std::remove(path.c_str());
    static const std::regex line("^.*, stream ([A-Za-z0-9_]+): (.*)$");
    for (const std::string& l : qvtest::lines_of(said)) {
        std::smatch m;
        if (std::regex_match(l, m, line)) {
            std::string& text = out[m[1]];
            text += (text.empty() ? "" : "; ") + m[2].str();
        }
    }
    return out;
}

std::vector<group_result> run_kind(const qvsweep::drawer& d, const std::string& kind, const options& o) {
    std::vector<uint64_t> seeds = o.seeds;
    if (seeds.empty())
        for (uint64_t s = 1; s <= 16; ++s) seeds.push_back(s);
    std::vector<std::string> attributes;
    for (const qvsweep::kind_model& k : d.kinds())
        if (k.kind == kind)
            for (const qvsweep::row_model& row : k.rows) attributes.push_back(row.name);

    const std::string path =
        testing::TempDir() + "given_values_" + kind + "_" + std::to_string(::getpid()) + ".quorx";
    std::vector<group_result> results;
    std::string collected;  // every generated stream, named by group and seed
    for (const group& g : groups(d, kind, o.attribute)) {
        group_result r{g, seeds, {}, false, "", ""};
        for (uint64_t seed : seeds) {
            const qvtest::generation_result w = qvtest::written_to_file(g.body(seed), seed, path);
            seed_result s = classify(g.p, w.errcode, w.err, w.file, attributes);
            if (!s.stream.empty()) {
                tinyxml2::XMLDocument doc;
                doc.Parse(s.stream.c_str());
                doc.RootElement()->SetAttribute(
                    "name", ("g" + std::to_string(results.size()) + "_s" + std::to_string(r.per_seed.size()))
                                .c_str());
                tinyxml2::XMLPrinter printer(nullptr, true);
                doc.Accept(&printer);
                collected += printer.CStr();
                collected += "\n";
            }
            r.per_seed.push_back(s);
        }
        results.push_back(r);
    }

    // The lengths and sizes every generated record writes.
    const std::map<std::string, std::string> judged = judged_records(
        "<?xml version=\"1.0\"?>\n<quorvex ver=\"5.2.2\" format=\"quorx\">\n" + collected + "</quorvex>\n");
    for (const auto& [name, text] : judged) {
        if (name.empty()) {
            // No judge, no taken value.
            for (group_result& r : results)
                for (seed_result& s : r.per_seed)
                    if (!s.stream.empty()) {
                        s.letter = 'X';
                        s.text = text;
                    }
            continue;
        }
        size_t gi = 0, si = 0;
        if (std::sscanf(name.c_str(), "g%zu_s%zu", &gi, &si) != 2 || gi >= results.size() ||
            si >= results[gi].per_seed.size())
            continue;
        seed_result& s = results[gi].per_seed[si];
        // A seed wrong already keeps its first fault in front.
        s.text = s.letter == 'X' ? s.text + "; and record_sizes.py: " + text : "record_sizes.py: " + text;
        s.letter = 'X';
    }

    // Mixed lists against their names given alone, in the same direction.
    for (group_result& r : results) {
        if (r.g.p.odd.empty()) continue;
        const std::string alone = r.g.p.misspelled ? first_name(r.g.p) : r.g.p.odd;
        for (const group_result& a : results)
            if (a.g.p.odd.empty() && a.g.p.attribute == r.g.p.attribute && a.g.p.value == alone &&
                a.g.dir == r.g.dir)
                r.missed = list_outcome_missed(r.g.p, r.per_seed, a.per_seed);
    }

    // One taken seed per attribute replayed from memory and from its file, by
    // one, two or three responders in turn (several on one flow must agree).
    if (o.replay) {
        std::set<std::string> replayed;
        for (group_result& r : results) {
            if (replayed.count(r.g.p.attribute)) continue;
            for (size_t i = 0; i < r.per_seed.size(); ++i) {
                if (r.per_seed[i].letter != 'T') continue;
                replayed.insert(r.g.p.attribute);
                r.replayed = true;
                const qvtest::replayed_input in =
                    qvtest::replayed_both_ways(r.g.body(r.seeds[i]), r.seeds[i], "given_values_" + kind,
                                               1 + static_cast<int>(replayed.size() % 3));
                const qvtest::verdict v = qvtest::judged(in);
                if (v.is != qvtest::verdict::passed)
                    r.replay = "seed " + std::to_string(r.seeds[i]) + " taken, but " +
                               (v.is == qvtest::verdict::refused ? "refused when replayed" : v.why);
                break;
            }
        }
    }
    return results;
}

}  // namespace qvgiven
