// MACsec frames through qmacsec for the scapy oracle. Reads one request a line
// from standard input and answers each with one line "<status hex> <bytes hex>":
//
//   E <mode> <tcian> <icvlen> <key> <sci> <ssci> <salt> <pn> <xpn> <user data>   encapsulate
//   D <mode> <tcian> <icvlen> <key> <sci> <ssci> <salt> <pn> <xpn> <frame>       decapsulate
//
// Numbers are decimal, byte strings hex ("-" for none). The record holds pn - 1
// and xpn, so the frame carries pn; addresses are the frame's first 12 bytes
// (for E, the first 12 bytes of the user data field, which are taken off).
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qmacsec.h"

using namespace Quorvex;

namespace {

qarray<uint8_t> bytes_of(const std::string& hex) {
    return hex == "-" ? qarray<uint8_t>() : qarray<uint8_t>(hex);
}

uint64_t address(const qarray<uint8_t>& a, uint32_t at) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < 6; ++i) v = v << 8 | a[at + i];
    return v;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, mode_name, key, salt, data;
        unsigned tcian = 0, icvlen = 0;
        uint64_t sci = 0;
        uint32_t ssci = 0, pn = 0, xpn = 0;
        if (!(in >> op >> mode_name >> tcian >> icvlen >> key >> sci >> ssci >> salt >> pn >> xpn >> data))
            return 2;
        macsecmode_t mode = AES_GCM_128;
        EnumString<macsecmode_t>::To(mode, mode_name);
        const bool encap = op == "E";
        qarray<uint8_t> bytes = bytes_of(data);
        if (bytes.get_size() < 12) return 2;
        const uint64_t dst = address(bytes, 0), src = address(bytes, 6);
        if (encap) bytes = bytes.extract(12, bytes.get_size() - 12);
        const direction_t dir = encap ? ENCAP : DECAP;
        auto k = std::make_shared<qarray<uint8_t>>(bytes_of(key));
        auto s = std::make_shared<qarray<uint8_t>>(bytes_of(salt));
        const bool usext = mode == AES_GCM_XPN_128 || mode == AES_GCM_XPN_256;
        auto sa = std::make_shared<qmacsecsa>([&] {
            qmacsecsa::params p;
            p.direction = dir;
            p.mode = mode;
            p.usext = usext;
            p.enreceive = !encap;
            p.entransmit = encap;
            p.tcian = static_cast<uint8_t>(tcian);
            p.pn = pn - 1;
            p.xpn = xpn;
            p.ssci = ssci;
            p.icvlen = icvlen;
            p.ckeylen = k->get_size();
            p.source = src;
            p.destination = dst;
            p.sci = sci;
            p.sakey = *k;
            p.salt = *s;
            return p;
        }());
        auto rand = std::make_shared<qrand>(1);
        std::string normal = "NORMAL";
        qmacsec engine(rand, sa, normal);
        auto i = std::make_shared<qarray<uint8_t>>(bytes);
        auto o = std::make_shared<qarray<uint8_t>>();
        if (encap)
            engine.encap_packet(i, o);
        else
            engine.decap_packet(i, o);
        std::cout << std::hex << engine.get_status() << " "
                  << (o->empty() ? "-" : o->to_string(false, 0, false)) << std::endl;
    }
    return 0;
}
