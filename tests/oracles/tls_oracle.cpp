// Reads request lines on standard input and answers each with
// "<status hex> <output hex or ->", for tls_check.py, which models the records:
//   encap <suite> <ver> <seq> <epoch> <etm> <ivex> <icvlen> <key> <authkey> <iv> <salt> <payload>
//   decap <suite> <ver> <seq> <epoch> <etm> <ivex> <icvlen> <key> <authkey> <iv> <salt> <record>
// "-" stands for an empty byte string; etm and ivex are 0 or 1. The record has
// no window and no random IV, so every record is reproducible.
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qtls.h"

using namespace Quorvex;

namespace {
std::shared_ptr<qarray<uint8_t>> hex(const std::string& t) {
    return std::make_shared<qarray<uint8_t>>(t == "-" ? "" : t, BIG, false);
}
}  // namespace

int main() {
    auto rand = std::make_shared<qrand>(1);
    std::string line, list = "NORMAL";
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string what, name, ver_name, key, authkey, iv, salt, data;
        uint64_t seq = 0;
        uint32_t epoch = 0, icvlen = 0;
        int etm = 0, ivex = 0;
        tls_ciphersuite_t suite;
        tlsver_t ver;
        if (!(in >> what >> name >> ver_name >> seq >> epoch >> etm >> ivex >> icvlen >> key >> authkey >>
              iv >> salt >> data) ||
            !EnumString<tls_ciphersuite_t>::To(suite, name) || !EnumString<tlsver_t>::To(ver, ver_name)) {
            std::cerr << "bad request line: " << line << std::endl;
            return 2;
        }
        auto k = hex(key), a = hex(authkey), v = hex(iv), s = hex(salt);
        auto record = std::make_shared<qtlsa>([&] {
            qtlsa::params p;
            p.direction = what == "encap" ? ENCAP : DECAP;
            p.suite = suite;
            p.version = ver;
            p.epoch = uint16_t(epoch);
            p.seqnum = seq;
            p.icvlen = icvlen;
            p.ivlen = v->get_size();
            p.iv = *v;
            p.ckeylen = k->get_size();
            p.cipherkey = *k;
            p.akeylen = a->get_size();
            p.authkey = *a;
            p.saltlen = s->get_size();
            p.salt = *s;
            p.ivex = ivex != 0;
            p.encthenmac = etm != 0;
            return p;
        }());
        qtls engine(rand, record, list);
        auto input = hex(data), output = std::make_shared<qarray<uint8_t>>();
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
