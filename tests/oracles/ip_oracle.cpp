// Writes IPv4/IPv6 packets built by the IP and UDP engines, one a line:
//   <name> <transport: UDP|TCP> <payload hex> <packet hex>
// for ip_check.py, which checks them with scapy's own checksum computation.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "qip.h"
#include "qudp.h"

using namespace Quorvex;

namespace {

using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

// Parses hex literals, most significant byte first.
qarray<uint8_t> bytes(const std::string& hex) { return qarray<uint8_t>(hex, BIG, false); }
// An empty array prints as "-" so that each output line keeps its four space-separated fields.
std::string hex(const qarray<uint8_t>& a) { return a.empty() ? "-" : a.to_string(false, 0, false); }

// Byte i is the low byte of (seed * 131 + i * 29) XOR (i >> 8); for seed 50001, byte 0 is 6550131
// mod 256 = 0x73. The i >> 8 term keeps payloads longer than 256 bytes from repeating.
qarray<uint8_t> data(uint32_t n, uint32_t seed) {
    qarray<uint8_t> a(n, BIG);
    for (uint32_t i = 0; i < n; ++i) a[i] = static_cast<uint8_t>((seed * 131 + i * 29) ^ (i >> 8));
    return a;
}

// Runs the UDP engine in the ENCAP direction from sport to port 48879; sport also seeds the
// payload.
qarray<uint8_t> udp(uint32_t n, uint16_t sport) {
    auto sa = std::make_shared<qudpsa>(ENCAP, sport, 48879, 0);
    qudp e(sa);
    bytes_ptr in = std::make_shared<qarray<uint8_t>>(data(n, sport));
    bytes_ptr out = std::make_shared<qarray<uint8_t>>();
    e.encap_packet(in, out);
    return *out;
}

// A TCP segment: 20-byte header (ACK|PSH, data offset 5) and n data bytes.
qarray<uint8_t> tcp(uint32_t n, uint16_t sport) {
    // Destination port 443, sequence 0x1A2B3C4D, acknowledgment 1, window 0xFFFF; the checksum
    // field is left zero.
    qarray<uint8_t> s = bytes(
        "000001BB1A2B3C4D00000001"
        "5018FFFF00000000");
    // The source port is written big-endian: 51013 = 0xC745 gives bytes 0xC7 and 0x45.
    s[0] = static_cast<uint8_t>(sport >> 8);
    s[1] = static_cast<uint8_t>(sport);
    s.append(data(n, sport));
    return s;
}

// Cases with a nonzero status are counted but their lines are still written; main then returns 1.
int failures = 0;

void emit(const std::string& name, const char* transport, const qarray<uint8_t>& payload,
          const qarray<uint8_t>& packet, uint32_t status) {
    if (status != 0) {
        std::cerr << name << ": " << str_status(status) << std::endl;
        ++failures;
    }
    std::cout << name << ' ' << transport << ' ' << hex(payload) << ' ' << hex(packet) << '\n';
}

// The status comes back through the reference because the packet is the return value.
qarray<uint8_t> encap(std::shared_ptr<qipsa> sa, const qarray<uint8_t>& payload, uint32_t& status) {
    qip e(sa);
    bytes_ptr in = std::make_shared<qarray<uint8_t>>(payload);
    bytes_ptr out = std::make_shared<qarray<uint8_t>>();
    e.encap_packet(in, out);
    status = e.get_status();
    return *out;
}

// Addresses in the 2001:db8::/32 documentation prefix; r1 and r2 go into routing headers.
const std::string a6 = "20010DB8000000000000000000000001";
const std::string b6 = "20010DB80000000000000000000000B2";
const std::string r1 = "20010DB80000000000000000000000C1";
const std::string r2 = "20010DB80000000000000000000000C2";

std::shared_ptr<qipsa> rec4(iana_t nh, uint8_t dsecn, uint8_t flags, uint16_t id) {
    return std::make_shared<qipsa>([&] {
        qipsa::params p;
        p.nh = nh;
        p.source = bytes("C0A80001");
        p.destination = bytes("0A0000C7");
        p.dsecn = dsecn;
        p.ttlhop = 64;
        p.flags = flags;
        p.id = id;
        return p;
    }());
}
// An IPv6 record from a6 to b6, hop limit 64; when ext is given, main passes the type of its first
// header as nh.
std::shared_ptr<qipsa> rec6(iana_t nh, qarray<uint8_t> ext, uint8_t dsecn = 0, uint32_t label = 0) {
    return std::make_shared<qipsa>([&] {
        qipsa::params p;
        p.version = IPV6;
        p.nh = nh;
        p.source = bytes(a6);
        p.destination = bytes(b6);
        p.exthdr = ext;
        p.dsecn = dsecn;
        p.ttlhop = 64;
        p.label = label;
        return p;
    }());
}

}  // namespace

int main() {
    uint32_t st = 0;
    // IPv4, UDP and TCP, several sizes (odd lengths test the last-byte rule).
    for (uint32_t n : {0u, 1u, 37u, 1400u}) {
        auto p = udp(n, static_cast<uint16_t>(50000 + n));
        auto pkt = encap(rec4(UDP, 0xB8, 2, static_cast<uint16_t>(n)), p, st);
        emit("v4-udp-" + std::to_string(n), "UDP", p, pkt, st);
    }
    for (uint32_t n : {0u, 13u, 1000u}) {
        auto p = tcp(n, static_cast<uint16_t>(51000 + n));
        auto pkt = encap(rec4(TCP, 0, 0, 0xFFFF), p, st);
        emit("v4-tcp-" + std::to_string(n), "TCP", p, pkt, st);
    }
    // IPv6 without extension headers.
    for (uint32_t n : {0u, 51u, 1300u}) {
        auto p = udp(n, static_cast<uint16_t>(52000 + n));
        // Traffic class 0xAB and flow label 0x12345, which fits the 20-bit field, are set only on
        // the UDP cases.
        emit("v6-udp-" + std::to_string(n), "UDP", p, encap(rec6(UDP, {}, 0xAB, 0x12345), p, st), st);
        auto t = tcp(n, static_cast<uint16_t>(53000 + n));
        emit("v6-tcp-" + std::to_string(n), "TCP", t, encap(rec6(TCP, {}), t, st), st);
    }

    // IPv6 with extension headers built by the engine's own builder.
    auto probe_sa = rec6(UDP, {});
    // This engine only builds extension headers; its record never carries a packet.
    qip probe(probe_sa);
    auto padn = bytes("0104000000000000");
    auto none = qarray<uint8_t>();
    {
        // The record's nh HOPOPT names the first header, which names destination options, which
        // name UDP.
        qarray<uint8_t> ext = probe.format_exthdr(IPV6_OPTS, IPV6_OPTS, padn, 0, 0);  // hop-by-hop
        ext.append(probe.format_exthdr(IPV6_OPTS, UDP, none, 0, 0));                  // destination options
        auto p = udp(77, 54000);
        emit("v6-hbh-dst-udp", "UDP", p, encap(rec6(HOPOPT, ext), p, st), st);
    }
    {
        auto id = bytes("12345678");
        auto ext = probe.format_exthdr(IPV6_FRAG, TCP, id, 0, 0);  // atomic fragment
        auto t = tcp(99, 54001);
        emit("v6-frag-tcp", "TCP", t, encap(rec6(IPV6_FRAG, ext), t, st), st);
    }
    qarray<uint8_t> routed;
    {
        auto addrs = bytes(r1 + r2);
        // The last argument, 2, matches the sl2 of the case name.
        auto ext = probe.format_exthdr(IPV6_ROUTE, UDP, addrs, 0, 2);
        auto p = udp(40, 54002);
        routed = encap(rec6(IPV6_ROUTE, ext), p, st);
        emit("v6-route-sl2-udp", "UDP", p, routed, st);

        // One hop further: the forwarded packet still carries a valid checksum.
        auto rx = rec6(IPV6_ROUTE, {});
        // The same routing record turned to DECAP stands for the next hop; its output is emitted
        // with this engine's own status.
        rx->set_field<direction_t>(DIRECTION, DECAP);
        qip hop(rx);
        bytes_ptr in = std::make_shared<qarray<uint8_t>>(routed);
        bytes_ptr out = std::make_shared<qarray<uint8_t>>();
        hop.decap_packet(in, out);
        emit("v6-route-forwarded-udp", "UDP", p, *out, hop.get_status());
    }
    {
        auto addrs = bytes(r1);
        auto ext = probe.format_exthdr(IPV6_ROUTE, TCP, addrs, 0, 0);
        auto t = tcp(12, 54003);
        emit("v6-route-sl0-tcp", "TCP", t, encap(rec6(IPV6_ROUTE, ext), t, st), st);
    }
    // Jumbograms (RFC 2675), TCP.
    for (uint32_t n : {70000u, 65536u}) {
        // n - 20 data bytes make an n-byte segment; both sizes exceed 65535, the most the 16-bit
        // payload length can hold, and 65536 is the smallest such size.
        auto t = tcp(n - 20, 55000);
        emit("v6-jumbo-tcp-" + std::to_string(n), "TCP", t, encap(rec6(TCP, {}), t, st), st);
    }
    std::cout.flush();
    return failures ? 1 : 0;
}
