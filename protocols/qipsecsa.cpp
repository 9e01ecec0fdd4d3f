// The IPsec ESP security association: field tables, copies and XML.
#include "qipsecsa.h"

#include <utility>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qipsecsa::bytes_ptr;

// The algorithms that use no key: their lengths and keys are written as 0 and
// empty, whatever the record holds.
bool no_cipher(cipher_t cipher) { return cipher == NULL_CIPHER; }
// NONE_AUTH and NULL_AUTH both count as keyless when writing, but keep_invariants clears the
// stored authkey only for NULL_AUTH, so a NONE_AUTH record keeps its key in memory and only writes
// it empty.
bool no_auth(auth_t auth) { return auth == NULL_AUTH || auth == NONE_AUTH; }

}  // namespace

// "In qipsecsa::get_field(ARG), unknown GETNAME field requested : <field>" and
// "In qipsecsa::set_field(field, T), unknown T field requested : <field>".
#define QV_IPSECSA_TEXTS(ARG, GETNAME, T)                                      \
    "In qipsecsa::get_field(" ARG "), unknown " GETNAME " field requested : ", \
        "In qipsecsa::set_field(field, " T "), unknown " T " field requested : "

QV_RECORD_PARAMS(qipsecsa)

const auto& qipsecsa::fields() {
    using q = qipsecsa;
    // Built once, on the first call, and shared by every record. The first tuple holds one
    // accessor per value type, each with the two error texts from QV_IPSECSA_TEXTS and a value of
    // that type. The second tuple binds each field id to a member and, where a third argument is
    // given, to the XML name it is written under.
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(
            field_access<direction_t>{QV_IPSECSA_TEXTS("field", "direction_t", "direction_t"), ENCAP},
            field_access<iana_t>{QV_IPSECSA_TEXTS("field", "iana_t", "iana_t"), ESP},
            field_access<ipmode_t>{QV_IPSECSA_TEXTS("field", "ipmode_t", "ipmode_t"), TUNNEL},
            field_access<cipher_t>{QV_IPSECSA_TEXTS("field", "cipher_t", "cipher_t"), AES_CBC},
            field_access<auth_t>{QV_IPSECSA_TEXTS("field", "auth_t", "auth_t"), HMAC_SHA2_256},
            field_access<bool>{QV_IPSECSA_TEXTS("", "boolean", "bool"), false},
            field_access<uint8_t>{QV_IPSECSA_TEXTS("", "uint8_t", "uint8_t"), 0},
            field_access<uint16_t>{QV_IPSECSA_TEXTS("", "uint16_t", "uint16_t"), 0},
            field_access<uint32_t>{QV_IPSECSA_TEXTS("", "uint32_t", "uint32_t"), 0},
            field_access<uint64_t>{QV_IPSECSA_TEXTS("", "uint64_t", "uint64_t"), 0},
            field_access<std::string>{QV_IPSECSA_TEXTS("field", "std::string", "std::string"), std::string()},
            field_access<bytes>{QV_IPSECSA_TEXTS("", "qarray<uint8_t>", "qarray<uint8_t>"), bytes()},
            field_access<bytes_ptr>{
                QV_IPSECSA_TEXTS("", "std::shared_ptr<qarray<uint8_t>>", "std::shared_ptr<qarray<uint8_t>>"),
                std::make_shared<bytes>()}),
        std::make_tuple(
            field(DIRECTION, &q::direction, "dir"), field(VERSION, &q::version, "ver"),
            field(MODE, &q::mode, "mode"), field(SPI, &q::spi, "spi"), field(SEQNUM, &q::seqnum, "seqnum"),
            field(EXTSEQNUM, &q::extseqnum, "extseqnum"), field(ARLEN, &q::arlen, "arlen"),
            field(ARWIN, &q::arwin, "arwin"), field(CIPHER, &q::cipher, "cipher"),
            // Lengths and key material the algorithms leave unused are written as 0 and
            // empty; the shared-pointer form reaches the key material only.
            field(CKEYLEN, &q::ckeylen, "ckeylen").writes([](const q& r) {
                // Example: cipher NULL_CIPHER with ckeylen 16 in memory writes ckeylen 0; any
                // other cipher writes the stored 16.
                return no_cipher(r.cipher) ? 0u : r.ckeylen;
            }),
            field(CIPHERKEY, &q::cipherkey, "cipherkey").shared_in_order().writes([](const q& r) {
                // The lambda gives the writer a copy: the key or an empty array, never the member
                // itself.
                return no_cipher(r.cipher) ? bytes() : r.cipherkey;
            }),
            field(AUTH, &q::auth, "auth"), field(AKEYLEN, &q::akeylen, "akeylen").writes([](const q& r) {
                return no_auth(r.auth) ? 0u : r.akeylen;
            }),
            field(AUTHKEY, &q::authkey, "authkey").shared_in_order().writes([](const q& r) {
                return no_auth(r.auth) ? bytes() : r.authkey;
            }),
            field(IVLEN, &q::ivlen, "ivlen"),
            // A random IV is drawn per packet: the stored one is not written.
            field(IV, &q::iv, "iv").shared_in_order().writes([](const q& r) {
                // ivlen above is still written as stored, so a random-IV record writes a length
                // beside an empty iv.
                return r.randiv ? bytes() : r.iv;
            }),
            field(SALTLEN, &q::saltlen, "saltlen").writes([](const q& r) {
                // Example: AES_CBC with saltlen 4 writes 0; the same saltlen under a cipher
                // outside saltless() is written as 4.
                return saltless(r.cipher) ? 0u : r.saltlen;
            }),
            field(SALT, &q::salt, "salt").shared_in_order().writes([](const q& r) {
                return saltless(r.cipher) ? bytes() : r.salt;
            }),
            field(BYTECNT, &q::bytecnt, "bytecnt"), field(LIFETIME, &q::lifetime, "lifetime"),
            field(SEQNUMOVRFLW, &q::seqnumovrflw, "seqnumovrflw"),
            field(STATEFULFRAG, &q::statefulfrag, "statefulfrag"), field(BYPASSDF, &q::bypassdf, "bypassdf"),
            field(BYPASSDSCP, &q::bypassdscp, "bypassdscp"), field(NAT, &q::nat, "nat"),
            field(NCHK, &q::nchk, "nchk"), field(NATSRC, &q::natsrc, "natsrc"),
            field(NATDST, &q::natdst, "natdst"), field(DSECN, &q::dsecn, "dsecn"),
            field(TTLHOP, &q::ttl, "ttl"), field(FLAGS, &q::flags, "flags"), field(ID, &q::id, "id"),
            field(LABEL, &q::label, "label"), field(FRAGOFFSET, &q::fragoff, "fragoff"),
            // Not written.
            field(MOREFRAG, &q::morefrag), field(FRAGID, &q::fragid), field(MTU, &q::mtu, "mtu"),
            field(SOURCE, &q::src, "src"), field(DESTINATION, &q::dst, "dst"),
            field(EXTHDR, &q::exthdr, "exthdr"), field(NH, &q::nh, "nh"), field(ICVLEN, &q::icvlen, "icvlen"),
            field(HDRLEN, &q::hdrlen, "hdrlen"), field(TFCLEN, &q::tfclen, "tfclen"),
            field(USEXT, &q::usext, "usext"), field(RANDIV, &q::randiv, "randiv"),
            field(NODEJUMBO, &q::jumbogram, "jumbogram"), field(AUDIT, &q::audit, "audit"),
            field(AUDITLOG, &q::auditlog, "auditlog")));
    // A reference to the function-local static, so callers never rebuild the table.
    return list;
}
#undef QV_IPSECSA_TEXTS

QV_RECORD_FIELDS(qipsecsa)

bool qipsecsa::saltless(cipher_t cipher) {
    // Only these four CBC ciphers are saltless; every other value, NULL_CIPHER included, keeps its
    // salt.
    return cipher == DES_CBC || cipher == TDES_CBC || cipher == AES_CBC || cipher == SM4_CBC;
}

// Run after each construction, so a record never holds key, IV or salt material that its
// algorithms leave unused. This covers construction from params and from another record.
void qipsecsa::keep_invariants() {
    if (no_cipher(cipher)) {
        cipherkey.clear();
        // The IV goes with the cipher key, because without a cipher nothing uses it.
        iv.clear();
    }
    if (auth == NULL_AUTH) authkey.clear();
    if (saltless(cipher)) salt.clear();
}

qipsecsa::qipsecsa() = default;

// Example: params with NULL_CIPHER and a 16-byte cipherkey yield a record whose cipherkey and iv
// are empty.
qipsecsa::qipsecsa(params p) : qipsecsa_params(std::move(p)) { keep_invariants(); }

// Every field, arrays tagged BIG as the typed getters hand them out, then the invariants.
qipsecsa::qipsecsa(const qipsecsa& other) : qsecass() {
    // The qsecass base is default-constructed, not copied, so members reach the copy only through
    // the field table. The invariants then drop whatever the source held for unused algorithms.
    fields().copy(*this, other);
    keep_invariants();
}

// Delegates to the copy constructor on the object that copy_source yields for other.
qipsecsa::qipsecsa(const std::shared_ptr<qipsecsa>& other) : qipsecsa(*copy_source(other, "qipsecsa")) {}

qipsecsa::~qipsecsa() = default;

void qipsecsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    // The direction is stored in the record itself, so it stays set after the write.
    direction = dir;
    // The writes() lambdas from fields() apply here, so written values can differ from the
    // members.
    fields().write_element(printer, "ipsecsa", *this);
}

}  // namespace Quorvex
