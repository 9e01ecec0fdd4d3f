// Fuzz target of TCP decapsulation. The first byte chooses the receiving
// engine's state (its low nibble, all ten states) and its record's receive
// window; the rest is the received segment. Besides the checks of every
// engine: a segment refused as malformed or damaged moves no sequence
// variable. Seeds: segments with each control-bit combination sent by the TCP
// engine at the receiver's RCV.NXT.
#include "qtcp.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

constexpr uint32_t kRcvNxt = 100;
const uint16_t windows[] = {4096, 0, 10, 0xFFFF};

std::shared_ptr<qtcpsa> receiver(uint8_t choice) {
    return std::make_shared<qtcpsa>([&] {
        qtcpsa::params p;
        p.direction = DECAP;
        p.source = 443;
        p.destination = 80;
        p.seqnum = kRcvNxt;
        p.acknum = 0;
        p.flags = 0x08;
        p.window = windows[(choice >> 4) & 3];
        return p;
    }());
}

qtcp::tcpstate_t state_of(uint8_t choice) { return static_cast<qtcp::tcpstate_t>((choice & 0x0F) % 10); }

}  // namespace

namespace qvfuzz {

std::vector<input> seeds() {
    std::vector<input> out;
    const uint8_t flags[] = {qtcp::ACK_BIT,
                             qtcp::SYN_BIT,
                             qtcp::SYN_BIT | qtcp::ACK_BIT,
                             qtcp::ACK_BIT | qtcp::PSH_BIT,
                             qtcp::FIN_BIT | qtcp::ACK_BIT,
                             qtcp::RST_BIT,
                             qtcp::URG_BIT | qtcp::ACK_BIT};
    const uint8_t states[] = {qtcp::LISTEN, qtcp::SYN_SENT, qtcp::ESTABLISHED, qtcp::ESTABLISHED | 0x10,
                              qtcp::ESTABLISHED | 0x20};
    for (uint8_t f : flags)
        for (uint32_t n : {0u, 5u, 120u}) {
            auto sa = std::make_shared<qtcpsa>([&] {
                qtcpsa::params p;
                p.source = 80;
                p.destination = 443;
                p.seqnum = kRcvNxt;
                p.acknum = 777;
                p.flags = f;
                p.window = 8192;
                return p;
            }());
            qtcp tcp(qtcp::ESTABLISHED, sa);
            const qarray<uint8_t> seg = encap(tcp, pattern(n));
            for (uint8_t s : states) out.push_back(with_selector(s, seg));
        }
    return out;
}

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto sa = receiver(data[0]);
    qtcp tcp(state_of(data[0]), sa);
    const uint32_t rcv_nxt = sa->get_field<uint32_t>(RCVNXT), snd_una = sa->get_field<uint32_t>(SNDUNA);
    const uint64_t state = tcp.get_field(STATE);
    uint32_t status = 0;
    qvfuzz::decap_checked(tcp, TCPP, data + 1, size - 1, &status);
    const uint32_t error = status_error(status);
    if (error == 33 || error == 13) {
        qvfuzz::require(
            sa->get_field<uint32_t>(RCVNXT) == rcv_nxt && sa->get_field<uint32_t>(SNDUNA) == snd_una,
            "a refused segment moved the sequence variables");
        qvfuzz::require(tcp.get_field(STATE) == state, "a refused segment changed the state");
    }
    return 0;
}
