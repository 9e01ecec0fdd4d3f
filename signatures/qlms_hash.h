// The SHA-256 steps LM-OTS and LMS share (RFC 8554): chain steps, the
// domain-tagged hashes and the tree's leaf and interior nodes, on raw bytes so
// that key generation runs without per-step allocation.
#pragma once

#include <cryptopp/sha.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Quorvex::lms_hash {

constexpr uint16_t D_LEAF = 0x8282;
constexpr uint16_t D_INTR = 0x8383;

inline void put_u32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

inline uint32_t get_u32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
           static_cast<uint32_t>(in[2]) << 8 | in[3];
}

// tmp (32 bytes) after chain steps k = from .. to - 1 of element i:
// tmp = H(I || u32str(q) || u16str(i) || u8str(k) || tmp), iq being I || u32str(q).
inline void chain(const uint8_t* iq, uint16_t i, unsigned from, unsigned to, uint8_t* tmp) {
    uint8_t buf[55];
    std::memcpy(buf, iq, 20);
    buf[20] = static_cast<uint8_t>(i >> 8);
    buf[21] = static_cast<uint8_t>(i);
    CryptoPP::SHA256 h;
    for (unsigned k = from; k < to; ++k) {
        buf[22] = static_cast<uint8_t>(k);
        std::memcpy(buf + 23, tmp, 32);
        h.CalculateDigest(tmp, buf, sizeof buf);
    }
}

// H(prefix (plen bytes) || u16str(d) || data).
inline void tagged(const uint8_t* prefix, size_t plen, uint16_t d, const uint8_t* data, size_t len,
                   uint8_t* out) {
    CryptoPP::SHA256 h;
    const uint8_t tag[2] = {static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d)};
    h.Update(prefix, plen);
    h.Update(tag, 2);
    h.Update(data, len);
    h.Final(out);
}
inline void tagged(const uint8_t* iq, uint16_t d, const uint8_t* data, size_t len, uint8_t* out) {
    tagged(iq, 20, d, data, len, out);
}

// T[r] of a leaf: H(I || u32str(r) || u16str(D_LEAF) || K).
inline void leaf(const uint8_t* id, uint32_t r, const uint8_t* k, size_t klen, uint8_t* out) {
    uint8_t ir[20];
    std::memcpy(ir, id, 16);
    put_u32(ir + 16, r);
    tagged(ir, 20, D_LEAF, k, klen, out);
}

// T[r] of an interior node: H(I || u32str(r) || u16str(D_INTR) || left || right).
inline void interior(const uint8_t* id, uint32_t r, const uint8_t* left, const uint8_t* right, uint8_t* out) {
    uint8_t both[64];
    std::memcpy(both, left, 32);
    std::memcpy(both + 32, right, 32);
    uint8_t ir[20];
    std::memcpy(ir, id, 16);
    put_u32(ir + 16, r);
    tagged(ir, 20, D_INTR, both, 64, out);
}

}  // namespace Quorvex::lms_hash
