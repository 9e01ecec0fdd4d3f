// Known-answer vector files: blocks of "name = value" lines separated by blank
// lines, '#' comment lines. Values are hex unless they carry "0x" (integer) or
// the test reads them as text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvtest {

struct VectorBlock {
    std::string file;
    int line = 0;  // line of the block's first entry, for failure messages
    std::vector<std::pair<std::string, std::string>> entries;  // in file order

    bool has(const std::string& name) const;
    const std::string& text(const std::string& name) const;     // throws when absent
    std::vector<uint8_t> bytes(const std::string& name) const;  // hex value
    uint64_t num(const std::string& name) const;                // decimal or 0x-prefixed
    std::string where() const;                                  // "file:line"
};

// Reads tests/vectors/<name>; throws std::runtime_error on a malformed file.
std::vector<VectorBlock> load_vectors(const std::string& name);

// Blocks whose entry <key> equals <value> (e.g. only the AES-128 cases).
std::vector<VectorBlock> select(const std::vector<VectorBlock>& blocks, const std::string& key,
                                const std::string& value);

std::vector<uint8_t> from_hex(const std::string& hex);
std::string to_hex(const uint8_t* p, size_t n);
inline std::string to_hex(const std::vector<uint8_t>& v) { return to_hex(v.data(), v.size()); }

}  // namespace qvtest
