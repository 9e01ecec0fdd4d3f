// docs/architecture.md against the tree: the page is where a newcomer finds
// each kind's files and the layering, so it must name exactly the kinds of the
// kind table (with their family, record and SEC form), only paths that exist,
// only qualified names found in the files it names, and a layer for every
// source unit such that no unit's DEPS reach into a layer below it.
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

// Every source unit of the build (qv_unit in the CMake list of each folder the
// top-level list adds) with its DEPS.
std::map<std::string, std::vector<std::string>> units_of_the_build() {
    std::map<std::string, std::vector<std::string>> units;
    static const std::regex comment("#[^\n]*");
    static const std::regex folder("add_subdirectory\\(([A-Za-z0-9_]+)\\)");
    static const std::regex unit("qv_unit\\(([^)]*)\\)");
    const std::string top = std::regex_replace(read_file(kRoot + "/CMakeLists.txt"), comment, std::string());
    for (std::sregex_iterator f(top.begin(), top.end(), folder), none; f != none; ++f) {
        const std::string text = std::regex_replace(
            read_file(kRoot + "/" + (*f)[1].str() + "/CMakeLists.txt"), comment, std::string());
        EXPECT_FALSE(text.empty()) << (*f)[1];
        for (std::sregex_iterator it(text.begin(), text.end(), unit), end; it != end; ++it) {
            std::stringstream words((*it)[1].str());
            std::string name, word;
            words >> name;
            bool deps = false;
            std::vector<std::string>& list = units[name];
            while (words >> word) {
                if (word == "SOURCES" || word == "DEPS")
                    deps = word == "DEPS";
                else if (deps)
                    list.push_back(word);
            }
        }
    }
    return units;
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
    for (const auto& [unit, deps] : units) {
        const auto own = layer.find(unit);
        EXPECT_NE(own, layer.end()) << "unit " << unit << " stands in no layer of the map";
        if (own == layer.end()) continue;
        for (const std::string& dep : deps) {
            const auto below = layer.find(dep);
            if (below == layer.end()) continue;  // reported as a unit without a layer
            EXPECT_LE(below->second, own->second) << unit << " (layer " << rows[own->second][1] << ") uses "
                                                  << dep << " (layer " << rows[below->second][1] << ")";
        }
    }
}
