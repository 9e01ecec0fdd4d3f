// The TLS 1.3 record: its field list, constructors and XML.
#include "qtlsa13.h"

#include <string>
#include <tuple>
#include <utility>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

}  // namespace

// The unknown-field texts of one value type: the getter's, then the setter's.
#define QV_TLSA13_TEXTS(T)                                            \
    "In qtlsa13::get_field(field), unknown " T " field requested : ", \
        "In qtlsa13::set_field(field, " T "), unknown " T " field requested : "

// In the order of the element; only DIRECTION and SEQNUM can be set. The null
// suite writes zero key and IV lengths; the record has no MAC key (written as
// none); the MTU is held, not written.
QV_RECORD_PARAMS(qtlsa13)

const auto& qtlsa13::fields() {
    using q = qtlsa13;
    // Built once and shared by every qtlsa13. Only six value types are served, with no bool or
    // uint16_t entries. akeylen and authkey are attributes computed from nothing: the element
    // always shows 0 and an empty string, and no member backs them.
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(field_access<direction_t>{QV_TLSA13_TEXTS("direction_t"), ENCAP},
                        field_access<tls_ciphersuite_t>{QV_TLSA13_TEXTS("tls_ciphersuite_t"),
                                                        TLS_DH_DSS_WITH_AES_128_CBC_SHA},
                        field_access<tlstype_t>{QV_TLSA13_TEXTS("tlstype_t"), APPLICATION},
                        field_access<uint32_t>{QV_TLSA13_TEXTS("uint32_t"), 0},
                        field_access<uint64_t>{QV_TLSA13_TEXTS("uint64_t"), 0},
                        field_access<bytes>{QV_TLSA13_TEXTS("qarray<uint8_t>"), bytes()}),
        std::make_tuple(field(DIRECTION, &q::direction, "dir"),
                        field(CIPHERSUITE, &q::suite, "ciphersuite").ro(), field(TYPE, &q::type, "type").ro(),
                        field(SEQNUM, &q::seqnum, "seqnum"), field(ICVLEN, &q::icvlen, "icvlen").ro(),
                        field(CKEYLEN, &q::ckeylen, "ckeylen").ro().writes([](const q& r) {
                            // A null suite writes a zero key length while the record keeps the
                            // length it holds; any other suite writes it as held.
                            return null_suite(r.suite) ? 0u : r.ckeylen;
                        }),
                        field(CIPHERKEY, &q::cipherkey, "cipherkey").ro(),
                        field(IVLEN, &q::ivlen, "ivlen").ro().writes([](const q& r) {
                            // Same rule as the key length: zero in the element for a null suite,
                            // the held value otherwise.
                            return null_suite(r.suite) ? 0u : r.ivlen;
                        }),
                        field(IV, &q::iv, "iv").ro(),
                        attribute<q, uint32_t>("akeylen", [](const q&) { return 0u; }),
                        attribute<q, std::string>("authkey", [](const q&) { return std::string(); }),
                        field(ARLEN, &q::arlen, "arlen").ro(), field(ARWIN, &q::arwin, "arwin").ro(),
                        field(MTU, &q::mtu).ro()));
    return list;
}
#undef QV_TLSA13_TEXTS

QV_RECORD_FIELDS(qtlsa13)

bool qtlsa13::null_suite(tls_ciphersuite_t s) {
    // Null suites are recognised by the substring "WITH_NULL_" in the suite's enum text.
    return EnumString<tls_ciphersuite_t>::From(s).find("WITH_NULL_") != std::string::npos;
}

// For a null suite the IV and cipher-key arrays are emptied at construction, with their lengths
// kept; the anti-replay window is then rebuilt with BIG endianness.
qtlsa13::qtlsa13(params p) : qtlsa13_params(std::move(p)) {
    if (null_suite(suite)) {
        iv = bytes();
        cipherkey = bytes();
    }
    arwin = bytes(arwin, BIG);
}

// Copying through the field list brings the arrays across, so the null-suite emptying is repeated
// on the copy.
qtlsa13::qtlsa13(const qtlsa13& o) : qsecass() {
    fields().copy(*this, o);
    if (null_suite(suite)) {
        iv = bytes();
        cipherkey = bytes();
    }
}

qtlsa13::qtlsa13(const std::shared_ptr<qtlsa13>& o) : qtlsa13(*copy_source(o, "qtlsa13")) {}

// Only the IV and the cipher key are passed to serase, each only when non-empty.
qtlsa13::~qtlsa13() {
    if (!iv.empty()) iv.serase();
    if (!cipherkey.empty()) cipherkey.serase();
}

// Sets the record's direction to dir, which outlasts the call, then writes the "tlsa13" element.
void qtlsa13::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    fields().write_element(printer, "tlsa13", *this);
}

}  // namespace Quorvex
