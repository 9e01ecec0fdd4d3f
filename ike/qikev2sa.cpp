// The IKEv2 security association: field tables, copies and XML.
#include "qikev2sa.h"

#include <utility>

namespace Quorvex {

namespace {

using bytes = qikev2sa::bytes;

}  // namespace

// Per value type: the fields it reaches, the texts of its unknown-field lines and
// the getter's answer for a field it does not reach.
#define QV_TABLE(T, GETLINE, SETLINE, FALLBACK, ...)                 \
    template <>                                                      \
    const field_table<qikev2sa::fields, T>& qikev2sa::table() {      \
        using t = field_table<fields, T>;                            \
        static const t s({__VA_ARGS__}, GETLINE, SETLINE, FALLBACK); \
        return s;                                                    \
    }
#define QV_SET(T) "In qikev2sa::set_field(field, " T "), unknown " T " field requested : "
QV_TABLE(direction_t,
         "In qikev2sa::get_field(field), unknown direction_t field requested : ", QV_SET("direction_t"),
         ENCAP, t::rw(DIRECTION, &fields::direction))
QV_TABLE(exchg_t, "In qikev2sa::get_field(field), unknown exchg_t field requested : ", QV_SET("exchg_t"),
         EXCHG_IKE_SA_INIT, t::rw(EXCHG, &fields::exchange))
QV_TABLE(ike_pyld_t, "In qikev2sa::get_field(field, ike_pyld_t), unknown ike_pyld_t field requested : ",
         QV_SET("ike_pyld_t"), PYLD_SA, t::rw(NXTPYLD, &fields::nxtpyld))
QV_TABLE(encr_id_t,
         "In qikev2sa::get_field(field), unknown encr_id_t field requested : ", QV_SET("encr_id_t"),
         ENCR_AES_CBC, t::rw(CIPHER, &fields::cipher))
QV_TABLE(integ_id_t,
         "In qikev2sa::get_field(field), unknown integ_id_t field requested : ", QV_SET("integ_id_t"),
         AUTH_NONE, t::rw(INTEG, &fields::integ))
QV_TABLE(prf_id_t, "In qikev2sa::get_field(field), unknown prf_id_t field requested : ", QV_SET("prf_id_t"),
         PRF_HMAC_MD5, t::rw(PRF, &fields::prf))
QV_TABLE(dh_id_t, "In qikev2sa::get_field(field), unknown dh_id_t field requested : ", QV_SET("dh_id_t"),
         DH_NONE, t::rw(DH, &fields::dh))
QV_TABLE(auth_method_t,
         "In qikev2sa::get_field(field), unknown auth_method_t field requested : ", QV_SET("auth_method_t"),
         AUTH_RSA, t::rw(IKEAUTH, &fields::ikeauth))
QV_TABLE(uint8_t, "In qikev2sa::get_field(), unknown uint8_t field requested : ", QV_SET("uint8_t"), 0,
         t::rw(MAJOR_VERSION, &fields::major_version), t::rw(MINOR_VERSION, &fields::minor_version),
         t::rw(FLAGS, &fields::flags))
QV_TABLE(uint32_t, "In qikev2sa::get_field(), unknown uint32_t field requested : ", QV_SET("uint32_t"), 0,
         t::rw(ARLEN, &fields::arlen), t::rw(CKEYLEN, &fields::ckeylen), t::rw(AKEYLEN, &fields::akeylen),
         t::rw(PRFLEN, &fields::prflen), t::rw(IVLEN, &fields::ivlen), t::rw(SALTLEN, &fields::saltlen),
         t::rw(ICVLEN, &fields::icvlen), t::rw(MSGIDINIT, &fields::msgid_init),
         t::rw(MSGIDRESP, &fields::msgid_resp))
QV_TABLE(std::string,
         "In qikev2sa::get_field(field), unknown std::string field requested : ", QV_SET("std::string"),
         std::string(), t::rw(IKECNXT, &fields::connection))
QV_TABLE(bytes,
         "In qikev2sa::get_field(), unknown qarray<uint8_t> field requested : ", QV_SET("qarray<uint8_t>"),
         bytes(), t::rw(SPIi, &fields::spi_i), t::rw(SPIr, &fields::spi_r), t::rw(Ni, &fields::nonce_i),
         t::rw(Nr, &fields::nonce_r), t::rw(SKd, &fields::sk_d), t::rw(SKei, &fields::sk_ei),
         t::rw(SKer, &fields::sk_er), t::rw(IV, &fields::iv), t::rw(SKsi, &fields::sk_si),
         t::rw(SKsr, &fields::sk_sr), t::rw(SKai, &fields::sk_ai), t::rw(SKar, &fields::sk_ar),
         t::rw(SKpi, &fields::sk_pi), t::rw(SKpr, &fields::sk_pr), t::rw(ARWIN, &fields::arwin))
#undef QV_SET
#undef QV_TABLE

template <typename T>
T qikev2sa::get_field(field_t field) {
    return table<T>().get(f, field, report_field_line);
}

template <typename T>
void qikev2sa::set_field(field_t field, T value) {
    table<T>().set(f, field, std::move(value), report_field_line);
}

QV_FIELD_ACCESSORS(qikev2sa, direction_t)
QV_FIELD_ACCESSORS(qikev2sa, exchg_t)
QV_FIELD_ACCESSORS(qikev2sa, ike_pyld_t)
QV_FIELD_ACCESSORS(qikev2sa, encr_id_t)
QV_FIELD_ACCESSORS(qikev2sa, integ_id_t)
QV_FIELD_ACCESSORS(qikev2sa, prf_id_t)
QV_FIELD_ACCESSORS(qikev2sa, dh_id_t)
QV_FIELD_ACCESSORS(qikev2sa, auth_method_t)
QV_FIELD_ACCESSORS(qikev2sa, uint8_t)
QV_FIELD_ACCESSORS(qikev2sa, uint32_t)
QV_FIELD_ACCESSORS(qikev2sa, std::string)
QV_FIELD_ACCESSORS(qikev2sa, bytes)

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
