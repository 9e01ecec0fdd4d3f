// The integrity record: CRC parameters per kind, field tables, constructors and XML.
#include "qintegritysa.h"

#include <iostream>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qintegritysa::bytes_ptr;

bytes tagged_copy(const bytes_ptr& p) { return p ? bytes(*p, BIG) : bytes(); }

// The CRC kinds: polynomial (without its top bit), width in bits, ICV bytes.
struct crc_kind {
    auth_t auth;
    uint32_t polynomial, width, icvlen;
};
const crc_kind crc_kinds[] = {
    {CRC5, 0x07, 5, 1},
    {CRC7, 0x07, 7, 1},
    {CRC8, 0x07, 8, 1},
    {CRC11, 0x07, 11, 2},
    {CRC12, 0x07, 12, 2},
    {CRC16, 0x8005, 16, 2},
    {CRC16_CCITT, 0x1021, 16, 2},
    {CRC24, 0x864CFB, 24, 3},
    {CRC32_IETF, 0x1EDC6F41, 32, 4},
    {CRC32_IEEE, 0x04C11DB7, 32, 4},
};
// Every other kind, CRC_POLY included.
const crc_kind no_crc = {NULL_AUTH, 0, 0, 0};

const crc_kind& crc_of(auth_t auth) {
    for (const crc_kind& k : crc_kinds)
        if (k.auth == auth) return k;
    return no_crc;
}

}  // namespace

// The field tables: which field_t reaches which member, per type, and the texts
// of the lines for the others.
template <>
const field_table<qintegritysa, auth_t>& qintegritysa::table() {
    using t = field_table<qintegritysa, auth_t>;
    static const t s({t::rw(AUTH, &qintegritysa::auth)}, "For qintegritysa::get_field<auth_t>(), for auth: ",
                     "For qintegritysa::set_field<auth_t>(), for auth: ", SHA1);
    return s;
}
template <>
const field_table<qintegritysa, direction_t>& qintegritysa::table() {
    using t = field_table<qintegritysa, direction_t>;
    static const t s({t::rw(DIRECTION, &qintegritysa::direction)},
                     "For qintegritysa::get_field<direction_t>(), for auth: ",
                     "For qintegritysa::set_field<direction_t>(), for auth: ", ENC);
    return s;
}
template <>
const field_table<qintegritysa, bool>& qintegritysa::table() {
    using t = field_table<qintegritysa, bool>;
    static const t s({t::rw(ZEROINIT, &qintegritysa::zeroinit), t::rw(SWAPIN, &qintegritysa::swapin),
                      t::rw(SWAPOUT, &qintegritysa::swapout), t::rw(COMPOUT, &qintegritysa::compout)},
                     "For qintegritysa::get_field<bool>(), for auth: ",
                     "For qintegritysa::get_field<direction_t>(), for auth: ", false);
    return s;
}
template <>
const field_table<qintegritysa, uint32_t>& qintegritysa::table() {
    using t = field_table<qintegritysa, uint32_t>;
    static const t s({t::ro(AKEYLEN, &qintegritysa::akeylen),
                      t::derived(IVLEN, [](const qintegritysa& r) { return r.iv.get_size(); }),
                      t::rw(ICVLEN, &qintegritysa::icvlen), t::rw(FRESH, &qintegritysa::fresh),
                      t::rw(COUNT, &qintegritysa::count), t::rw(POLYNOMIAL, &qintegritysa::polynomial)},
                     "For qintegritysa::get_field<uin32_t>(), for auth: ",
                     "For qintegritysa::set_field<uint32_t>(), for auth: ", 0);
    return s;
}
template <>
const field_table<qintegritysa, bytes>& qintegritysa::table() {
    using t = field_table<qintegritysa, bytes>;
    static const t s({t::rw(AUTHKEY, &qintegritysa::authkey), t::rw(IV, &qintegritysa::iv)},
                     "For qintegritysa::get_field<std::shared_ptr<qarray<uint8_t>>>(), for auth: ",
                     "For qintegritysa::set_field<qarray<uint8_t>>(), for auth: ", bytes());
    return s;
}
template <>
const field_table<qintegritysa, bytes_ptr>& qintegritysa::table() {
    using t = field_table<qintegritysa, bytes_ptr>;
    static const t s({t::rw(AUTHKEY, &qintegritysa::authkey), t::rw(IV, &qintegritysa::iv)},
                     "For qintegritysa::get_field<std::shared_ptr<qarray<uint8_t>>>(), for auth: ",
                     "For qintegritysa::set_field<std::shared_ptr<qarray<uint8_t>>>(), for auth: ", nullptr);
    return s;
}

void qintegritysa::report_unknown(const char* text, field_t field) const {
    std::cerr << text << EnumString<auth_t>::From(auth) << " incorrect field used: " << field_name(field)
              << std::endl;
}

template <typename T>
T qintegritysa::get_field(field_t field) {
    return table<T>().get(*this, field, [this](const char* text, field_t f) { report_unknown(text, f); });
}

template <typename T>
void qintegritysa::set_field(field_t field, T value) {
    table<T>().set(*this, field, std::move(value),
                   [this](const char* text, field_t f) { report_unknown(text, f); });
}

QV_FIELD_ACCESSORS(qintegritysa, auth_t)
QV_FIELD_ACCESSORS(qintegritysa, direction_t)
QV_FIELD_ACCESSORS(qintegritysa, bool)
QV_FIELD_ACCESSORS(qintegritysa, uint32_t)
QV_FIELD_ACCESSORS(qintegritysa, bytes)
QV_FIELD_ACCESSORS(qintegritysa, bytes_ptr)

qintegritysa::qintegritysa() = default;

qintegritysa::qintegritysa(auth_t auth)
    : auth(auth),
      akeylen(crc_of(auth).width),
      icvlen(crc_of(auth).icvlen),
      polynomial(crc_of(auth).polynomial),
      swapin(true),
      swapout(true),
      compout(true) {}

qintegritysa::qintegritysa(auth_t auth, uint32_t poly, uint32_t width, bool zeroinit, bool swapin,
                           bool swapout, bool compout)
    : auth(auth),
      akeylen(width),
      icvlen(crc_of(auth).icvlen ? crc_of(auth).icvlen : (width + 7) / 8),
      polynomial(poly),
      zeroinit(zeroinit),
      swapin(swapin),
      swapout(swapout),
      compout(compout) {}

qintegritysa::qintegritysa(auth_t auth, bytes_ptr& key, bytes_ptr& iv, direction_t dir, uint32_t icvlen,
                           uint32_t count, uint32_t fresh)
    : auth(auth),
      direction(dir),
      authkey(tagged_copy(key)),
      iv(tagged_copy(iv)),
      akeylen(authkey.get_size()),
      icvlen(icvlen),
      count(count),
      fresh(fresh) {}

qintegritysa::qintegritysa(qintegritysa& o)
    : auth(o.get_field<auth_t>(AUTH)),
      direction(o.get_field<direction_t>(DIRECTION)),
      authkey(o.get_field<bytes>(AUTHKEY)),
      iv(o.get_field<bytes>(IV)),
      akeylen(o.get_field<uint32_t>(AKEYLEN)),
      icvlen(o.get_field<uint32_t>(ICVLEN)),
      count(o.get_field<uint32_t>(COUNT)),
      fresh(o.get_field<uint32_t>(FRESH)),
      polynomial(o.get_field<uint32_t>(POLYNOMIAL)),
      zeroinit(o.get_field<bool>(ZEROINIT)),
      swapin(o.get_field<bool>(SWAPIN)),
      swapout(o.get_field<bool>(SWAPOUT)),
      compout(o.get_field<bool>(COMPOUT)) {}

qintegritysa::qintegritysa(std::shared_ptr<qintegritysa>& other)
    : qintegritysa(other ? *other : *std::make_shared<qintegritysa>()) {}

qintegritysa::~qintegritysa() {
    if (!authkey.empty()) authkey.serase();
    if (!iv.empty()) iv.serase();
}

void qintegritysa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    open_security(printer, "integritysa");
    xml_attr(printer, "dir", dir);
    xml_attr(printer, "auth", auth);
    xml_attr(printer, "polynomial", polynomial);
    xml_attr(printer, "zeroinit", zeroinit);
    xml_attr(printer, "swapin", swapin);
    xml_attr(printer, "swapout", swapout);
    xml_attr(printer, "compout", compout);
    xml_attr(printer, "count", count);
    xml_attr(printer, "fresh", fresh);
    xml_attr(printer, "icvlen", icvlen);
    xml_attr(printer, "authkey", authkey);
    // A programmable CRC has no key: its width, held in AKEYLEN, is what reads back.
    xml_attr(printer, "akeylen", auth == CRC_POLY ? akeylen : authkey.get_size());
    xml_attr(printer, "iv", iv);
    xml_attr(printer, "ivlen", iv.get_size());
    printer.CloseElement();
}

}  // namespace Quorvex
