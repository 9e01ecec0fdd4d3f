// Record of RSA flows: key size, key mode, signature padding, encryption
// scheme and one key pair (Crypto++ keys).
//
// Keys are validated when they are stored through set_field; a key that fails
// is reported on standard error and stored all the same, and the record
// remembers it so that the engine refuses to sign or decrypt with it. Keys
// given to the constructor are taken as they are.
//
//   auto sa = std::make_shared<qrsasa>(2048, PKISIGN, PKCS15, PKCS);
//   sa->set_field<CryptoPP::InvertibleRSAFunction>(PRVKEY, key);
//   sa->to_xml(printer, ENCAP);   // prvkey/pubkey: upper-case hex of PKCS #8 / X.509 DER
#pragma once

#include <crypto++/rsa.h>

#include <memory>
#include <string>

#include "qenums_sig.h"
#include "qkeyrecord.h"
#include "qsecass.h"
#include "qtypes.h"

namespace Quorvex {

class qrsasa : public qsecass, public qkeyrecord {
public:
    qrsasa() = default;
    qrsasa(int bitsize, keymode_t mode, rsapadtype_t padtype, rsaenc_t enc);
    qrsasa(int bitsize, keymode_t mode, rsapadtype_t padtype, rsaenc_t enc,
           CryptoPP::InvertibleRSAFunction prvkey, CryptoPP::RSAFunction pubkey);
    qrsasa(const qrsasa& other);
    explicit qrsasa(const std::shared_ptr<qrsasa>& other);
    ~qrsasa() override = default;

    // Typed field access, one field per value type of the field list
    // (qrsasa.cpp). Another field prints one line on standard error; the setter changes
    // nothing, the getter returns 0, the first enumerator or an all-zero key.
    QV_DECLARE_RECORD_FIELDS

    // False once a stored private key failed validation, and for an empty one.
    bool prvkey_usable() const;

    keymode_t key_mode() override { return mode; }
    void set_key_mode(keymode_t m) override { mode = m; }

    // One `security` element; the direction is not written.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

    // Upper-case hex of the keys' DER forms; "" for a key that does not encode.
    static std::string der_text(const CryptoPP::InvertibleRSAFunction& key);
    static std::string der_text(const CryptoPP::RSAFunction& key);

private:
    int bitsize = 3078;
    keymode_t mode = GENKEYPAIR;
    rsapadtype_t padtype = PKCS15;
    rsaenc_t enc = PKCS;
    CryptoPP::InvertibleRSAFunction prvkey;
    CryptoPP::RSAFunction pubkey;
    bool prvkey_invalid = false;
};

}  // namespace Quorvex
