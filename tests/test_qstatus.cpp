// Status words and their text.
#include <gtest/gtest.h>

#include "qstatus.h"

using namespace Quorvex;

TEST(StatusWord, Text) {
    struct Case {
        uint32_t status;
        std::string text;
    } cases[] = {
        {0, "NO PROTOCOL : No Error found on line 0"},
        {make_status(IP, 13, 390), "IP : Checksum error on line 390"},
        {make_status(ECDSAED, 6, 12), "NO PROTOCOL : ICV check failure on line 12"},
        {make_status(PROTOCOL, 49, 7),
         "QPROTOCOL : Unknown error : " + std::to_string((1u << 24) + (49u << 16) + 7) + " on line 7"},
        {make_status(static_cast<protocol_t>(20), 0, 1), "ETHERNET : No Error found on line 1"},
        {make_status(IPSEC, 2, 65535), "IPSEC : Anti-replay replay error found on line 65535"},
        {make_status(UDPP, 50, 3), "UDP : The VLAN tags did not match on line 3"},
        {make_status(TLS13, 33, 4), "TLSv13 : Malformed packet on line 4"},
        {make_status(ECDSAFP, 47, 0),
         "ECDSA_Fp : The encoding of the RSA decrypted data was incorrect on line 0"},
        {make_status(NOPROTO, 51, 0),
         "NO PROTOCOL : Unknown error : " + std::to_string(33u << 24 | 51u << 16) + " on line 0"},
        {0xFFFFFFFFu, "NO PROTOCOL : Unknown error : 4294967295 on line 65535"},
    };
    // std::hex makes a failing row show its status word in hex.
    for (const auto& c : cases) EXPECT_EQ(str_status(c.status), c.text) << std::hex << c.status;
}

// CONFIDENT reads back as protocol 28. status_matches compares protocol and error only: a
// different line still matches, but a different error does not.
TEST(StatusWord, FieldsAndComparison) {
    uint32_t s = make_status(CONFIDENT, 27, 206);
    EXPECT_EQ(status_protocol(s), 28u);
    EXPECT_EQ(status_error(s), 27u);
    EXPECT_EQ(status_site(s), 206u);
    EXPECT_TRUE(status_matches(s, make_status(CONFIDENT, 27, 1)));
    EXPECT_FALSE(status_matches(s, make_status(CONFIDENT, 29, 206)));
}

// Each name carries the number its message is documented under, and every
// number up to the last name has its row: a name that drifts from its message
// or a message without its name shows here.
TEST(StatusWord, ErrorNamesAndMessages) {
    struct Row {
        qerror_t name;
        uint32_t number;
        const char* message;  // nullptr: printed as an unknown error
    } rows[] = {
        {ERR_NONE, 0, ": No Error found"},
        {ERR_LATE, 1, ": Anti-replay late packet error found"},
        {ERR_REPLAY, 2, ": Anti-replay replay error found"},
        {ERR_ROLLOVER, 3, ": Packet number rollover error"},
        {ERR_ROLLUNDER, 4, ": Packet number rollunder error"},
        {ERR_PROGRAMMING, 5, ": Programming error in packet"},
        {ERR_ICV, 6, ": ICV check failure"},
        {ERR_CRC, 7, ": CRC check failure"},
        {ERR_READ_EOF, 8, ": Read end of file"},
        {ERR_READ_FAILED, 9, ": Read to input file handle failed"},
        {ERR_READ_MISSING, 10, ": Read of missing file handle"},
        {ERR_WRITE_FAILED, 11, ": Write failed to file output"},
        {ERR_WRITE_ERROR, 12, ": Write error to file output"},
        {ERR_CHECKSUM, 13, ": Checksum error"},
        {ERR_LISTEN_NO_SYN, 14, ": TCP server received packet while listening without SYN=1"},
        {ERR_ACKNUM, 15, ": TCP received ACKNUM is incorrect"},
        {ERR_CLOSED, 16, ": TCP session CLOSED during TX/RX"},
        {ERR_RESERVED, 17, ": TCP header reserved bits error"},
        {ERR_TTL_ZERO, 18, ": TTL field of packet is zero"},
        {ERR_JUMBOGRAM, 19, ": IPv6 JUMBOGRAM formatting error"},
        {ERR_DUMMY, 20, ": Dummy packet received, discarding"},
        {ERR_ROUTING, 21, ": IPv6 Routing Error"},
        {ERR_ZERO_LENGTH, 22, ": Payload had zero length data"},
        {ERR_EXT_LENGTH, 23, ": Header extension length is ODD for ROUTE header"},
        {ERR_ROUTE_SEGMENTS, 24, ": In ROUTE header, Segments left is larger than N"},
        {ERR_ROUTE_MULTICAST, 25, ": In ROUTE header, Multicast address present"},
        {ERR_ROUTE_TYPE, 26, ": In ROUTE header, Unknown route type (only type 0 is supported)"},
        {ERR_CIPHER_KEY_SIZE, 27, ": For the cipher requested, the key size is incorrect"},
        {ERR_AUTH_KEY_SIZE, 28, ": For the authentication requested, the key size is incorrect"},
        {ERR_IV_SIZE, 29, ": For the initialization vector requested, the size is incorrect"},
        {ERR_SALT_SIZE, 30, ": For the cipher salt requested, the size is incorrect"},
        {ERR_ICV_SIZE, 31, ": For the authentication requested, the ICV size is incorrect"},
        {ERR_UNKNOWN_NH, 32, ": For the IP packet, unknown NH value"},
        {ERR_MALFORMED, 33, ": Malformed packet"},
        {ERR_SEND_FULL, 34, ": Send queue is full"},
        {ERR_RECEIVE_EMPTY, 35, ": Receive queue is empty"},
        {ERR_NO_SA, 36, ": Security Association not found"},
        {ERR_KEY_INVALID, 37, ": The key specified is invalid or not found"},
        {ERR_KEY_EXPIRED, 38, ": The key specified has expired"},
        {ERR_KEY_REVOKED, 39, ": The key specified has been revoked"},
        {ERR_KEY_ACCESS, 40,
         ": The key exists but is not readable by the calling process or cant be modified by the user"},
        {ERR_KEY_UNREADABLE, 41, ": The key type does not support reading of the payload data"},
        {ERR_KEY_QUOTA, 42, ": The key quota for this user would be exceeded by creating this key"},
        {ERR_PAYLOAD_INVALID, 43, ": The payload data was invalid"},
        {ERR_KEY_REJECTED, 44, ": The attempt to generate a new key was rejected"},
        {ERR_KEY_MEMORY, 45, ": Insufficient memory to create a key"},
        {ERR_KEY_INTERRUPTED, 46, ": The key request was interrupted by a signal"},
        {ERR_RSA_ENCODING, 47, ": The encoding of the RSA decrypted data was incorrect"},
        {ERR_RSA_LENGTH, 48, ": The length of the RSA decrypted data was incorrect"},
        {ERR_SIGNATURE, 49, nullptr},
        {ERR_VLAN, 50, ": The VLAN tags did not match"},
    };
    // next counts the rows, so a gap or a swap in the table fails at the first row out of place.
    uint32_t next = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(r.number, next++) << "rows out of order at " << r.number;
        EXPECT_EQ(static_cast<uint32_t>(r.name), r.number);
        const uint32_t s = make_status(PROTOCOL, r.name, 7);
        EXPECT_EQ(status_error(s), r.number);
        // ERR_SIGNATURE has no message, so it prints the unknown-error text with the word in
        // decimal.
        const std::string message =
            r.message ? std::string(r.message) : ": Unknown error : " + std::to_string(s);
        EXPECT_EQ(str_status(s), "QPROTOCOL " + message + " on line 7") << r.number;
    }
    // The table must end at ERR_VLAN, so a name added after it without a row fails here.
    EXPECT_EQ(next, ERR_VLAN + 1u);
    // The number one past the last name has no message and prints as unknown.
    const uint32_t past = make_status(PROTOCOL, next, 7);
    EXPECT_EQ(str_status(past), "QPROTOCOL : Unknown error : " + std::to_string(past) + " on line 7");
}
