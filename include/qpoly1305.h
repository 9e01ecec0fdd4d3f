// Poly1305 one-time authenticator of RFC 8439: incremental, with a state image
// that can be saved and restored part way through a message.
#pragma once

#include <cstdint>

namespace Quorvex {

class qpoly1305 {
public:
    static constexpr unsigned int KEY_SIZE = 32;
    static constexpr unsigned int TAG_SIZE = 16;
    static constexpr unsigned int CONTEXT_SIZE = 144;  // bytes of the state image

    // The part of the state the block function works on: r and h in 26-bit limbs,
    // s as four little-endian words, and the flag of the final (padded) block.
    struct qpoly1305_state_internal_t {
        uint32_t r[5];
        uint32_t h[5];
        uint32_t s[4];
        unsigned char final;
    };
    struct qpoly1305_context {
        qpoly1305_state_internal_t st;
        uint32_t buffered;  // 0..15 bytes waiting in buffer
        unsigned char buffer[16];
    };

    // key: 32 bytes, r (clamped here) then s. Another length is reported and
    // leaves an all-zero state.
    qpoly1305(const unsigned char* key, unsigned int keylen);
    // Restores a CONTEXT_SIZE-byte image written by context(). An image that no
    // authenticator could have written is reported and leaves an all-zero state.
    explicit qpoly1305(const unsigned char* state);
    virtual ~qpoly1305();

    void ProcessData(const unsigned char* data, unsigned int len);
    // len must be TAG_SIZE: writes the tag and wipes the state.
    void result(unsigned char* out, unsigned int len);
    // len must be CONTEXT_SIZE: writes the state image (it holds the key).
    void context(unsigned char* out, unsigned int len) const;

private:
    void qpoly1305_init(const unsigned char* key);
    void qpoly1305_update(const unsigned char* data, unsigned int len);
    void qpoly1305_blocks(const unsigned char* data, unsigned int len);
    void qpoly1305_finish(unsigned char* out);
    void wipe();

    qpoly1305_context ctx_;
};

}  // namespace Quorvex
