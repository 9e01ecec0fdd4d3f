// RSA engine (Crypto++): key generation into its record, signatures (PKCS #1
// v1.5 with SHA-1; PSS with message recovery, MGF1 and SHA-256, nothing of the
// message embedded) and encryption (PKCS #1 v1.5; OAEP with SHA-1). It stands
// wherever an engine stands, but its packet operations are stubs that log;
// callers reach it through the signature interface and read the outcome from
// the status word. Every operation clears the status first; nothing the
// library throws leaves the engine: a failure is a status and an empty output.
//
// Key pairs, salts and padding come from the operating system's entropy, not
// from the seeded random source: they differ from run to run.
#pragma once

#include <crypto++/osrng.h>
#include <crypto++/rsa.h>

#include <memory>

#include "qheaderless.h"
#include "qlogger.h"
#include "qprotocol.h"
#include "qrsasa.h"
#include "qsignature.h"

namespace Quorvex {

class qrsa : public qheaderless, public qsignature {
public:
    using qsignature::bytes_ptr;

    // Status words: error type in bits 23..16, site in 15..0.
    enum site : uint32_t {
        SITE_KEYGEN = 101,          // 44: the library refused the key size
        SITE_SIGN = 102,            // 49: no signature (unusable private key, library failure)
        SITE_SIGN_PAD = 103,        // 5: padding neither PKCS15 nor PSS
        SITE_ENCRYPT_SCHEME = 104,  // 5: scheme neither PKCS nor OAEP_SHA
        SITE_ENCRYPT_LENGTH = 105,  // 48: plaintext longer than the key takes
        SITE_ENCRYPT = 106,         // 5: unusable public key
        SITE_DECRYPT_KEY = 107,     // 5: unusable private key
        SITE_VERIFY_PKCS15 = 324,   // 49
        SITE_VERIFY_PSS = 344,      // 49
        SITE_VERIFY_PAD = 351,      // 5
        SITE_PKCS_CODING = 191,     // 47: padding does not decode
        SITE_PKCS_LENGTH = 197,     // 48: ciphertext not of the modulus length
        SITE_OAEP_CODING = 213,     // 47
        SITE_OAEP_LENGTH = 219,     // 48
        SITE_DECRYPT_SCHEME = 229,  // 5
        SITE_FIELD_MODE = 458,      // 5: typed accessors, wrong field
        SITE_FIELD_PRVKEY = 490,
        SITE_FIELD_PUBKEY = 506,
    };

    // Works on the caller's record (shared); no logger. The key size is the
    // record's BITSIZE at this moment.
    explicit qrsa(std::shared_ptr<qrsasa>& sa);
    // A new record (bits, GENKEYPAIR, pad, OAEP_SHA for PSS and PKCS for
    // PKCS15) and a key pair generated into it.
    qrsa(int bits, rsapadtype_t pad, std::shared_ptr<InterfaceVx::qlogger>& logger);

    void gen_keypair() override;
    void sign(bytes_ptr& input, bytes_ptr& output) override;
    // `input` is a message followed by a signature of the modulus length.
    void verify(bytes_ptr& input) override;
    // `output` becomes a new array holding exactly the ciphertext.
    void encrypt(bytes_ptr& input, bytes_ptr& output) override;
    // `output` becomes a new array holding the plaintext byte for byte, leading
    // zero bytes included; empty when the ciphertext does not decode.
    void decrypt(bytes_ptr& input, bytes_ptr& output) override;
    keymode_t key_mode() override { return sa->get_field<keymode_t>(MODE); }

    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<qrsasa>& other) { sa.swap(other); }

    // keymode_t (MODE), CryptoPP::InvertibleRSAFunction (PRVKEY),
    // CryptoPP::RSAFunction (PUBKEY); another field sets error 5 and the getter
    // returns GENKEYPAIR or the record's key all the same.
    template <class T>
    T get_field(field_t field);

    // No packets: the packet operations log "not implemented" (qheaderless).
    using qheaderless::get_field;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

private:
    void fail(uint32_t error, site where) { update_status(make_status(RSA, error, where)); }
    void log(const std::string& text);
    const char* class_name() const override { return "qrsa"; }
    void notice(const std::string& line) override { log(line); }

    int bits;
    std::shared_ptr<qrsasa> sa;
    std::shared_ptr<InterfaceVx::qlogger> logger;
    CryptoPP::AutoSeededRandomPool pool;
};

}  // namespace Quorvex
