// The SRTP stream record: its field list, storing rules, copies and XML.
#include "qsrtpsa.h"

#include <utility>
#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using words = qarray<uint32_t>;
using bytes_ptr = qsrtpsa::bytes_ptr;
using words_ptr = qsrtpsa::words_ptr;

}  // namespace

// Passes the class name and the type's spelling, twice, to QV_FIELD_TEXTS for each accessor below.
#define QV_SRTP_TEXTS(T) QV_FIELD_TEXTS("qsrtpsa", T, T)

QV_RECORD_PARAMS(qsrtpsa)

const auto& qsrtpsa::fields() {
    using q = qsrtpsa;
    // What the profile and the flags leave out is written as 0 or empty,
    // whatever the record holds.
    static const auto keyless = [](const q& r) { return r.cipher == NULL_SRTP; };
    // Built on the first call and reused. The first tuple gives each stored type its texts and
    // default, and the second maps fields to members and XML names. writes() chooses the value
    // written and when() whether it is written.
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(field_access<direction_t>{QV_SRTP_TEXTS("direction_t"), ENCAP},
                        field_access<protocol_t>{QV_SRTP_TEXTS("protocol_t"), SRTP},
                        field_access<srtpcipher_t>{QV_SRTP_TEXTS("srtpcipher_t"), AES_CTR_SHA1},
                        field_access<bool>{QV_SRTP_TEXTS("bool"), false},
                        field_access<uint8_t>{QV_SRTP_TEXTS("uint8_t"), 0},
                        field_access<uint16_t>{QV_SRTP_TEXTS("uint16_t"), 0},
                        field_access<uint32_t>{QV_SRTP_TEXTS("uint32_t"), 0},
                        field_access<bytes>{QV_SRTP_TEXTS("qarray<uint8_t>"), bytes()},
                        field_access<bytes_ptr>{QV_SRTP_TEXTS("std::shared_ptr<qarray<uint8_t>>"),
                                                std::make_shared<bytes>()},
                        field_access<words>{QV_SRTP_TEXTS("qarray<uint32_t>"), words()},
                        field_access<words_ptr>{QV_SRTP_TEXTS("std::shared_ptr<qarray<uint32_t>>"),
                                                std::make_shared<words>()}),
        std::make_tuple(
            field(DIRECTION, &q::direction, "dir"), field(MODE, &q::mode, "mode"),
            // NULL_SRTP packets carry no tag, whatever the engine's length says.
            field(ICVLEN, &q::icvlen, "icvlen").writes([](const q& r) { return keyless(r) ? 0u : r.icvlen; }),
            field(SEQNUM, &q::seqnum, "seqnum"),
            field(ROC, &q::roc, "roc"), field(SSRC, &q::ssrc, "ssrc"), field(VERSION, &q::version, "ver"),
            field(TYPE, &q::type, "type"), field(PADDING, &q::padding, "pad"),
            // The block size is read only to pad: a record that pads carries it,
            // whether the P flag comes from `pad` or from the version byte.
            field(BLKSIZE, &q::blksize, "blksize").when([](const q& r) {
                // For example, pad false with a version byte of 0xA0 still carries the block size,
                // since 0x20 is set.
                return r.padding || (r.version & 0x20);
            }),
            field(EXTHDR, &q::exthdr, "exthdr").shared().writes([](const q& r) {
                return r.extension ? r.exthdr : bytes();
            }),
            field(EXTENSION, &q::extension, "ext"), field(MARKER, &q::marker, "marker"),
            field(CIPHER, &q::cipher, "cipher"),
            field(CKEYLEN, &q::ckeylen, "ckeylen").writes([](const q& r) {
                return keyless(r) ? 0u : r.ckeylen;
            }),
            field(CIPHERKEY, &q::cipherkey, "cipherkey").shared().writes([](const q& r) {
                return keyless(r) ? bytes() : r.cipherkey;
            }),
            field(AKEYLEN, &q::akeylen, "akeylen").writes([](const q& r) {
                // The authentication key and its length are written only for profiles hmac_profile
                // accepts.
                return hmac_profile(r.cipher) ? r.akeylen : 0u;
            }),
            field(AUTHKEY, &q::authkey, "authkey").shared().writes([](const q& r) {
                return hmac_profile(r.cipher) ? r.authkey : bytes();
            }),
            field(SALTLEN, &q::saltlen, "saltlen").writes([](const q& r) {
                return keyless(r) ? 0u : r.saltlen;
            }),
            field(SALT, &q::salt, "salt").shared().writes([](const q& r) {
                return keyless(r) ? bytes() : r.salt;
            }),
            field(MKI, &q::mki, "mki"), field(MKILEN, &q::mkilen, "mkilen"),
            field(MKIDATA, &q::mkidata, "mkidata").shared().writes([](const q& r) {
                // Written only while the MKI flag is set, whatever MKILEN says.
                return r.mki ? r.mkidata : bytes();
            }),
            field(CC, &q::cc, "cc"), field(CSRC, &q::csrc, "csrc").shared(), field(ARLEN, &q::arlen, "arlen"),
            // The window is not served in the shared-pointer form.
            field(ARWIN, &q::arwin, "arwin")));
    // Every caller shares this one static list.
    return list;
}
#undef QV_SRTP_TEXTS

QV_RECORD_FIELDS(qsrtpsa)

bool qsrtpsa::hmac_profile(srtpcipher_t c) {
    // The range test relies on the ARIA HMAC enumerators lying contiguously between the _80 and
    // _32 ones in declared order.
    return c == AES_CTR_SHA1 || (c >= ARIA_128_CTR_HMAC_SHA1_80 && c <= ARIA_256_CTR_HMAC_SHA1_32);
}

// The stored counterpart of the write rules: arrays the profile or flags leave out are emptied,
// while their length fields are kept.
void qsrtpsa::apply_storing_rules() {
    if (cipher == NULL_SRTP) {
        cipherkey.clear();
        salt.clear();
    }
    if (!hmac_profile(cipher)) authkey.clear();
    if (!extension) exthdr.clear();
    if (!mki) mkidata.clear();
}

qsrtpsa::qsrtpsa() = default;

qsrtpsa::qsrtpsa(params p) : qsrtpsa_params(std::move(p)) {
    // Each byte array and the CSRC list are rebuilt with BIG before the storing rules drop what
    // the profile leaves out.
    for (bytes* a : {&exthdr, &cipherkey, &authkey, &salt, &mkidata, &arwin}) *a = bytes(*a, BIG);
    csrc = qarray<uint32_t>(csrc, BIG);
    apply_storing_rules();
}

qsrtpsa::qsrtpsa(const qsrtpsa& o) : qsecass() {
    // Copies field by field through the same list, then applies the storing rules, so a copy of a
    // NULL_SRTP record holds no keys.
    fields().copy(*this, o);
    apply_storing_rules();
}

// copy_source is given the class name for its report; the copy then goes through the copy
// constructor above.
qsrtpsa::qsrtpsa(const std::shared_ptr<qsrtpsa>& o) : qsrtpsa(*copy_source(o, "qsrtpsa")) {}

qsrtpsa::~qsrtpsa() {
    // Only the key and salt arrays are erased, each only when it holds bytes.
    for (bytes* secret : {&cipherkey, &authkey, &salt})
        if (!secret->empty()) secret->serase();
}

void qsrtpsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    // The requested direction is stored in the record before writing, so it stays changed
    // afterwards.
    direction = dir;
    fields().write_element(printer, "srtpsa", *this);
}

}  // namespace Quorvex
