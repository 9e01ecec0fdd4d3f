// Name tables of the IP/link, TLS/SRTP/MACsec/WiMAX/WiFi, signature/key/IKE and
// ICMP enumerations: sizes, the rows that depart from the public registries,
// name order where the generator relies on it, and a round trip of every name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qenums.h"

using namespace Quorvex;

namespace {

// One expected pair of enum value and name.
struct Row {
    // The value is held as int32_t, so every enum can share one row type.
    int32_t value;
    // Compared exactly, so case and spacing matter.
    const char* name;
};

// One table seen through int32_t, so that the tables of a family are checked in one loop.
struct Table {
    // Used only for SCOPED_TRACE, to say which table a failure came from.
    const char* enum_name;
    // The exact number of names the enum's map must hold.
    size_t count;
    // Rows are spot checks; the full map is covered through the entries function below.
    std::vector<Row> rows;               // entries the table must hold
    // Values inside or next to the range that From must return as an empty name.
    std::vector<int32_t> unnamed;        // legal values without a name
    // Look-alike spellings, such as registry names or other tables' names, that To must reject.
    std::vector<std::string> non_names;  // texts that must not be found
    // Looks up a name; the value is written only on success.
    std::function<bool(int32_t&, const std::string&)> to;
    // Gives the name of a value, or an empty string when it has none.
    std::function<std::string(int32_t)> from;
    // The enum's whole map, with the values widened to int32_t.
    std::function<std::map<std::string, int32_t>()> entries;
};

// Builds a Table whose three lambdas cast between int32_t and E, so check() can handle every enum
// type the same way.
template <class E>
Table table(const char* enum_name, size_t count, std::vector<Row> rows, std::vector<int32_t> unnamed = {},
            std::vector<std::string> non_names = {}) {
    // The three functions start out null and are filled in just below.
    Table t{enum_name, count,   std::move(rows), std::move(unnamed), std::move(non_names),
            nullptr,   nullptr, nullptr};
    // To takes an E by reference, so the caller's value is loaded into e first; on failure e stays
    // as loaded and is written back unchanged.
    t.to = [](int32_t& v, const std::string& s) {
        // Casting keeps values with no name, such as -99 or -1.
        E e = static_cast<E>(v);
        bool ok = EnumString<E>::To(e, s);
        v = e;
        return ok;
    };
    // From returns an empty string for values that have no name.
    t.from = [](int32_t v) { return EnumString<E>::From(static_cast<E>(v)); };
    // The map is copied into a std::map on every call, so each check sees a freshly built table.
    t.entries = [] {
        std::map<std::string, int32_t> m;
        // Each pair is name first, then value.
        for (const auto& [n, v] : EnumString<E>::GetMap()) m.emplace(n, v);
        return m;
    };
    return t;
}

// Lower-cases a string so that case-sensitivity can be tested.
std::string lower(std::string s) {
    // The argument is taken as unsigned char, because passing tolower a negative char is undefined
    // behaviour.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Checks that a text is rejected; the -99 sentinel must survive, so a failed lookup writes
// nothing.
void expect_not_found(const Table& t, const std::string& text) {
    // -99 is not a value in any of the tables checked here.
    int32_t v = -99;
    EXPECT_FALSE(t.to(v, text)) << '"' << text << '"';
    EXPECT_EQ(v, -99) << '"' << text << '"';
}

// Checks one table: the spot rows, the size of the whole map, a round trip of every name,
// near-miss spellings, unnamed values, non-names and the empty string.
void check(const Table& t) {
    SCOPED_TRACE(t.enum_name);
    // `To` comes first: whichever operation is the first use finds the whole table.
    for (const Row& r : t.rows) {
        int32_t v = -99;
        EXPECT_TRUE(t.to(v, r.name)) << r.name;
        EXPECT_EQ(v, r.value) << r.name;
        EXPECT_EQ(t.from(r.value), r.name) << r.value;
    }
    // The map is built only after To and From have run on the rows.
    auto all = t.entries();
    // The count catches names that were added or dropped but not listed among the spot rows.
    EXPECT_EQ(all.size(), t.count);
    // Every entry in the map must round-trip through From and To.
    for (const auto& [name, value] : all) {
        EXPECT_EQ(t.from(value), name) << value;
        int32_t v = -99;
        EXPECT_TRUE(t.to(v, name)) << name;
        // A name that maps to two values would fail here on one of them.
        EXPECT_EQ(v, value) << name;
        // Exact and case-sensitive.
        for (const std::string& near : {lower(name), name + " ", " " + name, name + "\n"})
            if (!all.count(near)) expect_not_found(t, near);
    }
    // Each value without a name gives an empty string, not a neighbour's name.
    for (int32_t u : t.unnamed) EXPECT_EQ(t.from(u), "") << u;
    // Registry spellings and names from other tables are rejected.
    for (const std::string& s : t.non_names) expect_not_found(t, s);
    // The empty string is never accepted as a name.
    expect_not_found(t, "");
}

// The value's low `bits` bits in the opposite order.
int32_t reversed(int32_t n, int bits) {
    // For example, reversed(1, 4): bit 0 moves to bit 3, giving 8; reversed(7, 4) gives 14.
    int32_t r = 0;
    // Only the low `bits` bits are read; any higher bits are ignored.
    for (int i = 0; i < bits; ++i)
        if (n & (1 << i)) r |= 1 << (bits - 1 - i);
    return r;
}

}  // namespace

// ---------------------------------------------------------------- IP and link

TEST(QEnumsIp, Tables) {
    // iana_t holds 144 names, which is 143 for values 0 through 142 plus 194; the non-names are
    // registry spellings that the table writes differently.
    std::vector<Table> family = {
        table<iana_t>(
            "iana_t", 144,
            {{0, "HOPOPT"},
             {1, "ICMP"},
             {4, "IPV4"},
             {6, "TCP"},
             {17, "UDP"},
             {41, "IPV6"},
             {50, "ESP"},
             {51, "AH"},
             {142, "ROHC"},
             {34, "THREE_PC"},
             {39, "TP_PLUS"},
             {58, "ICMPV6"},
             {61, "HOST_INT_PROT"},
             {63, "LOCAL_NET"},
             {68, "DFS"},
             {84, "TTP"},
             {85, "IPTM"},
             {86, "NSFNET_IGP"},
             {87, "DGP"},
             {88, "TCF"},
             {89, "EIGRP"},
             {90, "OSPFIGP"},
             {91, "SPRITE_RPC"},
             {92, "LARP"},
             {93, "MTP"},
             {94, "AX_25"},
             {95, "MICP"},
             {98, "IENCAP"},
             {99, "PRIV_ENCRYPT"},
             {107, "A_N"},
             {114, "ZERO_HOP_PROT"},
             {124, "ISIS_OVER_IPV4"},
             {194, "JUMBOGRAM"}},
            {143, 193, 195, 255, -1},
            {"IPIP", "ENCAP", "3PC", "TP++", "IPv6-ICMP", "IPV6_ICMP", "AX.25", "A/N", "IPv6", "ipv4"}),
        table<ipmode_t>("ipmode_t", 2, {{0, "TRANSPORT"}, {1, "TUNNEL"}}, {2, -1}, {"Tunnel"}),
        table<ethid_t>("ethid_t", 85,
                       {{0x0001, "ETH_P_802_3"},
                        {0x0800, "ETH_P_IP"},
                        {0x86DD, "ETH_P_IPV6"},
                        {0x8100, "ETH_P_8021Q"},
                        {0x88A8, "ETH_P_8021AD"},
                        {0x88E5, "ETH_P_MACSEC"},
                        {0x88E7, "ETH_P_8021AH"},
                        {0x8E87, "ETH_P_8021I"},
                        {0x9100, "ETH_P_QINQ1"},
                        {0x9300, "ETH_P_QINQ3"},
                        {0xFBFB, "ETH_P_AF_IUCV"},
                        {0xFFFF, "ETH_P_NONE"}},
                       {0x0000, 0x0807, 0x88E6, 0xFFFE},
                       {"eth_p_ip", "ETH_P_IPV4", "0x8100", "33024", "ETH_P_8021"}),
    };
    // Every table in the family goes through the same check.
    for (const Table& t : family) check(t);
}

// Scans -1 through 300 so the edges on both sides of the named ranges are covered.
TEST(QEnumsIp, IanaNamesEveryNumberUpTo142AndJumbogram) {
    for (int v = -1; v <= 300; ++v) {
        // For example, v = 143 and v = 193 have no name, while 142 and 194 do.
        bool named = (v >= 0 && v <= 142) || v == 194;
        EXPECT_EQ(EnumString<iana_t>::From(static_cast<iana_t>(v)).empty(), !named) << v;
    }
}

// GetIdx(i) returns the value at position i in name-sorted order; the test expects -1 to give the
// same entry as 0, and 143, the last position among 144 names, to give ZERO_HOP_PROT.
TEST(QEnumsIp, IanaIndexWalksNameOrder) {
    // '_' sorts after the upper-case letters, so AX_25 precedes A_N.
    std::vector<std::pair<int, iana_t>> want = {{-1, AH},   {0, AH},  {1, ARGUS},          {2, ARIS},
                                                {3, AX_25}, {4, A_N}, {143, ZERO_HOP_PROT}};
    // Each index is compared with its enumerator.
    for (auto [idx, value] : want) EXPECT_EQ(EnumString<iana_t>::GetIdx(idx), value) << idx;
    // The same entries again, checked as raw numbers: AH is 51, A_N is 107 and ZERO_HOP_PROT is
    // 114, which agree with the rows of the iana_t table.
    EXPECT_EQ(static_cast<int>(EnumString<iana_t>::GetIdx(0)), 51);
    EXPECT_EQ(static_cast<int>(EnumString<iana_t>::GetIdx(4)), 107);
    EXPECT_EQ(static_cast<int>(EnumString<iana_t>::GetIdx(143)), 114);
}

// ---------------------------------------------------------------- TLS, SRTP, MACsec, WiMAX, WiFi

TEST(QEnumsProto, Tables) {
    // The non-names spell "anon" in lower case and also use registry names the table leaves out;
    // the unnamed values include 0x10000, which lies above the 16-bit range.
    std::vector<Table> family = {
        table<tls_ciphersuite_t>("tls_ciphersuite_t", 324,
                                 {{0x0000, "TLS_NULL_WITH_NULL_NULL"},
                                  {0x0034, "TLS_DH_ANON_WITH_AES_128_CBC_SHA"},
                                  {0xC015, "TLS_ECDH_ANON_WITH_NULL_SHA"},
                                  {0x0026, "TLS_KRB5_EXPORT_WITH_DES_CBC_40_SHA"},
                                  {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
                                  {0xC0AA, "TLS_PSK_DHE_WITH_AES_128_CCM_8"},
                                  {0xC0AF, "TLS_ECDHE_ECDSA_WITH_AES_256_CCM_8"},
                                  {0x1301, "TLS_AES_128_GCM_SHA256"},
                                  {0x1305, "TLS_AES_128_CCM_8_SHA256"},
                                  {0xCCA8, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
                                  {0xCCAE, "TLS_RSA_PSK_WITH_CHACHA20_POLY1305_SHA256"},
                                  {0xFFFF, "TLS_NO_CIPHERSUITE"}},
                                 {0x0006, 0x0007, 0x0021, 0x0025, 0x0027, 0x002A, 0x00FF, 0x5600, 0x00C6,
                                  0x00C7, 0x1306, 0xC0B0, 0xCCA7, 0xCCAF, 0xFEFF, 0x10000, -1},
                                 {"TLS_DH_anon_WITH_AES_128_CBC_SHA", "TLS_ECDH_anon_WITH_NULL_SHA",
                                  "TLS_EMPTY_RENEGOTIATION_INFO_SCSV", "TLS_RSA_WITH_IDEA_CBC_SHA"}),
        table<tlsver_t>("tlsver_t", 5,
                        {{768, "SSL30"}, {769, "TLS10"}, {770, "TLS11"}, {771, "TLS12"}, {65534, "DTLS"}},
                        {0xFEFF, 0xFEFD, 772, 767}, {"TLS13", "DTLS10"}),
        table<tlstype_t>("tlstype_t", 5,
                         {{20, "CHG_CIPHER_SPEC"},
                          {21, "ALERT"},
                          {22, "HANDSHAKE"},
                          {23, "APPLICATION"},
                          {24, "HEARTBEAT"}},
                         {19, 25}),
        table<srtpcipher_t>("srtpcipher_t", 22,
                            {{0, "NULL_SRTP"},
                             {1, "AES_CTR_SHA1"},
                             {2, "AEAD_AES_128_GCM"},
                             {3, "AEAD_AES_256_GCM"},
                             {4, "AEAD_AES_128_GCM_8"},
                             {5, "AEAD_AES_256_GCM_8"},
                             {6, "AEAD_AES_128_GCM_12"},
                             {7, "AEAD_AES_256_GCM_12"},
                             {8, "AEAD_AES_128_CCM"},
                             {9, "AEAD_AES_256_CCM"},
                             {10, "AEAD_AES_128_CCM_8"},
                             {11, "AEAD_AES_256_CCM_8"},
                             {12, "AEAD_AES_128_CCM_12"},
                             {13, "AEAD_AES_256_CCM_12"},
                             {14, "ARIA_128_CTR_HMAC_SHA1_80"},
                             {15, "ARIA_128_CTR_HMAC_SHA1_32"},
                             {16, "ARIA_192_CTR_HMAC_SHA1_80"},
                             {17, "ARIA_192_CTR_HMAC_SHA1_32"},
                             {18, "ARIA_256_CTR_HMAC_SHA1_80"},
                             {19, "ARIA_256_CTR_HMAC_SHA1_32"},
                             {20, "AEAD_ARIA_128_GCM"},
                             {21, "AEAD_ARIA_256_GCM"}},
                            {22, -1}),
        table<macsecmode_t>("macsecmode_t", 5,
                            {{0, "AES_GCM_128"},
                             {1, "AES_GCM_256"},
                             {2, "AES_GCM_XPN_128"},
                             {3, "AES_GCM_XPN_256"},
                             {4, "NULL_MACSEC"}},
                            {5}, {"GCM-AES-128", "GCM_AES_128"}),
        table<wimaxmode_t>("wimaxmode_t", 4, {{0, "OFDM"}, {1, "OFDMA"}, {2, "AGMH_OFDM"}, {3, "AGMH_OFDMA"}},
                           {4}),
        table<wifitype_t>("wifitype_t", 3, {{0, "WIFIMNG"}, {1, "WIFIDAT"}, {2, "WIFICTL"}}, {3}),
        table<wifisub_t>(
            "wifisub_t", 16,
            {{0, "WIFI0"}, {1, "WIFI8"}, {8, "WIFI1"}, {6, "WIFI6"}, {9, "WIFI9"}, {15, "WIFI15"}}, {16},
            {"WIFI16", "WIFI01"}),
        table<wifictlext_t>("wifictlext_t", 15,
                            {{1, "SSW"}, {2, "GRANT"}, {4, "POLL"}, {3, "WCTRL3"}, {14, "GRANTACK"}},
                            {15, -1}, {"WCTRL15", "WCTRL1", "SSW-Ack"}),
    };
    // Every table in the family goes through the same check.
    for (const Table& t : family) check(t);
}

// Every code point from 0 to 0xFFFF must have a name exactly when it lies inside one of the runs.
TEST(QEnumsProto, TlsSuitesAreNamedExactlyInTheirRuns) {
    // The runs are inclusive pairs; together they cover 324 code points, the same count the Tables
    // test expects.
    const std::vector<std::pair<int32_t, int32_t>> runs = {
        {0x0000, 0x0005}, {0x0008, 0x001B}, {0x001E, 0x0020}, {0x0022, 0x0024}, {0x0026, 0x0026},
        {0x0028, 0x0029}, {0x002B, 0x0046}, {0x0067, 0x006D}, {0x0084, 0x00C5}, {0x1301, 0x1305},
        {0xC001, 0xC0AF}, {0xCCA8, 0xCCAE}, {0xFFFF, 0xFFFF}};
    // The anonymous suites: "anon" is written in upper case.
    const std::vector<int32_t> anon = {0x0017, 0x0018, 0x0019, 0x001A, 0x001B, 0x0034, 0x003A,
                                       0x0046, 0x006C, 0x006D, 0x0089, 0x009B, 0x00A6, 0x00A7,
                                       0x00BF, 0x00C5, 0xC015, 0xC016, 0xC017, 0xC018, 0xC019,
                                       0xC046, 0xC047, 0xC05A, 0xC05B, 0xC084, 0xC085};
    // The named count is checked against the run total at the end.
    int named_count = 0;
    // The full 16-bit space is scanned, so a name outside the runs cannot go unnoticed.
    for (int32_t cp = 0; cp <= 0xFFFF; ++cp) {
        bool in_run =
            std::any_of(runs.begin(), runs.end(), [cp](auto r) { return cp >= r.first && cp <= r.second; });
        // The name is bound as a reference to the string that From returns.
        const std::string& name = EnumString<tls_ciphersuite_t>::From(static_cast<tls_ciphersuite_t>(cp));
        // ASSERT stops at the first mismatch rather than printing thousands of failures.
        ASSERT_EQ(!name.empty(), in_run) << std::hex << cp;
        if (name.empty()) continue;
        ++named_count;
        // Every name starts with "TLS_".
        EXPECT_EQ(name.rfind("TLS_", 0), 0u) << name;
        // No name contains a lower-case letter, which is why the anonymous suites write ANON.
        EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](unsigned char c) { return std::islower(c); }))
            << name;
        bool is_anon = std::find(anon.begin(), anon.end(), cp) != anon.end();
        // "_ANON_" appears exactly in the listed code points, no more and no fewer.
        EXPECT_EQ(name.find("_ANON_") != std::string::npos, is_anon) << name;
    }
    // 324 matches the count used in the Tables test.
    EXPECT_EQ(named_count, 324);
}

// "WIFIn" holds reversed(n, 4); for example, WIFI1 is 8 and WIFI8 is 1, which agrees with the
// wifisub_t rows.
TEST(QEnumsProto, WifiFieldsAreBitReversed) {
    for (int n = 0; n < 16; ++n) {
        wifisub_t v = static_cast<wifisub_t>(-1);
        ASSERT_TRUE(EnumString<wifisub_t>::To(v, "WIFI" + std::to_string(n))) << n;
        EXPECT_EQ(v, reversed(n, 4)) << n;
    }
    // The pairs give the 2-bit numbers; for example, WIFIDAT with 2 reverses to 1 and WIFICTL with
    // 1 reverses to 2, as in the wifitype_t rows.
    const std::vector<std::pair<const char*, int>> types = {{"WIFIMNG", 0}, {"WIFIDAT", 2}, {"WIFICTL", 1}};
    for (auto [name, ieee] : types) {
        // -1 is a sentinel that a successful lookup overwrites.
        wifitype_t v = static_cast<wifitype_t>(-1);
        ASSERT_TRUE(EnumString<wifitype_t>::To(v, name)) << name;
        EXPECT_EQ(v, reversed(ieee, 2)) << name;
    }
    // DMG control frame extensions by their IEEE 802.11 numbers; the others are WCTRL<value>.
    const std::vector<std::pair<const char*, int>> frames = {{"POLL", 2},   {"SPR", 3},      {"GRANT", 4},
                                                             {"DMGCTS", 5}, {"DMGDTS", 6},   {"GRANTACK", 7},
                                                             {"SSW", 8},    {"SSWFDBCK", 9}, {"SSWACK", 10}};
    for (auto [name, ieee] : frames) {
        wifictlext_t v = static_cast<wifictlext_t>(-1);
        ASSERT_TRUE(EnumString<wifictlext_t>::To(v, name)) << name;
        EXPECT_EQ(v, reversed(ieee, 4)) << name;
    }
    int wctrl = 0;
    // Only 0 through 14 are scanned, since 15 has no name.
    for (int v = 0; v < 15; ++v) {
        const std::string& name = EnumString<wifictlext_t>::From(static_cast<wifictlext_t>(v));
        // Names without the WCTRL prefix are the frames listed above.
        if (name.rfind("WCTRL", 0) != 0) continue;
        EXPECT_EQ(name, "WCTRL" + std::to_string(v));
        ++wctrl;
    }
    // The 9 listed frames plus the 6 WCTRL names make up all 15 entries.
    EXPECT_EQ(wctrl + static_cast<int>(frames.size()), 15);
}

// The order is plain string order, so WCTRL11 and WCTRL13 sort before WCTRL3.
TEST(QEnumsProto, WifiCtlExtIndexWalksNameOrder) {
    // There are 15 entries, at positions 0 through 14.
    const std::vector<wifictlext_t> want = {DMGCTS,  DMGDTS,  GRANT,  GRANTACK, POLL,
                                            SPR,     SSW,     SSWACK, SSWFDBCK, WCTRL0,
                                            WCTRL11, WCTRL13, WCTRL3, WCTRL7,   WCTRL8};
    for (int i = 0; i < static_cast<int>(want.size()); ++i)
        EXPECT_EQ(EnumString<wifictlext_t>::GetIdx(i), want[i]) << i;
    // DMGCTS comes first; its value is reversed(5, 4) = 10.
    EXPECT_EQ(static_cast<int>(EnumString<wifictlext_t>::GetIdx(0)), 10);
    // WCTRL0 is at position 9, and its value is 0.
    EXPECT_EQ(static_cast<int>(EnumString<wifictlext_t>::GetIdx(9)), 0);
    // WCTRL8, the last position, has the value 8.
    EXPECT_EQ(static_cast<int>(EnumString<wifictlext_t>::GetIdx(14)), 8);
}

// Looking for "XPN" in a name must pick out exactly the two XPN values.
TEST(QEnumsProto, MacsecXpnIsReadFromTheName) {
    for (const auto& [name, value] : EnumString<macsecmode_t>::GetMap())
        EXPECT_EQ(name.find("XPN") != std::string::npos, value == AES_GCM_XPN_128 || value == AES_GCM_XPN_256)
            << name;
}

// ---------------------------------------------------------------- signature, key, IKE

TEST(QEnumsSig, Tables) {
    // xmss_algorithm_t has 18 names, because values 7 through 9 have none; rsapadtype_t and
    // rsaenc_t each reject the other's names.
    std::vector<Table> family = {
        table<xmss_algorithm_t>("xmss_algorithm_t", 18,
                                {{1, "XMSS_SHA2_10_256"},
                                 {6, "XMSS_SHA2_20_512"},
                                 {10, "XMSS_SHAKE_10_512"},
                                 {12, "XMSS_SHAKE_20_512"},
                                 {13, "XMSS_SHA2_10_192"},
                                 {16, "XMSS_SHAKE_10_256"},
                                 {17, "XMSS_SHAKE_16_256"},
                                 {18, "XMSS_SHAKE_20_256"},
                                 {21, "XMSS_SHAKE_20_192"}},
                                {0, 7, 8, 9, 22},
                                {"XMSS-SHA2_10_256", "XMSS-SHAKE_10_256", "XMSS_SHAKE256_10_256"}),
        table<lms_algorithm_t>("lms_algorithm_t", 5,
                               {{5, "LMS_SHA256_M32_H5"},
                                {6, "LMS_SHA256_M32_H10"},
                                {7, "LMS_SHA256_M32_H15"},
                                {8, "LMS_SHA256_M32_H20"},
                                {9, "LMS_SHA256_M32_H25"}},
                               {4, 10}),
        table<lmots_algorithm_t>("lmots_algorithm_t", 4,
                                 {{1, "LMOTS_SHA256_N32_W1"},
                                  {2, "LMOTS_SHA256_N32_W2"},
                                  {3, "LMOTS_SHA256_N32_W4"},
                                  {4, "LMOTS_SHA256_N32_W8"}},
                                 {0, 5}),
        table<ike_hash_t>("ike_hash_t", 5,
                          {{0, "HASH_SHA1"},
                           {1, "HASH_SHA2_256"},
                           {2, "HASH_SHA2_384"},
                           {3, "HASH_SHA2_512"},
                           {4, "HASH_IDENTITY"}},
                          {5, -1}, {"SHA1", "HASH_SHA256"}),
        table<prf_id_t>("prf_id_t", 8,
                        {{1, "PRF_HMAC_MD5"},
                         {2, "PRF_HMAC_SHA1"},
                         {3, "PRF_HMAC_TIGER"},
                         {4, "PRF_AES128_XCBC"},
                         {5, "PRF_HMAC_SHA2_256"},
                         {6, "PRF_HMAC_SHA2_384"},
                         {7, "PRF_HMAC_SHA2_512"},
                         {8, "PRF_AES128_CMAC"}},
                        {0, 9}, {"HMAC_SHA1"}),
        table<rsapadtype_t>("rsapadtype_t", 2, {{0, "PKCS15"}, {1, "PSS"}}, {2}, {"PKCS", "OAEP_SHA"}),
        table<rsaenc_t>("rsaenc_t", 2, {{0, "PKCS"}, {1, "OAEP_SHA"}}, {2}, {"PSS", "PKCS15", "OAEP"}),
    };
    // Every table in the family goes through the same check.
    for (const Table& t : family) check(t);
}

// Names exist for 1 through 21 except 7, 8 and 9, and 18 values remain, the count the Tables test
// expects.
TEST(QEnumsSig, XmssNamesSkipTheShake128Sets) {
    for (int v = 0; v <= 22; ++v) {
        // For example, v = 6 and v = 10 have names, while v = 8 and v = 22 do not.
        bool named = v >= 1 && v <= 21 && (v < 7 || v > 9);
        EXPECT_EQ(EnumString<xmss_algorithm_t>::From(static_cast<xmss_algorithm_t>(v)).empty(), !named) << v;
    }
}

// ---------------------------------------------------------------- ICMP

TEST(QEnumsIcmp, Tables) {
    // icmpmsg_t and icmpcode_t both define ECHORPLY-style names, and the non-names make sure
    // neither table accepts the other's spelling.
    std::vector<Table> family = {
        table<icmpmsg_t>("icmpmsg_t", 32,
                         {{0, "ECHORPLYMSG"},
                          {1, "RSVD1"},
                          {2, "RSVD2"},
                          {3, "DESTUNRCH"},
                          {7, "RSVD"},
                          {8, "ECHORQST"},
                          {12, "BADIPHDR"},
                          {19, "TRACERTE"},
                          {20, "NODEST"},
                          {23, "PARAM"},
                          {26, "RSVDE"},
                          {27, "ECHORQSTV6"},
                          {28, "ECHORPLYV6"},
                          {31, "RSVDI"}},
                         {32, -1}, {"ECHORPLY", "ECHOREPLY"}),
        table<icmpcode_t>("icmpcode_t", 39,
                          {{0, "ECHORPLY"},
                           {1, "NONETWRK"},
                           {16, "CUTOFF"},
                           {17, "REDIRNETWK"},
                           {21, "TTLEXPIRE"},
                           {24, "OPTERR"},
                           {25, "BADLENGTH"},
                           {26, "NOROUTE"},
                           {33, "HOPLMTEXCD"},
                           {37, "IPV6OPTERR"},
                           {38, "SEQNUMRST"}},
                          {39, -1}, {"ECHORPLYMSG"}),
    };
    // Every table in the family goes through the same check.
    for (const Table& t : family) check(t);
}

// Every value in each range has a name, so 32 and 39 names cover 0 through 31 and 0 through 38
// with no gaps.
TEST(QEnumsIcmp, EveryValueInRangeIsNamed) {
    for (int v = 0; v <= 31; ++v)
        EXPECT_FALSE(EnumString<icmpmsg_t>::From(static_cast<icmpmsg_t>(v)).empty()) << v;
    // icmpcode_t runs one value per name from 0 through 38.
    for (int v = 0; v <= 38; ++v)
        EXPECT_FALSE(EnumString<icmpcode_t>::From(static_cast<icmpcode_t>(v)).empty()) << v;
}
