// The TLS 1.3 record: field tables, constructors and XML.
#include "qtlsa13.h"

#include <string>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qtlsa13::bytes_ptr;

bytes kept_unless_null(tls_ciphersuite_t suite, const bytes_ptr& p) {
    return qtlsa13::null_suite(suite) || !p ? bytes() : bytes(*p);
}

}  // namespace

// Per value type: the fields it reaches (only DIRECTION and SEQNUM writable) and
// the texts of its unknown-field lines.
template <>
const field_table<qtlsa13, direction_t>& qtlsa13::table() {
    using t = field_table<qtlsa13, direction_t>;
    static const t s(
        {t::rw(DIRECTION, &qtlsa13::direction)},
        "In qtlsa13::get_field(field), unknown direction_t field requested : ",
        "In qtlsa13::set_field(field, direction_t), unknown direction_t field requested : ", ENCAP);
    return s;
}
template <>
const field_table<qtlsa13, tls_ciphersuite_t>& qtlsa13::table() {
    using t = field_table<qtlsa13, tls_ciphersuite_t>;
    static const t s(
        {t::ro(CIPHERSUITE, &qtlsa13::suite)},
        "In qtlsa13::get_field(field), unknown tls_ciphersuite_t field requested : ",
        "In qtlsa13::set_field(field, tls_ciphersuite_t), unknown tls_ciphersuite_t field requested : ",
        TLS_DH_DSS_WITH_AES_128_CBC_SHA);
    return s;
}
template <>
const field_table<qtlsa13, tlstype_t>& qtlsa13::table() {
    using t = field_table<qtlsa13, tlstype_t>;
    static const t s(
        {t::ro(TYPE, &qtlsa13::type)}, "In qtlsa13::get_field(field), unknown tlstype_t field requested : ",
        "In qtlsa13::set_field(field, tlstype_t), unknown tlstype_t field requested : ", APPLICATION);
    return s;
}
template <>
const field_table<qtlsa13, uint32_t>& qtlsa13::table() {
    using t = field_table<qtlsa13, uint32_t>;
    static const t s(
        {t::ro(ARLEN, &qtlsa13::arlen), t::ro(CKEYLEN, &qtlsa13::ckeylen), t::ro(IVLEN, &qtlsa13::ivlen),
         t::ro(MTU, &qtlsa13::mtu), t::ro(ICVLEN, &qtlsa13::icvlen)},
        "In qtlsa13::get_field(field), unknown uint32_t field requested : ",
        "In qtlsa13::set_field(field, uint32_t), unknown uint32_t field requested : ", 0);
    return s;
}
template <>
const field_table<qtlsa13, uint64_t>& qtlsa13::table() {
    using t = field_table<qtlsa13, uint64_t>;
    static const t s({t::rw(SEQNUM, &qtlsa13::seqnum)},
                     "In qtlsa13::get_field(field), unknown uint64_t field requested : ",
                     "In qtlsa13::set_field(field, uint64_t), unknown uint64_t field requested : ", 0);
    return s;
}
template <>
const field_table<qtlsa13, bytes>& qtlsa13::table() {
    using t = field_table<qtlsa13, bytes>;
    static const t s(
        {t::ro(ARWIN, &qtlsa13::arwin), t::ro(CIPHERKEY, &qtlsa13::cipherkey), t::ro(IV, &qtlsa13::iv)},
        "In qtlsa13::get_field(field), unknown qarray<uint8_t> field requested : ",
        "In qtlsa13::set_field(field, qarray<uint8_t>), unknown qarray<uint8_t> field requested : ", bytes());
    return s;
}

template <class T>
T qtlsa13::get_field(field_t field) {
    return table<T>().get(*this, field, report_field_line);
}

template <class T>
void qtlsa13::set_field(field_t field, T value) {
    table<T>().set(*this, field, std::move(value), report_field_line);
}

QV_FIELD_ACCESSORS(qtlsa13, direction_t)
QV_FIELD_ACCESSORS(qtlsa13, tls_ciphersuite_t)
QV_FIELD_ACCESSORS(qtlsa13, tlstype_t)
QV_FIELD_ACCESSORS(qtlsa13, uint32_t)
QV_FIELD_ACCESSORS(qtlsa13, uint64_t)
QV_FIELD_ACCESSORS(qtlsa13, bytes)

bool qtlsa13::null_suite(tls_ciphersuite_t s) {
    return EnumString<tls_ciphersuite_t>::From(s).find("WITH_NULL_") != std::string::npos;
}

qtlsa13::qtlsa13(direction_t dir, tls_ciphersuite_t suite, tlstype_t type, uint64_t seqnum, uint32_t icvlen,
                 uint32_t ivlen, bytes_ptr iv, uint32_t ckeylen, bytes_ptr cipherkey, uint32_t arlen,
                 bytes arwin, uint32_t mtu)
    : direction(dir),
      suite(suite),
      type(type),
      seqnum(seqnum),
      icvlen(icvlen),
      ivlen(ivlen),
      iv(kept_unless_null(suite, iv)),
      ckeylen(ckeylen),
      cipherkey(kept_unless_null(suite, cipherkey)),
      arlen(arlen),
      arwin(arwin, BIG),
      mtu(mtu) {}

qtlsa13::qtlsa13(qtlsa13& o)
    : direction(o.get_field<direction_t>(DIRECTION)),
      suite(o.get_field<tls_ciphersuite_t>(CIPHERSUITE)),
      type(o.get_field<tlstype_t>(TYPE)),
      seqnum(o.get_field<uint64_t>(SEQNUM)),
      icvlen(o.get_field<uint32_t>(ICVLEN)),
      ivlen(o.get_field<uint32_t>(IVLEN)),
      iv(null_suite(suite) ? bytes() : o.get_field<bytes>(IV)),
      ckeylen(o.get_field<uint32_t>(CKEYLEN)),
      cipherkey(null_suite(suite) ? bytes() : o.get_field<bytes>(CIPHERKEY)),
      arlen(o.get_field<uint32_t>(ARLEN)),
      arwin(o.get_field<bytes>(ARWIN)),
      mtu(o.get_field<uint32_t>(MTU)) {}

qtlsa13::qtlsa13(std::shared_ptr<qtlsa13>& o) : qtlsa13(o ? *o : *std::make_shared<qtlsa13>()) {}

qtlsa13::~qtlsa13() {
    if (!iv.empty()) iv.serase();
    if (!cipherkey.empty()) cipherkey.serase();
}

void qtlsa13::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    const bool null = null_suite(suite);
    open_security(printer, "tlsa13");
    xml_attr(printer, "dir", direction);
    xml_attr(printer, "ciphersuite", suite);
    xml_attr(printer, "type", type);
    xml_attr(printer, "seqnum", seqnum);
    xml_attr(printer, "icvlen", icvlen);
    xml_attr(printer, "ckeylen", null ? 0u : ckeylen);
    xml_attr(printer, "cipherkey", cipherkey);
    xml_attr(printer, "ivlen", null ? 0u : ivlen);
    xml_attr(printer, "iv", iv);
    xml_attr(printer, "akeylen", 0u);
    xml_attr(printer, "authkey", std::string());
    xml_attr(printer, "arlen", arlen);
    xml_attr(printer, "arwin", arwin);
    printer.CloseElement();
}

}  // namespace Quorvex
