// The confidentiality record: field tables, constructors and XML.
#include "qconfidentsa.h"

#include <iostream>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qconfidentsa::bytes_ptr;

bytes tagged_copy(const bytes_ptr& p) { return p ? bytes(*p, BIG) : bytes(); }

}  // namespace

// The field tables: which field_t reaches which member, per type, and the texts
// of the lines for the others (the getters of the scalar types share the
// setters' texts).
template <>
const field_table<qconfidentsa, cipher_t>& qconfidentsa::table() {
    using t = field_table<qconfidentsa, cipher_t>;
    static const t s({t::rw(CIPHER, &qconfidentsa::cipher)},
                     "In qconfidentsa::set_field<cipher_t>(), unknown field requested: ",
                     "In qconfidentsa::set_field<cipher_t>(), unknown field requested: ", AES_CBC);
    return s;
}
template <>
const field_table<qconfidentsa, direction_t>& qconfidentsa::table() {
    using t = field_table<qconfidentsa, direction_t>;
    static const t s({t::rw(DIRECTION, &qconfidentsa::direction)},
                     "In qconfidentsa::set_field<direction_t>(), unknown field requested: ",
                     "In qconfidentsa::set_field<direction_t>(), unknown field requested: ", ENC);
    return s;
}
template <>
const field_table<qconfidentsa, uint32_t>& qconfidentsa::table() {
    using t = field_table<qconfidentsa, uint32_t>;
    static const t s({t::derived(CKEYLEN, [](const qconfidentsa& r) { return r.cipherkey.get_size(); }),
                      t::derived(IVLEN, [](const qconfidentsa& r) { return r.iv.get_size(); }),
                      t::rw(AADLEN, &qconfidentsa::aadlen), t::rw(ICVLEN, &qconfidentsa::icvlen),
                      t::rw(COUNT, &qconfidentsa::count), t::rw(BLOCKSIZE, &qconfidentsa::blocksize)},
                     "In qconfidentsa::set_field<uint32_t>(), unknown field requested: ",
                     "In qconfidentsa::set_field<uint32_t>(), unknown field requested: ", 0);
    return s;
}
template <>
const field_table<qconfidentsa, uint8_t>& qconfidentsa::table() {
    using t = field_table<qconfidentsa, uint8_t>;
    static const t s({t::rw(BEARER, &qconfidentsa::bearer)},
                     "In qconfidentsa::set_field<uint8_t>(), unknown field requested: ",
                     "In qconfidentsa::set_field<bearer_t>(), unknown field requested: ", 0);
    return s;
}
template <>
const field_table<qconfidentsa, bytes>& qconfidentsa::table() {
    using t = field_table<qconfidentsa, bytes>;
    static const t s(
        {t::rw(CIPHERKEY, &qconfidentsa::cipherkey), t::rw(IV, &qconfidentsa::iv)},
        "In qconfidentsa::get_field<qarray<uint8_t>>(), unknown field requested: ",
        "In qconfidentsa::set_field<std::shared_ptr<qarray<uint8_t>>>(), unknown field requested: ", bytes());
    return s;
}
template <>
const field_table<qconfidentsa, bytes_ptr>& qconfidentsa::table() {
    using t = field_table<qconfidentsa, bytes_ptr>;
    static const t s(
        {t::rw(CIPHERKEY, &qconfidentsa::cipherkey), t::rw(IV, &qconfidentsa::iv)},
        "In qconfidentsa::get_field<std::shared_ptr<qarray<uint8_t>>>(), unknown field requested: ",
        "In qconfidentsa::set_field<std::shared_ptr<qarray<uint8_t>>>(), unknown field requested: ", nullptr);
    return s;
}

void qconfidentsa::report_unknown(const char* text, field_t field) const {
    std::cerr << text << field_name(field) << ", CIPHER: " << EnumString<cipher_t>::From(cipher) << std::endl;
}

template <typename T>
T qconfidentsa::get_field(field_t field) {
    return table<T>().get(*this, field, [this](const char* text, field_t f) { report_unknown(text, f); });
}

template <typename T>
void qconfidentsa::set_field(field_t field, T value) {
    table<T>().set(*this, field, std::move(value),
                   [this](const char* text, field_t f) { report_unknown(text, f); });
}

QV_FIELD_ACCESSORS(qconfidentsa, cipher_t)
QV_FIELD_ACCESSORS(qconfidentsa, direction_t)
QV_FIELD_ACCESSORS(qconfidentsa, uint32_t)
QV_FIELD_ACCESSORS(qconfidentsa, uint8_t)
QV_FIELD_ACCESSORS(qconfidentsa, bytes)
QV_FIELD_ACCESSORS(qconfidentsa, bytes_ptr)

uint32_t qconfidentsa::blocksize_of(cipher_t c) {
    switch (c) {
        case DES_ECB:
        case DES_CBC:
        case TDES_ECB:
        case TDES_CBC:
            return 8;
        case AES_ECB:
        case AES_CBC:
        case SERPENT_ECB:
        case SERPENT_CBC:
        case CAMELLIA_ECB:
        case CAMELLIA_CBC:
        case ARIA_ECB:
        case ARIA_CBC:
        case SEED_ECB:
        case SEED_CBC:
        case SM4_ECB:
        case SM4_CBC:
            return 16;
        default:
            return 0;
    }
}

qconfidentsa::qconfidentsa() = default;

qconfidentsa::qconfidentsa(cipher_t cipher, direction_t dir, bytes_ptr& key, bytes_ptr& iv, uint32_t icvlen,
                           uint32_t aadlen, uint32_t count, uint8_t bearer)
    : cipher(cipher),
      direction(dir),
      cipherkey(tagged_copy(key)),
      iv(tagged_copy(iv)),
      blocksize(blocksize_of(cipher)),
      icvlen(icvlen),
      aadlen(aadlen),
      count(count),
      bearer(bearer) {}

qconfidentsa::qconfidentsa(qconfidentsa& o)
    : cipher(o.get_field<cipher_t>(CIPHER)),
      direction(o.get_field<direction_t>(DIRECTION)),
      cipherkey(o.get_field<bytes>(CIPHERKEY)),
      iv(o.get_field<bytes>(IV)),
      blocksize(o.get_field<uint32_t>(BLOCKSIZE)),
      icvlen(o.get_field<uint32_t>(ICVLEN)),
      aadlen(o.get_field<uint32_t>(AADLEN)),
      count(o.get_field<uint32_t>(COUNT)),
      bearer(o.get_field<uint8_t>(BEARER)) {}

qconfidentsa::qconfidentsa(std::shared_ptr<qconfidentsa>& other)
    : qconfidentsa(other ? *other : *std::make_shared<qconfidentsa>()) {}

qconfidentsa::~qconfidentsa() {
    cipherkey.serase();
    iv.serase();
}

void qconfidentsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    open_security(printer, "confidentsa");
    xml_attr(printer, "dir", dir);
    xml_attr(printer, "cipher", cipher);
    xml_attr(printer, "count", count);
    xml_attr(printer, "bearer", bearer);
    xml_attr(printer, "icvlen", icvlen);
    xml_attr(printer, "aadlen", aadlen);
    xml_attr(printer, "cipherkey", cipherkey);
    xml_attr(printer, "ckeylen", cipherkey.get_size());
    xml_attr(printer, "iv", iv);
    xml_attr(printer, "ivlen", iv.get_size());
    printer.CloseElement();
}

}  // namespace Quorvex
