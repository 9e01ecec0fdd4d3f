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
        {make_status(PROTOCOL, 49, 7), "QPROTOCOL : Unknown error : " + std::to_string((1u << 24) + (49u << 16) + 7) +
                                           " on line 7"},
        {make_status(static_cast<protocol_t>(20), 0, 1), "ETHERNET : No Error found on line 1"},
        {make_status(IPSEC, 2, 65535), "IPSEC : Anti-replay replay error found on line 65535"},
        {make_status(UDPP, 50, 3), "UDP : The VLAN tags did not match on line 3"},
        {make_status(TLS13, 33, 4), "TLSv13 : Malformed packet on line 4"},
        {make_status(ECDSAFP, 47, 0), "ECDSA_Fp : The encoding of the RSA decrypted data was incorrect on line 0"},
        {make_status(NOPROTO, 51, 0), "NO PROTOCOL : Unknown error : " + std::to_string(33u << 24 | 51u << 16) +
                                          " on line 0"},
        {0xFFFFFFFFu, "NO PROTOCOL : Unknown error : 4294967295 on line 65535"},
    };
    for (const auto& c : cases) EXPECT_EQ(str_status(c.status), c.text) << std::hex << c.status;
}

TEST(StatusWord, FieldsAndComparison) {
    uint32_t s = make_status(CONFIDENT, 27, 206);
    EXPECT_EQ(status_protocol(s), 28u);
    EXPECT_EQ(status_error(s), 27u);
    EXPECT_EQ(status_site(s), 206u);
    EXPECT_TRUE(status_matches(s, make_status(CONFIDENT, 27, 1)));
    EXPECT_FALSE(status_matches(s, make_status(CONFIDENT, 29, 206)));
}
