// The engines that put a UDP header into an IPv6 packet, set up for datagrams
// at and beyond 65535 bytes: the UDP engine (ports 50000 -> 4500), the IP
// engine (IPv6, next header UDP, jumbograms allowed) and an IPsec tunnel over
// IPv6 whose next header is UDP, NULL_CIPHER without ICV (the inner datagram
// travels in clear), optionally behind NAT traversal (ports 4500 -> 4501).
// Shared by tests/test_udp_jumbogram.cpp and the scapy judge's helper
// (tests/oracles/jumbo_udp_oracle.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qip.h"
#include "qipsec.h"
#include "qudp.h"

namespace qvtest {
namespace jumbo_udp {

using bytes = Quorvex::qarray<uint8_t>;

// The addresses of the IP and IPsec records, as hex.
inline const char* const kSource = "20010DB8000000000000000000000001";
inline const char* const kDestination = "20010DB80000000000000000000000B2";
constexpr uint16_t kSourcePort = 50000, kDestinationPort = 4500;
constexpr uint16_t kNatSourcePort = 4500, kNatDestinationPort = 4501;
constexpr uint32_t kSpi = 0x1000;

struct answer {
    uint32_t status;
    bytes out;
};

inline bytes from_hex(const std::string& text) { return bytes(text, Quorvex::BIG, false); }

template <class Engine>
answer run(Engine& engine, bool send, const bytes& data) {
    auto in = std::make_shared<bytes>(data), out = std::make_shared<bytes>();
    send ? engine.encap_packet(in, out) : engine.decap_packet(in, out);
    return {engine.get_status(), *out};
}

inline answer udp(const bytes& payload) {
    auto sa = std::make_shared<Quorvex::qudpsa>(Quorvex::ENCAP, kSourcePort, kDestinationPort, 0);
    Quorvex::qudp engine(sa);
    return run(engine, true, payload);
}

inline answer ip(bool send, const bytes& data) {
    Quorvex::qipsa::params p;
    p.direction = send ? Quorvex::ENCAP : Quorvex::DECAP;
    p.version = Quorvex::IPV6;
    p.nh = Quorvex::UDP;
    p.source = from_hex(kSource);
    p.destination = from_hex(kDestination);
    p.ttlhop = 64;
    p.nodejumbo = true;
    auto sa = std::make_shared<Quorvex::qipsa>(p);
    Quorvex::qip engine(sa);
    return run(engine, send, data);
}

// nat: behind NAT traversal; nchk: its UDP header carries a checksum.
inline answer esp(bool send, bool nat, bool nchk, const bytes& data) {
    using namespace Quorvex;
    auto sa = std::make_shared<qipsecsa>();
    sa->set_field<direction_t>(DIRECTION, send ? ENCAP : DECAP);
    sa->set_field<iana_t>(VERSION, IPV6);
    sa->set_field<ipmode_t>(MODE, TUNNEL);
    sa->set_field<iana_t>(NH, UDP);
    sa->set_field<uint32_t>(HDRLEN, 40);
    sa->set_field<cipher_t>(CIPHER, NULL_CIPHER);
    sa->set_field<auth_t>(AUTH, NULL_AUTH);
    sa->set_field<uint32_t>(ICVLEN, 0);
    sa->set_field<uint32_t>(IVLEN, 0);
    sa->set_field<bytes>(IV, bytes());
    sa->set_field<uint32_t>(SPI, kSpi);
    sa->set_field<bool>(USEXT, false);
    sa->set_field<bool>(BYPASSDF, true);
    sa->set_field<bool>(BYPASSDSCP, true);
    sa->set_field<bool>(NAT, nat);
    sa->set_field<bool>(NCHK, nchk);
    sa->set_field<uint16_t>(NATSRC, kNatSourcePort);
    sa->set_field<uint16_t>(NATDST, kNatDestinationPort);
    sa->set_field<bytes>(SOURCE, from_hex(kSource));
    sa->set_field<bytes>(DESTINATION, from_hex(kDestination));
    auto rand = std::make_shared<qrand>(1);
    std::string replay = "NORMAL";
    qipsec engine(rand, sa, replay);
    return run(engine, send, data);
}

}  // namespace jumbo_udp
}  // namespace qvtest
