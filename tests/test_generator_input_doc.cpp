// docs/generator-input.md against the drawing: the page is what a user writes
// generator input from, so it must name exactly the kinds, record names and
// attributes the generator takes, and its values must generate.
//
// Per kind section ("### KIND[, KIND]: `<security name="record">`"): the
// example generates for every kind of the heading; every attribute row names
// an attribute the drawing takes, and every attribute the drawing takes has a
// row (the candidates are the attribute-like words of the generator's sources,
// each put on a security element and refused or not); every value in code font
// of a row's values column, put on the example, generates a stream with packets.
#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EnumString"
#include "doc_page.h"
#include "generator_input_page.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qenums.h"
#include "source_dir.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::cells_of;
using qvtest::code_words;
using qvtest::lines_of;
using qvtest::read_file;

namespace {

const std::string& doc_text() { return qvtest::generator_input_page(); }

using qvtest::attribute_row;
using qvtest::kind_section;

// The kind sections of the page, in page order.
const std::vector<kind_section>& sections() {
    static const std::vector<kind_section> all = qvtest::kind_sections(doc_text());
    return all;
}

// The values of the `prot` row of the protocol element's table.
std::set<std::string> documented_prot_values() {
    std::set<std::string> out;
    for (const std::string& line : lines_of(doc_text())) {
        if (line.rfind("| `prot` |", 0) != 0) continue;
        for (const std::string& v : code_words(cells_of(line)[1])) out.insert(v);
    }
    return out;
}

// What generating one protocol element as a one-stream input gives.
struct generated {
    uint32_t errcode = 0;
    size_t streams = 0;
    uint32_t packets = 0;
    std::string err;
    std::string records;  // the streams' records as a generated file writes them
};

generated generate(const std::string& protocol_xml) {
    // A document generates the same every time: each is generated once.
    static std::map<std::string, generated> done;
    auto known = done.find(protocol_xml);
    if (known != done.end()) return known->second;
    generated& out = done[protocol_xml];
    // A `stream` element of its own sets the payload lengths (the messages
    // table's rows whose datalen matters).
    const bool stream = protocol_xml.rfind("<stream", 0) == 0;
    auto doc = qvtest::parse(qvtest::quorvex_doc(
        "zqx",
        "<general seed=\"7\"/>" + (stream ? protocol_xml
                                          : "<stream name=\"s\" number=\"1\" packets=\"2\" datalen=\"64\">" +
                                                protocol_xml + "</stream>")));
    // One name per process: ctest runs this file's tests side by side.
    qvtest::temp_path file("generator_input_doc_" + std::to_string(::getpid()) + ".quorx");
    out.err = qvtest::stderr_of([&] {
        {
            genvec g(doc, file.c_str(), 7);
            out.errcode = g.get_errcode();
            out.streams = g.get_streams().size();
            out.packets = g.get_totpkts();
        }
        const std::string text = read_file(file.c_str());
        const size_t packets = text.find("<input ");
        out.records = text.substr(0, packets);
    });
    return out;
}

::testing::AssertionResult generates(const std::string& protocol_xml) {
    const generated g = generate(protocol_xml);
    if (g.errcode == 0 && g.streams == 1 && g.packets > 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << protocol_xml << "\n  error code 0x" << std::hex << g.errcode << std::dec << ", streams "
           << g.streams << ", packets " << g.packets << "\n  " << g.err;
}

// The example with one attribute of its security element set (or replaced),
// or with another prot.
std::string with_attribute(const std::string& example, const char* element, const std::string& name,
                           const std::string& value) {
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(example.c_str()), tinyxml2::XML_SUCCESS) << example;
    tinyxml2::XMLElement* protocol = doc.FirstChildElement("protocol");
    if (!protocol) return example;
    tinyxml2::XMLElement* e =
        std::string(element) == "protocol" ? protocol : protocol->FirstChildElement("security");
    if (!e) return example;
    e->SetAttribute(name.c_str(), value.c_str());
    tinyxml2::XMLPrinter printer(nullptr, true);
    protocol->Accept(&printer);
    return printer.CStr();
}

const std::set<std::string> kPublicKey = {"RSA", "DSA", "ECDSAFP", "ECDSAF2M", "ECDSAED", "XMSS", "LMS"};

std::string sending_direction(const std::string& kind) {
    if (kind == "LTE" || kind == "RLC") return "UPLINK";
    if (kind == "INTEGRITY" || kind == "CONFIDENT") return "ENC";
    return "ENCAP";
}

// Whether the kind's drawing refuses the attribute as unknown. The stream is
// drawn without packets (a generated file read back) and, for the public-key
// kinds, without keys (key mode GENKEYPAIR), so that a probe costs little.
bool refused(const std::string& kind, const std::string& record, const std::string& attribute) {
    const bool keyed = kPublicKey.count(kind) != 0;
    // An audit log is written where it is named: a scratch file, not one in the working directory.
    const std::string value = keyed && attribute == "mode" ? "GENKEYPAIR"
                              : attribute == "auditlog"    ? testing::TempDir() + "doc_audit.log"
                                                           : "1";
    std::string security = "<security " + attribute + "=\"" + value + "\" name=\"" + record + "\"";
    if (keyed && attribute != "mode") security += " mode=\"GENKEYPAIR\"";
    const std::string xml = "<protocol prot=\"" + kind + "\" dir=\"" + sending_direction(kind) + "\">" +
                            security + "/></protocol>";
    const qvtest::drawing d = qvtest::draw_stream(3, xml);
    return d.err.find("unknown attribute : " + attribute + ",") != std::string::npos;
}

// The generator's sources.
const char* const kGeneratorSources[] = {
    "genvec.cpp",        "genvec_draw.cpp",  "genvec_ecdsa.cpp", "genvec_hashsig.cpp", "genvec_ipsec.cpp",
    "genvec_link.cpp",   "genvec_media.cpp", "genvec_pk.cpp",    "genvec_plain.cpp",   "genvec_reader.cpp",
    "genvec_rsadsa.cpp", "genvec_tls.cpp",   "genvec_gen.cpp",   "genvec_lists.h",     "genvec_pk.h"};

// The words of the generator's sources that could name an attribute: every
// string literal of lower-case letters and digits.
std::set<std::string> attribute_candidates() {
    std::set<std::string> words;
    static const std::regex literal("\"([a-z][a-z0-9]*)\"");
    for (const char* file : kGeneratorSources) {
        const std::string text = read_file(std::string(QV_SOURCE_DIR) + "/generator/" + file);
        EXPECT_FALSE(text.empty()) << "generator/" << file;
        for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
            words.insert((*it)[1]);
    }
    return words;
}

// The protocol elements the page's tables make of a section: its example for
// every kind of its heading, and the example with each listed value.
std::vector<std::string> section_inputs(const kind_section& s) {
    std::vector<std::string> out;
    for (const std::string& kind : s.kinds)
        out.push_back(with_attribute(s.example, "protocol", "prot", kind));
    for (const attribute_row& r : s.rows)
        for (const std::string& v : r.values) out.push_back(with_attribute(s.example, "security", r.name, v));
    return out;
}

// The values a generated file's records write for an attribute of their
// security elements, one per stream.
std::vector<std::string> written_values(const std::string& records, const std::string& attribute) {
    // Found by hand: key texts run to megabytes, too long for a regular expression.
    std::vector<std::string> out;
    const std::string key = " " + attribute + "=\"";
    for (size_t at = records.find("<security "); at != std::string::npos;
         at = records.find("<security ", at + 1)) {
        const size_t end = records.find('>', at);
        const size_t v = records.find(key, at);
        if (v == std::string::npos || v > end) continue;
        const size_t from = v + key.size();
        out.push_back(records.substr(from, records.find('"', from) - from));
    }
    return out;
}

// The texts in double quotes of a page's prose (code and code spans left
// out) that hold a blank: quoted messages.
// Scanned by hand: the standard library's regex recurses once per character
// and overflows the stack on a long code block under the address sanitizer.
std::vector<std::string> quoted_messages(const std::string& page) {
    std::string text;
    for (size_t i = 0; i < page.size();) {
        const size_t fence = page.compare(i, 3, "```") == 0 ? 3 : page[i] == '`' ? 1 : 0;
        if (fence == 0) {
            text += page[i++];
            continue;
        }
        const size_t close = page.find(std::string(fence, '`'), i + fence);
        if (close == std::string::npos) break;
        i = close + fence;
    }
    std::vector<std::string> out;
    for (size_t open = text.find('"'); open != std::string::npos;) {
        const size_t close = text.find('"', open + 1);
        if (close == std::string::npos) break;
        const std::string inside = text.substr(open + 1, close - open - 1);
        if (inside.find(' ') != std::string::npos) {
            out.push_back(inside);
            open = text.find('"', close + 1);
        } else {
            open = close;
        }
    }
    return out;
}

// A refusal the drawing throws, as its source builds the text: the literal
// pieces in order, each standing for text the line holds, with values
// computed at run time between them.
struct refusal_site {
    std::string where;                // file and line
    std::vector<std::string> pieces;  // literal text, in order
};

// From `from` (just after an opening parenthesis), the text up to its closing
// one, string and character literals skipped whole.
std::string argument_text(const std::string& text, size_t from) {
    int depth = 1;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == '\\') ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return text.substr(from, i - from);
        }
    }
    return "";
}

// The operands of a `+` chain at the top level of an expression.
std::vector<std::string> operands(const std::string& expression) {
    std::vector<std::string> out(1);
    int depth = 0;
    for (size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        if (c == '"') {
            const size_t start = i;
            for (++i; i < expression.size() && expression[i] != '"'; ++i)
                if (expression[i] == '\\') ++i;
            out.back() += expression.substr(start, i - start + 1);
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        if (c == '+' && depth == 0)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// The text of an operand made of string literals only (optionally wrapped in
// std::string(...)), adjacent literals joined; false for any other operand.
bool literal_text(std::string operand, std::string& text) {
    static const std::regex wrapped("^\\s*std::string\\(([\\s\\S]*)\\)\\s*$");
    std::smatch m;
    if (std::regex_match(operand, m, wrapped)) operand = m[1];
    text.clear();
    size_t i = operand.find_first_not_of(" \t\n");
    if (i == std::string::npos || operand[i] != '"') return false;
    while (i != std::string::npos && i < operand.size()) {
        if (operand[i] != '"') return false;
        for (++i; i < operand.size() && operand[i] != '"'; ++i) {
            if (operand[i] == '\\') ++i;
            text += operand[i];
        }
        i = operand.find_first_not_of(" \t\n", i + 1);
    }
    return true;
}

// Every std::runtime_error the drawing throws, as its pieces of literal text.
// A text built by a function of the same file (`std::string name(...)`) is
// read from that function's return expression. The file reader's own
// element checks (genvec_reader.cpp) are described with the elements.
std::vector<refusal_site> refusal_sites() {
    std::vector<refusal_site> out;
    for (const char* file : kGeneratorSources) {
        if (std::string(file) == "genvec_reader.cpp") continue;
        const std::string text = read_file(std::string(QV_SOURCE_DIR) + "/generator/" + file);
        const std::string call = "std::runtime_error(";
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
            std::string expression = argument_text(text, at + call.size());
            static const std::regex built_by("^\\s*([a-z_]+)\\(");
            std::smatch m;
            if (std::regex_search(expression, m, built_by)) {
                const size_t def = text.find("std::string " + m[1].str() + "(");
                const size_t ret = def == std::string::npos ? def : text.find("return ", def);
                if (ret != std::string::npos)
                    expression = text.substr(ret + 7, text.find(";\n", ret) - ret - 7);
            }
            refusal_site site;
            site.where = std::string(file) + ":" +
                         std::to_string(std::count(text.begin(), text.begin() + at, '\n') + 1);
            bool joined = false;
            for (const std::string& operand : operands(expression)) {
                std::string literal;
                if (!literal_text(operand, literal)) {
                    joined = false;
                    continue;
                }
                if (joined)
                    site.pieces.back() += literal;
                else
                    site.pieces.push_back(literal);
                joined = true;
            }
            if (!site.pieces.empty()) out.push_back(site);
        }
    }
    return out;
}

// Whether a message holds the pieces in order.
bool holds_in_order(const std::string& message, const std::vector<std::string>& pieces) {
    size_t at = 0;
    for (const std::string& piece : pieces) {
        at = message.find(piece, at);
        if (at == std::string::npos) return false;
        at += piece.size();
    }
    return true;
}

// The rows of the page's messages table: (input, message).
std::vector<std::pair<std::string, std::string>> message_rows() {
    std::vector<std::pair<std::string, std::string>> rows;
    bool in_table = false;
    for (const std::string& line : lines_of(doc_text())) {
        if (line.rfind("### ", 0) == 0 || line.rfind("## ", 0) == 0) in_table = line == "### Messages";
        if (!in_table || line.rfind("| `", 0) != 0) continue;
        const std::vector<std::string> cells = cells_of(line);
        if (cells.size() < 2) continue;
        const std::vector<std::string> input = code_words(cells[0]), message = code_words(cells[1]);
        if (input.size() == 1 && message.size() == 1) rows.emplace_back(input[0], message[0]);
    }
    return rows;
}

// The suite lists of the page's TLS cipher suite chapter, by version.
std::map<std::string, std::vector<std::string>> suite_lists() { return qvtest::tls_suites(doc_text()); }

}  // namespace

// Every kind the drawing dispatches has a section, and the protocol table's
// prot row names exactly those kinds.
TEST(GeneratorInputDoc, EveryDrawnKindHasItsSection) {
    ASSERT_FALSE(sections().empty()) << "no kind section in docs/generator-input.md";
    std::set<std::string> drawn;
    for (const auto& entry : EnumString<protocol_t>::GetMap()) {
        const std::string& name = entry.first;
        if (name == "NOPROTO") continue;  // no kind: one is drawn instead
        const std::string xml = "<protocol prot=\"" + name + "\"><security mode=\"GENKEYPAIR\"/></protocol>";
        const qvtest::drawing d = qvtest::draw_stream(3, xml);
        if (d.err.find("unknown protocol requested") == std::string::npos) drawn.insert(name);
    }
    std::set<std::string> documented;
    for (const kind_section& s : sections())
        for (const std::string& k : s.kinds) EXPECT_TRUE(documented.insert(k).second) << k << " twice";
    EXPECT_EQ(documented, drawn) << "the kind sections' headings against the kinds the drawing dispatches";
    EXPECT_EQ(documented_prot_values(), drawn) << "the protocol table's prot values";
}

// Each section's example generates as written, for every kind of its heading,
// and the record name is required: another one is refused.
TEST(GeneratorInputDoc, ExamplesGenerate) {
    for (const kind_section& s : sections()) {
        SCOPED_TRACE(s.record);
        ASSERT_FALSE(s.example.empty()) << "no example";
        for (const std::string& kind : s.kinds) {
            const std::string xml = with_attribute(s.example, "protocol", "prot", kind);
            EXPECT_TRUE(generates(xml));
            EXPECT_NE(generate(with_attribute(xml, "security", "name", s.record + "x")).errcode, 0u)
                << "a wrong record name is refused";
        }
    }
}

// The rows name exactly the attributes each kind's drawing takes.
TEST(GeneratorInputDoc, RowsAreTheAttributesTheDrawingTakes) {
    const std::set<std::string> candidates = attribute_candidates();
    ASSERT_GT(candidates.size(), 50u);
    for (const kind_section& s : sections()) {
        std::set<std::string> rows;
        for (const attribute_row& r : s.rows) EXPECT_TRUE(rows.insert(r.name).second) << r.name << " twice";
        for (const std::string& kind : s.kinds) {
            SCOPED_TRACE(kind);
            for (const std::string& name : rows) {
                if (name == "name") continue;
                EXPECT_FALSE(refused(kind, s.record, name)) << "documented, not taken: " << name;
            }
            for (const std::string& name : candidates) {
                if (rows.count(name)) continue;
                EXPECT_TRUE(refused(kind, s.record, name)) << "taken, not documented: " << name;
            }
        }
    }
}

// Every value in code font of a values column generates on the example, and
// a name (a value in capitals) reaches the record: a name its table does not
// hold would be ignored without a word.
TEST(GeneratorInputDoc, ListedValuesGenerate) {
    static const std::regex name_value("[A-Z][A-Z0-9_]*"), hex_value("[0-9A-F]+");
    size_t tried = 0;
    for (const kind_section& s : sections()) {
        for (const attribute_row& r : s.rows) {
            for (const std::string& v : r.values) {
                SCOPED_TRACE(s.record + " " + r.name + "=\"" + v + "\"");
                const std::string xml = with_attribute(s.example, "security", r.name, v);
                EXPECT_TRUE(generates(xml));
                ++tried;
                if (r.ignored || !std::regex_match(v, name_value) || std::regex_match(v, hex_value)) continue;
                EXPECT_NE(generate(xml).records.find("=\"" + v + "\""), std::string::npos)
                    << "the name is not in the record: " << generate(xml).records;
            }
        }
    }
    EXPECT_GT(tried, 300u);
}

// Every suite of the TLS lists generates under its version.
TEST(GeneratorInputDoc, TlsSuitesGenerate) {
    const std::map<std::string, std::vector<std::string>> suites = qvtest::tls_suites(doc_text());
    ASSERT_EQ(suites.size(), 4u) << "a suite list per version";
    for (const auto& v : suites) {
        for (const std::string& suite : v.second) {
            const std::string xml = "<protocol prot=\"TLS\" dir=\"ENCAP\"><security name=\"tlsa\" ver=\"" +
                                    v.first + "\" ciphersuite=\"" + suite + "\"/></protocol>";
            EXPECT_TRUE(generates(xml));
        }
    }
}

// The schema names the same kinds and record names as the page.
TEST(GeneratorInputDoc, SchemaNamesTheKindsAndRecords) {
    tinyxml2::XMLDocument xsd;
    ASSERT_EQ(xsd.LoadFile((std::string(QV_SOURCE_DIR) + "/schema/quorvex.xsd").c_str()),
              tinyxml2::XML_SUCCESS);
    auto enumeration = [&](const char* type) {
        std::set<std::string> values;
        for (const tinyxml2::XMLElement* t = xsd.RootElement()->FirstChildElement("xs:simpleType"); t;
             t = t->NextSiblingElement("xs:simpleType")) {
            if (!t->Attribute("name", type)) continue;
            const tinyxml2::XMLElement* r = t->FirstChildElement("xs:restriction");
            for (const tinyxml2::XMLElement* e = r ? r->FirstChildElement("xs:enumeration") : nullptr; e;
                 e = e->NextSiblingElement("xs:enumeration"))
                values.insert(e->Attribute("value"));
        }
        return values;
    };
    std::set<std::string> kinds, records;
    for (const kind_section& s : sections()) {
        kinds.insert(s.kinds.begin(), s.kinds.end());
        records.insert(s.record);
    }
    EXPECT_EQ(enumeration("kind"), kinds);
    EXPECT_EQ(enumeration("recordname"), records);
}

// Every name a generated file writes for an attribute whose row lists names
// is one the row lists: a file is also generator input, and a user copies
// values from it.
TEST(GeneratorInputDoc, WrittenNamesAreListed) {
    static const std::regex name_value("[A-Z][A-Z0-9_]*"), hex_value("[0-9A-F]+");
    auto is_name = [](const std::string& v) {
        return std::regex_match(v, name_value) && !std::regex_match(v, hex_value);
    };
    // Rows that name their values by a list of their own: the TLS suites by
    // the page's suite lists, next headers by the IANA protocol names.
    std::set<std::string> suites;
    for (const auto& v : suite_lists()) suites.insert(v.second.begin(), v.second.end());
    ASSERT_FALSE(suites.empty());
    auto listed = [&](const attribute_row& r, const std::string& v) {
        if (r.listed.count(v)) return true;
        if (r.name == "ciphersuite" && suites.count(v)) return true;
        iana_t protocol;
        return r.name == "nh" && EnumString<iana_t>::To(protocol, v);
    };
    size_t checked = 0;
    for (const kind_section& s : sections()) {
        const std::vector<std::string> inputs = section_inputs(s);
        for (const attribute_row& r : s.rows) {
            if (std::none_of(r.listed.begin(), r.listed.end(), is_name)) continue;
            for (const std::string& xml : inputs) {
                const generated g = generate(xml);
                if (g.errcode != 0) continue;
                for (const std::string& v : written_values(g.records, r.name)) {
                    if (!is_name(v)) continue;
                    EXPECT_TRUE(listed(r, v)) << s.record << " " << r.name << "=\"" << v
                                              << "\" is written and not listed; generated from " << xml;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 300u);
}

// Every message the page quotes is in its messages table, and the generator
// says it for the input beside it and leaves that stream out (of nested
// protocol elements, one stream fewer than they make); no line it prints for
// them carries an engine's "Programming error" text.
TEST(GeneratorInputDoc, MessagesAreWhatTheGeneratorSays) {
    for (const std::string& q : quoted_messages(doc_text()))
        ADD_FAILURE() << "a message quoted without its input (put it in the messages table): " << q;
    bool in_table = false;
    for (const std::string& line : lines_of(doc_text())) {
        if (line.rfind("### ", 0) == 0 || line.rfind("## ", 0) == 0) in_table = line == "### Messages";
        if (!in_table || line.rfind("| `", 0) != 0) continue;
        const std::vector<std::string> cells = cells_of(line);
        ASSERT_GE(cells.size(), 2u) << line;
        ASSERT_EQ(code_words(cells[0]).size(), 1u) << line;
        ASSERT_EQ(code_words(cells[1]).size(), 1u) << line;
    }
    const auto rows = message_rows();
    ASSERT_FALSE(rows.empty()) << "no messages table";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        const generated g = generate(row.first);
        EXPECT_NE(g.err.find(row.second), std::string::npos) << g.err;
        // Why, in the user's words: never an engine's status text.
        EXPECT_EQ(row.second.find("Programming error"), std::string::npos);
        EXPECT_EQ(g.err.find("Programming error"), std::string::npos) << g.err;
        size_t elements = 0;
        for (size_t at = row.first.find("<security"); at != std::string::npos;
             at = row.first.find("<security", at + 1))
            ++elements;
        // The row's own stream is left out; an element placed before it only to
        // steer the draws may be refused too.
        EXPECT_LE(g.streams, elements - 1);
        EXPECT_GE(g.streams + 2, elements);
        EXPECT_NE(g.errcode, 0u);
    }
}

// Refusals no input reaches, each with why. Everything else the drawing
// throws must have its row in the messages table.
const char* const kUnreachedRefusals[][2] = {
    {"a stream needs a <protocol> element", "the reader makes up the elements a stream lacks"},
    {"on line 7654 unknown protocol requested : ", "every kind has its branch"},
    {"key generation for ", "the dependency's ECDSA key generation does not fail"},
    {"a CONFIDENT stream without its engine", "every stream has its engine"},
    {"a CONFIDENT engine without its record", "every engine has its record"},
    {" has no engine", "every stream has its engine"},
    {" has no signature engine", "every public-key stream has its engine"},
    {"a stream of ", "every engine has its record"},
    {"a public-key stream without its record", "every engine has its record"},
    {"no public-key engine for ", "every public-key kind has its engine"},
    {"a public-key stream whose record has no key mode", "every public-key record has a key mode"},
    {"the payload file \"", "fails the generation once the stream is drawn: told with the file attribute"},
    {"for TLS no key block of ", "the lengths are checked before the key block is derived"},
    {"for IPsec no key material of ", "the lengths are checked against what prf+ derives before it runs"},
    {"for TLS13 no key block for ciphersuite : ", "the lengths are checked before the key block is derived"},
    {" computes with ",
     "a generated file read back reaches it (a named CRC's record edited), never generator input"},
    {"on line 3308 for SRTP a receiving stream with csrc=",
     "a generated file read back reaches it: generator input refuses a CSRC list of more than 15 words "
     "first"},
};

// Every refusal the drawing's sources throw (their literal pieces in order)
// is a message of the page's messages table, unless no input reaches it.
TEST(GeneratorInputDoc, EveryRefusalOfTheDrawingIsInTheMessagesTable) {
    const std::vector<refusal_site> sites = refusal_sites();
    ASSERT_FALSE(sites.empty()) << "no std::runtime_error found in generator/";
    const auto rows = message_rows();
    std::set<std::string> unreached_used;
    for (const refusal_site& site : sites) {
        std::string text;
        for (const std::string& piece : site.pieces) text += (text.empty() ? "" : " ... ") + piece;
        const auto unreached =
            std::find_if(std::begin(kUnreachedRefusals), std::end(kUnreachedRefusals),
                         [&](const char* const(&u)[2]) { return text.find(u[0]) != std::string::npos; });
        if (unreached != std::end(kUnreachedRefusals)) {
            unreached_used.insert((*unreached)[0]);
            continue;
        }
        const bool listed = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
            return holds_in_order(row.second, site.pieces);
        });
        EXPECT_TRUE(listed) << site.where << ": a refusal missing from the messages table of "
                            << "docs/generator-input.md: " << text;
    }
    for (const auto& u : kUnreachedRefusals)
        EXPECT_TRUE(unreached_used.count(u[0])) << "no longer thrown (remove it from the list): " << u[0];
}

namespace {

// The packets of one sending stream as its generated file gives them (each
// expected output's bytes) and its record's attributes.
struct sent_stream {
    std::map<std::string, std::string> record;
    std::vector<std::vector<uint8_t>> packets;  // each packet's expected data
    std::vector<std::vector<uint8_t>> inputs;   // and its input
    std::vector<uint32_t> statuses;             // and its status
};

std::vector<uint8_t> bytes_of(const char* text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (const char* c = text ? text : ""; *c; ++c)
        if (std::isxdigit(static_cast<unsigned char>(*c))) digits += *c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

sent_stream sent(const std::string& protocol_xml, unsigned packets, unsigned datalen) {
    sent_stream out;
    auto doc = qvtest::parse(qvtest::quorvex_doc(
        "zqx", "<general seed=\"7\"/><stream name=\"s\" number=\"1\" packets=\"" + std::to_string(packets) +
                   "\" datalen=\"" + std::to_string(datalen) + "\">" + protocol_xml + "</stream>"));
    qvtest::temp_path file("generator_input_doc_sent_" + std::to_string(::getpid()) + ".quorx");
    qvtest::stderr_of([&] { genvec g(doc, file.c_str(), 7); });
    tinyxml2::XMLDocument back;
    if (back.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS) return out;
    const tinyxml2::XMLElement* s = back.RootElement()->FirstChildElement("stream");
    if (!s) return out;
    const tinyxml2::XMLElement* sec = s->FirstChildElement("protocol")->FirstChildElement("security");
    for (const tinyxml2::XMLAttribute* a = sec->FirstAttribute(); a; a = a->Next())
        out.record[a->Name()] = a->Value();
    for (const auto* e = s->FirstChildElement("expect"); e; e = e->NextSiblingElement("expect")) {
        out.packets.push_back(bytes_of(e->FirstChildElement("data")->GetText()));
        out.statuses.push_back(e->UnsignedAttribute("status"));
    }
    for (const auto* e = s->FirstChildElement("input"); e; e = e->NextSiblingElement("input"))
        out.inputs.push_back(bytes_of(e->FirstChildElement("data")->GetText()));
    return out;
}

}  // namespace

// What the page and the README say of the vectors, held against their bytes:
// MACsec's SecTAG EtherType is `ethtype` (35045 gives 88 E5); a TLS record
// with randiv false carries the record's IV as its explicit nonce, the same
// in every record; an IPsec GCM IV with randiv false advances in its last byte
// only and is back after 256 packets.
TEST(GeneratorInputDoc, WhatTheVectorsAreIsWhatTheyCarry) {
    const sent_stream mac = sent(
        "<protocol prot=\"MACSEC\" dir=\"ENCAP\"><security name=\"macsecsa\" ethtype=\"35045\" "
        "vlantag1=\"0\" "
        "vlantag2=\"0\" tcian=\"44\"/></protocol>",
        3, 32);
    ASSERT_EQ(mac.packets.size(), 3u);
    for (const auto& frame : mac.packets) {
        ASSERT_GE(frame.size(), 14u);
        EXPECT_EQ(frame[12], 0x88);
        EXPECT_EQ(frame[13], 0xE5);
    }

    const sent_stream tls = sent(
        "<protocol prot=\"TLS\" dir=\"ENCAP\"><security name=\"tlsa\" ver=\"TLS12\" type=\"APPLICATION\" "
        "ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA256\" randiv=\"false\"/></protocol>",
        3, 32);
    ASSERT_EQ(tls.packets.size(), 3u);
    const std::vector<uint8_t> iv = bytes_of(tls.record.count("iv") ? tls.record.at("iv").c_str() : "");
    ASSERT_EQ(iv.size(), 8u);
    for (const auto& record : tls.packets) {
        ASSERT_GE(record.size(), 13u);
        EXPECT_EQ(std::vector<uint8_t>(record.begin() + 5, record.begin() + 13), iv);
    }

    const sent_stream esp = sent(
        "<protocol prot=\"IPSEC\" dir=\"ENCAP\"><security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" "
        "nat=\"false\" cipher=\"AES_GCM\" randiv=\"false\" tfclen=\"0\" usext=\"false\" "
        "seqnum=\"0\"/></protocol>",
        257, 1);
    ASSERT_EQ(esp.packets.size(), 257u);
    std::vector<std::vector<uint8_t>> ivs;
    for (const auto& packet : esp.packets) {
        const size_t at =
            size_t(packet.at(0) & 15) * 4 + 8;  // after the outer header and SPI, sequence number
        ASSERT_GE(packet.size(), at + 8);
        ivs.emplace_back(packet.begin() + static_cast<long>(at), packet.begin() + static_cast<long>(at + 8));
    }
    for (size_t i = 1; i < ivs.size(); ++i) {
        EXPECT_TRUE(std::equal(ivs[i].begin(), ivs[i].end() - 1, ivs[0].begin())) << "packet " << i;
        EXPECT_EQ(ivs[i][7], static_cast<uint8_t>(ivs[0][7] + i)) << "packet " << i;
    }
    EXPECT_EQ(ivs[256], ivs[0]);
}

// What the README and the page say of lengths a field cannot hold, held
// against generated files: a refused IP or IPsec packet expects the output
// buffer's 0xAA filler, as long as its input, a refused TLS record or 802.11
// frame expects nothing, a post-processed stream (TLS with randiv, IPsec with
// randiv or TFC padding) expects its payload under the error status; IPv6 without a jumbogram takes a UDP datagram of
// 65527 bytes of data and no more; IPsec's `jumbogram` changes nothing (an
// IPv6 tunnel packet beyond 65535 bytes is sent with status 0 either way). A
// NULL_SRTP record says icvlen="16" while its packets carry no tag.
TEST(GeneratorInputDoc, WhatLengthsAndRecordsSayIsWhatTheFilesCarry) {
    enum expected { SENT, FILLER, NOTHING, PAYLOAD };
    const struct {
        const char* protocol;
        unsigned datalen;
        expected is;
    } rows[] = {
        {"prot=\"IP\" dir=\"ENCAP\"><security name=\"ipsa\" ver=\"IPV4\" nh=\"UDP\"", 65507, SENT},
        {"prot=\"IP\" dir=\"ENCAP\"><security name=\"ipsa\" ver=\"IPV4\" nh=\"UDP\"", 65508, FILLER},
        {"prot=\"IP\" dir=\"ENCAP\"><security name=\"ipsa\" ver=\"IPV6\" nh=\"UDP\" jumbogram=\"false\"",
         65527, SENT},
        {"prot=\"IP\" dir=\"ENCAP\"><security name=\"ipsa\" ver=\"IPV6\" nh=\"UDP\" jumbogram=\"false\"",
         65528, FILLER},
        {"prot=\"IP\" dir=\"ENCAP\"><security name=\"ipsa\" ver=\"IPV6\" nh=\"UDP\" jumbogram=\"true\"",
         70000, SENT},
        {"prot=\"IPSEC\" dir=\"ENCAP\"><security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" "
         "randiv=\"false\" tfclen=\"0\"",
         70000, FILLER},
        {"prot=\"IPSEC\" dir=\"ENCAP\"><security name=\"ipsecsa\" ver=\"IPV6\" mode=\"TUNNEL\" nh=\"UDP\" "
         "randiv=\"false\" tfclen=\"0\" jumbogram=\"false\"",
         70000, SENT},
        {"prot=\"TLS\" dir=\"ENCAP\"><security name=\"tlsa\" ver=\"TLS12\" type=\"APPLICATION\" "
         "randiv=\"false\"",
         70000, NOTHING},
        {"prot=\"WIFI\" dir=\"ENCAP\"><security name=\"wifisa\" cipher=\"AES_CCM\"", 70000, NOTHING},
        {"prot=\"IPSEC\" dir=\"ENCAP\"><security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" "
         "randiv=\"false\" tfclen=\"16\"",
         70000, PAYLOAD},
        {"prot=\"IPSEC\" dir=\"ENCAP\"><security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" "
         "randiv=\"true\" tfclen=\"0\"",
         70000, PAYLOAD},
        {"prot=\"TLS\" dir=\"ENCAP\"><security name=\"tlsa\" ver=\"TLS12\" type=\"APPLICATION\" "
         "randiv=\"true\"",
         70000, PAYLOAD},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.protocol) + " datalen=" + std::to_string(r.datalen));
        const sent_stream s = sent(std::string("<protocol ") + r.protocol + "/></protocol>", 2, r.datalen);
        ASSERT_EQ(s.packets.size(), 2u);
        ASSERT_EQ(s.inputs.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const std::vector<uint8_t>& expect = s.packets[i];
            if (r.is == SENT) {
                EXPECT_EQ(s.statuses[i], 0u);
                ASSERT_GT(expect.size(), s.inputs[i].size());
                // Beyond 16 bits an IPv6 packet is a jumbogram: payload length 0, a Hop-by-Hop header.
                if (r.datalen > 65535) {
                    EXPECT_EQ(std::vector<int>({expect[4], expect[5], expect[6]}), std::vector<int>(3, 0));
                }
                continue;
            }
            EXPECT_NE(s.statuses[i] & 0x00FF0000u, 0u) << "an error status";
            if (r.is == NOTHING) {
                EXPECT_TRUE(expect.empty()) << expect.size() << " bytes";
                continue;
            }
            if (r.is == PAYLOAD) {
                EXPECT_TRUE(expect == s.inputs[i]) << expect.size() << " bytes against an input of "
                                                   << s.inputs[i].size();
                continue;
            }
            // The buffer the engine was given, as long as the payload before its transport header.
            EXPECT_EQ(expect.size(), r.datalen);
            EXPECT_TRUE(std::all_of(expect.begin(), expect.end(), [](uint8_t b) { return b == 0xAA; }));
        }
    }

    const sent_stream null_srtp = sent(
        "<protocol prot=\"SRTP\" dir=\"ENCAP\"><security name=\"srtpsa\" cipher=\"NULL_SRTP\" pad=\"false\"/>"
        "</protocol>",
        2, 40);
    ASSERT_EQ(null_srtp.packets.size(), 2u);
    EXPECT_EQ(null_srtp.record.count("icvlen") ? null_srtp.record.at("icvlen") : "", "0");
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<uint8_t>& payload = null_srtp.inputs[i];
        const std::vector<uint8_t>& packet = null_srtp.packets[i];
        ASSERT_GT(packet.size(), payload.size());
        EXPECT_TRUE(
            std::equal(payload.begin(), payload.end(), packet.end() - static_cast<long>(payload.size())))
            << "the packet ends in its payload: no tag";
    }
}
