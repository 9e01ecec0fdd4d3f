// Name lists and small helpers that several drawing cases and the payload
// wrappers share; one copy so that a list cannot drift between its users.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

#include "EnumString"
#include "qenums.h"

namespace Quorvex {
namespace genvec_lists {

// ICMP messages and codes, by version.
constexpr const char* icmp_messages(bool v6) {
    return v6 ? "NODEST:PKTBIG:TIMEOUT:PARAM:PRVTE1:PRVTE2:ECHORQSTV6:ECHORPLYV6:PRVTI1:PRVTI2"
              : "ECHORPLYMSG:DESTUNRCH:SRCQNCH:RDIRMSG:ALTHOST:ECHORQST:RTRADVERT:RTRSOLCIT:TIMEXCEED:"
                "BADIPHDR:"
                "TIMESTMP:TIMERPLY:INFORQST:INFORPLY:ADMSKRQST:ADMSKRPLY:TRACERTE";
}
constexpr const char* icmp_codes(bool v6) {
    return v6 ? "NOROUTE:COMMPROHIBV6:BYNDSRCADDR:ADDRUNREACH:PORTUNREACH:SRCADDRPLCY:REJECTDST:HOPLMTEXCD:"
                "FRAGTIME:ERRHDRFIELD:NXTHDRERR:IPV6OPTERR:SEQNUMRST"
              : "ECHORPLY:NONETWRK:NOHOST:NOPROT:NOPORT:FRAGRQD:RTEFAIL:DSTUNKNWN:DSTHSTUNKNWN:SRCHSTISOLT:"
                "NETWKPROHIB:HOSTPROHIB:NETWKNOTOS:HOSTNOTOS:COMMPROHIB:HOSTVILATE:CUTOFF:REDIRNETWK:"
                "REDIRHOST:"
                "REDIRTOSN:REDIRTOSH:TTLEXPIRE:FRAGEXPIRE:PTRINDERR:OPTERR:BADLENGTH";
}

// The range of positions in the next-header name table, "0..N-1", from which
// a next header is drawn by its position in name order.
inline std::string next_header_positions() {
    return "0.." + std::to_string(EnumString<iana_t>::GetMap().size() - 1);
}

// The TLS 1.3 suites; a draw picks by position, so the order is part of the
// behaviour.
constexpr const char* tls13_suites =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_CCM_SHA256:"
    "TLS_AES_128_CCM_8_SHA256";

inline bool one_of(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

}  // namespace genvec_lists
}  // namespace Quorvex
