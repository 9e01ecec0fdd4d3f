// Writes lines for xmss_check.py:
//   SIG <set> <h> <public key> <message or -> <signature>   signatures of each named parameter set
//       (h = 10 for XMSS_SHA2_10_256 and XMSS_SHA2_10_512, a height of 3 set by hand for the others),
//       the index advancing, and for the h = 10 sets the last leaf;
//   CHAIN <set> <start> <steps> <leaf> <chain> <x> <seed> <out>    WOTS+ chains on chosen inputs;
//   R <set> <SK_PRF> <idx> <r>  and  MP <set> <r> <root> <idx> <message> <M'>.
#include <iostream>
#include <memory>
#include <string>

#include "EnumString"
#include "qxmss.h"

using namespace Quorvex;

namespace {

using bytes = std::shared_ptr<qarray<uint8_t>>;

std::string hex(const qarray<uint8_t>& a) { return a.empty() ? "-" : a.to_string(); }

void sign_line(std::shared_ptr<qrand>& rand, std::shared_ptr<qxmssa>& record, uint32_t size) {
    qxmss engine(rand, record);
    bytes message = std::make_shared<qarray<uint8_t>>(rand->getbyte(size)), sig;
    engine.sign(message, sig);
    engine.get_security(record);
    std::cout << "SIG " << EnumString<xmss_algorithm_t>::From(record->get_field<xmss_algorithm_t>(AUTH))
              << ' ' << record->get_field<uint32_t>(TREEHEIGHT) << ' '
              << hex(record->get_field<qarray<uint8_t>>(PUBKEY)) << ' ' << hex(*message) << ' ' << hex(*sig)
              << '\n';
}

}  // namespace

int main() {
    auto rand = std::make_shared<qrand>(2026);
    const xmss_algorithm_t sets[] = {XMSS_SHA2_10_256,  XMSS_SHA2_16_256,  XMSS_SHA2_20_256,
                                     XMSS_SHA2_10_512,  XMSS_SHA2_16_512,  XMSS_SHA2_20_512,
                                     XMSS_SHAKE_10_256, XMSS_SHAKE_16_256, XMSS_SHAKE_20_256,
                                     XMSS_SHAKE_10_512, XMSS_SHAKE_16_512, XMSS_SHAKE_20_512};
    for (xmss_algorithm_t alg : sets) {
        const bool full = alg == XMSS_SHA2_10_256 || alg == XMSS_SHA2_10_512;
        auto record = std::make_shared<qxmssa>(PKISIGN, alg);
        if (!full) record->set_field<uint32_t>(TREEHEIGHT, 3);
        {
            qxmss engine(rand, record);
            engine.gen_keypair();
            if (engine.get_status() != 0x1E000207) return 1;
            engine.get_security(record);
        }
        for (uint32_t size : {0u, 1u, 200u}) sign_line(rand, record, size);
        if (full) {
            // the last leaf, index written by hand
            qarray<uint8_t> sk = record->get_field<qarray<uint8_t>>(PRVKEY);
            sk[2] = 0x03;
            sk[3] = 0xFF;
            record->set_field<qarray<uint8_t>>(PRVKEY, sk);
            sign_line(rand, record, 32);
        }

        // hand-built inputs for the steps the signature hides
        qxmss engine(rand, alg);
        const uint32_t n = qxmssa::n_of(alg);
        qwots ots(rand,
                  alg <= XMSS_SHA2_20_256    ? WOTSP_SHA2_256
                  : alg <= XMSS_SHA2_20_512  ? WOTSP_SHA2_512
                  : alg >= XMSS_SHAKE_10_256 ? WOTSP_SHAKE_256
                                             : WOTSP_SHAKE_512,
                  16);
        for (uint32_t start : {0u, 5u, 14u}) {
            qarray<uint8_t> x = rand->getbyte(n), seed = rand->getbyte(n);
            qxmssaddr adrs(OTS_ADDR, 0, 0, 77, start + 3, 0, 0);
            qarray<uint8_t> out = ots.chain(start, 15 - start, adrs, x, seed);
            std::cout << "CHAIN " << EnumString<xmss_algorithm_t>::From(alg) << ' ' << start << ' '
                      << 15 - start << " 77 " << start + 3 << ' ' << hex(x) << ' ' << hex(seed) << ' '
                      << hex(out) << '\n';
        }
        const uint32_t idx = 0x01020304;
        qarray<uint8_t> idxn(n, BIG);
        for (uint32_t i = 0; i < 4; ++i) idxn[n - 4 + i] = static_cast<uint8_t>(idx >> (24 - 8 * i));
        const qarray<uint8_t> prf = rand->getbyte(n), root = rand->getbyte(n), msg = rand->getbyte(45);
        const qarray<uint8_t> r = engine.randomiser(prf, idxn);
        std::cout << "R " << EnumString<xmss_algorithm_t>::From(alg) << ' ' << hex(prf) << ' ' << idx << ' '
                  << hex(r) << '\n';
        std::cout << "MP " << EnumString<xmss_algorithm_t>::From(alg) << ' ' << hex(r) << ' ' << hex(root)
                  << ' ' << idx << ' ' << hex(msg) << ' '
                  << hex(engine.digest(r, root, idxn, msg.begin(), msg.get_size())) << '\n';
    }
    return 0;
}
