// The SSL/TLS/DTLS record: its field list, storage rules, copies and XML.
#include "qtlsa.h"

#include <string>
#include <tuple>
#include <utility>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qtlsa::bytes_ptr;

}  // namespace

// True for every suite whose name holds "WITH_NULL_". That covers the null-cipher suites that keep
// a MAC as well as the WITH_NULL_NULL ones; the writers below use it to write zero cipher-key and
// IV lengths and empty arrays.
bool qtlsa::null_cipher(const qtlsa& r) { return named(r.suite, "WITH_NULL_"); }

// Narrower than null_cipher: only "WITH_NULL_NULL" names drop the MAC key, so a suite with a null
// cipher but a named hash still writes its akeylen and authkey.
bool qtlsa::null_mac(const qtlsa& r) { return named(r.suite, "WITH_NULL_NULL"); }

// A suite counts as saltless when its name holds any listed token as a substring. A name matching
// none, such as one built on GCM or CCM, keeps its saltlen and salt in the element.
bool qtlsa::saltless(const qtlsa& r) {
    for (const char* token :
         {"3DES_EDE_CBC", "DES_CBC", "DES40_CBC", "AES_128_CBC", "AES_256_CBC", "CAMELLIA_256_CBC",
          "CAMELLIA_128_CBC", "SEED_CBC", "ARIA_256_CBC", "ARIA_128_CBC", "AES_CTR", "RC4", "WITH_NULL_"})
        if (named(r.suite, token)) return true;
    return false;
}

// The unknown-field texts of one value type: the getter's, then the setter's.
#define QV_TLSA_TEXTS(T)                                                   \
    "In qtlsa::qtlsa::get_field(field), unknown " T " field requested : ", \
        "In qtlsa::qtlsa::set_field(field, " T "), unknown " T " field requested : "

// In the order of the element. Where the suite carries no cipher key, IV, MAC
// key or salt, the element says so whatever the record holds (zero lengths,
// empty arrays); the getters hand out what it holds. The MTU is held, not
// written; the window is not served in the shared-pointer form.
QV_RECORD_PARAMS(qtlsa)

const auto& qtlsa::fields() {
    using q = qtlsa;
    // Built once, on the first call, and shared by every qtlsa. The first tuple pairs each value
    // type the getters and setters serve with its two unknown-field texts and a value of that
    // type. The second lists the fields in element order, each with its member, attribute name and
    // optional store and write hooks.
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(field_access<direction_t>{QV_TLSA_TEXTS("direction_t"), ENCAP},
                        field_access<tls_ciphersuite_t>{QV_TLSA_TEXTS("tls_ciphersuite_t"),
                                                        TLS_DH_DSS_WITH_AES_128_CBC_SHA},
                        field_access<tlsver_t>{QV_TLSA_TEXTS("tlsver_t"), TLS10},
                        field_access<tlstype_t>{QV_TLSA_TEXTS("tlstype_t"), APPLICATION},
                        field_access<bool>{QV_TLSA_TEXTS("bool"), false},
                        field_access<uint16_t>{QV_TLSA_TEXTS("uint16_t"), 0},
                        field_access<uint32_t>{QV_TLSA_TEXTS("uint32_t"), 0},
                        field_access<uint64_t>{QV_TLSA_TEXTS("uint64_t"), 0},
                        field_access<bytes>{QV_TLSA_TEXTS("qarray<uint8_t>"), bytes()},
                        field_access<bytes_ptr>{
                            "In qtlsa::get_field(field), unknown std::shared_ptr<qarray<uint8_t>> field "
                            "requested : ",
                            "In qtlsa::set_field(field, std::shared_ptr<qarray<uint8_t>>), unknown "
                            "std::shared_ptr<qarray<uint8_t>> field requested : ",
                            std::make_shared<bytes>()}),
        std::make_tuple(field(DIRECTION, &q::direction, "dir"), field(CIPHERSUITE, &q::suite, "ciphersuite"),
                        field(VERSION, &q::version, "ver"), field(TYPE, &q::type, "type"),
                        field(EPOCH, &q::epoch, "epoch"),
                        // DTLS numbers records with 48 bits.
                        field(SEQNUM, &q::seqnum, "seqnum").stores([](q& r, uint64_t v) {
                            // The version is read at the moment the value is stored. Under DTLS,
                            // 0x1000000000005 keeps its low 48 bits and is stored as 5, while a
                            // seqnum set before the version changes to DTLS keeps all 64 bits.
                            r.seqnum = r.version == DTLS ? v & 0xFFFFFFFFFFFFull : v;
                        }),
                        field(ICVLEN, &q::icvlen, "icvlen"),
                        field(CKEYLEN, &q::ckeylen, "ckeylen").writes([](const q& r) {
                            // The writes hooks shape only the element; the record goes on holding
                            // the length it was given.
                            return null_cipher(r) ? 0u : r.ckeylen;
                        }),
                        field(CIPHERKEY, &q::cipherkey, "cipherkey").shared().writes([](const q& r) {
                            return null_cipher(r) ? bytes() : r.cipherkey;
                        }),
                        field(IVLEN, &q::ivlen, "ivlen").writes([](const q& r) {
                            // RC4 writes a zero IV length unless randiv is set. For example, an
                            // RC4 suite with ivlen 16 writes 16 when randiv is set and 0 when it
                            // is not.
                            return null_cipher(r) || (!r.randiv && named(r.suite, "RC4")) ? 0u : r.ivlen;
                        }),
                        field(IV, &q::iv, "iv").shared().writes([](const q& r) {
                            // The IV itself is written empty whenever randiv is set or the suite
                            // is RC4 or has a null cipher, so a randiv record can write a nonzero
                            // ivlen beside an empty iv.
                            return null_cipher(r) || r.randiv || named(r.suite, "RC4") ? bytes() : r.iv;
                        }),
                        field(AKEYLEN, &q::akeylen, "akeylen").writes([](const q& r) {
                            return null_mac(r) ? 0u : r.akeylen;
                        }),
                        field(AUTHKEY, &q::authkey, "authkey").shared().writes([](const q& r) {
                            return null_mac(r) ? bytes() : r.authkey;
                        }),
                        field(SALTLEN, &q::saltlen, "saltlen").writes([](const q& r) {
                            // Salt length and salt both follow saltless, so the element shows
                            // neither for a suite matching a listed token.
                            return saltless(r) ? 0u : r.saltlen;
                        }),
                        field(SALT, &q::salt, "salt").shared().writes([](const q& r) {
                            return saltless(r) ? bytes() : r.salt;
                        }),
                        field(ARLEN, &q::arlen, "arlen"), field(ARWIN, &q::arwin, "arwin"),
                        field(MTU, &q::mtu), field(RANDIV, &q::randiv, "randiv"),
                        field(IVEX, &q::ivex, "ivex"), field(ENCTHENMAC, &q::encthenmac, "encthenmac")));
    return list;
}
#undef QV_TLSA_TEXTS

QV_RECORD_FIELDS(qtlsa)

bool qtlsa::named(tls_ciphersuite_t s, const char* token) {
    // A plain substring test on the suite's enum text; the storage rules and the writers all
    // classify suites this way.
    return EnumString<tls_ciphersuite_t>::From(s).find(token) != std::string::npos;
}

// Unlike the writers, these rules empty the held arrays, while the lengths stay as given. The salt
// survives only for names holding "_GCM", "_CCM" or "CHACHA20_POLY1305" that are neither
// null-cipher nor RC4. Both constructors run this after the fields are filled, so a set_field made
// later is not filtered.
void qtlsa::apply_storage_rules() {
    const bool null_cipher = named(suite, "WITH_NULL_");
    const bool no_iv = null_cipher || named(suite, "RC4");
    if (named(suite, "WITH_NULL_NULL")) authkey = bytes();
    if (null_cipher) cipherkey = bytes();
    if (no_iv) iv = bytes();
    if (no_iv || !(named(suite, "_GCM") || named(suite, "_CCM") || named(suite, "CHACHA20_POLY1305")))
        salt = bytes();
}

qtlsa::qtlsa(params p) : qtlsa_params(std::move(p)) {
    // The anti-replay window is rebuilt with BIG endianness before the storage rules run.
    arwin = bytes(arwin, BIG);
    apply_storage_rules();
}

// The base is default-built and every listed field is copied through the field list; the storage
// rules then run again on the copy.
qtlsa::qtlsa(const qtlsa& o) : qsecass() {
    fields().copy(*this, o);
    apply_storage_rules();
}

// Delegates to the copy constructor on the record that copy_source returns for o.
qtlsa::qtlsa(const std::shared_ptr<qtlsa>& o) : qtlsa(*copy_source(o, "qtlsa")) {}

// Only the four secret arrays are passed to serase, each only when non-empty; the lengths and the
// window are left as they are.
qtlsa::~qtlsa() {
    for (bytes* secret : {&iv, &cipherkey, &authkey, &salt})
        if (!secret->empty()) secret->serase();
}

// The record's direction is overwritten with dir before writing and stays so after the call; the
// element is named "tlsa".
void qtlsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    fields().write_element(printer, "tlsa", *this);
}

}  // namespace Quorvex
