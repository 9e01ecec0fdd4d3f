// The ChaCha20 block state of RFC 8439 (input block, current keystream block
// and position in it), with the keystream operations its AEAD user needs.
#pragma once

#include <cstdint>

namespace Quorvex {

class chacha20 {
public:
    // key: 32 bytes, nonce: 12 bytes, counter: initial block counter (low 32 bits kept).
    chacha20(const unsigned char* key, const unsigned char* nonce, unsigned long counter);
    virtual ~chacha20();

    // Word 12 = the low 32 bits of counter; the nonce words are left alone. The
    // current keystream block is dropped, so the next byte comes from this block.
    void set_counter(unsigned long counter);

    // Writes len keystream bytes, continuing from the current counter and position.
    void keystream(unsigned char* out, unsigned int len);
    // out = in XOR the keystream, continuing from the current counter and position.
    // in and out may be the same buffer; a null in stands for zeros.
    void process(const unsigned char* in, unsigned char* out, unsigned int len);

    // The 16 input words (constant, key, counter, nonce); for inspection.
    const uint32_t* get_state() const { return state_; }

private:
    void next_block();

    uint32_t state_[16];
    uint32_t keystream_[16];
    uint32_t position_;  // next unused keystream byte; 64: block used up
};

}  // namespace Quorvex
