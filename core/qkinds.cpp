// The table of kinds and its predicates.
#include "qkinds.h"

#include <cstring>

namespace Quorvex {
namespace qkinds {

namespace {
using D = directions;
using S = sec_form;
// Short names that keep the table readable as columns of y and n.
constexpr bool y = true, n = false;
}  // namespace

// clang-format off
const row rows[] = {
//   kind       name         record          family     dirs          window keyed encrypts sign_mode  file wfile back  esize sec
    {UDPP,      "UDPP",      "udpsa",        "network", D::packet,    n,     n,    n,       PKISIGN,   y,   y,    n,    n,    S::transport},
    {TCPP,      "TCPP",      "tcpsa",        "network", D::packet,    n,     n,    n,       PKISIGN,   y,   y,    n,    n,    S::transport},
    {ICMPP,     "ICMPP",     "icmpsa",       "network", D::packet,    n,     n,    n,       PKISIGN,   n,   n,    n,    n,    S::transport},
    {IP,        "IP",        "ipsa",         "network", D::packet,    n,     n,    n,       PKISIGN,   y,   y,    n,    n,    S::transport},
    {IPSEC,     "IPSEC",     "ipsecsa",      "network", D::packet,    y,     n,    n,       PKISIGN,   n,   n,    y,    n,    S::block},
    {TLS,       "TLS",       "tlsa",         "tls",     D::packet,    y,     n,    n,       PKISIGN,   y,   y,    y,    n,    S::block},
    {TLS13,     "TLS13",     "tlsa13",       "tls",     D::packet,    y,     n,    n,       PKISIGN,   y,   n,    n,    n,    S::none},
    {MACSEC,    "MACSEC",    "macsecsa",     "link",    D::packet,    y,     n,    n,       PKISIGN,   n,   n,    n,    n,    S::block},
    {WIFI,      "WIFI",      "wifisa",       "link",    D::packet,    y,     n,    n,       PKISIGN,   n,   n,    n,    n,    S::block},
    {WIGIG,     "WIGIG",     "wifisa",       "link",    D::packet,    y,     n,    n,       PKISIGN,   n,   n,    n,    n,    S::block},
    {WIMAX,     "WIMAX",     "wimaxsa",      "link",    D::packet,    y,     n,    n,       PKISIGN,   n,   n,    n,    n,    S::block},
    {SRTP,      "SRTP",      "srtpsa",       "media",   D::packet,    y,     n,    n,       PKISIGN,   n,   n,    n,    n,    S::block},
    {LTE,       "LTE",       "ltesa",        "media",   D::link,      n,     n,    n,       PKISIGN,   n,   n,    n,    n,    S::block},
    {RLC,       "RLC",       "ltesa",        "media",   D::link,      n,     n,    n,       PKISIGN,   n,   n,    n,    n,    S::block},
    {INTEGRITY, "INTEGRITY", "integritysa",  "plain",   D::cipher,    n,     n,    n,       PKISIGN,   n,   n,    n,    y,    S::none},
    {CONFIDENT, "CONFIDENT", "confidentsa",  "plain",   D::cipher,    n,     n,    n,       PKISIGN,   n,   n,    n,    y,    S::none},
    {BLOB,      "BLOB",      "memblobsa",    "plain",   D::packet,    n,     n,    n,       PKISIGN,   n,   n,    y,    n,    S::none},
    {RSA,       "RSA",       "rsasa",        "pk",      D::sign_only, n,     y,    y,       PKISIGN,   n,   n,    n,    n,    S::none},
    {DSA,       "DSA",       "dsasa",        "pk",      D::sign_only, n,     y,    n,       PKISIGN,   n,   n,    n,    n,    S::none},
    {ECDSAFP,   "ECDSAFP",   "ecdsafpsa",    "pk",      D::sign_only, n,     y,    n,       PKIVERIFY, n,   n,    n,    n,    S::none},
    {ECDSAF2M,  "ECDSAF2M",  "ecdsaf2msa",   "pk",      D::sign_only, n,     y,    n,       PKIVERIFY, n,   n,    n,    n,    S::none},
    {ECDSAED,   "ECDSAED",   "ecdsaedsa",    "pk",      D::sign_only, n,     y,    n,       PKIVERIFY, n,   n,    n,    n,    S::none},
    {XMSS,      "XMSS",      "xmssa",        "hashsig", D::packet,    n,     y,    n,       PKISIGN,   n,   n,    n,    n,    S::none},
    {LMS,       "LMS",       "lmsa",         "hashsig", D::packet,    n,     y,    n,       PKISIGN,   n,   n,    n,    n,    S::none},
};
// clang-format on

const unsigned count = sizeof rows / sizeof rows[0];

// Linear search; a kind with no row gives nullptr, which each query below turns into its default.
const row* find(protocol_t kind) {
    for (const row& r : rows)
        if (r.kind == kind) return &r;
    return nullptr;
}

std::string name(protocol_t kind) {
    if (const row* r = find(kind)) return r->name;
    const std::string& named = EnumString<protocol_t>::From(kind);
    // A kind with no row falls back to its enum name, and to the plain number when that name is
    // empty.
    return named.empty() ? std::to_string(static_cast<int>(kind)) : named;
}

namespace {
// A fact of the kind's row; `otherwise` for a value that is no kind.
template <class T>
T fact(protocol_t kind, T row::*member, T otherwise) {
    // Reads one column through a pointer to member, so each query is one line: windowed(TLS)
    // returns TLS's window column, true.
    const row* r = find(kind);
    return r ? r->*member : otherwise;
}
}  // namespace

// Defaults for a kind with no row: false, sec_form::none, directions::packet and a null record.
bool windowed(protocol_t kind) { return fact(kind, &row::window, false); }
bool keyed(protocol_t kind) { return fact(kind, &row::keyed, false); }
bool encrypts(protocol_t kind) { return fact(kind, &row::encrypts, false); }
bool takes_file(protocol_t kind) { return fact(kind, &row::takes_file, false); }
bool writes_file(protocol_t kind) { return fact(kind, &row::writes_file, false); }
bool payload_back(protocol_t kind) { return fact(kind, &row::payload_back, false); }
bool expected_size(protocol_t kind) { return fact(kind, &row::expected_size, false); }
sec_form sec(protocol_t kind) { return fact(kind, &row::sec, sec_form::none); }
directions dirs(protocol_t kind) { return fact(kind, &row::dirs, directions::packet); }
// The type is given explicitly because nullptr alone would deduce a T that differs from the
// member's const char*.
const char* record(protocol_t kind) { return fact<const char*>(kind, &row::record, nullptr); }

bool same_record(protocol_t a, protocol_t b) {
    const char* ra = record(a);
    const char* rb = record(b);
    // Equal kinds always match, even without a row; different kinds match when both rows name the
    // same record, as WIFI and WIGIG with wifisa, or LTE and RLC with ltesa.
    return a == b || (ra && rb && std::strcmp(ra, rb) == 0);
}

direction_t sending_direction(protocol_t kind) {
    // link kinds send UPLINK, cipher kinds ENC, and packet, sign_only or unlisted kinds ENCAP.
    switch (dirs(kind)) {
        case directions::link:
            return UPLINK;
        case directions::cipher:
            return ENC;
        default:
            return ENCAP;
    }
}

}  // namespace qkinds
}  // namespace Quorvex
