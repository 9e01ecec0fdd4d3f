// Runs the engines that put a UDP header into an IPv6 packet, for
// tests/oracles/jumbo_udp_check.py. One request a line on standard input:
//
//   udp <payload>                        UDP engine, ports 50000 -> 4500
//   ip encap|decap <packet or segment>   IP engine, IPv6, next header UDP, jumbograms allowed
//   esp encap|decap <nat> <packet>       IPsec tunnel over IPv6, next header UDP, NULL_CIPHER
//                                        without ICV (the inner datagram travels in clear),
//                                        NAT traversal with its checksum when <nat> is 1
//
// Byte strings are hex; the engines are set up as tests/support/jumbo_udp_engines.h
// says (its addresses and ports). Each answer is "<status word in hex> <output hex or ->".
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "jumbo_udp_engines.h"

namespace {

namespace jumbo = qvtest::jumbo_udp;

std::string said(const jumbo::answer& a) {
    char word[16];
    std::snprintf(word, sizeof word, "%08x", a.status);
    return std::string(word) + ' ' + (a.out.empty() ? std::string("-") : a.out.to_string(false, 0, false));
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
            std::cout << said(jumbo::udp(jumbo::from_hex(data))) << std::endl;
        } else if (engine == "ip") {
            words >> op >> data;
            std::cout << said(jumbo::ip(op == "encap", jumbo::from_hex(data))) << std::endl;
        } else if (engine == "esp") {
            words >> op >> nat >> data;
            std::cout << said(jumbo::esp(op == "encap", nat == "1", nat == "1", jumbo::from_hex(data))) << std::endl;
        } else {
            std::cerr << "jumbo_udp_oracle: unknown request " << engine << std::endl;
            return 2;
        }
    }
    return 0;
}
