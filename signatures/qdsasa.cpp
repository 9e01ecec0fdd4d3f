#include "qdsasa.h"

#include <iostream>

#include "qkeytext.h"

namespace Quorvex {

namespace {
const char kRecord[] = "qdsasa";
const char kPrvWord[] = "CryptoPP::DSA::PrivateKey";
const char kPubWord[] = "CryptoPP::DSA::PublicKey";

// A key without group parameters (the default one): the library neither
// validates, encodes nor uses it (it would follow a null pointer).
template <class Key>
bool has_parameters(const Key& key) {
    return key.GetGroupParameters().GetSubgroupOrder().NotZero();
}

template <class Key>
bool checked(const Key& key, const char* word) {
    if (has_parameters(key)) return validate_key(key, kRecord, word);
    std::cerr << "In qdsasa::set_field(), invalid key for " << word << std::endl;
    return false;
}
}  // namespace

// Per value type: the fields it reaches, its word in the unknown-field lines,
// how it is read and stored, and the getter's answer for another field.
template <>
struct qdsasa::access<int> {
    static constexpr const char* word = "int";
    static bool serves(field_t f) { return f == BITSIZE; }
    static int get(const qdsasa& r, field_t) { return r.bitsize; }
    static void set(qdsasa& r, field_t, int v) { r.bitsize = v; }
    static int other() { return 0; }
};
template <>
struct qdsasa::access<keymode_t> {
    static constexpr const char* word = "keymode_t";
    static bool serves(field_t f) { return f == MODE; }
    static keymode_t get(const qdsasa& r, field_t) { return r.mode; }
    static void set(qdsasa& r, field_t, keymode_t v) { r.mode = v; }
    static keymode_t other() { return GENKEYPAIR; }
};
template <>
struct qdsasa::access<CryptoPP::Integer> {
    static constexpr const char* word = "CryptoPP::Integer";
    static bool serves(field_t f) { return f == PRIME || f == SUBPRIME || f == GENERATOR; }
    static CryptoPP::Integer& of(qdsasa& r, field_t f) {
        return f == PRIME ? r.p : f == SUBPRIME ? r.q : r.g;
    }
    static CryptoPP::Integer get(qdsasa& r, field_t f) { return of(r, f); }
    static void set(qdsasa& r, field_t f, CryptoPP::Integer v) { of(r, f) = std::move(v); }
    static CryptoPP::Integer other() { return CryptoPP::Integer::Zero(); }
};
template <>
struct qdsasa::access<qdsasa::prvkey_t> {
    static constexpr const char* word = kPrvWord;
    static bool serves(field_t f) { return f == PRVKEY; }
    static prvkey_t get(const qdsasa& r, field_t) { return r.prvkey; }
    static void set(qdsasa& r, field_t, prvkey_t v) {
        r.prvkey = std::move(v);
        r.prvkey_invalid = !checked(r.prvkey, kPrvWord);
    }
    static prvkey_t other() { return {}; }
};
template <>
struct qdsasa::access<qdsasa::pubkey_t> {
    static constexpr const char* word = kPubWord;
    static bool serves(field_t f) { return f == PUBKEY; }
    static pubkey_t get(const qdsasa& r, field_t) { return r.pubkey; }
    static void set(qdsasa& r, field_t, pubkey_t v) {
        r.pubkey = std::move(v);
        checked(r.pubkey, kPubWord);
    }
    static pubkey_t other() { return {}; }
};

qdsasa::qdsasa(int b, keymode_t m) : bitsize(b), mode(m) {}

qdsasa::qdsasa(int b, keymode_t m, CryptoPP::Integer p_, CryptoPP::Integer q_, CryptoPP::Integer g_)
    : bitsize(b), mode(m), p(std::move(p_)), q(std::move(q_)), g(std::move(g_)) {}

qdsasa::qdsasa(int b, keymode_t m, prvkey_t prv, pubkey_t pub)
    : bitsize(b), mode(m), prvkey(std::move(prv)), pubkey(std::move(pub)) {}

qdsasa::qdsasa(qdsasa& o)
    : bitsize(o.get_field<int>(BITSIZE)),
      mode(o.get_field<keymode_t>(MODE)),
      p(o.get_field<CryptoPP::Integer>(PRIME)),
      q(o.get_field<CryptoPP::Integer>(SUBPRIME)),
      g(o.get_field<CryptoPP::Integer>(GENERATOR)),
      prvkey(o.get_field<prvkey_t>(PRVKEY)),
      pubkey(o.get_field<pubkey_t>(PUBKEY)),
      prvkey_invalid(o.prvkey_invalid) {}

qdsasa::qdsasa(std::shared_ptr<qdsasa>& o) : qdsasa(*o) {}

bool qdsasa::prvkey_usable() const { return !prvkey_invalid && has_parameters(prvkey); }

template <class T>
T qdsasa::get_field(field_t field) {
    if (field_served(access<T>::serves(field), kRecord, "get_field", access<T>::word, field))
        return access<T>::get(*this, field);
    return access<T>::other();
}

template <class T>
void qdsasa::set_field(field_t field, T value) {
    if (field_served(access<T>::serves(field), kRecord, "set_field", access<T>::word, field))
        access<T>::set(*this, field, std::move(value));
}

QV_FIELD_ACCESSORS(qdsasa, int)
QV_FIELD_ACCESSORS(qdsasa, keymode_t)
QV_FIELD_ACCESSORS(qdsasa, CryptoPP::Integer)
QV_FIELD_ACCESSORS(qdsasa, qdsasa::prvkey_t)
QV_FIELD_ACCESSORS(qdsasa, qdsasa::pubkey_t)

std::string qdsasa::parameter_text(const CryptoPP::Integer& value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = value.ByteCount(); i-- > 0;) {
        const unsigned byte = value.GetByte(i);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    // Significant digits only, then one 0 in front, then one more for an odd count.
    const auto first = text.find_first_not_of('0');
    text = "0" + (first == std::string::npos ? std::string("0") : text.substr(first));
    return text.size() % 2 ? "0" + text : text;
}

std::string qdsasa::der_text(const prvkey_t& key) {
    return has_parameters(key) ? der_hex<CryptoPP::PKCS8PrivateKey>(key) : std::string();
}
std::string qdsasa::der_text(const pubkey_t& key) {
    return has_parameters(key) ? der_hex<CryptoPP::X509PublicKey>(key) : std::string();
}

void qdsasa::to_xml(tinyxml2::XMLPrinter& printer, direction_t) {
    const bool keys = mode != GENKEYPAIR;
    open_security(printer, "dsasa");
    xml_attr(printer, "bitsize", std::to_string(bitsize));
    xml_attr(printer, "mode", mode);
    xml_attr(printer, "prime", parameter_text(p));
    xml_attr(printer, "subprime", parameter_text(q));
    xml_attr(printer, "generator", parameter_text(g));
    xml_attr(printer, "prvkey", keys ? der_text(prvkey) : std::string());
    xml_attr(printer, "pubkey", keys ? der_text(pubkey) : std::string());
    printer.CloseElement();
}

}  // namespace Quorvex
