// The SSL/TLS/DTLS record: field tables, storage rules, copies and XML.
#include "qtlsa.h"

#include <string>
#include <type_traits>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qtlsa::bytes_ptr;

bytes kept(const bytes_ptr& p) { return p ? bytes(*p) : bytes(); }

}  // namespace

// The unknown-field texts of one value type: the getter's, then the setter's.
#define QV_TLSA_TEXTS(T)                                                   \
    "In qtlsa::qtlsa::get_field(field), unknown " T " field requested : ", \
        "In qtlsa::qtlsa::set_field(field, " T "), unknown " T " field requested : "

template <>
const field_table<qtlsa, direction_t>& qtlsa::table() {
    using t = field_table<qtlsa, direction_t>;
    static const t s({t::rw(DIRECTION, &qtlsa::direction)}, QV_TLSA_TEXTS("direction_t"), ENCAP);
    return s;
}
template <>
const field_table<qtlsa, tls_ciphersuite_t>& qtlsa::table() {
    using t = field_table<qtlsa, tls_ciphersuite_t>;
    static const t s({t::rw(CIPHERSUITE, &qtlsa::suite)}, QV_TLSA_TEXTS("tls_ciphersuite_t"),
                     TLS_DH_DSS_WITH_AES_128_CBC_SHA);
    return s;
}
template <>
const field_table<qtlsa, tlsver_t>& qtlsa::table() {
    using t = field_table<qtlsa, tlsver_t>;
    static const t s({t::rw(VERSION, &qtlsa::version)}, QV_TLSA_TEXTS("tlsver_t"), TLS10);
    return s;
}
template <>
const field_table<qtlsa, tlstype_t>& qtlsa::table() {
    using t = field_table<qtlsa, tlstype_t>;
    static const t s({t::rw(TYPE, &qtlsa::type)}, QV_TLSA_TEXTS("tlstype_t"), APPLICATION);
    return s;
}
template <>
const field_table<qtlsa, bool>& qtlsa::table() {
    using t = field_table<qtlsa, bool>;
    static const t s(
        {t::rw(RANDIV, &qtlsa::randiv), t::rw(IVEX, &qtlsa::ivex), t::rw(ENCTHENMAC, &qtlsa::encthenmac)},
        QV_TLSA_TEXTS("bool"), false);
    return s;
}
template <>
const field_table<qtlsa, uint16_t>& qtlsa::table() {
    using t = field_table<qtlsa, uint16_t>;
    static const t s({t::rw(EPOCH, &qtlsa::epoch)}, QV_TLSA_TEXTS("uint16_t"), 0);
    return s;
}
template <>
const field_table<qtlsa, uint32_t>& qtlsa::table() {
    using t = field_table<qtlsa, uint32_t>;
    static const t s(
        {t::rw(ARLEN, &qtlsa::arlen), t::rw(CKEYLEN, &qtlsa::ckeylen), t::rw(AKEYLEN, &qtlsa::akeylen),
         t::rw(IVLEN, &qtlsa::ivlen), t::rw(SALTLEN, &qtlsa::saltlen), t::rw(MTU, &qtlsa::mtu),
         t::rw(ICVLEN, &qtlsa::icvlen)},
        QV_TLSA_TEXTS("uint32_t"), 0);
    return s;
}
template <>
const field_table<qtlsa, uint64_t>& qtlsa::table() {
    using t = field_table<qtlsa, uint64_t>;
    static const t s({t::rw(SEQNUM, &qtlsa::seqnum)}, QV_TLSA_TEXTS("uint64_t"), 0);
    return s;
}
template <>
const field_table<qtlsa, bytes>& qtlsa::table() {
    using t = field_table<qtlsa, bytes>;
    static const t s({t::rw(ARWIN, &qtlsa::arwin), t::rw(CIPHERKEY, &qtlsa::cipherkey),
                      t::rw(AUTHKEY, &qtlsa::authkey), t::rw(IV, &qtlsa::iv), t::rw(SALT, &qtlsa::salt)},
                     QV_TLSA_TEXTS("qarray<uint8_t>"), bytes());
    return s;
}
// The window is not served in the shared-pointer form.
template <>
const field_table<qtlsa, bytes_ptr>& qtlsa::table() {
    using t = field_table<qtlsa, bytes_ptr>;
    static const t s(
        {t::rw(CIPHERKEY, &qtlsa::cipherkey), t::rw(AUTHKEY, &qtlsa::authkey), t::rw(IV, &qtlsa::iv),
         t::rw(SALT, &qtlsa::salt)},
        "In qtlsa::get_field(field), unknown std::shared_ptr<qarray<uint8_t>> field requested : ",
        "In qtlsa::set_field(field, std::shared_ptr<qarray<uint8_t>>), unknown "
        "std::shared_ptr<qarray<uint8_t>> field requested : ",
        std::make_shared<bytes>());
    return s;
}
#undef QV_TLSA_TEXTS

template <class T>
T qtlsa::get_field(field_t field) {
    T value = table<T>().get(*this, field, report_field_line);
    // The fallback array is shared by the table: hand out a pointer of one's own.
    if constexpr (std::is_same_v<T, bytes_ptr>)
        if (!table<T>().gets(field)) value = std::make_shared<bytes>();
    return value;
}

template <class T>
void qtlsa::set_field(field_t field, T value) {
    // DTLS numbers records with 48 bits.
    if constexpr (std::is_same_v<T, uint64_t>)
        if (field == SEQNUM && version == DTLS) value &= 0xFFFFFFFFFFFFull;
    table<T>().set(*this, field, std::move(value), report_field_line);
}

QV_FIELD_ACCESSORS(qtlsa, direction_t)
QV_FIELD_ACCESSORS(qtlsa, tls_ciphersuite_t)
QV_FIELD_ACCESSORS(qtlsa, tlsver_t)
QV_FIELD_ACCESSORS(qtlsa, tlstype_t)
QV_FIELD_ACCESSORS(qtlsa, bool)
QV_FIELD_ACCESSORS(qtlsa, uint16_t)
QV_FIELD_ACCESSORS(qtlsa, uint32_t)
QV_FIELD_ACCESSORS(qtlsa, uint64_t)
QV_FIELD_ACCESSORS(qtlsa, bytes)
QV_FIELD_ACCESSORS(qtlsa, bytes_ptr)

bool qtlsa::named(tls_ciphersuite_t s, const char* token) {
    return EnumString<tls_ciphersuite_t>::From(s).find(token) != std::string::npos;
}

void qtlsa::apply_storage_rules() {
    const bool null_cipher = named(suite, "WITH_NULL_");
    const bool no_iv = null_cipher || named(suite, "RC4");
    if (named(suite, "WITH_NULL_NULL")) authkey = bytes();
    if (null_cipher) cipherkey = bytes();
    if (no_iv) iv = bytes();
    if (no_iv || !(named(suite, "_GCM") || named(suite, "_CCM") || named(suite, "CHACHA20_POLY1305")))
        salt = bytes();
}

qtlsa::qtlsa(direction_t dir, tls_ciphersuite_t suite_, tlsver_t ver, tlstype_t type_, uint16_t epoch_,
             uint64_t seqnum_, uint32_t icvlen_, uint32_t ivlen_, bytes_ptr iv_, uint32_t ckeylen_,
             bytes_ptr cipherkey_, uint32_t akeylen_, bytes_ptr authkey_, uint32_t saltlen_, bytes_ptr salt_,
             uint32_t arlen_, bytes arwin_, uint32_t mtu_, bool randiv_, bool ivex_, bool encthenmac_)
    : direction(dir),
      suite(suite_),
      version(ver),
      type(type_),
      epoch(epoch_),
      seqnum(seqnum_),
      icvlen(icvlen_),
      ivlen(ivlen_),
      iv(kept(iv_)),
      ckeylen(ckeylen_),
      cipherkey(kept(cipherkey_)),
      akeylen(akeylen_),
      authkey(kept(authkey_)),
      saltlen(saltlen_),
      salt(kept(salt_)),
      arlen(arlen_),
      arwin(arwin_, BIG),
      mtu(mtu_),
      randiv(randiv_),
      ivex(ivex_),
      encthenmac(encthenmac_) {
    apply_storage_rules();
}

qtlsa::qtlsa(qtlsa& o)
    : direction(o.get_field<direction_t>(DIRECTION)),
      suite(o.get_field<tls_ciphersuite_t>(CIPHERSUITE)),
      version(o.get_field<tlsver_t>(VERSION)),
      type(o.get_field<tlstype_t>(TYPE)),
      epoch(o.get_field<uint16_t>(EPOCH)),
      seqnum(o.get_field<uint64_t>(SEQNUM)),
      icvlen(o.get_field<uint32_t>(ICVLEN)),
      ivlen(o.get_field<uint32_t>(IVLEN)),
      iv(o.get_field<bytes>(IV)),
      ckeylen(o.get_field<uint32_t>(CKEYLEN)),
      cipherkey(o.get_field<bytes>(CIPHERKEY)),
      akeylen(o.get_field<uint32_t>(AKEYLEN)),
      authkey(o.get_field<bytes>(AUTHKEY)),
      saltlen(o.get_field<uint32_t>(SALTLEN)),
      salt(o.get_field<bytes>(SALT)),
      arlen(o.get_field<uint32_t>(ARLEN)),
      arwin(o.get_field<bytes>(ARWIN)),
      mtu(o.get_field<uint32_t>(MTU)),
      randiv(o.get_field<bool>(RANDIV)),
      ivex(o.get_field<bool>(IVEX)),
      encthenmac(o.get_field<bool>(ENCTHENMAC)) {
    apply_storage_rules();
}

qtlsa::qtlsa(std::shared_ptr<qtlsa>& o) : qtlsa(o ? *o : *std::make_shared<qtlsa>()) {}

qtlsa::~qtlsa() {
    for (bytes* secret : {&iv, &cipherkey, &authkey, &salt})
        if (!secret->empty()) secret->serase();
}

void qtlsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    const bool null_cipher = named(suite, "WITH_NULL_");
    const bool null_mac = named(suite, "WITH_NULL_NULL");
    // Suites that carry no salt, whatever the record holds.
    bool saltless = false;
    for (const char* token :
         {"3DES_EDE_CBC", "DES_CBC", "DES40_CBC", "AES_128_CBC", "AES_256_CBC", "CAMELLIA_256_CBC",
          "CAMELLIA_128_CBC", "SEED_CBC", "ARIA_256_CBC", "ARIA_128_CBC", "AES_CTR", "RC4", "WITH_NULL_"})
        saltless = saltless || named(suite, token);
    const bool no_iv_len = null_cipher || (!randiv && named(suite, "RC4"));
    const bool no_iv_text = null_cipher || randiv || named(suite, "RC4");

    open_security(printer, "tlsa");
    xml_attr(printer, "dir", direction);
    xml_attr(printer, "ciphersuite", suite);
    xml_attr(printer, "ver", version);
    xml_attr(printer, "type", type);
    xml_attr(printer, "epoch", epoch);
    xml_attr(printer, "seqnum", seqnum);
    xml_attr(printer, "icvlen", icvlen);
    xml_attr(printer, "ckeylen", null_cipher ? 0u : ckeylen);
    xml_attr(printer, "cipherkey", null_cipher ? bytes() : cipherkey);
    xml_attr(printer, "ivlen", no_iv_len ? 0u : ivlen);
    xml_attr(printer, "iv", no_iv_text ? bytes() : iv);
    xml_attr(printer, "akeylen", null_mac ? 0u : akeylen);
    xml_attr(printer, "authkey", null_mac ? bytes() : authkey);
    xml_attr(printer, "saltlen", saltless ? 0u : saltlen);
    xml_attr(printer, "salt", saltless ? bytes() : salt);
    xml_attr(printer, "arlen", arlen);
    xml_attr(printer, "arwin", arwin);
    xml_attr(printer, "randiv", randiv);
    xml_attr(printer, "ivex", ivex);
    xml_attr(printer, "encthenmac", encthenmac);
    printer.CloseElement();
}

}  // namespace Quorvex
