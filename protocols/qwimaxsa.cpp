// The WiMAX security association: field tables, copies and XML.
#include "qwimaxsa.h"

#include <iostream>
#include <utility>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qwimaxsa::bytes_ptr;

// An unknown field is reported by the accessor's text alone.
void report_text(const char* text, field_t) { std::cerr << text << std::endl; }

}  // namespace

// "In qwimaxsa::qwimaxsa::get_field(field), unknown G field requested" and
// "In qwimaxsa::qwimaxsa::set_field(field, T), unknown T field requested".
#define QV_WIMAX_TEXTS(T)                                                     \
    "In qwimaxsa::qwimaxsa::get_field(field), unknown " T " field requested", \
        "In qwimaxsa::qwimaxsa::set_field(field, " T "), unknown " T " field requested"

QV_RECORD_PARAMS(qwimaxsa)

const auto& qwimaxsa::fields() {
    using q = qwimaxsa;
    // Built once, on the first call. Unknown fields are reported by printing only the accessor's
    // text. The qarray and shared_ptr texts are written out in full rather than through
    // QV_WIMAX_TEXTS. Unlike qwifisa, no field here is marked ro().
    static const auto list = make_record_fields<q>(
        report_text,
        std::make_tuple(
            field_access<direction_t>{QV_WIMAX_TEXTS("direction_t"), ENCAP},
            field_access<wimaxmode_t>{QV_WIMAX_TEXTS("wimaxmode_t"), OFDM},
            field_access<cipher_t>{QV_WIMAX_TEXTS("cipher_t"), AES_GCM},
            field_access<bool>{QV_WIMAX_TEXTS("bool"), false},
            field_access<uint8_t>{QV_WIMAX_TEXTS("uint8_t"), 0},
            field_access<uint16_t>{QV_WIMAX_TEXTS("uint16_t"), 0},
            field_access<uint32_t>{QV_WIMAX_TEXTS("uint32_t"), 0},
            field_access<bytes>{
                "In qwimaxsa::qwimaxsa::get_field(field), unknown qarray<uint8_t> field requested",
                "In qwimaxsa::set_field(field, qarray<uint8_t>), unknown qarray<uint8_t> field "
                "requested",
                bytes()},
            field_access<bytes_ptr>{
                "In qwimaxsa::get_field(field), unknown std::shared_ptr<qarray<uint8_t>> "
                "field requested",
                "In qwimaxsa::qwimaxsa::set_field(field, std::shared_ptr<qarray<uint8_t>>), "
                "unknown std::shared_ptr<qarray<uint8_t>> field requested",
                std::make_shared<bytes>()}),
        std::make_tuple(field(DIRECTION, &q::direction, "dir"), field(MODE, &q::mode, "mode"),
                        field(CIPHER, &q::cipher, "cipher"), field(TYPE, &q::type, "type"),
                        field(EKS, &q::eks, "eks"), field(FID, &q::fid, "fid"), field(CID, &q::cid, "cid"),
                        field(PN, &q::pn, "pn"), field(EH, &q::eh, "eh"), field(HT, &q::ht, "ht"),
                        field(EC, &q::ec, "ec"), field(ESF, &q::esf, "esf"), field(CI, &q::ci, "ci"),
                        // The key is written with EC clear too: an authentication-only PDU still
                        // carries an ICV, which its receiver cannot check without the key.
                        field(CKEYLEN, &q::ckeylen, "ckeylen"),
                        field(CIPHERKEY, &q::cipherkey, "cipherkey").shared(),
                        field(ARLEN, &q::arlen, "arlen"), field(ARWIN, &q::arwin, "arwin")));
    // The same static list serves copying, XML output and the field accessors that
    // QV_RECORD_FIELDS sets up.
    return list;
}
#undef QV_WIMAX_TEXTS

QV_RECORD_FIELDS(qwimaxsa)

qwimaxsa::qwimaxsa() = default;

// arwin is rebuilt in the BIG form, the same as in qwifisa. No cipher check runs here, so any
// cipher value is accepted.
qwimaxsa::qwimaxsa(params p) : qwimaxsa_params(std::move(p)) { arwin = bytes(arwin, BIG); }

// The base is default-constructed, then every listed field is copied through the table. cipherkey
// follows its shared() entry.
qwimaxsa::qwimaxsa(const qwimaxsa& o) : qsecass() { fields().copy(*this, o); }

// Delegates to the copy constructor on the record that copy_source returns for o.
qwimaxsa::qwimaxsa(const std::shared_ptr<qwimaxsa>& o) : qwimaxsa(*copy_source(o, "qwimaxsa")) {}

// The key is erased through serase when the record is destroyed.
qwimaxsa::~qwimaxsa() { cipherkey.serase(); }

void qwimaxsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    // The caller's direction replaces the stored one before the element is written, and it stays
    // in the record afterwards.
    direction = dir;
    fields().write_element(printer, "wimaxsa", *this);
}

}  // namespace Quorvex
