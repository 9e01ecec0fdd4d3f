// Fuzz target of IPv4/IPv6 decapsulation. The first byte chooses the
// receiving record (version, next header, extension headers); the rest is the
// received packet. Seeds: UDP datagrams, TCP segments and plain payloads sent
// by the IP engine under each record, and a UDP jumbogram.
#include "../support/hex.h"
#include "qip.h"
#include "qudp.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;
using qvtest::hex;

namespace {

struct config {
    bool v6;
    iana_t nh;
    int ext;  // 0 none, 1 destination options + fragment, 2 routing with segments left
};

const config table[] = {
    {false, TCP, 0},   {false, UDP, 0},      {false, ICMP, 0},      {true, UDP, 0},        {true, TCP, 0},
    {true, ICMPV6, 0}, {true, IPV6_OPTS, 1}, {true, IPV6_ROUTE, 2}, {true, IPV6_NONXT, 0},
};
constexpr std::size_t kConfigs = sizeof table / sizeof table[0];

std::shared_ptr<qipsa> record_for(uint8_t choice, direction_t dir) {
    const config& c = table[choice % kConfigs];
    const qarray<uint8_t> src = c.v6 ? hex("20010DB8000000000000000000000001") : hex("C0A80001");
    const qarray<uint8_t> dst = c.v6 ? hex("20010DB8000000000000000000000002") : hex("C0A800C7");
    auto sa = std::make_shared<qipsa>([&] {
        qipsa::params p;
        p.direction = dir;
        p.version = c.v6 ? IPV6 : IPV4;
        p.nh = c.nh;
        p.source = src;
        p.destination = dst;
        p.ttlhop = 64;
        p.flags = c.v6 ? 0 : 2;
        p.id = 0x1234;
        return p;
    }());
    if (c.ext) {
        qip maker(sa);
        qarray<uint8_t> ext;
        if (c.ext == 1) {
            qarray<uint8_t> pad = hex("0104000000000000"), id = hex("00000007");
            ext = maker.format_exthdr(IPV6_OPTS, IPV6_FRAG, pad, 0, 0);
            ext.append(maker.format_exthdr(IPV6_FRAG, UDP, id, 0, 0));
        } else {
            qarray<uint8_t> addrs = hex("20010DB80000000000000000000000AA20010DB80000000000000000000000BB");
            ext = maker.format_exthdr(IPV6_ROUTE, UDP, addrs, 0, 2);
        }
        sa->set_field<qarray<uint8_t>>(EXTHDR, ext);
    }
    return sa;
}

qarray<uint8_t> udp_datagram(uint32_t n) {
    auto sa = std::make_shared<qudpsa>(ENCAP, 1234, 5678, 0);
    qudp udp(sa);
    return qvfuzz::encap(udp, qvfuzz::pattern(n));
}

qarray<uint8_t> tcp_segment(uint32_t n) {
    qarray<uint8_t> s = hex("04D2162E00000001000000005018FFFF00000000");
    s.append(qvfuzz::pattern(n));
    return s;
}

}  // namespace

namespace qvfuzz {

std::vector<input> seeds() {
    auto send = [](uint8_t c, uint32_t n) {
        const iana_t nh = table[c].ext ? UDP : table[c].nh;
        auto sa = record_for(c, ENCAP);
        qip ip(sa);
        return encap(ip, nh == UDP ? udp_datagram(n) : nh == TCP ? tcp_segment(n) : pattern(n));
    };
    std::vector<input> out = seeds_by_choice(kConfigs, {0, 1, 33, 300}, send);
    // A jumbogram carrying a UDP datagram beyond 65535 bytes, whose length
    // field says 0 (mutations cut it to 64 KiB: a jumbo length beyond the packet).
    for (uint8_t c = 0; c < kConfigs; ++c)
        if (table[c].v6 && table[c].nh == UDP && !table[c].ext) out.push_back(with_selector(c, send(c, 65600)));
    return out;
}

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto sa = record_for(data[0], DECAP);
    qip ip(sa);
    uint32_t status = 0;
    const qarray<uint8_t> out = qvfuzz::decap_checked(ip, IP, data + 1, size - 1, &status);
    qvfuzz::require(out.get_size() <= size - 1, "decapsulation gave more than it got");
    return 0;
}
