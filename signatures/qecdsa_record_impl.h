// The members of the ECDSA key records' template, instantiated by the unit of
// each record (qecdsafpsa.cpp, qecdsaf2msa.cpp).
#pragma once

#include "qecdsa_record.h"

#include <iostream>
#include <type_traits>

#include "qkeytext.h"

namespace Quorvex {

namespace {

const char* const kSlotNumber[3] = {"256", "384", "512"};

// A key without group parameters (never stored): the library neither
// validates nor encodes it (it would follow a null curve pointer).
template <class Key>
bool has_parameters(const Key& key) {
    return key.GetGroupParameters().GetSubgroupOrder().NotZero();
}

const std::string& hash_name(ike_hash_t hash) { return EnumString<ike_hash_t>::From(hash); }

// The type's word in the unknown-field lines.
template <class T>
const char* type_word() {
    if constexpr (std::is_same_v<T, int>) return "int";
    if constexpr (std::is_same_v<T, keymode_t>) return "keymode_t";
    if constexpr (std::is_same_v<T, ike_hash_t>) return "ike_hash_t";
    if constexpr (std::is_same_v<T, CryptoPP::OID>) return "CryptoPP::OID";
}

// What a getter answers for a field its type does not reach.
template <class T>
T other_value() {
    if constexpr (std::is_same_v<T, int>) return 0;
    if constexpr (std::is_same_v<T, keymode_t>) return GENKEYPAIR;
    if constexpr (std::is_same_v<T, ike_hash_t>) return HASH_SHA2_256;
    if constexpr (std::is_same_v<T, CryptoPP::OID>) return CryptoPP::ASN1::secp256k1();
}

}  // namespace

template <class EC>
qecdsa_record<EC>::qecdsa_record(keymode_t m, ike_hash_t h, CryptoPP::OID c) : mode(m), hash(h), curve(c) {}

template <class EC>
void qecdsa_record<EC>::copy_from(qecdsa_record& o) {
    bitsize = o.template get_field<int>(BITSIZE);
    mode = o.template get_field<keymode_t>(MODE);
    hash = o.template get_field<ike_hash_t>(ECHASH);
    curve = o.template get_field<CryptoPP::OID>(CURVE);
    const ecdsa_slot slot = ecdsa_slot_of(hash);
    if (slot == SLOT_NONE) return;
    // The same keys again: they were validated when the source stored them.
    prv[slot] = o.get_prvkey(slot);
    pub[slot] = o.get_pubkey(slot);
    prv_set[slot] = o.prv_set[slot];
    pub_set[slot] = o.pub_set[slot];
    prv_valid[slot] = o.prv_valid[slot];
}

template <class EC>
template <class T>
T* qecdsa_record<EC>::member(field_t field) {
    if constexpr (std::is_same_v<T, int>) return field == BITSIZE ? &bitsize : nullptr;
    if constexpr (std::is_same_v<T, keymode_t>) return field == MODE ? &mode : nullptr;
    if constexpr (std::is_same_v<T, ike_hash_t>) return field == ECHASH ? &hash : nullptr;
    if constexpr (std::is_same_v<T, CryptoPP::OID>) return field == CURVE ? &curve : nullptr;
}

template <class EC>
template <class T>
T qecdsa_record<EC>::get_field(field_t field) {
    if (T* m = member<T>(field)) return *m;
    std::cerr << "In " << ecdsa_family<EC>::record << "::get_field(), unknown field requested for "
              << type_word<T>() << " : " << field_name(field) << std::endl;
    return other_value<T>();
}

template <class EC>
template <class T>
void qecdsa_record<EC>::set_field(field_t field, T value) {
    if (T* m = member<T>(field)) {
        *m = std::move(value);
        return;
    }
    std::cerr << "In " << ecdsa_family<EC>::record << "::set_field(), unknown field requested for "
              << type_word<T>() << " : " << field_name(field) << std::endl;
}

template <class EC>
std::string qecdsa_record<EC>::operation(const char* verb, const char* what, ecdsa_slot slot) const {
    return std::string(ecdsa_family<EC>::record) + "::" + verb + "_" + what + kSlotNumber[slot] + "()";
}

template <class EC>
bool qecdsa_record<EC>::slot_matches(ecdsa_slot slot, const char* op, const char* kind) const {
    if (ecdsa_slot_of(hash) == slot) return true;
    const bool getter = op[0] == 'g';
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
    slot_matches(slot, "set", "prv");
    const std::string op = operation("set", "prvkey", slot);
    const std::string word = std::string(ecdsa_family<EC>::key_words) + "::PrivateKey";
    prv_valid[slot] = false;
    try {
        prv[slot] = key;
        prv_set[slot] = has_parameters(prv[slot]);
    } catch (const std::exception& e) {
        std::cerr << "In " << op << ", for " << word << " exception: " << e.what() << std::endl;
        return;
    }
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
    if (!pub_set[slot])
        std::cerr << "In " << op << ", invalid key for " << word << std::endl;
    else
        validate_key_in(pub[slot], op, word.c_str());
}

template <class EC>
typename qecdsa_record<EC>::prvkey_t qecdsa_record<EC>::get_prvkey(ecdsa_slot slot) {
    if (slot == SLOT_NONE) return prvkey_t();
    slot_matches(slot, "get", "prv");
    return prv[slot];
}

template <class EC>
typename qecdsa_record<EC>::pubkey_t qecdsa_record<EC>::get_pubkey(ecdsa_slot slot) {
    if (slot == SLOT_NONE) return pubkey_t();
    slot_matches(slot, "get", "pub");
    return pub[slot];
}

template <class EC>
std::string qecdsa_record<EC>::curve_name(const CryptoPP::OID& oid) {
    for (const ecdsa_curve& c : ecdsa_family<EC>::curves)
        if (c.oid() == oid) return c.name;
    return "unknown";
}

template <class EC>
void qecdsa_record<EC>::to_xml(tinyxml2::XMLPrinter& printer, direction_t) {
    const ecdsa_slot slot = mode == GENKEYPAIR ? SLOT_NONE : ecdsa_slot_of(hash);
    // A slot never filled writes empty texts rather than the encoding of an empty key.
    const bool prv_text = slot != SLOT_NONE && prv_set[slot];
    const bool pub_text = slot != SLOT_NONE && pub_set[slot];
    open_security(printer, ecdsa_family<EC>::xml_name);
    printer.PushAttribute("bitsize", std::to_string(bitsize).c_str());
    xml_attr(printer, "mode", mode);
    xml_attr(printer, "hash", hash);
    xml_attr(printer, "curve", curve_name(curve));
    xml_attr(printer, "prvkey", prv_text ? der_hex(prv[slot]) : std::string());
    xml_attr(printer, "pubkey", pub_text ? der_hex(pub[slot]) : std::string());
    printer.CloseElement();
}

// The record of one field, in the unit that delivers it.
#define QV_ECDSA_RECORD(EC)                           \
    template class qecdsa_record<EC>;                 \
    QV_FIELD_ACCESSORS(qecdsa_record<EC>, int)        \
    QV_FIELD_ACCESSORS(qecdsa_record<EC>, keymode_t)  \
    QV_FIELD_ACCESSORS(qecdsa_record<EC>, ike_hash_t) \
    QV_FIELD_ACCESSORS(qecdsa_record<EC>, CryptoPP::OID)

}  // namespace Quorvex
