// SNOW 3G and the f8/f9 algorithms, following the ETSI/SAGE reference
// description of UEA2 and UIA2 (documents 1 and 2).
#include "qsnow3g.h"

#include <cryptopp/misc.h>

#include <array>
#include <iostream>

namespace Quorvex {

namespace {

// SR: the Rijndael S-box.
const uint8_t SR[256] = {
    0x63, 0x7C, 0x77, 0x7B, 0xF2, 0x6B, 0x6F, 0xC5, 0x30, 0x01, 0x67, 0x2B, 0xFE, 0xD7, 0xAB, 0x76,
    0xCA, 0x82, 0xC9, 0x7D, 0xFA, 0x59, 0x47, 0xF0, 0xAD, 0xD4, 0xA2, 0xAF, 0x9C, 0xA4, 0x72, 0xC0,
    0xB7, 0xFD, 0x93, 0x26, 0x36, 0x3F, 0xF7, 0xCC, 0x34, 0xA5, 0xE5, 0xF1, 0x71, 0xD8, 0x31, 0x15,
    0x04, 0xC7, 0x23, 0xC3, 0x18, 0x96, 0x05, 0x9A, 0x07, 0x12, 0x80, 0xE2, 0xEB, 0x27, 0xB2, 0x75,
    0x09, 0x83, 0x2C, 0x1A, 0x1B, 0x6E, 0x5A, 0xA0, 0x52, 0x3B, 0xD6, 0xB3, 0x29, 0xE3, 0x2F, 0x84,
    0x53, 0xD1, 0x00, 0xED, 0x20, 0xFC, 0xB1, 0x5B, 0x6A, 0xCB, 0xBE, 0x39, 0x4A, 0x4C, 0x58, 0xCF,
    0xD0, 0xEF, 0xAA, 0xFB, 0x43, 0x4D, 0x33, 0x85, 0x45, 0xF9, 0x02, 0x7F, 0x50, 0x3C, 0x9F, 0xA8,
    0x51, 0xA3, 0x40, 0x8F, 0x92, 0x9D, 0x38, 0xF5, 0xBC, 0xB6, 0xDA, 0x21, 0x10, 0xFF, 0xF3, 0xD2,
    0xCD, 0x0C, 0x13, 0xEC, 0x5F, 0x97, 0x44, 0x17, 0xC4, 0xA7, 0x7E, 0x3D, 0x64, 0x5D, 0x19, 0x73,
    0x60, 0x81, 0x4F, 0xDC, 0x22, 0x2A, 0x90, 0x88, 0x46, 0xEE, 0xB8, 0x14, 0xDE, 0x5E, 0x0B, 0xDB,
    0xE0, 0x32, 0x3A, 0x0A, 0x49, 0x06, 0x24, 0x5C, 0xC2, 0xD3, 0xAC, 0x62, 0x91, 0x95, 0xE4, 0x79,
    0xE7, 0xC8, 0x37, 0x6D, 0x8D, 0xD5, 0x4E, 0xA9, 0x6C, 0x56, 0xF4, 0xEA, 0x65, 0x7A, 0xAE, 0x08,
    0xBA, 0x78, 0x25, 0x2E, 0x1C, 0xA6, 0xB4, 0xC6, 0xE8, 0xDD, 0x74, 0x1F, 0x4B, 0xBD, 0x8B, 0x8A,
    0x70, 0x3E, 0xB5, 0x66, 0x48, 0x03, 0xF6, 0x0E, 0x61, 0x35, 0x57, 0xB9, 0x86, 0xC1, 0x1D, 0x9E,
    0xE1, 0xF8, 0x98, 0x11, 0x69, 0xD9, 0x8E, 0x94, 0x9B, 0x1E, 0x87, 0xE9, 0xCE, 0x55, 0x28, 0xDF,
    0x8C, 0xA1, 0x89, 0x0D, 0xBF, 0xE6, 0x42, 0x68, 0x41, 0x99, 0x2D, 0x0F, 0xB0, 0x54, 0xBB, 0x16,
};

// SQ: the Dickson-polynomial S-box of SNOW 3G.
const uint8_t SQ[256] = {
    0x25, 0x24, 0x73, 0x67, 0xD7, 0xAE, 0x5C, 0x30, 0xA4, 0xEE, 0x6E, 0xCB, 0x7D, 0xB5, 0x82, 0xDB,
    0xE4, 0x8E, 0x48, 0x49, 0x4F, 0x5D, 0x6A, 0x78, 0x70, 0x88, 0xE8, 0x5F, 0x5E, 0x84, 0x65, 0xE2,
    0xD8, 0xE9, 0xCC, 0xED, 0x40, 0x2F, 0x11, 0x28, 0x57, 0xD2, 0xAC, 0xE3, 0x4A, 0x15, 0x1B, 0xB9,
    0xB2, 0x80, 0x85, 0xA6, 0x2E, 0x02, 0x47, 0x29, 0x07, 0x4B, 0x0E, 0xC1, 0x51, 0xAA, 0x89, 0xD4,
    0xCA, 0x01, 0x46, 0xB3, 0xEF, 0xDD, 0x44, 0x7B, 0xC2, 0x7F, 0xBE, 0xC3, 0x9F, 0x20, 0x4C, 0x64,
    0x83, 0xA2, 0x68, 0x42, 0x13, 0xB4, 0x41, 0xCD, 0xBA, 0xC6, 0xBB, 0x6D, 0x4D, 0x71, 0x21, 0xF4,
    0x8D, 0xB0, 0xE5, 0x93, 0xFE, 0x8F, 0xE6, 0xCF, 0x43, 0x45, 0x31, 0x22, 0x37, 0x36, 0x96, 0xFA,
    0xBC, 0x0F, 0x08, 0x52, 0x1D, 0x55, 0x1A, 0xC5, 0x4E, 0x23, 0x69, 0x7A, 0x92, 0xFF, 0x5B, 0x5A,
    0xEB, 0x9A, 0x1C, 0xA9, 0xD1, 0x7E, 0x0D, 0xFC, 0x50, 0x8A, 0xB6, 0x62, 0xF5, 0x0A, 0xF8, 0xDC,
    0x03, 0x3C, 0x0C, 0x39, 0xF1, 0xB8, 0xF3, 0x3D, 0xF2, 0xD5, 0x97, 0x66, 0x81, 0x32, 0xA0, 0x00,
    0x06, 0xCE, 0xF6, 0xEA, 0xB7, 0x17, 0xF7, 0x8C, 0x79, 0xD6, 0xA7, 0xBF, 0x8B, 0x3F, 0x1F, 0x53,
    0x63, 0x75, 0x35, 0x2C, 0x60, 0xFD, 0x27, 0xD3, 0x94, 0xA5, 0x7C, 0xA1, 0x05, 0x58, 0x2D, 0xBD,
    0xD9, 0xC7, 0xAF, 0x6B, 0x54, 0x0B, 0xE0, 0x38, 0x04, 0xC8, 0x9D, 0xE7, 0x14, 0xB1, 0x87, 0x9C,
    0xDF, 0x6F, 0xF9, 0xDA, 0x2A, 0xC4, 0x59, 0x16, 0x74, 0x91, 0xAB, 0x26, 0x61, 0x76, 0x34, 0x2B,
    0xAD, 0x99, 0xFB, 0x72, 0xEC, 0x33, 0x12, 0xDE, 0x98, 0x3B, 0xC0, 0x9B, 0x3E, 0x18, 0x10, 0x3A,
    0x56, 0xE1, 0x77, 0xC9, 0x1E, 0x9E, 0x95, 0xA3, 0x90, 0x19, 0xA8, 0x6C, 0x09, 0xD0, 0xF0, 0x86,
};

// MULalpha and DIValpha are called twice per LFSR clock; their products are
// tabulated once from the definitions.
struct AlphaTables {
    // Each table entry packs four bytes, most significant first, for one input byte. mul[c] holds
    // c times x to the powers 23, 245, 48 and 239, and div[c] holds c times x to the powers 16,
    // 39, 6 and 64. All products are taken in the field whose reduction byte is 0xA9.
    std::array<uint32_t, 256> mul{}, div{};
    AlphaTables() {
        for (unsigned int c = 0; c < 256; ++c) {
            const uint8_t b = static_cast<uint8_t>(c);
            mul[c] = (uint32_t(qsnow3g::MULxPOW(b, 23, 0xA9)) << 24) |
                     (uint32_t(qsnow3g::MULxPOW(b, 245, 0xA9)) << 16) |
                     (uint32_t(qsnow3g::MULxPOW(b, 48, 0xA9)) << 8) | qsnow3g::MULxPOW(b, 239, 0xA9);
            div[c] = (uint32_t(qsnow3g::MULxPOW(b, 16, 0xA9)) << 24) |
                     (uint32_t(qsnow3g::MULxPOW(b, 39, 0xA9)) << 16) |
                     (uint32_t(qsnow3g::MULxPOW(b, 6, 0xA9)) << 8) | qsnow3g::MULxPOW(b, 64, 0xA9);
        }
    }
};

// The function-local static builds both tables on the first call, under C++11's one-time
// initialisation. Later calls to MULalpha or DIValpha only read them.
const AlphaTables& alpha() {
    static const AlphaTables tables;
    return tables;
}

// Reads four bytes as one word, most significant first, so bytes 00 01 02 03 give 0x00010203.
uint32_t load_be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Mixing step shared by S1 and S2: the column of an AES-like MixColumns over
// the S-box outputs, with the field's reduction byte c.
uint32_t mix(const uint8_t* box, uint32_t w, uint8_t c) {
    // Each byte of w passes through the S-box, a0 from the top byte. A term MULx(a, c) ^ a is the
    // product 3·a, so r0 = 2·a0 + a1 + a2 + 3·a3, and each later row rotates these coefficients
    // one place to the right.
    const uint8_t a0 = box[(w >> 24) & 0xFF], a1 = box[(w >> 16) & 0xFF];
    const uint8_t a2 = box[(w >> 8) & 0xFF], a3 = box[w & 0xFF];
    const uint8_t r0 = qsnow3g::MULx(a0, c) ^ a1 ^ a2 ^ qsnow3g::MULx(a3, c) ^ a3;
    const uint8_t r1 = qsnow3g::MULx(a0, c) ^ a0 ^ qsnow3g::MULx(a1, c) ^ a2 ^ a3;
    const uint8_t r2 = a0 ^ qsnow3g::MULx(a1, c) ^ a1 ^ qsnow3g::MULx(a2, c) ^ a3;
    const uint8_t r3 = a0 ^ a1 ^ qsnow3g::MULx(a2, c) ^ a2 ^ qsnow3g::MULx(a3, c);
    return (uint32_t(r0) << 24) | (uint32_t(r1) << 16) | (uint32_t(r2) << 8) | r3;
}

}  // namespace

// ---- field arithmetic -------------------------------------------------------

uint8_t qsnow3g::MULx(uint8_t V, uint8_t c) {
    // Shifts V left one bit and XORs in c only when the bit shifted out was set, which is
    // multiplication by x modulo the field polynomial. For example, MULx(0x80, 0x1B) gives 0x1B
    // and MULx(0x57, 0x1B) gives 0xAE.
    return static_cast<uint8_t>((V & 0x80) ? ((V << 1) ^ c) : (V << 1));
}

// Applies MULx i times, so i = 0 returns V unchanged. Because i is a byte, the exponent is at most
// 255; the tables use exponents up to 245.
uint8_t qsnow3g::MULxPOW(uint8_t V, uint8_t i, uint8_t c) {
    for (; i > 0; --i) V = MULx(V, c);
    return V;
}

uint32_t qsnow3g::MULalpha(uint8_t c) { return alpha().mul[c]; }

uint32_t qsnow3g::DIValpha(uint8_t c) { return alpha().div[c]; }

// S1 uses the Rijndael box with reduction byte 0x1B, and S2 below uses SQ with 0x69. Both share
// the same mixing rows.
uint32_t qsnow3g::S1(uint32_t w) { return mix(SR, w, 0x1B); }

uint32_t qsnow3g::S2(uint32_t w) { return mix(SQ, w, 0x69); }

// This is the 64-bit form of MULx: the value shifts left and c is XORed in when the top bit falls
// out.
uint64_t qsnow3g::MUL64x(uint64_t V, uint64_t c) {
    return (V & 0x8000000000000000ULL) ? ((V << 1) ^ c) : (V << 1);
}

uint64_t qsnow3g::MUL64xPOW(uint64_t V, uint8_t i, uint64_t c) {
    for (; i > 0; --i) V = MUL64x(V, c);
    return V;
}

uint64_t qsnow3g::MUL64(uint64_t V, uint64_t P, uint64_t c) {
    // Sum of MUL64xPOW(V, i, c) over the set bits i of P, with the powers
    // carried from one bit to the next.
    uint64_t result = 0;
    // Bit i of P adds V·x^i. V is advanced once per bit, so only 64 MUL64x steps run rather than
    // one MUL64xPOW call per bit. For example, P = 5 gives V XOR V·x^2.
    for (int i = 0; i < 64; ++i) {
        if ((P >> i) & 1) result ^= V;
        V = MUL64x(V, c);
    }
    return result;
}

uint32_t qsnow3g::mask32bit(unsigned int n) {
    // The n most significant bits are set, so n = 3 gives 0xE0000000. The n == 0 case returns
    // early because a shift by 32 would be undefined.
    if (n == 0) return 0;
    if (n >= 32) return 0xFFFFFFFFu;
    return 0xFFFFFFFFu << (32 - n);
}

// ---- construction -----------------------------------------------------------

bool qsnow3g::load_key(const unsigned char* key, unsigned int keylen) {
    // keywords is set before the checks, so it holds keylen / 4 even for a refused key. Key bytes
    // 0 to 3 become K[3] and bytes 12 to 15 become K[0].
    keywords = keylen / 4;
    if (key == nullptr || keylen != 16) {
        std::cerr << "In qsnow3g(), unsupported keylen requested: " << keylen << ", should be 16 bytes"
                  << std::endl;
        return false;
    }
    for (int i = 0; i < 4; ++i) K[3 - i] = load_be32(key + 4 * i);
    return true;
}

qsnow3g::qsnow3g(dir_t dir, const unsigned char* key, unsigned int keylen, unsigned int count,
                 unsigned char bearer)
    : direction(dir ? 1 : 0) {
    // On a refused key the constructor returns before Initialize runs and before kind becomes
    // KEYSTREAM. ProcessData then refuses to encrypt.
    if (!load_key(key, keylen)) return;
    IV[3] = count;
    // The low five bits of bearer go to bits 31 to 27 and the direction bit to bit 26. IV[3] and
    // IV[1] both carry count, and IV[0] repeats IV[2].
    IV[2] = (uint32_t(bearer & 0x1F) << 27) | (uint32_t(direction) << 26);
    IV[1] = count;
    IV[0] = IV[2];
    Initialize();
    kind = kind_t::KEYSTREAM;
}

qsnow3g::qsnow3g(dir_t dir, const unsigned char* key, unsigned int keylen, unsigned int count,
                 unsigned int fresh)
    : direction(dir ? 1 : 0) {
    if (!load_key(key, keylen)) return;
    IV[3] = count;
    IV[2] = fresh;
    // The direction bit is XORed into bit 31 of count for IV[1] and into bit 15 of fresh for
    // IV[0]. IV[3] and IV[2] carry the values unchanged.
    IV[1] = count ^ (uint32_t(direction) << 31);
    IV[0] = fresh ^ (uint32_t(direction) << 15);
    Initialize();
    kind = kind_t::MAC;
}

qsnow3g::qsnow3g(dir_t dir, const unsigned int* context, unsigned int len) : direction(dir ? 1 : 0) {
    // It expects the 19-word layout that context() writes: s[0] to s[15], then R1, R2 and R3. This
    // path restores the generator directly, without a key or an initialisation run.
    if (context == nullptr || len != CONTEXT_WORDS) {
        std::cerr << "In qsnow3g(), invalid context constructor length, should be 19 words" << std::endl;
        return;
    }
    for (int i = 0; i < 16; ++i) s[i] = context[i];
    R1 = context[16];
    R2 = context[17];
    R3 = context[18];
    kind = kind_t::KEYSTREAM;
}

qsnow3g::~qsnow3g() {
    // Key material and generator state do not outlive the object.
    CryptoPP::SecureWipeArray(K, 4);
    CryptoPP::SecureWipeArray(IV, 4);
    CryptoPP::SecureWipeArray(s, 16);
    CryptoPP::SecureWipeArray(&R1, 1);
    CryptoPP::SecureWipeArray(&R2, 1);
    CryptoPP::SecureWipeArray(&R3, 1);
}

// out must have room for 19 words, in the order that the context constructor reads them back.
void qsnow3g::context(unsigned int* out) const {
    for (int i = 0; i < 16; ++i) out[i] = s[i];
    out[16] = R1;
    out[17] = R2;
    out[18] = R3;
}

// ---- generator --------------------------------------------------------------

uint32_t qsnow3g::feedback() const {
    // The feedback word is s0 shifted left a byte, XORed with MULalpha of s0's top byte, with s2,
    // with s11 shifted right a byte, and with DIValpha of s11's low byte.
    return ((s[0] << 8) & 0xFFFFFF00u) ^ MULalpha(uint8_t(s[0] >> 24)) ^ s[2] ^ ((s[11] >> 8) & 0x00FFFFFFu) ^
           DIValpha(uint8_t(s[11] & 0xFF));
}

void qsnow3g::shift_in(uint32_t v) {
    // s[0] leaves the register and v enters at s[15].
    for (int i = 0; i < 15; ++i) s[i] = s[i + 1];
    s[15] = v;
}

void qsnow3g::ClockLFSRInitializationMode(uint32_t F) { shift_in(feedback() ^ F); }

void qsnow3g::ClockLFSRKeyStreamMode() { shift_in(feedback()); }

uint32_t qsnow3g::ClockFSM() {
    // F and r are both taken from the old registers. R3 is updated before R2 because it needs R2's
    // old value, and R2 in turn needs R1's old value. Additions wrap modulo 2^32.
    const uint32_t F = (s[15] + R1) ^ R2;
    const uint32_t r = R2 + (R3 ^ s[5]);
    R3 = S2(R2);
    R2 = S1(R1);
    R1 = r;
    return F;
}

void qsnow3g::Initialize() {
    // The LFSR is loaded from the four key words, some of them complemented, with the IV words
    // mixed into s[15], s[12], s[10] and s[9]. The FSM registers start at zero.
    s[15] = K[3] ^ IV[0];
    s[14] = K[2];
    s[13] = K[1];
    s[12] = K[0] ^ IV[1];
    s[11] = K[3] ^ 0xFFFFFFFFu;
    s[10] = K[2] ^ 0xFFFFFFFFu ^ IV[2];
    s[9] = K[1] ^ 0xFFFFFFFFu ^ IV[3];
    s[8] = K[0] ^ 0xFFFFFFFFu;
    s[7] = K[3];
    s[6] = K[2];
    s[5] = K[1];
    s[4] = K[0];
    s[3] = K[3] ^ 0xFFFFFFFFu;
    s[2] = K[2] ^ 0xFFFFFFFFu;
    s[1] = K[1] ^ 0xFFFFFFFFu;
    s[0] = K[0] ^ 0xFFFFFFFFu;
    R1 = R2 = R3 = 0;
    // For 32 clocks the FSM output is fed back into the LFSR instead of being emitted.
    for (int i = 0; i < 32; ++i) ClockLFSRInitializationMode(ClockFSM());
}

void qsnow3g::discard_word() {
    // One keystream-mode clock runs and its output is thrown away, before any word is used.
    ClockFSM();
    ClockLFSRKeyStreamMode();
}

uint32_t qsnow3g::next_word() {
    // The output word needs s[0] from before the LFSR clock that follows.
    const uint32_t z = ClockFSM() ^ s[0];
    ClockLFSRKeyStreamMode();
    return z;
}

void qsnow3g::GenerateKeystream(unsigned int n, uint32_t* z) {
    // z must hold n words. Each call discards one word first, so two calls on one object do not
    // give one continuous keystream.
    discard_word();
    for (unsigned int t = 0; t < n; ++t) z[t] = next_word();
}

// ---- f8 and f9 --------------------------------------------------------------

void qsnow3g::ProcessData(const unsigned char* in, unsigned char* out, int length) {
    // length is in bits. A refused key, or the f9 form, leaves the output buffer untouched.
    if (kind != kind_t::KEYSTREAM) {
        std::cerr << "In qsnow3g::ProcessData(), no f8 keystream: the object was built without a valid key, "
                     "context or in its f9 form"
                  << std::endl;
        return;
    }
    if (length < 0) {
        std::cerr << "In qsnow3g::ProcessData(), invalid length in bits: " << length << std::endl;
        return;
    }
    // The keystream is produced word by word rather than into one buffer of
    // the message's size; the words are those GenerateKeystream would give.
    const uint64_t nbytes = (uint64_t(length) + 7) / 8;
    discard_word();
    uint32_t z = 0;
    for (uint64_t i = 0; i < nbytes; ++i) {
        if (i % 4 == 0) z = next_word();
        out[i] = static_cast<unsigned char>(in[i] ^ (z >> (24 - 8 * (i % 4))));
    }
}

void qsnow3g::ProcessData(const unsigned char* data, unsigned long long length) {
    if (kind != kind_t::MAC) {
        std::cerr << "In qsnow3g::ProcessData(), no f9 integrity: the object was built without a valid key "
                     "or in its f8 form"
                  << std::endl;
        return;
    }
    // mac_done is set only after the empty-message check passes. A refused call therefore does not
    // use up the object's single MAC.
    if (mac_done) {
        std::cerr << "In qsnow3g::ProcessData(), f9 computes one MAC-I per object; call ignored" << std::endl;
        return;
    }
    // UIA2 defines no block for an empty message (3GPP messages carry at least one bit).
    if (length == 0) {
        std::cerr << "In qsnow3g::ProcessData(), f9 needs a message of at least 1 bit" << std::endl;
        return;
    }
    mac_done = true;

    uint32_t z[5];
    // z0 and z1 form P, z2 and z3 form Q, and z4 masks the final result. Five words are drawn
    // after the one discarded word.
    GenerateKeystream(5, z);
    const uint64_t P = (uint64_t(z[0]) << 32) | z[1];
    const uint64_t Q = (uint64_t(z[2]) << 32) | z[3];

    const uint64_t nbytes = length / 8 + (length % 8 != 0);
    auto block = [&](uint64_t b) {  // 64-bit block b, big-endian, zero past the message bytes
        uint64_t v = 0;
        for (uint64_t j = 0; j < 8; ++j) {
            const uint64_t at = 8 * b + j;
            v = (v << 8) | (at < nbytes ? data[at] : 0);
        }
        return v;
    };

    // D is the number of 64-bit blocks, plus one for the length. For 100 bits, D = 3: block 0 is
    // folded in whole and block 1 only in part.
    const uint64_t D = length / 64 + (length % 64 != 0) + 1;
    uint64_t EVAL = 0;
    for (uint64_t i = 0; i + 2 < D; ++i) EVAL = MUL64(EVAL ^ block(i), P, 0x1B);

    // For 100 bits rem is 36, so the mask keeps the top 32 bits and then mask32bit(4) =
    // 0xF0000000. A multiple of 64 keeps the whole last block.
    const unsigned int rem = (length % 64 == 0) ? 64 : unsigned(length % 64);
    const uint64_t mask =
        rem <= 32 ? (uint64_t(mask32bit(rem)) << 32) : ((uint64_t(0xFFFFFFFFu) << 32) | mask32bit(rem - 32));
    EVAL = MUL64(EVAL ^ (block(D - 2) & mask), P, 0x1B);

    // The bit length is XORed in as the final block and multiplied by Q. The top 32 bits, XORed
    // with z4, form MAC-I, which is stored most significant byte first.
    EVAL ^= length;
    EVAL = MUL64(EVAL, Q, 0x1B);
    const uint32_t mac = uint32_t(EVAL >> 32) ^ z[4];
    for (int i = 0; i < 4; ++i) mac_i[i] = static_cast<uint8_t>(mac >> (24 - 8 * i));
}

void qsnow3g::result(unsigned char* out) const {
    // out must have room for the four MAC-I bytes.
    for (int i = 0; i < 4; ++i) out[i] = mac_i[i];
}

}  // namespace Quorvex
