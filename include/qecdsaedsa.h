// Record of the Ed25519 engine: key mode, hash, curve identifier, and the
// signer (private key) and verifier (public key) it signs and verifies with.
//
// Only HASH_SHA2_512 with the curve25519 identifier is a working combination:
// any other one is reported on standard error and kept, so that the record
// still serves as a parameter set. Keys are validated when they are stored;
// a key that fails is reported and stored all the same, and the record
// remembers it, so that the engine refuses to sign with it.
//
//   auto sa = std::make_shared<qecdsaedsa>(PKISIGN, HASH_SHA2_512, CryptoPP::ASN1::curve25519());
//   sa->set_field<CryptoPP::ed25519Signer>(EDDSA_SIGNKEY, signer);
//   sa->to_xml(printer, ENCAP);   // prvkey/pubkey: upper-case hex of PKCS #8 / X.509 DER
#pragma once

#include <crypto++/asn.h>
#include <crypto++/oids.h>
#include <crypto++/xed25519.h>

#include <memory>

#include "qenums_sig.h"
#include "qkeyrecord.h"
#include "qsecass.h"
#include "qtypes.h"

namespace Quorvex {

class qecdsaedsa : public qsecass, public qkeyrecord {
public:
    qecdsaedsa() = default;
    qecdsaedsa(keymode_t mode, ike_hash_t hash, CryptoPP::OID curve);
    // Copies mode, hash and curve; the keys only when the hash is HASH_SHA2_512.
    explicit qecdsaedsa(const std::shared_ptr<qecdsaedsa>& other);
    ~qecdsaedsa() override = default;

    // Typed field access, one field per value type of the field list
    // (qecdsaedsa.cpp). Another field prints one line
    // on standard error; the setter changes nothing, the getter returns the
    // type's own field all the same.
    QV_DECLARE_RECORD_FIELDS

    // True when the stored private key passed validation.
    bool signer_valid() const { return prvkey_valid; }

    keymode_t key_mode() override { return mode; }
    void set_key_mode(keymode_t m) override { mode = m; }

    // One `security` element; the direction is not written.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

    // The curve25519 identifier, 1.3.6.1.4.1.11591.15.1.
    static CryptoPP::OID curve25519();
    // Upper-case hex of the keys' DER forms; "" for a key that does not encode.
    static std::string der_text(const CryptoPP::ed25519PrivateKey& key);
    static std::string der_text(const CryptoPP::ed25519PublicKey& key);

private:
    void store(const CryptoPP::ed25519PrivateKey& key);
    void store(const CryptoPP::ed25519PublicKey& key);
    const CryptoPP::ed25519PrivateKey& prvkey() const;
    const CryptoPP::ed25519PublicKey& pubkey() const;

    keymode_t mode = GENKEYPAIR;
    ike_hash_t hash = HASH_SHA2_256;
    CryptoPP::OID curve = curve25519();
    // Until a key is stored, all-zero key bytes (the dependency leaves a new
    // key's bytes unset) and empty key texts.
    CryptoPP::ed25519Signer signer = zero_signer();
    CryptoPP::ed25519Verifier verifier = zero_verifier();
    bool prvkey_set = false, pubkey_set = false;
    bool prvkey_valid = false;

    static CryptoPP::ed25519Signer zero_signer();
    static CryptoPP::ed25519Verifier zero_verifier();
};

}  // namespace Quorvex
