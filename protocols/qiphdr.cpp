/*
 * Holds the IP header helpers that the ESP code shares: minimum transport sizes, pseudo-header
 * buffers for UDP/TCP checksums, one-step parsing of IPv6 extension headers, forwarding through a
 * type-0 routing header, and walking a whole extension chain. ext_header is the single step that
 * walk_chain repeats and that decapsulation calls directly. route0_forward changes the packet it
 * is given in place. pseudo_buffer builds a new array that starts with the pseudo-header and ends
 * with the segment.
 */
#include "qiphdr.h"

#include "qstatus.h"

namespace Quorvex {
namespace iphdr {

namespace {
// Next-header values that ext_header handles as extension headers; any other value ends the chain
// as an upper-layer protocol.
constexpr uint8_t hopopt = 0, route = 43, frag = 44, ah = 51, nonext = 59, opts = 60;

void put16(qarray<uint8_t>& b, uint32_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
}  // namespace

// UDP needs 8 bytes and TCP 20; 0 marks any other protocol, so callers also use the result as a
// yes/no test.
uint32_t transport_min(uint8_t proto) { return proto == proto_udp ? 8 : proto == proto_tcp ? 20 : 0; }

// Offset of the checksum field: 6 in UDP, and 16 for anything else, which is TCP's place.
uint32_t transport_sum_at(uint8_t proto) { return proto == proto_udp ? 6 : 16; }

// A size above 0xFFFF is written as 0, the value pseudo_buffer reads back as a jumbogram length.
uint16_t udp_length_field(uint64_t size) { return size > 0xFFFF ? 0 : static_cast<uint16_t>(size); }

qarray<uint8_t> pseudo_buffer(uint8_t proto, const uint8_t* src, const uint8_t* dst, uint32_t addr_len,
                              const qarray<uint8_t>& segment, uint64_t udp_length) {
    // The IPv4 pseudo-header has 12 bytes. The IPv6 one takes ipv6_header bytes, and the code
    // below writes up to byte 39.
    const uint32_t head = addr_len == 16 ? ipv6_header : 12;
    uint32_t length = segment.get_size();
    if (proto == proto_udp) {
        // UDP takes its length from the segment's own length field at bytes 4 and 5 (0x01, 0x00
        // gives 256), so the segment must hold at least 6 bytes.
        length = static_cast<uint32_t>(segment[4]) << 8 | segment[5];
        // A zero field over IPv6 with a caller length between 0x10000 and 0xFFFFFFFF is a
        // jumbogram: that length is used instead.
        if (length == 0 && addr_len == 16 && udp_length > 0xFFFF && udp_length <= 0xFFFFFFFFu)
            length = static_cast<uint32_t>(udp_length);
    }
    qarray<uint8_t> buf(head, BIG);
    for (uint32_t i = 0; i < addr_len; ++i) {
        buf[i] = src[i];
        buf[addr_len + i] = dst[i];
    }
    // IPv6 layout: addresses at 0 and 16, a 32-bit length at 32 to 35, and the next header at 39.
    // IPv4 layout: addresses at 0 and 4, the protocol at 9, and a 16-bit length at 10.
    if (addr_len == 16) {
        put16(buf, 32, length >> 16);
        put16(buf, 34, length);
        buf[39] = proto;
    } else {
        buf[9] = proto;
        put16(buf, 10, length);
    }
    buf.append(segment);
    return buf;
}

bool is_multicast(const uint8_t* addr16) { return addr16[0] == 0xFF; }

ext_step ext_header(uint8_t nh, const uint8_t* p, uint32_t remaining) {
    const ext_step cut{ext_kind::truncated, 0, 0};
    uint32_t len;
    switch (nh) {
        case hopopt:
        case opts:
            if (remaining < 2) return cut;
            // Length counts the 8-byte units after the first one: p[1] = 2 gives 24 bytes.
            len = (p[1] + 1u) * 8;
            break;
        case route:
            if (remaining < 4) return cut;
            len = (p[1] + 1u) * 8;
            // When segments are left, the kind is route, so the caller can forward the packet
            // instead of skipping the header.
            if (p[3] != 0) return {ext_kind::route, len, p[0]};
            break;
        case frag:
            // The fragment header always has 8 bytes; the length check below stands in for a
            // remaining check.
            len = 8;
            break;
        case ah:
            if (remaining < 2) return cut;
            // AH counts 4-byte units minus 2: p[1] = 4 gives 24 bytes.
            len = (p[1] + 2u) * 4;
            break;
        case nonext:
            return {ext_kind::nonext, 0, 0};
        default:
            return {ext_kind::upper, 0, 0};
    }
    if (len > remaining) return cut;
    return {ext_kind::header, len, p[0]};
}

uint32_t route0_forward(qarray<uint8_t>& packet, uint32_t off) {
    const uint32_t size = packet.get_size();
    if (size < ipv6_header || off > size || size - off < 4) return ERR_EXT_LENGTH;
    uint8_t* r = packet.get_ptr() + off;
    if (r[2] != 0) return ERR_ROUTE_TYPE;
    if (r[1] & 1) return ERR_EXT_LENGTH;
    // Each address takes two 8-byte units: r[1] = 6 gives 3 addresses.
    const uint32_t n = r[1] / 2u;
    uint32_t left = r[3];
    if (left > n) return ERR_ROUTE_SEGMENTS;
    if (8 + 16 * n > size - off) return ERR_EXT_LENGTH;
    r[3] = static_cast<uint8_t>(--left);
    // Example: n = 3 and left 2 gives left 1 and address index 1, at r + 24.
    uint8_t* next = r + 8 + 16 * (n - left - 1);
    uint8_t* dst = packet.get_ptr() + 24;
    if (is_multicast(next) || is_multicast(dst)) return ERR_ROUTE_MULTICAST;
    // The next hop becomes the destination (byte 24), and the old destination takes its place in
    // the list.
    for (uint32_t i = 0; i < 16; ++i) std::swap(next[i], dst[i]);
    uint8_t& hop = packet[7];
    // The hop limit is tested after the swap, so a packet with a hop limit of 1 or 0 returns the
    // error with its addresses already exchanged.
    if (hop <= 1) return ERR_TTL_ZERO;
    --hop;
    return ERR_NONE;
}

chain walk_chain(uint8_t nh, const qarray<uint8_t>& ext) {
    chain c{false, nh, nullptr};
    const uint32_t size = ext.get_size();
    uint32_t off = 0;
    for (;;) {
        const ext_step s = ext_header(c.upper, ext.get_ptr() + off, size - off);
        if (s.kind == ext_kind::upper) {
            // The chain is complete only when the upper-layer header starts exactly at the end of
            // ext.
            c.complete = off == size;
            return c;
        }
        // A truncated chain or No Next Header ends the walk with complete still false.
        if (s.kind != ext_kind::header && s.kind != ext_kind::route) return c;
        if (s.kind == ext_kind::route) {
            if (s.len > size - off) return c;
            const uint8_t* r = ext.get_ptr() + off;
            const uint32_t n = r[1] / 2u;
            // A type-0 route with addresses records its last address as the final destination,
            // pointing into ext.
            if (r[2] == 0 && n > 0) c.final_dst = r + 8 + 16 * (n - 1);
        }
        off += s.len;
        c.upper = s.next;
    }
}

}  // namespace iphdr
}  // namespace Quorvex
