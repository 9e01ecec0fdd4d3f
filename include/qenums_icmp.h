// ICMP message kinds and codes of the ICMP record ("msg" and "code" attributes),
// with their name tables. The ICMP engine maps each value to the type and code
// bytes of ICMPv4 or ICMPv6.
#pragma once

#include <cstdint>

#include "EnumString"

namespace Quorvex {

// Message kind. RSVD1, RSVD2 and RSVD have no ICMP type. 19 to 31 are sent as other
// type numbers: TRACERTE is type 30, NODEST .. RSVDI the ICMPv6 types 1 to 255.
// The echo reply message is ECHORPLYMSG; ECHORPLY is its code.
enum icmpmsg_t : int32_t {
    ECHORPLYMSG = 0,
    RSVD1 = 1,
    RSVD2 = 2,
    DESTUNRCH = 3,
    SRCQNCH = 4,
    RDIRMSG = 5,
    ALTHOST = 6,
    RSVD = 7,
    ECHORQST = 8,
    RTRADVERT = 9,
    RTRSOLCIT = 10,
    TIMEXCEED = 11,
    BADIPHDR = 12,
    TIMESTMP = 13,
    TIMERPLY = 14,
    INFORQST = 15,
    INFORPLY = 16,
    ADMSKRQST = 17,
    ADMSKRPLY = 18,
    TRACERTE = 19,
    NODEST = 20,
    PKTBIG = 21,
    TIMEOUT = 22,
    PARAM = 23,
    PRVTE1 = 24,
    PRVTE2 = 25,
    RSVDE = 26,
    ECHORQSTV6 = 27,
    ECHORPLYV6 = 28,
    PRVTI1 = 29,
    PRVTI2 = 30,
    RSVDI = 31,
};

// Code within a kind, numbered across all kinds (so the ICMP code repeats: NONETWRK
// and REDIRNETWK are both code 0 of their message).
enum icmpcode_t : int32_t {
    ECHORPLY = 0,
    NONETWRK = 1,
    NOHOST = 2,
    NOPROT = 3,
    NOPORT = 4,
    FRAGRQD = 5,
    RTEFAIL = 6,
    DSTUNKNWN = 7,
    DSTHSTUNKNWN = 8,
    SRCHSTISOLT = 9,
    NETWKPROHIB = 10,
    HOSTPROHIB = 11,
    NETWKNOTOS = 12,
    HOSTNOTOS = 13,
    COMMPROHIB = 14,
    HOSTVILATE = 15,
    CUTOFF = 16,
    REDIRNETWK = 17,
    REDIRHOST = 18,
    REDIRTOSN = 19,
    REDIRTOSH = 20,
    TTLEXPIRE = 21,
    FRAGEXPIRE = 22,
    PTRINDERR = 23,
    OPTERR = 24,
    BADLENGTH = 25,
    NOROUTE = 26,
    COMMPROHIBV6 = 27,
    BYNDSRCADDR = 28,
    ADDRUNREACH = 29,
    PORTUNREACH = 30,
    SRCADDRPLCY = 31,
    REJECTDST = 32,
    HOPLMTEXCD = 33,
    FRAGTIME = 34,
    ERRHDRFIELD = 35,
    NXTHDRERR = 36,
    IPV6OPTERR = 37,
    SEQNUMRST = 38,
};

}  // namespace Quorvex

QV_ENUM_STRING(Quorvex::icmpmsg_t)
QV_ENUM_STRING(Quorvex::icmpcode_t)
