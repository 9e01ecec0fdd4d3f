// RSA and DSA through qrsa and qdsa for the python3-cryptography oracles.
// Reads one command a line and answers one line each (hex, "-" for empty):
//   gen BITS                    a key pair from the engine: "<PKCS #8 hex> <X.509 hex>"
//   key PKCS8HEX                the pair used from now on (the public key derived): "ok"
//   sign PAD MSG                RSA (PAD PKCS15 or PSS) or DSA (PAD -): the signature
//   verify PAD MSG SIG          the engine's status word after verifying MSG followed by SIG
//   encrypt ENC MSG             RSA (ENC PKCS or OAEP_SHA): the ciphertext
//   decrypt ENC CT              "<status> <plaintext>"
// The first argument names the kind: rsa or dsa.
#include <crypto++/filters.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qdsa.h"
#include "qrsa.h"

using namespace Quorvex;
using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

namespace {

std::string hex(const bytes_ptr& b) { return !b || b->empty() ? "-" : b->to_string(false, 0, false); }
bytes_ptr unhex(const std::string& text) {
    return std::make_shared<bytes>(text == "-" ? std::string() : text, BIG, false);
}
template <class Key>
Key decoded(const std::string& text) {
    auto der = unhex(text);
    CryptoPP::StringSource src(der->get_ptr(), der->get_size(), true);
    Key key;
    key.BERDecode(src);
    return key;
}

struct Rsa {
    std::shared_ptr<qrsasa> sa = std::make_shared<qrsasa>(1024, PKISIGN, PKCS15, PKCS);
    std::string gen(int bits) {
        std::shared_ptr<InterfaceVx::qlogger> none;
        qrsa engine(bits, PKCS15, none);
        std::shared_ptr<qrsasa> fresh;
        engine.get_security(fresh);
        return qrsasa::der_text(fresh->get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY)) + " " +
               qrsasa::der_text(fresh->get_field<CryptoPP::RSAFunction>(PUBKEY));
    }
    void key(const std::string& text) {
        auto prv = decoded<CryptoPP::InvertibleRSAFunction>(text);
        CryptoPP::RSAFunction pub;
        pub.Initialize(prv.GetModulus(), prv.GetPublicExponent());
        sa = std::make_shared<qrsasa>(static_cast<int>(prv.GetModulus().BitCount()), PKISIGN, PKCS15, PKCS,
                                      prv, pub);
    }
    qrsa engine(const std::string& pad, const std::string& enc) {
        sa->set_field<rsapadtype_t>(RSAPAD, pad == "PSS" ? PSS : PKCS15);
        sa->set_field<rsaenc_t>(RSAENC, enc == "OAEP_SHA" ? OAEP_SHA : PKCS);
        return qrsa(sa);
    }
};

struct Dsa {
    std::shared_ptr<qdsasa> sa = std::make_shared<qdsasa>(1024, PKISIGN);
    std::string gen(int bits) {
        std::shared_ptr<InterfaceVx::qlogger> none;
        qdsa engine(bits, none);
        std::shared_ptr<qdsasa> fresh;
        engine.get_security(fresh);
        return qdsasa::der_text(fresh->get_field<qdsasa::prvkey_t>(PRVKEY)) + " " +
               qdsasa::der_text(fresh->get_field<qdsasa::pubkey_t>(PUBKEY));
    }
    void key(const std::string& text) {
        auto prv = decoded<qdsasa::prvkey_t>(text);
        qdsasa::pubkey_t pub;
        prv.MakePublicKey(pub);
        sa = std::make_shared<qdsasa>(1024, PKISIGN, prv, pub);
    }
    qdsa engine(const std::string&, const std::string&) { return qdsa(sa); }
};

template <class Kind>
int run() {
    Kind kind;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string op, a, b, c;
        words >> op >> a >> b >> c;
        if (op == "gen") {
            std::cout << kind.gen(std::stoi(a)) << "\n";
        } else if (op == "key") {
            kind.key(a);
            std::cout << "ok\n";
        } else if (op == "sign") {
            auto e = kind.engine(a, "");
            auto in = unhex(b);
            bytes_ptr out;
            e.sign(in, out);
            std::cout << hex(out) << "\n";
        } else if (op == "verify") {
            auto e = kind.engine(a, "");
            auto in = unhex(b);
            in->append(*unhex(c));
            e.verify(in);
            std::cout << std::hex << e.get_status() << std::dec << "\n";
        } else if constexpr (std::is_same_v<Kind, Rsa>) {
            auto e = kind.engine("", a);
            auto in = unhex(b);
            bytes_ptr out;
            if (op == "encrypt") {
                e.encrypt(in, out);
                std::cout << hex(out) << "\n";
            } else {
                e.decrypt(in, out);
                std::cout << std::hex << e.get_status() << std::dec << " " << hex(out) << "\n";
            }
        }
        std::cout.flush();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind == "rsa") return run<Rsa>();
    if (kind == "dsa") return run<Dsa>();
    std::cerr << "usage: pk_oracle rsa|dsa < commands" << std::endl;
    return 2;
}
