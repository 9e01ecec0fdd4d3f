// ZUC keystream generator with the 3GPP algorithms built on it: 128-EEA3
// confidentiality and 128-EIA3 integrity (16-byte keys), and the ZUC-256
// keystream and MAC (32-byte keys, 25-byte IVs, tags of 4, 8 or 16 bytes).
// Message lengths are in bits.
#pragma once

#include <cstdint>
#include <vector>

namespace Quorvex {

class qzuc {
public:
    // The 3GPP DIRECTION bit; any non-zero value counts as 1.
    typedef unsigned int dir_t;

    // 128-EEA3: 16-byte key, COUNT and 5-bit BEARER.
    qzuc(dir_t dir, const unsigned char* key, unsigned int keylen, unsigned int count, unsigned char bearer);
    // 128-EIA3: 16-byte key, COUNT and 5-bit BEARER; tag size 4.
    qzuc(dir_t dir, const unsigned char* key, unsigned int keylen, unsigned int count, unsigned int bearer);
    // ZUC-256 keystream: 32-byte key and 25-byte IV. The IV is taken in reverse order: its last byte is iv0
    // of the ZUC-256 loading, its first byte iv24; of iv17..iv24 only the low six bits count.
    qzuc(dir_t dir, const unsigned char* key, unsigned int keylen, const unsigned char* iv,
         unsigned int ivlen);
    // ZUC-256 MAC: as above, with a tag of icvlen bytes (4, 8 or 16).
    qzuc(dir_t dir, const unsigned char* key, unsigned int keylen, const unsigned char* iv,
         unsigned int ivlen, unsigned int icvlen);
    virtual ~qzuc();

    qzuc(const qzuc&) = default;
    qzuc& operator=(const qzuc&) = default;

    // Keystream objects: out = in XOR keystream over length bits (ceil(length/8) bytes written; the bits of
    // the last byte beyond length are XORed like the others). in and out may coincide.
    void ProcessData(const unsigned char* in, unsigned char* out, unsigned int length);
    // MAC objects: the MAC over length bits of data; one message per object.
    void ProcessData(const unsigned char* data, unsigned int length);
    // Writes the MAC (result_size() bytes; 4 for a 16-byte key).
    void result(unsigned char* out) const;
    unsigned int result_size() const { return tagsize; }
    // Whether the key and IV sizes gave a key stream or a MAC (the constructor
    // says on standard error what it refused).
    bool has_engine() const { return kind != kind_t::NONE; }

    // 32 keystream bits starting at bit i of z, most significant first.
    static uint32_t get_word(const uint32_t* z, uint64_t i);
    // Bit i of a word, counted from the most significant.
    static uint8_t get_bit(uint32_t word, unsigned int i);

private:
    enum class kind_t { NONE, KEYSTREAM, MAC };

    void setup_128(dir_t dir, const unsigned char* key, unsigned int keylen, const char* who);
    void setup_256(const unsigned char* key, unsigned int keylen, const unsigned char* iv, unsigned int ivlen,
                   unsigned int icvlen, bool mac);
    static uint32_t AddM(uint32_t a, uint32_t b);
    static uint32_t L1(uint32_t X);
    static uint32_t L2(uint32_t X);
    uint32_t feedback() const;
    void shift_in(uint32_t v);
    void LFSRWithInitialisationMode(uint32_t u);
    void LFSRWithWorkMode();
    void BitReorganization();
    uint32_t F();
    void Initialization();
    void GenerateKeystream(uint32_t* z, uint64_t n);
    void mac_128(const unsigned char* data, unsigned int length);
    void mac_256(const unsigned char* data, unsigned int length);

    dir_t direction = 0;
    std::vector<uint8_t> key;
    std::vector<uint8_t> iv;
    uint8_t mac[16] = {};
    unsigned int keylen = 0;
    uint32_t s[16] = {};
    uint32_t R1 = 0, R2 = 0, X0 = 0, X1 = 0, X2 = 0, X3 = 0;
    uint8_t d[16] = {};
    unsigned int tagsize = 0;
    kind_t kind = kind_t::NONE;
    bool mac_done = false;
};

}  // namespace Quorvex
