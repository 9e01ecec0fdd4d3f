// The 802.11 security association: field tables, copies and XML.
#include "qwifisa.h"

#include <iostream>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qwifisa::bytes_ptr;

// An unknown field: the accessor's text, then the field's name.
void report_field(const char* text, field_t field) {
    std::cerr << text << EnumString<field_t>::From(field) << std::endl;
}

}  // namespace

#define QV_WIFI_GET(T) "In qwifisa::get_field(field), unknown " T " field requested : "
#define QV_WIFI_SET(T) "In qwifisa::set_field(field, " T "), unknown field requested : "

template <>
const field_table<qwifisa, direction_t>& qwifisa::table() {
    using t = field_table<qwifisa, direction_t>;
    static const t s({t::rw(DIRECTION, &qwifisa::direction)}, QV_WIFI_GET("direction_t"),
                     QV_WIFI_SET("direction_t"), ENCAP);
    return s;
}
template <>
const field_table<qwifisa, protocol_t>& qwifisa::table() {
    using t = field_table<qwifisa, protocol_t>;
    static const t s({t::ro(MODE, &qwifisa::mode)}, QV_WIFI_GET("protocol_t"), QV_WIFI_SET("protocol_t"),
                     WIFI);
    return s;
}
template <>
const field_table<qwifisa, cipher_t>& qwifisa::table() {
    using t = field_table<qwifisa, cipher_t>;
    static const t s({t::ro(CIPHER, &qwifisa::cipher)}, QV_WIFI_GET("cipher_t"), QV_WIFI_SET("cipher_t"),
                     AES_CCM);
    return s;
}
template <>
const field_table<qwifisa, auth_t>& qwifisa::table() {
    using t = field_table<qwifisa, auth_t>;
    static const t s({t::ro(AUTH, &qwifisa::auth), t::ro(KDFALG, &qwifisa::kdfalg)}, QV_WIFI_GET("auth_t"),
                     QV_WIFI_SET("auth_t"), NULL_AUTH);
    return s;
}
template <>
const field_table<qwifisa, wifictlext_t>& qwifisa::table() {
    using t = field_table<qwifisa, wifictlext_t>;
    static const t s({t::rw(CTLEXT, &qwifisa::ctlext)}, QV_WIFI_GET("wifictlext_t"), QV_WIFI_SET("ctlext_t"),
                     POLL);
    return s;
}
template <>
const field_table<qwifisa, bool>& qwifisa::table() {
    using t = field_table<qwifisa, bool>;
    static const t s(
        {t::rw(EXTIV, &qwifisa::extiv), t::rw(FCS, &qwifisa::fcs), t::rw(SPPCAP, &qwifisa::sppcap)},
        QV_WIFI_GET("bool"), QV_WIFI_SET("bool"), false);
    return s;
}
template <>
const field_table<qwifisa, uint8_t>& qwifisa::table() {
    using t = field_table<qwifisa, uint8_t>;
    static const t s({t::rw(KEYID, &qwifisa::keyid)}, QV_WIFI_GET("uint8_t"), QV_WIFI_SET("uint8_t"), 0);
    return s;
}
template <>
const field_table<qwifisa, uint16_t>& qwifisa::table() {
    using t = field_table<qwifisa, uint16_t>;
    static const t s({t::rw(ID, &qwifisa::id), t::rw(FRAMECTL, &qwifisa::framectl),
                      t::rw(SEQCTL, &qwifisa::seqctl), t::rw(QOSCTL, &qwifisa::qosctl)},
                     QV_WIFI_GET("uint16_t"), QV_WIFI_SET("uint16_t"), 0);
    return s;
}
template <>
const field_table<qwifisa, uint32_t>& qwifisa::table() {
    using t = field_table<qwifisa, uint32_t>;
    static const t s({t::rw(ARLEN, &qwifisa::arlen), t::rw(CKEYLEN, &qwifisa::ckeylen),
                      t::rw(ICVLEN, &qwifisa::icvlen), t::rw(HTCTL, &qwifisa::htctl)},
                     QV_WIFI_GET("uint32_t"), QV_WIFI_SET("uint32_t"), 0);
    return s;
}
template <>
const field_table<qwifisa, uint64_t>& qwifisa::table() {
    using t = field_table<qwifisa, uint64_t>;
    static const t s({t::rw(PN, &qwifisa::pn), t::rw(ADDR1, &qwifisa::addr1), t::rw(ADDR2, &qwifisa::addr2),
                      t::rw(ADDR3, &qwifisa::addr3), t::rw(ADDR4, &qwifisa::addr4)},
                     QV_WIFI_GET("uint64_t"), QV_WIFI_SET("uint64_t"), 0);
    return s;
}
template <>
const field_table<qwifisa, bytes>& qwifisa::table() {
    using t = field_table<qwifisa, bytes>;
    static const t s({t::rw(ARWIN, &qwifisa::arwin), t::rw(CIPHERKEY, &qwifisa::cipherkey)},
                     QV_WIFI_GET("qarray<uint8_t>"), QV_WIFI_SET("qarray<uint8_t>"), bytes());
    return s;
}
template <>
const field_table<qwifisa, bytes_ptr>& qwifisa::table() {
    using t = field_table<qwifisa, bytes_ptr>;
    // No shared fallback: an unserved field gets a new empty array (get_field).
    static const t s({t::rw(CIPHERKEY, &qwifisa::cipherkey)}, QV_WIFI_GET("std::shared_ptr<qarray<uint8_t>>"),
                     QV_WIFI_SET("std::shared_ptr<qarray<uint8_t>>"), std::make_shared<bytes>());
    return s;
}
#undef QV_WIFI_GET
#undef QV_WIFI_SET

template <typename T>
T qwifisa::get_field(field_t field) {
    return table<T>().get(*this, field, report_field);
}

template <typename T>
void qwifisa::set_field(field_t field, T value) {
    table<T>().set(*this, field, std::move(value), report_field);
}

QV_FIELD_ACCESSORS(qwifisa, direction_t)
QV_FIELD_ACCESSORS(qwifisa, protocol_t)
QV_FIELD_ACCESSORS(qwifisa, cipher_t)
QV_FIELD_ACCESSORS(qwifisa, auth_t)
QV_FIELD_ACCESSORS(qwifisa, wifictlext_t)
QV_FIELD_ACCESSORS(qwifisa, bool)
QV_FIELD_ACCESSORS(qwifisa, uint8_t)
QV_FIELD_ACCESSORS(qwifisa, uint16_t)
QV_FIELD_ACCESSORS(qwifisa, uint32_t)
QV_FIELD_ACCESSORS(qwifisa, uint64_t)
QV_FIELD_ACCESSORS(qwifisa, bytes)
QV_FIELD_ACCESSORS(qwifisa, bytes_ptr)

qwifisa::qwifisa() : cipherkey(16) {}

qwifisa::qwifisa(direction_t dir, protocol_t mode_, cipher_t cipher_, auth_t auth_, auth_t kdfalg_,
                 uint64_t addr1_, uint64_t addr2_, uint64_t addr3_, uint64_t addr4_, uint64_t pn_,
                 uint16_t framectl_, wifictlext_t ctlext_, uint16_t id_, uint16_t seqctl_, uint16_t qosctl_,
                 uint32_t htctl_, uint8_t keyid_, uint32_t icvlen_, uint32_t ckeylen_, bytes_ptr cipherkey_,
                 uint32_t arlen_, bytes arwin_, bool extiv_, bool fcs_, bool sppcap_)
    : direction(dir),
      mode(mode_),
      cipher(cipher_),
      auth(auth_),
      kdfalg(kdfalg_),
      addr1(addr1_),
      addr2(addr2_),
      addr3(addr3_),
      addr4(addr4_),
      pn(pn_),
      framectl(framectl_),
      ctlext(ctlext_),
      id(id_),
      seqctl(seqctl_),
      qosctl(qosctl_),
      htctl(htctl_),
      keyid(keyid_),
      icvlen(icvlen_),
      ckeylen(ckeylen_),
      cipherkey(cipherkey_ ? *cipherkey_ : bytes()),
      arlen(arlen_),
      arwin(arwin_, BIG),
      extiv(extiv_),
      fcs(fcs_),
      sppcap(sppcap_) {
    warn_protection();
}

qwifisa::qwifisa(qwifisa& o)
    : direction(o.get_field<direction_t>(DIRECTION)),
      mode(o.get_field<protocol_t>(MODE)),
      cipher(o.get_field<cipher_t>(CIPHER)),
      auth(o.get_field<auth_t>(AUTH)),
      kdfalg(o.get_field<auth_t>(KDFALG)),
      addr1(o.get_field<uint64_t>(ADDR1)),
      addr2(o.get_field<uint64_t>(ADDR2)),
      addr3(o.get_field<uint64_t>(ADDR3)),
      addr4(o.get_field<uint64_t>(ADDR4)),
      pn(o.get_field<uint64_t>(PN)),
      framectl(o.get_field<uint16_t>(FRAMECTL)),
      ctlext(o.get_field<wifictlext_t>(CTLEXT)),
      id(o.get_field<uint16_t>(ID)),
      seqctl(o.get_field<uint16_t>(SEQCTL)),
      qosctl(o.get_field<uint16_t>(QOSCTL)),
      htctl(o.get_field<uint32_t>(HTCTL)),
      keyid(o.get_field<uint8_t>(KEYID)),
      icvlen(o.get_field<uint32_t>(ICVLEN)),
      ckeylen(o.get_field<uint32_t>(CKEYLEN)),
      arlen(o.get_field<uint32_t>(ARLEN)),
      arwin(o.get_field<bytes>(ARWIN)),
      extiv(o.get_field<bool>(EXTIV)),
      fcs(o.get_field<bool>(FCS)),
      sppcap(o.get_field<bool>(SPPCAP)) {
    cipherkey = o.get_field<bytes>(CIPHERKEY);
    warn_protection();
}

qwifisa::qwifisa(std::shared_ptr<qwifisa>& o) : qwifisa(*o) {}

qwifisa::~qwifisa() { cipherkey.serase(); }

void qwifisa::warn_protection() const {
    const bool has_cipher = cipher != NULL_CIPHER, has_auth = auth != NULL_AUTH;
    if (has_cipher != has_auth) return;
    std::cerr
        << "In qwifi::qwifi, cipher and auth cannot both be set"
        << (has_cipher ? " at the same time" : " to NULL at the same time")
        << ", cipher: " << EnumString<cipher_t>::From(cipher) << ", auth: " << EnumString<auth_t>::From(auth)
        << "\n"
        << "Correct ciphers are AES_CCM, AES_GCM, SM4_CCM, or SM4_GCM with auth set to NULL_AUTH\n"
        << "Correct authentication for BIP mode are AES_CMAC or AES_GMAC with the cipherkey set and cipher "
           "set to NULL_CIPHER"
        << std::endl;
}

void qwifisa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    open_security(printer, "wifisa");
    xml_attr(printer, "mode", mode);
    xml_attr(printer, "dir", direction);
    xml_attr(printer, "addr1", addr1);
    xml_attr(printer, "addr2", addr2);
    xml_attr(printer, "addr3", addr3);
    xml_attr(printer, "addr4", addr4);
    xml_attr(printer, "pn", pn);
    xml_attr(printer, "framectl", framectl);
    xml_attr(printer, "ctlext", ctlext);
    xml_attr(printer, "id", id);
    xml_attr(printer, "seqctl", seqctl);
    xml_attr(printer, "qosctl", qosctl);
    xml_attr(printer, "htctl", htctl);
    xml_attr(printer, "keyid", keyid);
    xml_attr(printer, "icvlen", icvlen);
    xml_attr(printer, "kdfalg", kdfalg);
    xml_attr(printer, "cipher", cipher);
    xml_attr(printer, "auth", auth);
    xml_attr(printer, "ckeylen", ckeylen);
    xml_attr(printer, "cipherkey", cipherkey);
    xml_attr(printer, "arlen", arlen);
    xml_attr(printer, "arwin", arwin);
    xml_attr(printer, "extiv", extiv);
    xml_attr(printer, "fcs", fcs);
    xml_attr(printer, "sppcap", sppcap);
    printer.CloseElement();
}

}  // namespace Quorvex
