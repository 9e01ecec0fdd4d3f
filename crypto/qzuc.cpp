// ZUC, 128-EEA3 and 128-EIA3 after the ETSI/SAGE reference description
// (documents 1 and 2), and the ZUC-256 keystream and MAC.
#include "qzuc.h"

#include <cryptopp/misc.h>

#include <algorithm>
#include <iostream>

namespace Quorvex {

namespace {

// Applied by F to bytes 3 and 1 of each L1 and L2 result.
const uint8_t S0[256] = {
    0x3E, 0x72, 0x5B, 0x47, 0xCA, 0xE0, 0x00, 0x33, 0x04, 0xD1, 0x54, 0x98, 0x09, 0xB9, 0x6D, 0xCB,
    0x7B, 0x1B, 0xF9, 0x32, 0xAF, 0x9D, 0x6A, 0xA5, 0xB8, 0x2D, 0xFC, 0x1D, 0x08, 0x53, 0x03, 0x90,
    0x4D, 0x4E, 0x84, 0x99, 0xE4, 0xCE, 0xD9, 0x91, 0xDD, 0xB6, 0x85, 0x48, 0x8B, 0x29, 0x6E, 0xAC,
    0xCD, 0xC1, 0xF8, 0x1E, 0x73, 0x43, 0x69, 0xC6, 0xB5, 0xBD, 0xFD, 0x39, 0x63, 0x20, 0xD4, 0x38,
    0x76, 0x7D, 0xB2, 0xA7, 0xCF, 0xED, 0x57, 0xC5, 0xF3, 0x2C, 0xBB, 0x14, 0x21, 0x06, 0x55, 0x9B,
    0xE3, 0xEF, 0x5E, 0x31, 0x4F, 0x7F, 0x5A, 0xA4, 0x0D, 0x82, 0x51, 0x49, 0x5F, 0xBA, 0x58, 0x1C,
    0x4A, 0x16, 0xD5, 0x17, 0xA8, 0x92, 0x24, 0x1F, 0x8C, 0xFF, 0xD8, 0xAE, 0x2E, 0x01, 0xD3, 0xAD,
    0x3B, 0x4B, 0xDA, 0x46, 0xEB, 0xC9, 0xDE, 0x9A, 0x8F, 0x87, 0xD7, 0x3A, 0x80, 0x6F, 0x2F, 0xC8,
    0xB1, 0xB4, 0x37, 0xF7, 0x0A, 0x22, 0x13, 0x28, 0x7C, 0xCC, 0x3C, 0x89, 0xC7, 0xC3, 0x96, 0x56,
    0x07, 0xBF, 0x7E, 0xF0, 0x0B, 0x2B, 0x97, 0x52, 0x35, 0x41, 0x79, 0x61, 0xA6, 0x4C, 0x10, 0xFE,
    0xBC, 0x26, 0x95, 0x88, 0x8A, 0xB0, 0xA3, 0xFB, 0xC0, 0x18, 0x94, 0xF2, 0xE1, 0xE5, 0xE9, 0x5D,
    0xD0, 0xDC, 0x11, 0x66, 0x64, 0x5C, 0xEC, 0x59, 0x42, 0x75, 0x12, 0xF5, 0x74, 0x9C, 0xAA, 0x23,
    0x0E, 0x86, 0xAB, 0xBE, 0x2A, 0x02, 0xE7, 0x67, 0xE6, 0x44, 0xA2, 0x6C, 0xC2, 0x93, 0x9F, 0xF1,
    0xF6, 0xFA, 0x36, 0xD2, 0x50, 0x68, 0x9E, 0x62, 0x71, 0x15, 0x3D, 0xD6, 0x40, 0xC4, 0xE2, 0x0F,
    0x8E, 0x83, 0x77, 0x6B, 0x25, 0x05, 0x3F, 0x0C, 0x30, 0xEA, 0x70, 0xB7, 0xA1, 0xE8, 0xA9, 0x65,
    0x8D, 0x27, 0x1A, 0xDB, 0x81, 0xB3, 0xA0, 0xF4, 0x45, 0x7A, 0x19, 0xDF, 0xEE, 0x78, 0x34, 0x60,
};

// Applied by F to bytes 2 and 0 of each L1 and L2 result.
const uint8_t S1[256] = {
    0x55, 0xC2, 0x63, 0x71, 0x3B, 0xC8, 0x47, 0x86, 0x9F, 0x3C, 0xDA, 0x5B, 0x29, 0xAA, 0xFD, 0x77,
    0x8C, 0xC5, 0x94, 0x0C, 0xA6, 0x1A, 0x13, 0x00, 0xE3, 0xA8, 0x16, 0x72, 0x40, 0xF9, 0xF8, 0x42,
    0x44, 0x26, 0x68, 0x96, 0x81, 0xD9, 0x45, 0x3E, 0x10, 0x76, 0xC6, 0xA7, 0x8B, 0x39, 0x43, 0xE1,
    0x3A, 0xB5, 0x56, 0x2A, 0xC0, 0x6D, 0xB3, 0x05, 0x22, 0x66, 0xBF, 0xDC, 0x0B, 0xFA, 0x62, 0x48,
    0xDD, 0x20, 0x11, 0x06, 0x36, 0xC9, 0xC1, 0xCF, 0xF6, 0x27, 0x52, 0xBB, 0x69, 0xF5, 0xD4, 0x87,
    0x7F, 0x84, 0x4C, 0xD2, 0x9C, 0x57, 0xA4, 0xBC, 0x4F, 0x9A, 0xDF, 0xFE, 0xD6, 0x8D, 0x7A, 0xEB,
    0x2B, 0x53, 0xD8, 0x5C, 0xA1, 0x14, 0x17, 0xFB, 0x23, 0xD5, 0x7D, 0x30, 0x67, 0x73, 0x08, 0x09,
    0xEE, 0xB7, 0x70, 0x3F, 0x61, 0xB2, 0x19, 0x8E, 0x4E, 0xE5, 0x4B, 0x93, 0x8F, 0x5D, 0xDB, 0xA9,
    0xAD, 0xF1, 0xAE, 0x2E, 0xCB, 0x0D, 0xFC, 0xF4, 0x2D, 0x46, 0x6E, 0x1D, 0x97, 0xE8, 0xD1, 0xE9,
    0x4D, 0x37, 0xA5, 0x75, 0x5E, 0x83, 0x9E, 0xAB, 0x82, 0x9D, 0xB9, 0x1C, 0xE0, 0xCD, 0x49, 0x89,
    0x01, 0xB6, 0xBD, 0x58, 0x24, 0xA2, 0x5F, 0x38, 0x78, 0x99, 0x15, 0x90, 0x50, 0xB8, 0x95, 0xE4,
    0xD0, 0x91, 0xC7, 0xCE, 0xED, 0x0F, 0xB4, 0x6F, 0xA0, 0xCC, 0xF0, 0x02, 0x4A, 0x79, 0xC3, 0xDE,
    0xA3, 0xEF, 0xEA, 0x51, 0xE6, 0x6B, 0x18, 0xEC, 0x1B, 0x2C, 0x80, 0xF7, 0x74, 0xE7, 0xFF, 0x21,
    0x5A, 0x6A, 0x54, 0x1E, 0x41, 0x31, 0x92, 0x35, 0xC4, 0x33, 0x07, 0x0A, 0xBA, 0x7E, 0x0E, 0x34,
    0x88, 0xB1, 0x98, 0x7C, 0xF3, 0x3D, 0x60, 0x6C, 0x7B, 0xCA, 0xD3, 0x1F, 0x32, 0x65, 0x04, 0x28,
    0x64, 0xBE, 0x85, 0x9B, 0x2F, 0x59, 0x8A, 0xD7, 0xB0, 0x25, 0xAC, 0xAF, 0x12, 0x03, 0xE2, 0xF2,
};

// 15-bit key-loading constants of ZUC with a 128-bit key.
const uint32_t EK_d[16] = {0x44D7, 0x26BC, 0x626B, 0x135E, 0x5789, 0x35E2, 0x7135, 0x09AF,
                           0x4D78, 0x2F13, 0x6BC4, 0x1AF1, 0x5E26, 0x3C4D, 0x789A, 0x47AC};

// 7-bit loading constants of ZUC-256: keystream, then MACs of 32, 64 and 128 bits.
const uint8_t D256_KEYSTREAM[16] = {0x22, 0x2F, 0x24, 0x2A, 0x6D, 0x40, 0x40, 0x40,
                                    0x40, 0x40, 0x40, 0x40, 0x40, 0x52, 0x10, 0x30};
// setup_256 picks this set for a 4-byte tag.
const uint8_t D256_MAC32[16] = {0x22, 0x2F, 0x25, 0x2A, 0x6D, 0x40, 0x40, 0x40,
                                0x40, 0x40, 0x40, 0x40, 0x40, 0x52, 0x10, 0x30};
// Used for an 8-byte tag.
const uint8_t D256_MAC64[16] = {0x23, 0x2F, 0x24, 0x2A, 0x6D, 0x40, 0x40, 0x40,
                                0x40, 0x40, 0x40, 0x40, 0x40, 0x52, 0x10, 0x30};
// Used for a 16-byte tag, and for any unsupported icvlen.
const uint8_t D256_MAC128[16] = {0x23, 0x2F, 0x25, 0x2A, 0x6D, 0x40, 0x40, 0x40,
                                 0x40, 0x40, 0x40, 0x40, 0x40, 0x52, 0x10, 0x30};

// Rotates x left within 31 bits, which multiplies it by 2^k modulo 2^31 − 1. k must be 1..30:
// rot31(0x40000000, 1) is 1.
inline uint32_t rot31(uint32_t x, unsigned int k) { return ((x << k) | (x >> (31 - k))) & 0x7FFFFFFFu; }

// k must be 1..31, since a shift by 32 is undefined; callers use 2..30.
inline uint32_t rot32(uint32_t x, unsigned int k) { return (x << k) | (x >> (32 - k)); }

// Packs a into bits 30..23, b at bit 16 upwards, c into bits 15..8 and d into bits 7..0.
inline uint32_t make31(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (a << 23) | (b << 16) | (c << 8) | d;
}

// Bit i counts from the most significant bit of each byte: i = 9 reads data[1] & 0x40.
inline bool message_bit(const unsigned char* data, uint64_t i) { return (data[i / 8] >> (7 - i % 8)) & 1; }

}  // namespace

// ---- construction -----------------------------------------------------------

void qzuc::setup_128(dir_t dir, const unsigned char* k, unsigned int klen, const char* who) {
    // Any non-zero direction becomes 1, so it can be shifted into a single IV bit.
    direction = dir ? 1 : 0;
    keylen = klen;
    // On refusal key stays empty; each constructor tests that and leaves kind unset, so both
    // ProcessData overloads refuse the object.
    if (k == nullptr || klen != 16) {
        std::cerr << "In qzuc::" << who << "(), unsupported keylen requested: " << klen << std::endl;
        return;
    }
    key.assign(k, k + 16);
}

// Keystream overload: a bearer of type unsigned char selects it, while unsigned int selects the
// MAC one.
qzuc::qzuc(dir_t dir, const unsigned char* k, unsigned int klen, unsigned int count, unsigned char bearer) {
    setup_128(dir, k, klen, "f8");
    if (key.empty()) return;
    iv.assign(16, 0);
    // COUNT is written big-endian into iv[0..3].
    for (int i = 0; i < 4; ++i) iv[i] = static_cast<uint8_t>(count >> (24 - 8 * i));
    // The bearer fills the top five bits and the direction bit 2: bearer 3 with direction 1 gives
    // 0x18 | 0x04 = 0x1C.
    iv[4] = static_cast<uint8_t>((bearer << 3) | (direction << 2));
    // The second IV half repeats the first: iv[8..15] = iv[0..7].
    std::copy(iv.begin(), iv.begin() + 8, iv.begin() + 8);
    Initialization();
    kind = kind_t::KEYSTREAM;
}

qzuc::qzuc(dir_t dir, const unsigned char* k, unsigned int klen, unsigned int count, unsigned int bearer) {
    // 128-bit MACs are always 4 bytes.
    tagsize = 4;
    setup_128(dir, k, klen, "f9");
    if (key.empty()) return;
    iv.assign(16, 0);
    for (int i = 0; i < 4; ++i) iv[i] = static_cast<uint8_t>(count >> (24 - 8 * i));
    iv[4] = static_cast<uint8_t>(bearer << 3);
    // The second half repeats COUNT and the bearer, with the direction flipped into the top bit of
    // iv[8] and set as the top bit of iv[14]: a COUNT top byte 0x12 with direction 1 gives 0x92.
    iv[8] = static_cast<uint8_t>(iv[0] ^ (direction << 7));
    iv[9] = iv[1];
    iv[10] = iv[2];
    iv[11] = iv[3];
    iv[12] = iv[4];
    iv[14] = static_cast<uint8_t>(direction << 7);
    Initialization();
    kind = kind_t::MAC;
}

qzuc::qzuc(dir_t dir, const unsigned char* k, unsigned int klen, const unsigned char* v, unsigned int ivlen)
    : direction(dir ? 1 : 0) {
    setup_256(k, klen, v, ivlen, 0, false);
}

qzuc::qzuc(dir_t dir, const unsigned char* k, unsigned int klen, const unsigned char* v, unsigned int ivlen,
           unsigned int icvlen)
    : direction(dir ? 1 : 0) {
    setup_256(k, klen, v, ivlen, icvlen, true);
}

void qzuc::setup_256(const unsigned char* k, unsigned int klen, const unsigned char* v, unsigned int ivlen,
                     unsigned int icvlen, bool is_mac) {
    keylen = klen;
    tagsize = is_mac ? icvlen : 0;
    // ZUC-256 needs a 32-byte key and a 25-byte IV; otherwise kind stays unset.
    if (k == nullptr || v == nullptr || klen != 32 || ivlen != 25) {
        std::cerr << "In qzuc::zuc256(), unsupported keylen: " << klen << "and ivlen: " << ivlen
                  << " requested" << std::endl;
        return;
    }
    const uint8_t* constants = D256_KEYSTREAM;
    if (is_mac) {
        // For an unsupported icvlen the 128-bit constants are used, but tagsize keeps the value
        // given, which makes result() refuse to copy.
        switch (icvlen) {
            case 4:
                constants = D256_MAC32;
                break;
            case 8:
                constants = D256_MAC64;
                break;
            case 16:
                constants = D256_MAC128;
                break;
            default:
                std::cerr << "In qzuc::zuc256(), unsupported icvlen: " << icvlen << std::endl;
                constants = D256_MAC128;
        }
    }
    // d supplies the 7-bit field of each cell in Initialization.
    std::copy(constants, constants + 16, d);
    key.assign(k, k + 32);
    iv.assign(v, v + 25);
    Initialization();
    kind = is_mac ? kind_t::MAC : kind_t::KEYSTREAM;
}

qzuc::~qzuc() {
    // Key material and generator state do not outlive the object.
    if (!key.empty()) CryptoPP::SecureWipeArray(key.data(), key.size());
    CryptoPP::SecureWipeArray(s, 16);
    CryptoPP::SecureWipeArray(&R1, 1);
    CryptoPP::SecureWipeArray(&R2, 1);
}

// ---- generator --------------------------------------------------------------

uint32_t qzuc::AddM(uint32_t a, uint32_t b) {
    // Addition modulo 2^31 − 1. Both operands are below 2^31, so the sum fits in 32 bits and its
    // carry is folded back in: 0x7FFFFFFE + 0x7FFFFFFE = 0xFFFFFFFC gives 0x7FFFFFFC + 1 =
    // 0x7FFFFFFD.
    const uint32_t c = a + b;
    return (c & 0x7FFFFFFFu) + (c >> 31);
}

uint32_t qzuc::L1(uint32_t X) { return X ^ rot32(X, 2) ^ rot32(X, 10) ^ rot32(X, 18) ^ rot32(X, 24); }

uint32_t qzuc::L2(uint32_t X) { return X ^ rot32(X, 8) ^ rot32(X, 14) ^ rot32(X, 22) ^ rot32(X, 30); }

// Computes (1 + 2^8)·s0 + 2^20·s4 + 2^21·s10 + 2^17·s13 + 2^15·s15 modulo 2^31 − 1, each power
// coming from a rot31.
uint32_t qzuc::feedback() const {
    uint32_t f = s[0];
    f = AddM(f, rot31(s[0], 8));
    f = AddM(f, rot31(s[4], 20));
    f = AddM(f, rot31(s[10], 21));
    f = AddM(f, rot31(s[13], 17));
    return AddM(f, rot31(s[15], 15));
}

void qzuc::shift_in(uint32_t v) {
    for (int i = 0; i < 15; ++i) s[i] = s[i + 1];
    s[15] = v;
}

// Initialisation mode also adds u, the 31-bit F output.
void qzuc::LFSRWithInitialisationMode(uint32_t u) { shift_in(AddM(feedback(), u)); }

void qzuc::LFSRWithWorkMode() { shift_in(feedback()); }

void qzuc::BitReorganization() {
    // "High 16" of a 31-bit cell means bits 30..15. X0 = high(s15) || low(s14), X1 = low(s11) ||
    // high(s9), X2 = low(s7) || high(s5), X3 = low(s2) || high(s0).
    X0 = ((s[15] & 0x7FFF8000u) << 1) | (s[14] & 0xFFFF);
    X1 = ((s[11] & 0xFFFF) << 16) | (s[9] >> 15);
    X2 = ((s[7] & 0xFFFF) << 16) | (s[5] >> 15);
    X3 = ((s[2] & 0xFFFF) << 16) | (s[0] >> 15);
}

uint32_t qzuc::F() {
    // W uses R1 and R2 from before this step; the + is addition mod 2^32.
    const uint32_t W = (X0 ^ R1) + R2;
    const uint32_t W1 = R1 + X1;
    const uint32_t W2 = R2 ^ X2;
    // u joins W1's low half with W2's high half, and v joins W2's low half with W1's high half.
    const uint32_t u = L1((W1 << 16) | (W2 >> 16));
    const uint32_t v = L2((W2 << 16) | (W1 >> 16));
    // The new R1 and R2 are the S-box layer over L1(u) and L2(v).
    R1 = (uint32_t(S0[u >> 24]) << 24) | (uint32_t(S1[(u >> 16) & 0xFF]) << 16) |
         (uint32_t(S0[(u >> 8) & 0xFF]) << 8) | S1[u & 0xFF];
    R2 = (uint32_t(S0[v >> 24]) << 24) | (uint32_t(S1[(v >> 16) & 0xFF]) << 16) |
         (uint32_t(S0[(v >> 8) & 0xFF]) << 8) | S1[v & 0xFF];
    return W;
}

void qzuc::Initialization() {
    if (keylen == 16) {
        // Each cell for a 128-bit key is key byte || 15-bit constant || IV byte.
        for (int i = 0; i < 16; ++i) s[i] = make31(key[i], 0, 0, iv[i]) | (EK_d[i] << 8);
    } else if (keylen == 32) {
        // The caller's IV is read back to front: its last byte is iv0.
        auto IV = [this](int j) -> uint32_t { return iv[24 - j]; };
        auto IV6 = [&IV](int j) -> uint32_t { return IV(j) & 0x3F; };  // iv17..iv24 are 6-bit
        const uint8_t* k = key.data();
        s[0] = make31(k[0], d[0], k[21], k[16]);
        s[1] = make31(k[1], d[1], k[22], k[17]);
        s[2] = make31(k[2], d[2], k[23], k[18]);
        s[3] = make31(k[3], d[3], k[24], k[19]);
        s[4] = make31(k[4], d[4], k[25], k[20]);
        s[5] = make31(IV(0), d[5] | IV6(17), k[5], k[26]);
        s[6] = make31(IV(1), d[6] | IV6(18), k[6], k[27]);
        s[7] = make31(IV(10), d[7] | IV6(19), k[7], IV(2));
        s[8] = make31(k[8], d[8] | IV6(20), IV(3), IV(11));
        s[9] = make31(k[9], d[9] | IV6(21), IV(12), IV(4));
        s[10] = make31(IV(5), d[10] | IV6(22), k[10], k[28]);
        s[11] = make31(k[11], d[11] | IV6(23), IV(6), IV(13));
        s[12] = make31(k[12], d[12] | IV6(24), IV(7), IV(14));
        s[13] = make31(k[13], d[13], IV(15), IV(8));
        // Key byte 31 is split: its high nibble goes into the constant field of s14 and its low
        // nibble into that of s15.
        s[14] = make31(k[14], d[14] | (k[31] >> 4), IV(16), IV(9));
        s[15] = make31(k[15], d[15] | (k[31] & 0x0F), k[30], k[29]);
    } else {
        std::cerr << "In qzuc::Initialization(), unsupported keylen: " << keylen << std::endl;
        return;
    }
    // Both FSM registers start at zero for every key size.
    R1 = R2 = 0;
    for (int i = 0; i < 32; ++i) {
        BitReorganization();
        // 32 rounds, each feeding F's output shifted down to 31 bits back into the LFSR.
        LFSRWithInitialisationMode(F() >> 1);
    }
    // ZUC-256 discards one working step here, once; 128-bit objects do so at each
    // GenerateKeystream call instead.
    if (keylen == 32) {
        BitReorganization();
        F();
        LFSRWithWorkMode();
    }
}

void qzuc::GenerateKeystream(uint32_t* z, uint64_t n) {
    if (keylen == 16) {  // 128-bit objects discard one working step at every call
        BitReorganization();
        F();
        LFSRWithWorkMode();
    }
    for (uint64_t i = 0; i < n; ++i) {
        BitReorganization();
        // Each keystream word is F's output XORed with X3.
        z[i] = F() ^ X3;
        LFSRWithWorkMode();
    }
}

uint32_t qzuc::get_word(const uint32_t* z, uint64_t i) {
    const uint64_t j = i / 32;
    const unsigned int k = unsigned(i % 32);
    // Returns the 32 keystream bits starting at bit i, and reads z[j + 1] only when i is not
    // word-aligned, since a shift by 32 would be undefined. i = 40 gives z[1] << 8 | z[2] >> 24.
    return k == 0 ? z[j] : (z[j] << k) | (z[j + 1] >> (32 - k));
}

// Bit i counts from the most significant bit.
uint8_t qzuc::get_bit(uint32_t word, unsigned int i) { return static_cast<uint8_t>((word >> (31 - i)) & 1); }

// ---- confidentiality and integrity ------------------------------------------

void qzuc::ProcessData(const unsigned char* in, unsigned char* out, unsigned int length) {
    if (kind != kind_t::KEYSTREAM) {
        std::cerr << "In qzuc::ProcessData(), no keystream: the object was built without a valid key and IV "
                     "or as a MAC"
                  << std::endl;
        return;
    }
    // length is in bits: 20 bits cover 3 bytes and one keystream word. The last byte is XORed
    // whole, bits past the length included.
    const uint64_t nbytes = (uint64_t(length) + 7) / 8;
    std::vector<uint32_t> z((nbytes + 3) / 4);
    GenerateKeystream(z.data(), z.size());
    for (uint64_t i = 0; i < nbytes; ++i)
        out[i] = static_cast<unsigned char>(in[i] ^ (z[i / 4] >> (24 - 8 * (i % 4))));
    CryptoPP::SecureWipeArray(z.data(), z.size());
}

void qzuc::ProcessData(const unsigned char* data, unsigned int length) {
    if (kind != kind_t::MAC) {
        std::cerr
            << "In qzuc::ProcessData(), no MAC: the object was built without a valid key and IV or as a "
               "keystream"
            << std::endl;
        return;
    }
    // The keystream has already moved on, so a second MAC from the same object would not restart
    // it.
    if (mac_done) {
        std::cerr << "In qzuc::ProcessData(), a MAC object computes one MAC; call ignored" << std::endl;
        return;
    }
    mac_done = true;
    if (keylen == 16)
        mac_128(data, length);
    else
        mac_256(data, length);
}

void qzuc::mac_128(const unsigned char* data, unsigned int length) {
    // Length words plus two: 100 bits gives 4 + 2 = 6, covering the word read at bit length and
    // the final word z[L − 1].
    const uint64_t L = (uint64_t(length) + 31) / 32 + 2;
    std::vector<uint32_t> z(L);
    GenerateKeystream(z.data(), L);
    uint32_t T = 0;
    for (uint64_t i = 0; i < length; ++i)
        if (message_bit(data, i)) T ^= get_word(z.data(), i);
    T ^= get_word(z.data(), length) ^ z[L - 1];
    // The tag is written big-endian.
    for (int i = 0; i < 4; ++i) mac[i] = static_cast<uint8_t>(T >> (24 - 8 * i));
    CryptoPP::SecureWipeArray(z.data(), z.size());
}

void qzuc::mac_256(const unsigned char* data, unsigned int length) {
    // A tag size without constants of its own was built with those of the 128-bit tag.
    const unsigned int words = (tagsize == 4 || tagsize == 8) ? tagsize / 4 : 4;
    const uint64_t t = 32 * words;
    // Two tag widths plus the message, in whole words: a 4-byte tag over 100 bits gives (64 + 100
    // + 31) / 32 = 6 words.
    const uint64_t L = (2 * t + length + 31) / 32;
    std::vector<uint32_t> z(L);
    GenerateKeystream(z.data(), L);
    uint32_t T[4];
    // The tag starts as the first words words of keystream, and the message windows begin t bits
    // later.
    for (unsigned int j = 0; j < words; ++j) T[j] = z[j];
    for (uint64_t i = 0; i < length; ++i)
        if (message_bit(data, i))
            for (unsigned int j = 0; j < words; ++j) T[j] ^= get_word(z.data(), t + i + 32 * j);
    // The window at bit t + length finishes each tag word.
    for (unsigned int j = 0; j < words; ++j) T[j] ^= get_word(z.data(), t + length + 32 * j);
    for (unsigned int j = 0; j < words; ++j)
        for (int b = 0; b < 4; ++b) mac[4 * j + b] = static_cast<uint8_t>(T[j] >> (24 - 8 * b));
    CryptoPP::SecureWipeArray(z.data(), z.size());
}

void qzuc::result(unsigned char* out) const {
    // A 128-bit object always returns its 4-byte tag.
    if (keylen == 16) {
        std::copy(mac, mac + 4, out);
        return;
    }
    // An unsupported tag size prints a message and leaves out untouched.
    if (tagsize != 4 && tagsize != 8 && tagsize != 16) {
        std::cerr << "In qzuc::result(), invalid ICVLEN requested: " << tagsize << std::endl;
        return;
    }
    std::copy(mac, mac + tagsize, out);
}

}  // namespace Quorvex
