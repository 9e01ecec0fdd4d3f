// ECDSA through qecdsafp and qecdsaf2m for the python3-cryptography oracle.
// Reads one command a line and answers one line each (hex, "-" for empty):
//   gen CURVE             a fresh key pair from the engine: "<PKCS #8 hex> <X.509 hex>"
//   key CURVE PKCS8HEX    the pair used from now on, its public key derived: "<X.509 hex>"
//   pub CURVE X509HEX     the public key used from now on: "ok"
//   sign MSG              the engine's signature (r || s)
//   verify MSG SIG        the engine's status word after verifying MSG followed by SIG
// The hash is the one the curve's table pairs with it.
#include <crypto++/filters.h>
#include <crypto++/hex.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qecdsa.h"
#include "qkeytext.h"

using namespace Quorvex;
using bytes = qarray<uint8_t>;

namespace {

std::string hex(const bytes& b) { return b.empty() ? "-" : const_cast<bytes&>(b).to_string(false, 0, false); }
std::shared_ptr<bytes> unhex(const std::string& text) {
    return std::make_shared<bytes>(text == "-" ? std::string() : text, BIG, false);
}

template <class Key>
Key load(const std::string& text) {
    std::string der;
    CryptoPP::StringSource(text, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(der)));
    CryptoPP::StringSource source(der, true);
    Key key;
    key.Load(source);
    return key;
}

// The engine of the last key command, of either family.
struct session {
    std::shared_ptr<qsignature> engine;
    std::shared_ptr<qprotocol> protocol;
};

template <class EC, class Rec, class Eng>
bool answer(const std::string& cmd, const std::string& name, std::istringstream& words, session& s) {
    const ecdsa_curve* curve = nullptr;
    for (const ecdsa_curve& c : ecdsa_family<EC>::curves)
        if (name == c.name) curve = &c;
    if (!curve) return false;
    std::shared_ptr<Rec> sa;
    if (cmd == "gen") {
        std::shared_ptr<InterfaceVx::qlogger> none;
        Eng maker(curve->hash, curve->oid(), none);
        maker.get_security(sa);
        const ecdsa_slot slot = ecdsa_slot_of(curve->hash);
        std::cout << der_hex(sa->get_prvkey(slot)) << " " << der_hex(sa->get_pubkey(slot)) << "\n";
    } else {
        std::string text;
        words >> text;
        sa = std::make_shared<Rec>(PKISIGN, curve->hash, curve->oid());
        const ecdsa_slot slot = ecdsa_slot_of(curve->hash);
        if (cmd == "key") {
            const auto prv = load<typename Rec::prvkey_t>(text);
            typename Rec::pubkey_t pub;
            prv.MakePublicKey(pub);
            sa->set_prvkey(slot, prv);
            sa->set_pubkey(slot, pub);
            std::cout << der_hex(pub) << "\n";
        } else {
            sa->set_pubkey(slot, load<typename Rec::pubkey_t>(text));
            std::cout << "ok\n";
        }
    }
    auto engine = std::make_shared<Eng>(sa);
    s.engine = engine;
    s.protocol = engine;
    return true;
}

}  // namespace

int main() {
    session s;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string cmd, a, b;
        words >> cmd;
        if (cmd == "gen" || cmd == "key" || cmd == "pub") {
            words >> a;
            if (!answer<CryptoPP::ECP, qecdsafpsa, qecdsafp>(cmd, a, words, s) &&
                !answer<CryptoPP::EC2N, qecdsaf2msa, qecdsaf2m>(cmd, a, words, s)) {
                std::cerr << "unknown curve " << a << std::endl;
                return 1;
            }
        } else if (cmd == "sign" && s.engine) {
            words >> a;
            auto msg = unhex(a);
            std::shared_ptr<bytes> sig;
            s.engine->sign(msg, sig);
            std::cout << hex(*sig) << "\n";
        } else if (cmd == "verify" && s.engine) {
            words >> a >> b;
            auto signed_msg = unhex(a);
            signed_msg->append(*unhex(b));
            s.engine->verify(signed_msg);
            std::cout << std::hex << s.protocol->get_status() << std::dec << "\n";
        } else {
            std::cerr << "bad command: " << line << std::endl;
            return 1;
        }
        std::cout.flush();
    }
    return 0;
}
