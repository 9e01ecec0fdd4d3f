// The 32-bit status word every engine reports packet errors in:
//   bits 31..24 the reporting protocol_t, bits 23..16 the error number,
//   bits 15..0 the site number (the place in the code that reported it).
// Comparisons look at bits 31..16 only; the site never takes part.
#pragma once

#include <cstdint>
#include <string>

#include "qtypes.h"

namespace Quorvex {

// The error numbers of bits 23..16, named after their messages (qstatus.cpp
// lists each message beside its name).
enum qerror_t : uint32_t {
    ERR_NONE = 0,
    ERR_LATE = 1,
    ERR_REPLAY = 2,
    ERR_ROLLOVER = 3,
    ERR_ROLLUNDER = 4,
    ERR_PROGRAMMING = 5,
    ERR_ICV = 6,
    ERR_CRC = 7,
    ERR_READ_EOF = 8,
    ERR_READ_FAILED = 9,
    ERR_READ_MISSING = 10,
    ERR_WRITE_FAILED = 11,
    ERR_WRITE_ERROR = 12,
    ERR_CHECKSUM = 13,
    ERR_LISTEN_NO_SYN = 14,
    ERR_ACKNUM = 15,
    ERR_CLOSED = 16,
    ERR_RESERVED = 17,
    ERR_TTL_ZERO = 18,
    ERR_JUMBOGRAM = 19,
    ERR_DUMMY = 20,
    ERR_ROUTING = 21,
    ERR_ZERO_LENGTH = 22,
    ERR_EXT_LENGTH = 23,
    ERR_ROUTE_SEGMENTS = 24,
    ERR_ROUTE_MULTICAST = 25,
    ERR_ROUTE_TYPE = 26,
    ERR_CIPHER_KEY_SIZE = 27,
    ERR_AUTH_KEY_SIZE = 28,
    ERR_IV_SIZE = 29,
    ERR_SALT_SIZE = 30,
    ERR_ICV_SIZE = 31,
    ERR_UNKNOWN_NH = 32,
    ERR_MALFORMED = 33,
    ERR_SEND_FULL = 34,
    ERR_RECEIVE_EMPTY = 35,
    ERR_NO_SA = 36,
    ERR_KEY_INVALID = 37,
    ERR_KEY_EXPIRED = 38,
    ERR_KEY_REVOKED = 39,
    ERR_KEY_ACCESS = 40,
    ERR_KEY_UNREADABLE = 41,
    ERR_KEY_QUOTA = 42,
    ERR_PAYLOAD_INVALID = 43,
    ERR_KEY_REJECTED = 44,
    ERR_KEY_MEMORY = 45,
    ERR_KEY_INTERRUPTED = 46,
    ERR_RSA_ENCODING = 47,
    ERR_RSA_LENGTH = 48,
    ERR_SIGNATURE = 49,  // failed signing or verification; has no message
    ERR_VLAN = 50,
};

constexpr uint32_t make_status(protocol_t proto, uint32_t error, uint32_t site) {
    return (static_cast<uint32_t>(proto) & 0xFFu) << 24 | (error & 0xFFu) << 16 | (site & 0xFFFFu);
}
constexpr uint32_t status_protocol(uint32_t status) { return status >> 24; }
constexpr uint32_t status_error(uint32_t status) { return (status >> 16) & 0xFFu; }
constexpr uint32_t status_site(uint32_t status) { return status & 0xFFFFu; }
// True when two status words report the same protocol and error.
constexpr bool status_matches(uint32_t a, uint32_t b) { return (a >> 16) == (b >> 16); }

// The status word as one line: protocol word, error message, " on line " site.
std::string str_status(uint32_t status);

}  // namespace Quorvex
