// The IP version of IP, IPsec and ICMP streams against the values that need
// one: an address given alone fixes a drawn version at every seed (or is
// refused at every seed, naming it), and the header fields a version does not
// have, given, get their one line and change no byte.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "drawn_record.h"
#include "genvec_input.h"
#include "hex.h"
#include "replay_judge.h"

using namespace Quorvex;
using qvtest::drawing;

namespace {

constexpr uint64_t kSeeds = 16;

struct ip_kind {
    const char* prot;
    const char* record;
    const char* v4;  // the version names, of 4-byte and of 16-byte addresses
    const char* v6;
};
const ip_kind kKinds[] = {
    {"IP", "ipsa", "IPV4", "IPV6"},
    {"IPSEC", "ipsecsa", "IPV4", "IPV6"},
    {"ICMPP", "icmpsa", "ICMP", "ICMPV6"},
};

// The record as its generated file writes it, or what refused it.
std::string record_or_refusal(const drawing& d) {
    const auto stream = d.stream();
    return stream ? qvtest::record_text(*stream) : "no record: " + d.err;
}

// The version a record names, as its file writes it.
std::string version_of(const drawing& d) {
    std::smatch m;
    const std::string xml = record_or_refusal(d);
    return std::regex_search(xml, m, std::regex(" ver=\"([A-Z0-9]+)\"")) ? m[1].str() : "none";
}

// The record's file text without one attribute.
std::string without(const std::string& xml, const std::string& attribute) {
    return std::regex_replace(xml, std::regex(" " + attribute + "=\"[^\"]*\""), "");
}

}  // namespace

// An address given alone, of each length, to each kind in both directions:
// one of 4 bytes gives the IPv4 version at every seed, one of 16 the IPv6 one,
// one of 5 (no version's) is refused at every seed naming it and the lengths
// the versions have. Where the seed drew the version the address has, the
// draws and every other value are those of the input without it.
TEST(GenvecIpVersions, AnAddressGivenAloneFixesTheVersionAtEverySeed) {
    for (const ip_kind& k : kKinds)
        for (const char* attribute : {"src", "dst"})
            for (uint32_t length : {4u, 16u, 5u})
                for (const char* dir : {"ENCAP", "DECAP"}) {
                    const std::string given = std::string(attribute) + "=\"" + qvtest::key(length) + "\"";
                    int kept = 0;
                    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
                        SCOPED_TRACE(std::string(k.prot) + " " + dir + " " + given + " seed " +
                                     std::to_string(seed));
                        const drawing d = qvtest::draw_input(seed, k.prot, dir, k.record, given);
                        if (length == 5) {
                            EXPECT_EQ(d.err, std::string("In genvec::engine, for ") + k.prot +
                                                 " the attribute " + attribute +
                                                 " of 5 bytes is refused: an address has 4 bytes (" + k.v4 +
                                                 ") or 16 bytes (" + k.v6 + ")\n");
                            EXPECT_FALSE(d.stream());
                            continue;
                        }
                        ASSERT_TRUE(d.stream()) << d.err;
                        EXPECT_EQ(d.err, "");
                        EXPECT_EQ(version_of(d), length == 4 ? k.v4 : k.v6);
                        EXPECT_NE(record_or_refusal(d).find(attribute + std::string("=\"") +
                                                            qvtest::key(length) + "\""),
                                  std::string::npos)
                            << record_or_refusal(d);
                        const drawing alone = qvtest::draw_input(seed, k.prot, dir, k.record, "");
                        if (version_of(alone) != version_of(d)) continue;
                        ++kept;
                        EXPECT_EQ(without(record_or_refusal(d), attribute),
                                  without(record_or_refusal(alone), attribute));
                        EXPECT_EQ(d.g->get_rand()->get_u32(), alone.g->get_rand()->get_u32())
                            << "the draws that follow shifted";
                    }
                    if (length != 5) {
                        EXPECT_GT(kept, 0) << k.prot << " " << given;
                        EXPECT_LT(kept, static_cast<int>(kSeeds)) << k.prot << " " << given;
                    }
                }
}

// What no version takes: two addresses of different lengths, and an address
// beside a version given with the other length; refused at every seed in both
// directions, naming them. A text that is no whole bytes is taken as an empty
// one, with its line, as before.
TEST(GenvecIpVersions, AddressesAndVersionsNoVersionTakesAreRefusedNamingThem) {
    const struct {
        const char* prot;
        const char* record;
        std::string security;
        std::string message;  // after "In genvec::engine, "; empty: taken
    } rows[] = {
        {"IP", "ipsa", "src=\"0A000001\" dst=\"" + qvtest::key(16) + "\"",
         "for IP the attributes src of 4 bytes and dst of 16 bytes are refused together: a packet's two "
         "addresses are of one version"},
        {"ICMPP", "icmpsa", "dst=\"" + qvtest::key(16) + "\" src=\"0A000001\"",
         "for ICMPP the attributes src of 4 bytes and dst of 16 bytes are refused together: a packet's two "
         "addresses are of one version"},
        {"IPSEC", "ipsecsa", "ver=\"IPV4\" src=\"" + qvtest::key(16) + "\"",
         "for IPSEC the attribute src of 16 bytes is refused: ver=IPV4 takes addresses of 4 bytes"},
        {"IP", "ipsa", "dst=\"0A000001\" ver=\"IPV6\"",
         "for IP the attribute dst of 4 bytes is refused: ver=IPV6 takes addresses of 16 bytes"},
        {"ICMPP", "icmpsa", "version=\"ICMP\" src=\"" + qvtest::key(16) + "\"",
         "for ICMPP the attribute src of 16 bytes is refused: version=ICMP takes addresses of 4 bytes"},
        // The version drawn from a list without one that has the length.
        {"IPSEC", "ipsecsa", "ver=\"IPV6:IPV6\" src=\"0A000001\"",
         "for IPSEC the attribute src of 4 bytes is refused: IPV6 (drawn) takes addresses of 16 bytes"},
        {"IP", "ipsa", "src=\"" + qvtest::key(20) + "\" dst=\"0A000001\"",
         "for IP the attribute src of 20 bytes is refused: an address has 4 bytes (IPV4) or 16 bytes (IPV6)"},
        // Another kind's version makes packets that all fail, whichever item
        // a list draws.
        {"IP", "ipsa", "ver=\"ICMP\"",
         "for IP the attribute ver=ICMP is refused: ICMP is no version IP runs "
         "(IPV4 or IPV6)"},
        {"IPSEC", "ipsecsa", "ver=\"IPV4:ICMPV6\"",
         "for IPSEC the attribute ver=IPV4:ICMPV6 is refused: ICMPV6 is no version IPSEC runs (IPV4 or "
         "IPV6)"},
        {"ICMPP", "icmpsa", "ver=\"IPV4\"",
         "for ICMPP the attribute ver=IPV4 is refused: IPV4 is no version ICMPP runs (ICMP or ICMPV6)"},
        {"ICMPP", "icmpsa", "version=\"IPV6\"",
         "for ICMPP the attribute version=IPV6 is refused: IPV6 is no version ICMPP runs (ICMP or ICMPV6)"},
        {"IPSEC", "ipsecsa", "src=\"0A0G0001\"", ""},
        {"ICMPP", "icmpsa", "dst=\"\"", ""},
    };
    for (const auto& row : rows)
        for (const char* dir : {"ENCAP", "DECAP"})
            for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
                SCOPED_TRACE(std::string(row.prot) + " " + dir + " " + row.security + " seed " +
                             std::to_string(seed));
                const drawing d = qvtest::draw_input(seed, row.prot, dir, row.record, row.security);
                if (row.message.empty()) {
                    EXPECT_TRUE(d.stream()) << d.err;
                    EXPECT_EQ(record_or_refusal(d),
                              record_or_refusal(qvtest::draw_input(seed, row.prot, dir, row.record, "")));
                    continue;
                }
                EXPECT_EQ(d.err, "In genvec::engine, " + row.message + "\n");
                EXPECT_FALSE(d.stream());
            }
}

// Inputs whose version an address fixed replay PASSED, from memory and from
// their file, sending and receiving.
TEST(GenvecIpVersions, InputsAnAddressSteeredReplayPassed) {
    std::vector<qvtest::taken_input> taken;
    for (const ip_kind& k : kKinds)
        for (uint32_t length : {4u, 16u})
            for (const char* dir : {"ENCAP", "DECAP"})
                taken.push_back(
                    {k.prot, dir,
                     std::string(length == 4 ? "src" : "dst") + "=\"" + qvtest::key(length) + "\""});
    qvtest::expect_taken_inputs_replay(
        taken,
        [](const std::string& prot) {
            for (const ip_kind& k : kKinds)
                if (prot == k.prot) return std::string(k.record);
            return std::string();
        },
        "ip_versions");
}

// IP and ICMP: `flags` and `id` given to an IPv6 stream, `label` given to an
// IPv4 one, the version given or drawn, get one line each
// at every seed where the version does not use them; the record, and so the
// file, is the one drawn without them. Where the version uses them, no line.
TEST(GenvecIpVersions, HeaderFieldsTheVersionDoesNotHaveGetOneLineAndChangeNoByte) {
    const struct {
        const char* prot;
        const char* record;
        const char* value;
        bool v4_uses;           // IPv4 (ICMP) uses it, IPv6 (ICMPv6) does not; else the other way
        const char* line;       // after "In genvec, for KIND the attribute "
        bool receiving = true;  // tried in a receiving stream too
    } rows[] = {
        {"IP", "ipsa", "id=\"5\"", true,
         "id=5 is not used (an IPv6 header has no identification): the file carries id=65535"},
        {"IP", "ipsa", "flags=\"2\"", true,
         "flags=2 is not used (an IPv6 header has no flags): the file carries flags=0"},
        {"IP", "ipsa", "label=\"7\"", false,
         "label=7 is not used (an IPv4 header has no flow label): the file carries label=4294967295"},
        {"ICMPP", "icmpsa", "id=\"5\"", true,
         "id=5 is not used (an IPv6 header has no identification): the file carries id=65535"},
        {"ICMPP", "icmpsa", "flags=\"2\"", true,
         "flags=2 is not used (an IPv6 header has no flags): the file carries flags=0"},
        {"ICMPP", "icmpsa", "label=\"7\"", false,
         "label=7 is not used (an IPv4 header has no flow label): the file carries label=4294967295"},
    };
    for (const auto& row : rows)
        for (const char* dir : {"ENCAP", "DECAP"}) {
            if (!row.receiving && std::string(dir) == "DECAP") continue;
            int lines = 0;
            for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
                SCOPED_TRACE(std::string(row.prot) + " " + dir + " " + row.value + " seed " +
                             std::to_string(seed));
                const drawing with = qvtest::draw_input(seed, row.prot, dir, row.record, row.value);
                const drawing alone = qvtest::draw_input(seed, row.prot, dir, row.record, "");
                ASSERT_TRUE(with.stream()) << with.err;
                const std::string version = version_of(with);
                const bool v4 = version == "IPV4" || version == "ICMP";
                if (v4 == row.v4_uses) {
                    EXPECT_EQ(with.err, "");
                    continue;
                }
                ++lines;
                EXPECT_EQ(with.err,
                          std::string("In genvec, for ") + row.prot + " the attribute " + row.line + "\n");
                EXPECT_EQ(record_or_refusal(with), record_or_refusal(alone));
            }
            EXPECT_GT(lines, 0);
            EXPECT_LT(lines, static_cast<int>(kSeeds));
        }
    // A version given: the line at every seed.
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        const drawing d = qvtest::draw_input(seed, "IP", "DECAP", "ipsa", "ver=\"IPV6\" id=\"5\"");
        EXPECT_EQ(
            d.err,
            "In genvec, for IP the attribute id=5 is not used (an IPv6 header has no identification): the "
            "file carries id=65535\n");
    }
}

// Extension headers given to an IPv6 tunnel are taken at every seed, also
// where the seed drew transport mode or IPv4 before the attributes say
// otherwise.
TEST(GenvecIpVersions, AnIpv6TunnelTakesItsExtensionHeadersAtEverySeed) {
    for (const char* given :
         {"ver=\"IPV6\" mode=\"TUNNEL\"", "mode=\"TUNNEL\" src=\"000102030405060708090A0B0C0D0E0F\""})
        for (const char* dir : {"ENCAP", "DECAP"})
            for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
                SCOPED_TRACE(std::string(given) + " " + dir + " seed " + std::to_string(seed));
                const drawing d =
                    qvtest::draw_input(seed, "IPSEC", dir, "ipsecsa",
                                       std::string(given) + " nh=\"UDP\" exthdr=\"3C00000000000000\"");
                EXPECT_NE(record_or_refusal(d).find(" exthdr=\"3C00000000000000\""), std::string::npos)
                    << record_or_refusal(d);
            }
}

// Only IPv6 carries extension headers: given alone, they make a drawn version
// IPv6 (and IPsec's drawn mode a tunnel) at every seed, so that a sending
// stream takes them and an IP receiving stream refuses them, naming them and
// why, at every seed. Where the seed drew what takes them, the draws and every
// other value are those of the input without them.
TEST(GenvecIpVersions, ExtensionHeadersGivenAloneMakeTheVersionIpv6AtEverySeed) {
    const struct {
        const char* prot;
        const char* record;
        const char* dir;
        const char* exthdr;
    } rows[] = {
        {"IP", "ipsa", "ENCAP", "3B00000000000000"},
        {"IPSEC", "ipsecsa", "ENCAP", "3C00000000000000"},
        {"IPSEC", "ipsecsa", "DECAP", "3C00000000000000"},
    };
    for (const auto& row : rows) {
        const std::string given = std::string("exthdr=\"") + row.exthdr + "\"";
        int kept = 0;
        for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
            SCOPED_TRACE(std::string(row.prot) + " " + row.dir + " seed " + std::to_string(seed));
            const drawing d = qvtest::draw_input(seed, row.prot, row.dir, row.record, given);
            ASSERT_TRUE(d.stream()) << d.err;
            EXPECT_EQ(d.err, "");
            const std::string xml = record_or_refusal(d);
            EXPECT_EQ(version_of(d), "IPV6");
            EXPECT_NE(xml.find(" " + given), std::string::npos) << xml;
            if (std::string(row.prot) == "IPSEC") {
                EXPECT_NE(xml.find(" mode=\"TUNNEL\""), std::string::npos) << xml;
            }
            const drawing alone = qvtest::draw_input(seed, row.prot, row.dir, row.record, "");
            if (version_of(alone) != "IPV6" ||
                without(xml, "exthdr") != without(record_or_refusal(alone), "exthdr"))
                continue;
            ++kept;
            EXPECT_EQ(d.g->get_rand()->get_u32(), alone.g->get_rand()->get_u32())
                << "the draws that follow shifted";
        }
        EXPECT_GT(kept, 0) << row.prot << " " << row.dir;
        EXPECT_LT(kept, static_cast<int>(kSeeds)) << row.prot << " " << row.dir;
    }
    // An IP receiving stream hands extension headers back as payload.
    const std::regex refusal(
        "In genvec::engine, on line 1890 for IP a receiving stream with exthdr=3B00000000000000 is refused: "
        "its "
        "packets name nh=[A-Z0-9_]+ \\(drawn\\) after the fixed header, so a receiver hands the extension "
        "headers back as payload\n");
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE("IP DECAP seed " + std::to_string(seed));
        const drawing d = qvtest::draw_input(seed, "IP", "DECAP", "ipsa", "exthdr=\"3B00000000000000\"");
        EXPECT_TRUE(std::regex_match(d.err, refusal)) << d.err;
        EXPECT_FALSE(d.stream());
    }
}

// Inputs whose version extension headers made IPv6 replay PASSED, from
// memory and from their file: IP sending, IPsec sending and receiving.
TEST(GenvecIpVersions, InputsExtensionHeadersSteeredReplayPassed) {
    qvtest::expect_taken_inputs_replay(
        {{"IP", "ENCAP", "nh=\"UDP\" exthdr=\"3B00000000000000\""},
         {"IPSEC", "ENCAP", "exthdr=\"3C00000000000000\""},
         {"IPSEC", "DECAP", "exthdr=\"3C00000000000000\""}},
        [](const std::string& prot) { return prot == "IP" ? "ipsa" : "ipsecsa"; }, "exthdr_versions");
}

// A version, mode or address given that has no extension headers outweighs
// them: they are not used, with their one line at every seed, and the record
// is the one drawn without them.
TEST(GenvecIpVersions, ExtensionHeadersBesideWhatHasNoneGetOneLineAtEverySeed) {
    const std::string v4_address = "src=\"0A000001\" ";
    const struct {
        const char* prot;
        const char* record;
        std::string beside;
        const char* line;  // after "In genvec, for KIND the attribute "
    } rows[] = {
        {"IP", "ipsa", "ver=\"IPV4\" ",
         "exthdr=3B00000000000000 is not used (only an IPv6 header carries extension headers): the file "
         "carries no exthdr"},
        {"IP", "ipsa", v4_address,
         "exthdr=3B00000000000000 is not used (only an IPv6 header carries extension headers): the file "
         "carries no exthdr"},
        {"IPSEC", "ipsecsa", "ver=\"IPV4\" ",
         "exthdr=3B00000000000000 is not used (only an IPv6 tunnel writes extension headers before ESP): the "
         "file carries no exthdr"},
        {"IPSEC", "ipsecsa", "mode=\"TRANSPORT\" ",
         "exthdr=3B00000000000000 is not used (only an IPv6 tunnel writes extension headers before ESP): the "
         "file carries no exthdr"},
        {"IPSEC", "ipsecsa", "hdrlen=\"20\" ",
         "exthdr=3B00000000000000 is not used (only an IPv6 tunnel writes extension headers before ESP): the "
         "file carries no exthdr"},
    };
    for (const auto& row : rows)
        for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
            SCOPED_TRACE(std::string(row.prot) + " " + row.beside + "seed " + std::to_string(seed));
            const drawing d = qvtest::draw_input(seed, row.prot, "ENCAP", row.record,
                                                 row.beside + "exthdr=\"3B00000000000000\"");
            const drawing alone = qvtest::draw_input(seed, row.prot, "ENCAP", row.record, row.beside);
            ASSERT_TRUE(d.stream()) << d.err;
            EXPECT_EQ(d.err, std::string("In genvec, for ") + row.prot + " the attribute " + row.line + "\n");
            EXPECT_EQ(record_or_refusal(d), record_or_refusal(alone));
        }
}

// A next header an IP record cannot carry (an extension header, ESP, AH) is
// drawn anew, as it always was, and its line says so and what the file
// carries.
TEST(GenvecIpVersions, ANextHeaderIpDrawsAnewGetsOneLineNamingWhatTheFileCarries) {
    for (const char* nh : {"HOPOPT", "IPV6_ROUTE", "IPV6_FRAG", "ESP", "AH", "ah", "IPV6_OPTS"})
        for (const char* dir : {"ENCAP", "DECAP"})
            for (uint64_t seed = 1; seed <= 4; ++seed) {
                SCOPED_TRACE(std::string(nh) + " " + dir + " seed " + std::to_string(seed));
                const drawing d =
                    qvtest::draw_input(seed, "IP", dir, "ipsa", std::string("nh=\"") + nh + "\"");
                ASSERT_TRUE(d.stream()) << d.err;
                std::smatch carried;
                const std::string xml = record_or_refusal(d);
                ASSERT_TRUE(std::regex_search(xml, carried, std::regex(" nh=\"([A-Z0-9_]+)\""))) << xml;
                for (const char* refused : {"HOPOPT", "IPV6_ROUTE", "IPV6_FRAG", "ESP", "AH", "IPV6_OPTS"})
                    EXPECT_NE(carried[1].str(), refused);
                EXPECT_EQ(d.err,
                          std::string("In genvec, for IP the attribute nh=") + nh +
                              " is not used (an IP stream's payload is no extension header, ESP or AH; "
                              "another next header is drawn): the file carries nh=" +
                              carried[1].str() + " (drawn)\n");
            }
    // One it carries, given, is taken as given without a line.
    const drawing udp = qvtest::draw_input(1, "IP", "ENCAP", "ipsa", "nh=\"UDP\"");
    EXPECT_EQ(udp.err, "");
    EXPECT_NE(record_or_refusal(udp).find(" nh=\"UDP\""), std::string::npos);
}
