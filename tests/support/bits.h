// Messages whose length is counted in bits: the vector files list them with
// the bits past the length cleared, so outputs are compared the same way.
#pragma once

#include <cstdint>
#include <vector>

namespace qvtest {

// The first `bits` bits of a, in ceil(bits/8) bytes, the rest of the last byte cleared.
inline std::vector<uint8_t> leading_bits(std::vector<uint8_t> a, uint64_t bits) {
    a.resize((bits + 7) / 8);
    if (bits % 8) a.back() &= static_cast<uint8_t>(0xFF << (8 - bits % 8));
    return a;
}

}  // namespace qvtest
