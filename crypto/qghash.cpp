#include "qghash.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QV_GHASH_CLMUL 1
#include <immintrin.h>
#endif

namespace Quorvex {

namespace {

uint64_t load_be64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

void store_be64(uint8_t* p, uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// The reduction of the four bits shifted out at the low end, as the top 16
// bits of the high half (the products of 0xE1 and the bit position).
constexpr uint64_t kLast4[16] = {0x0000, 0x1c20, 0x3840, 0x2460, 0x7080, 0x6ca0, 0x48c0, 0x54e0,
                                 0xe100, 0xfd20, 0xd940, 0xc560, 0x9180, 0x8da0, 0xa9c0, 0xb5e0};

}  // namespace

void gf128_mul_reference(const uint8_t* X, const uint8_t* Y, uint8_t* Z) {
    // Bit by bit, SP 800-38D Algorithm 1; bit 0 is the top bit of byte 0.
    uint64_t vh = load_be64(Y), vl = load_be64(Y + 8), zh = 0, zl = 0;
    for (int byte = 0; byte < 16; ++byte) {
        const unsigned x = X[byte];
        for (int bit = 7; bit >= 0; --bit) {
            const uint64_t take = 0 - static_cast<uint64_t>((x >> bit) & 1);  // masks, no branches
            zh ^= vh & take;
            zl ^= vl & take;
            const uint64_t reduce = 0 - (vl & 1);
            vl = (vl >> 1) | (vh << 63);
            vh = (vh >> 1) ^ (0xE100000000000000ULL & reduce);
        }
    }
    store_be64(Z, zh);
    store_be64(Z + 8, zl);
}

// ---- CLMUL --------------------------------------------------------------------

#ifdef QV_GHASH_CLMUL
namespace {

// Blocks are byte-reversed so that GCM's bit 0 is the top bit of the register;
// the carry-less product of two such values is the wanted product shifted right
// by one bit, which reduce() shifts back before it folds the top half in.
#define QV_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))

QV_CLMUL_TARGET inline __m128i byte_reverse(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

QV_CLMUL_TARGET inline void clmul_wide(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
    const __m128i t0 = _mm_clmulepi64_si128(a, b, 0x00);
    const __m128i t3 = _mm_clmulepi64_si128(a, b, 0x11);
    const __m128i t1 = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01));
    lo = _mm_xor_si128(t0, _mm_slli_si128(t1, 8));
    hi = _mm_xor_si128(t3, _mm_srli_si128(t1, 8));
}

// (hi:lo) shifted left one bit, then reduced modulo x^128 + x^7 + x^2 + x + 1
// in the reflected order (Gueron and Kounavis, Intel's CLMUL white paper).
QV_CLMUL_TARGET inline __m128i reduce(__m128i lo, __m128i hi) {
    __m128i clo = _mm_srli_epi32(lo, 31), chi = _mm_srli_epi32(hi, 31);
    lo = _mm_slli_epi32(lo, 1);
    hi = _mm_slli_epi32(hi, 1);
    const __m128i across = _mm_srli_si128(clo, 12);
    lo = _mm_or_si128(lo, _mm_slli_si128(clo, 4));
    hi = _mm_or_si128(_mm_or_si128(hi, _mm_slli_si128(chi, 4)), across);

    __m128i a =
        _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)), _mm_slli_epi32(lo, 25));
    const __m128i b = _mm_srli_si128(a, 4);
    lo = _mm_xor_si128(lo, _mm_slli_si128(a, 12));
    a = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)), _mm_srli_epi32(lo, 7));
    a = _mm_xor_si128(a, b);
    return _mm_xor_si128(hi, _mm_xor_si128(lo, a));
}

QV_CLMUL_TARGET inline __m128i gfmul(__m128i a, __m128i b) {
    __m128i lo, hi;
    clmul_wide(a, b, lo, hi);
    return reduce(lo, hi);
}

QV_CLMUL_TARGET void clmul_powers(const uint8_t* H, uint8_t (*powers)[16]) {
    const __m128i h = byte_reverse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(H)));
    __m128i p = h;
    _mm_store_si128(reinterpret_cast<__m128i*>(powers[0]), p);
    for (int i = 1; i < 4; ++i) {
        p = gfmul(p, h);
        _mm_store_si128(reinterpret_cast<__m128i*>(powers[i]), p);
    }
}

QV_CLMUL_TARGET void clmul_run(uint8_t* X, const uint8_t* data, size_t len, const uint8_t (*powers)[16]) {
    auto load = [](const uint8_t* p) {
        return byte_reverse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    };
    const __m128i h1 = _mm_load_si128(reinterpret_cast<const __m128i*>(powers[0]));
    const __m128i h2 = _mm_load_si128(reinterpret_cast<const __m128i*>(powers[1]));
    const __m128i h3 = _mm_load_si128(reinterpret_cast<const __m128i*>(powers[2]));
    const __m128i h4 = _mm_load_si128(reinterpret_cast<const __m128i*>(powers[3]));
    __m128i x = load(X);
    size_t off = 0;
    // Four blocks per reduction: X' = (X+B0)H^4 + B1 H^3 + B2 H^2 + B3 H.
    for (; len - off >= 64; off += 64) {
        __m128i lo, hi, l, h;
        clmul_wide(_mm_xor_si128(x, load(data + off)), h4, lo, hi);
        clmul_wide(load(data + off + 16), h3, l, h);
        lo = _mm_xor_si128(lo, l);
        hi = _mm_xor_si128(hi, h);
        clmul_wide(load(data + off + 32), h2, l, h);
        lo = _mm_xor_si128(lo, l);
        hi = _mm_xor_si128(hi, h);
        clmul_wide(load(data + off + 48), h1, l, h);
        lo = _mm_xor_si128(lo, l);
        hi = _mm_xor_si128(hi, h);
        x = reduce(lo, hi);
    }
    for (; off < len; off += 16) {
        uint8_t block[16] = {0};
        const size_t n = std::min<size_t>(16, len - off);
        std::memcpy(block, data + off, n);
        x = gfmul(_mm_xor_si128(x, load(block)), h1);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(X), byte_reverse(x));
}

bool cpu_has_clmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

}  // namespace
#endif

bool qghash::clmul_available() {
#ifdef QV_GHASH_CLMUL
    static const bool available = cpu_has_clmul();
    return available;
#else
    return false;
#endif
}

// ---- construction and the table engine ------------------------------------------

qghash::qghash(const uint8_t* H, engine_t engine)
    : m_engine(engine != TABLE && clmul_available() ? CLMUL : TABLE) {
#ifdef QV_GHASH_CLMUL
    if (m_engine == CLMUL) {
        clmul_powers(H, m_powers);
        return;
    }
#endif
    // Entry 8 is H; halving in GF(2^128) (a right shift with reduction) gives
    // 4, 2, 1; every other entry is the sum of those its bits name.
    uint64_t vh = load_be64(H), vl = load_be64(H + 8);
    m_hh[8] = vh;
    m_hl[8] = vl;
    for (int i = 4; i > 0; i >>= 1) {
        const uint64_t t = (vl & 1) * 0xE1000000ULL;
        vl = (vh << 63) | (vl >> 1);
        vh = (vh >> 1) ^ (t << 32);
        m_hh[i] = vh;
        m_hl[i] = vl;
    }
    for (int i = 2; i <= 8; i *= 2)
        for (int j = 1; j < i; ++j) {
            m_hh[i + j] = m_hh[i] ^ m_hh[j];
            m_hl[i + j] = m_hl[i] ^ m_hl[j];
        }
}

void qghash::update(uint8_t* X, const uint8_t* data, size_t len) const {
    if (len == 0) return;
#ifdef QV_GHASH_CLMUL
    if (m_engine == CLMUL) {
        clmul_run(X, data, len, m_powers);
        return;
    }
#endif
    table_update(X, data, len);
}

void qghash::table_update(uint8_t* X, const uint8_t* data, size_t len) const {
    uint8_t x[16];
    std::memcpy(x, X, 16);
    for (size_t off = 0; off < len; off += 16) {
        const size_t n = std::min<size_t>(16, len - off);
        for (size_t i = 0; i < n; ++i) x[i] ^= data[off + i];
        // Four bits at a time from the last byte's low nibble up: shift the
        // sum right by four (reducing what falls out), then add that nibble's
        // multiple of H.
        unsigned nib = x[15] & 0xF;
        uint64_t zh = m_hh[nib], zl = m_hl[nib];
        for (int i = 15; i >= 0; --i) {
            for (int half = (i == 15 ? 1 : 0); half < 2; ++half) {
                nib = half == 0 ? (x[i] & 0xF) : (x[i] >> 4);
                const unsigned rem = static_cast<unsigned>(zl & 0xF);
                zl = (zh << 60) | (zl >> 4);
                zh = (zh >> 4) ^ (kLast4[rem] << 48);
                zh ^= m_hh[nib];
                zl ^= m_hl[nib];
            }
        }
        store_be64(x, zh);
        store_be64(x + 8, zl);
    }
    std::memcpy(X, x, 16);
}

}  // namespace Quorvex
