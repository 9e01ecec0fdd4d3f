/*
 * Turns a packed status word into one line of text: a protocol word picked by index, the message
 * of the status's error number, and " on line " with its site number. Compile-time checks keep the
 * message table in error-number order and covering every error up to ERR_VLAN, so a lookup is a
 * plain index. An unknown protocol prints as "NO PROTOCOL ", and an error with no message prints
 * the whole status number instead.
 */
#include "qstatus.h"

#include <iterator>

namespace Quorvex {

namespace {

// Indexes 0 and 25 hold nullptr, so those numbers and any number past the table's end all give the
// fallback word; for example, p = 11 gives "TCP ".
const char* protocol_word(uint32_t p) {
    static const char* const words[] = {
        nullptr,      "QPROTOCOL ", "MACSEC ",     "WIFI ",         "WIGIG ",  "WIMAX ",    "LTE ",
        "RLC ",       "TLS ",       "SRTP ",       "UDP ",          "TCP ",    "ICMP ",     "IP ",
        "IPSEC ",     "XMLPARSER ", "RINGDRIVER ", "DIRECTDRIVER ", "DRIVER ", "LOOPBACK ", "ETHERNET ",
        "RSA ",       "DSA ",       "ECDSA_Fp ",   "ECDSA_F2M ",    nullptr,   "IKEv2 ",    "INTEGRITY ",
        "CONFIDENT ", "BLOB ",      "XMSS ",       "LMS ",          "TLSv13 ",
    };
    // The bounds test comes first, so an index past the end is never read.
    if (p < sizeof(words) / sizeof(words[0]) && words[p]) return words[p];
    return "NO PROTOCOL ";
}

struct error_text {
    qerror_t error;
    const char* message;
};

// In number order: the message of error e sits at index e.
constexpr error_text messages[] = {
    {ERR_NONE, ": No Error found"},
    {ERR_LATE, ": Anti-replay late packet error found"},
    {ERR_REPLAY, ": Anti-replay replay error found"},
    {ERR_ROLLOVER, ": Packet number rollover error"},
    {ERR_ROLLUNDER, ": Packet number rollunder error"},
    {ERR_PROGRAMMING, ": Programming error in packet"},
    {ERR_ICV, ": ICV check failure"},
    {ERR_CRC, ": CRC check failure"},
    {ERR_READ_EOF, ": Read end of file"},
    {ERR_READ_FAILED, ": Read to input file handle failed"},
    {ERR_READ_MISSING, ": Read of missing file handle"},
    {ERR_WRITE_FAILED, ": Write failed to file output"},
    {ERR_WRITE_ERROR, ": Write error to file output"},
    {ERR_CHECKSUM, ": Checksum error"},
    {ERR_LISTEN_NO_SYN, ": TCP server received packet while listening without SYN=1"},
    {ERR_ACKNUM, ": TCP received ACKNUM is incorrect"},
    {ERR_CLOSED, ": TCP session CLOSED during TX/RX"},
    {ERR_RESERVED, ": TCP header reserved bits error"},
    {ERR_TTL_ZERO, ": TTL field of packet is zero"},
    {ERR_JUMBOGRAM, ": IPv6 JUMBOGRAM formatting error"},
    {ERR_DUMMY, ": Dummy packet received, discarding"},
    {ERR_ROUTING, ": IPv6 Routing Error"},
    {ERR_ZERO_LENGTH, ": Payload had zero length data"},
    {ERR_EXT_LENGTH, ": Header extension length is ODD for ROUTE header"},
    {ERR_ROUTE_SEGMENTS, ": In ROUTE header, Segments left is larger than N"},
    {ERR_ROUTE_MULTICAST, ": In ROUTE header, Multicast address present"},
    {ERR_ROUTE_TYPE, ": In ROUTE header, Unknown route type (only type 0 is supported)"},
    {ERR_CIPHER_KEY_SIZE, ": For the cipher requested, the key size is incorrect"},
    {ERR_AUTH_KEY_SIZE, ": For the authentication requested, the key size is incorrect"},
    {ERR_IV_SIZE, ": For the initialization vector requested, the size is incorrect"},
    {ERR_SALT_SIZE, ": For the cipher salt requested, the size is incorrect"},
    {ERR_ICV_SIZE, ": For the authentication requested, the ICV size is incorrect"},
    {ERR_UNKNOWN_NH, ": For the IP packet, unknown NH value"},
    {ERR_MALFORMED, ": Malformed packet"},
    {ERR_SEND_FULL, ": Send queue is full"},
    {ERR_RECEIVE_EMPTY, ": Receive queue is empty"},
    {ERR_NO_SA, ": Security Association not found"},
    {ERR_KEY_INVALID, ": The key specified is invalid or not found"},
    {ERR_KEY_EXPIRED, ": The key specified has expired"},
    {ERR_KEY_REVOKED, ": The key specified has been revoked"},
    {ERR_KEY_ACCESS,
     ": The key exists but is not readable by the calling process or cant be modified by the user"},
    {ERR_KEY_UNREADABLE, ": The key type does not support reading of the payload data"},
    {ERR_KEY_QUOTA, ": The key quota for this user would be exceeded by creating this key"},
    {ERR_PAYLOAD_INVALID, ": The payload data was invalid"},
    {ERR_KEY_REJECTED, ": The attempt to generate a new key was rejected"},
    {ERR_KEY_MEMORY, ": Insufficient memory to create a key"},
    {ERR_KEY_INTERRUPTED, ": The key request was interrupted by a signal"},
    {ERR_RSA_ENCODING, ": The encoding of the RSA decrypted data was incorrect"},
    {ERR_RSA_LENGTH, ": The length of the RSA decrypted data was incorrect"},
    {ERR_SIGNATURE, nullptr},  // printed as an unknown error
    {ERR_VLAN, ": The VLAN tags did not match"},
};

// This is constexpr so the static_assert below can run it at compile time. It fails as soon as one
// row's error differs from that row's index.
constexpr bool in_number_order() {
    for (uint32_t i = 0; i < std::size(messages); ++i)
        if (messages[i].error != i) return false;
    return true;
}
static_assert(in_number_order(), "an error's message must sit at its number");
// Together with the order check, this makes sure every error number from ERR_NONE to ERR_VLAN has
// exactly one row, so error_message can index without searching.
static_assert(std::size(messages) == ERR_VLAN + 1, "every named error has its row");

// Returns nullptr for a number past the table and for ERR_SIGNATURE, whose row holds nullptr on
// purpose; str_status prints both as unknown.
const char* error_message(uint32_t e) { return e < std::size(messages) ? messages[e].message : nullptr; }

}  // namespace

std::string str_status(uint32_t status) {
    std::string s = protocol_word(status_protocol(status));
    if (const char* m = error_message(status_error(status)))
        s += m;
    else
        s += ": Unknown error : " + std::to_string(status);
    // The site is printed as a number only and is never looked up.
    s += " on line " + std::to_string(status_site(status));
    return s;
}

}  // namespace Quorvex
