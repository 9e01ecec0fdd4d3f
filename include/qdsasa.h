// Record of DSA flows (DSA with SHA-1, Crypto++ DSA2<SHA1>): key size, key
// mode, the domain parameters p, q and g the generator was given, and one key
// pair. p, q and g are values of their own: the keys carry their own domain
// parameters.
//
// Keys are validated when they are stored through set_field; a key that fails
// is reported on standard error and stored all the same, and the record
// remembers it so that the engine refuses to sign with it.
//
//   auto sa = std::make_shared<qdsasa>(2048, PKISIGN, prvkey, pubkey);
//   sa->to_xml(printer, ENCAP);   // p/q/g as even hex text, keys as DER hex
#pragma once

#include <crypto++/dsa.h>
#include <crypto++/integer.h>

#include <memory>
#include <string>

#include "qkeyrecord.h"
#include "qsecass.h"
#include "qtypes.h"

namespace Quorvex {

class qdsasa : public qsecass, public qkeyrecord {
public:
    using prvkey_t = CryptoPP::DSA::PrivateKey;
    using pubkey_t = CryptoPP::DSA::PublicKey;

    qdsasa() = default;
    qdsasa(int bitsize, keymode_t mode);
    qdsasa(int bitsize, keymode_t mode, CryptoPP::Integer p, CryptoPP::Integer q, CryptoPP::Integer g);
    qdsasa(int bitsize, keymode_t mode, prvkey_t prvkey, pubkey_t pubkey);
    qdsasa(const qdsasa& other);
    explicit qdsasa(const std::shared_ptr<qdsasa>& other);
    ~qdsasa() override = default;

    // Typed field access for the value types of the field list (qdsasa.cpp).
    // Another field prints one line on
    // standard error; the setter changes nothing, the getter returns 0,
    // GENKEYPAIR or an empty key.
    QV_DECLARE_RECORD_FIELDS

    // False once a stored private key failed validation, and for an empty one.
    bool prvkey_usable() const;

    keymode_t key_mode() override { return mode; }
    void set_key_mode(keymode_t m) override { mode = m; }

    // One `security` element; the direction is not written.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

    // A domain parameter as written in XML: upper-case hex, an even number of
    // digits, always led by a 0 (0x5 "05", 0xAB "00AB", 0xABC "0ABC", 0 "00").
    static std::string parameter_text(const CryptoPP::Integer& value);
    // Upper-case hex of the keys' DER forms; "" for a key that does not encode.
    static std::string der_text(const prvkey_t& key);
    static std::string der_text(const pubkey_t& key);

private:
    int bitsize = 3078;
    keymode_t mode = GENKEYPAIR;
    CryptoPP::Integer p, q, g;
    prvkey_t prvkey;
    pubkey_t pubkey;
    bool prvkey_invalid = false;
};

}  // namespace Quorvex
