// Records of the ECDSA engines: qecdsafpsa for curves over prime fields,
// qecdsaf2msa for curves over binary fields. One template serves both; they
// differ in the curve type, their names and their curve table.
//
// A record holds key size (carried, never derived), key mode, the hash, the
// curve identifier, and three key pairs: one for each of SHA-256, SHA-384 and
// SHA-512. The hash selects the slot the engine and the XML use; copies take
// only that slot's keys. Keys are validated when they are stored; a key that
// fails is reported on standard error and stored all the same, and the record
// remembers it so that the engine refuses to sign with it.
//
//   auto sa = std::make_shared<qecdsafpsa>(PKISIGN, HASH_SHA2_384, CryptoPP::ASN1::secp384r1());
//   sa->set_prvkey384(prv); sa->set_pubkey384(pub);
//   sa->to_xml(printer, ENCAP);   // prvkey/pubkey: upper-case hex of PKCS #8 / X.509 DER
#pragma once

#include <crypto++/asn.h>
#include <crypto++/ec2n.h>
#include <crypto++/eccrypto.h>
#include <crypto++/ecp.h>
#include <crypto++/oids.h>
#include <crypto++/sha.h>

#include <memory>
#include <string>

#include "qenums_ike.h"
#include "qsecass.h"
#include "qsignature.h"
#include "qtypes.h"

namespace Quorvex {

// A named curve the records and the generator know: its name as written in
// XML, its identifier, and the hash the generator pairs it with.
struct ecdsa_curve {
    const char* name;
    CryptoPP::OID (*oid)();
    ike_hash_t hash;
};

// The key slots, one per hash that selects a slot.
enum ecdsa_slot : int { SLOT_NONE = -1, SLOT_256 = 0, SLOT_384 = 1, SLOT_512 = 2 };
ecdsa_slot ecdsa_slot_of(ike_hash_t hash);
// The hash of a slot (HASH_SHA2_256, _384, _512).
ike_hash_t ecdsa_hash_of(ecdsa_slot slot);

// Names and curves of one field type.
template <class EC>
struct ecdsa_family;

template <>
struct ecdsa_family<CryptoPP::ECP> {
    static constexpr const char* record = "qecdsafpsa";   // class name in messages
    static constexpr const char* xml_name = "ecdsafpsa";  // `name` attribute
    static constexpr const char* key_words = "CryptoPP::ECDSAFp";
    static constexpr const char* engine = "qecdsafp";
    static constexpr bool getters_by_name = false;  // getter lines say get_field()
    static constexpr protocol_t kind = ECDSAFP;
    static constexpr ecdsa_curve curves[8] = {
        {"brainpoolP224r1", CryptoPP::ASN1::brainpoolP224r1, HASH_SHA2_256},
        {"brainpoolP256r1", CryptoPP::ASN1::brainpoolP256r1, HASH_SHA2_256},
        {"brainpoolP384r1", CryptoPP::ASN1::brainpoolP384r1, HASH_SHA2_384},
        {"brainpoolP512r1", CryptoPP::ASN1::brainpoolP512r1, HASH_SHA2_512},
        {"secp224r1", CryptoPP::ASN1::secp224r1, HASH_SHA2_256},
        {"secp256r1", CryptoPP::ASN1::secp256r1, HASH_SHA2_256},
        {"secp384r1", CryptoPP::ASN1::secp384r1, HASH_SHA2_384},
        {"secp521r1", CryptoPP::ASN1::secp521r1, HASH_SHA2_512},
    };
};

template <>
struct ecdsa_family<CryptoPP::EC2N> {
    static constexpr const char* record = "qecdsaf2msa";
    static constexpr const char* xml_name = "ecdsaf2msa";
    static constexpr const char* key_words = "CryptoPP::ECDSAF2M";
    static constexpr const char* engine = "qecdsaf2m";
    static constexpr bool getters_by_name = true;  // getter lines name the getter
    static constexpr protocol_t kind = ECDSAF2M;
    static constexpr ecdsa_curve curves[8] = {
        {"sect233k1", CryptoPP::ASN1::sect233k1, HASH_SHA2_256},
        {"sect283k1", CryptoPP::ASN1::sect283k1, HASH_SHA2_256},
        {"sect409k1", CryptoPP::ASN1::sect409k1, HASH_SHA2_384},
        {"sect571k1", CryptoPP::ASN1::sect571k1, HASH_SHA2_512},
        {"sect233r1", CryptoPP::ASN1::sect233r1, HASH_SHA2_256},
        {"sect283r1", CryptoPP::ASN1::sect283r1, HASH_SHA2_256},
        {"sect409r1", CryptoPP::ASN1::sect409r1, HASH_SHA2_384},
        {"sect571r1", CryptoPP::ASN1::sect571r1, HASH_SHA2_512},
    };
};

template <class EC>
class qecdsa_record : public qsecass, public qkeyrecord {
public:
    using prvkey_t = typename CryptoPP::ECDSA<EC, CryptoPP::SHA256>::PrivateKey;
    using pubkey_t = CryptoPP::DL_PublicKey_EC<EC>;

    qecdsa_record() = default;
    qecdsa_record(keymode_t mode, ike_hash_t hash, CryptoPP::OID curve);
    ~qecdsa_record() override = default;

    // Typed field access: int (BITSIZE), keymode_t (MODE), ike_hash_t (ECHASH),
    // CryptoPP::OID (CURVE). Another field prints one line on standard error;
    // the setter changes nothing, the getter returns 0, GENKEYPAIR,
    // HASH_SHA2_256 or the identifier 1.3.132.0.10.
    QV_DECLARE_FIELD_ACCESSORS

    // Key slots. A slot other than the hash's is reported on standard error
    // and served all the same.
    void set_prvkey(ecdsa_slot slot, const prvkey_t& key);
    void set_pubkey(ecdsa_slot slot, const pubkey_t& key);
    prvkey_t get_prvkey(ecdsa_slot slot);
    pubkey_t get_pubkey(ecdsa_slot slot);
    void set_prvkey256(prvkey_t& key) { set_prvkey(SLOT_256, key); }
    void set_prvkey384(prvkey_t& key) { set_prvkey(SLOT_384, key); }
    void set_prvkey512(prvkey_t& key) { set_prvkey(SLOT_512, key); }
    void set_pubkey256(pubkey_t& key) { set_pubkey(SLOT_256, key); }
    void set_pubkey384(pubkey_t& key) { set_pubkey(SLOT_384, key); }
    void set_pubkey512(pubkey_t& key) { set_pubkey(SLOT_512, key); }
    prvkey_t get_prvkey256() { return get_prvkey(SLOT_256); }
    prvkey_t get_prvkey384() { return get_prvkey(SLOT_384); }
    prvkey_t get_prvkey512() { return get_prvkey(SLOT_512); }
    pubkey_t get_pubkey256() { return get_pubkey(SLOT_256); }
    pubkey_t get_pubkey384() { return get_pubkey(SLOT_384); }
    pubkey_t get_pubkey512() { return get_pubkey(SLOT_512); }

    // True when the slot's private key was stored and passed validation.
    bool prvkey_usable(ecdsa_slot slot) const { return slot != SLOT_NONE && prv_valid[slot]; }
    // True when the slot's public key has group parameters to verify with.
    bool pubkey_present(ecdsa_slot slot) const { return slot != SLOT_NONE && pub_set[slot]; }

    keymode_t key_mode() override { return mode; }
    void set_key_mode(keymode_t m) override { mode = m; }

    // One `security` element; the direction is not written.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

    // The curve's name in the family's table, "unknown" when it has none.
    static std::string curve_name(const CryptoPP::OID& curve);

protected:
    // Copies key size, mode, hash and curve, and the keys of the slot the
    // hash selects only.
    void copy_from(qecdsa_record& other);

private:
    template <class T>
    T* member(field_t field);
    bool slot_matches(ecdsa_slot slot, const char* operation, const char* kind) const;
    std::string operation(const char* verb, const char* what, ecdsa_slot slot) const;

    int bitsize = 0;
    keymode_t mode = GENKEYPAIR;
    ike_hash_t hash = HASH_SHA2_256;
    CryptoPP::OID curve = CryptoPP::ASN1::secp256k1();
    prvkey_t prv[3];
    pubkey_t pub[3];
    bool prv_set[3] = {}, pub_set[3] = {}, prv_valid[3] = {};
};

class qecdsafpsa : public qecdsa_record<CryptoPP::ECP> {
public:
    using qecdsa_record::qecdsa_record;
    qecdsafpsa() = default;
    qecdsafpsa(qecdsafpsa& other) : qecdsa_record() { copy_from(other); }
    explicit qecdsafpsa(std::shared_ptr<qecdsafpsa>& other) : qecdsa_record() { copy_from(*other); }
};

class qecdsaf2msa : public qecdsa_record<CryptoPP::EC2N> {
public:
    using qecdsa_record::qecdsa_record;
    qecdsaf2msa() = default;
    qecdsaf2msa(qecdsaf2msa& other) : qecdsa_record() { copy_from(other); }
    explicit qecdsaf2msa(std::shared_ptr<qecdsaf2msa>& other) : qecdsa_record() { copy_from(*other); }
};

extern template class qecdsa_record<CryptoPP::ECP>;
extern template class qecdsa_record<CryptoPP::EC2N>;

}  // namespace Quorvex
