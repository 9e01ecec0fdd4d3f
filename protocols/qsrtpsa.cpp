// The SRTP stream record: its field list, storing rules, copies and XML.
#include "qsrtpsa.h"

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using words = qarray<uint32_t>;
using bytes_ptr = qsrtpsa::bytes_ptr;
using words_ptr = qsrtpsa::words_ptr;

template <class E>
qarray<E> tagged_copy(const std::shared_ptr<qarray<E>>& p) {
    return p ? qarray<E>(*p, BIG) : qarray<E>();
}

}  // namespace

#define QV_SRTP_TEXTS(T) QV_FIELD_TEXTS("qsrtpsa", T, T)

const auto& qsrtpsa::fields() {
    using q = qsrtpsa;
    // What the profile and the flags leave out is written as 0 or empty,
    // whatever the record holds.
    static const auto keyless = [](const q& r) { return r.cipher == NULL_SRTP; };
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
            field(ICVLEN, &q::icvlen, "icvlen"), field(SEQNUM, &q::seqnum, "seqnum"),
            field(ROC, &q::roc, "roc"), field(SSRC, &q::ssrc, "ssrc"), field(VERSION, &q::version, "ver"),
            field(TYPE, &q::type, "type"), field(PADDING, &q::padding, "pad"),
            // The block size is read only to pad: a record that pads carries it,
            // whether the P flag comes from `pad` or from the version byte.
            field(BLKSIZE, &q::blksize, "blksize").when([](const q& r) {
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
                return r.mki ? r.mkidata : bytes();
            }),
            field(CC, &q::cc, "cc"), field(CSRC, &q::csrc, "csrc").shared(), field(ARLEN, &q::arlen, "arlen"),
            // The window is not served in the shared-pointer form.
            field(ARWIN, &q::arwin, "arwin")));
    return list;
}
#undef QV_SRTP_TEXTS

QV_RECORD_FIELDS(qsrtpsa)

bool qsrtpsa::hmac_profile(srtpcipher_t c) {
    return c == AES_CTR_SHA1 || (c >= ARIA_128_CTR_HMAC_SHA1_80 && c <= ARIA_256_CTR_HMAC_SHA1_32);
}

void qsrtpsa::apply_storing_rules() {
    if (cipher == NULL_SRTP) {
        cipherkey.clear();
        salt.clear();
    }
    if (!hmac_profile(cipher)) authkey.clear();
    if (!extension) exthdr.clear();
    if (!mki) mkidata.clear();
}

qsrtpsa::qsrtpsa() : cipherkey(16), authkey(20), salt(4) {}

qsrtpsa::qsrtpsa(direction_t dir, protocol_t mode_, srtpcipher_t cipher_, uint32_t icvlen_, uint32_t blksize_,
                 uint16_t seqnum_, uint32_t roc_, uint32_t ssrc_, uint8_t version_, uint8_t type_,
                 bool padding_, bool extension_, bytes_ptr exthdr_, bool marker_, bool mki_,
                 uint32_t ckeylen_, bytes_ptr cipherkey_, uint32_t akeylen_, bytes_ptr authkey_,
                 uint32_t saltlen_, bytes_ptr salt_, uint32_t mkilen_, bytes_ptr mkidata_, uint32_t cc_,
                 words_ptr csrc_, uint32_t arlen_, bytes arwin_)
    : direction(dir),
      mode(mode_),
      cipher(cipher_),
      icvlen(icvlen_),
      blksize(blksize_),
      seqnum(seqnum_),
      roc(roc_),
      ssrc(ssrc_),
      version(version_),
      type(type_),
      padding(padding_),
      extension(extension_),
      marker(marker_),
      mki(mki_),
      ckeylen(ckeylen_),
      akeylen(akeylen_),
      saltlen(saltlen_),
      mkilen(mkilen_),
      cc(cc_),
      csrc(tagged_copy(csrc_)),
      arlen(arlen_),
      arwin(arwin_, BIG) {
    // An array a rule excludes is not read: its pointer may be empty.
    if (cipher != NULL_SRTP) {
        cipherkey = tagged_copy(cipherkey_);
        salt = tagged_copy(salt_);
    }
    if (hmac_profile(cipher)) authkey = tagged_copy(authkey_);
    if (extension) exthdr = tagged_copy(exthdr_);
    if (mki) mkidata = tagged_copy(mkidata_);
}

qsrtpsa::qsrtpsa(const qsrtpsa& o) : qsecass() {
    fields().copy(*this, o);
    apply_storing_rules();
}

qsrtpsa::qsrtpsa(const std::shared_ptr<qsrtpsa>& o) : qsrtpsa(*copy_source(o, "qsrtpsa")) {}

qsrtpsa::~qsrtpsa() {
    for (bytes* secret : {&cipherkey, &authkey, &salt})
        if (!secret->empty()) secret->serase();
}

void qsrtpsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    fields().write_element(printer, "srtpsa", *this);
}

}  // namespace Quorvex
