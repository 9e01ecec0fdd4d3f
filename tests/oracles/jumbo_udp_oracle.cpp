// Runs the engines that put a UDP header into an IPv6 packet, for
// tests/oracles/jumbo_udp_check.py. One request a line on standard input:
//
//   udp <payload>                        UDP engine, ports 50000 -> 4500
//   ip encap|decap <packet or segment>   IP engine, IPv6, next header UDP, jumbograms allowed
//   esp encap|decap <nat> <packet>       IPsec tunnel over IPv6, next header UDP, NULL_CIPHER
//                                        without ICV (the inner datagram travels in clear),
//                                        NAT traversal with its checksum when <nat> is 1
//
// Byte strings are hex; the IP and IPsec records use the addresses of
// kSource and kDestination. Each answer is "<status word in hex> <output hex or ->".
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qip.h"
#include "qipsec.h"
#include "qudp.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

const char kSource[] = "20010DB8000000000000000000000001";
const char kDestination[] = "20010DB80000000000000000000000B2";

bytes from_hex(const std::string& text) { return bytes(text, BIG, false); }

std::string answer(uint32_t status, const bytes& out) {
    char word[16];
    std::snprintf(word, sizeof word, "%08x", status);
    return std::string(word) + ' ' + (out.empty() ? std::string("-") : out.to_string(false, 0, false));
}

std::string run_udp(const bytes& payload) {
    auto sa = std::make_shared<qudpsa>(ENCAP, 50000, 4500, 0);
    qudp engine(sa);
    bytes_ptr in = std::make_shared<bytes>(payload), out = std::make_shared<bytes>();
    engine.encap_packet(in, out);
    return answer(engine.get_status(), *out);
}

std::string run_ip(bool send, const bytes& data) {
    auto sa = std::make_shared<qipsa>([&] {
        qipsa::params p;
        p.direction = send ? ENCAP : DECAP;
        p.version = IPV6;
        p.nh = UDP;
        p.source = from_hex(kSource);
        p.destination = from_hex(kDestination);
        p.ttlhop = 64;
        p.nodejumbo = true;
        return p;
    }());
    qip engine(sa);
    bytes_ptr in = std::make_shared<bytes>(data), out = std::make_shared<bytes>();
    send ? engine.encap_packet(in, out) : engine.decap_packet(in, out);
    return answer(engine.get_status(), *out);
}

std::string run_esp(bool send, bool nat, const bytes& data) {
    auto sa = std::make_shared<qipsecsa>();
    sa->set_field<direction_t>(DIRECTION, send ? ENCAP : DECAP);
    sa->set_field<iana_t>(VERSION, IPV6);
    sa->set_field<ipmode_t>(MODE, TUNNEL);
    sa->set_field<iana_t>(NH, UDP);
    sa->set_field<uint32_t>(HDRLEN, 40);
    sa->set_field<cipher_t>(CIPHER, NULL_CIPHER);
    sa->set_field<auth_t>(AUTH, NULL_AUTH);
    sa->set_field<uint32_t>(ICVLEN, 0);
    sa->set_field<uint32_t>(IVLEN, 0);
    sa->set_field<bytes>(IV, bytes());
    sa->set_field<uint32_t>(SPI, 0x1000);
    sa->set_field<bool>(USEXT, false);
    sa->set_field<bool>(BYPASSDF, true);
    sa->set_field<bool>(BYPASSDSCP, true);
    sa->set_field<bool>(NAT, nat);
    sa->set_field<bool>(NCHK, nat);
    sa->set_field<uint16_t>(NATSRC, 4500);
    sa->set_field<uint16_t>(NATDST, 4501);
    sa->set_field<bytes>(SOURCE, from_hex(kSource));
    sa->set_field<bytes>(DESTINATION, from_hex(kDestination));
    auto rand = std::make_shared<qrand>(1);
    std::string replay = "NORMAL";
    qipsec engine(rand, sa, replay);
    bytes_ptr in = std::make_shared<bytes>(data), out = std::make_shared<bytes>();
    send ? engine.encap_packet(in, out) : engine.decap_packet(in, out);
    return answer(engine.get_status(), *out);
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string engine, op, nat, data;
        words >> engine;
        if (engine == "udp") {
            words >> data;
            std::cout << run_udp(from_hex(data)) << std::endl;
        } else if (engine == "ip") {
            words >> op >> data;
            std::cout << run_ip(op == "encap", from_hex(data)) << std::endl;
        } else if (engine == "esp") {
            words >> op >> nat >> data;
            std::cout << run_esp(op == "encap", nat == "1", from_hex(data)) << std::endl;
        } else {
            std::cerr << "jumbo_udp_oracle: unknown request " << engine << std::endl;
            return 2;
        }
    }
    return 0;
}
