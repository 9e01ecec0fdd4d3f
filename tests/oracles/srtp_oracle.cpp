// Protects and checks SRTP packets through qsrtp for srtp_model_check.py and
// srtp_libsrtp_check.py. Lines on standard input, hex values or "-" for none:
//   encap <profile> <seq> <roc> <ssrc> <key> <authkey> <salt> <mki> <exthdr> <csrc> <payload>
//   decap <profile> <seq> <roc> <ssrc> <key> <authkey> <salt> <mki> <exthdr> <csrc> <packet>
// (decap reads SEQ, SSRC, CSRC and the extension from the packet; the record's
// are not used), each optionally followed by
//   pad=<blksize>   the record pads (P flag) to that block size
//   last=<seq>      decap: the record's last number verified, under <roc>, instead
//                   of the one before the packet's (the receiver places the packet)
// Each gives one line: the packet or the payload in hex ("" when empty), or
// "status <hex>" when the engine refused.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qsrtp.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;

std::shared_ptr<bytes> from_hex(const std::string& text) {
    return std::make_shared<bytes>(text == "-" ? bytes() : bytes(text, BIG, false));
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, profile, key, authkey, salt, mki, ext, csrc, data;
        uint32_t seq = 0, roc = 0, ssrc = 0;
        if (!(in >> op >> profile >> seq >> roc >> ssrc >> key >> authkey >> salt >> mki >> ext >> csrc >>
              data))
            return 2;
        bool pad = false, placed = false;
        uint32_t blksize = 0, last = 0;
        for (std::string extra; in >> extra;) {
            if (extra.rfind("pad=", 0) == 0) {
                pad = true;
                blksize = static_cast<uint32_t>(std::stoul(extra.substr(4)));
            } else if (extra.rfind("last=", 0) == 0) {
                placed = true;
                last = static_cast<uint32_t>(std::stoul(extra.substr(5)));
            } else {
                return 2;
            }
        }
        srtpcipher_t cipher = NULL_SRTP;
        if (!EnumString<srtpcipher_t>::To(cipher, profile)) return 2;
        const bytes words_bytes = *from_hex(csrc);
        auto words = std::make_shared<qarray<uint32_t>>(words_bytes, BIG);
        const auto k = from_hex(key), a = from_hex(authkey), s = from_hex(salt), m = from_hex(mki),
                   x = from_hex(ext);
        auto sa = std::make_shared<qsrtpsa>([&] {
            qsrtpsa::params p;
            p.direction = op == "encap" ? ENCAP : DECAP;
            p.cipher = cipher;
            p.icvlen = 0u;
            p.blksize = blksize;
            p.seqnum = static_cast<uint16_t>(seq - 1);
            p.roc = roc;
            p.ssrc = ssrc;
            p.type = uint8_t{96};
            p.padding = pad;
            p.extension = !x->empty();
            p.exthdr = *x;
            p.mki = !m->empty();
            p.ckeylen = k->get_size();
            p.cipherkey = *k;
            p.akeylen = a->get_size();
            p.authkey = *a;
            p.saltlen = s->get_size();
            p.salt = *s;
            p.mkilen = m->get_size();
            p.mkidata = *m;
            p.cc = words->get_size();
            p.csrc = *words;
            return p;
        }());
        // The record holds the number before the packet's: encapsulation numbers
        // it SEQ, and decapsulation places it under ROC from there.
        if (seq == 0) sa->set_field<uint32_t>(ROC, roc - 1);
        if (placed) {
            sa->set_field<uint16_t>(SEQNUM, static_cast<uint16_t>(last));
            sa->set_field<uint32_t>(ROC, roc);
        }
        auto rand = std::make_shared<qrand>(1);
        std::string normal = "NORMAL";
        qsrtp engine(rand, sa, normal);
        auto input = from_hex(data);
        auto out = std::make_shared<bytes>();
        if (op == "encap")
            engine.encap_packet(input, out);
        else
            engine.decap_packet(input, out);
        if (engine.get_status() != 0)
            std::cout << "status " << std::hex << engine.get_status() << std::dec << '\n';
        else
            std::cout << out->to_string(false, 0, false) << '\n';
        std::cout.flush();
    }
    return 0;
}
