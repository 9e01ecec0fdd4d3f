// The seeded random source: every choice of a test run is a draw from a qrand,
// so a run is reproduced bit for bit from its seed.
//
// The generator is MT19937 (std::mt19937, whose output sequence the C++ standard
// fixes). Reproducibility rests on each operation consuming exactly the outputs
// listed beside it, in order, and never keeping outputs for a later call. An
// "output" is one 32-bit generator word; a "range draw" is range() below, which
// takes one or more outputs.
//
// Random specifications (attribute values of the generator input):
//   "a..b"   range of two decimal numbers, both ends included (a reversed range is
//            drawn over its span modulo 2^32 like any other)
//   "x:y:z"  list; empty items are skipped; one range draw picks an item
//   "7"      literal; nothing is drawn
// Numbers: leading white space, optional sign, at least one digit; reading stops
// at the first other character. No "0x" prefix ("0x10" reads 0). Errors reach the
// caller: std::invalid_argument / std::out_of_range with the text "stoi" (bounds
// of a signed range) or "stoul" (list items, literals, bounds of get_uint).
//
// Counts are limited to max_bytes bytes of result (std::out_of_range otherwise),
// so that a negative or absurd count read from an input file fails cleanly
// instead of attempting a multi-gigabyte allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "qarray.h"

namespace Quorvex {

class qrand {
public:
    static constexpr uint64_t default_seed = 5489;
    // Largest result, in bytes, of one array or name draw.
    static constexpr uint32_t max_bytes = 1u << 26;

    // Only the low 32 bits of a seed reach the generator, which is set up at
    // its first output: an engine that never draws pays nothing for its source.
    qrand();
    explicit qrand(uint64_t seed);
    qrand(const qrand&) = delete;
    qrand& operator=(const qrand&) = delete;
    virtual ~qrand();

    // Restarts the generator: the sequence is that of a new qrand(seed).
    void seed(uint64_t seed);

    // One output each, except get_u64 (two: the first one high).
    bool getbool();  // bit 31
    int32_t get_int();
    uint8_t get_u8();    // low 8 bits
    uint16_t get_u16();  // low 16 bits
    uint32_t get_u32();
    uint64_t get_u64();

    // Uniform draw over [low, high] (unsigned 32-bit, bounds not compared).
    uint32_t range(uint32_t low, uint32_t high);

    // n bytes, tag BIG: each output gives four bytes, most significant first;
    // the unused low bytes of the last output are dropped. ceil(n/4) outputs.
    qarray<uint8_t> get_data(uint32_t n);
    qarray<uint8_t> getbyte(uint32_t n);
    qarray<char> getchar(uint32_t n);
    // Words read big-endian from a byte draw: ceil(n/2), n and 2n outputs.
    qarray<uint16_t> getu16(uint32_t n);
    qarray<uint32_t> getword(uint32_t n);
    qarray<uint64_t> getdouble(uint32_t n);

    // n bytes from the system random device (generator untouched); on a device
    // error, a line on standard error and getbyte(n) instead. The device is
    // opened once per process, at the first such draw, and shared by every
    // qrand under a lock.
    qarray<uint8_t> get_crypto(uint32_t n);

    // Non-empty runs of characters outside the delimiter set, in order.
    static std::vector<std::string> tokenizer(const char* text, const char* delimiters);

    // A list text (one with a colon) gives its drawn item; any other text is
    // returned unchanged without a draw.
    std::string getstr(const char* spec);
    int32_t get_int(const char* spec);
    uint32_t get_uint(const char* spec);
    // Count from spec, rounded up to a multiple of `multiple` (0: no rounding).
    qarray<uint8_t> getbyte(const char* spec, uint32_t multiple);
    qarray<uint16_t> getu16(const char* spec);
    qarray<uint32_t> getword(const char* spec);
    qarray<uint64_t> getdouble(const char* spec);

    // n characters of [a-zA-Z0-9], the first a letter; n + 1 range draws.
    std::string getname(uint32_t n);

private:
    uint32_t output() {
        if (!m_mt) m_mt.emplace(m_seed);
        return static_cast<uint32_t>((*m_mt)());
    }
    uint32_t spec_value(const char* spec, bool unsigned_bounds);
    uint32_t spec_count(const char* spec);

    uint32_t m_seed;
    std::optional<std::mt19937> m_mt;  // empty until the first output
};

}  // namespace Quorvex
