// The IKEv2 security association: its field list, copies and XML.
#include "qikev2sa.h"

#include <tuple>
#include <utility>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qikev2sa::bytes;

// Arrays handed in are brought to BIG: a LITTLE one is stored reversed.
bytes big(const bytes& a) { return bytes(a, BIG); }

// The CBC transforms carry no salt.
bool saltless(encr_id_t cipher) {
    // True only for the four CBC transforms listed. Every other encr_id_t counts as salted,
    // ENCR_NULL included, so its element carries SKsi and SKsr rather than the empty `salt`.
    return cipher == ENCR_DES || cipher == ENCR_3DES || cipher == ENCR_AES_CBC || cipher == ENCR_CAMELLIA_CBC;
}

}  // namespace

// Builds each set_field error prefix by literal concatenation, so T must be a string literal;
// QV_SET("uint8_t") gives "In qikev2sa::set_field(field, uint8_t), unknown uint8_t field requested
// : ".
#define QV_SET(T) "In qikev2sa::set_field(field, " T "), unknown " T " field requested : "

// In the order of the element. Keys of a transform that is not negotiated are
// written empty with a zero length; a saltless transform writes an empty `salt`
// instead of SKsi and SKsr. The exchange type and the window are held, not
// written; a copy starts without the window (it belongs to the SA it was built on).
QV_RECORD_PARAMS(qikev2sa)

const auto& qikev2sa::fields() {
    using q = qikev2sa;
    // The function-local static is built on the first call, and every later call returns that same
    // list. The first tuple gives, per field type, the get_field and set_field error prefixes and
    // a value of that type; the second lists the fields in element order.
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(
            field_access<direction_t>{"In qikev2sa::get_field(field), unknown direction_t field requested : ",
                                      QV_SET("direction_t"), ENCAP},
            field_access<exchg_t>{"In qikev2sa::get_field(field), unknown exchg_t field requested : ",
                                  QV_SET("exchg_t"), EXCHG_IKE_SA_INIT},
            field_access<ike_pyld_t>{"In qikev2sa::get_field(field, ike_pyld_t), unknown ike_pyld_t field "
                                     "requested : ",
                                     QV_SET("ike_pyld_t"), PYLD_SA},
            field_access<encr_id_t>{"In qikev2sa::get_field(field), unknown encr_id_t field requested : ",
                                    QV_SET("encr_id_t"), ENCR_AES_CBC},
            field_access<integ_id_t>{"In qikev2sa::get_field(field), unknown integ_id_t field requested : ",
                                     QV_SET("integ_id_t"), AUTH_NONE},
            field_access<prf_id_t>{"In qikev2sa::get_field(field), unknown prf_id_t field requested : ",
                                   QV_SET("prf_id_t"), PRF_HMAC_MD5},
            field_access<dh_id_t>{"In qikev2sa::get_field(field), unknown dh_id_t field requested : ",
                                  QV_SET("dh_id_t"), DH_NONE},
            field_access<auth_method_t>{
                "In qikev2sa::get_field(field), unknown auth_method_t field requested : ",
                QV_SET("auth_method_t"), AUTH_RSA},
            field_access<uint8_t>{
                "In qikev2sa::get_field(), unknown uint8_t field requested : ", QV_SET("uint8_t"), 0},
            field_access<uint32_t>{
                "In qikev2sa::get_field(), unknown uint32_t field requested : ", QV_SET("uint32_t"), 0},
            field_access<std::string>{"In qikev2sa::get_field(field), unknown std::string field requested : ",
                                      QV_SET("std::string"), std::string()},
            field_access<bytes>{"In qikev2sa::get_field(), unknown qarray<uint8_t> field requested : ",
                                QV_SET("qarray<uint8_t>"), bytes()}),
        std::make_tuple(
            field(DIRECTION, &q::direction, "dir"), field(IKECNXT, &q::connection, "connection"),
            field(EXCHG, &q::exchange), field(NXTPYLD, &q::nxtpyld, "nxtpyld"),
            field(MAJOR_VERSION, &q::major_version, "majorev"),
            field(MINOR_VERSION, &q::minor_version, "minorev"), field(FLAGS, &q::flags, "flags"),
            field(MSGIDINIT, &q::msgid_init, "msgid_init"), field(MSGIDRESP, &q::msgid_resp, "msgid_resp"),
            field(SPIi, &q::spi_i, "SPIi"), field(SPIr, &q::spi_r, "SPIr"), field(Ni, &q::nonce_i, "Ni"),
            field(Nr, &q::nonce_r, "Nr"), field(SKd, &q::sk_d, "SKd"), field(CIPHER, &q::cipher, "encr"),
            field(CKEYLEN, &q::ckeylen, "ckeylen").writes([](const q& r) {
                // Under ENCR_NULL the element gets 0 whatever ckeylen holds. The lambda takes the
                // record as const, so the member itself keeps its value.
                return r.cipher == ENCR_NULL ? 0u : r.ckeylen;
            }),
            field(SKei, &q::sk_ei, "SKei").writes([](const q& r) {
                // Under ENCR_NULL an empty array is written in place of the stored key, and sk_ei
                // is left untouched.
                return r.cipher == ENCR_NULL ? bytes() : r.sk_ei;
            }),
            field(SKer, &q::sk_er, "SKer").writes([](const q& r) {
                // Same rule as SKei: empty under ENCR_NULL, the member unchanged.
                return r.cipher == ENCR_NULL ? bytes() : r.sk_er;
            }),
            field(INTEG, &q::integ, "integ"), field(AKEYLEN, &q::akeylen, "akeylen").writes([](const q& r) {
                // Under AUTH_NONE the written length is 0, e.g. akeylen 32 still writes 0, while
                // the member stays 32.
                return r.integ == AUTH_NONE ? 0u : r.akeylen;
            }),
            field(SKai, &q::sk_ai, "SKai").writes([](const q& r) {
                // Empty under AUTH_NONE, like akeylen above.
                return r.integ == AUTH_NONE ? bytes() : r.sk_ai;
            }),
            field(SKar, &q::sk_ar, "SKar").writes([](const q& r) {
                // Same rule as SKai for the responder's integrity key.
                return r.integ == AUTH_NONE ? bytes() : r.sk_ar;
            }),
            field(IVLEN, &q::ivlen, "ivlen"), field(IV, &q::iv, "iv"),
            field(SALTLEN, &q::saltlen, "saltlen").writes([](const q& r) {
                // A saltless cipher writes 0 here, e.g. ENCR_AES_CBC with saltlen 4 writes 0, so
                // the length agrees with the empty `salt` that follows.
                return saltless(r.cipher) ? 0u : r.saltlen;
            }),
            attribute<q, bytes>("salt", [](const q&) { return bytes(); }).when([](const q& r) {
                // The two `when` conditions are each other's negation. Each element therefore has
                // either the empty `salt` attribute or SKsi and SKsr, never both and never
                // neither.
                return saltless(r.cipher);
            }),
            field(SKsi, &q::sk_si, "SKsi").when([](const q& r) { return !saltless(r.cipher); }),
            field(SKsr, &q::sk_sr, "SKsr").when([](const q& r) { return !saltless(r.cipher); }),
            field(PRF, &q::prf, "prf"), field(PRFLEN, &q::prflen, "prflen"), field(SKpi, &q::sk_pi, "SKpi"),
            field(SKpr, &q::sk_pr, "SKpr"), field(IKEAUTH, &q::ikeauth, "ikeauth"), field(DH, &q::dh, "dh"),
            field(ICVLEN, &q::icvlen, "icvlen"), field(ARLEN, &q::arlen, "arlen"),
            field(ARWIN, &q::arwin).not_copied()));
    // Returning a reference is sound here because the list is a static that outlives every call.
    return list;
}
#undef QV_SET

QV_RECORD_FIELDS(qikev2sa)

qikev2sa::qikev2sa() = default;

// The parameters are moved in first; then each of the fourteen key, nonce, SPI and IV arrays is
// brought to BIG in place, so after construction they all read in order.
qikev2sa::qikev2sa(params p) : qikev2sa_params(std::move(p)) {
    for (bytes* a : {&spi_i, &spi_r, &nonce_i, &nonce_r, &sk_d, &sk_ei, &sk_er, &iv, &sk_si, &sk_sr, &sk_ai,
                     &sk_ar, &sk_pi, &sk_pr})
        *a = big(*a);
}

// The qsecass base is default-constructed rather than copied. The members are then filled by the
// field list, which skips any field marked not_copied.
qikev2sa::qikev2sa(const qikev2sa& other) : qsecass() { fields().copy(*this, other); }

// Delegates to the copy constructor on what copy_source returns. That result is dereferenced, so
// it must point at an object.
qikev2sa::qikev2sa(const std::shared_ptr<qikev2sa>& other) : qikev2sa(*copy_source(other, "qikev2sa")) {}

qikev2sa::~qikev2sa() = default;

void qikev2sa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    // The direction argument is stored in the member before writing, so the written `dir` is this
    // call's value and it stays in the record after the call.
    direction = dir;
    fields().write_element(printer, "ikev2sa", *this);
}

}  // namespace Quorvex
