/*
 * Keeps the Ed25519 key record: mode, hash and curve as plain fields, and the private and public
 * keys held inside a library signer and verifier. The field list exposes the signer, the verifier
 * and both keys as derived fields. Reads build fresh objects from the held keys, and every store
 * goes through store(), which sets the key's flag and validates it, though only the private key's
 * verdict is kept. Keys are written as hex DER outside key generation, under SHA2-512 and only
 * once set; the constructors report any other hash or any curve other than curve25519.
 */
#include "qecdsaedsa.h"

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/osrng.h>
#include <crypto++/queue.h>

#include <exception>
#include <iostream>
#include <sstream>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

// Compared against the library's curve25519 OID, the only curve this record names.
bool is_curve25519(const CryptoPP::OID& oid) { return oid == qecdsaedsa::curve25519(); }

std::string dotted(const CryptoPP::OID& oid) {
    std::ostringstream text;
    // Prints the OID in the library's dotted form for the constructor's report.
    oid.Print(text);
    return text.str();
}

template <class Key>
std::string hex_of_der(const Key& key) {
    try {
        std::string text;
        CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(text));
        // Save writes the key's DER encoding into the hex encoder, which yields uppercase hex once
        // MessageEnd() flushes it.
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
        // A fresh pool is made for each check; level 3 asks the library for its most thorough
        // validation.
        CryptoPP::AutoSeededRandomPool pool;
        if (key.Validate(pool, 3)) return true;
        std::cerr << "In qecdsaedsa::set_field(), invalid key for " << word << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "In qecdsaedsa::set_field(), exception for " << word << ": " << e.what() << std::endl;
    }
    // Both an invalid key and an exception give false.
    return false;
}

const char kSignerWord[] = "CryptoPP::ed25519::Signer";
const char kVerifierWord[] = "CryptoPP::ed25519::Verifier";

}  // namespace

const auto& qecdsaedsa::fields() {
    using R = qecdsaedsa;
    using CryptoPP::ed25519PrivateKey;
    using CryptoPP::ed25519PublicKey;
    using CryptoPP::ed25519Signer;
    using CryptoPP::ed25519Verifier;
    // Every type hands out its own field, even for a field it does not serve. The keys live in
    // signer and verifier; they are written outside key generation, under SHA2-512, once stored.
    static const auto list = make_record_fields<R>(
        report_field_line,
        std::make_tuple(
            field_access<keymode_t>{QV_TYPED_FIELD_TEXTS("qecdsaedsa", "keymode_t"), GENKEYPAIR, MODE},
            field_access<ike_hash_t>{QV_TYPED_FIELD_TEXTS("qecdsaedsa", "ike_hash_t"), HASH_SHA2_256, ECHASH},
            field_access<CryptoPP::OID>{QV_TYPED_FIELD_TEXTS("qecdsaedsa", "CryptoPP::OID"), {}, CURVE},
            field_access<ed25519Signer>{
                QV_TYPED_FIELD_TEXTS("qecdsaedsa", "CryptoPP::ed25519::Signer"), {}, EDDSA_SIGNKEY},
            field_access<ed25519Verifier>{
                QV_TYPED_FIELD_TEXTS("qecdsaedsa", "CryptoPP::ed25519::Verifier"), {}, EDDSA_VERIFYKEY},
            field_access<ed25519PrivateKey>{
                QV_TYPED_FIELD_TEXTS("qecdsaedsa", "CryptoPP::ed25519PrivateKey"), {}, PRVKEY},
            field_access<ed25519PublicKey>{
                QV_TYPED_FIELD_TEXTS("qecdsaedsa", "CryptoPP::ed25519PublicKey"), {}, PUBKEY}),
        std::make_tuple(field(MODE, &R::mode, "mode"), field(ECHASH, &R::hash, "hash"),
                        field(CURVE, &R::curve, "curve").writes([](const R& r) {
                            // Only curve25519 has a name; any other OID is written as unknown.
                            return std::string(is_curve25519(r.curve) ? "curve25519" : "unknown");
                        }),
                        derived<R, ed25519Signer>(EDDSA_SIGNKEY,
                                                  [](const R& r) {
                                                      // Each read builds a new signer holding a copy of
                                                      // the record's private key.
                                                      ed25519Signer s;
                                                      static_cast<ed25519PrivateKey&>(s.AccessPrivateKey()) =
                                                          r.prvkey();
                                                      return s;
                                                  })
                            .stores([](R& r, ed25519Signer v) {
                                // Only the signer's private key is kept, and the store validates
                                // it.
                                r.store(static_cast<const ed25519PrivateKey&>(v.GetPrivateKey()));
                            }),
                        derived<R, ed25519Verifier>(EDDSA_VERIFYKEY,
                                                    [](const R& r) {
                                                        ed25519Verifier v;
                                                        // Each read likewise builds a new verifier holding a
                                                        // copy of the public key.
                                                        static_cast<ed25519PublicKey&>(v.AccessPublicKey()) =
                                                            r.pubkey();
                                                        return v;
                                                    })
                            .stores([](R& r, ed25519Verifier v) {
                                // Only the verifier's public key is kept, through store().
                                r.store(static_cast<const ed25519PublicKey&>(v.GetPublicKey()));
                            }),
                        derived<R, ed25519PrivateKey>(
                            PRVKEY, [](const R& r) { return ed25519PrivateKey(r.prvkey()); }, "prvkey")
                            .stores([](R& r, ed25519PrivateKey v) { r.store(v); })
                            .writes([](const R& r) {
                                // A key never stored is written as empty text rather than as the
                                // encoding of the default key.
                                return r.mode != GENKEYPAIR && r.hash == HASH_SHA2_512 && r.prvkey_set
                                           ? der_text(r.prvkey())
                                           : std::string();
                            }),
                        derived<R, ed25519PublicKey>(
                            PUBKEY, [](const R& r) { return ed25519PublicKey(r.pubkey()); }, "pubkey")
                            .stores([](R& r, ed25519PublicKey v) { r.store(v); })
                            .writes([](const R& r) {
                                // The same rule as for the private key, using pubkey_set.
                                return r.mode != GENKEYPAIR && r.hash == HASH_SHA2_512 && r.pubkey_set
                                           ? der_text(r.pubkey())
                                           : std::string();
                            })));
    return list;
}

QV_RECORD_FIELDS(qecdsaedsa)

CryptoPP::OID qecdsaedsa::curve25519() { return CryptoPP::ASN1::curve25519(); }

CryptoPP::ed25519Signer qecdsaedsa::zero_signer() {
    const CryptoPP::byte zeros[CryptoPP::ed25519PrivateKey::SECRET_KEYLENGTH] = {};
    return CryptoPP::ed25519Signer(zeros, zeros);
}

CryptoPP::ed25519Verifier qecdsaedsa::zero_verifier() {
    const CryptoPP::byte zeros[CryptoPP::ed25519PublicKey::PUBLIC_KEYLENGTH] = {};
    return CryptoPP::ed25519Verifier(zeros);
}

// Gives empty text when encoding throws.
std::string qecdsaedsa::der_text(const CryptoPP::ed25519PrivateKey& key) { return hex_of_der(key); }
std::string qecdsaedsa::der_text(const CryptoPP::ed25519PublicKey& key) { return hex_of_der(key); }

qecdsaedsa::qecdsaedsa(keymode_t m, ike_hash_t h, CryptoPP::OID c) : mode(m), hash(h), curve(c) {
    // The hash is checked first; the curve is reported only when the hash is SHA2-512.
    if (hash != HASH_SHA2_512)
        std::cerr << "In qecdsaedsa::qecdsaedsa(), unknown field requested for ike_hash_t : "
                  << EnumString<ike_hash_t>::From(hash) << std::endl;
    else if (!is_curve25519(curve))
        std::cerr << "In qecdsaedsa::qecdsaedsa(), unknown curve requested : " << dotted(curve) << std::endl;
}

// The keys are derived from signer and verifier, which the list does not copy.
qecdsaedsa::qecdsaedsa(const std::shared_ptr<qecdsaedsa>& other) : qsecass(), qkeyrecord() {
    const auto o = copy_source(other, "qecdsaedsa");
    fields().copy(*this, *o);
    // Under any other hash, the copy keeps its own default signer and verifier.
    if (hash != HASH_SHA2_512) {
        std::cerr << "In qecdsaedsa::qecdsaedsa(), unknown field requested for ike_hash_t : "
                  << EnumString<ike_hash_t>::From(hash) << std::endl;
        return;
    }
    // A copy of the same keys: nothing is validated again.
    signer = fields().get<CryptoPP::ed25519Signer>(*o, EDDSA_SIGNKEY);
    verifier = fields().get<CryptoPP::ed25519Verifier>(*o, EDDSA_VERIFYKEY);
    prvkey_set = o->prvkey_set;
    pubkey_set = o->pubkey_set;
    // The flags come with the keys; the public key has no validity flag to copy.
    prvkey_valid = o->prvkey_valid;
}

const CryptoPP::ed25519PrivateKey& qecdsaedsa::prvkey() const {
    // Returns a reference into the held signer, not a copy.
    return static_cast<const CryptoPP::ed25519PrivateKey&>(signer.GetPrivateKey());
}
const CryptoPP::ed25519PublicKey& qecdsaedsa::pubkey() const {
    return static_cast<const CryptoPP::ed25519PublicKey&>(verifier.GetPublicKey());
}

void qecdsaedsa::store(const CryptoPP::ed25519PrivateKey& key) {
    // Cleared before the assignment, so a key that throws leaves the record marked invalid.
    prvkey_valid = false;
    try {
        static_cast<CryptoPP::ed25519PrivateKey&>(signer.AccessPrivateKey()) = key;
        // Set only once the assignment has succeeded.
        prvkey_set = true;
    } catch (const std::exception& e) {
        std::cerr << "In qecdsaedsa::set_field(), exception for " << kSignerWord << ": " << e.what()
                  << std::endl;
        return;
    }
    // Validation runs on the stored copy read back through prvkey(), and only its verdict is kept.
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
    // The verdict is printed only; no flag records it.
    validate(pubkey(), kVerifierWord);
}

void qecdsaedsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t) {
    // Written as an element named ecdsaedsa, whatever the direction.
    fields().write_element(printer, "ecdsaedsa", *this);
}

}  // namespace Quorvex
