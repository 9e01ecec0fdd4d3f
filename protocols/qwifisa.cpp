// The 802.11 security association: its field list, copies and XML.
#include "qwifisa.h"

#include <iostream>
#include <utility>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qwifisa::bytes_ptr;

}  // namespace

// The unknown-field texts of one value type: T in the getter's, S in the setter's.
#define QV_WIFI_TEXTS(T, S) QV_FIELD_TEXTS("qwifisa", S, T)
// QV_WIFI_SAME gives the getter and the setter text the same type name. Only the wifictlext_t
// accessor below uses QV_WIFI_TEXTS with two different names, so its setter text reads "ctlext_t".
#define QV_WIFI_SAME(T) QV_WIFI_TEXTS(T, T)

QV_RECORD_PARAMS(qwifisa)

const auto& qwifisa::fields() {
    using q = qwifisa;
    // The table is a function-local static, built on the first call and shared by every later copy
    // and XML write. The first tuple gives each value type its unknown-field texts and a value of
    // that type. The second tuple binds each field id to its member and XML name.
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(field_access<direction_t>{QV_WIFI_SAME("direction_t"), ENCAP},
                        field_access<protocol_t>{QV_WIFI_SAME("protocol_t"), WIFI},
                        field_access<cipher_t>{QV_WIFI_SAME("cipher_t"), AES_CCM},
                        field_access<auth_t>{QV_WIFI_SAME("auth_t"), NULL_AUTH},
                        field_access<wifictlext_t>{QV_WIFI_TEXTS("wifictlext_t", "ctlext_t"), POLL},
                        field_access<bool>{QV_WIFI_SAME("bool"), false},
                        field_access<uint8_t>{QV_WIFI_SAME("uint8_t"), 0},
                        field_access<uint16_t>{QV_WIFI_SAME("uint16_t"), 0},
                        field_access<uint32_t>{QV_WIFI_SAME("uint32_t"), 0},
                        field_access<uint64_t>{QV_WIFI_SAME("uint64_t"), 0},
                        field_access<bytes>{QV_WIFI_SAME("qarray<uint8_t>"), bytes()},
                        field_access<bytes_ptr>{QV_WIFI_SAME("std::shared_ptr<qarray<uint8_t>>"),
                                                std::make_shared<bytes>()}),
        // MODE, CIPHER, AUTH and KDFALG are set by the constructors alone.
        std::make_tuple(
            field(MODE, &q::mode, "mode").ro(), field(DIRECTION, &q::direction, "dir"),
            field(ADDR1, &q::addr1, "addr1"), field(ADDR2, &q::addr2, "addr2"),
            field(ADDR3, &q::addr3, "addr3"), field(ADDR4, &q::addr4, "addr4"), field(PN, &q::pn, "pn"),
            field(FRAMECTL, &q::framectl, "framectl"), field(CTLEXT, &q::ctlext, "ctlext"),
            field(ID, &q::id, "id"), field(SEQCTL, &q::seqctl, "seqctl"), field(QOSCTL, &q::qosctl, "qosctl"),
            field(HTCTL, &q::htctl, "htctl"), field(KEYID, &q::keyid, "keyid"),
            field(ICVLEN, &q::icvlen, "icvlen"), field(KDFALG, &q::kdfalg, "kdfalg").ro(),
            field(CIPHER, &q::cipher, "cipher").ro(), field(AUTH, &q::auth, "auth").ro(),
            field(CKEYLEN, &q::ckeylen, "ckeylen"), field(CIPHERKEY, &q::cipherkey, "cipherkey").shared(),
            field(ARLEN, &q::arlen, "arlen"), field(ARWIN, &q::arwin, "arwin"),
            field(EXTIV, &q::extiv, "extiv"), field(FCS, &q::fcs, "fcs"),
            field(SPPCAP, &q::sppcap, "sppcap")));
    return list;
}
#undef QV_WIFI_SAME
#undef QV_WIFI_TEXTS

QV_RECORD_FIELDS(qwifisa)

qwifisa::qwifisa() = default;

// The parameter block is moved in. Then arwin is rebuilt through the BIG form of the qarray
// constructor, the same form the protocols use on their input.
qwifisa::qwifisa(params p) : qwifisa_params(std::move(p)) {
    arwin = bytes(arwin, BIG);
    // Construction is never refused here: a bad cipher/auth pairing only prints a warning.
    warn_protection();
}

qwifisa::qwifisa(const qwifisa& o) : qsecass() {
    // Copying runs through the same fields() table that XML uses, so whatever is listed there is
    // carried over, including the read-only fields.
    fields().copy(*this, o);
    // A copy is checked again, so copying a record with a bad pairing warns a second time.
    warn_protection();
}

// Delegates to the copy constructor on the record that copy_source returns for o, with the type
// name passed along.
qwifisa::qwifisa(const std::shared_ptr<qwifisa>& o) : qwifisa(*copy_source(o, "qwifisa")) {}

// cipherkey is erased through serase before the record's storage goes away.
qwifisa::~qwifisa() { cipherkey.serase(); }

void qwifisa::warn_protection() const {
    // NULL_CIPHER and NULL_AUTH are the only values counted as unset.
    const bool has_cipher = cipher != NULL_CIPHER, has_auth = auth != NULL_AUTH;
    // A valid pairing has exactly one side set, for example AES_CCM with NULL_AUTH, or NULL_CIPHER
    // with AES_CMAC, and it returns here silently. Both set or both NULL falls through to the
    // message.
    if (has_cipher != has_auth) return;
    std::cerr
        << "In qwifi::qwifi, cipher and auth cannot both be set"
        << (has_cipher ? " at the same time" : " to NULL at the same time")
        << ", cipher: " << EnumString<cipher_t>::From(cipher) << ", auth: " << EnumString<auth_t>::From(auth)
        << "\n"
        << "Correct ciphers are AES_CCM, AES_GCM, SM4_CCM, or SM4_GCM with auth set to NULL_AUTH\n"
        << "Correct authentication for BIP mode are AES_CMAC or AES_GMAC with the cipherkey set and cipher "
           "set to NULL_CIPHER"
        << std::endl;
}

// dir is stored into the record before writing, so the element carries the caller's direction, and
// the record keeps that direction afterwards.
void qwifisa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    fields().write_element(printer, "wifisa", *this);
}

}  // namespace Quorvex
