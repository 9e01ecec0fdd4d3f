// Reading back what a test wrote: a file's whole text, and how often a piece
// stands in a text (log lines, standard error).
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace qvtest {

// The file's bytes as they are (empty when it cannot be read).
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How often piece stands in text, overlapping places counted.
inline size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

}  // namespace qvtest
