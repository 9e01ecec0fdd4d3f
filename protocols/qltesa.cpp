// The LTE radio-bearer security association: its field list, the MAC-I length
// rule, copies and XML.
#include "qltesa.h"

#include <iostream>
#include <string>
#include <utility>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qltesa::bytes_ptr;

// A one-bit header field, written "1" or "0".
std::string bit(bool value) { return value ? "1" : "0"; }

}  // namespace

// Gives each field_access the get_field/set_field error texts for type T.
#define QV_LTE_TEXTS(T) QV_FIELD_TEXTS("qltesa::qltesa", T, T)

QV_RECORD_PARAMS(qltesa)

const auto& qltesa::fields() {
    using q = qltesa;
    // A key and its length are written only with their algorithm; the keys
    // are copied by hand, as held and by the rule of the full constructor.
    static const auto ciphered = [](const q& r) { return r.cipher != NULL_CIPHER; };
    // True when an integrity algorithm is set; it gates the written authentication key and its
    // length.
    static const auto checked = [](const q& r) { return r.auth != NULL_AUTH; };
    // Built once on first call and shared by copy, to_xml and the QV_RECORD_FIELDS code. The first
    // tuple gives each value type its default and its unknown-field texts; the second maps record
    // fields to members and XML names.
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(
            field_access<direction_t>{QV_LTE_TEXTS("direction_t"), DOWNLINK},
            field_access<protocol_t>{QV_LTE_TEXTS("protocol_t"), LTE},
            field_access<cipher_t>{QV_LTE_TEXTS("cipher_t"), SNOWE},
            field_access<auth_t>{QV_LTE_TEXTS("auth_t"), SNOWA}, field_access<int>{QV_LTE_TEXTS("int"), 0},
            field_access<bool>{QV_LTE_TEXTS("bool"), false},
            field_access<uint8_t>{QV_LTE_TEXTS("uint8_t"), 0},
            field_access<uint16_t>{QV_LTE_TEXTS("uint16_t"), 0},
            field_access<uint32_t>{QV_LTE_TEXTS("uint32_t"), 0},
            field_access<bytes>{QV_LTE_TEXTS("qarray<uint8_t>"), bytes()},
            field_access<bytes_ptr>{
                "In qltesa::qltesa::get_field(field, qarray<uint8_t>), unknown field requested : ",
                "In qltesa::qltesa::set_field(field, qarray<uint8_t>), unknown field requested : ",
                std::make_shared<bytes>()}),
        std::make_tuple(
            field(TYPE, &q::type, "type"), field(DIRECTION, &q::direction, "dir"),
            field(CIPHER, &q::cipher, "cipher"),
            field(CKEYLEN, &q::ckeylen, "ckeylen").writes([](const q& r) {
                // With NULL_CIPHER the length is written as 0, matching the empty key written
                // beside it.
                return ciphered(r) ? r.ckeylen : 0u;
            }),
            field(CIPHERKEY, &q::cipherkey, "cipherkey").shared().not_copied().writes([](const q& r) {
                return ciphered(r) ? r.cipherkey : bytes();
            }),
            field(AUTH, &q::auth, "auth"), field(AKEYLEN, &q::akeylen, "akeylen").writes([](const q& r) {
                return checked(r) ? r.akeylen : 0u;
            }),
            field(AUTHKEY, &q::authkey, "authkey").shared().not_copied().writes([](const q& r) {
                return checked(r) ? r.authkey : bytes();
            }),
            field(DATACTRL, &q::datactrl, "datctrl").writes([](const q& r) { return bit(r.datactrl); }),
            field(PDUTYPE, &q::pdutype, "pdutype"),
            field(POLLBIT, &q::pollbit, "poll").writes([](const q& r) { return bit(r.pollbit); }),
            field(EXTENSION, &q::extension, "ext").writes([](const q& r) { return bit(r.extension); }),
            field(RSN, &q::rsn, "rsn").writes([](const q& r) { return bit(r.rsn); }),
            field(SNLEN, &q::snlen, "snlen").writes([](const q& r) { return std::to_string(r.snlen); }),
            field(HDREXT, &q::hdrext, "hdrext"), field(LENGTHIND, &q::lengthind, "lenind"),
            field(SEQNUM, &q::seqnum, "seqnum"), field(HFNI, &q::hfni, "hfni"), field(SUFI, &q::sufi, "sufi"),
            field(FMS, &q::fms, "fms"), field(PGKINDEX, &q::pgkindex, "pgkindex"),
            field(PTKINDENT, &q::ptkindent, "ptkident"), field(SDUTYPE, &q::sdutype, "sdutype"),
            field(KDID, &q::kdid, "kdid"), field(NMP, &q::nmp, "nmp"), field(HRW, &q::hrw, "hrw"),
            field(BEARER, &q::bearer, "bearer"), field(FRESH, &q::fresh, "fresh"),
            // A MAC-I length the algorithms do not take is refused with its own line.
            field(ICVLEN, &q::icvlen, "icvlen").stores([](q& r, uint32_t v) {
                // A refused length leaves the previous icvlen in place, and the error goes only to
                // std::cerr.
                if (r.icvlen_fits(v))
                    r.icvlen = v;
                else
                    std::cerr
                        << "In qltesa::qltesa::set_field(field, uint32_t), for field: ICVLEN, incorrect "
                           "length: "
                        << v << std::endl;
            }),
            field(BITMAPLEN, &q::bitmaplen, "bitmaplen"), field(BITMAP, &q::bitmap, "bitmap")));
    // Returned by reference to the function-local static, so all callers share one list.
    return list;
}
#undef QV_LTE_TEXTS

QV_RECORD_FIELDS(qltesa)

bool qltesa::icvlen_fits(uint32_t v) const {
    // Example: with SNOWVA as auth or SNOW-V GCM as cipher, 8 is accepted; with another integrity
    // algorithm, only 4 is.
    if (auth == SNOWVA || cipher == SNOWV_GCM) return v == 4 || v == 8 || v == 16;
    // Without integrity the PDUs carry no MAC-I (0), as the generator writes;
    // records written before said 4, which is still read.
    if (auth == NULL_AUTH) return v == 0 || v == 4;
    return v == 4;
}

qltesa::qltesa() = default;

// Keys that keeps_cipherkey or keeps_authkey reject are cleared. An icvlen that does not fit is
// only reported, and the value stays stored.
qltesa::qltesa(params p) : qltesa_params(std::move(p)) {
    if (!keeps_cipherkey()) cipherkey = bytes();
    if (!keeps_authkey()) authkey = bytes();
    if (!icvlen_fits(icvlen))
        std::cerr << "In qltesa::qltesa(), for field ICVLEN incorrect length: " << icvlen << std::endl;
}

// The field list copies every field except the keys marked not_copied. Each key is then taken from
// the source only if the source's keeps rule allows it.
qltesa::qltesa(const qltesa& o) : qsecass() {
    fields().copy(*this, o);
    cipherkey = o.keeps_cipherkey() ? o.cipherkey : bytes();
    authkey = o.keeps_authkey() ? o.authkey : bytes();
}

// Delegates to the copy constructor with the record returned by copy_source.
qltesa::qltesa(const std::shared_ptr<qltesa>& o) : qltesa(*copy_source(o, "qltesa")) {}

// serase is called only on non-empty keys, before the members are destroyed.
qltesa::~qltesa() {
    if (!cipherkey.empty()) cipherkey.serase();
    if (!authkey.empty()) authkey.serase();
}

// Overwrites the record's stored direction with dir before writing, so the change persists after
// the call.
void qltesa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    fields().write_element(printer, "ltesa", *this);
}

}  // namespace Quorvex
