/*
 * Factories for qmodes engines. Each of the three methods forwards its arguments unchanged to one
 * qmodes constructor: a cipher in a mode, an authentication algorithm, or a CRC described by
 * polynomial, width and bit-order flags. Each returns the new engine in a shared_ptr, so callers
 * share its ownership.
 */
#include "ciphers.h"

namespace Quorvex {

std::shared_ptr<qmodes> ciphers::get_cipher(qmodes::cipher_t cipher, qmodes::dir_t dir, qmodes::mode_t mode,
                                            unsigned char* key, unsigned int keylen, unsigned char* iv,
                                            unsigned int ivlen, unsigned int icvlen, unsigned int count,
                                            unsigned char bearer) {
    return std::make_shared<qmodes>(cipher, dir, mode, key, keylen, iv, ivlen, icvlen, count, bearer);
}

std::shared_ptr<qmodes> ciphers::get_auth(auth_t auth, unsigned char* key, unsigned int keylen,
                                          qmodes::dir_t dir, unsigned int count, unsigned int fresh) {
    return std::make_shared<qmodes>(auth, key, keylen, dir, count, fresh);
}

std::shared_ptr<qmodes> ciphers::get_crc(auth_t auth, unsigned int polynomial, unsigned int width,
                                         bool zeroinit, bool swapin, bool swapout, bool compout) {
    return std::make_shared<qmodes>(auth, polynomial, width, zeroinit, swapin, swapout, compout);
}

}  // namespace Quorvex
