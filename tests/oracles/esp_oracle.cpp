// Runs the IPsec ESP engine for an outside checker (tests/oracles/esp_check.py).
//
//   esp_oracle <encap|decap> name=value ...
//
// Record settings (all optional): cipher, auth (enumeration names), key, authkey,
// salt, iv, src, dst (hex), icv, ivlen, spi, seq, ext, arlen, natsrc, natdst (decimal),
// mode (TUNNEL or TRANSPORT), ver (IPV4 or IPV6), nh (name), usext, nat, bypass
// (0 or 1). One engine serves every packet: standard input holds one packet in
// hex a line, standard output gets "<status word in hex> <output in hex>" a line.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "qipsec.h"

using namespace Quorvex;

namespace {

template <class E>
E name_of(const std::string& text) {
    E value{};
    if (!EnumString<E>::To(value, text)) {
        std::cerr << "esp_oracle: unknown name " << text << std::endl;
        std::exit(2);
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::string(argv[1]) != "encap" && std::string(argv[1]) != "decap")) {
        std::cerr << "usage: esp_oracle <encap|decap> name=value ..." << std::endl;
        return 2;
    }
    const bool send = std::string(argv[1]) == "encap";
    std::map<std::string, std::string> opt;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos) {
            std::cerr << "esp_oracle: expected name=value, got " << arg << std::endl;
            return 2;
        }
        opt[arg.substr(0, eq)] = arg.substr(eq + 1);
    }
    auto has = [&](const char* k) { return opt.count(k) != 0; };
    auto num = [&](const char* k) { return static_cast<uint32_t>(std::stoul(opt[k], nullptr, 0)); };
    auto hex = [&](const char* k) { return qarray<uint8_t>(opt[k], BIG, false); };

    auto sa = std::make_shared<qipsecsa>();
    sa->set_field<direction_t>(DIRECTION, send ? ENCAP : DECAP);
    if (has("cipher")) sa->set_field<cipher_t>(CIPHER, name_of<cipher_t>(opt["cipher"]));
    if (has("auth")) sa->set_field<auth_t>(AUTH, name_of<auth_t>(opt["auth"]));
    if (has("mode")) sa->set_field<ipmode_t>(MODE, name_of<ipmode_t>(opt["mode"]));
    if (has("ver")) sa->set_field<iana_t>(VERSION, name_of<iana_t>(opt["ver"]));
    if (has("nh")) sa->set_field<iana_t>(NH, name_of<iana_t>(opt["nh"]));
    sa->set_field<uint32_t>(HDRLEN, sa->get_field<iana_t>(VERSION) == IPV6 ? 40 : 20);
    const std::pair<const char*, field_t> arrays[] = {{"key", CIPHERKEY}, {"authkey", AUTHKEY},
                                                      {"salt", SALT},     {"iv", IV},
                                                      {"src", SOURCE},    {"dst", DESTINATION}};
    for (const auto& [k, f] : arrays)
        if (has(k)) sa->set_field<qarray<uint8_t>>(f, hex(k));
    const std::pair<const char*, field_t> numbers[] = {{"icv", ICVLEN},  {"spi", SPI},
                                                       {"seq", SEQNUM},  {"ext", EXTSEQNUM},
                                                       {"arlen", ARLEN}, {"ivlen", IVLEN}};
    for (const auto& [k, f] : numbers)
        if (has(k)) sa->set_field<uint32_t>(f, num(k));
    if (has("natsrc")) sa->set_field<uint16_t>(NATSRC, static_cast<uint16_t>(num("natsrc")));
    if (has("natdst")) sa->set_field<uint16_t>(NATDST, static_cast<uint16_t>(num("natdst")));
    if (has("usext")) sa->set_field<bool>(USEXT, num("usext") != 0);
    if (has("nat")) sa->set_field<bool>(NAT, num("nat") != 0);
    if (has("bypass") && num("bypass")) {
        sa->set_field<bool>(BYPASSDF, true);
        sa->set_field<bool>(BYPASSDSCP, true);
    }

    auto rand = std::make_shared<qrand>(has("seed") ? num("seed") : 1);
    std::string replay = "NORMAL";
    qipsec engine(rand, sa, replay);
    std::string line;
    while (std::getline(std::cin, line)) {
        auto in = std::make_shared<qarray<uint8_t>>(line, BIG, false);
        auto out = std::make_shared<qarray<uint8_t>>();
        send ? engine.encap_packet(in, out) : engine.decap_packet(in, out);
        char word[16];
        std::snprintf(word, sizeof word, "%08x", engine.get_status());
        std::cout << word << ' ' << out->to_string() << std::endl;
    }
    return 0;
}
