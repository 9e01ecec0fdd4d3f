// Name tables: conversion rules, the tables of field identifiers and core
// enumerations, and concurrent first use.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "qtypes.h"

using namespace Quorvex;

// A private table, so that its first use happens inside the concurrency test.
enum fresh_t : int32_t { FRESH_A = 0, FRESH_B = 1, FRESH_C = 2, FRESH_D = 3 };
// The table's entries come from the RegisterEnumerators body below, and nothing earlier in this
// file calls GetMap, From or To for fresh_t, so the concurrency test at the end is its first use.
QV_ENUM_STRING(fresh_t)
void Quorvex::EnumString<fresh_t>::RegisterEnumerators() {
    QV_REGISTER(FRESH_A);
    QV_REGISTER(FRESH_B);
    QV_REGISTER(FRESH_C);
    QV_REGISTER(FRESH_D);
}

// Name order is unsigned byte order: '_' after upper case, digits before letters.
enum order_t : int32_t { AX_25 = 0, A_N = 1, AB = 2, A = 3, A9 = 4, Ab = 5 };
QV_ENUM_STRING(order_t)
void Quorvex::EnumString<order_t>::RegisterEnumerators() {
    // The registration order matches neither the values nor the name order. The test below can
    // therefore show that GetIdx follows the sorted names. For example, A_N is registered first
    // with value 1, but it lands at index 4 because '_' (95) sorts after 'X' (88) and before 'b'
    // (98).
    QV_REGISTER(A_N);
    QV_REGISTER(Ab);
    QV_REGISTER(AX_25);
    QV_REGISTER(A9);
    QV_REGISTER(AB);
    QV_REGISTER(A);
}

// The expected order follows from comparing names byte by byte. A comes first because a prefix
// sorts before longer names. A9 follows because '9' is less than 'B', then AB, AX_25, A_N, and
// finally Ab.
TEST(EnumString, NameOrderIsByteOrder) {
    std::vector<order_t> want = {A, A9, AB, AX_25, A_N, Ab};
    for (int i = 0; i < static_cast<int>(want.size()); ++i)
        EXPECT_EQ(EnumString<order_t>::GetIdx(i), want[i]) << i;
    // A negative index clamps to the first entry in name order.
    EXPECT_EQ(EnumString<order_t>::GetIdx(-1), A);
    // Past the end stays on the last entry rather than reading outside the table.
    EXPECT_EQ(EnumString<order_t>::GetIdx(6), Ab);
    EXPECT_EQ(EnumString<order_t>::GetIdx(1000000), Ab);
}

// To accepts only an exact, case-sensitive, whole-string match, and d is rechecked after every
// miss to prove a failed lookup writes nothing.
TEST(EnumString, ToIsExactAndLeavesValueOnMiss) {
    direction_t d = NODIR;
    // The rejected inputs are the wrong case, a trailing space, a leading space, the empty string,
    // a numeral, a prefix and an extension of the valid name.
    for (const char* bad : {"encap", "ENCAP ", " ENCAP", "", "0", "ENCA", "ENCAPS"}) {
        EXPECT_FALSE(EnumString<direction_t>::To(d, bad)) << bad;
        EXPECT_EQ(d, NODIR);
    }
    EXPECT_TRUE(EnumString<direction_t>::To(d, "ENCAP"));
    EXPECT_EQ(d, ENCAP);
}

TEST(EnumString, FromOfUnnamedValuesIsEmpty) {
    // From returns an empty name both for values inside a table's range that have no entry (207
    // and 208 for field_t) and for values outside it, including negatives.
    EXPECT_EQ(EnumString<protocol_t>::From(static_cast<protocol_t>(20)), "");
    EXPECT_EQ(EnumString<protocol_t>::From(static_cast<protocol_t>(-1)), "");
    EXPECT_EQ(EnumString<field_t>::From(static_cast<field_t>(207)), "");
    EXPECT_EQ(EnumString<field_t>::From(static_cast<field_t>(208)), "");
    EXPECT_EQ(EnumString<field_t>::From(static_cast<field_t>(283)), "");
    // The empty name is one object that lives until the program ends.
    EXPECT_EQ(&EnumString<field_t>::From(static_cast<field_t>(207)),
              &EnumString<field_t>::From(static_cast<field_t>(999)));
}

// TableCase turns each enum type's typed From and To into int32_t calls, so tables of different
// enum types fit one vector.
struct TableCase {
    const char* name;
    size_t size;
    std::function<std::string(int32_t)> from;
    std::function<bool(int32_t&, const std::string&)> to;
    std::vector<std::pair<int32_t, const char*>> samples;
};

template <class E>
TableCase table(const char* n, size_t size, std::vector<std::pair<int32_t, const char*>> samples) {
    return TableCase{n, size, [](int32_t v) { return EnumString<E>::From(static_cast<E>(v)); },
                     [](int32_t& v, const std::string& s) {
                         // The incoming int is cast to E first, so a miss leaves the caller's
                         // value as it was. The result is then written back whether or not the
                         // lookup matched.
                         E e = static_cast<E>(v);
                         bool ok = EnumString<E>::To(e, s);
                         v = e;
                         return ok;
                     },
                     samples};
}

// The size of a table is its number of registered names.
template <class E>
size_t table_size() {
    return EnumString<E>::GetMap().size();
}

TEST(EnumString, CoreTables) {
    // Each pair holds a hand-written expected size and the actual map size. For field_t, the
    // values 0 to 282 give 283, and 207 and 208 have no name, which leaves 281.
    std::vector<std::pair<TableCase, size_t>> cases = {
        {table<field_t>("field_t", 281,
                        {{0, "DIRECTION"},
                         {282, "LMOTSALGVAL"},
                         {206, "ECHASH"},
                         {263, "WINTZ"},
                         {264, "STACK"},
                         {175, "SPIi"},
                         {171, "MAJOR_VERSION"},
                         {209, "VLANTAG1"}}),
         table_size<field_t>()},
        {table<protocol_t>(
             "protocol_t", 33,
             {{14, "IPSEC"}, {10, "UDPP"}, {11, "TCPP"}, {12, "ICMPP"}, {21, "RSA"}, {33, "NOPROTO"}}),
         table_size<protocol_t>()},
        {table<direction_t>("direction_t", 7, {{0, "ENCAP"}, {5, "UPLINK"}, {6, "NODIR"}, {4, "DOWNLINK"}}),
         table_size<direction_t>()},
        {table<cipher_t>("cipher_t", 44,
                         {{0, "NULL_CIPHER"}, {17, "CHACHA20_POLY1305"}, {3, "DES40_CBC"}, {43, "NONE_ENC"}}),
         table_size<cipher_t>()},
        {table<auth_t>("auth_t", 43,
                       {{41, "CRC_POLY"}, {26, "AES_GMAC"}, {42, "NONE_AUTH"}, {7, "SHA3_224"}}),
         table_size<auth_t>()},
        {table<keymode_t>("keymode_t", 5, {{0, "GENKEYPAIR"}, {4, "RSADECRYPT"}}), table_size<keymode_t>()},
        {table<endian_t>("endian_t", 2, {{0, "BIG"}, {1, "LITTLE"}}), table_size<endian_t>()},
        {table<platform_t>("platform_t", 3, {{0, "GENVEC"}, {1, "GENVECDUT"}, {2, "SEC"}}),
         table_size<platform_t>()},
        {table<replay_t>("replay_t", 7, {{0, "NORMAL"}, {3, "REPLAY"}, {6, "ROLLUNDER"}}),
         table_size<replay_t>()},
    };
    for (auto& [c, size] : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(size, c.size);
        for (auto& [v, n] : c.samples) {
            EXPECT_EQ(c.from(v), n);
            // got starts at -12345, which matches no sample, so a To that reported success without
            // writing would fail the next check.
            int32_t got = -12345;
            EXPECT_TRUE(c.to(got, n));
            EXPECT_EQ(got, v);
        }
    }
}

template <class E>
void round_trip_all() {
    // Every registered name must map back to its value and forward to the same name. back starts
    // at -7 so that an assignment is actually observed.
    for (const auto& [name, value] : EnumString<E>::GetMap()) {
        EXPECT_EQ(EnumString<E>::From(value), name);
        E back = static_cast<E>(-7);
        EXPECT_TRUE(EnumString<E>::To(back, name));
        EXPECT_EQ(back, value);
    }
}

TEST(EnumString, EveryCoreNameRoundTrips) {
    round_trip_all<field_t>();
    round_trip_all<protocol_t>();
    round_trip_all<direction_t>();
    round_trip_all<cipher_t>();
    round_trip_all<auth_t>();
    round_trip_all<keymode_t>();
    round_trip_all<endian_t>();
    round_trip_all<platform_t>();
    round_trip_all<replay_t>();
}

// Each field value from 0 to 282 has a name except 207 and 208, which matches the 281 entries
// counted above.
TEST(EnumString, FieldNamesCoverZeroTo282) {
    for (int v = 0; v <= 282; ++v) {
        bool unnamed = (v == 207 || v == 208);
        EXPECT_EQ(EnumString<field_t>::From(static_cast<field_t>(v)).empty(), unnamed) << v;
    }
}

TEST(EnumString, CaseSensitiveAndDistinctKinds) {
    protocol_t p = ERRNONE;
    // TCP is not a protocol_t name, because the table spells it TCPP. In the next check, sec fails
    // only because of its case.
    EXPECT_FALSE(EnumString<protocol_t>::To(p, "TCP"));
    platform_t pl = GENVEC;
    EXPECT_FALSE(EnumString<platform_t>::To(pl, "sec"));
    EXPECT_TRUE(EnumString<platform_t>::To(pl, "GENVECDUT"));
    EXPECT_EQ(pl, GENVECDUT);
    endian_t e = BIG;
    EXPECT_TRUE(EnumString<endian_t>::To(e, "LITTLE"));
    EXPECT_EQ(e, LITTLE);
}

// Eight threads are held back by go, then all of them touch the unused fresh_t table at once, and
// each must see every one of its four entries.
TEST(EnumString, ConcurrentFirstUseSeesCompleteTable) {
    std::atomic<int> go{0}, ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Busy-waiting releases the threads nearly together, which makes it more likely their
            // first uses overlap.
            while (!go.load()) {
            }
            fresh_t v = FRESH_A;
            const char* names[] = {"FRESH_A", "FRESH_B", "FRESH_C", "FRESH_D"};
            bool all = EnumString<fresh_t>::GetMap().size() == 4;
            // Each thread starts at a different offset, so different names are looked up at the
            // same moment. For example, thread 1 asks for FRESH_B, FRESH_C, FRESH_D and then
            // FRESH_A.
            for (int i = 0; i < 4; ++i) all = all && EnumString<fresh_t>::To(v, names[(i + t) % 4]);
            all = all && EnumString<fresh_t>::From(FRESH_C) == "FRESH_C";
            if (all) ++ok;
        });
    go = 1;
    for (auto& th : threads) th.join();
    // A count of 8 means no thread saw a partial table.
    EXPECT_EQ(ok.load(), 8);
}
