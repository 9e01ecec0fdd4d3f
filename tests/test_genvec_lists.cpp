// The generator's shared name-list helpers: whether a name is an item of a
// colon list, and the names closest to a misspelled one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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

namespace {

using Quorvex::genvec_lists::closest;
using Quorvex::genvec_lists::edit_distance;

// The distance by the whole table: insertions, deletions, replacements and
// swaps of two neighbours, each one step.
size_t table_distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The `count` nearest by that distance, of names as near the earlier.
std::vector<std::string> sorted_closest(const std::string& name, std::vector<std::string> names,
                                        size_t count) {
    std::stable_sort(names.begin(), names.end(), [&name](const std::string& a, const std::string& b) {
        return table_distance(name, a) < table_distance(name, b);
    });
    names.resize(std::min(count, names.size()));
    return names;
}

std::string random_text(std::mt19937& gen, const std::string& letters, size_t longest) {
    std::string out(std::uniform_int_distribution<size_t>(0, longest)(gen), ' ');
    for (char& c : out) c = letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(gen)];
    return out;
}

}  // namespace

// The distance is the whole table's, or the bound when it is that or more.
TEST(GenvecLists, TheEditDistanceIsTheWholeTablesUpToItsBound) {
    std::mt19937 gen(7);
    for (int round = 0; round < 4000; ++round) {
        // Few letters, so that swaps and repeats are common.
        const std::string a = random_text(gen, "AB_", 12), b = random_text(gen, "AB_", 12);
        const size_t whole = table_distance(a, b);
        SCOPED_TRACE(a + " / " + b);
        EXPECT_EQ(edit_distance(a, b), whole);
        EXPECT_EQ(edit_distance(b, a), whole);
        for (size_t bound = 0; bound <= whole + 1; ++bound)
            EXPECT_EQ(edit_distance(a, b, bound), std::min(whole, bound));
    }
    EXPECT_EQ(edit_distance("AES_GCM", "AES_GMC"), 1u);
    EXPECT_EQ(edit_distance("", "TUNNEL"), 6u);
    EXPECT_EQ(edit_distance("TUNNLE", "TUNNEL"), 1u);
}

// The names offered are those a stable sort by distance puts first, in its
// order, for names of every length against lists of every length.
TEST(GenvecLists, TheClosestNamesAreTheFirstOfAStableSortByDistance) {
    std::mt19937 gen(11);
    for (int round = 0; round < 600; ++round) {
        std::vector<std::string> names(std::uniform_int_distribution<size_t>(0, 12)(gen));
        for (std::string& n : names) n = random_text(gen, "ABC_1", 10);
        // Now and then a name much longer than the list's.
        const std::string name = random_text(gen, "ABC_1", round % 10 == 0 ? 120 : 10);
        for (size_t count : {0, 1, 3, 5}) {
            SCOPED_TRACE(name + " count " + std::to_string(count));
            EXPECT_EQ(closest(name, names, count), sorted_closest(name, names, count));
        }
    }
}
