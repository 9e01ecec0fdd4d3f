#include "qrsasa.h"

#include <iostream>

#include "qkeytext.h"

namespace Quorvex {

namespace {
const char kRecord[] = "qrsasa";
const char kPrvWord[] = "CryptoPP::RSA::PrivateKey";
const char kPubWord[] = "CryptoPP::RSA::PublicKey";
}  // namespace

// Per value type: the one field it reaches, its word in the unknown-field
// lines, how it is read and stored, and the getter's answer for another field.
template <>
struct qrsasa::access<int> : member_field<qrsasa, int, &qrsasa::bitsize, BITSIZE> {
    static constexpr const char* word = "int";
    static int other() { return 0; }
};
template <>
struct qrsasa::access<keymode_t> : member_field<qrsasa, keymode_t, &qrsasa::mode, MODE> {
    static constexpr const char* word = "keymode_t";
    static keymode_t other() { return GENKEYPAIR; }
};
template <>
struct qrsasa::access<rsapadtype_t> : member_field<qrsasa, rsapadtype_t, &qrsasa::padtype, RSAPAD> {
    static constexpr const char* word = "rsapadtype_t";
    static rsapadtype_t other() { return PKCS15; }
};
template <>
struct qrsasa::access<rsaenc_t> : member_field<qrsasa, rsaenc_t, &qrsasa::enc, RSAENC> {
    static constexpr const char* word = "rsaenc_t";
    static rsaenc_t other() { return PKCS; }
};
template <>
struct qrsasa::access<CryptoPP::InvertibleRSAFunction> {
    static constexpr field_t own = PRVKEY;
    static constexpr const char* word = kPrvWord;
    static CryptoPP::InvertibleRSAFunction get(const qrsasa& r) { return r.prvkey; }
    static void set(qrsasa& r, CryptoPP::InvertibleRSAFunction v) {
        r.prvkey = std::move(v);
        r.prvkey_invalid = !validate_key(r.prvkey, kRecord, kPrvWord);
    }
    static CryptoPP::InvertibleRSAFunction other() { return {}; }
};
template <>
struct qrsasa::access<CryptoPP::RSAFunction> {
    static constexpr field_t own = PUBKEY;
    static constexpr const char* word = kPubWord;
    static CryptoPP::RSAFunction get(const qrsasa& r) { return r.pubkey; }
    static void set(qrsasa& r, CryptoPP::RSAFunction v) {
        r.pubkey.Initialize(v.GetModulus(), v.GetPublicExponent());
        validate_key(r.pubkey, kRecord, kPubWord);
    }
    static CryptoPP::RSAFunction other() { return {}; }
};

qrsasa::qrsasa(int b, keymode_t m, rsapadtype_t p, rsaenc_t e) : bitsize(b), mode(m), padtype(p), enc(e) {}

qrsasa::qrsasa(int b, keymode_t m, rsapadtype_t p, rsaenc_t e, CryptoPP::InvertibleRSAFunction prv,
               CryptoPP::RSAFunction pub)
    : bitsize(b), mode(m), padtype(p), enc(e), prvkey(std::move(prv)) {
    pubkey.Initialize(pub.GetModulus(), pub.GetPublicExponent());
}

qrsasa::qrsasa(qrsasa& o)
    : bitsize(o.get_field<int>(BITSIZE)),
      mode(o.get_field<keymode_t>(MODE)),
      padtype(o.get_field<rsapadtype_t>(RSAPAD)),
      enc(o.get_field<rsaenc_t>(RSAENC)),
      prvkey(o.get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY)),
      pubkey(o.get_field<CryptoPP::RSAFunction>(PUBKEY)),
      prvkey_invalid(o.prvkey_invalid) {}

qrsasa::qrsasa(std::shared_ptr<qrsasa>& o) : qrsasa(*o) {}

bool qrsasa::prvkey_usable() const { return !prvkey_invalid && prvkey.GetModulus().NotZero(); }

template <class T>
T qrsasa::get_field(field_t field) {
    if (field_served(field == access<T>::own, kRecord, "get_field", access<T>::word, field))
        return access<T>::get(*this);
    return access<T>::other();
}

template <class T>
void qrsasa::set_field(field_t field, T value) {
    if (field_served(field == access<T>::own, kRecord, "set_field", access<T>::word, field))
        access<T>::set(*this, std::move(value));
}

QV_FIELD_ACCESSORS(qrsasa, int)
QV_FIELD_ACCESSORS(qrsasa, keymode_t)
QV_FIELD_ACCESSORS(qrsasa, rsapadtype_t)
QV_FIELD_ACCESSORS(qrsasa, rsaenc_t)
QV_FIELD_ACCESSORS(qrsasa, CryptoPP::InvertibleRSAFunction)
QV_FIELD_ACCESSORS(qrsasa, CryptoPP::RSAFunction)

std::string qrsasa::der_text(const CryptoPP::InvertibleRSAFunction& key) {
    return der_hex<CryptoPP::PKCS8PrivateKey>(key);
}
std::string qrsasa::der_text(const CryptoPP::RSAFunction& key) {
    return der_hex<CryptoPP::X509PublicKey>(key);
}

void qrsasa::to_xml(tinyxml2::XMLPrinter& printer, direction_t) {
    const bool keys = mode != GENKEYPAIR;
    open_security(printer, "rsasa");
    xml_attr(printer, "bitsize", std::to_string(bitsize));
    xml_attr(printer, "mode", mode);
    xml_attr(printer, "padtype", padtype);
    xml_attr(printer, "enc", enc);
    xml_attr(printer, "prvkey", keys ? der_text(prvkey) : std::string());
    xml_attr(printer, "pubkey", keys ? der_text(pubkey) : std::string());
    printer.CloseElement();
}

}  // namespace Quorvex
