#include "qstatus.h"

namespace Quorvex {

namespace {

const char* protocol_word(uint32_t p) {
    static const char* const words[] = {
        nullptr,         "QPROTOCOL ",   "MACSEC ",     "WIFI ",       "WIGIG ",   "WIMAX ",    "LTE ",
        "RLC ",          "TLS ",         "SRTP ",       "UDP ",        "TCP ",     "ICMP ",     "IP ",
        "IPSEC ",        "XMLPARSER ",   "RINGDRIVER ", "DIRECTDRIVER ", "DRIVER ", "LOOPBACK ", "ETHERNET ",
        "RSA ",          "DSA ",         "ECDSA_Fp ",   "ECDSA_F2M ",  nullptr,    "IKEv2 ",    "INTEGRITY ",
        "CONFIDENT ",    "BLOB ",        "XMSS ",       "LMS ",        "TLSv13 ",
    };
    if (p < sizeof(words) / sizeof(words[0]) && words[p]) return words[p];
    return "NO PROTOCOL ";
}

const char* error_message(uint32_t e) {
    static const char* const messages[] = {
        ": No Error found",
        ": Anti-replay late packet error found",
        ": Anti-replay replay error found",
        ": Packet number rollover error",
        ": Packet number rollunder error",
        ": Programming error in packet",
        ": ICV check failure",
        ": CRC check failure",
        ": Read end of file",
        ": Read to input file handle failed",
        ": Read of missing file handle",
        ": Write failed to file output",
        ": Write error to file output",
        ": Checksum error",
        ": TCP server received packet while listening without SYN=1",
        ": TCP received ACKNUM is incorrect",
        ": TCP session CLOSED during TX/RX",
        ": TCP header reserved bits error",
        ": TTL field of packet is zero",
        ": IPv6 JUMBOGRAM formatting error",
        ": Dummy packet received, discarding",
        ": IPv6 Routing Error",
        ": Payload had zero length data",
        ": Header extension length is ODD for ROUTE header",
        ": In ROUTE header, Segments left is larger than N",
        ": In ROUTE header, Multicast address present",
        ": In ROUTE header, Unknown route type (only type 0 is supported)",
        ": For the cipher requested, the key size is incorrect",
        ": For the authentication requested, the key size is incorrect",
        ": For the initialization vector requested, the size is incorrect",
        ": For the cipher salt requested, the size is incorrect",
        ": For the authentication requested, the ICV size is incorrect",
        ": For the IP packet, unknown NH value",
        ": Malformed packet",
        ": Send queue is full",
        ": Receive queue is empty",
        ": Security Association not found",
        ": The key specified is invalid or not found",
        ": The key specified has expired",
        ": The key specified has been revoked",
        ": The key exists but is not readable by the calling process or cant be modified by the user",
        ": The key type does not support reading of the payload data",
        ": The key quota for this user would be exceeded by creating this key",
        ": The payload data was invalid",
        ": The attempt to generate a new key was rejected",
        ": Insufficient memory to create a key",
        ": The key request was interrupted by a signal",
        ": The encoding of the RSA decrypted data was incorrect",
        ": The length of the RSA decrypted data was incorrect",
        nullptr,  // 49 has no message
        ": The VLAN tags did not match",
    };
    if (e < sizeof(messages) / sizeof(messages[0])) return messages[e];
    return nullptr;
}

}  // namespace

std::string str_status(uint32_t status) {
    std::string s = protocol_word(status_protocol(status));
    if (const char* m = error_message(status_error(status)))
        s += m;
    else
        s += ": Unknown error : " + std::to_string(status);
    s += " on line " + std::to_string(status_site(status));
    return s;
}

}  // namespace Quorvex
