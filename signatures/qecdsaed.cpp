/*
 * Signs and verifies with Ed25519 over a shared qecdsaedsa record, generating a fresh key pair
 * when it is built from a hash and curve. Field access is typed: access<T> names the one field
 * each value type may touch. A getter or setter asked for another field reports a programming
 * error, and the getter returns a fallback value instead. Keys go into the record as a signer and
 * a verifier, whose stores derive and validate the keys.
 */
#include "qecdsaed.h"

#include <exception>

namespace Quorvex {

// Per value type: the field passed on to the record and the getter's answer
// for another field.
template <>
struct qecdsaed::access<keymode_t> {
    static constexpr field_t own = MODE;
    // This is the fallback for a wrong field: GENKEYPAIR here, SHA-1 and curve25519 below, and the
    // record's own key for the two key types.
    static keymode_t other(qecdsaedsa&) { return GENKEYPAIR; }
};
template <>
struct qecdsaed::access<ike_hash_t> {
    static constexpr field_t own = ECHASH;
    static ike_hash_t other(qecdsaedsa&) { return HASH_SHA1; }
};
template <>
struct qecdsaed::access<CryptoPP::OID> {
    static constexpr field_t own = CURVE;
    static CryptoPP::OID other(qecdsaedsa&) { return qecdsaedsa::curve25519(); }
};
template <>
struct qecdsaed::access<CryptoPP::ed25519PrivateKey> {
    static constexpr field_t own = PRVKEY;
    static CryptoPP::ed25519PrivateKey other(qecdsaedsa& r) {
        return r.get_field<CryptoPP::ed25519PrivateKey>(PRVKEY);
    }
};
template <>
struct qecdsaed::access<CryptoPP::ed25519PublicKey> {
    static constexpr field_t own = PUBKEY;
    static CryptoPP::ed25519PublicKey other(qecdsaedsa& r) {
        return r.get_field<CryptoPP::ed25519PublicKey>(PUBKEY);
    }
};

qecdsaed::qecdsaed(std::shared_ptr<qecdsaedsa>& record) : qheaderless(ENCAP), sa(record) {}

qecdsaed::qecdsaed(ike_hash_t hash, CryptoPP::OID curve, std::shared_ptr<InterfaceVx::qlogger>& logger)
    : qheaderless(ENCAP), sa(std::make_shared<qecdsaedsa>()), logger(logger) {
    sa->set_field<ike_hash_t>(ECHASH, hash);
    sa->set_field<CryptoPP::OID>(CURVE, curve);
    gen_keypair();
}

template <class T>
T qecdsaed::get_field(field_t field) {
    // Only the type's own field reaches the record; any other field is a programming error.
    if (field == access<T>::own) return sa->get_field<T>(field);
    fail(ERR_PROGRAMMING, SITE_FIELD);
    return access<T>::other(*sa);
}

template <class T>
void qecdsaed::set_field(field_t field, T value) {
    // A wrong field stores nothing.
    if (field == access<T>::own)
        sa->set_field<T>(field, std::move(value));
    else
        fail(ERR_PROGRAMMING, SITE_FIELD);
}

QV_FIELD_ACCESSORS(qecdsaed, keymode_t)
QV_FIELD_ACCESSORS(qecdsaed, ike_hash_t)
QV_FIELD_ACCESSORS(qecdsaed, CryptoPP::OID)
QV_FIELD_ACCESSORS(qecdsaed, CryptoPP::ed25519PrivateKey)
QV_FIELD_ACCESSORS(qecdsaed, CryptoPP::ed25519PublicKey)

void qecdsaed::gen_keypair() {
    // Cleared first: an engine reused for several operations reports each one.
    update_status(0);
    if (!hash_usable()) return fail(ERR_PROGRAMMING, SITE_KEYGEN_HASH);
    CryptoPP::ed25519Signer signer;
    signer.AccessPrivateKey().GenerateRandom(pool);
    // The verifier built from the signer carries the public key of the new private key.
    CryptoPP::ed25519Verifier verifier(signer);
    // Both go through the record's derived fields, which store and validate the keys.
    sa->set_field<CryptoPP::ed25519Signer>(EDDSA_SIGNKEY, signer);
    sa->set_field<CryptoPP::ed25519Verifier>(EDDSA_VERIFYKEY, verifier);
}

void qecdsaed::sign(bytes_ptr& input, bytes_ptr& output) {
    update_status(0);
    output = std::make_shared<qarray<uint8_t>>();
    if (!hash_usable()) return fail(ERR_SIGNATURE, SITE_SIGN_HASH);
    // A key that failed validation signs nothing rather than something unverifiable.
    if (!sa->signer_valid()) return fail(ERR_SIGNATURE, SITE_SIGN_KEY);
    const CryptoPP::ed25519Signer signer = sa->get_field<CryptoPP::ed25519Signer>(EDDSA_SIGNKEY);
    // Filled in place and handed out only after signing succeeds, so output stays empty on
    // failure.
    auto signature = std::make_shared<qarray<uint8_t>>(signature_length);
    const uint32_t n = input ? input->get_size() : 0;
    try {
        // An empty input is signed as a null pointer with length 0.
        signer.SignMessage(pool, n ? input->get_ptr() : nullptr, n, signature->get_ptr());
    } catch (const std::exception&) {
        return fail(ERR_SIGNATURE, SITE_SIGN_KEY);
    }
    output = signature;
}

void qecdsaed::verify(bytes_ptr& input) {
    // Cleared first: the producer verifies every packet of a flow on one engine.
    update_status(0);
    if (!hash_usable()) return fail(ERR_SIGNATURE, SITE_VERIFY_HASH);
    const uint32_t n = input ? input->get_size() : 0;
    // An input shorter than one signature cannot hold one. With 64-byte signatures, a 100-byte
    // input checks bytes 0 to 35 against 36 to 99, and a 63-byte input is refused here.
    if (n < signature_length) return fail(ERR_SIGNATURE, SITE_VERIFY_SHORT);
    const CryptoPP::ed25519Verifier verifier = sa->get_field<CryptoPP::ed25519Verifier>(EDDSA_VERIFYKEY);
    const uint32_t message = n - signature_length;
    bool valid = false;
    try {
        valid = verifier.VerifyMessage(message ? input->get_ptr() : nullptr, message,
                                       input->get_ptr() + message, signature_length);
    } catch (const std::exception&) {
        valid = false;
    }
    if (!valid) fail(ERR_SIGNATURE, SITE_VERIFY);
}

void qecdsaed::notice(const std::string& line) {
    // Prints only when a logger was given.
    if (logger) logger->print<InterfaceVx::qlogger::ERROR>(line);
}

void qecdsaed::to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) {
    if (sa) sa->to_xml(printer, direction);
}

}  // namespace Quorvex
