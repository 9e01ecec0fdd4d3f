// The MACsec secure association: field tables, enable rule, copies and XML.
#include "qmacsecsa.h"

#include <iostream>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qmacsecsa::bytes_ptr;

bytes tagged_copy(const bytes_ptr& p) { return p ? bytes(*p, BIG) : bytes(); }

}  // namespace

// The unknown-field texts, per value type: "In qmacsecsa::set_field(field, T),
// unknown field requested : " and "In qmacsecsa::get_field(field), unknown G
// field requested : ", G being the type's name (the times say "time").
#define QV_MACSEC_TEXTS(T, G)                                           \
    "In qmacsecsa::get_field(field), unknown " G " field requested : ", \
        "In qmacsecsa::set_field(field, " T "), unknown field requested : "

template <>
const field_table<qmacsecsa, direction_t>& qmacsecsa::table() {
    using t = field_table<qmacsecsa, direction_t>;
    static const t s({t::rw(DIRECTION, &qmacsecsa::direction)}, QV_MACSEC_TEXTS("direction_t", "direction_t"),
                     ENCAP);
    return s;
}
template <>
const field_table<qmacsecsa, macsecmode_t>& qmacsecsa::table() {
    using t = field_table<qmacsecsa, macsecmode_t>;
    static const t s({t::rw(MODE, &qmacsecsa::mode)}, QV_MACSEC_TEXTS("macsecmode_t", "macsecmode_t"),
                     AES_GCM_128);
    return s;
}
template <>
const field_table<qmacsecsa, std::string>& qmacsecsa::table() {
    using t = field_table<qmacsecsa, std::string>;
    static const t s({t::rw(CREATETIME, &qmacsecsa::createtime), t::rw(STARTTIME, &qmacsecsa::starttime),
                      t::rw(STOPTIME, &qmacsecsa::stoptime)},
                     QV_MACSEC_TEXTS("std::string", "time"), std::string());
    return s;
}
// ENRECEIVE and ENTRANSMIT are set through set_enable, INUSE by them alone.
template <>
const field_table<qmacsecsa, bool>& qmacsecsa::table() {
    using t = field_table<qmacsecsa, bool>;
    static const t s({t::rw(USEXT, &qmacsecsa::usext), t::ro(INUSE, &qmacsecsa::inuse),
                      t::ro(ENRECEIVE, &qmacsecsa::enreceive), t::ro(ENTRANSMIT, &qmacsecsa::entransmit),
                      t::rw(PROTECTFRAMES, &qmacsecsa::protectframes)},
                     QV_MACSEC_TEXTS("bool", "bool"), false);
    return s;
}
template <>
const field_table<qmacsecsa, uint8_t>& qmacsecsa::table() {
    using t = field_table<qmacsecsa, uint8_t>;
    static const t s({t::rw(TCIAN, &qmacsecsa::tcian), t::rw(SL, &qmacsecsa::sl)},
                     QV_MACSEC_TEXTS("uint8_t", "uint8_t"), 0);
    return s;
}
template <>
const field_table<qmacsecsa, uint16_t>& qmacsecsa::table() {
    using t = field_table<qmacsecsa, uint16_t>;
    static const t s({t::rw(ETHERTYPE, &qmacsecsa::ethertype)}, QV_MACSEC_TEXTS("uint16_t", "uint16_t"), 0);
    return s;
}
template <>
const field_table<qmacsecsa, uint32_t>& qmacsecsa::table() {
    using t = field_table<qmacsecsa, uint32_t>;
    static const t s({t::rw(ARLEN, &qmacsecsa::arlen), t::rw(CKEYLEN, &qmacsecsa::ckeylen),
                      t::rw(ICVLEN, &qmacsecsa::icvlen), t::rw(PN, &qmacsecsa::pn),
                      t::rw(XPN, &qmacsecsa::xpn), t::rw(SSCI, &qmacsecsa::ssci),
                      t::rw(VLANTAG1, &qmacsecsa::vlantag1), t::rw(VLANTAG2, &qmacsecsa::vlantag2)},
                     QV_MACSEC_TEXTS("uint32_t", "uint32_t"), 0);
    return s;
}
template <>
const field_table<qmacsecsa, uint64_t>& qmacsecsa::table() {
    using t = field_table<qmacsecsa, uint64_t>;
    static const t s({t::rw(SOURCE, &qmacsecsa::source), t::rw(DESTINATION, &qmacsecsa::destination),
                      t::rw(SCI, &qmacsecsa::sci)},
                     QV_MACSEC_TEXTS("uint64_t", "uint64_t"), 0);
    return s;
}
template <>
const field_table<qmacsecsa, bytes>& qmacsecsa::table() {
    using t = field_table<qmacsecsa, bytes>;
    static const t s(
        {t::rw(ARWIN, &qmacsecsa::arwin), t::rw(SAKEY, &qmacsecsa::sakey), t::rw(SALT, &qmacsecsa::salt)},
        QV_MACSEC_TEXTS("qarray<uint8_t>", "qarray<uint8_t>"), bytes());
    return s;
}
template <>
const field_table<qmacsecsa, bytes_ptr>& qmacsecsa::table() {
    using t = field_table<qmacsecsa, bytes_ptr>;
    static const t s({t::rw(SAKEY, &qmacsecsa::sakey), t::rw(SALT, &qmacsecsa::salt)},
                     QV_MACSEC_TEXTS("std::shared_ptr<qarray<uint8_t>>", "std::shared_ptr<qarray<uint8_t>>"),
                     std::make_shared<bytes>());
    return s;
}
#undef QV_MACSEC_TEXTS

void qmacsecsa::report_unknown(const char* text, field_t field, bool with_direction) const {
    std::cerr << text << field_name(field);
    if (with_direction) std::cerr << ", DIR : " << EnumString<direction_t>::From(direction);
    std::cerr << std::endl;
}

bool qmacsecsa::set_enable(field_t field, bool value) {
    // Which direction may set which enable flag.
    static const struct {
        field_t field;
        direction_t dir;
        bool qmacsecsa::*flag;
    } gates[] = {{ENRECEIVE, DECAP, &qmacsecsa::enreceive}, {ENTRANSMIT, ENCAP, &qmacsecsa::entransmit}};
    for (const auto& g : gates)
        if (g.field == field && g.dir == direction) {
            this->*g.flag = value;
            inuse = value;
            return true;
        }
    return false;
}

template <typename T>
T qmacsecsa::get_field(field_t field) {
    return table<T>().get(*this, field, [this](const char* text, field_t f) {
        report_unknown(text, f, std::is_same_v<T, bool>);
    });
}

template <typename T>
void qmacsecsa::set_field(field_t field, T value) {
    if constexpr (std::is_same_v<T, bool>)
        if (set_enable(field, value)) return;
    table<T>().set(*this, field, std::move(value),
                   [this](const char* text, field_t f) { report_unknown(text, f, std::is_same_v<T, bool>); });
}

QV_FIELD_ACCESSORS(qmacsecsa, direction_t)
QV_FIELD_ACCESSORS(qmacsecsa, macsecmode_t)
QV_FIELD_ACCESSORS(qmacsecsa, std::string)
QV_FIELD_ACCESSORS(qmacsecsa, bool)
QV_FIELD_ACCESSORS(qmacsecsa, uint8_t)
QV_FIELD_ACCESSORS(qmacsecsa, uint16_t)
QV_FIELD_ACCESSORS(qmacsecsa, uint32_t)
QV_FIELD_ACCESSORS(qmacsecsa, uint64_t)
QV_FIELD_ACCESSORS(qmacsecsa, bytes)
QV_FIELD_ACCESSORS(qmacsecsa, bytes_ptr)

qmacsecsa::qmacsecsa() : sakey(16), salt(16) {}

qmacsecsa::qmacsecsa(direction_t dir, macsecmode_t mode_, bool usext_, bool enreceive_, bool entransmit_,
                     bool protectframes_, uint8_t tcian_, uint8_t sl_, uint16_t ethertype_,
                     uint32_t vlantag1_, uint32_t vlantag2_, uint32_t pn_, uint32_t xpn_, uint32_t ssci_,
                     uint32_t arlen_, uint32_t icvlen_, uint32_t ckeylen_, uint64_t source_,
                     uint64_t destination_, uint64_t sci_, bytes arwin_, bytes_ptr sakey_, bytes_ptr salt_)
    : direction(dir),
      mode(mode_),
      usext(usext_),
      inuse(false),
      enreceive(enreceive_),
      entransmit(entransmit_),
      protectframes(protectframes_),
      tcian(tcian_),
      sl(sl_),
      ethertype(ethertype_),
      vlantag1(vlantag1_),
      vlantag2(vlantag2_),
      pn(pn_),
      xpn(xpn_),
      ssci(ssci_),
      arlen(arlen_),
      icvlen(icvlen_),
      ckeylen(ckeylen_),
      source(source_),
      destination(destination_),
      sci(sci_),
      arwin(arwin_) {
    if ((dir == ENCAP && entransmit_) || (dir == DECAP && enreceive_)) {
        inuse = true;
        sakey = tagged_copy(sakey_);
        salt = tagged_copy(salt_);
        return;
    }
    std::cerr << "In qmacsecsa::qmacsecsa(...), direction : " << EnumString<direction_t>::From(dir)
              << " and enable : "
              << (dir == ENCAP ? 0
                  : enreceive_ ? 1
                               : 0)
              << " incorrect" << std::endl;
}

qmacsecsa::qmacsecsa(qmacsecsa& o)
    : direction(o.get_field<direction_t>(DIRECTION)),
      mode(o.get_field<macsecmode_t>(MODE)),
      createtime(o.get_field<std::string>(CREATETIME)),
      starttime(o.get_field<std::string>(STARTTIME)),
      stoptime(o.get_field<std::string>(STOPTIME)),
      usext(o.get_field<bool>(USEXT)),
      inuse(o.get_field<bool>(INUSE)),
      enreceive(o.get_field<bool>(ENRECEIVE)),
      entransmit(o.get_field<bool>(ENTRANSMIT)),
      protectframes(o.get_field<bool>(PROTECTFRAMES)),
      tcian(o.get_field<uint8_t>(TCIAN)),
      sl(o.get_field<uint8_t>(SL)),
      ethertype(o.get_field<uint16_t>(ETHERTYPE)),
      vlantag1(o.get_field<uint32_t>(VLANTAG1)),
      vlantag2(o.get_field<uint32_t>(VLANTAG2)),
      pn(o.get_field<uint32_t>(PN)),
      xpn(o.get_field<uint32_t>(XPN)),
      ssci(o.get_field<uint32_t>(SSCI)),
      arlen(o.get_field<uint32_t>(ARLEN)),
      icvlen(o.get_field<uint32_t>(ICVLEN)),
      ckeylen(o.get_field<uint32_t>(CKEYLEN)),
      source(o.get_field<uint64_t>(SOURCE)),
      destination(o.get_field<uint64_t>(DESTINATION)),
      sci(o.get_field<uint64_t>(SCI)),
      arwin(o.get_field<bytes>(ARWIN)),
      sakey(o.get_field<bytes>(SAKEY)),
      salt(o.get_field<bytes>(SALT)) {}

qmacsecsa::qmacsecsa(std::shared_ptr<qmacsecsa>& o) : qmacsecsa(*o) {}

qmacsecsa::~qmacsecsa() {
    sakey.serase();
    salt.serase();
    arwin.serase();
}

void qmacsecsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    open_security(printer, "macsecsa");
    xml_attr(printer, "dir", direction);
    xml_attr(printer, "mode", mode);
    xml_attr(printer, "src", source);
    xml_attr(printer, "dst", destination);
    xml_attr(printer, "sci", sci);
    xml_attr(printer, "pn", pn);
    xml_attr(printer, "ethtype", ethertype);
    xml_attr(printer, "vlantag1", vlantag1);
    xml_attr(printer, "vlantag2", vlantag2);
    xml_attr(printer, "tcian", tcian);
    xml_attr(printer, "sl", sl);
    xml_attr(printer, "icvlen", icvlen);
    xml_attr(printer, "usext", usext);
    xml_attr(printer, "inuse", inuse);
    xml_attr(printer, "enreceive", enreceive);
    xml_attr(printer, "entransmit", entransmit);
    xml_attr(printer, "protectframes", protectframes);
    // NULL_MACSEC frames are protected under the key too (integrity only
    // unless the TCI/AN asks for more): the element carries it in every mode.
    xml_attr(printer, "keylen", ckeylen);
    xml_attr(printer, "sakey", sakey);
    if (usext) {
        xml_attr(printer, "ssci", ssci);
        xml_attr(printer, "xpn", xpn);
        xml_attr(printer, "salt", salt);
    }
    xml_attr(printer, "arlen", arlen);
    xml_attr(printer, "arwin", arwin);
    printer.CloseElement();
}

}  // namespace Quorvex
