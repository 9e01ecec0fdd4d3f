/*
 * Parses known-answer vector files into blocks of trimmed name-value pairs and converts their
 * values. load_vectors splits blocks at blank lines, skips '#' lines, and throws on any other line
 * that lacks an '='. The block accessors search entries in file order, so when a name appears
 * twice the first one wins.
 */
#include "vectors.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "source_dir.h"

namespace qvtest {

namespace {

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<uint8_t> from_hex(const std::string& hex) {
    std::string h;
    for (char c : hex)
        if (!std::isspace(static_cast<unsigned char>(c))) h += c;
    // The 0x prefix is stripped only after whitespace is removed, so "0x 0a 1b" yields the two
    // bytes 0a and 1b.
    if (h.size() >= 2 && h[0] == '0' && (h[1] == 'x' || h[1] == 'X')) h = h.substr(2);
    if (h.size() % 2) throw std::runtime_error("odd number of hex digits: " + hex);
    std::vector<uint8_t> out(h.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = hexval(h[2 * i]), lo = hexval(h[2 * i + 1]);
        if (hi < 0 || lo < 0) throw std::runtime_error("not hex: " + hex);
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::string to_hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s(2 * n, '0');
    for (size_t i = 0; i < n; ++i) {
        // The high nibble comes first, so 0x3c becomes "3c".
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

bool VectorBlock::has(const std::string& name) const {
    for (const auto& e : entries)
        if (e.first == name) return true;
    return false;
}

const std::string& VectorBlock::text(const std::string& name) const {
    for (const auto& e : entries)
        if (e.first == name) return e.second;
    throw std::runtime_error(where() + ": no entry '" + name + "'");
}

std::vector<uint8_t> VectorBlock::bytes(const std::string& name) const { return from_hex(text(name)); }

uint64_t VectorBlock::num(const std::string& name) const {
    const std::string& t = text(name);
    // Base 16 is used only with a 0x or 0X prefix, which stoull accepts; "012" reads as twelve,
    // and non-numeric text makes stoull throw.
    return std::stoull(t, nullptr, (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) ? 16 : 10);
}

std::string VectorBlock::where() const { return file + ":" + std::to_string(line); }

std::vector<VectorBlock> load_vectors(const std::string& name) {
    const std::string path = std::string(QV_VECTOR_DIR) + "/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open vector file " + path);
    std::vector<VectorBlock> blocks;
    VectorBlock cur;
    cur.file = name;
    std::string line;
    int n = 0;
    // A block is kept only if it has an entry, so runs of blank lines add no empty blocks; then a
    // fresh block is started for the same file.
    auto flush = [&] {
        if (!cur.entries.empty()) blocks.push_back(cur);
        cur = VectorBlock();
        cur.file = name;
    };
    while (std::getline(in, line)) {
        ++n;
        std::string t = trim(line);
        if (t.empty()) {
            flush();
            continue;
        }
        // A comment does not close a block, so entries on either side of a '#' line stay together.
        if (t[0] == '#') continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error(path + ":" + std::to_string(n) + ": expected 'name = value'");
        // The block's line is that of its first entry, not of any comment above it.
        if (cur.entries.empty()) cur.line = n;
        cur.entries.emplace_back(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
    }
    // The last block needs no blank line after it.
    flush();
    return blocks;
}

std::vector<VectorBlock> select(const std::vector<VectorBlock>& blocks, const std::string& key,
                                const std::string& value) {
    std::vector<VectorBlock> out;
    for (const auto& b : blocks)
        if (b.has(key) && b.text(key) == value) out.push_back(b);
    return out;
}

}  // namespace qvtest
