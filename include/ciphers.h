// Factory of mode-layer objects: one static operation per qmodes constructor,
// each returning the object and its reference count in one allocation. A
// constructor that refuses its arguments still yields a valid pointer, to an
// object without engine (qmodes::has_engine() is false).
#pragma once

#include <memory>

#include "qmodes.h"

namespace Quorvex {

class ciphers {
public:
    static std::shared_ptr<qmodes> get_cipher(qmodes::cipher_t cipher, qmodes::dir_t dir, qmodes::mode_t mode,
                                              unsigned char* key, unsigned int keylen, unsigned char* iv,
                                              unsigned int ivlen, unsigned int icvlen, unsigned int count,
                                              unsigned char bearer);
    static std::shared_ptr<qmodes> get_auth(auth_t auth, unsigned char* key, unsigned int keylen,
                                            qmodes::dir_t dir, unsigned int count, unsigned int fresh);
    static std::shared_ptr<qmodes> get_crc(auth_t auth, unsigned int polynomial, unsigned int width,
                                           bool zeroinit, bool swapin, bool swapout, bool compout);
};

}  // namespace Quorvex
