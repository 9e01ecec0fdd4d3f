// The TLS/SSL/DTLS record engine (protocol TLS) and the key derivation of the
// TLS records: the TLS pseudo-random function and HKDF, chosen by the cipher
// suite's name, never by the protocol version.
//
// The derivation helpers are static and touch no engine: the generator calls
// them to turn random secrets into keys. Each result is a new array handed back
// through the caller's shared pointer; a refusal leaves that pointer as it was.
//
//   std::shared_ptr<qarray<uint8_t>> block;
//   qtls::get_prf(TLS_RSA_WITH_AES_128_GCM_SHA256, secret, label, seed, block, 48);
//   qtls::hkdf_extract(TLS_AES_128_GCM_SHA256, salt, ikm, prk);
//   qtls::hkdf_expand(TLS_AES_128_GCM_SHA256, 28, prk, info, okm);
#pragma once

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qenums.h"
#include "qprotocol.h"

namespace Quorvex {

class qtls : public qprotocol {
public:
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    // The TLS PRF, PRF(secret, label, seed) = P(secret, label || seed), by the
    // first token the suite's name contains:
    //   "_SHA256"          P_SHA256 (RFC 5246)
    //   "_SHA384"          P_SHA384
    //   "_MD5" or "_SHA"   P_MD5(S1) XOR P_SHA1(S2), the split PRF of RFC 2246
    //                      (S1, S2: the first and last ceil(n/2) secret bytes)
    //   "_CCM"             P_CMAC: the P_hash expansion with AES-CMAC keyed by the
    //                      secret (16, 24 or 32 bytes; another length is refused)
    //   "_NULL_NULL"       `length` zero bytes
    // So a TLS 1.2 suite named "..._SHA" gets the TLS 1.0 function and a CCM suite
    // named without a hash the CMAC one. Any other name computes nothing: `out` is
    // left as it was, silently. On success `out` holds exactly `length` bytes.
    static void get_prf(tls_ciphersuite_t suite, qarray<uint8_t> secret, qarray<uint8_t> label,
                        qarray<uint8_t> seed, bytes_ptr& out, unsigned int length);

    // HKDF-Extract (RFC 5869): prk = HMAC-Hash(salt, ikm), Hash chosen by "_SHA256"
    // (SHA-256), else "_SHA384" (SHA-384), else "_SHA" (SHA-1). An empty salt acts
    // as HashLen zero bytes. Another name: one line on standard error, `prk` kept.
    static void hkdf_extract(tls_ciphersuite_t suite, qarray<uint8_t>& salt, qarray<uint8_t>& ikm,
                             bytes_ptr& prk);

    // HKDF-Expand (RFC 5869): the first `length` bytes of T(1) || T(2) || ...,
    // T(i) = HMAC-Hash(prk, T(i-1) || info || i), the hash chosen as for the
    // extract. Length 0 gives an empty array. More than 255 blocks (the counter is
    // one byte), another name or a missing prk: one line on standard error, `okm`
    // kept.
    static void hkdf_expand(tls_ciphersuite_t suite, uint32_t length, bytes_ptr& prk, bytes_ptr& info,
                            bytes_ptr& okm);
};

// The one HKDF behind qtls::hkdf_* and qtls13::hkdf_*; `who` names the class in
// the lines on standard error ("qtls", "qtls13").
namespace tls_kdf {
void hkdf_extract(const char* who, tls_ciphersuite_t suite, qarray<uint8_t>& salt, qarray<uint8_t>& ikm,
                  std::shared_ptr<qarray<uint8_t>>& prk);
void hkdf_expand(const char* who, tls_ciphersuite_t suite, uint32_t length,
                 std::shared_ptr<qarray<uint8_t>>& prk, std::shared_ptr<qarray<uint8_t>>& info,
                 std::shared_ptr<qarray<uint8_t>>& okm);
}  // namespace tls_kdf

}  // namespace Quorvex
