// docs/testbench-config.md and the README's commands against the reader, the
// schema and the programs: the page is what a user writes a .testvx from and
// the README what a user runs first, so both must say what the programs do.
//
// Per element section ("### `<element>`"): the attribute rows are exactly the
// attributes the reader takes on that element (candidates: the attribute-like
// words of the reader's source and of the schema, each put on the element and
// refused or not) and those the schema declares; every value in code font of
// a row's values column, put on an example, runs PASSED. Every example
// ("### PLATFORM: `file`") runs PASSED with the commands under it, and every
// row of the refusal table makes its program end with status 1, nothing run,
// saying the row's message.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "doc_page.h"
#include "qstartup.h"
#include "qtbdefaults.h"
#include "qtestcfg.h"
#include "qtestcfg_values.h"
#include "source_dir.h"
#include "stderr_capture.h"
#include "text_files.h"

using qvtest::cells_of;
using qvtest::code_words;
using qvtest::lines_of;
using qvtest::read_file;

namespace {

namespace fs = std::filesystem;

const std::string& page() {
    static const std::string text = read_file(std::string(QV_SOURCE_DIR) + "/docs/testbench-config.md");
    return text;
}

const std::string& readme() {
    static const std::string text = read_file(std::string(QV_SOURCE_DIR) + "/README.md");
    return text;
}

// ---- the page ----

struct attribute_row {
    std::string name;
    std::vector<std::string> values;
};

struct element_section {
    std::string element;
    std::vector<attribute_row> rows;
};

struct example {
    std::string platform;
    std::string file;      // the name the configuration is saved under
    std::string xml;       // the configuration
    std::string commands;  // the shell lines run from the repository's top
};

struct refusal {
    std::string program;
    std::string input;
    std::string message;
};

// The lines of a page between the heading `from` (a "## " heading) and the
// next "## " heading.
std::vector<std::string> chapter(const std::string& text, const std::string& from) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("## ", 0) == 0)
            in = line == from;
        else if (in)
            out.push_back(line);
    }
    return out;
}

const std::vector<element_section>& elements() {
    static const std::vector<element_section> all = [] {
        std::vector<element_section> out;
        static const std::regex heading("^### `<([a-z]+)>`$"), attribute("^`([a-zA-Z:]+)`$");
        for (const std::string& line : chapter(page(), "## Elements")) {
            std::smatch m;
            if (std::regex_match(line, m, heading)) {
                out.push_back({m[1], {}});
            } else if (!out.empty() && line.rfind("| `", 0) == 0) {
                const std::vector<std::string> cells = cells_of(line);
                if (cells.size() >= 2 && std::regex_match(cells[0], m, attribute))
                    out.back().rows.push_back({m[1], code_words(cells[1])});
            }
        }
        return out;
    }();
    return all;
}

// The fenced blocks of a chapter, each with the "### " heading it stands under.
struct block {
    std::string heading, language, text;
};

std::vector<block> blocks(const std::vector<std::string>& lines) {
    std::vector<block> out;
    std::string heading;
    block* open = nullptr;
    for (const std::string& line : lines) {
        if (open) {
            if (line == "```")
                open = nullptr;
            else
                open->text += line + "\n";
        } else if (line.rfind("### ", 0) == 0) {
            heading = line.substr(4);
        } else if (line.rfind("```", 0) == 0) {
            out.push_back({heading, line.substr(3), ""});
            open = &out.back();
        }
    }
    return out;
}

const std::vector<example>& examples() {
    static const std::vector<example> all = [] {
        std::vector<example> out;
        static const std::regex heading("^([A-Z]+): `([a-z_]+\\.testvx)`$");
        for (const block& b : blocks(chapter(page(), "## Examples"))) {
            std::smatch m;
            if (!std::regex_match(b.heading, m, heading)) continue;
            if (out.empty() || out.back().platform != m[1]) out.push_back({m[1], m[2], "", ""});
            (b.language == "xml" ? out.back().xml : out.back().commands) += b.text;
        }
        return out;
    }();
    return all;
}

const example* find_example(const std::string& platform) {
    for (const example& e : examples())
        if (e.platform == platform) return &e;
    return nullptr;
}

// The example of a platform; a minimal configuration when the page has none.
const example& example_for(const std::string& platform) {
    if (const example* e = find_example(platform)) return *e;
    ADD_FAILURE() << "no example for platform " << platform;
    static const example none{platform, "none.testvx", "<testvx ver=\"5.2.2\" format=\"testvx\"/>", ""};
    return none;
}

std::vector<refusal> refusals() {
    std::vector<refusal> out;
    for (const std::string& line : chapter(page(), "## Refusals")) {
        if (line.rfind("| `", 0) != 0) continue;
        const std::vector<std::string> cells = cells_of(line);
        if (cells.size() < 3) continue;
        const std::vector<std::string> program = code_words(cells[0]), input = code_words(cells[1]),
                                       message = code_words(cells[2]);
        if (program.size() == 1 && input.size() == 1 && message.size() == 1)
            out.push_back({program[0], input[0], message[0]});
        else
            ADD_FAILURE() << "a refusal row is one program, one input and one message in code font: " << line;
    }
    return out;
}

// A refusal's input as a whole configuration.
std::string configuration(const std::string& input) {
    const std::string head = "<?xml version=\"1.0\"?>\n";
    if (input.rfind("<testvx", 0) == 0) return head + input + "\n";
    return head + "<testvx ver=\"5.2.2\" format=\"testvx\">" + input + "</testvx>\n";
}

// The document with one attribute of the first element of that name set,
// or taken away (value null).
std::string edited(const std::string& xml, const std::string& element, const std::string& name,
                   const char* value) {
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    std::vector<tinyxml2::XMLElement*> todo{doc.RootElement()};
    while (!todo.empty()) {
        tinyxml2::XMLElement* e = todo.front();
        todo.erase(todo.begin());
        if (!e) continue;
        if (element == e->Name()) {
            if (value != nullptr)
                e->SetAttribute(name.c_str(), value);
            else
                e->DeleteAttribute(name.c_str());
            break;
        }
        for (tinyxml2::XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            todo.push_back(c);
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return printer.CStr();
}

std::string with_attribute(const std::string& xml, const std::string& element, const std::string& name,
                           const std::string& value) {
    return edited(xml, element, name, value.c_str());
}

// What the reader prints on standard error for a configuration text.
std::string reader_errors(const std::string& xml) {
    return qvtest::stderr_of([&] { Quorvex::qtestcfg cfg(xml.c_str(), nullptr); });
}

// Whether the reader refuses the attribute by its name on that element of the
// example, whatever value it is given.
bool refused(const std::string& base, const std::string& element, const std::string& name) {
    for (const char* value : {"1", "0", "8", "16", "us", "0..1", "BIG", "GENVEC", "BLACK", "true", "5.2.2",
                              "../schema/testvx.xsd", "examples/udp.zqx", "udpflow"}) {
        const std::string err = reader_errors(with_attribute(base, element, name, value));
        if (err.find("\nName  : " + name + "\n") == std::string::npos) return false;
    }
    return true;
}

// The words of the reader's source and of the schema that could name an
// attribute: string literals of letters (with a colon for the namespace ones).
std::set<std::string> attribute_candidates() {
    std::set<std::string> words;
    static const std::regex literal("\"([a-z][a-zA-Z]*(:[a-zA-Z]+)?)\"");
    for (const char* file :
         {"/testcfg/qtestcfg_reader.cpp", "/testcfg/qtestcfg_writer.cpp", "/schema/testvx.xsd"}) {
        const std::string text = read_file(std::string(QV_SOURCE_DIR) + file);
        EXPECT_FALSE(text.empty()) << file;
        for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
            words.insert((*it)[1]);
    }
    return words;
}

// The attributes the schema declares per element.
std::map<std::string, std::set<std::string>> schema_attributes() {
    tinyxml2::XMLDocument xsd;
    EXPECT_EQ(xsd.LoadFile((std::string(QV_SOURCE_DIR) + "/schema/testvx.xsd").c_str()),
              tinyxml2::XML_SUCCESS);
    std::map<std::string, const tinyxml2::XMLElement*> types;  // complex type name -> its declaration
    std::map<std::string, std::string> element_type;           // element name -> complex type name
    std::map<std::string, std::set<std::string>> out;
    auto attributes_of = [](const tinyxml2::XMLElement* type) {
        std::set<std::string> names;
        for (const tinyxml2::XMLElement* a = type->FirstChildElement("xs:attribute"); a;
             a = a->NextSiblingElement("xs:attribute"))
            names.insert(a->Attribute("name"));
        return names;
    };
    std::vector<const tinyxml2::XMLElement*> todo{xsd.RootElement()};
    while (!todo.empty()) {
        const tinyxml2::XMLElement* e = todo.back();
        todo.pop_back();
        const std::string tag = e->Name();
        if (tag == "xs:complexType" && e->Attribute("name")) types[e->Attribute("name")] = e;
        if (tag == "xs:element" && e->Attribute("type"))
            element_type[e->Attribute("name")] = e->Attribute("type");
        if (tag == "xs:element" && !e->Attribute("type")) {
            if (const tinyxml2::XMLElement* inline_type = e->FirstChildElement("xs:complexType"))
                out[e->Attribute("name")] = attributes_of(inline_type);
        }
        for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            todo.push_back(c);
    }
    for (const auto& et : element_type)
        if (types.count(et.second)) out[et.first] = attributes_of(types[et.second]);
    return out;
}

// ---- running the programs ----

// A directory to run commands in, laid out as the repository's top as far as
// the commands see it: examples/ and build/programs/ are links to the real ones.
class workspace {
public:
    workspace() {
        char name[] = "/tmp/qv_tbdoc_XXXXXX";
        const char* made = ::mkdtemp(name);
        EXPECT_NE(made, nullptr);
        dir_ = made ? made : "";
        fs::create_symlink(fs::path(QV_SOURCE_DIR) / "examples", fs::path(dir_) / "examples");
        fs::create_directories(fs::path(dir_) / "build");
        fs::create_symlink(QV_PROGRAM_DIR, fs::path(dir_) / "build" / "programs");
    }
    ~workspace() {
        std::error_code ec;
        if (!dir_.empty() && !::testing::Test::HasFailure()) fs::remove_all(dir_, ec);
    }
    workspace(const workspace&) = delete;
    workspace& operator=(const workspace&) = delete;

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream out(path(name), std::ios::binary);
        out << text;
    }

    std::string read(const std::string& name) const { return qvtest::slurp(path(name)); }

    struct result {
        int status;
        std::string output;  // standard output and error
    };

    // Runs shell lines in the directory; stops at the first line that fails.
    result sh(const std::string& lines) const {
        write(".script", lines);
        const std::string command = "cd '" + dir_ + "' && sh -e .script > .output 2>&1";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(".output")};
    }

private:
    std::string dir_;
};

// The program's path as the examples' commands name it.
std::string program_path(const std::string& program) { return "./build/programs/" + program; }

std::string switch_for(const std::string& platform) {
    if (platform == "GENVECDUT") return "QUORVEX_DUT_STUB=1 ";
    if (platform == "SEC") return "QUORVEX_SEC_STUB=1 ";
    return "";
}

std::string program_for(const std::string& platform) { return platform == "SEC" ? "quorvexsec" : "quorvex"; }

// The README's verdict recipe: a grep on the log that succeeds only for a
// run that PASSED; LOG stands for the log's path.
std::string verdict_recipe() {
    static const std::regex recipe("grep [^\n`]*ERRORS[^\n`]* LOG");
    for (const std::string& w : code_words(readme()))
        if (std::regex_match(w, recipe)) return w;
    ADD_FAILURE() << "README.md gives no verdict recipe in code font (grep ... ERRORS ... LOG)";
    return "false";
}

bool recipe_passes(const workspace& ws, const std::string& log) {
    std::string recipe = verdict_recipe();
    recipe.replace(recipe.find(" LOG"), 4, " '" + ws.path(log) + "'");
    return ws.sh(recipe + "\n").status == 0;
}

// Runs a configuration in run mode and tells whether its log says PASSED.
::testing::AssertionResult runs_passed(const workspace& ws, const std::string& platform,
                                       const std::string& xml, const std::string& what) {
    ws.write("run.testvx", xml);
    std::remove(ws.path("run.log").c_str());  // a run that stops early must not leave the last one's verdict
    const workspace::result r = ws.sh(switch_for(platform) + program_path(program_for(platform)) +
                                      " --cfg run.testvx --seed 7 --log run.log\n");
    if (r.status == 0 && recipe_passes(ws, "run.log")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": status " << r.status << "\n"
                                         << r.output << "\n"
                                         << ws.read("run.log").substr(0, 4000);
}

// Flips one hexadecimal digit of the first expected output of a generated file.
void flip_expected_byte(const workspace& ws, const std::string& file) {
    std::string text = ws.read(file);
    const size_t expect = text.find("<expect ");
    ASSERT_NE(expect, std::string::npos) << file;
    size_t at = text.find('>', text.find("<data", expect)) + 1;
    while (at < text.size() && !std::isxdigit(static_cast<unsigned char>(text[at]))) ++at;
    ASSERT_LT(at, text.size());
    static const char digits[] = "0123456789ABCDEF";
    text[at] = digits[std::stoi(std::string(1, text[at]), nullptr, 16) ^ 1];
    ws.write(file, text);
}

}  // namespace

// The page's element sections are the six elements of the format, as its
// element table lists them, with the attributes that table gives.
TEST(TestbenchConfigDoc, ElementTableMatchesTheSections) {
    std::map<std::string, std::set<std::string>> table, sections;
    for (const std::string& line : chapter(page(), "## The file")) {
        if (line.rfind("| `", 0) != 0) continue;
        const std::vector<std::string> cells = cells_of(line);
        ASSERT_GE(cells.size(), 3u) << line;
        const std::vector<std::string> element = code_words(cells[0]), attributes = code_words(cells[2]);
        ASSERT_EQ(element.size(), 1u) << line;
        table[element[0]].insert(attributes.begin(), attributes.end());
    }
    for (const element_section& s : elements()) {
        for (const attribute_row& r : s.rows)
            EXPECT_TRUE(sections[s.element].insert(r.name).second) << r.name << " twice";
    }
    const std::set<std::string> format = {"testvx", "general", "flowring", "inring", "outring", "responder"};
    std::set<std::string> documented;
    for (const auto& t : table) documented.insert(t.first);
    EXPECT_EQ(documented, format);
    EXPECT_EQ(table, sections);
}

// Each section's rows are the attributes the reader takes on its element and
// those the schema declares.
TEST(TestbenchConfigDoc, RowsAreTheAttributesTheReaderTakes) {
    const std::string base = example_for("GENVEC").xml;
    ASSERT_FALSE(base.empty());
    ASSERT_TRUE(reader_errors(base).empty()) << reader_errors(base);
    const std::set<std::string> candidates = attribute_candidates();
    const std::map<std::string, std::set<std::string>> schema = schema_attributes();
    ASSERT_EQ(elements().size(), 6u);
    for (const element_section& s : elements()) {
        SCOPED_TRACE(s.element);
        std::set<std::string> rows;
        for (const attribute_row& r : s.rows) rows.insert(r.name);
        for (const std::string& name : rows)
            EXPECT_FALSE(refused(base, s.element, name)) << "documented, not taken: " << name;
        for (const std::string& name : candidates) {
            if (rows.count(name) != 0) continue;
            EXPECT_TRUE(refused(base, s.element, name)) << "taken, not documented: " << name;
        }
        // The schema leaves the root's namespace attributes to the XML Schema instance rules.
        std::set<std::string> declared =
            schema.count(s.element) ? schema.at(s.element) : std::set<std::string>{};
        if (s.element == "testvx") declared.insert({"xmlns:xsi", "xsi:noNamespaceSchemaLocation"});
        EXPECT_EQ(rows, declared) << "the schema's attributes of <" << s.element << ">";
    }
}

// Every value in code font of a values column, put on an example, is read
// without a word and runs PASSED: on the example of its platform for
// `platform`, on the SEC example for the settings only quorvexsec reads, else
// on the GENVEC example (a time unit with zero latencies).
TEST(TestbenchConfigDoc, ListedValuesRun) {
    static const std::set<std::string> sec_settings = {"endian", "ptrsize", "sgtsize"};
    struct run_case {
        std::string what, platform, xml;
        ::testing::AssertionResult passed = ::testing::AssertionFailure() << "not run";
    };
    std::vector<run_case> cases;
    for (const element_section& s : elements()) {
        for (const attribute_row& r : s.rows) {
            for (const std::string& v : r.values) {
                run_case c;
                c.what = "<" + s.element + " " + r.name + "=\"" + v + "\">";
                c.platform = r.name == "platform" ? v : sec_settings.count(r.name) ? "SEC" : "GENVEC";
                // A platform value the page has no example of goes on the GENVEC example.
                const example* base = find_example(c.platform);
                c.xml = with_attribute((base ? *base : example_for("GENVEC")).xml, s.element, r.name, v);
                // A unit of seconds on the example's latencies would take minutes.
                if (r.name == "units")
                    for (const char* latency : {"readlatency", "computelatency", "writelatency"})
                        c.xml = with_attribute(c.xml, s.element, latency, "0");
                const std::string err = reader_errors(c.xml);
                EXPECT_EQ(err.find("parse error"), std::string::npos) << c.what << "\n" << err;
                EXPECT_EQ(err.find("unknown color"), std::string::npos) << c.what << "\n" << err;
                cases.push_back(std::move(c));
            }
        }
    }
    EXPECT_GT(cases.size(), 40u);
    // The runs mostly wait for the device model's pauses: four at a time.
    std::atomic<size_t> next{0};
    std::vector<std::thread> runners;
    for (int i = 0; i < 4; ++i) {
        runners.emplace_back([&] {
            workspace ws;
            for (size_t k; (k = next++) < cases.size();)
                cases[k].passed = runs_passed(ws, cases[k].platform, cases[k].xml, cases[k].what);
        });
    }
    for (std::thread& t : runners) t.join();
    for (const run_case& c : cases) EXPECT_TRUE(c.passed);
}

// Each example is valid by the schema and runs PASSED with the commands under
// it, from a directory laid out as the repository's top; there is one per
// platform.
TEST(TestbenchConfigDoc, ExamplesRun) {
    std::set<std::string> platforms;
    for (const example& e : examples()) {
        SCOPED_TRACE(e.platform + " " + e.file);
        EXPECT_TRUE(platforms.insert(e.platform).second) << "two examples";
        ASSERT_FALSE(e.xml.empty());
        ASSERT_FALSE(e.commands.empty());
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(e.xml.c_str()), tinyxml2::XML_SUCCESS);
        EXPECT_STREQ(doc.RootElement()->FirstChildElement("general")->Attribute("platform"),
                     e.platform.c_str());
        EXPECT_TRUE(reader_errors(e.xml).empty()) << reader_errors(e.xml);

        workspace ws;
        ws.write(e.file, e.xml);
        const std::string schema = std::string(QV_SOURCE_DIR) + "/schema/testvx.xsd";
        const workspace::result valid = ws.sh("xmllint --noout --schema '" + schema + "' " + e.file + "\n");
        EXPECT_EQ(valid.status, 0) << valid.output;
        const workspace::result r = ws.sh(e.commands);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("PASSED\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("FAILED"), std::string::npos) << r.output;
    }
    EXPECT_EQ(platforms, (std::set<std::string>{"GENVEC", "GENVECDUT", "SEC"}));
}

// Every refusal of the table: its program ends with status 1 before any
// thread starts (no banner), having said the row's message (a reader message after the reader's
// prefix on standard error, a run-time check in the log).
TEST(TestbenchConfigDoc, RefusalsAreWhatTheProgramsSay) {
    const std::vector<refusal> rows = refusals();
    ASSERT_GT(rows.size(), 20u);
    workspace ws;
    for (const refusal& row : rows) {
        SCOPED_TRACE(row.input);
        const std::string xml = configuration(row.input);
        if (row.message.rfind("on line ", 0) == 0) {
            const std::string err = reader_errors(xml);
            EXPECT_NE(err.find("In qtestcfg::VisitEnter(), parse error : " + row.message), std::string::npos)
                << err;
        }
        ws.write("refused.testvx", xml);
        std::remove(ws.path("refused.log").c_str());
        const workspace::result r =
            ws.sh(program_path(row.program) + " --cfg refused.testvx --seed 7 --log refused.log\n");
        const std::string log = ws.read("refused.log");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(r.output.find(row.message) != std::string::npos ||
                    log.find(row.message) != std::string::npos)
            << r.output << log.substr(0, 2000);
        EXPECT_EQ(log.find(" ERRORS "), std::string::npos) << "a banner: " << log.substr(0, 2000);
    }
}

namespace {

// The lines of an element's section ("### `<element>`") of the Elements chapter.
std::string section_text(const std::string& element) {
    std::string text;
    bool in = false;
    for (const std::string& line : chapter(page(), "## Elements")) {
        if (line.rfind("### ", 0) == 0)
            in = line == "### `<" + element + ">`";
        else if (in)
            text += line + "\n";
    }
    return text;
}

// The code word of a text that begins with `start`; empty when there is none.
std::string code_word_starting(const std::string& text, const std::string& start) {
    for (const std::string& w : code_words(text))
        if (w.rfind(start, 0) == 0) return w;
    ADD_FAILURE() << "no code word beginning with " << start;
    return "";
}

// The GENVEC example on another platform, its entry swapped for `entry`.
std::string with_entry(const std::string& platform, const std::string& entry) {
    std::string xml = with_attribute(example_for("GENVEC").xml, "general", "platform", platform);
    const size_t from = xml.find("<flowring"), to = xml.find("</flowring>");
    EXPECT_TRUE(from != std::string::npos && to != std::string::npos) << xml;
    if (from == std::string::npos || to == std::string::npos) return xml;
    return xml.replace(from, to + std::string("</flowring>").size() - from, entry);
}

}  // namespace

// What the page says generate mode writes is what it writes: the settings as
// read (endian LITTLE stays LITTLE) and each responder's index its entry's;
// the file it shows replays PASSED.
TEST(TestbenchConfigDoc, GeneratedConfigurationIsThePagesExample) {
    const std::vector<std::string> lines = chapter(page(), "## Generate mode writes a configuration");
    std::string prose, command, expected;
    for (const std::string& line : lines) prose += line + "\n";
    for (const block& b : blocks(lines)) (b.language == "sh" ? command : expected) += b.text;
    ASSERT_FALSE(command.empty());
    ASSERT_FALSE(expected.empty());
    // The change the prose describes: endian LITTLE, every index 3.
    EXPECT_NE(prose.find("`endian=\"LITTLE\"`"), std::string::npos) << prose;
    EXPECT_NE(prose.find("(every `index` in it) to 3"), std::string::npos) << prose;
    std::string xml = with_attribute(example_for("GENVEC").xml, "general", "endian", "LITTLE");
    for (size_t at; (at = xml.find(" index=\"1\"")) != std::string::npos;)
        xml.replace(at, 10, " index=\"3\"");

    workspace ws;
    ws.write("genvec.testvx", xml);
    const workspace::result r = ws.sh(command);
    ASSERT_EQ(r.status, 0) << r.output << ws.read("genvec_gen.log");
    EXPECT_EQ(ws.read("genvec_out/tb_config.testvx"), expected);
    const workspace::result replay =
        ws.sh(program_path("quorvex") + " --cfg genvec_out/tb_config.testvx --log run.log\n");
    EXPECT_EQ(replay.status, 0) << replay.output;
    EXPECT_TRUE(recipe_passes(ws, "run.log")) << ws.read("run.log").substr(0, 4000);
}

// The page's NOFLOW entry is refused alike on GENVEC and GENVECDUT, in run and
// in generate mode, before anything runs or is written; a NOFLOW flowring that
// its inring connects to another flow runs PASSED on both.
TEST(TestbenchConfigDoc, NoflowAlikeOnEveryPlatform) {
    const std::string text = section_text("flowring");
    const std::string entry = code_word_starting(text, "<flowring name=\"NOFLOW\"");
    static const std::regex refused_with("is refused with `([^`]+)`");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, refused_with)) << text;
    const std::string message = m[1];
    ASSERT_FALSE(entry.empty());
    ASSERT_FALSE(message.empty());
    workspace ws;
    for (const std::string platform : {"GENVEC", "GENVECDUT"}) {
        SCOPED_TRACE(platform);
        ws.write("noflow.testvx", with_entry(platform, entry));
        for (const std::string out : {"", " --out noflow_out"}) {
            SCOPED_TRACE(out);
            std::remove(ws.path("noflow.log").c_str());
            const workspace::result r = ws.sh(switch_for(platform) + program_path("quorvex") +
                                              " --cfg noflow.testvx --seed 7 --log noflow.log" + out + "\n");
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
            EXPECT_EQ(ws.read("noflow.log").find(" ERRORS "), std::string::npos);
            EXPECT_FALSE(fs::exists(ws.path("noflow_out")));
        }
        const std::string connected =
            "<flowring name=\"NOFLOW\" index=\"1\"><inring name=\"i\" index=\"1\" flow=\"udpflow\" "
            "size=\"8\" "
            "input=\"examples/udp.zqx\"/><responder name=\"r\" index=\"1\" readlatency=\"0\" "
            "computelatency=\"0\" "
            "writelatency=\"0\"/><outring name=\"o\" index=\"1\" size=\"8\"/></flowring>";
        EXPECT_TRUE(runs_passed(ws, platform, with_entry(platform, connected), "NOFLOW connected"));
    }
}

// A latency the page gives in hexadecimal waits the number it says, at every
// packet (the execution unit logs each delay it waited).
TEST(TestbenchConfigDoc, HexadecimalLatenciesWaitTheirNumber) {
    static const std::regex said("`([a-z]+latency)=\"(0x[0-9A-Fa-f]+)\"` waits ([0-9]+) units");
    const std::string text = section_text("responder");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, said)) << text;
    const std::string name = m[1], value = m[2], waits = m[3];
    static const std::map<std::string, std::string> logged = {{"readlatency", "read finished"},
                                                              {"computelatency", "processing finished"},
                                                              {"writelatency", "writing to memory finished"}};
    ASSERT_EQ(logged.count(name), 1u) << name;
    const std::string entry =
        "<flowring name=\"udpflow\" index=\"1\"><inring name=\"udpin\" index=\"1\" flow=\"udpflow\" "
        "size=\"8\" "
        "input=\"examples/udp.zqx\"/><responder name=\"r\" index=\"1\" units=\"ns\" readlatency=\"0\" "
        "computelatency=\"0\" writelatency=\"0\"/><outring name=\"udpout\" index=\"1\" "
        "size=\"8\"/></flowring>";
    std::string xml = with_attribute(with_entry("GENVEC", entry), "responder", name, value);
    xml = with_attribute(xml, "general", "loglvl", "4");
    workspace ws;
    ASSERT_TRUE(runs_passed(ws, "GENVEC", xml, name + "=" + value));
    const std::string log = ws.read("run.log");
    std::set<std::string> waited;
    static const std::regex time("time=(-?[0-9]+)ns");
    for (const std::string& line : lines_of(log)) {
        std::smatch t;
        if (line.find(logged.at(name)) != std::string::npos && std::regex_search(line, t, time))
            waited.insert(t[1]);
    }
    EXPECT_EQ(waited, std::set<std::string>{waits}) << name << "=\"" << value << "\"";
}

// The README's quick start, run as written from a directory laid out as the
// repository's top, ends with the verdict PASSED.
TEST(ReadmeQuickStart, RunsAsWritten) {
    std::string commands;
    for (const block& b : blocks(chapter(readme(), "## Quick start")))
        if (b.language == "sh") commands += b.text;
    ASSERT_FALSE(commands.empty()) << "no sh block in the README's quick start";
    workspace ws;
    const workspace::result r = ws.sh(commands);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("PASSED\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("FAILED"), std::string::npos) << r.output;
}

// The README's verdict recipe tells a run that PASSED from one that FAILED
// and from one that stopped before its banner, in the logs of both programs.
TEST(ReadmeVerdictRecipe, BothPrograms) {
    for (const std::string platform : {"GENVEC", "SEC"}) {
        SCOPED_TRACE(platform);
        workspace ws;
        const std::string program = program_path(program_for(platform));
        const example& e = example_for(platform);
        ws.write("cfg.testvx", e.xml);
        const workspace::result gen = ws.sh(program + " --cfg cfg.testvx --seed 7 --out out --log gen.log\n");
        ASSERT_EQ(gen.status, 0) << gen.output << ws.read("gen.log");
        const std::string run = switch_for(platform) + program + " --cfg out/tb_config.testvx --log ";

        EXPECT_EQ(ws.sh(run + "passed.log\n").status, 0);
        EXPECT_NE(ws.read("passed.log").find("PPPPPPP"), std::string::npos);
        EXPECT_TRUE(recipe_passes(ws, "passed.log")) << ws.read("passed.log");

        std::string generated;
        for (const auto& f : fs::directory_iterator(ws.path("out")))
            if (f.path().extension() == ".quorx") generated = "out/" + f.path().filename().string();
        ASSERT_FALSE(generated.empty());
        flip_expected_byte(ws, generated);
        EXPECT_EQ(ws.sh(run + "failed.log\n").status, 0) << "a run that FAILED exits 0";
        EXPECT_NE(ws.read("failed.log").find("FFFFFFFF"), std::string::npos);
        EXPECT_FALSE(recipe_passes(ws, "failed.log")) << ws.read("failed.log");

        // The other program refuses the platform: no banner.
        const std::string other = program_path(program_for(platform == "SEC" ? "GENVEC" : "SEC"));
        EXPECT_EQ(ws.sh(other + " --cfg out/tb_config.testvx --log refused.log\n").status, 1);
        EXPECT_FALSE(recipe_passes(ws, "refused.log")) << ws.read("refused.log");
    }
}

// ---- every attribute's values, read alike by both programs in both modes ----

namespace {

// What an attribute's value is, as the reader reads it.
enum class domain {
    U32,      // number of 32 bits
    U64,      // number of 64 bits
    LEVEL,    // number of 32 bits, the log level 0 to 4
    BOOL,     // true or false
    DELAY,    // one number, a range low..high or a colon list
    FIXED,    // one of a fixed list (its own numbered refusal)
    COLOUR,   // a colour name (an unknown one gives BLACK)
    UNITS,    // us, ms, s or ns (its own numbered refusal)
    VERSION,  // one of the format's versions (refused)
    SCHEMA,   // the schema's location (refused)
    TEXT,     // taken as written: no number, list or range to read
    FORMAT,   // "testvx", else the file is no configuration at all
};

const std::map<std::string, domain>& domains() {
    static const std::map<std::string, domain> all = {
        {"testvx ver", domain::VERSION},
        {"testvx format", domain::FORMAT},
        {"testvx xmlns:xsi", domain::TEXT},
        {"testvx xsi:noNamespaceSchemaLocation", domain::SCHEMA},
        {"general seed", domain::U64},
        {"general loglvl", domain::LEVEL},
        {"general stdout", domain::BOOL},
        {"general platform", domain::FIXED},
        {"general endian", domain::FIXED},
        {"general ptrsize", domain::FIXED},
        {"general sgtsize", domain::FIXED},
        {"general debugclr", domain::COLOUR},
        {"general infoclr", domain::COLOUR},
        {"general warnclr", domain::COLOUR},
        {"general errclr", domain::COLOUR},
        {"general fatalclr", domain::COLOUR},
        {"general passclr", domain::COLOUR},
        {"flowring name", domain::TEXT},
        {"flowring index", domain::U32},
        {"flowring addr", domain::U64},
        {"flowring size", domain::U32},
        {"inring name", domain::TEXT},
        {"inring index", domain::U32},
        {"inring flow", domain::TEXT},
        {"inring addr", domain::U64},
        {"inring size", domain::U32},
        {"inring input", domain::TEXT},
        {"outring name", domain::TEXT},
        {"outring index", domain::U32},
        {"outring flow", domain::TEXT},
        {"outring addr", domain::U64},
        {"outring size", domain::U32},
        {"responder name", domain::TEXT},
        {"responder index", domain::U32},
        {"responder flow", domain::TEXT},
        {"responder threads", domain::U32},
        {"responder units", domain::UNITS},
        {"responder readlatency", domain::DELAY},
        {"responder computelatency", domain::DELAY},
        {"responder writelatency", domain::DELAY},
        {"responder input", domain::TEXT},
        {"responder output", domain::TEXT},
    };
    return all;
}

enum class bad { OVERFLOW, REVERSED, LIST_ITEM, PARTIAL, EMPTY, WORD };

const char* name_of(bad form) {
    static const char* const names[] = {"overflow",       "reversed range", "bad list item",
                                        "partial number", "empty",          "out-of-list word"};
    return names[static_cast<int>(form)];
}

// The value of each bad form for an attribute of that domain.
std::string value_of(bad form, domain d) {
    switch (form) {
        case bad::OVERFLOW:
            return d == domain::U64     ? "18446744073709551616"
                   : d == domain::DELAY ? "3000000000"
                                        : "4294967304";
        case bad::REVERSED:
            return "20..0";
        case bad::LIST_ITEM:
            return "x:0";
        case bad::PARTIAL:
            return "8.5";
        case bad::EMPTY:
            return "";
        case bad::WORD:
            return d == domain::LEVEL ? "9" : "yes";
    }
    return "";
}

enum class verdict { REFUSED, KEPT, NOT_READ };

// What the reader makes of a bad form: refused (status 1, nothing run or
// written, a line naming the attribute and the value) or kept (its reading,
// with one line naming the attribute, the value and the value used).
verdict expected(domain d, bad form) {
    switch (d) {
        case domain::U32:
        case domain::U64:
        case domain::LEVEL:
            return form == bad::OVERFLOW ? verdict::REFUSED : verdict::KEPT;
        case domain::DELAY:
            return form == bad::PARTIAL || form == bad::EMPTY ? verdict::KEPT : verdict::REFUSED;
        case domain::BOOL:
        case domain::COLOUR:
            return verdict::KEPT;
        case domain::FIXED:
        case domain::UNITS:
        case domain::VERSION:
        case domain::SCHEMA:
            return verdict::REFUSED;
        case domain::TEXT:
        case domain::FORMAT:
            return verdict::NOT_READ;
    }
    return verdict::NOT_READ;
}

// The word a refusal's line names the attribute by (the version and schema
// checks name what they check).
std::string named_by(domain d, const std::string& attribute) {
    if (d == domain::VERSION) return "incorrect version";
    if (d == domain::SCHEMA) return "incorrect schema";
    return attribute;
}

// A configuration with every element and attribute of the page, for each program.
std::string base_configuration(const std::string& platform, const std::string& input) {
    return "<?xml version=\"1.0\"?>\n"
           "<testvx ver=\"5.2.2\" format=\"testvx\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation=\"../schema/testvx.xsd\">\n"
           " <general seed=\"0\" loglvl=\"4\" stdout=\"false\" platform=\"" +
           platform +
           "\" endian=\"BIG\" ptrsize=\"8\" sgtsize=\"16\" debugclr=\"MAGENTA\" infoclr=\"BLACK\" "
           "warnclr=\"YELLOW\" errclr=\"RED\" fatalclr=\"RED\" passclr=\"GREEN\"/>\n"
           " <flowring name=\"f\" index=\"1\" size=\"4\" addr=\"0\">\n"
           "  <inring name=\"i\" index=\"1\" flow=\"f\" size=\"4\" addr=\"0\" input=\"" +
           input +
           "\"/>\n"
           "  <responder name=\"r\" index=\"1\" flow=\"f\" threads=\"1\" units=\"us\" readlatency=\"0\" "
           "computelatency=\"0\" writelatency=\"0\" input=\"i\" output=\"o\"/>\n"
           "  <outring name=\"o\" index=\"1\" flow=\"f\" size=\"4\" addr=\"0\"/>\n"
           " </flowring>\n"
           "</testvx>\n";
}

// One packet of one stream: the smallest input that generates and runs.
const char* const kOnePacket =
    "<quorvex ver=\"5.2.2\" format=\"zqx\"><general seed=\"1\"/>"
    "<stream name=\"s\" number=\"1\" packets=\"1\" datalen=\"16\">"
    "<protocol prot=\"UDPP\" dir=\"ENCAP\"><security name=\"udpsa\"/></protocol></stream></quorvex>";

// Run mode's device side for the table: takes the built entries and serves
// nothing (no packet is handed over), so the banner counts no error.
class taking_runner : public Quorvex::entry_runner {
public:
    explicit taking_runner(Quorvex::qstartup& start, std::string& taken)
        : entry_runner(start), taken(taken) {}
    bool ready(const Quorvex::qtestcfg::entry_map&) override { return true; }
    void start_entry(const Quorvex::qtestcfg::tstcfg& e, std::shared_ptr<Quorvex::qdata>& data) override {
        std::ostringstream t;
        t << "entry " << e.index << " flow " << e.flow << " sizes " << e.insize << "/" << e.outsize
          << " addr " << e.flowaddr << "/" << e.inaddr << "/" << e.outaddr << " input " << e.input
          << " packets " << data->get_pktcnt();
        for (const auto& r : e.responders)
            t << " responder " << r.name << " threads " << r.threads << " units " << r.units << " delays "
              << Quorvex::cfgvalue::read_delay(r.readlatency).text() << " "
              << Quorvex::cfgvalue::read_delay(r.computelatency).text() << " "
              << Quorvex::cfgvalue::read_delay(r.writelatency).text();
        taken += t.str() + "\n";
    }
    void abort_all() override {}
    Quorvex::InterfaceVx::bench_totals join_all() override { return totals; }

private:
    std::string& taken;
};

// What a program made of a configuration, in one mode, driven in-process
// through the start-up both programs share.
struct drive_result {
    bool began = false;
    int status = -1;
    std::string err;       // standard error
    std::string settings;  // the configuration's settings once begun
    std::string taken;     // run mode: the entries handed to the device side
    std::string written;   // generate mode: the regenerated configuration
    bool files = false;    // anything in the output directory
    bool banner = false;   // the log's summary banner
};

drive_result drive(const workspace& ws, Quorvex::qstartup::program_t program, bool generate,
                   const std::string& xml, const std::string& seed = "7") {
    ws.write("table.testvx", xml);
    std::error_code ec;
    fs::remove_all(ws.path("out"), ec);
    std::remove(ws.path("table.log").c_str());
    const std::string cfg = ws.path("table.testvx"), log = ws.path("table.log"), out = ws.path("out");
    std::vector<const char*> argv = {program == Quorvex::qstartup::SEC ? "quorvexsec" : "quorvex",
                                     "--cfg",
                                     cfg.c_str(),
                                     "--log",
                                     log.c_str(),
                                     "--seed",
                                     seed.c_str()};
    if (generate) argv.insert(argv.end(), {"--out", out.c_str()});
    argv.push_back(nullptr);
    drive_result r;
    testing::internal::CaptureStdout();
    {
        qvtest::stderr_capture captured;
        Quorvex::qstartup start(program);
        r.began = start.begin(static_cast<int>(argv.size() - 1), argv.data());
        if (!r.began) {
            r.status = start.exit_status();
        } else {
            auto& c = *start.config();
            r.settings = "seed " + std::to_string(c.get_field<uint64_t>(Quorvex::SEED)) + " loglvl " +
                         std::to_string(c.get_field<uint32_t>(Quorvex::LOGLVL)) + " stdout " +
                         std::to_string(c.get_field<bool>(Quorvex::STDOUT)) + " colours";
            for (Quorvex::field_t f : {Quorvex::DEBUGCLR, Quorvex::INFOCLR, Quorvex::WARNCLR, Quorvex::ERRCLR,
                                       Quorvex::FATALCLR, Quorvex::PASSCLR})
                r.settings += " " + std::to_string(c.get_field<Quorvex::qtestcfg::asciicolor>(f));
            if (generate) {
                r.status = start.generate();
            } else {
                taking_runner runner(start, r.taken);
                r.status = start.run_entries(runner);
            }
        }
        r.err = captured.text();
    }
    testing::internal::GetCapturedStdout();
    r.written = ws.read("out/tb_config.testvx");
    r.files = !fs::is_empty(out, ec) && !ec;
    r.banner = ws.read("table.log").find(" ERRORS ") != std::string::npos;
    return r;
}

// The value a kept-value line says is used: null for the value the attribute
// had (the same as leaving it out).
std::unique_ptr<std::string> used_value(const std::string& line) {
    const std::string said = "it is read as ";
    size_t at = line.rfind(said);
    if (at == std::string::npos) return std::make_unique<std::string>("(no value named)");
    std::string used = line.substr(at + said.size());
    if (used.find(", the value it had") != std::string::npos) return nullptr;
    return std::make_unique<std::string>(used.substr(0, used.find(',')));
}

}  // namespace

// Every attribute of every element of the page, given a value of each bad
// form, in both programs and both modes: refused before anything is run or
// written, naming the attribute and the value; or kept as it reads, with one
// line that names the attribute, the value and the value used, the program
// then going on exactly as with the value used written out.
TEST(TestbenchConfigValues, EveryAttributeEveryBadFormBothProgramsBothModes) {
    workspace ws;
    ws.write("one.zqx", kOnePacket);
    const struct {
        Quorvex::qstartup::program_t program;
        const char* platform;
    } programs[] = {{Quorvex::qstartup::SOFTWARE, "GENVEC"}, {Quorvex::qstartup::SEC, "SEC"}};
    size_t refused = 0, kept = 0;
    for (const auto& p : programs) {
        const std::string base = base_configuration(p.platform, ws.path("one.zqx"));
        for (bool generate : {false, true}) {
            const drive_result plain = drive(ws, p.program, generate, base);
            ASSERT_EQ(plain.status, 0) << p.platform << "\n" << plain.err << ws.read("table.log");
            ASSERT_EQ(plain.err, "");
            for (const element_section& s : elements()) {
                for (const attribute_row& row : s.rows) {
                    const auto found = domains().find(s.element + " " + row.name);
                    ASSERT_NE(found, domains().end()) << "no domain for <" << s.element << "> " << row.name;
                    const domain d = found->second;
                    for (bad form : {bad::OVERFLOW, bad::REVERSED, bad::LIST_ITEM, bad::PARTIAL, bad::EMPTY,
                                     bad::WORD}) {
                        const verdict v = expected(d, form);
                        if (v == verdict::NOT_READ) continue;
                        const std::string value = value_of(form, d);
                        SCOPED_TRACE(std::string(p.platform) + (generate ? " generate " : " run ") + "<" +
                                     s.element + " " + row.name + "=\"" + value + "\"> " + name_of(form));
                        const drive_result r =
                            drive(ws, p.program, generate, edited(base, s.element, row.name, value.c_str()));
                        if (v == verdict::REFUSED) {
                            ++refused;
                            EXPECT_FALSE(r.began);
                            EXPECT_EQ(r.status, 1);
                            EXPECT_NE(r.err.find(named_by(d, row.name)), std::string::npos) << r.err;
                            EXPECT_NE(r.err.find(value), std::string::npos) << r.err;
                            EXPECT_FALSE(r.files) << "written: " << r.written;
                            EXPECT_FALSE(r.banner);
                            continue;
                        }
                        ++kept;
                        // The reader's line (after the logger's own one for a colour name).
                        const std::string head = "In qtestcfg, the attribute <" + s.element + "> " +
                                                 row.name + "=" + value + " is not ";
                        std::vector<std::string> lines = lines_of(r.err);
                        if (d == domain::COLOUR && !lines.empty() &&
                            lines[0] == "In qlogger::toEnum(), unknown color requested: " + value)
                            lines.erase(lines.begin());
                        ASSERT_GE(lines.size(), 1u) << r.err;
                        EXPECT_EQ(lines[0].rfind(head, 0), 0u) << r.err;
                        const std::unique_ptr<std::string> used = used_value(lines[0]);
                        const std::string same_as =
                            edited(base, s.element, row.name, used ? used->c_str() : nullptr);
                        if (used && *used == value) {
                            // A level above 4 is used as it is: nothing else to compare with.
                            EXPECT_EQ(r.status, 0) << r.err;
                            continue;
                        }
                        const drive_result w = drive(ws, p.program, generate, same_as);
                        // The value used may have a line of its own (a level above 4).
                        const std::string own =
                            "In qtestcfg, the attribute <" + s.element + "> " + row.name + "=";
                        std::string rest, other;
                        for (size_t i = 1; i < lines.size(); ++i) rest += lines[i] + "\n";
                        for (const std::string& line : lines_of(w.err))
                            if (line.rfind(own, 0) != 0) other += line + "\n";
                        EXPECT_EQ(rest, other) << "no other line than the kept value's";
                        EXPECT_EQ(r.began, w.began);
                        EXPECT_EQ(r.status, w.status) << r.err << ws.read("table.log");
                        EXPECT_EQ(r.settings, w.settings);
                        EXPECT_EQ(r.taken, w.taken);
                        EXPECT_EQ(r.written, w.written);
                        EXPECT_EQ(r.banner, w.banner);
                    }
                }
            }
        }
    }
    EXPECT_GT(refused, 50u);
    EXPECT_GT(kept, 50u);
}

// The command line's seed is read as the C library reads it; a text read in
// part, or not at all, says what it is read as, and one that does not fit 64
// bits ends the program before anything is loaded.
TEST(TestbenchConfigValues, CommandLineSeed) {
    workspace ws;
    ws.write("one.zqx", kOnePacket);
    const std::string base = base_configuration("GENVEC", ws.path("one.zqx"));
    const struct {
        const char* seed;
        const char* line;  // null: silent
        const char* same_as;
    } rows[] = {
        {"12", nullptr, nullptr},
        {"0x10", nullptr, nullptr},
        {"12ab", "In Quorvex(Quorvex), the option --seed 12ab is not a number of 64 bits: it is read as 12\n",
         "12"},
        {"", "In Quorvex(Quorvex), the option --seed  is not a number of 64 bits: it is read as 0\n", "0"},
        {"seven",
         "In Quorvex(Quorvex), the option --seed seven is not a number of 64 bits: it is read as 0\n", "0"},
    };
    for (bool generate : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(generate ? "generate " : "run ") + "--seed " + row.seed);
            const drive_result r = drive(ws, Quorvex::qstartup::SOFTWARE, generate, base, row.seed);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, row.line ? row.line : "");
            if (!row.same_as) continue;
            const drive_result w = drive(ws, Quorvex::qstartup::SOFTWARE, generate, base, row.same_as);
            EXPECT_EQ(r.written, w.written);
            EXPECT_EQ(r.taken, w.taken);
            EXPECT_NE(ws.read("table.log").find("using command line seed : " + std::string(row.same_as)),
                      std::string::npos);
        }
        for (const char* seed : {"18446744073709551616", "99999999999999999999999"}) {
            const drive_result r = drive(ws, Quorvex::qstartup::SEC, generate,
                                         base_configuration("SEC", ws.path("one.zqx")), seed);
            EXPECT_FALSE(r.began);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, std::string("In Quorvex(Quorvex), the option --seed ") + seed +
                                 " is not a number of 64 bits: it does not fit; nothing is run\n");
            EXPECT_FALSE(r.files);
            EXPECT_FALSE(fs::exists(ws.path("table.log")));
        }
    }
}

// What run mode would refuse of the entries (ring sizes, addresses, on GENVEC
// the responders' threads and their presence) generate mode refuses too, in
// both programs, before it writes a file: the configuration it would write
// could not run.
TEST(TestbenchConfigValues, GenerateModeRefusesWhatItsRunWouldRefuse) {
    workspace ws;
    ws.write("one.zqx", kOnePacket);
    const struct {
        Quorvex::qstartup::program_t program;
        const char* platform;
        const char* element;
        const char* attribute;
        const char* value;  // null: the element's attribute taken away
        const char* line;
    } rows[] = {
        {Quorvex::qstartup::SOFTWARE, "GENVEC", "inring", "size", "0",
         "index: 1, input ring size 0 is outside 1..1048576"},
        {Quorvex::qstartup::SEC, "SEC", "outring", "size", nullptr,
         "index: 1, output ring size 0 is outside 1..1048576"},
        {Quorvex::qstartup::SEC, "SEC", "inring", "size", "1048577",
         "index: 1, input ring size 1048577 is outside 1..1048576"},
        {Quorvex::qstartup::SOFTWARE, "GENVEC", "responder", "threads", "1025",
         "index: 1, responder r threads 1025 is more than 1024 execution units"},
        {Quorvex::qstartup::SOFTWARE, "GENVEC", "flowring", "addr", "0x1000",
         "index: 1, flow ring address 0x1000 is not memory of this program"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.platform) + " <" + row.element + " " + row.attribute + "=" +
                     (row.value ? row.value : "(none)") + ">");
        const std::string xml = edited(base_configuration(row.platform, ws.path("one.zqx")), row.element,
                                       row.attribute, row.value);
        for (bool generate : {true, false}) {
            const drive_result r = drive(ws, row.program, generate, xml);
            EXPECT_TRUE(r.began);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(ws.read("table.log").find(row.line), std::string::npos) << ws.read("table.log");
            EXPECT_FALSE(r.files) << "written: " << r.written;
            EXPECT_FALSE(r.banner);
            EXPECT_EQ(r.taken, "");
        }
    }
    // A GENVEC entry without a responder: nothing would serve its rings.
    std::string none = base_configuration("GENVEC", ws.path("one.zqx"));
    none.erase(none.find("  <responder"), none.find("<outring") - none.find("  <responder") - 2);
    const drive_result r = drive(ws, Quorvex::qstartup::SOFTWARE, true, none);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(ws.read("table.log").find("platform GENVEC needs at least one responder"), std::string::npos);
    EXPECT_FALSE(r.files);
}

// The responder's pace as the page gives it: the rests are the testbench's own
// constants (the defaults every run takes), and the figures said of them follow
// from those constants. What a run measures is the page's to report, never
// asserted here.
TEST(TestbenchConfigDoc, ResponderPaceIsTheTestbenchs) {
    std::string section;
    bool inside = false;
    for (const std::string& line : lines_of(page())) {
        if (line.rfind("## ", 0) == 0 || line.rfind("### ", 0) == 0) inside = line == "### The responder's pace";
        if (inside) section += line + " ";
    }
    ASSERT_FALSE(section.empty()) << "the page has no section on the responder's pace";
    const Quorvex::InterfaceVx::tbtiming defaults;
    auto ms = [](uint32_t us) {
        std::string text = std::to_string(us / 1000) + "." + std::to_string(1000 + us % 1000).substr(1);
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        return text + " ms";
    };
    EXPECT_NE(section.find("rests " + ms(defaults.responder_packet) + " after every packet"), std::string::npos)
        << section;
    EXPECT_NE(section.find(ms(defaults.responder_idle) + " each time it has drained the input ring"),
              std::string::npos)
        << section;
    const double packet_s = defaults.responder_packet / 1e6;
    EXPECT_NE(section.find("at most " + std::to_string(static_cast<unsigned>(std::ceil(1 / packet_s))) +
                           " packets a second"),
              std::string::npos)
        << section;
    // The rests alone, and at most one drain in ten packets on top.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(section, m, std::regex("500 UDP packets take about ([0-9]+) s"))) << section;
    const double least = 500 * packet_s;
    EXPECT_GE(std::stod(m[1]), least - 0.5);
    EXPECT_LE(std::stod(m[1]), least + 50 * defaults.responder_idle / 1e6 + 0.5);
    ASSERT_TRUE(std::regex_search(section, m, std::regex("20 streams of 1,000 packets about ([0-9]+) minutes")))
        << section;
    const double least_min = 20000 * packet_s / 60;
    EXPECT_GE(std::stod(m[1]), least_min - 0.5);
    EXPECT_LE(std::stod(m[1]), least_min + 2000 * defaults.responder_idle / 1e6 / 60 + 0.5);
}
