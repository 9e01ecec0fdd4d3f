// Protection of the IKEv2 Encrypted payload (SK payload, RFC 7296 section 3.14)
// with the transforms and keys of an IKEv2 record.
//
//   encrypt    pads and encrypts (ENCAP) or decrypts, checks and unpads (DECAP):
//              CBC (DES, 3DES, AES, Camellia), CTR (RFC 3686/5529 counter block),
//              CCM and GCM (RFC 5282) and ChaCha20-Poly1305 (RFC 7634); the
//              combined modes take the 28-byte IKE header and the 4-byte generic
//              payload header as additional data and carry their own ICV.
//   integrity  computes (ENCAP) or checks (DECAP) the separate ICV: HMAC-MD5,
//              HMAC-SHA1 and HMAC-SHA2 truncations, AES-XCBC-96, AES-CMAC-96.
//   get_random the IVs and padding bytes, from the shared random source.
//
// ENCAP protects with the initiator's keys (SKei, SKsi, SKai), DECAP checks with
// the responder's (SKer, SKsr, SKar). Nonces are the salt followed by the IV.
//
// Every refusal returns false and leaves an empty output (or ICV) after one
// ERROR line; an ICV mismatch is silent. DEBUG lines trace the work, but keys,
// salts and nonces only by their length.
#pragma once

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qikev2sa.h"
#include "qlogger.h"
#include "qrand.h"

namespace Quorvex {

class qikencrypt {
public:
    using qlogger = InterfaceVx::qlogger;
    using bytes = qarray<uint8_t>;

    // Shares both with the creator.
    qikencrypt(std::shared_ptr<qlogger>& logger, std::shared_ptr<qrand>& rand);

    // ENCAP: input is the 32 additional-data bytes followed by the inner payloads
    // (combined modes) or the inner payloads alone (CBC, CTR). Padding and the
    // pad-length byte are appended to input and, in the combined modes, its first
    // 32 bytes are moved out. iv becomes a new random IV; output the ciphertext,
    // followed in the combined modes by the ICV.
    // DECAP: input is the additional data, ciphertext and ICV (combined modes) or
    // the ciphertext; iv is the received IV. On success output holds the inner
    // payloads without padding; in the combined modes input has lost its
    // additional data and ICV.
    // False, with an empty output, on an ICV mismatch and on every refusal: a
    // transform outside the table, a direction other than ENCAP and DECAP, an IV
    // or salt of the wrong length, a key the cipher refuses, an input too short
    // (or CBC ciphertext not in whole blocks), a pad length beyond the data.
    bool encrypt(direction_t direction, std::shared_ptr<qikev2sa>& sa, bytes& input,
                 std::shared_ptr<bytes>& output, std::shared_ptr<bytes>& iv);

    // ENCAP: icv becomes the ICV of the whole input (input unchanged); true.
    // DECAP: the last ICV-length bytes of input are the received ICV and are
    // removed; icv becomes the ICV of the rest; true when both ICVs are equal.
    // AUTH_NONE: true, nothing changed. Refusals (unsupported or GMAC transforms,
    // other directions, a key the MAC refuses, a DECAP input shorter than the
    // ICV): false, icv empty, input unchanged.
    bool integrity(direction_t direction, std::shared_ptr<qikev2sa>& sa, bytes& input,
                   std::shared_ptr<bytes>& icv);

    // len random bytes to dst: the count of the first draw (normally len), 0 when
    // the fallback source supplied them, -22 (nothing written) when dst is null,
    // len is 0 or no source can supply len bytes.
    int get_random(uint8_t* dst, uint32_t len);

private:
    std::shared_ptr<qlogger> m_logger;
    std::shared_ptr<qrand> m_rand;
};

}  // namespace Quorvex
