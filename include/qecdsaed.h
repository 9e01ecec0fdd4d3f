// Ed25519 signature engine (RFC 8032, through Crypto++): key generation into
// its record, signing and verification. It stands wherever an engine stands,
// but its packet operations are stubs that log; callers reach it through the
// signature interface and read the outcome from the status word:
//
//   error 5  a request the engine cannot serve (wrong field; key generation
//            with a hash other than HASH_SHA2_512)
//   error 49 no signature made (hash other than HASH_SHA2_512, private key that
//            failed validation) or a signature that does not verify (also a
//            signed message shorter than a signature)
//
// Every operation clears the status first. Key pairs come from the operating
// system's entropy, not from the seeded random source: they differ from run
// to run. Ed25519 signatures are deterministic.
#pragma once

#include <crypto++/osrng.h>

#include <memory>

#include "qecdsaedsa.h"
#include "qheaderless.h"
#include "qlogger.h"
#include "qprotocol.h"
#include "qsignature.h"

namespace Quorvex {

class qecdsaed : public qheaderless, public qsignature {
public:
    using qsignature::bytes_ptr;

    enum site : uint32_t {
        SITE_KEYGEN_HASH = 1,   // key generation with a hash other than HASH_SHA2_512
        SITE_SIGN_HASH = 2,     // signing with a hash other than HASH_SHA2_512
        SITE_SIGN_KEY = 3,      // signing with a private key that failed validation
        SITE_VERIFY_HASH = 4,   // verification with a hash other than HASH_SHA2_512
        SITE_VERIFY_SHORT = 5,  // signed message shorter than a signature
        SITE_VERIFY = 6,        // signature does not verify
        SITE_FIELD = 7,         // typed accessor: field not served
    };
    static constexpr uint32_t signature_length = 64;

    // Works on the caller's record (shared); no logger.
    explicit qecdsaed(std::shared_ptr<qecdsaedsa>& sa);
    // A new record with the given hash and curve (key mode GENKEYPAIR), and a
    // key pair generated into it.
    qecdsaed(ike_hash_t hash, CryptoPP::OID curve, std::shared_ptr<InterfaceVx::qlogger>& logger);

    void gen_keypair() override;
    void sign(bytes_ptr& input, bytes_ptr& output) override;
    void verify(bytes_ptr& input) override;
    keymode_t key_mode() override { return sa->get_field<keymode_t>(MODE); }

    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<qecdsaedsa>& other) { sa.swap(other); }

    // Typed access, passed on to the record for keymode_t (MODE), ike_hash_t
    // (ECHASH), CryptoPP::OID (CURVE), CryptoPP::ed25519PrivateKey (PRVKEY) and
    // CryptoPP::ed25519PublicKey (PUBKEY). Another field: error 5; nothing is
    // stored, the getter returns GENKEYPAIR, HASH_SHA1, the curve25519
    // identifier or the record's key.
    QV_DECLARE_FIELD_ACCESSORS

    // No packets: the packet operations log "not implemented" (qheaderless).
    using qheaderless::get_field;
    using qheaderless::set_field;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

private:
    template <class T>
    struct access;
    void fail(uint32_t error, site where) { update_status(make_status(ECDSAED, error, where)); }
    bool hash_usable() { return sa->get_field<ike_hash_t>(ECHASH) == HASH_SHA2_512; }
    const char* class_name() const override { return "qecdsaed"; }
    void notice(const std::string& line) override;
    // Its notices name the field getter as itself.
    const char* field_operation() const override { return "get_field"; }

    std::shared_ptr<qecdsaedsa> sa;
    std::shared_ptr<InterfaceVx::qlogger> logger;
    CryptoPP::AutoSeededRandomPool pool;
};

}  // namespace Quorvex
