// Reads request lines on standard input and answers each with
// "<status hex> <output hex or ->", for tls13_check.py, which models the records:
//   encap <suite> <type> <seq> <key> <iv> <payload>   a record from qtls13
//   decap <suite> <type> <seq> <key> <iv> <record>    a record opened by qtls13
// "-" stands for an empty byte string; the tag length follows the suite.
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qtls13.h"

using namespace Quorvex;

namespace {
qarray<uint8_t> hex(const std::string& t) { return qarray<uint8_t>(t == "-" ? "" : t, BIG, false); }
}  // namespace

int main() {
    auto rand = std::make_shared<qrand>(1);
    std::string line, list = "NORMAL";
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string what, name, type_name, key, iv, data;
        uint64_t seq = 0;
        tls_ciphersuite_t suite;
        tlstype_t type;
        if (!(in >> what >> name >> type_name >> seq >> key >> iv >> data) ||
            !EnumString<tls_ciphersuite_t>::To(suite, name) || !EnumString<tlstype_t>::To(type, type_name)) {
            std::cerr << "bad request line: " << line << std::endl;
            return 2;
        }
        const uint32_t icvlen = name.find("CCM_8") != std::string::npos ? 8 : 16;
        auto k = std::make_shared<qarray<uint8_t>>(hex(key)), v = std::make_shared<qarray<uint8_t>>(hex(iv));
        auto record = std::make_shared<qtlsa13>([&] {
            qtlsa13::params p;
            p.direction = what == "encap" ? ENCAP : DECAP;
            p.suite = suite;
            p.type = type;
            p.seqnum = seq;
            p.icvlen = icvlen;
            p.iv = *v;
            p.ckeylen = k->get_size();
            p.cipherkey = *k;
            return p;
        }());
        qtls13 engine(rand, record, list);
        auto input = std::make_shared<qarray<uint8_t>>(hex(data)),
             output = std::make_shared<qarray<uint8_t>>();
        if (what == "encap")
            engine.encap_packet(input, output);
        else
            engine.decap_packet(input, output);
        char status[16];
        std::snprintf(status, sizeof status, "%08X", engine.get_status());
        std::cout << status << ' ' << (output->empty() ? "-" : output->to_string(false, 0, false)) << '\n';
    }
    return 0;
}
