// The SRTP stream record: field tables, storing rules, copies and XML.
#include "qsrtpsa.h"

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

void report(const char* text, field_t field) { report_field_line(text, field); }

}  // namespace

// The unknown-field texts of one value type T, named G in the getter's text.
#define QV_SRTP_TEXTS(T, G)                                           \
    "In qsrtpsa::get_field(field), unknown " G " field requested : ", \
        "In qsrtpsa::set_field(field, " T "), unknown field requested : "
#define QV_SRTP_SAME(T) QV_SRTP_TEXTS(T, T)

template <>
const field_table<qsrtpsa, direction_t>& qsrtpsa::table() {
    using t = field_table<qsrtpsa, direction_t>;
    static const t s({t::rw(DIRECTION, &qsrtpsa::direction)}, QV_SRTP_SAME("direction_t"), ENCAP);
    return s;
}
template <>
const field_table<qsrtpsa, protocol_t>& qsrtpsa::table() {
    using t = field_table<qsrtpsa, protocol_t>;
    static const t s({t::rw(MODE, &qsrtpsa::mode)}, QV_SRTP_SAME("protocol_t"), SRTP);
    return s;
}
template <>
const field_table<qsrtpsa, srtpcipher_t>& qsrtpsa::table() {
    using t = field_table<qsrtpsa, srtpcipher_t>;
    static const t s({t::rw(CIPHER, &qsrtpsa::cipher)}, QV_SRTP_SAME("srtpcipher_t"), AES_CTR_SHA1);
    return s;
}
template <>
const field_table<qsrtpsa, bool>& qsrtpsa::table() {
    using t = field_table<qsrtpsa, bool>;
    static const t s({t::rw(EXTENSION, &qsrtpsa::extension), t::rw(PADDING, &qsrtpsa::padding),
                      t::rw(MARKER, &qsrtpsa::marker), t::rw(MKI, &qsrtpsa::mki)},
                     QV_SRTP_SAME("bool"), false);
    return s;
}
template <>
const field_table<qsrtpsa, uint8_t>& qsrtpsa::table() {
    using t = field_table<qsrtpsa, uint8_t>;
    static const t s({t::rw(VERSION, &qsrtpsa::version), t::rw(TYPE, &qsrtpsa::type)},
                     QV_SRTP_SAME("uint8_t"), 0);
    return s;
}
template <>
const field_table<qsrtpsa, uint16_t>& qsrtpsa::table() {
    using t = field_table<qsrtpsa, uint16_t>;
    static const t s({t::rw(SEQNUM, &qsrtpsa::seqnum)}, QV_SRTP_SAME("uint16_t"), 0);
    return s;
}
template <>
const field_table<qsrtpsa, uint32_t>& qsrtpsa::table() {
    using t = field_table<qsrtpsa, uint32_t>;
    static const t s(
        {t::rw(ARLEN, &qsrtpsa::arlen), t::rw(CKEYLEN, &qsrtpsa::ckeylen), t::rw(AKEYLEN, &qsrtpsa::akeylen),
         t::rw(SALTLEN, &qsrtpsa::saltlen), t::rw(ICVLEN, &qsrtpsa::icvlen), t::rw(CC, &qsrtpsa::cc),
         t::rw(ROC, &qsrtpsa::roc), t::rw(SSRC, &qsrtpsa::ssrc), t::rw(BLKSIZE, &qsrtpsa::blksize),
         t::rw(MKILEN, &qsrtpsa::mkilen)},
        QV_SRTP_SAME("uint32_t"), 0);
    return s;
}
template <>
const field_table<qsrtpsa, bytes>& qsrtpsa::table() {
    using t = field_table<qsrtpsa, bytes>;
    static const t s({t::rw(ARWIN, &qsrtpsa::arwin), t::rw(CIPHERKEY, &qsrtpsa::cipherkey),
                      t::rw(AUTHKEY, &qsrtpsa::authkey), t::rw(SALT, &qsrtpsa::salt),
                      t::rw(EXTHDR, &qsrtpsa::exthdr), t::rw(MKIDATA, &qsrtpsa::mkidata)},
                     QV_SRTP_SAME("qarray<uint8_t>"), bytes());
    return s;
}
// The window is not served in the shared-pointer form.
template <>
const field_table<qsrtpsa, bytes_ptr>& qsrtpsa::table() {
    using t = field_table<qsrtpsa, bytes_ptr>;
    static const t s(
        {t::rw(CIPHERKEY, &qsrtpsa::cipherkey), t::rw(AUTHKEY, &qsrtpsa::authkey),
         t::rw(SALT, &qsrtpsa::salt), t::rw(EXTHDR, &qsrtpsa::exthdr), t::rw(MKIDATA, &qsrtpsa::mkidata)},
        QV_SRTP_SAME("std::shared_ptr<qarray<uint8_t>>"), std::make_shared<bytes>());
    return s;
}
template <>
const field_table<qsrtpsa, words>& qsrtpsa::table() {
    using t = field_table<qsrtpsa, words>;
    static const t s({t::rw(CSRC, &qsrtpsa::csrc)}, QV_SRTP_SAME("qarray<uint32_t>"), words());
    return s;
}
template <>
const field_table<qsrtpsa, words_ptr>& qsrtpsa::table() {
    using t = field_table<qsrtpsa, words_ptr>;
    static const t s({t::rw(CSRC, &qsrtpsa::csrc)}, QV_SRTP_SAME("std::shared_ptr<qarray<uint32_t>>"),
                     std::make_shared<words>());
    return s;
}
#undef QV_SRTP_SAME
#undef QV_SRTP_TEXTS

template <typename T>
T qsrtpsa::get_field(field_t field) {
    return table<T>().get(*this, field, report);
}

template <typename T>
void qsrtpsa::set_field(field_t field, T value) {
    table<T>().set(*this, field, std::move(value), report);
}

QV_FIELD_ACCESSORS(qsrtpsa, direction_t)
QV_FIELD_ACCESSORS(qsrtpsa, protocol_t)
QV_FIELD_ACCESSORS(qsrtpsa, srtpcipher_t)
QV_FIELD_ACCESSORS(qsrtpsa, bool)
QV_FIELD_ACCESSORS(qsrtpsa, uint8_t)
QV_FIELD_ACCESSORS(qsrtpsa, uint16_t)
QV_FIELD_ACCESSORS(qsrtpsa, uint32_t)
QV_FIELD_ACCESSORS(qsrtpsa, bytes)
QV_FIELD_ACCESSORS(qsrtpsa, bytes_ptr)
QV_FIELD_ACCESSORS(qsrtpsa, words)
QV_FIELD_ACCESSORS(qsrtpsa, words_ptr)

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

qsrtpsa::qsrtpsa(qsrtpsa& o)
    : direction(o.get_field<direction_t>(DIRECTION)),
      mode(o.get_field<protocol_t>(MODE)),
      cipher(o.get_field<srtpcipher_t>(CIPHER)),
      icvlen(o.get_field<uint32_t>(ICVLEN)),
      blksize(o.get_field<uint32_t>(BLKSIZE)),
      seqnum(o.get_field<uint16_t>(SEQNUM)),
      roc(o.get_field<uint32_t>(ROC)),
      ssrc(o.get_field<uint32_t>(SSRC)),
      version(o.get_field<uint8_t>(VERSION)),
      type(o.get_field<uint8_t>(TYPE)),
      padding(o.get_field<bool>(PADDING)),
      extension(o.get_field<bool>(EXTENSION)),
      exthdr(o.get_field<bytes>(EXTHDR)),
      marker(o.get_field<bool>(MARKER)),
      mki(o.get_field<bool>(MKI)),
      ckeylen(o.get_field<uint32_t>(CKEYLEN)),
      cipherkey(o.get_field<bytes>(CIPHERKEY)),
      akeylen(o.get_field<uint32_t>(AKEYLEN)),
      authkey(o.get_field<bytes>(AUTHKEY)),
      saltlen(o.get_field<uint32_t>(SALTLEN)),
      salt(o.get_field<bytes>(SALT)),
      mkilen(o.get_field<uint32_t>(MKILEN)),
      mkidata(o.get_field<bytes>(MKIDATA)),
      cc(o.get_field<uint32_t>(CC)),
      csrc(o.get_field<words>(CSRC)),
      arlen(o.get_field<uint32_t>(ARLEN)),
      arwin(o.get_field<bytes>(ARWIN)) {
    apply_storing_rules();
}

qsrtpsa::qsrtpsa(std::shared_ptr<qsrtpsa>& o) : qsrtpsa(*o) {}

qsrtpsa::~qsrtpsa() {
    for (bytes* secret : {&cipherkey, &authkey, &salt})
        if (!secret->empty()) secret->serase();
}

void qsrtpsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    const bool keyless = cipher == NULL_SRTP, hmac = hmac_profile(cipher);
    open_security(printer, "srtpsa");
    xml_attr(printer, "dir", direction);
    xml_attr(printer, "mode", mode);
    xml_attr(printer, "icvlen", icvlen);
    xml_attr(printer, "seqnum", seqnum);
    xml_attr(printer, "roc", roc);
    xml_attr(printer, "ssrc", ssrc);
    xml_attr(printer, "ver", version);
    xml_attr(printer, "type", type);
    xml_attr(printer, "pad", padding);
    // The block size is read only to pad: a record that pads carries it.
    if (padding) xml_attr(printer, "blksize", blksize);
    xml_attr(printer, "exthdr", extension ? exthdr : bytes());
    xml_attr(printer, "ext", extension);
    xml_attr(printer, "marker", marker);
    xml_attr(printer, "cipher", cipher);
    xml_attr(printer, "ckeylen", keyless ? 0u : ckeylen);
    xml_attr(printer, "cipherkey", keyless ? bytes() : cipherkey);
    xml_attr(printer, "akeylen", hmac ? akeylen : 0u);
    xml_attr(printer, "authkey", hmac ? authkey : bytes());
    xml_attr(printer, "saltlen", keyless ? 0u : saltlen);
    xml_attr(printer, "salt", keyless ? bytes() : salt);
    xml_attr(printer, "mki", mki);
    xml_attr(printer, "mkilen", mkilen);
    xml_attr(printer, "mkidata", mki ? mkidata : bytes());
    xml_attr(printer, "cc", cc);
    xml_attr(printer, "csrc", bytes(csrc, BIG));
    xml_attr(printer, "arlen", arlen);
    xml_attr(printer, "arwin", arwin);
    printer.CloseElement();
}

}  // namespace Quorvex
