// GHASH, the universal hash of GCM: X = (X XOR block) * H in GF(2^128) for each
// 16-byte block of the data, the last block zero-padded.
//
// Two engines give the same bytes: a per-key table of Shoup's 4-bit method,
// which runs anywhere, and the carry-less multiply instruction (x86 PCLMULQDQ)
// where the processor has it, chosen at run time. gf128_mul_reference is the
// multiply one bit at a time as GCM defines it; the tests hold both engines to
// it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quorvex {

// Z = X * Y in GCM's bit order (bit 0 is the top bit of byte 0); Z may be X or Y.
void gf128_mul_reference(const uint8_t* X, const uint8_t* Y, uint8_t* Z);

class qghash {
public:
    enum engine_t { AUTOMATIC, TABLE, CLMUL };

    // Whether this processor runs the CLMUL engine.
    static bool clmul_available();

    // Hash key H (16 bytes). AUTOMATIC takes CLMUL where available, TABLE
    // otherwise; CLMUL where it is not available falls back to TABLE.
    explicit qghash(const uint8_t* H, engine_t engine = AUTOMATIC);

    // X (16 bytes) = GHASH of len bytes of data, continuing from X.
    void update(uint8_t* X, const uint8_t* data, size_t len) const;

    engine_t engine() const { return m_engine; }

private:
    void table_update(uint8_t* X, const uint8_t* data, size_t len) const;

    engine_t m_engine;
    // TABLE: the multiples 0..15 of H, high and low halves.
    uint64_t m_hh[16] = {};
    uint64_t m_hl[16] = {};
    // CLMUL: H, H^2, H^3, H^4 byte-reversed, for four blocks per reduction.
    alignas(16) uint8_t m_powers[4][16] = {};
};

}  // namespace Quorvex
