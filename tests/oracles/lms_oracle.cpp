// Writes "<algorithms> <public key hex> <message hex> <signature hex>" lines for
// lms_check.py: LMS key pairs of several LM-OTS types and heights, each
// signing a few messages in turn (leaf index advancing), one of them empty.
#include <iostream>
#include <memory>
#include <sstream>

#include "qlms.h"

using namespace Quorvex;

int main() {
    // One generator feeds both key generation and message bytes, so each draw moves the same
    // stream along.
    auto rand = std::make_shared<qrand>(2024);
    const std::pair<lms_algorithm_t, lmots_algorithm_t> sets[] = {{LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W1},
                                                                  {LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W2},
                                                                  {LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W4},
                                                                  {LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W8},
                                                                  {LMS_SHA256_M32_H10, LMOTS_SHA256_N32_W4}};
    // Engine output on cerr during key generation and on cout during signing goes into quiet, and
    // the saved buffers are put back, so standard output holds only result lines.
    std::ostringstream quiet;
    auto* saved_out = std::cout.rdbuf();
    auto* saved_err = std::cerr.rdbuf();
    for (auto [lms, ots] : sets) {
        std::cerr.rdbuf(quiet.rdbuf());
        qlms keygen(rand, lms, ots);
        keygen.gen_keypair();
        std::cerr.rdbuf(saved_err);
        // Any engine failure ends the run with status 1 before a line is written for it.
        if (keygen.get_status() != 0) return 1;
        std::shared_ptr<qlmsa> record;
        keygen.get_security(record);
        // The public key is read once per pair and repeated on each of its lines.
        const std::string pub = record->get_field<qarray<uint8_t>>(PUBKEY).to_string();
        for (uint32_t len : {0u, 1u, 100u}) {
            // A fresh engine per message starts from record, which get_security refreshes after
            // each signature so the next one uses the advanced state.
            qlms engine(rand, record);
            auto message = std::make_shared<qarray<uint8_t>>(rand->getbyte(len));
            std::shared_ptr<qarray<uint8_t>> signature;
            std::cout.rdbuf(quiet.rdbuf());
            engine.sign(message, signature);
            std::cout.rdbuf(saved_out);
            if (engine.get_status() != 0) return 1;
            engine.get_security(record);
            std::cout << EnumString<lms_algorithm_t>::From(lms) << '/'
                      << EnumString<lmots_algorithm_t>::From(ots) << ' ' << pub << ' '
                      << (len ? message->to_string() : "-") << ' ' << signature->to_string() << '\n';
        }
    }
    return 0;
}
