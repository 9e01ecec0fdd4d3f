// What the classical public-key records share: their keys' DER text in XML,
// and the report-only validation of a key as it is stored.
#pragma once

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/osrng.h>

#include <exception>
#include <iostream>
#include <string>

namespace Quorvex {

// Upper-case hex of the key's DER form (PKCS #8 for a private key, X.509 for a
// public one); "" for a key that does not encode, so that a record never throws.
template <class Key>
std::string der_hex(const Key& key) {
    try {
        std::string text;
        CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(text));
        key.DEREncode(encoder);
        encoder.MessageEnd();
        return text;
    } catch (const std::exception&) {
        return "";
    }
}

// Validates the key at the library's most thorough level; a failure or an
// exception is one line on standard error naming the operation ("qdsasa::
// set_field()") and the key kind. Returns whether the key passed.
template <class Key>
bool validate_key_in(const Key& key, const std::string& operation, const char* word) {
    try {
        CryptoPP::AutoSeededRandomPool pool;
        if (key.Validate(pool, 3)) return true;
        std::cerr << "In " << operation << ", invalid key for " << word << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "In " << operation << ", for " << word << " exception: " << e.what() << std::endl;
    }
    return false;
}

// The same, stored through the record's set_field.
template <class Key>
bool validate_key(const Key& key, const char* record, const char* word) {
    return validate_key_in(key, std::string(record) + "::set_field()", word);
}

}  // namespace Quorvex
