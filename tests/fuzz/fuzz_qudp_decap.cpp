// Fuzz target of UDP decapsulation. The first byte chooses the receiving
// record (ports and MTU); the rest is the received datagram. Seeds: datagrams
// sent by the UDP engine.
#include "qudp.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

struct config {
    uint16_t src, dst;
    uint32_t mtu;
};
const config table[] = {{1234, 5678, 0}, {0, 0, 1500}, {53, 53, 64}, {0xFFFF, 1, 9000}};
constexpr std::size_t kConfigs = sizeof table / sizeof table[0];

std::shared_ptr<qudpsa> record_for(uint8_t choice, direction_t dir) {
    const config& c = table[choice % kConfigs];
    return std::make_shared<qudpsa>(dir, c.src, c.dst, c.mtu);
}

}  // namespace

namespace qvfuzz {

std::vector<input> seeds() {
    return seeds_by_choice(kConfigs, {0, 1, 2, 33, 200}, [](uint8_t c, uint32_t n) {
        auto sa = record_for(c, ENCAP);
        qudp udp(sa);
        return encap(udp, pattern(n));
    });
}

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto sa = record_for(data[0], DECAP);
    qudp udp(sa);
    uint32_t status = 0;
    const qarray<uint8_t> out = qvfuzz::decap_checked(udp, UDPP, data + 1, size - 1, &status);
    // A datagram that verifies hands out exactly what follows its header.
    if (status == 0) {
        qvfuzz::require(size - 1 >= 8 && out.get_size() <= size - 1 - 8, "payload longer than the datagram");
        for (uint32_t i = 0; i < out.get_size(); ++i)
            qvfuzz::require(out[i] == data[1 + 8 + i], "payload is not the datagram's");
    }
    return 0;
}
