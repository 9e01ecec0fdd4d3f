// 802.11 frames and KDF outputs through qwifi for the python model. Reads one
// request a line from standard input and answers each with one line
// "<status hex> <bytes hex>":
//
//   E <cipher> <auth> <fc> <id> <a1> <a2> <a3> <seq> <a4> <qos> <htc> <keyid> <icvlen> <fcs> <spp> <key> <pn>
//   <payload> D ... the same fields ... <frame> K <alg> <key> <label> <context> <bits>
//
// cipher/auth/alg by name; numbers decimal; byte strings hex ("-" for none).
// Without a window a sent frame carries the record's pn + 1.
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qwifi.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;

std::shared_ptr<bytes> bytes_of(const std::string& hex) {
    return std::make_shared<bytes>(hex == "-" ? bytes() : bytes(hex));
}

void answer(uint32_t status, const bytes& out) {
    std::cout << std::hex << status << std::dec << " "
              << (out.empty() ? "-" : const_cast<bytes&>(out).to_string(false, 0, false)) << std::endl;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        if (op == "K") {
            std::string alg_name, key, label, context;
            uint32_t bits = 0;
            if (!(in >> alg_name >> key >> label >> context >> bits)) return 2;
            auth_t alg = NULL_AUTH;
            EnumString<auth_t>::To(alg, alg_name);
            auto k = bytes_of(key), l = bytes_of(label), c = bytes_of(context);
            std::shared_ptr<bytes> out;
            qwifi::kdf(alg, k, l, c, out, bits);
            answer(0, out ? *out : bytes());
            continue;
        }
        std::string cipher_name, auth_name, key, data;
        uint64_t fc = 0, id = 0, a1 = 0, a2 = 0, a3 = 0, seq = 0, a4 = 0, qos = 0, htc = 0, keyid = 0,
                 icvlen = 0, fcs = 0, spp = 0, pn = 0;
        if (!(in >> cipher_name >> auth_name >> fc >> id >> a1 >> a2 >> a3 >> seq >> a4 >> qos >> htc >>
              keyid >> icvlen >> fcs >> spp >> key >> pn >> data))
            return 2;
        cipher_t cipher = AES_CCM;
        auth_t auth = NULL_AUTH;
        EnumString<cipher_t>::To(cipher, cipher_name);
        EnumString<auth_t>::To(auth, auth_name);
        const bool encap = op == "E";
        auto k = bytes_of(key);
        auto sa = std::make_shared<qwifisa>([&] {
            qwifisa::params p;
            p.direction = encap ? ENCAP : DECAP;
            p.cipher = cipher;
            p.auth = auth;
            p.addr1 = a1;
            p.addr2 = a2;
            p.addr3 = a3;
            p.addr4 = a4;
            p.pn = pn;
            p.framectl = static_cast<uint16_t>(fc);
            p.id = static_cast<uint16_t>(id);
            p.seqctl = static_cast<uint16_t>(seq);
            p.qosctl = static_cast<uint16_t>(qos);
            p.htctl = static_cast<uint32_t>(htc);
            p.keyid = static_cast<uint8_t>(keyid);
            p.icvlen = static_cast<uint32_t>(icvlen);
            p.ckeylen = k->get_size();
            p.cipherkey = *k;
            p.fcs = fcs != 0;
            p.sppcap = spp != 0;
            return p;
        }());
        auto rand = std::make_shared<qrand>(1);
        std::string normal = "NORMAL";
        qwifi engine(rand, sa, normal);
        auto i = bytes_of(data);
        auto o = std::make_shared<bytes>();
        if (encap)
            engine.encap_packet(i, o);
        else
            engine.decap_packet(i, o);
        answer(engine.get_status(), *o);
    }
    return 0;
}
