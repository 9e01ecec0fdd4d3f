// Hexadecimal text and bytes in the forms the tests compare: bytes read from
// text by the array's own reader, and bytes written as upper-case digits
// without separators (the array's own text form). Needs no test framework:
// fuzz targets use it too. Lower-case text of plain bytes: to_hex in vectors.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qarray.h"

namespace qvtest {

// The bytes of hexadecimal text in text order, carrying the tag (the reader
// itself would reverse them for LITTLE).
inline Quorvex::qarray<uint8_t> hex(const std::string& text, Quorvex::endian_t tag = Quorvex::BIG) {
    Quorvex::qarray<uint8_t> a(text, Quorvex::BIG, false);
    a.set_endian(tag);
    return a;
}

// The same bytes in an array of their own.
inline std::shared_ptr<Quorvex::qarray<uint8_t>> hex_ptr(const std::string& text) {
    return std::make_shared<Quorvex::qarray<uint8_t>>(text, Quorvex::BIG, false);
}

// The bytes as upper-case digits, no separators.
inline std::string hex(const Quorvex::qarray<uint8_t>& a) { return a.to_string(false, 0, false); }

inline std::string upper_hex(const std::vector<uint8_t>& v) {
    return hex(Quorvex::qarray<uint8_t>(v.data(), static_cast<uint32_t>(v.size())));
}

// A key text of n bytes, upper-case digits, that no drawn key repeats: what a
// test gives as a key, salt or IV of a chosen length.
inline std::string key(uint32_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned b = (i * 29 + n + 1) & 0xFF;
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace qvtest
