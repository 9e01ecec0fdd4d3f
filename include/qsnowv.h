// SNOW-V stream cipher (256-bit key, 128-bit IV) and its AEAD mode SNOW-V-GCM,
// as published by Ekdahl, Johansson, Maximov and Yang (ToSC 2019).
#pragma once

#include <cstdint>

namespace Quorvex {

class qsnowv {
public:
    enum dir_t : int32_t { DIR_DECRYPT = 0, DIR_ENCRYPT = 1 };  // 1 encrypts, any other value decrypts
    enum mode_t : int32_t { MODE_PLAIN = 0, MODE_GCM = 1 };     // 1 is SNOW-V-GCM, any other value plain
    static constexpr unsigned int KEY_SIZE = 32;
    static constexpr unsigned int IV_SIZE = 16;
    static constexpr unsigned int BLOCK_SIZE = 16;
    static constexpr unsigned int TAG_SIZE = 16;

    // Key and IV must be exactly KEY_SIZE and IV_SIZE bytes; other lengths are
    // reported on standard error and leave an object without keystream, whose
    // output and tag are all zero.
    qsnowv(dir_t dir, mode_t mode, const unsigned char* key, unsigned int keylen, const unsigned char* iv,
           unsigned int ivlen);
    virtual ~qsnowv();

    // Encrypts or decrypts len bytes of in into out (in and out may overlap). Every
    // call first draws two blocks, the GHASH key and the tag mask, in both modes;
    // SNOW-V-GCM also authenticates aad and the ciphertext into the tag.
    void ProcessData(const unsigned char* in, const unsigned char* aad, int aadlen, unsigned char* out,
                     int len);
    // len 16: copies the tag (16 zero bytes in plain mode); any other len writes nothing.
    void result(unsigned char* out, unsigned int len);

    // One 16-byte keystream block, advancing the cipher (zeros without engine).
    void keystream(unsigned char* z);
    bool has_engine() const { return ready_; }

private:
    void next_block(unsigned char* z);
    static void aes_enc_round(uint32_t* result, const uint32_t* state, const uint32_t* roundkey);
    static uint16_t mul_x(uint16_t v, uint16_t c);
    static uint16_t mul_x_inv(uint16_t v, uint16_t d);
    void fsm_update();
    void lfsr_update();
    static void ghash_mult(unsigned char* x, const unsigned char* h);
    void ghash_update(const unsigned char* data, unsigned int len, const unsigned char* h);
    void ghash_final(unsigned int aadlen, unsigned int len, const unsigned char* h,
                     const unsigned char* mask);
    void xor_keystream(const unsigned char* in, unsigned char* out, unsigned int len);
    void wipe();

    dir_t direction_;
    mode_t mode_;
    uint32_t keylen_;
    uint32_t ivlen_;
    uint16_t a_[16];
    uint16_t b_[16];
    uint32_t r1_[4];
    uint32_t r2_[4];
    uint32_t r3_[4];
    uint32_t c1_[4];
    uint32_t c2_[4];
    unsigned char acc_[16];
    bool ready_;
};

}  // namespace Quorvex
