// WiMAX MAC PDUs through qwimax for the python model. Reads one request a line
// from standard input and answers each with one line "<status hex> <bytes hex>":
//
//   E <cipher> <ec> <ci> <type> <eks> <cid> <key> <pn> <payload>   encapsulate
//   D <cipher> <ec> <ci> <type> <eks> <cid> <key> <pn> <pdu>       decapsulate
//
// cipher is AES_CCM or SM4_CCM; ec and ci are 0 or 1; numbers decimal, byte
// strings hex ("-" for none). Without a window the PDU carries the record's pn.
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qwimax.h"

using namespace Quorvex;

namespace {

qarray<uint8_t> bytes_of(const std::string& hex) {
    return hex == "-" ? qarray<uint8_t>() : qarray<uint8_t>(hex);
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, cipher_name, key, data;
        unsigned ec = 0, ci = 0, type = 0, eks = 0, cid = 0;
        uint32_t pn = 0;
        if (!(in >> op >> cipher_name >> ec >> ci >> type >> eks >> cid >> key >> pn >> data)) return 2;
        cipher_t cipher = AES_CCM;
        EnumString<cipher_t>::To(cipher, cipher_name);
        const bool encap = op == "E";
        auto k = std::make_shared<qarray<uint8_t>>(bytes_of(key));
        auto sa = std::make_shared<qwimaxsa>([&] {
            qwimaxsa::params p;
            p.direction = encap ? ENCAP : DECAP;
            p.cipher = cipher;
            p.type = static_cast<uint8_t>(type);
            p.eks = static_cast<uint8_t>(eks);
            p.cid = static_cast<uint16_t>(cid);
            p.pn = pn;
            p.ckeylen = k->get_size();
            p.cipherkey = *k;
            p.ec = ec != 0;
            p.ci = ci != 0;
            return p;
        }());
        auto rand = std::make_shared<qrand>(1);
        std::string normal = "NORMAL";
        qwimax engine(rand, sa, normal);
        auto i = std::make_shared<qarray<uint8_t>>(bytes_of(data));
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
