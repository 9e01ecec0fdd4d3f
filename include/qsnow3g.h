// SNOW 3G keystream generator with the 3GPP algorithms built on it:
// f8 (UEA2 / 128-EEA1) confidentiality and f9 (UIA2 / 128-EIA1) integrity.
// Message lengths are in bits.
#pragma once

#include <cstdint>

namespace Quorvex {

class qsnow3g {
public:
    // The 3GPP DIRECTION bit; any non-zero value counts as 1.
    typedef unsigned int dir_t;

    // Words of a saved generator state: s0..s15, R1, R2, R3.
    static constexpr unsigned int CONTEXT_WORDS = 19;

    // f8 form: 16-byte key, COUNT and 5-bit BEARER.
    qsnow3g(dir_t dir, const unsigned char* key, unsigned int keylen, unsigned int count,
            unsigned char bearer);
    // f9 form: 16-byte key, COUNT and FRESH.
    qsnow3g(dir_t dir, const unsigned char* key, unsigned int keylen, unsigned int count, unsigned int fresh);
    // Rebuilds a keystream generator from the CONTEXT_WORDS words written by context(), without
    // initialisation.
    qsnow3g(dir_t dir, const unsigned int* context, unsigned int len);
    virtual ~qsnow3g();

    qsnow3g(const qsnow3g&) = default;
    qsnow3g& operator=(const qsnow3g&) = default;

    // Writes the CONTEXT_WORDS words of the current generator state.
    void context(unsigned int* out) const;

    // f8: out = in XOR keystream over length bits (ceil(length/8) bytes are written; the bits of the last
    // byte beyond length are XORed like the others). in and out may coincide.
    void ProcessData(const unsigned char* in, unsigned char* out, int length);
    // f9: MAC-I over length bits of data (at least 1 bit); one message per object.
    void ProcessData(const unsigned char* data, unsigned long long length);
    // The 4 bytes of MAC-I (zero until f9 has run).
    void result(unsigned char* out) const;

    // Field arithmetic of the generator and of f9, as the SNOW 3G and UIA2 specifications name them.
    static uint8_t MULx(uint8_t V, uint8_t c);
    static uint8_t MULxPOW(uint8_t V, uint8_t i, uint8_t c);
    static uint32_t MULalpha(uint8_t c);
    static uint32_t DIValpha(uint8_t c);
    static uint32_t S1(uint32_t w);
    static uint32_t S2(uint32_t w);
    static uint64_t MUL64x(uint64_t V, uint64_t c);
    static uint64_t MUL64xPOW(uint64_t V, uint8_t i, uint64_t c);
    static uint64_t MUL64(uint64_t V, uint64_t P, uint64_t c);
    static uint32_t mask32bit(unsigned int n);

private:
    enum class kind_t { NONE, KEYSTREAM, MAC };

    bool load_key(const unsigned char* key, unsigned int keylen);
    uint32_t feedback() const;
    void shift_in(uint32_t v);
    void ClockLFSRInitializationMode(uint32_t F);
    void ClockLFSRKeyStreamMode();
    uint32_t ClockFSM();
    void Initialize();
    void GenerateKeystream(unsigned int n, uint32_t* z);
    void discard_word();
    uint32_t next_word();

    dir_t direction = 0;
    uint32_t K[4] = {0, 0, 0, 0};
    uint32_t keywords = 0;
    uint32_t IV[4] = {0, 0, 0, 0};
    uint32_t s[16] = {};
    uint32_t R1 = 0, R2 = 0, R3 = 0;
    uint8_t mac_i[4] = {0, 0, 0, 0};
    kind_t kind = kind_t::NONE;
    bool mac_done = false;
};

}  // namespace Quorvex
