// docs/generator-input.md read as tables: the kind sections with their
// example and attribute rows, and the rows of the protocol element's table.
// The page test holds the page against the drawing; the input sweep draws
// generator input from the same rows.
#pragma once

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "doc_page.h"
#include "source_dir.h"

namespace qvtest {

struct attribute_row {
    std::string name;
    std::vector<std::string> values;  // the values column's words in code font
    bool ignored;                     // "accepted": taken without effect
    std::string values_cell;          // the values column as written
    std::string default_cell;         // the default column as written
    std::set<std::string> listed;     // every value in code font of the row, its default's included
};

// A section "### KIND[, KIND]: `<security name="record">`".
struct kind_section {
    std::vector<std::string> kinds;  // prot values
    std::string record;              // the security element's name
    std::string example;             // a protocol element
    std::vector<attribute_row> rows;
};

inline const std::string& generator_input_page() {
    static const std::string text = read_file(std::string(QV_SOURCE_DIR) + "/docs/generator-input.md");
    return text;
}

// The kind sections of the page, in page order.
inline std::vector<kind_section> kind_sections(const std::string& page) {
    std::vector<kind_section> out;
    static const std::regex heading("^### ([A-Z0-9, ]+): `<security name=\"([a-z0-9]+)\">`$");
    static const std::regex attribute_cell("^`([a-z0-9]+)`$");
    kind_section* current = nullptr;
    bool in_example = false;
    for (const std::string& line : lines_of(page)) {
        std::smatch m;
        if (std::regex_match(line, m, heading)) {
            out.push_back({});
            current = &out.back();
            current->record = m[2];
            std::stringstream kinds(m[1].str());
            for (std::string k; std::getline(kinds, k, ',');)
                current->kinds.push_back(k.substr(k.find_first_not_of(' ')));
            continue;
        }
        if (line.rfind("## ", 0) == 0 || line.rfind("### ", 0) == 0) {
            current = nullptr;
            continue;
        }
        if (!current) continue;
        if (line == "```xml" && current->example.empty()) {
            in_example = true;
        } else if (in_example) {
            if (line == "```")
                in_example = false;
            else
                current->example += line;
        } else if (line.rfind("| `", 0) == 0) {
            const std::vector<std::string> cells = cells_of(line);
            std::smatch a;
            if (cells.size() >= 2 && std::regex_match(cells[0], a, attribute_cell)) {
                attribute_row row{a[1],
                                  code_words(cells[1]),
                                  cells[1].rfind("accepted", 0) == 0,
                                  cells[1],
                                  cells.size() > 2 ? cells[2] : "",
                                  {}};
                for (size_t c = 1; c < cells.size(); ++c)
                    for (const std::string& w : code_words(cells[c])) row.listed.insert(w);
                current->rows.push_back(row);
            }
        }
    }
    return out;
}

// The cells of the row of `attribute` in the protocol element's table.
inline std::vector<std::string> protocol_row(const std::string& page, const std::string& attribute) {
    const std::string start = "| `" + attribute + "` |";
    for (const std::string& line : lines_of(page))
        if (line.rfind(start, 0) == 0) return cells_of(line);
    return {};
}

// The TLS suite lists of the page, by version (SSL30, TLS10, TLS11, TLS12).
inline std::map<std::string, std::vector<std::string>> tls_suites(const std::string& page) {
    std::map<std::string, std::vector<std::string>> suites;
    std::string version;
    bool in_list = false;
    static const std::regex heading("^### (SSL30|TLS10|TLS11|TLS12)$");
    for (const std::string& line : lines_of(page)) {
        std::smatch m;
        if (std::regex_match(line, m, heading)) {
            version = m[1];
        } else if (!version.empty() && line == "```text") {
            in_list = true;
        } else if (in_list && line == "```") {
            in_list = false;
            version.clear();
        } else if (in_list) {
            suites[version].push_back(line);
        }
    }
    return suites;
}

}  // namespace qvtest
