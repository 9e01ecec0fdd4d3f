// Reads requests on standard input, one a line, and answers each on one line
// through qikencrypt, for ikev2_sk_check.py, which checks them with an
// independent model. Hex fields; "-" is an empty array.
//   E <encr> <key> <salt> <input>        ENCAP: "<iv> <output> <input after>", or "FALSE"
//   D <encr> <key> <salt> <iv> <input>   DECAP: "TRUE <output>" or "FALSE <output>"
//   IE <integ> <key> <input>             integrity ENCAP: "<icv>", or "FALSE"
//   ID <integ> <key> <input>             integrity DECAP: "TRUE <input after>" or "FALSE <input after>"
// Both directions use the same key and salt (SKei = SKer, SKsi = SKsr, SKai = SKar).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qikencrypt.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;

bytes from_hex(const std::string& text) { return bytes(text == "-" ? "" : text, BIG, false); }
// Lower-case hex, as Python writes it.
std::string hex(const bytes& a) {
    std::string text = a.empty() ? "-" : a.to_string(false, 0, false);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The value of a transform name; unknown names end the program.
template <typename E>
E named(const std::string& name) {
    E value{};
    if (!EnumString<E>::To(value, name)) {
        std::cerr << "unknown transform: " << name << std::endl;
        std::exit(2);
    }
    return value;
}

}  // namespace

int main() {
    auto logger = std::make_shared<InterfaceVx::qlogger>("/dev/null", false, 0);
    auto rand = std::make_shared<qrand>(5282);
    qikencrypt ike(logger, rand);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op, transform, key, salt, iv_hex, data;
        in >> op >> transform >> key;
        if (op == "E" || op == "D") in >> salt;
        if (op == "D") in >> iv_hex;
        if (!(in >> data)) {
            std::cerr << "bad request line: " << line << std::endl;
            return 2;
        }
        auto sa = std::make_shared<qikev2sa>();
        bytes input = from_hex(data);
        if (op == "E" || op == "D") {
            sa->set_field<encr_id_t>(CIPHER, named<encr_id_t>(transform));
            sa->set_field<bytes>(SKei, from_hex(key));
            sa->set_field<bytes>(SKer, from_hex(key));
            sa->set_field<bytes>(SKsi, from_hex(salt));
            sa->set_field<bytes>(SKsr, from_hex(salt));
            auto out = std::make_shared<bytes>();
            auto iv = std::make_shared<bytes>(from_hex(iv_hex));
            const bool ok = ike.encrypt(op == "E" ? ENCAP : DECAP, sa, input, out, iv);
            if (op == "E")
                std::cout << (ok ? hex(*iv) + " " + hex(*out) + " " + hex(input) : "FALSE") << '\n';
            else
                std::cout << (ok ? "TRUE " : "FALSE ") << hex(*out) << '\n';
        } else {
            sa->set_field<integ_id_t>(INTEG, named<integ_id_t>(transform));
            sa->set_field<bytes>(SKai, from_hex(key));
            sa->set_field<bytes>(SKar, from_hex(key));
            std::shared_ptr<bytes> icv;
            const bool ok = ike.integrity(op == "IE" ? ENCAP : DECAP, sa, input, icv);
            if (op == "IE")
                std::cout << (ok ? hex(*icv) : "FALSE") << '\n';
            else
                std::cout << (ok ? "TRUE " : "FALSE ") << hex(input) << '\n';
        }
    }
    return 0;
}
