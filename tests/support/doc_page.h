// Reading a documentation page in tests that hold it against the tree: the
// page's text, its lines, the code-font words of a text and the cells of a
// table row.
#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace qvtest {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The code-font words of a text.
inline std::vector<std::string> code_words(const std::string& text) {
    std::vector<std::string> words;
    static const std::regex code("`([^`]*)`");
    for (std::sregex_iterator it(text.begin(), text.end(), code), end; it != end; ++it)
        words.push_back((*it)[1]);
    return words;
}

// The cells of a table row, trimmed.
inline std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    std::getline(in, cell, '|');  // before the first bar
    while (std::getline(in, cell, '|')) {
        const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
        cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
    }
    return cells;
}

}  // namespace qvtest
