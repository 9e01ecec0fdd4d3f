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
        return std::make_shared<qicmpsa>([&] {
            qicmpsa::params p;
            p.direction = ENCAP;
            p.version = ICMPV6;
            p.message = c.msg;
            p.code = c.code;
            p.dsecn = 0xB8;
            p.id = 0;
            p.label = 0xABCDE;
            p.source = hex("20010DB8000000000000000000000001");
            p.destination = hex("20010DB80000000000000000000000FE");
            return p;
        }());
    return std::make_shared<qicmpsa>([&] {
        qicmpsa::params p;
        p.direction = ENCAP;
        p.message = c.msg;
        p.code = c.code;
        p.dsecn = 0x2E;
        p.ttl = 64;
        p.flags = 2;
        p.fragoff = 0x1ABC;
        p.id = 0x1234;
        p.label = 0;
        p.source = hex("C0A80001");
        p.destination = hex("C0A800FE");
        return p;
    }());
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
