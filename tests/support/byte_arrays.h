// Byte arrays for tests: from a vector file's bytes, filled with a pattern,
// joined.
#pragma once

#include <cstdint>
#include <vector>

#include "qarray.h"

namespace qvtest {

inline Quorvex::qarray<uint8_t> arr(const std::vector<uint8_t>& v) {
    return Quorvex::qarray<uint8_t>(v.data(), uint32_t(v.size()));
}

// n bytes first, first + 7, first + 14, ... (modulo 256).
inline Quorvex::qarray<uint8_t> fill(uint32_t n, uint8_t first) {
    Quorvex::qarray<uint8_t> a(n);
    for (uint32_t i = 0; i < n; ++i) a[i] = uint8_t(first + 7 * i);
    return a;
}

inline Quorvex::qarray<uint8_t> cat(Quorvex::qarray<uint8_t> a, const Quorvex::qarray<uint8_t>& b) {
    a.append(b);
    return a;
}

}  // namespace qvtest
