// Reads request lines on standard input and answers each with one line of hex
// ("-" when the helper refused), for tls_kdf_check.py, which recomputes them:
//   prf <suite> <secret> <label> <seed> <length>   qtls::get_prf
//   hkdf <suite> <salt> <ikm> <info> <length>      qtls::hkdf_extract, then hkdf_expand
// "-" stands for an empty byte string.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qtls.h"

using namespace Quorvex;

namespace {
qarray<uint8_t> hex(const std::string& t) { return qarray<uint8_t>(t == "-" ? "" : t, BIG, false); }
}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string what, name, a, b, c;
        uint32_t length = 0;
        tls_ciphersuite_t suite;
        if (!(in >> what >> name >> a >> b >> c >> length) ||
            !EnumString<tls_ciphersuite_t>::To(suite, name)) {
            std::cerr << "bad request line: " << line << std::endl;
            return 2;
        }
        std::shared_ptr<qarray<uint8_t>> out;
        if (what == "prf") {
            qtls::get_prf(suite, hex(a), hex(b), hex(c), out, length);
        } else {
            qarray<uint8_t> salt = hex(a), ikm = hex(b);
            std::shared_ptr<qarray<uint8_t>> prk, info = std::make_shared<qarray<uint8_t>>(hex(c));
            qtls::hkdf_extract(suite, salt, ikm, prk);
            qtls::hkdf_expand(suite, length, prk, info, out);
        }
        std::cout << (out ? out->to_string(false, 0, false) : "-") << '\n';
    }
    return 0;
}
