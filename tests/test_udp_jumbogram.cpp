// UDP in IPv6 past 65535 bytes (RFC 2675, section 4): a datagram that long
// travels only in a jumbogram, its length field says 0 and its checksum counts
// the real length, 32 bits wide, in the pseudo-header. Through every engine
// that puts a UDP header into an IPv6 packet: the UDP engine, the IP engine,
// the inner datagram of an IPsec tunnel and its NAT traversal header, sending
// and receiving. The checksums are computed here, from the pseudo-header and
// the datagram, by a one's-complement sum of our own.
//
// NAT traversal's own UDP header is this system's form, not the RFC's: its
// checksum (nchk) covers the datagram alone, without a pseudo-header, and is
// 0 without nchk; its length field follows the RFC.
//
// tests/oracles/jumbo_udp_check.py judges the same engines with scapy.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jumbo_udp_engines.h"

namespace jumbo = qvtest::jumbo_udp;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint8_t kUdp = 17, kEsp = 50, kHopByHop = 0;
constexpr uint32_t kIpChecksumError = 0x0D0D, kIpsecChecksumError = 0x0E0D;  // status bits 31..16

// An ordinary datagram, the largest a length field counts (65535 bytes with
// its header), one byte beyond, and far beyond.
const uint32_t kSizes[] = {100, 65527, 65528, 70000};

Bytes of(const jumbo::bytes& a) { return Bytes(a.begin(), a.end()); }
jumbo::bytes arr(const Bytes& v) { return jumbo::bytes(v.data(), uint32_t(v.size())); }

const Bytes kSource = of(jumbo::from_hex(jumbo::kSource));
const Bytes kDestination = of(jumbo::from_hex(jumbo::kDestination));

Bytes payload(uint32_t n) {
    Bytes b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = uint8_t(i * 29 + (i >> 8) * 7 + n);
    return b;
}

void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v);
}
uint32_t get16(const Bytes& b, size_t at) { return uint32_t(b.at(at)) << 8 | b.at(at + 1); }
uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) << 16 | get16(b, at + 2); }
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 16-bit words of b added, b padded with a zero byte to an even length.
uint64_t words(const Bytes& b) {
    uint64_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 2) sum += uint32_t(b[i]) << 8 | (i + 1 < b.size() ? b[i + 1] : 0);
    return sum;
}

// The Internet checksum of a sum of words: folded, complemented, and 0 sent as FFFF.
uint32_t checksum_of(uint64_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    const uint32_t value = ~uint32_t(sum) & 0xFFFF;
    return value ? value : 0xFFFF;
}

Bytes without_checksum(Bytes datagram) {
    put16(datagram, 6, 0);
    return datagram;
}

// The UDP checksum under kSource and kDestination with `length` in the
// pseudo-header (RFC 8200, section 8.1: 32 bits, then three zero bytes and the
// next header).
uint32_t udp6_checksum(const Bytes& datagram, uint32_t length) {
    Bytes pseudo(8);
    put32(pseudo, 0, length);
    pseudo[7] = kUdp;
    return checksum_of(words(kSource) + words(kDestination) + words(pseudo) + words(without_checksum(datagram)));
}

// The checksum of the datagram alone: NAT traversal's, and the form in which
// the IP and IPsec receivers hand a datagram out.
uint32_t plain_checksum(const Bytes& datagram) { return checksum_of(words(without_checksum(datagram))); }

Bytes with_checksum(Bytes datagram, uint32_t value) {
    put16(datagram, 6, value);
    return datagram;
}

// What a UDP length field says of n bytes in IPv6.
uint32_t length_field(size_t n) { return n > 0xFFFF ? 0 : uint32_t(n); }

// A datagram as RFC 2675 has it: length field 0 past 65535 bytes, checksum
// over the real length; with `cut`, the checksum a sender that keeps a 16-bit
// length computes.
Bytes rfc_datagram(const Bytes& data, bool cut) {
    Bytes d(8);
    put16(d, 0, jumbo::kSourcePort);
    put16(d, 2, jumbo::kDestinationPort);
    d = cat(d, data);
    put16(d, 4, length_field(d.size()));
    return with_checksum(d, udp6_checksum(d, cut ? uint32_t(d.size() & 0xFFFF) : uint32_t(d.size())));
}

// The IPv6 header, and past 65535 bytes the hop-by-hop header with the jumbo
// payload option, in front of body.
Bytes ipv6(uint8_t next_header, const Bytes& body) {
    Bytes head(8);
    head[0] = 0x60;
    head[7] = 64;
    if (body.size() <= 0xFFFF) {
        put16(head, 4, uint32_t(body.size()));
        head[6] = next_header;
        return cat(cat(cat(head, kSource), kDestination), body);
    }
    head[6] = kHopByHop;
    Bytes hbh = {next_header, 0, 0xC2, 4, 0, 0, 0, 0};
    put32(hbh, 4, uint32_t(body.size() + 8));
    return cat(cat(cat(cat(head, kSource), kDestination), hbh), body);
}

// The bytes after a sent packet's IPv6 header (and its hop-by-hop header in a
// jumbogram), the packet's length fields checked against its size.
Bytes opened(const Bytes& packet, uint8_t next_header) {
    if (packet.size() < 48) {
        ADD_FAILURE() << "a packet of " << packet.size() << " bytes";
        return {};
    }
    const size_t body = packet.size() - 40;
    if (const uint32_t plen = get16(packet, 4)) {
        EXPECT_EQ(plen, body);
        EXPECT_EQ(packet[6], next_header);
        return Bytes(packet.begin() + 40, packet.end());
    }
    EXPECT_GT(body, 0xFFFFu) << "payload length 0 in a packet that needs no jumbogram";
    EXPECT_EQ(packet[6], kHopByHop);
    EXPECT_EQ(Bytes(packet.begin() + 40, packet.begin() + 44), (Bytes{next_header, 0, 0xC2, 4}));
    EXPECT_EQ(get32(packet, 44), body) << "jumbo payload length";
    return Bytes(packet.begin() + 48, packet.end());
}

// A datagram carried in a sent packet against the one the UDP engine made:
// its length field, and its checksum over the 32-bit real length.
void expect_rfc_datagram(const Bytes& carried, const Bytes& sent) {
    ASSERT_EQ(carried.size(), sent.size());
    EXPECT_EQ(get16(carried, 4), length_field(carried.size())) << "UDP length field";
    EXPECT_TRUE(std::equal(carried.begin(), carried.begin() + 6, sent.begin()) &&
                std::equal(carried.begin() + 8, carried.end(), sent.begin() + 8))
        << "the datagram carried is not the one handed in";
    EXPECT_EQ(get16(carried, 6), udp6_checksum(carried, uint32_t(carried.size()))) << "UDP checksum";
}

// ESP of NULL_CIPHER without ICV around a datagram (sequence number 1),
// padded to a multiple of 256 bytes as this system pads, behind NAT
// traversal's UDP header (checksum of its datagram alone) when nat.
Bytes esp_packet(const Bytes& datagram, bool nat) {
    Bytes head(8);
    put32(head, 0, jumbo::kSpi);
    put32(head, 4, 1);
    Bytes esp = cat(head, datagram);
    const size_t padlen = (256 - (datagram.size() + 2) % 256) % 256;
    for (size_t i = 1; i <= padlen; ++i) esp.push_back(uint8_t(i));
    esp.push_back(uint8_t(padlen));
    esp.push_back(kUdp);
    if (!nat) return ipv6(kEsp, esp);
    Bytes natt(8);
    put16(natt, 0, jumbo::kNatSourcePort);
    put16(natt, 2, jumbo::kNatDestinationPort);
    Bytes d = cat(natt, esp);
    put16(d, 4, length_field(d.size()));
    return ipv6(kUdp, with_checksum(d, plain_checksum(d)));
}

}  // namespace

// The control: past 65535 bytes the checksum tells the real length from one
// cut to 16 bits, so each check below sees a sender that cuts it.
TEST(UdpJumbogram, TheChecksumTellsTheRealLengthFromACutOne) {
    for (uint32_t n : kSizes) {
        const Bytes real = rfc_datagram(payload(n), false), cut = rfc_datagram(payload(n), true);
        EXPECT_EQ(real != cut, real.size() > 0xFFFF) << n;
    }
}

// Sending: the UDP engine writes length 0 past 65535 bytes; the IP engine and
// an IPsec tunnel (with and without NAT traversal) carry that datagram with
// the checksum over its real length, in a jumbogram that counts the packet;
// NAT traversal's header says 0 past 65535 bytes too.
TEST(UdpJumbogram, SentDatagramsSayLengthZeroAndCountTheRealLength) {
    for (uint32_t n : kSizes) {
        SCOPED_TRACE("payload " + std::to_string(n));
        const jumbo::answer made = jumbo::udp(arr(payload(n)));
        ASSERT_EQ(made.status, 0u);
        const Bytes sent = of(made.out);
        ASSERT_EQ(sent.size(), n + 8u);
        EXPECT_EQ(get16(sent, 4), length_field(sent.size())) << "UDP engine length field";

        const jumbo::answer by_ip = jumbo::ip(true, made.out);
        EXPECT_EQ(by_ip.status, 0u);
        {
            SCOPED_TRACE("IP engine");
            expect_rfc_datagram(opened(of(by_ip.out), kUdp), sent);
        }

        for (const auto& [nat, nchk] : {std::pair{false, false}, {true, true}, {true, false}}) {
            SCOPED_TRACE(std::string("IPsec tunnel") + (nat ? nchk ? ", NAT traversal" : ", NAT traversal without nchk" : ""));
            const jumbo::answer tunnel = jumbo::esp(true, nat, nchk, made.out);
            EXPECT_EQ(tunnel.status, 0u);
            Bytes rest = opened(of(tunnel.out), nat ? kUdp : kEsp);
            if (nat) {
                ASSERT_GE(rest.size(), 16u);
                EXPECT_EQ(get16(rest, 0), jumbo::kNatSourcePort);
                EXPECT_EQ(get16(rest, 2), jumbo::kNatDestinationPort);
                EXPECT_EQ(get16(rest, 4), length_field(rest.size())) << "NAT traversal length field";
                EXPECT_EQ(get16(rest, 6), nchk ? plain_checksum(rest) : 0u) << "NAT traversal checksum";
                rest.erase(rest.begin(), rest.begin() + 8);
            }
            ASSERT_GE(rest.size(), sent.size() + 10);
            EXPECT_EQ(get32(rest, 0), jumbo::kSpi);
            expect_rfc_datagram(Bytes(rest.begin() + 8, rest.begin() + 8 + sent.size()), sent);
            EXPECT_EQ(rest.back(), kUdp);
            EXPECT_EQ(rest.size() % 256, 8u) << "ESP padding";
        }
    }
}

// Receiving: a datagram as RFC 2675 has it is taken with status 0 from the IP
// engine and from an IPsec tunnel (with and without NAT traversal), handed out
// with its checksum over the datagram alone; the same datagram checksummed
// over a length cut to 16 bits is refused with a checksum error.
TEST(UdpJumbogram, ReceivedDatagramsAreJudgedByTheirRealLength) {
    for (uint32_t n : kSizes) {
        for (bool cut : {false, true}) {
            const Bytes datagram = rfc_datagram(payload(n), cut);
            if (cut && datagram.size() <= 0xFFFF) continue;
            SCOPED_TRACE("payload " + std::to_string(n) + (cut ? ", checksum over a cut length" : ""));
            const Bytes handed_out = with_checksum(datagram, plain_checksum(datagram));
            auto expect_judged = [&](const jumbo::answer& got, uint32_t error) {
                if (!cut) {
                    EXPECT_EQ(got.status, 0u);
                    EXPECT_TRUE(of(got.out) == handed_out) << of(got.out).size() << " bytes handed out";
                } else {
                    EXPECT_EQ(got.status >> 16, error) << std::hex << got.status;
                    EXPECT_FALSE(of(got.out) == handed_out) << "handed out as verified";
                }
            };
            {
                SCOPED_TRACE("IP engine");
                expect_judged(jumbo::ip(false, arr(ipv6(kUdp, datagram))), kIpChecksumError);
            }
            for (bool nat : {false, true}) {
                SCOPED_TRACE(nat ? "IPsec tunnel, NAT traversal" : "IPsec tunnel");
                expect_judged(jumbo::esp(false, nat, nat, arr(esp_packet(datagram, nat))), kIpsecChecksumError);
            }
        }
    }
}
