// The IPsec ESP security association: field tables, copies and XML.
#include "qipsecsa.h"

#include <iostream>
#include <type_traits>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qipsecsa::bytes_ptr;

// Per value type: its name in the unknown-field lines, whether the getter's line
// names the field argument, and the getter's fallback.
template <class T>
struct kind;
#define QV_KIND(T, NAME, GETNAME, WITHFIELD, FALLBACK)          \
    template <>                                                 \
    struct kind<T> {                                            \
        static constexpr const char* name = NAME;               \
        static constexpr const char* get_name = GETNAME;        \
        static constexpr bool get_with_field = WITHFIELD;       \
        static T fallback() { return FALLBACK; }                \
    };
QV_KIND(direction_t, "direction_t", "direction_t", true, ENCAP)
QV_KIND(iana_t, "iana_t", "iana_t", true, ESP)
QV_KIND(ipmode_t, "ipmode_t", "ipmode_t", true, TUNNEL)
QV_KIND(cipher_t, "cipher_t", "cipher_t", true, AES_CBC)
QV_KIND(auth_t, "auth_t", "auth_t", true, HMAC_SHA2_256)
QV_KIND(bool, "bool", "boolean", false, false)
QV_KIND(uint8_t, "uint8_t", "uint8_t", false, 0)
QV_KIND(uint16_t, "uint16_t", "uint16_t", false, 0)
QV_KIND(uint32_t, "uint32_t", "uint32_t", false, 0)
QV_KIND(uint64_t, "uint64_t", "uint64_t", false, 0)
QV_KIND(std::string, "std::string", "std::string", true, std::string())
QV_KIND(bytes, "qarray<uint8_t>", "qarray<uint8_t>", false, bytes())
QV_KIND(bytes_ptr, "std::shared_ptr<qarray<uint8_t>>", "std::shared_ptr<qarray<uint8_t>>", false,
        std::make_shared<bytes>())
#undef QV_KIND

template <class T>
void unknown_get(field_t field) {
    std::cerr << "In qipsecsa::get_field(" << (kind<T>::get_with_field ? "field" : "") << "), unknown "
              << kind<T>::get_name << " field requested : " << field_name(field) << std::endl;
}

template <class T>
void unknown_set(field_t field) {
    std::cerr << "In qipsecsa::set_field(field, " << kind<T>::name << "), unknown " << kind<T>::name
              << " field requested : " << field_name(field) << std::endl;
}

bytes big_copy(const bytes& a) {
    bytes copy(a);
    copy.set_endian(BIG);
    return copy;
}

}  // namespace

// The field tables: which field_t reaches which member, per type.
template <>
const field_slots<qipsecsa::fields, direction_t>& qipsecsa::slots() {
    static const field_slots<fields, direction_t> s = {{DIRECTION, &fields::direction}};
    return s;
}
template <>
const field_slots<qipsecsa::fields, iana_t>& qipsecsa::slots() {
    static const field_slots<fields, iana_t> s = {{VERSION, &fields::version}, {NH, &fields::nh}};
    return s;
}
template <>
const field_slots<qipsecsa::fields, ipmode_t>& qipsecsa::slots() {
    static const field_slots<fields, ipmode_t> s = {{MODE, &fields::mode}};
    return s;
}
template <>
const field_slots<qipsecsa::fields, cipher_t>& qipsecsa::slots() {
    static const field_slots<fields, cipher_t> s = {{CIPHER, &fields::cipher}};
    return s;
}
template <>
const field_slots<qipsecsa::fields, auth_t>& qipsecsa::slots() {
    static const field_slots<fields, auth_t> s = {{AUTH, &fields::auth}};
    return s;
}
template <>
const field_slots<qipsecsa::fields, bool>& qipsecsa::slots() {
    static const field_slots<fields, bool> s = {
        {SEQNUMOVRFLW, &fields::seqnumovrflw}, {STATEFULFRAG, &fields::statefulfrag},
        {BYPASSDF, &fields::bypassdf},         {BYPASSDSCP, &fields::bypassdscp},
        {NAT, &fields::nat},                   {NCHK, &fields::nchk},
        {MOREFRAG, &fields::morefrag},         {USEXT, &fields::usext},
        {RANDIV, &fields::randiv},             {NODEJUMBO, &fields::jumbogram},
        {AUDIT, &fields::audit}};
    return s;
}
template <>
const field_slots<qipsecsa::fields, uint8_t>& qipsecsa::slots() {
    static const field_slots<fields, uint8_t> s = {
        {DSECN, &fields::dsecn}, {TTLHOP, &fields::ttl}, {FLAGS, &fields::flags}};
    return s;
}
template <>
const field_slots<qipsecsa::fields, uint16_t>& qipsecsa::slots() {
    static const field_slots<fields, uint16_t> s = {
        {NATSRC, &fields::natsrc}, {NATDST, &fields::natdst}, {ID, &fields::id}, {FRAGOFFSET, &fields::fragoff}};
    return s;
}
template <>
const field_slots<qipsecsa::fields, uint32_t>& qipsecsa::slots() {
    static const field_slots<fields, uint32_t> s = {
        {SPI, &fields::spi},         {SEQNUM, &fields::seqnum}, {EXTSEQNUM, &fields::extseqnum},
        {ARLEN, &fields::arlen},     {CKEYLEN, &fields::ckeylen}, {AKEYLEN, &fields::akeylen},
        {IVLEN, &fields::ivlen},     {SALTLEN, &fields::saltlen}, {LABEL, &fields::label},
        {FRAGID, &fields::fragid},   {MTU, &fields::mtu},       {ICVLEN, &fields::icvlen},
        {HDRLEN, &fields::hdrlen},   {TFCLEN, &fields::tfclen}};
    return s;
}
template <>
const field_slots<qipsecsa::fields, uint64_t>& qipsecsa::slots() {
    static const field_slots<fields, uint64_t> s = {{BYTECNT, &fields::bytecnt}, {LIFETIME, &fields::lifetime}};
    return s;
}
template <>
const field_slots<qipsecsa::fields, std::string>& qipsecsa::slots() {
    static const field_slots<fields, std::string> s = {{AUDITLOG, &fields::auditlog}};
    return s;
}
template <>
const field_slots<qipsecsa::fields, bytes>& qipsecsa::slots() {
    static const field_slots<fields, bytes> s = {
        {ARWIN, &fields::arwin}, {CIPHERKEY, &fields::cipherkey}, {AUTHKEY, &fields::authkey},
        {IV, &fields::iv},       {SALT, &fields::salt},           {SOURCE, &fields::src},
        {DESTINATION, &fields::dst}, {EXTHDR, &fields::exthdr}};
    return s;
}
// The shared-pointer form reaches the key material only.
namespace {
bool key_material(field_t field) { return field == CIPHERKEY || field == AUTHKEY || field == IV || field == SALT; }
}  // namespace

template <typename T>
T qipsecsa::get_field(field_t field) {
    if constexpr (std::is_same_v<T, bytes_ptr>) {
        if (key_material(field)) return std::make_shared<bytes>(big_copy(*slots<bytes>().find(f, field)));
    } else if constexpr (std::is_same_v<T, bytes>) {
        if (const bytes* p = slots<bytes>().find(f, field)) return big_copy(*p);
    } else {
        if (const T* p = slots<T>().find(f, field)) return *p;
    }
    unknown_get<T>(field);
    return kind<T>::fallback();
}

template <typename T>
void qipsecsa::set_field(field_t field, T value) {
    if constexpr (std::is_same_v<T, bytes_ptr>) {
        if (key_material(field)) {
            *slots<bytes>().find(f, field) = value ? *value : bytes();
            return;
        }
    } else {
        if (T* p = slots<T>().find(f, field)) {
            *p = std::move(value);
            return;
        }
    }
    unknown_set<T>(field);
}

#define QV_ACCESSORS(T)                                      \
    template T qipsecsa::get_field<T>(field_t);              \
    template void qipsecsa::set_field<T>(field_t, T);
QV_ACCESSORS(direction_t)
QV_ACCESSORS(iana_t)
QV_ACCESSORS(ipmode_t)
QV_ACCESSORS(cipher_t)
QV_ACCESSORS(auth_t)
QV_ACCESSORS(bool)
QV_ACCESSORS(uint8_t)
QV_ACCESSORS(uint16_t)
QV_ACCESSORS(uint32_t)
QV_ACCESSORS(uint64_t)
QV_ACCESSORS(std::string)
QV_ACCESSORS(bytes)
QV_ACCESSORS(bytes_ptr)
#undef QV_ACCESSORS

bool qipsecsa::saltless(cipher_t cipher) {
    return cipher == DES_CBC || cipher == TDES_CBC || cipher == AES_CBC || cipher == SM4_CBC;
}

void qipsecsa::keep_invariants() {
    if (f.cipher == NULL_CIPHER) {
        f.cipherkey.clear();
        f.iv.clear();
    }
    if (f.auth == NULL_AUTH) f.authkey.clear();
    if (saltless(f.cipher)) f.salt.clear();
}

qipsecsa::qipsecsa() = default;

qipsecsa::qipsecsa(direction_t direction, iana_t version, ipmode_t mode, uint32_t spi, uint32_t seqnum,
                   uint32_t extseqnum, uint32_t arlen, qarray<uint8_t> arwin, cipher_t cipher, uint32_t ckeylen,
                   bytes_ptr cipherkey, auth_t auth, uint32_t akeylen, bytes_ptr authkey, uint32_t ivlen,
                   bytes_ptr iv, uint32_t saltlen, bytes_ptr salt, uint64_t bytecnt, uint64_t lifetime,
                   bool seqnumovrflw, bool statefulfrag, bool bypassdf, bool bypassdscp, bool nat, bool nchk,
                   uint8_t dsecn, uint8_t ttl, uint8_t flags, uint16_t natsrc, uint16_t natdst, uint16_t id,
                   uint32_t label, uint16_t fragoff, bool morefrag, uint32_t fragid, uint32_t mtu,
                   qarray<uint8_t> src, qarray<uint8_t> dst, qarray<uint8_t> exthdr, iana_t nh, uint32_t icvlen,
                   uint32_t hdrlen, uint32_t tfclen, bool usext, bool randiv, bool jumbogram, bool audit,
                   std::string auditlog) {
    f.direction = direction;
    f.version = version;
    f.mode = mode;
    f.spi = spi;
    f.seqnum = seqnum;
    f.extseqnum = extseqnum;
    f.arlen = arlen;
    f.arwin = std::move(arwin);
    f.cipher = cipher;
    f.ckeylen = ckeylen;
    f.auth = auth;
    f.akeylen = akeylen;
    f.ivlen = ivlen;
    f.saltlen = saltlen;
    // Only the pointers the invariants allow are looked at.
    auto take = [](const bytes_ptr& p) { return p ? *p : bytes(); };
    f.cipherkey = cipher != NULL_CIPHER ? take(cipherkey) : bytes();
    f.iv = cipher != NULL_CIPHER ? take(iv) : bytes();
    f.authkey = auth != NULL_AUTH ? take(authkey) : bytes();
    f.salt = !saltless(cipher) ? take(salt) : bytes();
    f.bytecnt = bytecnt;
    f.lifetime = lifetime;
    f.seqnumovrflw = seqnumovrflw;
    f.statefulfrag = statefulfrag;
    f.bypassdf = bypassdf;
    f.bypassdscp = bypassdscp;
    f.nat = nat;
    f.nchk = nchk;
    f.dsecn = dsecn;
    f.ttl = ttl;
    f.flags = flags;
    f.natsrc = natsrc;
    f.natdst = natdst;
    f.id = id;
    f.label = label;
    f.fragoff = fragoff;
    f.morefrag = morefrag;
    f.fragid = fragid;
    f.mtu = mtu;
    f.src = std::move(src);
    f.dst = std::move(dst);
    f.exthdr = std::move(exthdr);
    f.nh = nh;
    f.icvlen = icvlen;
    f.hdrlen = hdrlen;
    f.tfclen = tfclen;
    f.usext = usext;
    f.randiv = randiv;
    f.jumbogram = jumbogram;
    f.audit = audit;
    f.auditlog = std::move(auditlog);
}

qipsecsa::qipsecsa(qipsecsa& other) : qsecass(), f(other.f) {
    // As the typed getters hand them out: copies tagged BIG.
    for (bytes* a : {&f.arwin, &f.cipherkey, &f.authkey, &f.iv, &f.salt, &f.src, &f.dst, &f.exthdr})
        a->set_endian(BIG);
    keep_invariants();
}

// An empty pointer gives the default record rather than a crash.
qipsecsa::qipsecsa(std::shared_ptr<qipsecsa>& other) {
    if (other) f = qipsecsa(*other).f;
}

qipsecsa::~qipsecsa() = default;

void qipsecsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) {
    f.direction = direction;
    const bool no_cipher = f.cipher == NULL_CIPHER;
    const bool no_auth = f.auth == NULL_AUTH || f.auth == NONE_AUTH;
    const bool no_salt = saltless(f.cipher);
    const bytes none;
    open_security(printer, "ipsecsa");
    xml_attr(printer, "dir", f.direction);
    xml_attr(printer, "ver", f.version);
    xml_attr(printer, "mode", f.mode);
    xml_attr(printer, "spi", f.spi);
    xml_attr(printer, "seqnum", f.seqnum);
    xml_attr(printer, "extseqnum", f.extseqnum);
    xml_attr(printer, "arlen", f.arlen);
    xml_attr(printer, "arwin", f.arwin);
    xml_attr(printer, "cipher", f.cipher);
    xml_attr(printer, "ckeylen", no_cipher ? 0u : f.ckeylen);
    xml_attr(printer, "cipherkey", no_cipher ? none : f.cipherkey);
    xml_attr(printer, "auth", f.auth);
    xml_attr(printer, "akeylen", no_auth ? 0u : f.akeylen);
    xml_attr(printer, "authkey", no_auth ? none : f.authkey);
    xml_attr(printer, "ivlen", f.ivlen);
    xml_attr(printer, "iv", f.randiv ? none : f.iv);
    xml_attr(printer, "saltlen", no_salt ? 0u : f.saltlen);
    xml_attr(printer, "salt", no_salt ? none : f.salt);
    xml_attr(printer, "bytecnt", f.bytecnt);
    xml_attr(printer, "lifetime", f.lifetime);
    xml_attr(printer, "seqnumovrflw", f.seqnumovrflw);
    xml_attr(printer, "statefulfrag", f.statefulfrag);
    xml_attr(printer, "bypassdf", f.bypassdf);
    xml_attr(printer, "bypassdscp", f.bypassdscp);
    xml_attr(printer, "nat", f.nat);
    xml_attr(printer, "nchk", f.nchk);
    xml_attr(printer, "natsrc", f.natsrc);
    xml_attr(printer, "natdst", f.natdst);
    xml_attr(printer, "dsecn", f.dsecn);
    xml_attr(printer, "ttl", f.ttl);
    xml_attr(printer, "flags", f.flags);
    xml_attr(printer, "id", f.id);
    xml_attr(printer, "label", f.label);
    xml_attr(printer, "fragoff", f.fragoff);
    xml_attr(printer, "mtu", f.mtu);
    xml_attr(printer, "src", f.src);
    xml_attr(printer, "dst", f.dst);
    xml_attr(printer, "exthdr", f.exthdr);
    xml_attr(printer, "nh", f.nh);
    xml_attr(printer, "icvlen", f.icvlen);
    xml_attr(printer, "hdrlen", f.hdrlen);
    xml_attr(printer, "tfclen", f.tfclen);
    xml_attr(printer, "usext", f.usext);
    xml_attr(printer, "randiv", f.randiv);
    xml_attr(printer, "jumbogram", f.jumbogram);
    xml_attr(printer, "audit", f.audit);
    xml_attr(printer, "auditlog", f.auditlog);
    printer.CloseElement();
}

}  // namespace Quorvex
