#include "qrand.h"

#include <cctype>
#include <cstring>
#include <iostream>
#include <mutex>
#include <random>
#include <stdexcept>

namespace Quorvex {

namespace {

const char* require_text(const char* spec) {
    if (spec == nullptr) throw std::logic_error("qrand: null random specification");
    return spec;
}

// Decimal reading shared by both widths: white space, sign, digits, then
// anything. Returns the magnitude (saturated far above 2^32) and the sign.
uint64_t read_magnitude(const std::string& text, bool& negative, const char* what) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        throw std::invalid_argument(what);
    uint64_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
        if (v > 0xFFFFFFFFFull) v = 0xFFFFFFFFFull;  // far out of range either way
    }
    return v;
}

// Signed 32-bit reading; the result is the two's-complement pattern.
uint32_t read_signed(const std::string& text) {
    bool negative;
    uint64_t v = read_magnitude(text, negative, "stoi");
    if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) throw std::out_of_range("stoi");
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
}

// Unsigned 32-bit reading; a leading minus negates modulo 2^32 ("-1" is
// 0xFFFFFFFF). Values above 0xFFFFFFFF are refused rather than cut.
uint32_t read_unsigned(const std::string& text) {
    bool negative;
    uint64_t v = read_magnitude(text, negative, "stoul");
    if (v > 0xFFFFFFFFull) throw std::out_of_range("stoul");
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
}

std::vector<std::string> list_items(const char* spec) {
    std::vector<std::string> items = qrand::tokenizer(spec, ":");
    if (items.empty())
        throw std::invalid_argument(std::string("qrand: random list without items: \"") + spec + "\"");
    return items;
}

// n bytes from 32-bit words, each word most significant byte first; the unused
// low bytes of the last word are dropped.
template <typename Source>
qarray<uint8_t> word_bytes(uint32_t n, Source next_word) {
    qarray<uint8_t> out(n, BIG);
    uint8_t* p = out.get_ptr();
    for (uint32_t k = 0; k < n; k += 4) {
        const uint32_t o = next_word();
        for (uint32_t j = 0; j < 4 && k + j < n; ++j) p[k + j] = static_cast<uint8_t>(o >> (24 - 8 * j));
    }
    return out;
}

const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::mutex device_mutex;

void check_bytes(uint64_t bytes) {
    if (bytes > qrand::max_bytes)
        throw std::out_of_range("qrand: a draw of " + std::to_string(bytes) + " bytes exceeds the limit of " +
                                std::to_string(qrand::max_bytes));
}

}  // namespace

qrand::qrand() : qrand(default_seed) {}

qrand::qrand(uint64_t seed) : m_seed(static_cast<uint32_t>(seed)) {}

qrand::~qrand() = default;

void qrand::seed(uint64_t seed) {
    m_seed = static_cast<uint32_t>(seed);
    m_mt.reset();
}

bool qrand::getbool() { return (output() >> 31) != 0; }
int32_t qrand::get_int() { return static_cast<int32_t>(output()); }
uint8_t qrand::get_u8() { return static_cast<uint8_t>(output()); }
uint16_t qrand::get_u16() { return static_cast<uint16_t>(output()); }
uint32_t qrand::get_u32() { return output(); }

uint64_t qrand::get_u64() {
    uint64_t high = output();
    return (high << 32) | output();
}

uint32_t qrand::range(uint32_t low, uint32_t high) {
    const uint32_t span = high - low;
    if (span == 0xFFFFFFFFu) return low + output();
    const uint32_t buckets = span + 1;
    const uint32_t scale = 0xFFFFFFFFu / buckets;
    const uint32_t limit = buckets * scale;
    uint32_t v;
    do {
        v = output();
    } while (v >= limit);
    return low + v / scale;
}

qarray<uint8_t> qrand::get_data(uint32_t n) {
    check_bytes(n);
    return word_bytes(n, [this] { return output(); });
}

qarray<uint8_t> qrand::getbyte(uint32_t n) { return get_data(n); }

qarray<char> qrand::getchar(uint32_t n) {
    qarray<uint8_t> bytes = get_data(n);
    return qarray<char>(reinterpret_cast<const char*>(bytes.get_ptr()), bytes.get_size(), BIG);
}

// Word draws are byte draws read big-endian; the width products are taken in
// 64 bits so that a huge count cannot wrap into a small one.
qarray<uint16_t> qrand::getu16(uint32_t n) {
    check_bytes(2ull * n);
    return qarray<uint16_t>(get_data(2 * n), BIG);
}

qarray<uint32_t> qrand::getword(uint32_t n) {
    check_bytes(4ull * n);
    return qarray<uint32_t>(get_data(4 * n), BIG);
}

qarray<uint64_t> qrand::getdouble(uint32_t n) {
    check_bytes(8ull * n);
    return qarray<uint64_t>(get_data(8 * n), BIG);
}

qarray<uint8_t> qrand::get_crypto(uint32_t n) {
    check_bytes(n);
    try {
        std::lock_guard<std::mutex> hold(device_mutex);
        // Opened at the first draw of the process; a failed open is tried again
        // at the next one.
        static std::random_device device("default");
        return word_bytes(n, [] { return static_cast<uint32_t>(device()); });
    } catch (const std::exception& e) {
        std::cerr << "In qrand::get_crypto() exception caught : " << e.what() << std::endl;
    }
    return getbyte(n);
}

std::vector<std::string> qrand::tokenizer(const char* text, const char* delimiters) {
    std::vector<std::string> tokens;
    if (text == nullptr) throw std::logic_error("qrand: null text to split");
    const char* delims = delimiters ? delimiters : "";
    std::string current;
    for (const char* c = text; *c; ++c) {
        if (std::strchr(delims, *c)) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(*c);
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

std::string qrand::getstr(const char* spec) {
    require_text(spec);
    if (!std::strchr(spec, ':')) return spec;
    std::vector<std::string> items = list_items(spec);
    return items[range(0, static_cast<uint32_t>(items.size() - 1))];
}

// Range before list before literal; both bounds are read before anything is drawn.
uint32_t qrand::spec_value(const char* spec, bool unsigned_bounds) {
    require_text(spec);
    if (const char* dots = std::strstr(spec, "..")) {
        const std::string low(spec, dots), high(dots + 2);
        const uint32_t lo = unsigned_bounds ? read_unsigned(low) : read_signed(low);
        const uint32_t hi = unsigned_bounds ? read_unsigned(high) : read_signed(high);
        return range(lo, hi);
    }
    if (std::strchr(spec, ':')) {
        std::vector<std::string> items = list_items(spec);
        const uint32_t pick = range(0, static_cast<uint32_t>(items.size() - 1));
        return read_unsigned(items[pick]);
    }
    return read_unsigned(spec);
}

int32_t qrand::get_int(const char* spec) { return static_cast<int32_t>(spec_value(spec, false)); }
uint32_t qrand::get_uint(const char* spec) { return spec_value(spec, true); }
uint32_t qrand::spec_count(const char* spec) { return spec_value(spec, false); }

qarray<uint8_t> qrand::getbyte(const char* spec, uint32_t multiple) {
    uint64_t count = spec_count(spec);
    if (multiple != 0 && count % multiple != 0) count += multiple - count % multiple;
    check_bytes(count);  // also catches a rounding that would wrap in 32 bits
    return get_data(static_cast<uint32_t>(count));
}

qarray<uint16_t> qrand::getu16(const char* spec) { return getu16(spec_count(spec)); }
qarray<uint32_t> qrand::getword(const char* spec) { return getword(spec_count(spec)); }
qarray<uint64_t> qrand::getdouble(const char* spec) { return getdouble(spec_count(spec)); }

std::string qrand::getname(uint32_t n) {
    check_bytes(n);
    std::string name;
    name.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t idx = range(0, 61);
        if (i == 0) idx = range(0, 51);  // a name starts with a letter
        name.push_back(kAlphabet[idx]);
    }
    return name;
}

}  // namespace Quorvex
