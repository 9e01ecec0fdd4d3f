// Fuzz target of ICMP and ICMPv6 decapsulation. The first byte chooses the
// receiving record (version, message type and code); the rest is the received
// IP packet carrying the message. Seeds: messages sent by the ICMP engine
// under each record.
#include "../support/hex.h"
#include "qicmp.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;
using qvtest::hex;

namespace {

struct config {
    bool v6;
    icmpmsg_t msg;
    icmpcode_t code;
};
const config table[] = {
    {false, ECHORQST, ECHORPLY},  {false, TIMESTMP, ECHORPLY}, {false, RSVD, NOPORT},
    {true, ECHORQSTV6, ECHORPLY}, {true, PKTBIG, ECHORPLY},
};
constexpr std::size_t kConfigs = sizeof table / sizeof table[0];

std::shared_ptr<qicmpsa> record_for(uint8_t choice) {
    const config& c = table[choice % kConfigs];
    if (c.v6)
        return std::make_shared<qicmpsa>(ENCAP, ICMPV6, c.msg, c.code, 0xB8, 255, 0, 0, 0, 0xABCDE,
                                         hex("20010DB8000000000000000000000001"),
                                         hex("20010DB80000000000000000000000FE"));
    return std::make_shared<qicmpsa>(ENCAP, ICMP, c.msg, c.code, 0x2E, 64, 2, 0x1ABC, 0x1234, 0,
                                     hex("C0A80001"), hex("C0A800FE"));
}

}  // namespace

namespace qvfuzz {

std::vector<input> seeds() {
    return seeds_by_choice(kConfigs, {0, 1, 33, 500}, [](uint8_t c, uint32_t n) {
        auto sa = record_for(c);
        qicmp icmp(sa);
        return encap(icmp, pattern(n));
    });
}

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto sa = record_for(data[0]);
    qicmp icmp(sa);
    qvfuzz::decap_checked(icmp, ICMPP, data + 1, size - 1);
    return 0;
}
