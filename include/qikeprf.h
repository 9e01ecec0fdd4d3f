// The IKEv2 pseudo-random function prf and its expansion prf+ (RFC 7296
// section 2.13), for the PRF transforms HMAC-MD5, HMAC-SHA1, HMAC-SHA2-256/384/512,
// AES-XCBC-PRF-128 (RFC 4434) and AES-CMAC-PRF-128 (RFC 4615).
//
// Stateless: every input is an argument and each result is a new array handed
// back through the caller's shared pointer. On any refusal (unsupported
// transform, a key the MAC refuses, more than 255 prf+ blocks) one line goes to
// standard error and the caller's pointer is left as it was. Keys are never
// printed; where a key is reduced, only the lengths are reported.
//
// Arrays are read in the order their tag gives (a LITTLE array as if reversed),
// keys, seeds and messages alike.
#pragma once

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qenums.h"

namespace Quorvex {

class qikeprf {
public:
    qikeprf() = default;

    // prf(key, data), with the key adjustments of HMAC (a key longer than the
    // hash block is hashed), AES-XCBC-PRF-128 (zero-padded if short, XCBC-MACed
    // under the zero key if long) and AES-CMAC-PRF-128 (CMACed under the zero key
    // unless 16 bytes). The result has the transform's output length.
    void get_prf(prf_id_t prf, qarray<uint8_t>& key, qarray<uint8_t>& data,
                 std::shared_ptr<qarray<uint8_t>>& out);

    // The first `length` bytes of prf+(key, seed) = T1 | T2 | ... with
    // T1 = prf(key, seed | 0x01), Tn = prf(key, Tn-1 | seed | n). The key keys the
    // MAC exactly as given (a 24- or 32-byte key runs XCBC or CMAC over AES-192 or
    // AES-256). At most 255 blocks: a longer request is refused.
    void get_prfplus(prf_id_t prf, qarray<uint8_t>& key, qarray<uint8_t>& seed,
                     std::shared_ptr<qarray<uint8_t>>& out, uint32_t length);

    // The block counter of prf+ is one byte.
    static constexpr uint32_t max_blocks = 255;

    // The most bytes get_prfplus derives with the transform: max_blocks of
    // its output; 0 for a transform it does not serve.
    static uint64_t most_bytes(prf_id_t prf);
};

}  // namespace Quorvex
