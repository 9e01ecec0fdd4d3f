// The LTE radio-bearer security association: field tables, the MAC-I length
// rule, copies and XML.
#include "qltesa.h"

#include <iostream>
#include <string>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qltesa::bytes_ptr;

bytes key_copy(const bytes_ptr& p, bool kept) { return kept && p ? *p : bytes(); }

void attr_bit(tinyxml2::XMLPrinter& printer, const char* name, bool value) {
    printer.PushAttribute(name, value ? "1" : "0");
}

}  // namespace

// "In qltesa::qltesa::get_field(field), unknown G field requested : " and
// "In qltesa::qltesa::set_field(field, T), unknown field requested : ".
#define QV_LTE_TEXTS(T)                                                      \
    "In qltesa::qltesa::get_field(field), unknown " T " field requested : ", \
        "In qltesa::qltesa::set_field(field, " T "), unknown field requested : "

template <>
const field_table<qltesa, direction_t>& qltesa::table() {
    using t = field_table<qltesa, direction_t>;
    static const t s({t::rw(DIRECTION, &qltesa::direction)}, QV_LTE_TEXTS("direction_t"), DOWNLINK);
    return s;
}
template <>
const field_table<qltesa, protocol_t>& qltesa::table() {
    using t = field_table<qltesa, protocol_t>;
    static const t s({t::rw(TYPE, &qltesa::type)}, QV_LTE_TEXTS("protocol_t"), LTE);
    return s;
}
template <>
const field_table<qltesa, cipher_t>& qltesa::table() {
    using t = field_table<qltesa, cipher_t>;
    static const t s({t::rw(CIPHER, &qltesa::cipher)}, QV_LTE_TEXTS("cipher_t"), SNOWE);
    return s;
}
template <>
const field_table<qltesa, auth_t>& qltesa::table() {
    using t = field_table<qltesa, auth_t>;
    static const t s({t::rw(AUTH, &qltesa::auth)}, QV_LTE_TEXTS("auth_t"), SNOWA);
    return s;
}
template <>
const field_table<qltesa, int>& qltesa::table() {
    using t = field_table<qltesa, int>;
    static const t s({t::rw(SNLEN, &qltesa::snlen)}, QV_LTE_TEXTS("int"), 0);
    return s;
}
template <>
const field_table<qltesa, bool>& qltesa::table() {
    using t = field_table<qltesa, bool>;
    static const t s({t::rw(DATACTRL, &qltesa::datactrl), t::rw(POLLBIT, &qltesa::pollbit),
                      t::rw(EXTENSION, &qltesa::extension), t::rw(RSN, &qltesa::rsn)},
                     QV_LTE_TEXTS("bool"), false);
    return s;
}
template <>
const field_table<qltesa, uint8_t>& qltesa::table() {
    using t = field_table<qltesa, uint8_t>;
    static const t s(
        {t::rw(PDUTYPE, &qltesa::pdutype), t::rw(HDREXT, &qltesa::hdrext), t::rw(PGKINDEX, &qltesa::pgkindex),
         t::rw(SDUTYPE, &qltesa::sdutype), t::rw(BEARER, &qltesa::bearer)},
        QV_LTE_TEXTS("uint8_t"), 0);
    return s;
}
template <>
const field_table<qltesa, uint16_t>& qltesa::table() {
    using t = field_table<qltesa, uint16_t>;
    static const t s({t::rw(LENGTHIND, &qltesa::lengthind), t::rw(PTKINDENT, &qltesa::ptkindent),
                      t::rw(KDID, &qltesa::kdid)},
                     QV_LTE_TEXTS("uint16_t"), 0);
    return s;
}
// ICVLEN is set through set_field, which checks it first.
template <>
const field_table<qltesa, uint32_t>& qltesa::table() {
    using t = field_table<qltesa, uint32_t>;
    static const t s(
        {t::rw(SEQNUM, &qltesa::seqnum), t::rw(CKEYLEN, &qltesa::ckeylen), t::rw(AKEYLEN, &qltesa::akeylen),
         t::rw(ICVLEN, &qltesa::icvlen), t::rw(HFNI, &qltesa::hfni), t::rw(FMS, &qltesa::fms),
         t::rw(BITMAPLEN, &qltesa::bitmaplen), t::rw(NMP, &qltesa::nmp), t::rw(HRW, &qltesa::hrw),
         t::rw(FRESH, &qltesa::fresh)},
        QV_LTE_TEXTS("uint32_t"), 0);
    return s;
}
template <>
const field_table<qltesa, bytes>& qltesa::table() {
    using t = field_table<qltesa, bytes>;
    static const t s({t::rw(SUFI, &qltesa::sufi), t::rw(BITMAP, &qltesa::bitmap),
                      t::rw(CIPHERKEY, &qltesa::cipherkey), t::rw(AUTHKEY, &qltesa::authkey)},
                     QV_LTE_TEXTS("qarray<uint8_t>"), bytes());
    return s;
}
template <>
const field_table<qltesa, bytes_ptr>& qltesa::table() {
    using t = field_table<qltesa, bytes_ptr>;
    static const t s({t::rw(CIPHERKEY, &qltesa::cipherkey), t::rw(AUTHKEY, &qltesa::authkey)},
                     "In qltesa::qltesa::get_field(field, qarray<uint8_t>), unknown field requested : ",
                     "In qltesa::qltesa::set_field(field, qarray<uint8_t>), unknown field requested : ",
                     std::make_shared<bytes>());
    return s;
}
#undef QV_LTE_TEXTS

bool qltesa::icvlen_fits(uint32_t v) const {
    if (auth == SNOWVA || cipher == SNOWV_GCM) return v == 4 || v == 8 || v == 16;
    return v == 4;
}

template <typename T>
T qltesa::get_field(field_t field) {
    return table<T>().get(*this, field, report_field_line);
}

template <typename T>
void qltesa::set_field(field_t field, T value) {
    if constexpr (std::is_same_v<T, uint32_t>)
        if (field == ICVLEN && !icvlen_fits(value)) {
            std::cerr
                << "In qltesa::qltesa::set_field(field, uint32_t), for field: ICVLEN, incorrect length: "
                << value << std::endl;
            return;
        }
    table<T>().set(*this, field, std::move(value), report_field_line);
}

QV_FIELD_ACCESSORS(qltesa, direction_t)
QV_FIELD_ACCESSORS(qltesa, protocol_t)
QV_FIELD_ACCESSORS(qltesa, cipher_t)
QV_FIELD_ACCESSORS(qltesa, auth_t)
QV_FIELD_ACCESSORS(qltesa, int)
QV_FIELD_ACCESSORS(qltesa, bool)
QV_FIELD_ACCESSORS(qltesa, uint8_t)
QV_FIELD_ACCESSORS(qltesa, uint16_t)
QV_FIELD_ACCESSORS(qltesa, uint32_t)
QV_FIELD_ACCESSORS(qltesa, bytes)
QV_FIELD_ACCESSORS(qltesa, bytes_ptr)

qltesa::qltesa() : cipherkey(16), authkey(16) {}

qltesa::qltesa(direction_t dir, protocol_t type_, cipher_t cipher_, auth_t auth_, int snlen_, bool datactrl_,
               bool pollbit_, bool extension_, bool rsn_, uint8_t pdutype_, uint8_t hdrext_,
               uint8_t pgkindex_, uint8_t sdutype_, uint8_t bearer_, uint16_t lengthind_, uint16_t ptkindent_,
               uint16_t kdid_, uint32_t seqnum_, uint32_t hfni_, uint32_t fms_, uint32_t nmp_, uint32_t hrw_,
               uint32_t fresh_, uint32_t icvlen_, uint32_t ckeylen_, uint32_t akeylen_, uint32_t bitmaplen_,
               bytes sufi_, bytes bitmap_, bytes_ptr cipherkey_, bytes_ptr authkey_)
    : direction(dir),
      type(type_),
      cipher(cipher_),
      auth(auth_),
      snlen(snlen_),
      datactrl(datactrl_),
      pollbit(pollbit_),
      extension(extension_),
      rsn(rsn_),
      pdutype(pdutype_),
      hdrext(hdrext_),
      pgkindex(pgkindex_),
      sdutype(sdutype_),
      bearer(bearer_),
      lengthind(lengthind_),
      ptkindent(ptkindent_),
      kdid(kdid_),
      seqnum(seqnum_),
      hfni(hfni_),
      fms(fms_),
      nmp(nmp_),
      hrw(hrw_),
      fresh(fresh_),
      icvlen(icvlen_),
      ckeylen(ckeylen_),
      akeylen(akeylen_),
      bitmaplen(bitmaplen_),
      sufi(std::move(sufi_)),
      bitmap(std::move(bitmap_)) {
    cipherkey = key_copy(cipherkey_, keeps_cipherkey());
    authkey = key_copy(authkey_, keeps_authkey());
    if (!icvlen_fits(icvlen))
        std::cerr << "In qltesa::qltesa(), for field ICVLEN incorrect length: " << icvlen << std::endl;
}

qltesa::qltesa(qltesa& o)
    : direction(o.get_field<direction_t>(DIRECTION)),
      type(o.get_field<protocol_t>(TYPE)),
      cipher(o.get_field<cipher_t>(CIPHER)),
      auth(o.get_field<auth_t>(AUTH)),
      snlen(o.get_field<int>(SNLEN)),
      datactrl(o.get_field<bool>(DATACTRL)),
      pollbit(o.get_field<bool>(POLLBIT)),
      extension(o.get_field<bool>(EXTENSION)),
      rsn(o.get_field<bool>(RSN)),
      pdutype(o.get_field<uint8_t>(PDUTYPE)),
      hdrext(o.get_field<uint8_t>(HDREXT)),
      pgkindex(o.get_field<uint8_t>(PGKINDEX)),
      sdutype(o.get_field<uint8_t>(SDUTYPE)),
      bearer(o.get_field<uint8_t>(BEARER)),
      lengthind(o.get_field<uint16_t>(LENGTHIND)),
      ptkindent(o.get_field<uint16_t>(PTKINDENT)),
      kdid(o.get_field<uint16_t>(KDID)),
      seqnum(o.get_field<uint32_t>(SEQNUM)),
      hfni(o.get_field<uint32_t>(HFNI)),
      fms(o.get_field<uint32_t>(FMS)),
      nmp(o.get_field<uint32_t>(NMP)),
      hrw(o.get_field<uint32_t>(HRW)),
      fresh(o.get_field<uint32_t>(FRESH)),
      icvlen(o.get_field<uint32_t>(ICVLEN)),
      ckeylen(o.get_field<uint32_t>(CKEYLEN)),
      akeylen(o.get_field<uint32_t>(AKEYLEN)),
      bitmaplen(o.get_field<uint32_t>(BITMAPLEN)),
      sufi(o.get_field<bytes>(SUFI)),
      bitmap(o.get_field<bytes>(BITMAP)) {
    if (o.keeps_cipherkey()) cipherkey = o.cipherkey;
    if (o.keeps_authkey()) authkey = o.authkey;
}

qltesa::qltesa(std::shared_ptr<qltesa>& o) : qltesa(*o) {}

qltesa::~qltesa() {
    if (!cipherkey.empty()) cipherkey.serase();
    if (!authkey.empty()) authkey.serase();
}

void qltesa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    const bool ciphered = cipher != NULL_CIPHER, checked = auth != NULL_AUTH;
    open_security(printer, "ltesa");
    xml_attr(printer, "type", type);
    xml_attr(printer, "dir", direction);
    xml_attr(printer, "cipher", cipher);
    xml_attr(printer, "ckeylen", ciphered ? ckeylen : 0u);
    xml_attr(printer, "cipherkey", ciphered ? cipherkey : bytes());
    xml_attr(printer, "auth", auth);
    xml_attr(printer, "akeylen", checked ? akeylen : 0u);
    xml_attr(printer, "authkey", checked ? authkey : bytes());
    attr_bit(printer, "datctrl", datactrl);
    xml_attr(printer, "pdutype", pdutype);
    attr_bit(printer, "poll", pollbit);
    attr_bit(printer, "ext", extension);
    attr_bit(printer, "rsn", rsn);
    xml_attr(printer, "snlen", std::to_string(snlen));
    xml_attr(printer, "hdrext", hdrext);
    xml_attr(printer, "lenind", lengthind);
    xml_attr(printer, "seqnum", seqnum);
    xml_attr(printer, "hfni", hfni);
    xml_attr(printer, "sufi", sufi);
    xml_attr(printer, "fms", fms);
    xml_attr(printer, "pgkindex", pgkindex);
    xml_attr(printer, "ptkident", ptkindent);
    xml_attr(printer, "sdutype", sdutype);
    xml_attr(printer, "kdid", kdid);
    xml_attr(printer, "nmp", nmp);
    xml_attr(printer, "hrw", hrw);
    xml_attr(printer, "bearer", bearer);
    xml_attr(printer, "fresh", fresh);
    xml_attr(printer, "icvlen", icvlen);
    xml_attr(printer, "bitmaplen", bitmaplen);
    xml_attr(printer, "bitmap", bitmap);
    printer.CloseElement();
}

}  // namespace Quorvex
