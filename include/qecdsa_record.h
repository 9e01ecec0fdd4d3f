// The template of the ECDSA key records, qecdsafpsa (curves over prime fields,
// qecdsafpsa.h) and qecdsaf2msa (curves over binary fields, qecdsaf2msa.h): they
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

#include "qenums_sig.h"
#include "qkeyrecord.h"
#include "qsecass.h"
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
inline ecdsa_slot ecdsa_slot_of(ike_hash_t hash) {
    switch (hash) {
        case HASH_SHA2_256:
            return SLOT_256;
        case HASH_SHA2_384:
            return SLOT_384;
        case HASH_SHA2_512:
            return SLOT_512;
        default:
            return SLOT_NONE;
    }
}
// The hash of a slot (HASH_SHA2_256, _384, _512).
inline ike_hash_t ecdsa_hash_of(ecdsa_slot slot) {
    return slot == SLOT_384 ? HASH_SHA2_384 : slot == SLOT_512 ? HASH_SHA2_512 : HASH_SHA2_256;
}

// Names and curves of one field type (qecdsafpsa.h, qecdsaf2msa.h).
template <class EC>
struct ecdsa_family;

template <class EC>
class qecdsa_record : public qsecass, public qkeyrecord {
public:
    using prvkey_t = typename CryptoPP::ECDSA<EC, CryptoPP::SHA256>::PrivateKey;
    using pubkey_t = CryptoPP::DL_PublicKey_EC<EC>;

    qecdsa_record() = default;
    qecdsa_record(keymode_t mode, ike_hash_t hash, CryptoPP::OID curve);
    ~qecdsa_record() override = default;

    // Typed field access for the value types of the field list
    // (qecdsa_record_impl.h). Another field prints one line on standard error;
    // the setter changes nothing, the getter returns 0, GENKEYPAIR,
    // HASH_SHA2_256 or the identifier 1.3.132.0.10.
    QV_DECLARE_RECORD_FIELDS

    // Key slots. A slot other than the hash's is reported on standard error
    // and served all the same.
    void set_prvkey(ecdsa_slot slot, const prvkey_t& key);
    void set_pubkey(ecdsa_slot slot, const pubkey_t& key);
    prvkey_t get_prvkey(ecdsa_slot slot) const;
    pubkey_t get_pubkey(ecdsa_slot slot) const;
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
    void copy_from(const qecdsa_record& other);
    // The same from a record that may be missing: a null one copies nothing,
    // after one line on standard error.
    void copy_from(const qecdsa_record* other);

private:
    bool slot_matches(ecdsa_slot slot, const char* operation, const char* kind) const;
    // The slot whose keys to_xml writes: none in key generation.
    ecdsa_slot written_slot() const { return mode == GENKEYPAIR ? SLOT_NONE : ecdsa_slot_of(hash); }
    std::string operation(const char* verb, const char* what, ecdsa_slot slot) const;

    int bitsize = 0;
    keymode_t mode = GENKEYPAIR;
    ike_hash_t hash = HASH_SHA2_256;
    CryptoPP::OID curve = CryptoPP::ASN1::secp256k1();
    prvkey_t prv[3];
    pubkey_t pub[3];
    bool prv_set[3] = {}, pub_set[3] = {}, prv_valid[3] = {};
};

}  // namespace Quorvex
