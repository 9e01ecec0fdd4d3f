// IP header pieces shared by the engines that carry UDP/TCP inside IPv4/IPv6
// (the IP engine and the IPsec engine): transport pseudo-headers, the IPv6
// extension-header walk and type 0 routing-header forwarding.
//
// Everything here works on byte buffers with explicit sizes and reads no byte
// beyond them, so it is safe on packets received from a device under test.
#pragma once

#include <cstdint>

#include "qarray.h"

namespace Quorvex {
namespace iphdr {

constexpr uint32_t ipv4_header = 20;
constexpr uint32_t ipv6_header = 40;
constexpr uint8_t proto_tcp = 6;
constexpr uint8_t proto_udp = 17;

// Smallest segment whose checksum the IP layer fills in and checks: the UDP
// header (8 bytes) or the TCP header (20 bytes); 0 for any other protocol.
uint32_t transport_min(uint8_t proto);
// Place of that checksum in the segment: 6 for UDP, 16 for TCP.
uint32_t transport_sum_at(uint8_t proto);

// Pseudo-header followed by the segment, ready for the Internet checksum with
// the segment starting at 12 (IPv4, addr_len 4) or 40 (IPv6, addr_len 16).
// Length: the datagram's own length field for UDP, the segment's byte count for
// TCP (16 bits for IPv4, 32 bits for IPv6). A UDP datagram beyond 65535 bytes
// in IPv6 (a jumbogram's) has 0 in its length field and counts its real length
// here (RFC 2675): `udp_length`, the length its packet gives it, is taken when
// the field says 0 and it is beyond 65535. The segment must hold transport_min
// bytes.
qarray<uint8_t> pseudo_buffer(uint8_t proto, const uint8_t* src, const uint8_t* dst, uint32_t addr_len,
                              const qarray<uint8_t>& segment, uint64_t udp_length = 0);

// The length field a UDP datagram of `size` bytes carries: 0 beyond 65535
// (RFC 2675, a jumbogram's datagram).
uint16_t udp_length_field(uint64_t size);

// IPv6 multicast address (RFC 4291: first byte FF).
bool is_multicast(const uint8_t* addr16);

// One step of the extension-header walk over `p` (`remaining` bytes left) for
// the next-header value `nh`.
enum class ext_kind {
    upper,      // nh is not an extension header: the walk ends here
    header,     // an extension header of `len` bytes, followed by `next`
    route,      // a routing header with segments left: forwarding, not delivery
    nonext,     // no next header (59)
    truncated,  // the header's bytes, or those its length claims, are not all there
};
struct ext_step {
    ext_kind kind;
    uint32_t len;  // header bytes (header, route)
    uint8_t next;  // next header (header, route)
};
ext_step ext_header(uint8_t nh, const uint8_t* p, uint32_t remaining);

// Type 0 routing header with segments left (RFC 2460 4.4) at `off` of `packet`,
// whose fixed IPv6 header starts at byte 0. Decrements segments left, swaps the
// next address with the destination and decrements the hop limit. Returns
// ERR_NONE, or the error number: ERR_ROUTE_TYPE routing type not 0, ERR_EXT_LENGTH
// odd header length (or a header cut short), ERR_ROUTE_SEGMENTS segments left
// above the address count, ERR_ROUTE_MULTICAST multicast address, ERR_TTL_ZERO
// hop limit 1 or less. Changes made before an error stay in the packet.
uint32_t route0_forward(qarray<uint8_t>& packet, uint32_t off);

// The headers a sender places between the fixed header and the segment, walked
// from next header `nh`: `complete` when they end exactly at the end of `ext` on
// a protocol that is not an extension header (`upper`). `final_dst` is the last
// address of a type 0 routing header with segments left, which the IPv6
// pseudo-header uses as destination (RFC 8200 8.1); null when there is none.
struct chain {
    bool complete;
    uint8_t upper;
    const uint8_t* final_dst;
};
chain walk_chain(uint8_t nh, const qarray<uint8_t>& ext);

}  // namespace iphdr
}  // namespace Quorvex
