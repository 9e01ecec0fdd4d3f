// Poly1305 in 26-bit limbs with 64-bit products (the "donna" 32-bit layout),
// which is what the exported state image carries.
#include "qpoly1305.h"

#include <crypto++/misc.h>

#include <cstring>
#include <iostream>

namespace Quorvex {

namespace {

// 2^26 - 1, the mask of one 26-bit limb; five limbs hold the 130-bit accumulator.
constexpr uint32_t LIMB = 0x3ffffff;

// These read and write little-endian words whatever the host byte order, so the state image is
// portable.
uint32_t load_le32(const unsigned char* p) {
    return CryptoPP::GetWord<uint32_t>(false, CryptoPP::LITTLE_ENDIAN_ORDER, p);
}
void store_le32(unsigned char* p, uint32_t v) {
    CryptoPP::PutWord(false, CryptoPP::LITTLE_ENDIAN_ORDER, p, v);
}

// State image layout: r, h, s, buffered, buffer, final; the rest zero.
constexpr unsigned int IMG_R = 0, IMG_H = 20, IMG_S = 40, IMG_BUFFERED = 56, IMG_BUFFER = 60, IMG_FINAL = 76;

}  // namespace

// The context is wiped first, so a refused key leaves all-zero state. The 32-byte key splits into
// r (bytes 0 to 15) and s (bytes 16 to 31).
qpoly1305::qpoly1305(const unsigned char* key, unsigned int keylen) {
    wipe();
    if (keylen != KEY_SIZE || key == nullptr) {
        std::cerr << "In poly1305(), key length must be 32 but is " << keylen << std::endl;
        return;
    }
    qpoly1305_init(key);
}

// The fields are read into a local copy and checked, and move into ctx_ only if every check
// passes, so a refused image leaves the wiped state.
qpoly1305::qpoly1305(const unsigned char* state) {
    wipe();
    if (state == nullptr) {
        std::cerr << "In poly1305(), no state image given" << std::endl;
        return;
    }
    qpoly1305_context c;
    for (int i = 0; i < 5; ++i) c.st.r[i] = load_le32(state + IMG_R + 4 * i);
    for (int i = 0; i < 5; ++i) c.st.h[i] = load_le32(state + IMG_H + 4 * i);
    for (int i = 0; i < 4; ++i) c.st.s[i] = load_le32(state + IMG_S + 4 * i);
    c.buffered = load_le32(state + IMG_BUFFERED);
    std::memcpy(c.buffer, state + IMG_BUFFER, 16);
    c.st.final = state[IMG_FINAL];
    // Limbs beyond these bounds would overflow the 64-bit products, and a fill
    // count beyond the buffer would write past it.
    bool sound = c.buffered < 16 && c.st.final <= 1;
    // s needs no bound: it is only added once in finish, with 64-bit carries.
    for (int i = 0; i < 5; ++i) sound = sound && c.st.r[i] <= LIMB && c.st.h[i] < (1u << 27);
    if (!sound) {
        std::cerr << "In poly1305(), state image is not one of an authenticator" << std::endl;
        CryptoPP::SecureWipeBuffer(reinterpret_cast<unsigned char*>(&c), sizeof(c));
        return;
    }
    ctx_ = c;
    CryptoPP::SecureWipeBuffer(reinterpret_cast<unsigned char*>(&c), sizeof(c));
}

qpoly1305::~qpoly1305() { wipe(); }

void qpoly1305::wipe() { CryptoPP::SecureWipeBuffer(reinterpret_cast<unsigned char*>(&ctx_), sizeof(ctx_)); }

// A zero length returns before the null check, so (nullptr, 0) is accepted silently.
void qpoly1305::ProcessData(const unsigned char* data, unsigned int len) {
    if (len == 0) return;
    if (data == nullptr) {
        std::cerr << "In poly1305::ProcessData(), no data for length " << len << std::endl;
        return;
    }
    qpoly1305_update(data, len);
}

// qpoly1305_finish wipes the context, so one object yields one tag.
void qpoly1305::result(unsigned char* out, unsigned int len) {
    if (len != TAG_SIZE || out == nullptr) {
        std::cerr << "In poly1305::result(), length must be 16 but is " << len << std::endl;
        return;
    }
    qpoly1305_finish(out);
}

// The image is CONTEXT_SIZE bytes with everything past offset 76 zero; the limbs are written
// unreduced, so a restored object carries on exactly where this one stands.
void qpoly1305::context(unsigned char* out, unsigned int len) const {
    if (len != CONTEXT_SIZE || out == nullptr) {
        std::cerr << "In poly1305::context(), length must be 144 but is " << len << std::endl;
        return;
    }
    std::memset(out, 0, CONTEXT_SIZE);
    for (int i = 0; i < 5; ++i) store_le32(out + IMG_R + 4 * i, ctx_.st.r[i]);
    for (int i = 0; i < 5; ++i) store_le32(out + IMG_H + 4 * i, ctx_.st.h[i]);
    for (int i = 0; i < 4; ++i) store_le32(out + IMG_S + 4 * i, ctx_.st.s[i]);
    store_le32(out + IMG_BUFFERED, ctx_.buffered);
    std::memcpy(out + IMG_BUFFER, ctx_.buffer, 16);
    out[IMG_FINAL] = ctx_.st.final;
}

// Limb i starts at bit 26*i of r. Limb 1, for example, starts at bit 26, which is bit 2 of byte 3,
// so it loads from key+3 and shifts right by 2.
void qpoly1305::qpoly1305_init(const unsigned char* key) {
    qpoly1305_state_internal_t& st = ctx_.st;
    // r with the RFC 8439 clamp folded into the limb masks
    st.r[0] = load_le32(key + 0) & 0x3ffffff;
    st.r[1] = (load_le32(key + 3) >> 2) & 0x3ffff03;
    st.r[2] = (load_le32(key + 6) >> 4) & 0x3ffc0ff;
    st.r[3] = (load_le32(key + 9) >> 6) & 0x3f03fff;
    // Limb 4 covers bits 104 to 127; the 20-bit mask clears the top four, the clamp on key byte
    // 15.
    st.r[4] = (load_le32(key + 12) >> 8) & 0x00fffff;
    for (int i = 0; i < 5; ++i) st.h[i] = 0;
    // s is the second half of the key, added to the tag only at the end.
    for (int i = 0; i < 4; ++i) st.s[i] = load_le32(key + 16 + 4 * i);
    st.final = 0;
    ctx_.buffered = 0;
}

// Each 16-byte block does h = (h + block + 2^128) * r mod 2^130 - 5. s1 to s4 are 5 * r, because
// 2^130 is 5 mod p, so partial products that wrap past limb 4 come back in multiplied by 5.
void qpoly1305::qpoly1305_blocks(const unsigned char* m, unsigned int len) {
    qpoly1305_state_internal_t& st = ctx_.st;
    // 1 << 24 in limb 4 is bit 4*26 + 24 = 128. The padded last block already carries its own 1
    // byte, so it gets none.
    const uint32_t hibit = st.final ? 0 : (1u << 24);  // the 2^128 term
    const uint64_t r0 = st.r[0], r1 = st.r[1], r2 = st.r[2], r3 = st.r[3], r4 = st.r[4];
    const uint64_t s1 = r1 * 5, s2 = r2 * 5, s3 = r3 * 5, s4 = r4 * 5;
    // 64-bit limbs and carries: the bounds then hold for any image the
    // restoring constructor accepts, not only for clamped keys.
    uint64_t h0 = st.h[0], h1 = st.h[1], h2 = st.h[2], h3 = st.h[3], h4 = st.h[4];

    for (; len >= 16; m += 16, len -= 16) {
        h0 += load_le32(m + 0) & LIMB;
        h1 += (load_le32(m + 3) >> 2) & LIMB;
        h2 += (load_le32(m + 6) >> 4) & LIMB;
        h3 += (load_le32(m + 9) >> 6) & LIMB;
        // The shift by 8 leaves only 24 bits, so limb 4 needs no mask.
        h4 += (load_le32(m + 12) >> 8) | hibit;

        const uint64_t d0 = h0 * r0 + h1 * s4 + h2 * s3 + h3 * s2 + h4 * s1;
        uint64_t d1 = h0 * r1 + h1 * r0 + h2 * s4 + h3 * s3 + h4 * s2;
        uint64_t d2 = h0 * r2 + h1 * r1 + h2 * r0 + h3 * s4 + h4 * s3;
        uint64_t d3 = h0 * r3 + h1 * r2 + h2 * r1 + h3 * r0 + h4 * s4;
        uint64_t d4 = h0 * r4 + h1 * r3 + h2 * r2 + h3 * r1 + h4 * r0;

        uint64_t c = d0 >> 26;
        h0 = d0 & LIMB;
        d1 += c, c = d1 >> 26, h1 = d1 & LIMB;
        d2 += c, c = d2 >> 26, h2 = d2 & LIMB;
        d3 += c, c = d3 >> 26, h3 = d3 & LIMB;
        d4 += c, c = d4 >> 26, h4 = d4 & LIMB;
        // A carry out of limb 4 is worth 2^130, which is 5 mod p, so it re-enters limb 0 times 5.
        // Limb 1 may be left slightly above 26 bits, which finish carries out.
        h0 += c * 5, c = h0 >> 26, h0 &= LIMB;
        h1 += c;
    }
    st.h[0] = uint32_t(h0), st.h[1] = uint32_t(h1), st.h[2] = uint32_t(h2);
    st.h[3] = uint32_t(h3), st.h[4] = uint32_t(h4);
}

// A partial block is topped up first. With 10 bytes buffered and len 20, 6 bytes complete the
// block, and the remaining 14 are fewer than 16, so they are buffered.
void qpoly1305::qpoly1305_update(const unsigned char* m, unsigned int len) {
    if (ctx_.buffered) {
        unsigned int want = 16 - ctx_.buffered;
        if (want > len) want = len;
        std::memcpy(ctx_.buffer + ctx_.buffered, m, want);
        len -= want, m += want, ctx_.buffered += want;
        if (ctx_.buffered < 16) return;
        qpoly1305_blocks(ctx_.buffer, 16);
        ctx_.buffered = 0;
    }
    if (len >= 16) {
        // This rounds down to a multiple of 16, so 37 bytes process 32 and buffer 5.
        const unsigned int whole = len & ~15u;
        qpoly1305_blocks(m, whole);
        m += whole, len -= whole;
    }
    if (len) {
        std::memcpy(ctx_.buffer, m, len);
        ctx_.buffered = len;
    }
}

void qpoly1305::qpoly1305_finish(unsigned char* out) {
    // A short last block is padded with one 1 byte and then zeros, and final is set so no 2^128
    // term is added. With 5 bytes buffered, byte 5 becomes 1 and bytes 6 to 15 become 0.
    if (ctx_.buffered) {
        unsigned int i = ctx_.buffered;
        ctx_.buffer[i++] = 1;
        for (; i < 16; ++i) ctx_.buffer[i] = 0;
        ctx_.st.final = 1;
        qpoly1305_blocks(ctx_.buffer, 16);
    }
    const uint32_t* s = ctx_.st.s;
    uint32_t h0 = ctx_.st.h[0], h1 = ctx_.st.h[1], h2 = ctx_.st.h[2], h3 = ctx_.st.h[3], h4 = ctx_.st.h[4];

    // full carry
    uint32_t c = h1 >> 26;
    h1 &= LIMB;
    h2 += c, c = h2 >> 26, h2 &= LIMB;
    h3 += c, c = h3 >> 26, h3 &= LIMB;
    h4 += c, c = h4 >> 26, h4 &= LIMB;
    h0 += c * 5, c = h0 >> 26, h0 &= LIMB;
    h1 += c;

    // g = h - p = h + 5 - 2^130; pick g when it did not go negative, without branching
    uint32_t g0 = h0 + 5;
    c = g0 >> 26, g0 &= LIMB;
    uint32_t g1 = h1 + c;
    c = g1 >> 26, g1 &= LIMB;
    uint32_t g2 = h2 + c;
    c = g2 >> 26, g2 &= LIMB;
    uint32_t g3 = h3 + c;
    c = g3 >> 26, g3 &= LIMB;
    // Subtracting 2^130 in limb 4 leaves g4's top bit set exactly when h is below p.
    uint32_t g4 = h4 + c - (1u << 26);
    // The mask is all ones when g4's top bit is clear (h >= p, so g is taken) and zero otherwise.
    uint32_t mask = (g4 >> 31) - 1;
    g0 &= mask, g1 &= mask, g2 &= mask, g3 &= mask, g4 &= mask;
    mask = ~mask;
    h0 = (h0 & mask) | g0;
    h1 = (h1 & mask) | g1;
    h2 = (h2 & mask) | g2;
    h3 = (h3 & mask) | g3;
    h4 = (h4 & mask) | g4;

    // h mod 2^128, plus s
    h0 = h0 | (h1 << 26);
    // The five 26-bit limbs are repacked into four 32-bit words; bits above 128 fall away, which
    // is the reduction mod 2^128.
    h1 = (h1 >> 6) | (h2 << 20);
    h2 = (h2 >> 12) | (h3 << 14);
    h3 = (h3 >> 18) | (h4 << 8);
    // s is added with a carry between words; the carry out of the last word is dropped, mod 2^128.
    uint64_t f = uint64_t(h0) + s[0];
    store_le32(out + 0, uint32_t(f));
    f = uint64_t(h1) + s[1] + (f >> 32);
    store_le32(out + 4, uint32_t(f));
    f = uint64_t(h2) + s[2] + (f >> 32);
    store_le32(out + 8, uint32_t(f));
    f = uint64_t(h3) + s[3] + (f >> 32);
    store_le32(out + 12, uint32_t(f));

    // After the tag is written, the key-derived r and s are wiped along with the accumulator.
    wipe();
}

}  // namespace Quorvex
