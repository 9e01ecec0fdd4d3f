// Ed25519 through qecdsaed for the python3-cryptography oracle.
//   ed25519_oracle sign N   a fresh key pair, then N random messages with their signatures:
//                         "prvkey <DER hex>", "pubkey <DER hex>", then "<msg hex> <sig hex>" lines
//   ed25519_oracle verify   reads "<raw public key hex> <msg hex> <sig hex>" lines and prints
//                         the engine's status word for each, in hex
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "qecdsaed.h"

using namespace Quorvex;
using bytes = qarray<uint8_t>;

namespace {

std::string hex(const bytes& b) { return b.empty() ? "-" : const_cast<bytes&>(b).to_string(false, 0, false); }
std::shared_ptr<bytes> unhex(const std::string& text) {
    return std::make_shared<bytes>(text == "-" ? std::string() : text, BIG, false);
}

int sign(int count) {
    std::shared_ptr<InterfaceVx::qlogger> none;
    qecdsaed engine(HASH_SHA2_512, qecdsaedsa::curve25519(), none);
    std::cout << "prvkey " << qecdsaedsa::der_text(engine.get_field<CryptoPP::ed25519PrivateKey>(PRVKEY))
              << "\n";
    std::cout << "pubkey " << qecdsaedsa::der_text(engine.get_field<CryptoPP::ed25519PublicKey>(PUBKEY))
              << "\n";
    std::mt19937 gen(2026);
    for (int i = 0; i < count; ++i) {
        auto msg = std::make_shared<bytes>(static_cast<uint32_t>(gen() % 300));
        for (uint32_t j = 0; j < msg->get_size(); ++j) (*msg)[j] = static_cast<uint8_t>(gen());
        std::shared_ptr<bytes> sig;
        engine.sign(msg, sig);
        if (engine.get_status() != 0) return 1;
        std::cout << hex(*msg) << " " << hex(*sig) << "\n";
    }
    return 0;
}

int verify() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string pub, msg, sig;
        if (!(words >> pub >> msg >> sig)) continue;
        auto raw = unhex(pub);
        if (raw->get_size() != 32) return 1;
        auto sa = std::make_shared<qecdsaedsa>(PKIVERIFY, HASH_SHA2_512, qecdsaedsa::curve25519());
        sa->set_field<CryptoPP::ed25519Verifier>(EDDSA_VERIFYKEY, CryptoPP::ed25519Verifier(raw->get_ptr()));
        qecdsaed engine(sa);
        auto signed_msg = unhex(msg);
        signed_msg->append(*unhex(sig));
        engine.verify(signed_msg);
        std::cout << std::hex << engine.get_status() << std::dec << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sign" && argc > 2) return sign(std::stoi(argv[2]));
    if (mode == "verify") return verify();
    std::cerr << "usage: ed25519_oracle sign N | verify" << std::endl;
    return 2;
}
