// The members of the ECDSA key records' template, instantiated by the unit of
// each record (qecdsafpsa.cpp, qecdsaf2msa.cpp).
#pragma once

#include <iostream>

#include "qecdsa_record.h"
#include "qkeytext.h"
#include "qrecord_fields.h"

namespace Quorvex {

namespace {

// Indexed by slot, so slot 1 names its operations with 384, as in set_prvkey384().
const char* const kSlotNumber[3] = {"256", "384", "512"};

// A key without group parameters (never stored): the library neither
// validates nor encodes it (it would follow a null curve pointer).
template <class Key>
bool has_parameters(const Key& key) {
    return key.GetGroupParameters().GetSubgroupOrder().NotZero();
}

const std::string& hash_name(ike_hash_t hash) { return EnumString<ike_hash_t>::From(hash); }

// The accessors' unknown-field lines name the record of the family.
template <class EC>
void report_in_record(const char* text, field_t field) {
    // The family's record name comes first, then the text, then the field's name.
    std::cerr << "In " << ecdsa_family<EC>::record << text << field_name(field) << std::endl;
}

// Expands to two adjacent literals, one for get_field() and one for set_field(), each ending in
// the type word. For example, QV_ECDSA_TEXTS("int") gives "::get_field(), unknown field requested
// for int : " and its set_field() twin.
#define QV_ECDSA_TEXTS(WORD)                                  \
    "::get_field(), unknown field requested for " WORD " : ", \
        "::set_field(), unknown field requested for " WORD " : "

}  // namespace

template <class EC>
qecdsa_record<EC>::qecdsa_record(keymode_t m, ike_hash_t h, CryptoPP::OID c) : mode(m), hash(h), curve(c) {}

// The keys are written from the slot the hash selects, outside key generation; a slot
// never filled writes empty texts rather than the encoding of an empty key.
template <class EC>
const auto& qecdsa_record<EC>::fields() {
    using R = qecdsa_record<EC>;
    // The keys are write-only attributes rather than listed fields, so get_field() and set_field()
    // through this list never reach them.
    static const auto list = make_record_fields<R>(
        report_in_record<EC>,
        std::make_tuple(
            field_access<int>{QV_ECDSA_TEXTS("int"), 0},
            field_access<keymode_t>{QV_ECDSA_TEXTS("keymode_t"), GENKEYPAIR},
            field_access<ike_hash_t>{QV_ECDSA_TEXTS("ike_hash_t"), HASH_SHA2_256},
            field_access<CryptoPP::OID>{QV_ECDSA_TEXTS("CryptoPP::OID"), CryptoPP::ASN1::secp256k1()}),
        std::make_tuple(
            field(BITSIZE, &R::bitsize, "bitsize"), field(MODE, &R::mode, "mode"),
            field(ECHASH, &R::hash, "hash"),
            field(CURVE, &R::curve, "curve").writes([](const R& r) { return curve_name(r.curve); }),
            attribute<R, std::string>("prvkey",
                                      [](const R& r) {
                                          const ecdsa_slot slot = r.written_slot();
                                          return slot != SLOT_NONE && r.prv_set[slot] ? der_hex(r.prv[slot])
                                                                                      : std::string();
                                      }),
            attribute<R, std::string>("pubkey", [](const R& r) {
                const ecdsa_slot slot = r.written_slot();
                return slot != SLOT_NONE && r.pub_set[slot] ? der_hex(r.pub[slot]) : std::string();
            })));
    return list;
}

template <class EC>
template <class T>
T qecdsa_record<EC>::get_field(field_t field) {
    return fields().template get<T>(*this, field);
}

template <class EC>
template <class T>
void qecdsa_record<EC>::set_field(field_t field, T value) {
    fields().template set<T>(*this, field, std::move(value));
}

template <class EC>
std::vector<field_view> qecdsa_record<EC>::field_views() const {
    return fields().views(*this);
}

template <class EC>
void qecdsa_record<EC>::copy_from(const qecdsa_record* o) {
    // A null source is reported under the family's record name, and nothing is copied.
    if (o)
        copy_from(*o);
    else
        report_no_source(ecdsa_family<EC>::record);
}

template <class EC>
void qecdsa_record<EC>::copy_from(const qecdsa_record& o) {
    // The list covers size, mode, hash and curve but not the keys; the keys are copied only for
    // the slot of this record's hash.
    fields().copy(*this, o);
    const ecdsa_slot slot = ecdsa_slot_of(hash);
    // A hash with no slot copies no keys.
    if (slot == SLOT_NONE) return;
    // The same keys again: they were validated when the source stored them.
    prv[slot] = o.get_prvkey(slot);
    pub[slot] = o.get_pubkey(slot);
    // The set flags are copied too, so an empty source slot stays marked empty.
    prv_set[slot] = o.prv_set[slot];
    pub_set[slot] = o.pub_set[slot];
    prv_valid[slot] = o.prv_valid[slot];
}

template <class EC>
std::string qecdsa_record<EC>::operation(const char* verb, const char* what, ecdsa_slot slot) const {
    // For example, verb set, what prvkey and slot 1 give the record name followed by
    // ::set_prvkey384().
    return std::string(ecdsa_family<EC>::record) + "::" + verb + "_" + what + kSlotNumber[slot] + "()";
}

template <class EC>
bool qecdsa_record<EC>::slot_matches(ecdsa_slot slot, const char* op, const char* kind) const {
    if (ecdsa_slot_of(hash) == slot) return true;
    // op and kind are each told apart by one character: 'g' marks a getter, and 'r' in second
    // place marks the private key ("prv" against "pub").
    const bool getter = op[0] == 'g';
    // Families whose getters are not named per key report a getter mismatch as get_field().
    std::cerr << "In "
              << (getter && !ecdsa_family<EC>::getters_by_name
                      ? std::string(ecdsa_family<EC>::record) + "::get_field()"
                      : operation(getter ? "get" : "set", kind[1] == 'r' ? "prvkey" : "pubkey", slot))
              << (getter ? ", incorrect key requested for " : ", setting incorrect key for ")
              << ecdsa_family<EC>::key_words << (kind[1] == 'r' ? "::PrivateKey" : "::PublicKey")
              << " hash of : " << hash_name(hash) << std::endl;
    return false;
}

template <class EC>
void qecdsa_record<EC>::set_prvkey(ecdsa_slot slot, const prvkey_t& key) {
    if (slot == SLOT_NONE) return;
    // A mismatch is only reported; the key is still stored in the requested slot.
    slot_matches(slot, "set", "prv");
    const std::string op = operation("set", "prvkey", slot);
    const std::string word = std::string(ecdsa_family<EC>::key_words) + "::PrivateKey";
    // Cleared first, so a key that throws or has no parameters leaves the slot marked invalid.
    prv_valid[slot] = false;
    try {
        prv[slot] = key;
        // Only a key with group parameters counts as set; the default key does not.
        prv_set[slot] = has_parameters(prv[slot]);
    } catch (const std::exception& e) {
        std::cerr << "In " << op << ", for " << word << " exception: " << e.what() << std::endl;
        return;
    }
    // A key without parameters is only reported. A set key is validated and its verdict is kept.
    if (!prv_set[slot])
        std::cerr << "In " << op << ", invalid key for " << word << std::endl;
    else
        prv_valid[slot] = validate_key_in(prv[slot], op, word.c_str());
}

template <class EC>
void qecdsa_record<EC>::set_pubkey(ecdsa_slot slot, const pubkey_t& key) {
    if (slot == SLOT_NONE) return;
    slot_matches(slot, "set", "pub");
    const std::string op = operation("set", "pubkey", slot);
    const std::string word = std::string(ecdsa_family<EC>::key_words) + "::PublicKey";
    try {
        pub[slot] = key;
        pub_set[slot] = has_parameters(pub[slot]);
    } catch (const std::exception& e) {
        std::cerr << "In " << op << ", for " << word << " exception: " << e.what() << std::endl;
        return;
    }
    // The key is validated only when set, and the verdict is printed but not kept.
    if (!pub_set[slot])
        std::cerr << "In " << op << ", invalid key for " << word << std::endl;
    else
        validate_key_in(pub[slot], op, word.c_str());
}

template <class EC>
typename qecdsa_record<EC>::prvkey_t qecdsa_record<EC>::get_prvkey(ecdsa_slot slot) const {
    // No slot gives a default key with no report.
    if (slot == SLOT_NONE) return prvkey_t();
    slot_matches(slot, "get", "prv");
    return prv[slot];
}

template <class EC>
typename qecdsa_record<EC>::pubkey_t qecdsa_record<EC>::get_pubkey(ecdsa_slot slot) const {
    if (slot == SLOT_NONE) return pubkey_t();
    slot_matches(slot, "get", "pub");
    return pub[slot];
}

template <class EC>
std::string qecdsa_record<EC>::curve_name(const CryptoPP::OID& oid) {
    // Searches the family's curves in order; an OID that is not among them is written as unknown.
    for (const ecdsa_curve& c : ecdsa_family<EC>::curves)
        if (c.oid() == oid) return c.name;
    return "unknown";
}

template <class EC>
void qecdsa_record<EC>::to_xml(tinyxml2::XMLPrinter& printer, direction_t) {
    // Written as an element named by the family, whatever the direction.
    fields().write_element(printer, ecdsa_family<EC>::xml_name, *this);
}

#undef QV_ECDSA_TEXTS

// The record of one field, in the unit that delivers it.
#define QV_ECDSA_RECORD(EC)           \
    template class qecdsa_record<EC>; \
    QV_RECORD_ACCESSORS(qecdsa_record<EC>)

}  // namespace Quorvex
