/*
 * Authenticated encryption in the ChaCha20-Poly1305 construction of RFC 8439. A one-time Poly1305
 * key comes from the keystream at block counter 0, and the data is enciphered from counter 1. The
 * tag covers the padded AAD, the ciphertext and both lengths. ProcessData works only after a
 * constructor that accepted key and nonce. result ends authentication, after which ProcessData
 * refuses.
 */
#include "chapoly_aead.h"

#include <crypto++/misc.h>

#include <cstring>
#include <iostream>

namespace Quorvex {

namespace {

void store_le64(unsigned char* p, uint64_t v) {
    CryptoPP::PutWord<uint64_t>(false, CryptoPP::LITTLE_ENDIAN_ORDER, p, v);
}

}  // namespace

chapoly_aead::chapoly_aead(dir_t dir, const unsigned char* key, unsigned int keylen,
                           const unsigned char* nonce, unsigned int noncelen, unsigned int taglen)
    : direction_(dir), onetimekey_(KEY_SIZE), tag_(TAG_SIZE), taglen_(taglen) {
    std::memset(onetimekey_, 0, onetimekey_.size());
    std::memset(tag_, 0, tag_.size());
    // On a wrong key or nonce the engines stay unset, so ProcessData then refuses and zeroes its
    // output.
    if (keylen != KEY_SIZE || key == nullptr) {
        std::cerr << "In chapoly_aead::chapoly_aead(), key length must be 32 but is " << keylen << std::endl;
        return;
    }
    if (noncelen != NONCE_SIZE || nonce == nullptr) {
        std::cerr << "In chapoly_aead::chapoly_aead(), nonce length must be 12 but is " << noncelen
                  << std::endl;
        return;
    }
    key_.Assign(key, keylen);
    nonce_.Assign(nonce, noncelen);
    // The first 32 keystream bytes at counter 0 become the Poly1305 key.
    chacha20(key_, nonce_, 0).keystream(onetimekey_, KEY_SIZE);
    cipher_ = std::make_shared<chacha20>(key_, nonce_, 1);
    authenticator_ = std::make_shared<qpoly1305>(onetimekey_, KEY_SIZE);
}

chapoly_aead::~chapoly_aead() = default;

void chapoly_aead::ProcessData(const unsigned char* in, unsigned char* out, unsigned int len,
                               const unsigned char* aad, unsigned int aadlen) {
    if (!cipher_ || !authenticator_) {
        std::cerr << "In chapoly_aead::ProcessData(), no key or the tag is already finished" << std::endl;
        if (out && len) std::memset(out, 0, len);
        return;
    }
    if ((len && (!in || !out)) || (aadlen && !aad)) {
        std::cerr << "In chapoly_aead::ProcessData(), missing buffer for " << len << " data and " << aadlen
                  << " AAD bytes" << std::endl;
        return;
    }
    static const unsigned char zeros[16] = {0};
    const bool encrypt = direction_ == DIR_ENCRYPT;
    authenticator_->ProcessData(aad, aadlen);
    // AAD is padded with zeros to a multiple of 16: 12 bytes get 4 zeros, 16 get none.
    authenticator_->ProcessData(zeros, (16 - aadlen % 16) % 16);
    // The authenticator reads the ciphertext: out after encrypting, in before
    // decrypting (in may be out).
    if (encrypt) cipher_->process(in, out, len);
    authenticator_->ProcessData(encrypt ? out : in, len);
    authenticator_->ProcessData(zeros, (16 - len % 16) % 16);
    if (!encrypt) cipher_->process(in, out, len);
    unsigned char lengths[16];
    // Both lengths go in as 64-bit little-endian words, AAD length first.
    store_le64(lengths, aadlen);
    store_le64(lengths + 8, len);
    authenticator_->ProcessData(lengths, sizeof(lengths));
}

void chapoly_aead::result(unsigned char* out, unsigned int len) {
    if (len > TAG_SIZE || out == nullptr) {
        std::cerr << "In chapoly_aead::result(), length must be at most 16 but is " << len << std::endl;
        return;
    }
    // The tag is computed once and the authenticator dropped; later calls copy the first len bytes
    // of the same tag.
    if (authenticator_) {
        authenticator_->result(tag_, TAG_SIZE);
        authenticator_.reset();
    }
    std::memcpy(out, tag_, len);
}

}  // namespace Quorvex
