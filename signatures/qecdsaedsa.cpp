#include "qecdsaedsa.h"

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/osrng.h>
#include <crypto++/queue.h>

#include <exception>
#include <iostream>
#include <sstream>

namespace Quorvex {

namespace {

bool is_curve25519(const CryptoPP::OID& oid) { return oid == qecdsaedsa::curve25519(); }

std::string dotted(const CryptoPP::OID& oid) {
    std::ostringstream text;
    oid.Print(text);
    return text.str();
}

template <class Key>
std::string hex_of_der(const Key& key) {
    try {
        std::string text;
        CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(text));
        key.Save(encoder);
        encoder.MessageEnd();
        return text;
    } catch (const std::exception&) {
        return "";  // a key that does not encode has no text
    }
}

// Validation only reports: the key is kept whatever the answer.
template <class Key>
bool validate(const Key& key, const char* word) {
    try {
        CryptoPP::AutoSeededRandomPool pool;
        if (key.Validate(pool, 3)) return true;
        std::cerr << "In qecdsaedsa::set_field(), invalid key for " << word << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "In qecdsaedsa::set_field(), exception for " << word << ": " << e.what() << std::endl;
    }
    return false;
}

const char kSignerWord[] = "CryptoPP::ed25519::Signer";
const char kVerifierWord[] = "CryptoPP::ed25519::Verifier";

}  // namespace

// Per value type: the one field it reaches, its word in the unknown-field
// lines, how it is read and stored.
template <>
struct qecdsaedsa::access<keymode_t> : member_field<qecdsaedsa, keymode_t, &qecdsaedsa::mode, MODE> {
    static constexpr const char* word = "keymode_t";
};
template <>
struct qecdsaedsa::access<ike_hash_t> : member_field<qecdsaedsa, ike_hash_t, &qecdsaedsa::hash, ECHASH> {
    static constexpr const char* word = "ike_hash_t";
};
template <>
struct qecdsaedsa::access<CryptoPP::OID>
    : member_field<qecdsaedsa, CryptoPP::OID, &qecdsaedsa::curve, CURVE> {
    static constexpr const char* word = "CryptoPP::OID";
};
template <>
struct qecdsaedsa::access<CryptoPP::ed25519Signer> {
    static constexpr field_t own = EDDSA_SIGNKEY;
    static constexpr const char* word = kSignerWord;
    static CryptoPP::ed25519Signer get(const qecdsaedsa& r) {
        CryptoPP::ed25519Signer s;
        static_cast<CryptoPP::ed25519PrivateKey&>(s.AccessPrivateKey()) = r.prvkey();
        return s;
    }
    static void set(qecdsaedsa& r, CryptoPP::ed25519Signer v) {
        r.store(static_cast<const CryptoPP::ed25519PrivateKey&>(v.GetPrivateKey()));
    }
};
template <>
struct qecdsaedsa::access<CryptoPP::ed25519Verifier> {
    static constexpr field_t own = EDDSA_VERIFYKEY;
    static constexpr const char* word = kVerifierWord;
    static CryptoPP::ed25519Verifier get(const qecdsaedsa& r) {
        CryptoPP::ed25519Verifier v;
        static_cast<CryptoPP::ed25519PublicKey&>(v.AccessPublicKey()) = r.pubkey();
        return v;
    }
    static void set(qecdsaedsa& r, CryptoPP::ed25519Verifier v) {
        r.store(static_cast<const CryptoPP::ed25519PublicKey&>(v.GetPublicKey()));
    }
};
template <>
struct qecdsaedsa::access<CryptoPP::ed25519PrivateKey> {
    static constexpr field_t own = PRVKEY;
    static constexpr const char* word = "CryptoPP::ed25519PrivateKey";
    static CryptoPP::ed25519PrivateKey get(const qecdsaedsa& r) { return r.prvkey(); }
    static void set(qecdsaedsa& r, CryptoPP::ed25519PrivateKey v) { r.store(v); }
};
template <>
struct qecdsaedsa::access<CryptoPP::ed25519PublicKey> {
    static constexpr field_t own = PUBKEY;
    static constexpr const char* word = "CryptoPP::ed25519PublicKey";
    static CryptoPP::ed25519PublicKey get(const qecdsaedsa& r) { return r.pubkey(); }
    static void set(qecdsaedsa& r, CryptoPP::ed25519PublicKey v) { r.store(v); }
};

CryptoPP::OID qecdsaedsa::curve25519() { return CryptoPP::ASN1::curve25519(); }

CryptoPP::ed25519Signer qecdsaedsa::zero_signer() {
    const CryptoPP::byte zeros[CryptoPP::ed25519PrivateKey::SECRET_KEYLENGTH] = {};
    return CryptoPP::ed25519Signer(zeros, zeros);
}

CryptoPP::ed25519Verifier qecdsaedsa::zero_verifier() {
    const CryptoPP::byte zeros[CryptoPP::ed25519PublicKey::PUBLIC_KEYLENGTH] = {};
    return CryptoPP::ed25519Verifier(zeros);
}

std::string qecdsaedsa::der_text(const CryptoPP::ed25519PrivateKey& key) { return hex_of_der(key); }
std::string qecdsaedsa::der_text(const CryptoPP::ed25519PublicKey& key) { return hex_of_der(key); }

qecdsaedsa::qecdsaedsa(keymode_t m, ike_hash_t h, CryptoPP::OID c) : mode(m), hash(h), curve(c) {
    if (hash != HASH_SHA2_512)
        std::cerr << "In qecdsaedsa::qecdsaedsa(), unknown field requested for ike_hash_t : "
                  << EnumString<ike_hash_t>::From(hash) << std::endl;
    else if (!is_curve25519(curve))
        std::cerr << "In qecdsaedsa::qecdsaedsa(), unknown curve requested : " << dotted(curve) << std::endl;
}

qecdsaedsa::qecdsaedsa(std::shared_ptr<qecdsaedsa>& o)
    : mode(o->get_field<keymode_t>(MODE)),
      hash(o->get_field<ike_hash_t>(ECHASH)),
      curve(o->get_field<CryptoPP::OID>(CURVE)) {
    if (hash != HASH_SHA2_512) {
        std::cerr << "In qecdsaedsa::qecdsaedsa(), unknown field requested for ike_hash_t : "
                  << EnumString<ike_hash_t>::From(hash) << std::endl;
        return;
    }
    // A copy of the same keys: nothing is validated again.
    signer = o->get_field<CryptoPP::ed25519Signer>(EDDSA_SIGNKEY);
    verifier = o->get_field<CryptoPP::ed25519Verifier>(EDDSA_VERIFYKEY);
    prvkey_set = o->prvkey_set;
    pubkey_set = o->pubkey_set;
    prvkey_valid = o->prvkey_valid;
}

template <class T>
T qecdsaedsa::get_field(field_t field) {
    field_served(field == access<T>::own, "qecdsaedsa", "get_field", access<T>::word, field);
    return access<T>::get(*this);
}

template <class T>
void qecdsaedsa::set_field(field_t field, T value) {
    if (field_served(field == access<T>::own, "qecdsaedsa", "set_field", access<T>::word, field))
        access<T>::set(*this, std::move(value));
}

QV_FIELD_ACCESSORS(qecdsaedsa, keymode_t)
QV_FIELD_ACCESSORS(qecdsaedsa, ike_hash_t)
QV_FIELD_ACCESSORS(qecdsaedsa, CryptoPP::OID)
QV_FIELD_ACCESSORS(qecdsaedsa, CryptoPP::ed25519Signer)
QV_FIELD_ACCESSORS(qecdsaedsa, CryptoPP::ed25519Verifier)
QV_FIELD_ACCESSORS(qecdsaedsa, CryptoPP::ed25519PrivateKey)
QV_FIELD_ACCESSORS(qecdsaedsa, CryptoPP::ed25519PublicKey)

const CryptoPP::ed25519PrivateKey& qecdsaedsa::prvkey() const {
    return static_cast<const CryptoPP::ed25519PrivateKey&>(signer.GetPrivateKey());
}
const CryptoPP::ed25519PublicKey& qecdsaedsa::pubkey() const {
    return static_cast<const CryptoPP::ed25519PublicKey&>(verifier.GetPublicKey());
}

void qecdsaedsa::store(const CryptoPP::ed25519PrivateKey& key) {
    prvkey_valid = false;
    try {
        static_cast<CryptoPP::ed25519PrivateKey&>(signer.AccessPrivateKey()) = key;
        prvkey_set = true;
    } catch (const std::exception& e) {
        std::cerr << "In qecdsaedsa::set_field(), exception for " << kSignerWord << ": " << e.what()
                  << std::endl;
        return;
    }
    prvkey_valid = validate(prvkey(), kSignerWord);
}

void qecdsaedsa::store(const CryptoPP::ed25519PublicKey& key) {
    try {
        static_cast<CryptoPP::ed25519PublicKey&>(verifier.AccessPublicKey()) = key;
        pubkey_set = true;
    } catch (const std::exception& e) {
        std::cerr << "In qecdsaedsa::set_field(), exception for " << kVerifierWord << ": " << e.what()
                  << std::endl;
        return;
    }
    validate(pubkey(), kVerifierWord);
}

void qecdsaedsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t) {
    const bool keys = mode != GENKEYPAIR && hash == HASH_SHA2_512;
    open_security(printer, "ecdsaedsa");
    xml_attr(printer, "mode", mode);
    xml_attr(printer, "hash", hash);
    xml_attr(printer, "curve", std::string(is_curve25519(curve) ? "curve25519" : "unknown"));
    xml_attr(printer, "prvkey", keys && prvkey_set ? der_text(prvkey()) : std::string());
    xml_attr(printer, "pubkey", keys && pubkey_set ? der_text(pubkey()) : std::string());
    printer.CloseElement();
}

}  // namespace Quorvex
