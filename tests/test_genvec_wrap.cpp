// Tunnels at the lengths an inner header can count and one byte beyond: IP in
// IP and IPsec tunnels, IPv4 or IPv6 outside, IPv4 or IPv6 inside, around UDP,
// TCP or no transport header. A packet whose inner header could not be made
// never comes out with status 0: a sending stream expects the status of its
// engine, which refuses the payload as far as it was wrapped, or the stream
// is refused naming datalen, as a receiving one is.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "genvec_input.h"
#include "qpacket.h"
#include "qstatus.h"
#include "replay_run.h"

namespace {

using namespace Quorvex;
using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

enum class proto { udp, tcp, none };
enum class outcome {
    made,     // status 0; the payload is a whole inner packet whose length field counts it
    engine,   // sending: the stream's engine refuses (error status); receiving: refused naming datalen
    refused,  // both directions refused at generation, naming datalen
};

struct row {
    const char* kind;   // IP or IPSEC
    const char* outer;  // the tunnel's version
    const char* inner;  // its next header: the inner header's version
    proto carried;      // what the inner header carries
    outcome at_edge, beyond;
    // Generator seeds, sending and receiving, whose first packet's inner
    // header carries `carried` (IPsec draws its directions apart; where a
    // receiving stream is refused at the edge, the sending seed stands).
    uint64_t seed, receiving_seed;
};

uint64_t seed_of(const row& r, bool sending) { return sending ? r.seed : r.receiving_seed; }

// The largest payload an inner header counts: IPv4's total length holds
// 20 + transport header + payload, IPv6's payload length transport header +
// payload (beyond it, an inner IPv6 header is a jumbogram).
uint32_t edge_of(const row& r) {
    const uint32_t transport = r.carried == proto::udp ? 8 : r.carried == proto::tcp ? 20 : 0;
    return 65535 - transport - (std::string(r.inner) == "IPV4" ? 20 : 0);
}

std::string body(const row& r, const char* dir, uint32_t datalen) {
    const std::string tunnel = std::string("ver=\"") + r.outer + "\" nh=\"" + r.inner + "\"";
    const std::string security =
        std::string(r.kind) == "IP"
            ? "<security name=\"ipsa\" " + tunnel + " jumbogram=\"true\"/>"
            : "<security name=\"ipsecsa\" " + tunnel +
                  " mode=\"TUNNEL\" cipher=\"AES_GCM\" nat=\"false\" tfclen=\"0\" randiv=\"false\"/>";
    return "<stream name=\"t\" number=\"1\" packets=\"1\" datalen=\"" + std::to_string(datalen) +
           "\"><protocol prot=\"" + r.kind + "\" dir=\"" + dir + "\">" + security + "</protocol></stream>";
}

using qvtest::array_of;
using qvtest::first_packet;

bool filler(const bytes_ptr& a) {
    return a && a->get_size() >= 16 && std::all_of(a->begin(), a->end(), [](uint8_t b) { return b == 0xAA; });
}

uint32_t be16(const qarray<uint8_t>& a, uint32_t at) { return uint32_t(a[at]) << 8 | a[at + 1]; }

// What an inner packet carries, read from its header; -1 when it is none.
int carried_by(const qarray<uint8_t>& p) {
    if (p.get_size() >= 20 && p[0] >> 4 == 4) return p[9];
    if (p.get_size() >= 48 && p[0] >> 4 == 6) return p[6] == 0 ? p[40] : p[6];
    return -1;
}

bool carries(const qarray<uint8_t>& p, proto c) {
    const int nh = carried_by(p);
    if (c == proto::udp) return nh == 17;
    if (c == proto::tcp) return nh == 6;
    return nh >= 0 && nh != 17 && nh != 6;
}

// Whether an inner packet's length field counts its bytes.
bool counted(const qarray<uint8_t>& p) {
    if (p[0] >> 4 == 4) return be16(p, 2) == p.get_size();
    if (be16(p, 4) != 0) return be16(p, 4) == p.get_size() - 40;
    // A jumbogram: the hop-by-hop header's jumbo payload length.
    const uint32_t jumbo = uint32_t(p[44]) << 24 | uint32_t(p[45]) << 16 | uint32_t(p[46]) << 8 | p[47];
    return p[6] == 0 && p[42] == 0xC2 && jumbo == p.get_size() - 40;
}

void check(const row& r, const char* dir, uint32_t datalen, outcome expected) {
    const bool sending = std::string(dir) == "ENCAP";
    const std::string input = body(r, dir, datalen);
    SCOPED_TRACE(input + " seed " + std::to_string(seed_of(r, sending)));
    const qvtest::generation_result g = qvtest::generated_in_memory(input, seed_of(r, sending));
    if (expected == outcome::refused || (expected == outcome::engine && !sending)) {
        EXPECT_NE(g.errcode, 0u);
        EXPECT_NE(g.err.find("(datalen=" + std::to_string(datalen) + ")"), std::string::npos) << g.err;
        return;
    }
    ASSERT_EQ(g.errcode, 0u) << g.err;
    const std::shared_ptr<qpacket> p = first_packet(g);
    ASSERT_TRUE(p);
    const uint32_t status = p->get_field<uint32_t>(STATUS);
    const bytes_ptr in = array_of(*p, INPUT), expect = array_of(*p, EXPECT);
    // The payload: what a sender is handed, what a receiver hands back.
    const bytes_ptr payload = sending ? in : expect;
    ASSERT_TRUE(payload && !payload->empty());
    if (expected == outcome::made) {
        EXPECT_EQ(status, 0u) << str_status(status);
        EXPECT_TRUE(carries(*payload, r.carried)) << "inner next header " << carried_by(*payload);
        EXPECT_TRUE(counted(*payload));
        EXPECT_FALSE(filler(in) || filler(expect));
        return;
    }
    // A sending stream's engine refused what it was handed: its own error,
    // on the payload as far as it was wrapped (no filler).
    EXPECT_EQ(status_protocol(status), uint32_t(std::string(r.kind) == "IP" ? IP : IPSEC))
        << str_status(status);
    EXPECT_NE(status_error(status), uint32_t(ERR_NONE)) << str_status(status);
    EXPECT_FALSE(filler(payload));
    const uint32_t transport = r.carried == proto::udp ? 8 : r.carried == proto::tcp ? 20 : 0;
    // Either the whole inner packet or the segment the inner header refused.
    if (payload->get_size() != datalen + transport) {
        EXPECT_TRUE(carries(*payload, r.carried)) << "inner next header " << carried_by(*payload);
    }
}

const row rows[] = {
    // IP in IP; an IPv4 outer header counts 20 bytes more than an inner one.
    {"IP", "IPV6", "IPV4", proto::udp, outcome::made, outcome::refused, 145, 145},
    {"IP", "IPV6", "IPV4", proto::tcp, outcome::made, outcome::refused, 186, 186},
    {"IP", "IPV6", "IPV4", proto::none, outcome::made, outcome::refused, 1, 1},
    {"IP", "IPV4", "IPV4", proto::udp, outcome::engine, outcome::engine, 253, 253},
    {"IP", "IPV4", "IPV4", proto::tcp, outcome::engine, outcome::engine, 36, 36},
    {"IP", "IPV4", "IPV4", proto::none, outcome::engine, outcome::engine, 1, 1},
    {"IP", "IPV6", "IPV6", proto::udp, outcome::made, outcome::made, 1, 1},
    {"IP", "IPV6", "IPV6", proto::tcp, outcome::made, outcome::made, 180, 180},
    {"IP", "IPV6", "IPV6", proto::none, outcome::made, outcome::made, 1, 1},
    {"IP", "IPV4", "IPV6", proto::udp, outcome::engine, outcome::engine, 81, 81},
    {"IP", "IPV4", "IPV6", proto::none, outcome::engine, outcome::engine, 1, 1},
    // IPsec tunnels: ESP adds at least 26 bytes around the inner packet.
    {"IPSEC", "IPV6", "IPV4", proto::udp, outcome::made, outcome::refused, 105, 15},
    {"IPSEC", "IPV6", "IPV4", proto::tcp, outcome::made, outcome::refused, 63, 63},
    {"IPSEC", "IPV6", "IPV4", proto::none, outcome::made, outcome::refused, 1, 1},
    {"IPSEC", "IPV4", "IPV4", proto::udp, outcome::engine, outcome::engine, 97, 97},
    {"IPSEC", "IPV4", "IPV4", proto::tcp, outcome::engine, outcome::engine, 28, 28},
    {"IPSEC", "IPV6", "IPV6", proto::udp, outcome::made, outcome::made, 273, 273},
    {"IPSEC", "IPV6", "IPV6", proto::tcp, outcome::made, outcome::made, 143, 143},
    {"IPSEC", "IPV4", "IPV6", proto::udp, outcome::engine, outcome::engine, 15, 15},
};

// A table over inner header x what it carries x outer header x length at the
// edge and beyond, both directions.
TEST(GenvecWrap, AnInnerHeaderThatCannotCountItsPayloadNeverLeavesAPacketOfStatusZero) {
    for (const row& r : rows) {
        const uint32_t edge = edge_of(r);
        for (const char* dir : {"ENCAP", "DECAP"}) {
            check(r, dir, edge, r.at_edge);
            check(r, dir, edge + 1, r.beyond);
        }
    }
}

#ifdef QV_WRAP_SEEDS
// The seeds of the table: for each row and direction, the first seed whose
// first packet's inner header carries the row's protocol where the packet is
// made at the edge.
void print_seeds() {
    for (const row& r : rows) {
        std::cout << r.kind << " " << r.outer << " " << r.inner << " " << int(r.carried);
        for (const char* dir : {"ENCAP", "DECAP"}) {
            const bool sending = std::string(dir) == "ENCAP";
            uint64_t found = 0;
            for (uint64_t seed = 1; seed < 3000 && !found; ++seed) {
                const std::shared_ptr<qpacket> p =
                    first_packet(qvtest::generated_in_memory(body(r, dir, edge_of(r)), seed));
                const bytes_ptr payload = p ? array_of(*p, sending ? INPUT : EXPECT) : nullptr;
                if (payload && carries(*payload, r.carried)) found = seed;
            }
            std::cout << " " << found;
        }
        std::cout << "\n";
    }
}
#endif

}  // namespace

#ifdef QV_WRAP_SEEDS
// The program wrap_seeds (this file built with QV_WRAP_SEEDS, see
// tests/CMakeLists.txt): a line per row of the table, its kind, versions and
// carried protocol followed by the sending and the receiving seed.
int main() {
    print_seeds();
    return 0;
}
#endif
