// Writes ICMP and ICMPv6 messages built by the ICMP engine, one a line:
//   <name> <payload hex or -> <message hex>
// for icmp_check.py, which rebuilds each with scapy and compares the checksums.
#include <iostream>
#include <memory>
#include <string>

#include "qicmp.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

bytes hex(const std::string& text) { return bytes(text, BIG, false); }
// Empty arrays print as "-" so that every output line keeps exactly three space-separated words.
std::string text(const bytes& a) { return a.empty() ? "-" : a.to_string(false, 0, false); }

// Builds a payload that depends only on n and seed; e.g. seed 14 gives bytes 42, 71, … and at i =
// 8 it gives (1834 + 232) ^ 1 = 2067, which truncates to 19.
bytes data(uint32_t n, uint32_t seed) {
    bytes a(n);
    for (uint32_t i = 0; i < n; ++i) a[i] = uint8_t((seed * 131 + i * 29) ^ (i >> 3));
    return a;
}

// Counts the messages the engine refused; main still writes the rest and exits 1 if any failed.
int failures = 0;

// Each message gets a fresh engine over its own record, so no state carries from one line to the
// next.
void emit(const std::string& name, std::shared_ptr<qicmpsa> record, uint32_t n, uint64_t ident = 0) {
    qicmp engine(record);
    // A nonzero ident is split in two: 0xBEEF0001 sets IDENTIFIER 0xBEEF and SEQNUM 1. Zero leaves
    // the record's own values.
    if (ident) {
        engine.set_field(IDENTIFIER, ident >> 16);
        engine.set_field(SEQNUM, ident & 0xFFFF);
    }
    // The seed is the name's length plus n, so two names of the same length and size get the same
    // payload.
    bytes_ptr in = std::make_shared<bytes>(data(n, uint32_t(name.size() + n)));
    bytes_ptr out = std::make_shared<bytes>();
    engine.encap_packet(in, out);
    // A refusal goes to standard error with its status text and produces no output line, so
    // standard output holds only built messages.
    if (engine.get_status() != 0) {
        std::cerr << name << ": " << str_status(engine.get_status()) << std::endl;
        ++failures;
        return;
    }
    std::cout << name << ' ' << text(*in) << ' ' << text(*out) << '\n';
}

}  // namespace

int main() {
    const bytes v4s = hex("C0A80001"), v4d = hex("0A0000FE");
    const bytes v6s = hex("FE800000000000000202B3FFFE1E8329"), v6d = hex("20010DB8000000000000000000000042");
    struct Kind {
        const char* name;
        icmpmsg_t msg;
        icmpcode_t code;
    };
    const Kind v4_kinds[] = {{"echo", ECHORQST, ECHORPLY},       {"reply", ECHORPLYMSG, ECHORPLY},
                             {"unreach", DESTUNRCH, NOPORT},     {"exceeded", TIMEXCEED, FRAGEXPIRE},
                             {"redirect", RDIRMSG, REDIRTOSH},   {"timestamp", TIMESTMP, ECHORPLY},
                             {"traceroute", TRACERTE, ECHORPLY}, {"parameter", BADIPHDR, BADLENGTH}};
    const Kind v6_kinds[] = {{"echo6", ECHORQSTV6, ECHORPLY},   {"reply6", ECHORPLYV6, ECHORPLY},
                             {"unreach6", NODEST, PORTUNREACH}, {"toobig6", PKTBIG, ECHORPLY},
                             {"hops6", TIMEOUT, FRAGTIME},      {"param6", PARAM, IPV6OPTERR},
                             {"private6", PRVTI2, ECHORPLY}};
    // Every size runs through both kind tables, giving 15 kinds × 5 sizes = 75 lines. The sizes
    // cover an empty payload, odd lengths and a large one.
    for (const uint32_t n : {0u, 1u, 8u, 63u, 1000u}) {
        for (const Kind& k : v4_kinds)
            emit(std::string(k.name) + "-" + std::to_string(n), std::make_shared<qicmpsa>([&] {
                     qicmpsa::params p;
                     p.direction = ENCAP;
                     p.message = k.msg;
                     p.code = k.code;
                     p.dsecn = 0x10;
                     p.ttl = 64;
                     p.flags = 2;
                     // The IPv4 identification changes with n, so lines of the same kind differ in
                     // more than the payload.
                     p.id = uint16_t(n * 7);
                     p.label = 0;
                     p.source = v4s;
                     p.destination = v4d;
                     return p;
                 }()),
                 n);
        for (const Kind& k : v6_kinds)
            emit(std::string(k.name) + "-" + std::to_string(n), std::make_shared<qicmpsa>([&] {
                     qicmpsa::params p;
                     p.direction = ENCAP;
                     p.version = ICMPV6;
                     p.message = k.msg;
                     p.code = k.code;
                     p.dsecn = 0x28;
                     p.id = 0;
                     // The flow label changes with n in the same way.
                     p.label = 0x12345 + n;
                     p.source = v6s;
                     p.destination = v6d;
                     return p;
                 }()),
                 n);
    }
    // Echo identifier and sequence number written into the template.
    emit("echo-ident", std::make_shared<qicmpsa>([&] {
             qicmpsa::params p;
             p.direction = ENCAP;
             p.message = ECHORQST;
             p.code = ECHORPLY;
             p.ttl = 64;
             p.id = 1;
             p.label = 0;
             p.source = v4s;
             p.destination = v4d;
             return p;
         }()),
         56, 0xBEEF0001);
    emit("echo6-ident", std::make_shared<qicmpsa>([&] {
             qicmpsa::params p;
             p.direction = ENCAP;
             p.version = ICMPV6;
             p.message = ECHORQSTV6;
             p.code = ECHORPLY;
             p.ttl = 64;
             p.id = 1;
             p.label = 0;
             p.source = v6s;
             p.destination = v6d;
             return p;
         }()),
         56, 0x42420009);
    // A nonzero exit tells the checker that at least one message was refused.
    return failures ? 1 : 0;
}
