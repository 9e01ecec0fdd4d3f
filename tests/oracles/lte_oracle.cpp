// LTE PDUs through qlte for the python model. Reads one request a line from
// standard input and answers each with one line
// "<status hex> <bytes hex> <SEQNUM> <HFNI>" (the record after the call):
//
//   E <type> <cipher> <auth> <snlen> <datactrl> <pdutype> <dir> <bearer> <hfni> <seqnum>
//     <hrw> <nmp> <pgkindex> <ptkindent> <bitmap> <sufi> <pollbit> <ext> <hdrext> <key> <payload>
//   D ... the same fields ... <pdu>
//
// type is LTE or RLC, cipher and auth are names, dir UPLINK or DOWNLINK;
// numbers decimal, byte strings hex ("-" for none). The integrity key is the
// ciphering key.
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qlte.h"

using namespace Quorvex;

namespace {

qarray<uint8_t> bytes_of(const std::string& hex) {
    return hex == "-" ? qarray<uint8_t>() : qarray<uint8_t>(hex);
}

std::string hex_of(const qarray<uint8_t>& a) { return a.empty() ? "-" : a.to_string(false, 0, false); }

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, type_name, cipher_name, auth_name, dir_name, bitmap, sufi, key, data;
        int snlen = 0;
        unsigned datactrl = 0, pdutype = 0, bearer = 0, pgk = 0, ptk = 0, poll = 0, ext = 0, hdrext = 0;
        uint32_t hfni = 0, seqnum = 0, hrw = 0, nmp = 0;
        if (!(in >> op >> type_name >> cipher_name >> auth_name >> snlen >> datactrl >> pdutype >> dir_name >>
              bearer >> hfni >> seqnum >> hrw >> nmp >> pgk >> ptk >> bitmap >> sufi >> poll >> ext >>
              hdrext >> key >> data))
            return 2;
        protocol_t type = LTE;
        cipher_t cipher = NULL_CIPHER;
        auth_t auth = NULL_AUTH;
        direction_t dir = UPLINK;
        EnumString<protocol_t>::To(type, type_name);
        EnumString<cipher_t>::To(cipher, cipher_name);
        EnumString<auth_t>::To(auth, auth_name);
        EnumString<direction_t>::To(dir, dir_name);
        auto k = std::make_shared<qarray<uint8_t>>(bytes_of(key));
        auto sa = std::make_shared<qltesa>([&] {
            qltesa::params p;
            p.direction = dir;
            p.type = type;
            p.cipher = cipher;
            p.auth = auth;
            p.snlen = snlen;
            p.datactrl = datactrl != 0;
            p.pollbit = poll != 0;
            p.extension = ext != 0;
            p.pdutype = static_cast<uint8_t>(pdutype);
            p.hdrext = static_cast<uint8_t>(hdrext);
            p.pgkindex = static_cast<uint8_t>(pgk);
            p.bearer = static_cast<uint8_t>(bearer);
            p.ptkindent = static_cast<uint16_t>(ptk);
            p.seqnum = seqnum;
            p.hfni = hfni;
            p.nmp = nmp;
            p.hrw = hrw;
            p.ckeylen = k->get_size();
            p.akeylen = k->get_size();
            p.sufi = bytes_of(sufi);
            p.bitmap = bytes_of(bitmap);
            p.cipherkey = *k;
            p.authkey = *k;
            return p;
        }());
        auto rand = std::make_shared<qrand>(1);
        std::string normal = "NORMAL";
        qlte engine(rand, sa, normal);
        auto i = std::make_shared<qarray<uint8_t>>(bytes_of(data));
        auto o = std::make_shared<qarray<uint8_t>>();
        if (op == "E")
            engine.encap_packet(i, o);
        else
            engine.decap_packet(i, o);
        std::cout << std::hex << engine.get_status() << std::dec << " " << hex_of(*o) << " "
                  << sa->get_field<uint32_t>(SEQNUM) << " " << sa->get_field<uint32_t>(HFNI) << std::endl;
    }
    return 0;
}
