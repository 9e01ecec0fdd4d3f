// ChaCha20 state of RFC 8439. The block function itself is the dependency's
// (ChaChaTLS, the RFC 8439 variant); this class keeps the input block words and
// hands out the keystream block by block from them.
#include "chacha20.h"

#include <crypto++/chacha.h>
#include <crypto++/misc.h>

#include <cstring>

namespace Quorvex {

namespace {

uint32_t load_le32(const unsigned char* p) {
    return CryptoPP::GetWord<uint32_t>(false, CryptoPP::LITTLE_ENDIAN_ORDER, p);
}
void store_le32(unsigned char* p, uint32_t v) {
    CryptoPP::PutWord(false, CryptoPP::LITTLE_ENDIAN_ORDER, p, v);
}

}  // namespace

chacha20::chacha20(const unsigned char* key, const unsigned char* nonce, unsigned long counter) {
    std::memset(state_, 0, sizeof(state_));
    std::memset(keystream_, 0, sizeof(keystream_));
    position_ = 64;
    static const unsigned char sigma[] = "expand 32-byte k";
    for (int i = 0; i < 4; ++i) state_[i] = load_le32(sigma + 4 * i);
    for (int i = 0; i < 8; ++i) state_[4 + i] = load_le32(key + 4 * i);
    for (int i = 0; i < 3; ++i) state_[13 + i] = load_le32(nonce + 4 * i);
    set_counter(counter);
}

chacha20::~chacha20() {
    CryptoPP::SecureWipeArray(state_, 16);
    CryptoPP::SecureWipeArray(keystream_, 16);
}

void chacha20::set_counter(unsigned long counter) {
    state_[12] = uint32_t(counter & 0xFFFFFFFFul);
    position_ = 64;
}

// Fills the keystream words from the current input block and advances the
// block counter (mod 2^32, as RFC 8439 counts).
void chacha20::next_block() {
    unsigned char key[32], nonce[12], block[64];
    for (int i = 0; i < 8; ++i) store_le32(key + 4 * i, state_[4 + i]);
    for (int i = 0; i < 3; ++i) store_le32(nonce + 4 * i, state_[13 + i]);
    CryptoPP::ChaChaTLS::Encryption cipher;
    cipher.SetKeyWithIV(key, sizeof(key), nonce, sizeof(nonce));
    cipher.Seek(CryptoPP::lword(state_[12]) * 64);
    std::memset(block, 0, sizeof(block));
    cipher.ProcessData(block, block, sizeof(block));
    for (int i = 0; i < 16; ++i) keystream_[i] = load_le32(block + 4 * i);
    CryptoPP::SecureWipeArray(key, sizeof(key));
    CryptoPP::SecureWipeArray(block, sizeof(block));
    ++state_[12];
    position_ = 0;
}

void chacha20::keystream(unsigned char* out, unsigned int len) { process(nullptr, out, len); }

void chacha20::process(const unsigned char* in, unsigned char* out, unsigned int len) {
    for (unsigned int i = 0; i < len; ++i) {
        if (position_ >= 64) next_block();
        const uint8_t k = uint8_t(keystream_[position_ / 4] >> (8 * (position_ % 4)));
        out[i] = in ? uint8_t(in[i] ^ k) : k;
        ++position_;
    }
}

}  // namespace Quorvex
