// The IKEv2 security association: field tables, copies and XML.
#include "qikev2sa.h"

#include <iostream>
#include <utility>

namespace Quorvex {

namespace {

using bytes = qikev2sa::bytes;

// Per value type: the texts of its unknown-field lines and the getter's fallback.
template <class T>
struct kind;
#define QV_KIND(T, SETLINE, GETLINE, FALLBACK)           \
    template <>                                          \
    struct kind<T> {                                     \
        static constexpr const char* set_line = SETLINE; \
        static constexpr const char* get_line = GETLINE; \
        static T fallback() { return FALLBACK; }         \
    };
#define QV_SET(T) "In qikev2sa::set_field(field, " T "), unknown " T " field requested : "
QV_KIND(direction_t, QV_SET("direction_t"),
        "In qikev2sa::get_field(field), unknown direction_t field requested : ", ENCAP)
QV_KIND(exchg_t, QV_SET("exchg_t"),
        "In qikev2sa::get_field(field), unknown exchg_t field requested : ", EXCHG_IKE_SA_INIT)
QV_KIND(ike_pyld_t, QV_SET("ike_pyld_t"),
        "In qikev2sa::get_field(field, ike_pyld_t), unknown ike_pyld_t field requested : ", PYLD_SA)
QV_KIND(encr_id_t, QV_SET("encr_id_t"),
        "In qikev2sa::get_field(field), unknown encr_id_t field requested : ", ENCR_AES_CBC)
QV_KIND(integ_id_t, QV_SET("integ_id_t"),
        "In qikev2sa::get_field(field), unknown integ_id_t field requested : ", AUTH_NONE)
QV_KIND(prf_id_t, QV_SET("prf_id_t"),
        "In qikev2sa::get_field(field), unknown prf_id_t field requested : ", PRF_HMAC_MD5)
QV_KIND(dh_id_t, QV_SET("dh_id_t"),
        "In qikev2sa::get_field(field), unknown dh_id_t field requested : ", DH_NONE)
QV_KIND(auth_method_t, QV_SET("auth_method_t"),
        "In qikev2sa::get_field(field), unknown auth_method_t field requested : ", AUTH_RSA)
QV_KIND(uint8_t, QV_SET("uint8_t"), "In qikev2sa::get_field(), unknown uint8_t field requested : ", 0)
QV_KIND(uint32_t, QV_SET("uint32_t"), "In qikev2sa::get_field(), unknown uint32_t field requested : ", 0)
QV_KIND(std::string, QV_SET("std::string"),
        "In qikev2sa::get_field(field), unknown std::string field requested : ", std::string())
QV_KIND(bytes, QV_SET("qarray<uint8_t>"),
        "In qikev2sa::get_field(), unknown qarray<uint8_t> field requested : ", bytes())
#undef QV_SET
#undef QV_KIND

void unknown(const char* line, field_t field) { std::cerr << line << field_name(field) << std::endl; }

// The stored bytes under the tag BIG, as the getters hand arrays out.
bytes tagged_big(const bytes& a) {
    bytes copy(a);
    copy.set_endian(BIG);
    return copy;
}

}  // namespace

template <>
const field_slots<qikev2sa::fields, direction_t>& qikev2sa::slots() {
    static const field_slots<fields, direction_t> s = {{DIRECTION, &fields::direction}};
    return s;
}
template <>
const field_slots<qikev2sa::fields, exchg_t>& qikev2sa::slots() {
    static const field_slots<fields, exchg_t> s = {{EXCHG, &fields::exchange}};
    return s;
}
template <>
const field_slots<qikev2sa::fields, ike_pyld_t>& qikev2sa::slots() {
    static const field_slots<fields, ike_pyld_t> s = {{NXTPYLD, &fields::nxtpyld}};
    return s;
}
template <>
const field_slots<qikev2sa::fields, encr_id_t>& qikev2sa::slots() {
    static const field_slots<fields, encr_id_t> s = {{CIPHER, &fields::cipher}};
    return s;
}
template <>
const field_slots<qikev2sa::fields, integ_id_t>& qikev2sa::slots() {
    static const field_slots<fields, integ_id_t> s = {{INTEG, &fields::integ}};
    return s;
}
template <>
const field_slots<qikev2sa::fields, prf_id_t>& qikev2sa::slots() {
    static const field_slots<fields, prf_id_t> s = {{PRF, &fields::prf}};
    return s;
}
template <>
const field_slots<qikev2sa::fields, dh_id_t>& qikev2sa::slots() {
    static const field_slots<fields, dh_id_t> s = {{DH, &fields::dh}};
    return s;
}
template <>
const field_slots<qikev2sa::fields, auth_method_t>& qikev2sa::slots() {
    static const field_slots<fields, auth_method_t> s = {{IKEAUTH, &fields::ikeauth}};
    return s;
}
template <>
const field_slots<qikev2sa::fields, uint8_t>& qikev2sa::slots() {
    static const field_slots<fields, uint8_t> s = {{MAJOR_VERSION, &fields::major_version},
                                                   {MINOR_VERSION, &fields::minor_version},
                                                   {FLAGS, &fields::flags}};
    return s;
}
template <>
const field_slots<qikev2sa::fields, uint32_t>& qikev2sa::slots() {
    static const field_slots<fields, uint32_t> s = {
        {ARLEN, &fields::arlen},   {CKEYLEN, &fields::ckeylen},      {AKEYLEN, &fields::akeylen},
        {PRFLEN, &fields::prflen}, {IVLEN, &fields::ivlen},          {SALTLEN, &fields::saltlen},
        {ICVLEN, &fields::icvlen}, {MSGIDINIT, &fields::msgid_init}, {MSGIDRESP, &fields::msgid_resp}};
    return s;
}
template <>
const field_slots<qikev2sa::fields, std::string>& qikev2sa::slots() {
    static const field_slots<fields, std::string> s = {{IKECNXT, &fields::connection}};
    return s;
}
template <>
const field_slots<qikev2sa::fields, bytes>& qikev2sa::slots() {
    static const field_slots<fields, bytes> s = {
        {SPIi, &fields::spi_i}, {SPIr, &fields::spi_r}, {Ni, &fields::nonce_i}, {Nr, &fields::nonce_r},
        {SKd, &fields::sk_d},   {SKei, &fields::sk_ei}, {SKer, &fields::sk_er}, {IV, &fields::iv},
        {SKsi, &fields::sk_si}, {SKsr, &fields::sk_sr}, {SKai, &fields::sk_ai}, {SKar, &fields::sk_ar},
        {SKpi, &fields::sk_pi}, {SKpr, &fields::sk_pr}, {ARWIN, &fields::arwin}};
    return s;
}

template <typename T>
T qikev2sa::get_field(field_t field) {
    if (const T* p = slots<T>().find(f, field)) {
        if constexpr (std::is_same_v<T, bytes>) return tagged_big(*p);
        return *p;
    }
    unknown(kind<T>::get_line, field);
    return kind<T>::fallback();
}

template <typename T>
void qikev2sa::set_field(field_t field, T value) {
    if (T* p = slots<T>().find(f, field)) {
        *p = std::move(value);
        return;
    }
    unknown(kind<T>::set_line, field);
}

#define QV_ACCESSORS(T)                         \
    template T qikev2sa::get_field<T>(field_t); \
    template void qikev2sa::set_field<T>(field_t, T);
QV_ACCESSORS(direction_t)
QV_ACCESSORS(exchg_t)
QV_ACCESSORS(ike_pyld_t)
QV_ACCESSORS(encr_id_t)
QV_ACCESSORS(integ_id_t)
QV_ACCESSORS(prf_id_t)
QV_ACCESSORS(dh_id_t)
QV_ACCESSORS(auth_method_t)
QV_ACCESSORS(uint8_t)
QV_ACCESSORS(uint32_t)
QV_ACCESSORS(std::string)
QV_ACCESSORS(bytes)
#undef QV_ACCESSORS

qikev2sa::qikev2sa() = default;

qikev2sa::qikev2sa(direction_t direction, std::string connection, exchg_t exchange, ike_pyld_t nxtpyld,
                   uint8_t major_version, uint8_t minor_version, uint8_t flags, uint32_t msgid_init,
                   uint32_t msgid_resp, bytes spi_i, bytes spi_r, bytes nonce_i, bytes nonce_r, bytes sk_d,
                   encr_id_t cipher, uint32_t ckeylen, uint32_t ivlen, uint32_t saltlen, bytes sk_ei,
                   bytes sk_er, bytes iv, bytes sk_si, bytes sk_sr, integ_id_t integ, uint32_t akeylen,
                   uint32_t icvlen, bytes sk_ai, bytes sk_ar, prf_id_t prf, uint32_t prflen, bytes sk_pi,
                   bytes sk_pr, dh_id_t dh, auth_method_t ikeauth, uint32_t arlen) {
    // Arrays handed in are brought to BIG: a LITTLE one is stored reversed.
    auto big = [](const bytes& a) { return bytes(a, BIG); };
    f.direction = direction;
    f.connection = std::move(connection);
    f.exchange = exchange;
    f.nxtpyld = nxtpyld;
    f.major_version = major_version;
    f.minor_version = minor_version;
    f.flags = flags;
    f.msgid_init = msgid_init;
    f.msgid_resp = msgid_resp;
    f.spi_i = big(spi_i);
    f.spi_r = big(spi_r);
    f.nonce_i = big(nonce_i);
    f.nonce_r = big(nonce_r);
    f.sk_d = big(sk_d);
    f.cipher = cipher;
    f.ckeylen = ckeylen;
    f.ivlen = ivlen;
    f.saltlen = saltlen;
    f.sk_ei = big(sk_ei);
    f.sk_er = big(sk_er);
    f.iv = big(iv);
    f.sk_si = big(sk_si);
    f.sk_sr = big(sk_sr);
    f.integ = integ;
    f.akeylen = akeylen;
    f.icvlen = icvlen;
    f.sk_ai = big(sk_ai);
    f.sk_ar = big(sk_ar);
    f.prf = prf;
    f.prflen = prflen;
    f.sk_pi = big(sk_pi);
    f.sk_pr = big(sk_pr);
    f.dh = dh;
    f.ikeauth = ikeauth;
    f.arlen = arlen;
}

qikev2sa::qikev2sa(qikev2sa& other) : qsecass(), f(other.f) {
    for (bytes* a : {&f.spi_i, &f.spi_r, &f.nonce_i, &f.nonce_r, &f.sk_d, &f.sk_ei, &f.sk_er, &f.iv, &f.sk_si,
                     &f.sk_sr, &f.sk_ai, &f.sk_ar, &f.sk_pi, &f.sk_pr})
        a->set_endian(BIG);
    // The window belongs to the SA it was built on; a copy starts without one.
    f.arwin = bytes();
}

qikev2sa::qikev2sa(std::shared_ptr<qikev2sa>& other) : qikev2sa(*other) {}

qikev2sa::~qikev2sa() = default;

namespace {
// The CBC transforms carry no salt.
bool saltless(encr_id_t cipher) {
    return cipher == ENCR_DES || cipher == ENCR_3DES || cipher == ENCR_AES_CBC || cipher == ENCR_CAMELLIA_CBC;
}
}  // namespace

void qikev2sa::to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) {
    f.direction = direction;
    const bytes none;
    const bool no_cipher = f.cipher == ENCR_NULL;
    const bool no_integ = f.integ == AUTH_NONE;
    open_security(printer, "ikev2sa");
    xml_attr(printer, "dir", f.direction);
    xml_attr(printer, "connection", f.connection);
    xml_attr(printer, "nxtpyld", f.nxtpyld);
    xml_attr(printer, "majorev", f.major_version);
    xml_attr(printer, "minorev", f.minor_version);
    xml_attr(printer, "flags", f.flags);
    xml_attr(printer, "msgid_init", f.msgid_init);
    xml_attr(printer, "msgid_resp", f.msgid_resp);
    xml_attr(printer, "SPIi", f.spi_i);
    xml_attr(printer, "SPIr", f.spi_r);
    xml_attr(printer, "Ni", f.nonce_i);
    xml_attr(printer, "Nr", f.nonce_r);
    xml_attr(printer, "SKd", f.sk_d);
    xml_attr(printer, "encr", f.cipher);
    xml_attr(printer, "ckeylen", no_cipher ? 0u : f.ckeylen);
    xml_attr(printer, "SKei", no_cipher ? none : f.sk_ei);
    xml_attr(printer, "SKer", no_cipher ? none : f.sk_er);
    xml_attr(printer, "integ", f.integ);
    xml_attr(printer, "akeylen", no_integ ? 0u : f.akeylen);
    xml_attr(printer, "SKai", no_integ ? none : f.sk_ai);
    xml_attr(printer, "SKar", no_integ ? none : f.sk_ar);
    xml_attr(printer, "ivlen", f.ivlen);
    xml_attr(printer, "iv", f.iv);
    if (saltless(f.cipher)) {
        xml_attr(printer, "saltlen", 0u);
        xml_attr(printer, "salt", none);
    } else {
        xml_attr(printer, "saltlen", f.saltlen);
        xml_attr(printer, "SKsi", f.sk_si);
        xml_attr(printer, "SKsr", f.sk_sr);
    }
    xml_attr(printer, "prf", f.prf);
    xml_attr(printer, "prflen", f.prflen);
    xml_attr(printer, "SKpi", f.sk_pi);
    xml_attr(printer, "SKpr", f.sk_pr);
    xml_attr(printer, "ikeauth", f.ikeauth);
    xml_attr(printer, "dh", f.dh);
    xml_attr(printer, "icvlen", f.icvlen);
    xml_attr(printer, "arlen", f.arlen);
    printer.CloseElement();
}

}  // namespace Quorvex
