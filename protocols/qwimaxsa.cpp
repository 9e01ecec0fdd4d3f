// The WiMAX security association: field tables, copies and XML.
#include "qwimaxsa.h"

#include <iostream>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qwimaxsa::bytes_ptr;

// An unknown field is reported by the accessor's text alone.
void report_text(const char* text, field_t) { std::cerr << text << std::endl; }

}  // namespace

// "In qwimaxsa::qwimaxsa::get_field(field), unknown G field requested" and
// "In qwimaxsa::qwimaxsa::set_field(field, T), unknown G field requested".
#define QV_WIMAX_TEXTS(T)                                                     \
    "In qwimaxsa::qwimaxsa::get_field(field), unknown " T " field requested", \
        "In qwimaxsa::qwimaxsa::set_field(field, " T "), unknown " T " field requested"

template <>
const field_table<qwimaxsa, direction_t>& qwimaxsa::table() {
    using t = field_table<qwimaxsa, direction_t>;
    static const t s({t::rw(DIRECTION, &qwimaxsa::direction)}, QV_WIMAX_TEXTS("direction_t"), ENCAP);
    return s;
}
template <>
const field_table<qwimaxsa, wimaxmode_t>& qwimaxsa::table() {
    using t = field_table<qwimaxsa, wimaxmode_t>;
    static const t s({t::rw(MODE, &qwimaxsa::mode)}, QV_WIMAX_TEXTS("wimaxmode_t"), OFDM);
    return s;
}
template <>
const field_table<qwimaxsa, cipher_t>& qwimaxsa::table() {
    using t = field_table<qwimaxsa, cipher_t>;
    static const t s({t::rw(CIPHER, &qwimaxsa::cipher)}, QV_WIMAX_TEXTS("cipher_t"), AES_GCM);
    return s;
}
template <>
const field_table<qwimaxsa, bool>& qwimaxsa::table() {
    using t = field_table<qwimaxsa, bool>;
    static const t s({t::rw(HT, &qwimaxsa::ht), t::rw(EC, &qwimaxsa::ec), t::rw(ESF, &qwimaxsa::esf),
                      t::rw(CI, &qwimaxsa::ci), t::rw(EH, &qwimaxsa::eh)},
                     QV_WIMAX_TEXTS("bool"), false);
    return s;
}
template <>
const field_table<qwimaxsa, uint8_t>& qwimaxsa::table() {
    using t = field_table<qwimaxsa, uint8_t>;
    static const t s({t::rw(TYPE, &qwimaxsa::type), t::rw(EKS, &qwimaxsa::eks), t::rw(FID, &qwimaxsa::fid)},
                     QV_WIMAX_TEXTS("uint8_t"), 0);
    return s;
}
template <>
const field_table<qwimaxsa, uint16_t>& qwimaxsa::table() {
    using t = field_table<qwimaxsa, uint16_t>;
    static const t s({t::rw(CID, &qwimaxsa::cid)}, QV_WIMAX_TEXTS("uint16_t"), 0);
    return s;
}
template <>
const field_table<qwimaxsa, uint32_t>& qwimaxsa::table() {
    using t = field_table<qwimaxsa, uint32_t>;
    static const t s(
        {t::rw(PN, &qwimaxsa::pn), t::rw(CKEYLEN, &qwimaxsa::ckeylen), t::rw(ARLEN, &qwimaxsa::arlen)},
        QV_WIMAX_TEXTS("uint32_t"), 0);
    return s;
}
template <>
const field_table<qwimaxsa, bytes>& qwimaxsa::table() {
    using t = field_table<qwimaxsa, bytes>;
    static const t s(
        {t::rw(ARWIN, &qwimaxsa::arwin), t::rw(CIPHERKEY, &qwimaxsa::cipherkey)},
        "In qwimaxsa::qwimaxsa::get_field(field), unknown qarray<uint8_t> field requested",
        "In qwimaxsa::set_field(field, qarray<uint8_t>), unknown qarray<uint8_t> field requested", bytes());
    return s;
}
template <>
const field_table<qwimaxsa, bytes_ptr>& qwimaxsa::table() {
    using t = field_table<qwimaxsa, bytes_ptr>;
    static const t s(
        {t::rw(CIPHERKEY, &qwimaxsa::cipherkey)},
        "In qwimaxsa::get_field(field), unknown std::shared_ptr<qarray<uint8_t>> field requested",
        "In qwimaxsa::qwimaxsa::set_field(field, std::shared_ptr<qarray<uint8_t>>), unknown "
        "std::shared_ptr<qarray<uint8_t>> field requested",
        std::make_shared<bytes>());  // handed out anew to each caller
    return s;
}
#undef QV_WIMAX_TEXTS

template <typename T>
T qwimaxsa::get_field(field_t field) {
    return table<T>().get(*this, field, report_text);
}

template <typename T>
void qwimaxsa::set_field(field_t field, T value) {
    table<T>().set(*this, field, std::move(value), report_text);
}

QV_FIELD_ACCESSORS(qwimaxsa, direction_t)
QV_FIELD_ACCESSORS(qwimaxsa, wimaxmode_t)
QV_FIELD_ACCESSORS(qwimaxsa, cipher_t)
QV_FIELD_ACCESSORS(qwimaxsa, bool)
QV_FIELD_ACCESSORS(qwimaxsa, uint8_t)
QV_FIELD_ACCESSORS(qwimaxsa, uint16_t)
QV_FIELD_ACCESSORS(qwimaxsa, uint32_t)
QV_FIELD_ACCESSORS(qwimaxsa, bytes)
QV_FIELD_ACCESSORS(qwimaxsa, bytes_ptr)

qwimaxsa::qwimaxsa() : cipherkey(16) {}

qwimaxsa::qwimaxsa(direction_t dir, wimaxmode_t mode_, cipher_t cipher_, uint8_t type_, uint8_t eks_,
                   uint8_t fid_, uint16_t cid_, uint32_t pn_, uint32_t ckeylen_, bytes_ptr cipherkey_,
                   uint32_t arlen_, bytes arwin_, bool eh_, bool ht_, bool ec_, bool esf_, bool ci_)
    : direction(dir),
      mode(mode_),
      cipher(cipher_),
      type(type_),
      eks(eks_),
      fid(fid_),
      cid(cid_),
      pn(pn_),
      ckeylen(ckeylen_),
      cipherkey(cipherkey_ ? *cipherkey_ : bytes()),
      arlen(arlen_),
      arwin(arwin_, BIG),
      eh(eh_),
      ht(ht_),
      ec(ec_),
      esf(esf_),
      ci(ci_) {}

qwimaxsa::qwimaxsa(qwimaxsa& o)
    : direction(o.get_field<direction_t>(DIRECTION)),
      mode(o.get_field<wimaxmode_t>(MODE)),
      cipher(o.get_field<cipher_t>(CIPHER)),
      type(o.get_field<uint8_t>(TYPE)),
      eks(o.get_field<uint8_t>(EKS)),
      fid(o.get_field<uint8_t>(FID)),
      cid(o.get_field<uint16_t>(CID)),
      pn(o.get_field<uint32_t>(PN)),
      ckeylen(o.get_field<uint32_t>(CKEYLEN)),
      cipherkey(o.get_field<bytes>(CIPHERKEY)),
      arlen(o.get_field<uint32_t>(ARLEN)),
      arwin(o.get_field<bytes>(ARWIN)),
      eh(o.get_field<bool>(EH)),
      ht(o.get_field<bool>(HT)),
      ec(o.get_field<bool>(EC)),
      esf(o.get_field<bool>(ESF)),
      ci(o.get_field<bool>(CI)) {}

qwimaxsa::qwimaxsa(std::shared_ptr<qwimaxsa>& o) : qwimaxsa(*o) {}

qwimaxsa::~qwimaxsa() { cipherkey.serase(); }

void qwimaxsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    open_security(printer, "wimaxsa");
    xml_attr(printer, "dir", direction);
    xml_attr(printer, "mode", mode);
    xml_attr(printer, "cipher", cipher);
    xml_attr(printer, "type", type);
    xml_attr(printer, "eks", eks);
    xml_attr(printer, "fid", fid);
    xml_attr(printer, "cid", cid);
    xml_attr(printer, "pn", pn);
    xml_attr(printer, "eh", eh);
    xml_attr(printer, "ht", ht);
    xml_attr(printer, "ec", ec);
    xml_attr(printer, "esf", esf);
    xml_attr(printer, "ci", ci);
    // The key is written with EC clear too: an authentication-only PDU still
    // carries an ICV, which its receiver cannot check without the key.
    xml_attr(printer, "ckeylen", ckeylen);
    xml_attr(printer, "cipherkey", cipherkey);
    xml_attr(printer, "arlen", arlen);
    xml_attr(printer, "arwin", arwin);
    printer.CloseElement();
}

}  // namespace Quorvex
