// Writes TCP segments built by the TCP engine, each wrapped by this program in an
// IPv4 header with the transport checksum recomputed over the IPv4
// pseudo-header (the engine's own checksum covers the segment alone), one a line:
//   name=<n> sport=.. dport=.. seq=.. ack=.. flags=.. window=.. hdrlen=.. [mss=..] [wscale=..]
//   segment=<engine output, hex> packet=<IPv4 packet, hex>
// for tcp_check.py, which dissects them with scapy and tshark.
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "qiphdr.h"
#include "qtcp.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

const uint8_t src_addr[4] = {192, 0, 2, 1};
const uint8_t dst_addr[4] = {198, 51, 100, 2};

bytes data(uint32_t n, uint32_t seed) {
    bytes a(n);
    for (uint32_t i = 0; i < n; ++i) a[i] = static_cast<uint8_t>(seed * 131 + i * 29);
    return a;
}

uint32_t be(const bytes& b, uint32_t pos, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v = v << 8 | b[pos + i];
    return v;
}

// The segment behind a 20-byte IPv4 header, both checksums filled in.
bytes wrap(qtcp& eng, const bytes& segment) {
    bytes seg(segment);
    bytes pseudo = iphdr::pseudo_buffer(iphdr::proto_tcp, src_addr, dst_addr, 4, seg);
    bytes sum = eng.checksum(TCP, ENCAP, pseudo, 12);
    seg[16] = sum[0];
    seg[17] = sum[1];
    const uint32_t total = iphdr::ipv4_header + seg.get_size();
    bytes ip(
        "450000000001400040060000"
        "C0000201"
        "C6336402");
    ip[2] = static_cast<uint8_t>(total >> 8);
    ip[3] = static_cast<uint8_t>(total);
    bytes hsum = eng.checksum(IPV4, ENCAP, ip, 0);
    ip[10] = hsum[0];
    ip[11] = hsum[1];
    ip.append(seg);
    return ip;
}

int failures = 0;

void emit(const std::string& name, qtcp& eng, uint32_t payload_len, int mss = -1, int wscale = -1) {
    bytes_ptr in = std::make_shared<bytes>(data(payload_len, payload_len + 7));
    bytes_ptr out = std::make_shared<bytes>();
    eng.encap_packet(in, out);
    if (eng.get_status() != 0) {
        std::cerr << name << ": " << str_status(eng.get_status()) << std::endl;
        ++failures;
    }
    const bytes& s = *out;
    std::cout << "name=" << name << " sport=" << be(s, 0, 2) << " dport=" << be(s, 2, 2)
              << " seq=" << be(s, 4, 4) << " ack=" << be(s, 8, 4)
              << " flags=" << static_cast<unsigned>(s[13] & 0x3F) << " window=" << be(s, 14, 2)
              << " hdrlen=" << (s.get_size() - payload_len);
    if (mss >= 0) std::cout << " mss=" << mss;
    if (wscale >= 0) std::cout << " wscale=" << wscale;
    std::cout << " segment=" << s.to_string(false, 0, false)
              << " packet=" << wrap(eng, s).to_string(false, 0, false) << '\n';
}

std::shared_ptr<qtcpsa> record(uint32_t seq, uint32_t ack) {
    return std::make_shared<qtcpsa>([&] {
        qtcpsa::params p;
        p.source = 49152;
        p.destination = 443;
        p.seqnum = seq;
        p.acknum = ack;
        p.window = 64240;
        p.timeout = 0xFFFFF;
        return p;
    }());
}

}  // namespace

int main() {
    bytes mss = qtcp::to_array(uint16_t{1460}), ws("07"), none, ts("0001E24000000000");

    // Client SYN with the option set of a common stack, aligned to whole words.
    auto sa = record(0x9A3C0001, 0);
    qtcp client(qtcp::SYN_SENT, sa);
    client.add_option(qtcp::MSS, mss);
    client.add_option(qtcp::SACKPERM, none);
    client.add_option(qtcp::TSOPT, ts);
    client.add_option(qtcp::NOP, none);
    client.add_option(qtcp::WSOPT, ws);
    emit("syn-options", client, 0, 1460, 7);

    // Data in ESTABLISHED: even and odd lengths, sequence numbers advancing, one
    // across the 2^32 wrap.
    auto sa3 = record(0xFFFFFFC0, 0x12345678);
    qtcp est(qtcp::ESTABLISHED, sa3);
    for (uint32_t len : {100u, 33u, 1u, 1400u, 0u}) emit("data-" + std::to_string(len), est, len);

    // FIN from FIN_WAIT_1 and FIN+ACK from CLOSE_WAIT (states reached through set_field).
    for (auto [name, state] : {std::pair{"fin", qtcp::FIN_WAIT_1}, std::pair{"fin-ack", qtcp::CLOSE_WAIT}}) {
        auto closing_sa = record(5000, 6000);
        qtcp closing(qtcp::ESTABLISHED, closing_sa);
        closing.set_field(STATE, state);
        emit(name, closing, 0);
    }
    return failures ? 1 : 0;
}
