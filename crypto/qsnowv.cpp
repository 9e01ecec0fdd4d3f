// SNOW-V: two 16-cell LFSRs over GF(2^16) feeding a three-register FSM whose
// registers are updated with one AES encryption round each. SNOW-V-GCM loads
// its constant into b0..b7 and authenticates with GHASH under the first
// keystream block, masked with the second.
#include "qsnowv.h"

#include <crypto++/misc.h>

#include <cstring>
#include <iostream>
#include <vector>

namespace Quorvex {

namespace {

// Reads two bytes as a little-endian 16-bit cell whatever the host's byte order; the IV, the key
// and the keystream blocks are all read as such cells.
uint16_t load_le16(const unsigned char* p) {
    return CryptoPP::GetWord<uint16_t>(false, CryptoPP::LITTLE_ENDIAN_ORDER, p);
}

uint32_t load_le32(const unsigned char* p) {
    return CryptoPP::GetWord<uint32_t>(false, CryptoPP::LITTLE_ENDIAN_ORDER, p);
}

// Multiplies a byte by x modulo the AES polynomial: 0x57 gives 0xAE, and 0x80 shifts out its top
// bit and gives 0x1B.
uint8_t xtime(uint8_t v) { return uint8_t((v << 1) ^ ((v & 0x80) ? 0x1B : 0)); }

// The AES S-box: multiplicative inverse in GF(2^8) followed by the affine map.
struct AesSbox {
    uint8_t s[256];
    AesSbox() {
        for (int x = 0; x < 256; ++x) {
            uint8_t inv = 0;
            // Searches every y for x·y = 1. Zero has no inverse, so inv stays 0 and s[0] becomes
            // 0x63.
            for (int y = 1; y < 256 && x != 0; ++y) {
                uint8_t p = 0, a = uint8_t(x), b = uint8_t(y);  // p = x * y
                // Shift-and-add multiply: each set bit of b adds the current a, which is doubled
                // with xtime between bits.
                for (; b; b >>= 1, a = xtime(a))
                    if (b & 1) p ^= a;
                if (p == 1) {
                    inv = uint8_t(y);
                    break;
                }
            }
            uint8_t r = inv;
            // The affine map XORs inv with its own rotations by one to four bits.
            for (int k = 1; k <= 4; ++k) r ^= uint8_t(inv << k | inv >> (8 - k));
            s[x] = uint8_t(r ^ 0x63);
        }
    }
};

const uint8_t* sbox() {
    // Built once, on the first call, and shared by every later AES round.
    static const AesSbox table;
    return table.s;
}

// σ: output byte i of R1 is input byte SIGMA[i] (bytes of the four words, little-endian).
const uint8_t SIGMA[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

// b0..b7 of SNOW-V-GCM: "AlexEkdJingMaxim" as little-endian 16-bit cells.
const uint16_t GCM_CONSTANT[8] = {0x6C41, 0x7865, 0x6B45, 0x2064, 0x694A, 0x676E, 0x6854, 0x6D6F};

}  // namespace

qsnowv::qsnowv(dir_t dir, mode_t mode, const unsigned char* key, unsigned int keylen, const unsigned char* iv,
               unsigned int ivlen)
    : direction_(dir), mode_(mode), keylen_(keylen), ivlen_(ivlen), ready_(false) {
    // Wiping before the checks means a refused object keeps all-zero state with ready_ false, so
    // its keystream and output are zeros.
    wipe();
    if (keylen != KEY_SIZE || key == nullptr) {
        std::cerr << "In qsnowv::qsnowv(), key length must be 32 but is " << keylen << std::endl;
        return;
    }
    if (ivlen != IV_SIZE || iv == nullptr) {
        std::cerr << "In qsnowv::qsnowv(), IV length must be 16 but is " << ivlen << std::endl;
        return;
    }
    // A holds the IV in cells 0..7 and the first key half in cells 8..15. B holds the GCM constant
    // or zeros in cells 0..7 and the second key half in cells 8..15.
    for (int i = 0; i < 8; ++i) {
        a_[i] = load_le16(iv + 2 * i);
        a_[i + 8] = load_le16(key + 2 * i);
        b_[i] = mode_ == MODE_GCM ? GCM_CONSTANT[i] : 0;
        b_[i + 8] = load_le16(key + 16 + 2 * i);
    }
    // Sixteen initialisation rounds call next_block directly, because keystream() would return
    // zeros while ready_ is still false.
    for (int t = 0; t < 16; ++t) {
        unsigned char z[16];
        next_block(z);
        // Each round's output block is fed back into the upper eight cells of A.
        for (int j = 0; j < 8; ++j) a_[j + 8] ^= load_le16(z + 2 * j);
        // The first key half is folded into R1 after round 15, and the second half after round 16.
        if (t == 14)
            for (int j = 0; j < 4; ++j) r1_[j] ^= load_le32(key + 4 * j);
        if (t == 15)
            for (int j = 0; j < 4; ++j) r1_[j] ^= load_le32(key + 16 + 4 * j);
        CryptoPP::SecureWipeArray(z, sizeof(z));
    }
    ready_ = true;
}

qsnowv::~qsnowv() { wipe(); }

// Clears all generator state and the GHASH accumulator; the constructor relies on this to start
// acc_ at zero.
void qsnowv::wipe() {
    CryptoPP::SecureWipeArray(a_, 16);
    CryptoPP::SecureWipeArray(b_, 16);
    CryptoPP::SecureWipeArray(r1_, 4);
    CryptoPP::SecureWipeArray(r2_, 4);
    CryptoPP::SecureWipeArray(r3_, 4);
    CryptoPP::SecureWipeArray(c1_, 4);
    CryptoPP::SecureWipeArray(c2_, 4);
    CryptoPP::SecureWipeArray(acc_, 16);
}

// Multiplies a cell by x, reducing with c when the top bit falls out: mul_x(0x8000, 0x990F) is
// 0x990F.
uint16_t qsnowv::mul_x(uint16_t v, uint16_t c) { return uint16_t((v & 0x8000) ? (v << 1) ^ c : v << 1); }

// Divides a cell by x, folding in d when bit 0 falls out: mul_x_inv(0x0001, 0xCC87) is 0xCC87.
uint16_t qsnowv::mul_x_inv(uint16_t v, uint16_t d) { return uint16_t((v & 0x0001) ? (v >> 1) ^ d : v >> 1); }

// SubBytes, ShiftRows, MixColumns, AddRoundKey on a 128-bit state held as four
// little-endian column words.
void qsnowv::aes_enc_round(uint32_t* result, const uint32_t* state, const uint32_t* roundkey) {
    const uint8_t* s = sbox();
    uint8_t in[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) in[4 * c + r] = s[uint8_t(state[c] >> (8 * r))];
    for (int c = 0; c < 4; ++c) {
        uint8_t col[4];
        // ShiftRows: row r is taken from column c + r (mod 4), so row 0 stays and row 3 moves
        // three columns.
        for (int r = 0; r < 4; ++r) col[r] = in[4 * ((c + r) % 4) + r];  // ShiftRows
        uint32_t w = 0;
        for (int r = 0; r < 4; ++r) {
            // MixColumns: 2·a_r ^ 3·a_{r+1} ^ a_{r+2} ^ a_{r+3}, where 3·a is written as xtime(a)
            // ^ a.
            const uint8_t m = uint8_t(xtime(col[r]) ^ xtime(col[(r + 1) % 4]) ^ col[(r + 1) % 4] ^
                                      col[(r + 2) % 4] ^ col[(r + 3) % 4]);
            w |= uint32_t(m) << (8 * r);
        }
        // AddRoundKey with the supplied words; the constructor's wipe() leaves c1_ and c2_ at
        // zero.
        result[c] = w ^ roundkey[c];
    }
}

void qsnowv::fsm_update() {
    uint32_t r1old[4], temp[4];
    // The old R1 is kept because R2's next value is computed from it after R1 has been
    // overwritten.
    std::memcpy(r1old, r1_, sizeof(r1old));
    for (int i = 0; i < 4; ++i) {
        const uint32_t t2 = uint32_t(a_[2 * i + 1]) << 16 | a_[2 * i];
        // T2 is A's low eight cells taken as four 32-bit words; the + is addition mod 2^32 within
        // each word.
        temp[i] = (r3_[i] ^ t2) + r2_[i];
    }
    for (int i = 0; i < 4; ++i) {
        uint32_t w = 0;
        for (int k = 0; k < 4; ++k) {
            // Byte k of output word i is byte src & 3 of temp word src >> 2.
            const uint8_t src = SIGMA[4 * i + k];
            w |= uint32_t(uint8_t(temp[src >> 2] >> (8 * (src & 3)))) << (8 * k);
        }
        r1_[i] = w;
    }
    // R3 is computed first, while R2 still holds its old value.
    aes_enc_round(r3_, r2_, c2_);
    aes_enc_round(r2_, r1old, c1_);
}

void qsnowv::lfsr_update() {
    // Eight single-cell steps per call, so each call brings 128 new bits into each register.
    for (int i = 0; i < 8; ++i) {
        // u and v are both computed from the cells as they were before this step, so A's feedback
        // uses the old b_[0] and B's uses the old a_[0].
        const uint16_t u = uint16_t(mul_x(a_[0], 0x990F) ^ a_[1] ^ mul_x_inv(a_[8], 0xCC87) ^ b_[0]);
        const uint16_t v = uint16_t(mul_x(b_[0], 0xC963) ^ b_[3] ^ mul_x_inv(b_[8], 0xE4B1) ^ a_[0]);
        std::memmove(a_, a_ + 1, 15 * sizeof(uint16_t));
        std::memmove(b_, b_ + 1, 15 * sizeof(uint16_t));
        a_[15] = u;
        b_[15] = v;
    }
}

void qsnowv::keystream(unsigned char* z) {
    // A refused object gives a zero block instead of keystream.
    if (!ready_) {
        std::memset(z, 0, BLOCK_SIZE);
        return;
    }
    next_block(z);
}

void qsnowv::next_block(unsigned char* z) {
    for (int i = 0; i < 4; ++i) {
        // T1 is B's upper eight cells taken as four 32-bit words; each output word is (T1 + R1) ^
        // R2, written little-endian.
        const uint32_t t1 = uint32_t(b_[2 * i + 9]) << 16 | b_[2 * i + 8];
        const uint32_t v = (t1 + r1_[i]) ^ r2_[i];
        for (int k = 0; k < 4; ++k) z[4 * i + k] = uint8_t(v >> (8 * k));
    }
    // The FSM steps before the LFSR, so it reads A's cells from before this block's shift.
    fsm_update();
    lfsr_update();
}

// x = x·h in GF(2^128), bit by bit as NIST SP 800-38D defines it.
void qsnowv::ghash_mult(unsigned char* x, const unsigned char* h) {
    unsigned char z[16] = {0}, v[16];
    std::memcpy(v, h, 16);
    for (int i = 0; i < 128; ++i) {
        // Bits of x are taken most significant first: i = 0 tests x[0] & 0x80.
        if (x[i / 8] & (0x80 >> (i % 8)))
            for (int k = 0; k < 16; ++k) z[k] ^= v[k];
        // V is multiplied by x: a right shift across the 16 bytes, reduced with 0xE1 in byte 0
        // when a bit falls out.
        const bool lsb = v[15] & 1;
        for (int k = 15; k > 0; --k) v[k] = uint8_t(v[k] >> 1 | v[k - 1] << 7);
        v[0] >>= 1;
        if (lsb) v[0] ^= 0xE1;
    }
    std::memcpy(x, z, 16);
}

void qsnowv::ghash_update(const unsigned char* data, unsigned int len, const unsigned char* h) {
    for (unsigned int off = 0; off < len; off += 16) {
        // A short final block XORs only its own bytes, which acts as zero padding: len 20 gives
        // one full block and then 4 bytes.
        const unsigned int n = len - off < 16 ? len - off : 16;
        for (unsigned int k = 0; k < n; ++k) acc_[k] ^= data[off + k];
        ghash_mult(acc_, h);
    }
}

void qsnowv::ghash_final(unsigned int aadlen, unsigned int len, const unsigned char* h,
                         const unsigned char* mask) {
    // The length block holds the AAD and data bit counts as two big-endian 64-bit words; 20 bytes
    // of AAD puts 160 (0xA0) into acc_[7].
    const uint64_t bits[2] = {uint64_t(aadlen) * 8, uint64_t(len) * 8};
    for (int half = 0; half < 2; ++half)
        for (int k = 0; k < 8; ++k) acc_[8 * half + k] ^= uint8_t(bits[half] >> (56 - 8 * k));
    ghash_mult(acc_, h);
    // The masked accumulator is the tag that result() copies.
    for (int k = 0; k < 16; ++k) acc_[k] ^= mask[k];
}

void qsnowv::xor_keystream(const unsigned char* in, unsigned char* out, unsigned int len) {
    unsigned char z[16];
    // One keystream block per 16 bytes; the unused rest of a short final block is dropped, so the
    // next call starts on a fresh block.
    for (unsigned int off = 0; off < len; off += 16) {
        keystream(z);
        const unsigned int n = len - off < 16 ? len - off : 16;
        for (unsigned int k = 0; k < n; ++k) out[off + k] = in[off + k] ^ z[k];
    }
    CryptoPP::SecureWipeArray(z, sizeof(z));
}

void qsnowv::ProcessData(const unsigned char* in, const unsigned char* aad, int aadlen, unsigned char* out,
                         int len) {
    // Negative lengths, or null buffers with non-zero lengths, are refused and nothing is written.
    if (len < 0 || aadlen < 0 || (len > 0 && (in == nullptr || out == nullptr)) ||
        (aadlen > 0 && aad == nullptr)) {
        std::cerr << "In qsnowv::ProcessData(), invalid buffers for " << len << " data and " << aadlen
                  << " AAD bytes" << std::endl;
        return;
    }
    // A refused object gives zeros for the output and leaves the tag untouched.
    if (!ready_) {
        if (len > 0) std::memset(out, 0, len);
        return;
    }
    const unsigned int n = unsigned(len), naad = unsigned(aadlen);
    unsigned char h[16], mask[16];
    // Every call takes H and then the mask from the first two blocks of its keystream, in GCM mode
    // and otherwise.
    keystream(h);
    keystream(mask);
    // copies first: out may overlap in or aad
    const std::vector<unsigned char> data(in, in + n), ad(aad, aad + naad);
    const bool gcm = mode_ == MODE_GCM;
    if (gcm) ghash_update(ad.data(), naad, h);
    if (direction_ == DIR_ENCRYPT) {
        xor_keystream(data.data(), out, n);
        // Encryption authenticates the ciphertext it has just written.
        if (gcm) ghash_update(out, n, h);
    } else if (gcm) {
        // Decryption authenticates the ciphertext it was given, before decrypting.
        ghash_update(data.data(), n, h);
    }
    if (gcm) ghash_final(naad, n, h, mask);
    // Decrypts from the copy, because out may overlap in.
    if (direction_ != DIR_ENCRYPT) xor_keystream(data.data(), out, n);
    CryptoPP::SecureWipeArray(h, sizeof(h));
    CryptoPP::SecureWipeArray(mask, sizeof(mask));
}

void qsnowv::result(unsigned char* out, unsigned int len) {
    // Copies the tag only into a buffer of exactly TAG_SIZE bytes.
    if (len != TAG_SIZE || out == nullptr) return;
    std::memcpy(out, acc_, TAG_SIZE);
}

}  // namespace Quorvex
