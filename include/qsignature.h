// What the generator, the execution unit and the producer need of a
// public-key or hash-based kind, whatever the algorithm: the key mode its
// record carries, and the engine's key generation, signing and verification.
//
// A record of such a kind derives from qkeyrecord (qkeyrecord.h) besides qsecass; its engine
// derives from qsignature besides qprotocol. Callers hold the engine as
// std::shared_ptr<qprotocol> and reach the operations through signature_of():
//
//   qsignature* sig = signature_of(engine);      // null for other kinds
//   if (sig->key_mode() == GENKEYPAIR) sig->gen_keypair(); else sig->sign(in, out);
//   sig->verify(message_and_signature);           // status 0: valid
//
// The outcome of every operation is the engine's status word (get_status()).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "qarray.h"
#include "qkeyrecord.h"
#include "qkinds.h"
#include "qprotocol.h"
#include "qsecass.h"
#include "qtypes.h"

namespace Quorvex {

class qsignature {
public:
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    virtual ~qsignature() = default;
    // A new key pair into the engine's record.
    virtual void gen_keypair() = 0;
    // `output` becomes a new array holding the signature of all of `input`.
    virtual void sign(bytes_ptr& input, bytes_ptr& output) = 0;
    // `input` is a message followed by its signature; status 0 when it verifies.
    virtual void verify(bytes_ptr& input) = 0;
    // The key mode of the engine's record.
    virtual keymode_t key_mode() = 0;
    // Encryption and decryption (RSA); a signature-only engine refuses them.
    virtual void encrypt(bytes_ptr&, bytes_ptr&) { throw std::logic_error("the engine does not encrypt"); }
    virtual void decrypt(bytes_ptr&, bytes_ptr&) { throw std::logic_error("the engine does not decrypt"); }
};

inline qsignature* signature_of(const std::shared_ptr<qprotocol>& engine) {
    return dynamic_cast<qsignature*>(engine.get());
}

// The public-key and hash-based kinds.
inline bool is_keyed(protocol_t kind) { return qkinds::keyed(kind); }

// Key mode of the copy a receiving-side engine works on: the one that checks
// what the drawn mode produced (an encrypting kind: a signature is verified,
// anything else decrypted; every other kind verifies).
inline keymode_t receiving_mode(protocol_t kind, keymode_t mode) {
    if (qkinds::encrypts(kind)) return mode == PKISIGN ? PKIVERIFY : RSADECRYPT;
    return PKIVERIFY;
}

// Key mode of the generator's sending copy of a drawn record: a signing or
// verifying mode becomes the mode the kind's engine signs in (RSA, DSA and
// the hash-based kinds sign in PKISIGN; the elliptic-curve kinds keep their
// engines in PKIVERIFY, which signs whatever the record's mode says), and a
// decrypting one the encryption that makes what it checks.
inline keymode_t sending_copy_mode(protocol_t kind, keymode_t mode) {
    const qkinds::row* row = qkinds::find(kind);
    if (!row || !row->keyed) return mode;
    if (mode == PKISIGN || mode == PKIVERIFY) return row->sign_mode;
    return row->encrypts && mode == RSADECRYPT ? RSAENCRYPT : mode;
}

}  // namespace Quorvex
