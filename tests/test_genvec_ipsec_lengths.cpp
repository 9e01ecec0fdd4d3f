// IPsec streams at the largest payload a packet's 16-bit length field can
// count and one byte past it, over IP version x mode, sending and receiving.
// An IPv4 total length and a transport-mode IPv6 payload length cannot go
// past 65535 bytes (transport mode keeps the length fields of the packet it is
// given): a sending stream then expects the engine's error status over the
// output buffer's filler, the status an IPv4 tunnel gives, and a receiving
// stream is refused naming datalen. An IPv6 tunnel makes a jumbogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "genvec_input.h"
#include "qpacket.h"
#include "qstatus.h"
#include "replay_run.h"

namespace {

using namespace Quorvex;
using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

// ESP pads payload and trailer to 256-byte blocks: 255 of them hold a payload
// of 65278 bytes, and with the ESP header, IV and tag the packet stays within
// 65535 bytes; one byte more takes a 256th block. The payload is the UDP
// datagram (tunnel, next header UDP) or what follows the inner packet's own
// header (transport, whose inner packet carries a UDP datagram at the seeds below).
constexpr uint32_t kLimit = 255 * 256 - 2 - 8;

struct row {
    const char* version;
    const char* mode;
    bool jumbogram_past;  // one past the limit, the packet is a jumbogram with status 0
    // Seeds, sending and receiving, whose first packet carries UDP (transport
    // mode draws the protocol its inner packet carries) at and one past the limit.
    uint64_t seed, receiving_seed;
    const char* why;  // how a receiving stream's refusal ends, past the limit
};

const char kIpv4Length[] = "the IPv4 total length holds 65535 bytes";
const row rows[] = {
    {"IPV4", "TUNNEL", false, 1, 1, kIpv4Length},
    {"IPV6", "TUNNEL", true, 1, 1, ""},
    {"IPV4", "TRANSPORT", false, 26, 192,
     "the IPv4 total length holds 65535 bytes: transport mode keeps the packet's own header"},
    {"IPV6", "TRANSPORT", false, 119, 16,
     "an IPv6 payload past 65535 bytes needs a jumbogram, which transport mode does not make: it keeps the "
     "packet's own header"},
};

std::string body(const row& r, const char* dir, uint32_t datalen) {
    return "<stream name=\"t\" number=\"1\" packets=\"1\" datalen=\"" + std::to_string(datalen) +
           "\"><protocol prot=\"IPSEC\" dir=\"" + dir + "\"><security name=\"ipsecsa\" ver=\"" + r.version +
           "\" mode=\"" + r.mode +
           "\" nh=\"UDP\" cipher=\"AES_GCM\" nat=\"false\" tfclen=\"0\" "
           "randiv=\"false\"/></protocol></stream>";
}

// The bytes of the payload that count against the limit: the whole payload in
// a tunnel, what follows the inner header in transport mode.
uint32_t counted_payload(const row& r, const qarray<uint8_t>& payload) {
    if (std::string(r.mode) == "TUNNEL") return payload.get_size();
    return payload.get_size() - (std::string(r.version) == "IPV4" ? 20 : 40);
}

// Whether a payload carries UDP: a datagram (tunnel) or an inner packet with UDP inside.
bool carries_udp(const row& r, const qarray<uint8_t>& p) {
    if (std::string(r.mode) == "TUNNEL") return true;
    if (std::string(r.version) == "IPV4") return p.get_size() >= 20 && p[9] == 17;
    return p.get_size() >= 40 && p[6] == 17;
}

// What one generation gives: the status of its first packet, with the checks
// of its payload; the status of a stream refused at generation is ~0.
uint32_t generated(const row& r, bool sending, uint32_t datalen) {
    const std::string input = body(r, sending ? "ENCAP" : "DECAP", datalen);
    const uint64_t seed = sending ? r.seed : r.receiving_seed;
    SCOPED_TRACE(input + " seed " + std::to_string(seed));
    const qvtest::generation_result g = qvtest::generated_in_memory(input, seed);
    if (g.errcode != 0) {
        EXPECT_NE(g.err.find("(datalen=" + std::to_string(datalen) + ")"), std::string::npos) << g.err;
        // The refusal names the payload the sender was handed: a UDP datagram
        // of datalen bytes, inside an inner packet in transport mode.
        const uint32_t handed = datalen + 8 + (std::string(r.mode) == "TUNNEL"          ? 0
                                               : std::string(r.version) == "IPV4" ? 20
                                                                                  : 40);
        EXPECT_NE(g.err.find("a payload of " + std::to_string(handed) + " bytes"), std::string::npos) << g.err;
        // Why, in the words of the record: the line ends with it.
        const std::string why = std::string("(datalen=") + std::to_string(datalen) + "): " + r.why + "\n";
        EXPECT_EQ(g.err.size() >= why.size() ? g.err.substr(g.err.size() - why.size()) : g.err, why);
        return ~0u;
    }
    const std::shared_ptr<qpacket> p = qvtest::first_packet(g);
    if (!p) {
        ADD_FAILURE() << "no packet";
        return ~0u;
    }
    const uint32_t status = p->get_field<uint32_t>(STATUS);
    const bytes_ptr in = qvtest::array_of(*p, INPUT), expect = qvtest::array_of(*p, EXPECT);
    const bytes_ptr payload = sending ? in : expect;
    if (!payload) {
        ADD_FAILURE() << "no payload";
        return status;
    }
    EXPECT_TRUE(carries_udp(r, *payload)) << "the seed's packet carries no UDP";
    EXPECT_EQ(counted_payload(r, *payload), datalen + 8);
    if (status != 0 && sending) {
        // The output buffer the engine was given, left as it was.
        EXPECT_TRUE(expect && !expect->empty() &&
                    std::all_of(expect->begin(), expect->end(), [](uint8_t b) { return b == 0xAA; }));
    }
    return status;
}

TEST(GenvecIpsecLengths, PastTheLengthFieldOnlyAnIpv6TunnelMakesAPacket) {
    uint32_t ipv4_tunnel_refusal = 0;
    for (const row& r : rows) {
        for (bool sending : {true, false}) {
            SCOPED_TRACE(std::string(r.version) + " " + r.mode + (sending ? " sending" : " receiving"));
            EXPECT_EQ(generated(r, sending, kLimit), 0u) << "at the limit";
            const uint32_t past = generated(r, sending, kLimit + 1);
            if (r.jumbogram_past) {
                EXPECT_EQ(past, 0u) << "a jumbogram";
            } else if (!sending) {
                EXPECT_EQ(past, ~0u) << "a receiving stream is refused";
            } else {
                // The status of the IPv4 tunnel's limit, for every mode that has one.
                if (ipv4_tunnel_refusal == 0) ipv4_tunnel_refusal = past;
                EXPECT_EQ(status_protocol(past), uint32_t(IPSEC)) << str_status(past);
                EXPECT_EQ(past, ipv4_tunnel_refusal) << str_status(past);
            }
        }
    }
    EXPECT_NE(ipv4_tunnel_refusal, 0u);
}

// A stream refused for its payload length says why in the words of its
// record, naming datalen, at every seed: the IPv4 total length, an IPv6
// payload length past 65535 without a jumbogram, the inner IPv4 header that a
// tunnel wraps around the payload (refused in either direction, where the
// outer header would still send it).
TEST(GenvecIpsecLengths, RefusalsForTheLengthSayWhyNamingDatalen) {
    const struct {
        const char* prot;
        const char* dir;
        const char* security;
        uint32_t datalen;
        const char* why;  // how the line ends
    } cases[] = {
        {"IP", "DECAP", "name=\"ipsa\" ver=\"IPV4\" nh=\"UDP\"", 65508, kIpv4Length},
        {"IP", "DECAP", "name=\"ipsa\" ver=\"IPV6\" nh=\"UDP\" jumbogram=\"false\"", 65528,
         "an IPv6 payload past 65535 bytes needs a jumbogram, which jumbogram=false does not make"},
        {"IP", "DECAP", "name=\"ipsa\" ver=\"IPV6\" nh=\"IPV4\" jumbogram=\"true\"", 66000,
         "the inner IPv4 header cannot count it (the IPv4 total length holds 65535 bytes)"},
        {"IP", "ENCAP", "name=\"ipsa\" ver=\"IPV6\" nh=\"IPV4\" jumbogram=\"true\"", 66000,
         "the inner IPv4 header cannot count it (the IPv4 total length holds 65535 bytes)"},
        {"IPSEC", "DECAP", "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TRANSPORT\"", 70000,
         "the IPv4 total length holds 65535 bytes: transport mode keeps the packet's own header"},
        {"IPSEC", "DECAP", "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TUNNEL\" nh=\"IPV4\"", 66000,
         "the inner IPv4 header cannot count it (the IPv4 total length holds 65535 bytes)"},
        {"IPSEC", "ENCAP", "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TUNNEL\" nh=\"IPV4\"", 66000,
         "the inner IPv4 header cannot count it (the IPv4 total length holds 65535 bytes)"},
    };
    for (const auto& c : cases)
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            const std::string input = "<stream name=\"t\" number=\"1\" packets=\"1\" datalen=\"" +
                                      std::to_string(c.datalen) + "\"><protocol prot=\"" + c.prot +
                                      "\" dir=\"" + c.dir + "\"><security " + c.security +
                                      "/></protocol></stream>";
            SCOPED_TRACE(input + " seed " + std::to_string(seed));
            const qvtest::generation_result g = qvtest::generated_in_memory(input, seed);
            EXPECT_NE(g.errcode, 0u);
            const std::string ending = "(datalen=" + std::to_string(c.datalen) + "): " + c.why + "\n";
            ASSERT_GE(g.err.size(), ending.size()) << g.err;
            EXPECT_EQ(g.err.substr(g.err.size() - ending.size()), ending);
            EXPECT_EQ(g.err.find("Programming error"), std::string::npos) << g.err;
            EXPECT_NE(
                g.err.find(std::string(" a ") + (std::string(c.dir) == "ENCAP" ? "sending" : "receiving") +
                           " stream is refused: its sender cannot make a packet with "),
                std::string::npos)
                << g.err;
        }
}

}  // namespace
