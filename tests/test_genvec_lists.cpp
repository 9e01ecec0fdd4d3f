// The generator's shared name-list helpers: whether a name is an item of a
// colon list.
#include <gtest/gtest.h>

#include <string>

#include "../generator/genvec_lists.h"
#include "genvec_input.h"
#include "qintegritysa.h"

using Quorvex::genvec_lists::in_list;

// An item is matched whole: never by its start, its end or a part inside it,
// never across a colon, and in its own letter case; empty items are none.
TEST(GenvecLists, AnItemOfAColonListIsMatchedWhole) {
    const struct {
        const char* list;
        const char* name;
        bool in;
    } cases[] = {
        {"16:1x:21", "16", true},
        {"16:1x:21", "1x", true},
        {"16:1x:21", "21", true},
        {"16:1x:21", "1", false},
        {"16:1x:21", "2", false},
        {"16:1x:21", "6", false},
        {"16:1x:21", "x", false},
        {"16:1x:21", "16:1x", false},
        {"16:1x:21", "211", false},
        {"16:24:32", "162", false},
        {"16:24:32", "", false},
        {"16::32", "", false},
        {"16::32", "32", true},
        {":16:", "16", true},
        {"", "", false},
        {"", "16", false},
        {"16", "16", true},
        {"16", "1", false},
        {"AES_CMAC:AES_GMAC", "AES_GMAC", true},
        {"AES_CMAC:AES_GMAC", "aes_gmac", false},
        {"AES_CMAC:AES_GMAC", "AES", false},
        {"AES_CMAC:AES_GMAC", "AES_CMAC_96", false},
    };
    for (const auto& c : cases) EXPECT_EQ(in_list(c.list, c.name), c.in) << c.name << " in " << c.list;
}

// An AES MAC takes a key of 16, 24 or 32 bytes: a key length that is only
// the start of one of them is not taken, and its line says what the file
// carries.
TEST(GenvecLists, AnAesMacKeyLengthIsOneOfItsListWhole) {
    const struct {
        const char* auth;
        const char* akeylen;
        uint32_t carried;  // the record's key length
    } cases[] = {
        {"AES_CMAC", "1", 16},  {"AES_CMAC", "2", 16},   {"AES_CMAC", "3", 16},  {"AES_CMAC", "4", 16},
        {"AES_GMAC", "1", 16},  {"AES_GMAC", "3", 16},   {"AES_CMAC", "16", 16}, {"AES_CMAC", "24", 24},
        {"AES_GMAC", "32", 32}, {"AES_CMAC", "160", 16},
    };
    for (const auto& c : cases)
        for (uint64_t seed : {1, 2}) {
            SCOPED_TRACE(std::string(c.auth) + " akeylen=" + c.akeylen + " seed " + std::to_string(seed));
            const qvtest::drawing d =
                qvtest::draw_input(seed, "INTEGRITY", "ENC", "integritysa",
                                   std::string("auth=\"") + c.auth + "\" akeylen=\"" + c.akeylen + "\"");
            const auto record = d.record<Quorvex::qintegritysa>();
            ASSERT_TRUE(record) << d.err;
            EXPECT_EQ(record->get_field<uint32_t>(Quorvex::AKEYLEN), c.carried);
            if (std::to_string(c.carried) == c.akeylen)
                EXPECT_EQ(d.err, "");
            else
                EXPECT_EQ(d.err, std::string("In genvec, for INTEGRITY the attribute akeylen=") + c.akeylen +
                                     " is not used (" + c.auth +
                                     " takes a key of 16, 24 or 32 bytes): the file carries akeylen=16\n");
        }
}
