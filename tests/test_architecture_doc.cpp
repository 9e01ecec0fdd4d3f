// docs/architecture.md against the tree: the page is where a newcomer finds
// each kind's files and the layering, so it must name exactly the kinds of the
// kind table (with their family, record and SEC form), only paths that exist,
// only qualified names found in the files it names, and a layer for every
// source unit such that no unit's DEPS reach into a layer below it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "doc_page.h"
#include "qkinds.h"
#include "source_dir.h"

using namespace Quorvex;
using qvtest::cells_of;
using qvtest::code_words;
using qvtest::lines_of;
using qvtest::read_file;

namespace {

const std::string kRoot = QV_SOURCE_DIR;

// The body rows of the first table after the heading `heading` (header and
// separator rows left out), as cells.
std::vector<std::vector<std::string>> table_after(const std::string& text, const std::string& heading) {
    std::vector<std::vector<std::string>> rows;
    bool in_section = false, in_table = false;
    int row_number = 0;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("## ", 0) == 0) {
            if (in_section) break;
            in_section = line == heading;
            continue;
        }
        if (!in_section) continue;
        if (line.rfind("|", 0) == 0) {
            in_table = true;
            if (++row_number > 2) rows.push_back(cells_of(line));
        } else if (in_table) {
            break;
        }
    }
    return rows;
}

// A code span that names a file or folder of the tree: a relative path with a
// slash, or a file name with an extension; no placeholders.
bool is_path(const std::string& span) {
    static const std::regex with_slash("[A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]*)+");
    static const std::regex file_name("[A-Za-z0-9_+-]+\\.(cpp|h|py|zqx|testvx|md|xsd|txt|cmake|quorx)");
    return std::regex_match(span, with_slash) || std::regex_match(span, file_name);
}

bool exists(const std::string& relative) {
    struct stat st;
    return stat((kRoot + "/" + relative).c_str(), &st) == 0;
}

bool regular_file(const std::string& relative) {
    struct stat st;
    return stat((kRoot + "/" + relative).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const std::string& page() {
    static const std::string text = read_file(kRoot + "/docs/architecture.md");
    return text;
}

std::string sec_word(qkinds::sec_form form) {
    switch (form) {
        case qkinds::sec_form::block:
            return "block";
        case qkinds::sec_form::transport:
            return "transport";
        default:
            return "none";
    }
}

// A source unit of the build: its folder, its source files (relative to the
// root) and the units it names as DEPS.
struct unit_info {
    std::string folder;
    std::vector<std::string> sources;
    std::vector<std::string> deps;
};

// Every source unit of the build (qv_unit in the CMake list of each folder the
// top-level list adds).
std::map<std::string, unit_info> units_of_the_build() {
    std::map<std::string, unit_info> units;
    static const std::regex comment("#[^\n]*");
    static const std::regex folder("add_subdirectory\\(([A-Za-z0-9_]+)\\)");
    static const std::regex unit("qv_unit\\(([^)]*)\\)");
    const std::string top = std::regex_replace(read_file(kRoot + "/CMakeLists.txt"), comment, std::string());
    for (std::sregex_iterator f(top.begin(), top.end(), folder), none; f != none; ++f) {
        const std::string dir = (*f)[1].str();
        const std::string text =
            std::regex_replace(read_file(kRoot + "/" + dir + "/CMakeLists.txt"), comment, std::string());
        EXPECT_FALSE(text.empty()) << dir;
        for (std::sregex_iterator it(text.begin(), text.end(), unit), end; it != end; ++it) {
            std::stringstream words((*it)[1].str());
            std::string name, word;
            words >> name;
            bool deps = false;
            unit_info& info = units[name];
            info.folder = dir + "/";
            while (words >> word) {
                if (word == "SOURCES" || word == "DEPS")
                    deps = word == "DEPS";
                else if (deps)
                    info.deps.push_back(word);
                else
                    info.sources.push_back(dir + "/" + word);
            }
        }
    }
    return units;
}

// The layer table: its rows, and the row of each unit it lists.
struct layer_map {
    std::vector<std::vector<std::string>> rows;
    std::map<std::string, size_t> row_of;
};

layer_map layers_of_the_page() {
    layer_map map;
    map.rows = table_after(page(), "## Layers");
    for (size_t i = 0; i < map.rows.size(); ++i) {
        if (map.rows[i].size() < 5) continue;
        for (const std::string& unit : code_words(map.rows[i][4])) map.row_of.emplace(unit, i);
    }
    return map;
}

// A unit and every unit its DEPS reach.
std::set<std::string> closure_of(const std::map<std::string, unit_info>& units, const std::string& unit) {
    std::set<std::string> done;
    std::vector<std::string> todo{unit};
    while (!todo.empty()) {
        const std::string u = todo.back();
        todo.pop_back();
        if (!done.insert(u).second) continue;
        const auto it = units.find(u);
        if (it != units.end()) todo.insert(todo.end(), it->second.deps.begin(), it->second.deps.end());
    }
    return done;
}

// The units whose interface a header of include/ is: the unit of a source of
// the same name, the unit named after it, and a unit with a source named
// <header>_<part>.cpp that has no header of its own (it defines part of what
// the header declares). A header of no unit (templates and inline code only,
// or one kept beside the sources) is part of each unit that includes it.
std::map<std::string, std::set<std::string>> header_units(const std::map<std::string, unit_info>& units) {
    std::map<std::string, std::set<std::string>> owners;
    for (const auto& [name, info] : units) {
        if (regular_file("include/" + name + ".h")) owners["include/" + name + ".h"].insert(name);
        for (const std::string& source : info.sources) {
            const size_t slash = source.rfind('/'), dot = source.rfind('.');
            const std::string base = source.substr(slash + 1, dot - slash - 1);
            const size_t part = base.rfind('_');
            if (regular_file("include/" + base + ".h"))
                owners["include/" + base + ".h"].insert(name);
            else if (part != std::string::npos && regular_file("include/" + base.substr(0, part) + ".h"))
                owners["include/" + base.substr(0, part) + ".h"].insert(name);
        }
    }
    return owners;
}

// The files of the tree that `file` includes: beside it or in include/.
std::vector<std::string> includes_of(const std::string& file) {
    static const std::regex include("^[ \\t]*#[ \\t]*include[ \\t]*[<\"]([^>\"]+)[>\"]");
    const std::string text = read_file(kRoot + "/" + file);
    const std::string dir = file.substr(0, file.rfind('/') + 1);
    std::vector<std::string> found;
    for (const std::string& line : lines_of(text)) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        if (regular_file(dir + m[1].str()))
            found.push_back(dir + m[1].str());
        else if (regular_file("include/" + m[1].str()))
            found.push_back("include/" + m[1].str());
    }
    return found;
}

std::string joined(const std::set<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

}  // namespace

// Every kind of the table has exactly one row, every row is a kind of the
// table, and the row's family, record and SEC form are the table's.
TEST(ArchitectureDoc, KindTableHasOneRowPerKindAndAgreesWithIt) {
    const auto rows = table_after(page(), "## Kinds");
    ASSERT_FALSE(rows.empty()) << "no table under \"## Kinds\"";
    std::map<std::string, unsigned> seen;
    for (const auto& cells : rows) {
        ASSERT_GE(cells.size(), 10u) << cells.front();
        const std::vector<std::string> name = code_words(cells[0]);
        ASSERT_EQ(name.size(), 1u) << cells[0];
        ++seen[name[0]];
        const qkinds::row* row = nullptr;
        for (unsigned i = 0; i < qkinds::count; ++i)
            if (name[0] == qkinds::rows[i].name) row = &qkinds::rows[i];
        EXPECT_NE(row, nullptr) << "the map names " << name[0] << ", which the kind table lacks";
        if (!row) continue;
        SCOPED_TRACE(row->name);
        EXPECT_EQ(cells[1], row->family);
        const std::string header = std::string("`include/q") + row->record + ".h`";
        EXPECT_NE(cells[2].find(header), std::string::npos) << cells[2];
        EXPECT_EQ(cells[6], sec_word(row->sec));
        const std::string example = std::string("`examples/all_") + row->family + ".zqx`";
        EXPECT_NE(cells[9].find(example), std::string::npos) << cells[9];
    }
    for (unsigned i = 0; i < qkinds::count; ++i)
        EXPECT_EQ(seen[qkinds::rows[i].name], 1u)
            << qkinds::rows[i].name << " should have one row in the map";
}

// Every path in code font exists; every qualified name in code font is found
// in one of the files the page names.
TEST(ArchitectureDoc, NamedPathsExistAndQualifiedNamesAreFound) {
    const std::vector<std::string> spans = code_words(page());
    std::set<std::string> files;
    for (const std::string& span : spans) {
        if (!is_path(span)) continue;
        EXPECT_TRUE(exists(span)) << "the map names " << span << ", which does not exist";
        if (regular_file(span)) files.insert(span);
    }
    ASSERT_FALSE(files.empty());
    static const std::regex qualified("[A-Za-z_][A-Za-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*");
    std::vector<std::string> texts;
    for (const std::string& file : files) texts.push_back(read_file(kRoot + "/" + file));
    for (const std::string& span : spans) {
        if (!std::regex_match(span, qualified)) continue;
        bool found = false;
        for (const std::string& text : texts) found = found || text.find(span) != std::string::npos;
        EXPECT_TRUE(found) << span << " is in no file the map names";
    }
}

// Every unit of the build stands in exactly one layer, every unit the page
// lists is one, and no unit's DEPS name a unit of a later layer.
TEST(ArchitectureDoc, LayersHoldEveryUnitAndDepsPointOnlyUpward) {
    const auto units = units_of_the_build();
    ASSERT_GT(units.size(), 50u);
    const auto rows = table_after(page(), "## Layers");
    ASSERT_FALSE(rows.empty()) << "no table under \"## Layers\"";
    std::map<std::string, size_t> layer;
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_GE(rows[i].size(), 5u);
        for (const std::string& unit : code_words(rows[i][4])) {
            EXPECT_TRUE(units.count(unit)) << "the map lists unit " << unit << ", which the build lacks";
            EXPECT_TRUE(layer.emplace(unit, i).second) << unit << " stands in two layers";
        }
    }
    for (const auto& [unit, info] : units) {
        const auto own = layer.find(unit);
        EXPECT_NE(own, layer.end()) << "unit " << unit << " stands in no layer of the map";
        if (own == layer.end()) continue;
        for (const std::string& dep : info.deps) {
            const auto below = layer.find(dep);
            if (below == layer.end()) continue;  // reported as a unit without a layer
            EXPECT_LE(below->second, own->second) << unit << " (layer " << rows[own->second][1] << ") uses "
                                                  << dep << " (layer " << rows[below->second][1] << ")";
        }
    }
}

// Folders and layers coincide: every source of a unit lies in a folder its
// layer's row names.
TEST(ArchitectureDoc, UnitsLieInTheFoldersOfTheirLayers) {
    const auto units = units_of_the_build();
    const layer_map layers = layers_of_the_page();
    ASSERT_FALSE(layers.rows.empty()) << "no table under \"## Layers\"";
    for (const auto& [unit, info] : units) {
        const auto row = layers.row_of.find(unit);
        if (row == layers.row_of.end()) continue;  // reported as a unit without a layer
        const std::vector<std::string>& cells = layers.rows[row->second];
        std::set<std::string> folders;
        for (const std::string& word : code_words(cells[2]))
            if (!word.empty() && word.back() == '/') folders.insert(word);
        for (const std::string& source : info.sources) {
            const std::string folder = source.substr(0, source.find('/') + 1);
            EXPECT_TRUE(folders.count(folder))
                << "unit " << unit << " (layer " << cells[1] << ") has " << source
                << ", outside the folders of its layer: " << joined(folders);
        }
    }
}

// The #include edges agree with the DEPS: what a unit's sources and headers
// include (through headers of no unit, too) is its own header or the header
// of a unit its DEPS reach, so never one of a later layer.
TEST(ArchitectureDoc, IncludesReachOnlyTheUnitItselfAndWhatItDependsOn) {
    const auto units = units_of_the_build();
    const layer_map layers = layers_of_the_page();
    const auto owners = header_units(units);
    ASSERT_TRUE(owners.count("include/qsecass.h"));
    auto layer_name = [&](const std::string& unit) {
        const auto row = layers.row_of.find(unit);
        return row == layers.row_of.end() ? std::string("none") : layers.rows[row->second][1];
    };
    for (const auto& [unit, info] : units) {
        const std::set<std::string> reach = closure_of(units, unit);
        std::vector<std::string> todo = info.sources;
        for (const auto& [header, of] : owners)
            if (of.count(unit)) todo.push_back(header);
        std::set<std::string> seen;
        while (!todo.empty()) {
            const std::string file = todo.back();
            todo.pop_back();
            if (!seen.insert(file).second) continue;
            for (const std::string& header : includes_of(file)) {
                const auto of = owners.find(header);
                if (of == owners.end()) {
                    todo.push_back(header);
                    continue;
                }
                bool reached = false;
                for (const std::string& owner : of->second) reached = reached || reach.count(owner);
                EXPECT_TRUE(reached) << "unit " << unit << " (layer " << layer_name(unit) << "): " << file
                                     << " includes " << header << " of " << joined(of->second) << " (layer "
                                     << layer_name(*of->second.begin()) << "), which its DEPS do not reach";
            }
        }
    }
}

// Every way of making or changing an entry of a record's field list (the
// builders and the modifiers of field_entry, in whichever header holds them)
// is named in code font under "How to add a record field".
TEST(ArchitectureDoc, FieldModifiersAreNamedOnThePage) {
    static const std::regex declared("\\bfield_entry(<[^>]*>)?[ \\t]+([a-z_]+)\\(");
    std::set<std::string> modifiers;
    DIR* dir = opendir((kRoot + "/include").c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() < 3 || name.compare(name.size() - 2, 2, ".h") != 0) continue;
        std::string text = read_file(kRoot + "/include/" + name);
        // A class's private helpers and a header's detail namespace are no way
        // of making an entry: drop them.
        for (std::size_t at; (at = text.find("private:")) != std::string::npos;)
            text.erase(at, text.find("};", at) - at);
        for (std::size_t at; (at = text.find("namespace field_list_detail {")) != std::string::npos;)
            text.erase(at, text.find("}  // namespace field_list_detail", at) - at + 1);
        for (std::sregex_iterator it(text.begin(), text.end(), declared), end; it != end; ++it)
            modifiers.insert((*it)[2].str());
    }
    closedir(dir);
    ASSERT_TRUE(modifiers.count("ro") && modifiers.count("field")) << joined(modifiers);

    std::string section;
    bool in_section = false;
    for (const std::string& line : lines_of(page())) {
        if (line.rfind("## ", 0) == 0) in_section = line == "## How to add a record field";
        if (in_section) section += line + "\n";
    }
    std::set<std::string> named;
    for (std::string word : code_words(section)) {
        if (!word.empty() && word[0] == '.') word.erase(0, 1);
        named.insert(word.substr(0, word.find('(')));
    }
    for (const std::string& modifier : modifiers)
        EXPECT_TRUE(named.count(modifier))
            << "the field-list modifier " << modifier << " is not named under \"How to add a record field\"";
}

// Each test listed under "Tests across kinds" holds every kind of the table
// but those its row leaves out, and names none of those: a test that reads the
// kind table holds them all; otherwise it names each kind it holds.
TEST(ArchitectureDoc, TestsAcrossKindsHoldTheKindsThePageSays) {
    const auto rows = table_after(page(), "## Tests across kinds");
    ASSERT_FALSE(rows.empty()) << "no table under \"## Tests across kinds\"";
    for (const auto& cells : rows) {
        ASSERT_GE(cells.size(), 3u);
        const std::vector<std::string> file = code_words(cells[0]);
        ASSERT_EQ(file.size(), 1u) << cells[0];
        SCOPED_TRACE(file[0]);
        const std::string text = read_file(kRoot + "/" + file[0]);
        ASSERT_FALSE(text.empty());
        const std::vector<std::string> listed = code_words(cells[2]);
        const std::set<std::string> left_out(listed.begin(), listed.end());
        const bool reads_table = text.find("qkinds::rows") != std::string::npos;
        for (unsigned i = 0; i < qkinds::count; ++i) {
            const std::string kind = qkinds::rows[i].name;
            const bool names = std::regex_search(text, std::regex("\\b" + kind + "\\b"));
            if (left_out.count(kind))
                EXPECT_FALSE(names || reads_table)
                    << kind << " is said to be left out, but the test holds it";
            else
                EXPECT_TRUE(names || reads_table)
                    << kind << " is said to be held, but the test names it nowhere";
        }
        for (const std::string& kind : left_out) {
            bool known = false;
            for (unsigned i = 0; i < qkinds::count; ++i) known = known || kind == qkinds::rows[i].name;
            EXPECT_TRUE(known) << kind << " is left out, but is no kind of the table";
        }
    }
}
