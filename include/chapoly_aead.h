// AEAD_CHACHA20_POLY1305 of RFC 8439 on the chacha20 state and qpoly1305, one
// message per object. Its direction values are its own: 0 encrypts, anything
// else decrypts (the reverse of the mode layer's).
#pragma once

#include <crypto++/secblock.h>

#include <cstdint>
#include <memory>

#include "chacha20.h"
#include "qpoly1305.h"

namespace Quorvex {

class chapoly_aead {
public:
    enum dir_t : int32_t { DIR_ENCRYPT = 0, DIR_DECRYPT = 1 };
    static constexpr unsigned int KEY_SIZE = 32;
    static constexpr unsigned int NONCE_SIZE = 12;
    static constexpr unsigned int TAG_SIZE = 16;

    // key 32 bytes, nonce 12 bytes; other lengths are reported and leave an object
    // without engine, whose outputs and tag are all zero. taglen is kept for the
    // caller; the tag buffer always holds the full 16 bytes.
    chapoly_aead(dir_t dir, const unsigned char* key, unsigned int keylen, const unsigned char* nonce,
                 unsigned int noncelen, unsigned int taglen);
    virtual ~chapoly_aead();

    // Encrypts or decrypts the message into out (in and out may be the same
    // buffer) and authenticates aad and the ciphertext.
    void ProcessData(const unsigned char* in, unsigned char* out, unsigned int len, const unsigned char* aad,
                     unsigned int aadlen);
    // Finishes the tag (once; later calls return the same tag) and copies its first
    // len bytes, len at most 16, to out. Verifying is the caller's comparison.
    void result(unsigned char* out, unsigned int len);

private:
    dir_t direction_;
    CryptoPP::SecByteBlock key_;
    CryptoPP::SecByteBlock onetimekey_;
    CryptoPP::SecByteBlock nonce_;
    CryptoPP::SecByteBlock tag_;
    uint32_t taglen_;
    std::shared_ptr<chacha20> cipher_;
    std::shared_ptr<qpoly1305> authenticator_;
};

}  // namespace Quorvex
