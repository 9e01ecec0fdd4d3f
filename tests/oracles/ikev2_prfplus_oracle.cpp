// Reads lines "<prf name> <key hex> <seed hex> <length>" on standard input and
// writes prf+ of each, as hex ("-" when refused, "" for length 0), one a line,
// for ikev2_prfplus_check.py, which recomputes them independently.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qikeprf.h"

using namespace Quorvex;

int main() {
    qikeprf prf;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string name, key_hex, seed_hex;
        uint32_t length = 0;
        if (!(in >> name >> key_hex >> seed_hex >> length)) {
            std::cerr << "bad request line: " << line << std::endl;
            return 2;
        }
        prf_id_t id;
        if (!EnumString<prf_id_t>::To(id, name)) {
            std::cerr << "unknown PRF: " << name << std::endl;
            return 2;
        }
        // "-" stands for an empty key or seed.
        qarray<uint8_t> key(key_hex == "-" ? "" : key_hex, BIG, false);
        qarray<uint8_t> seed(seed_hex == "-" ? "" : seed_hex, BIG, false);
        std::shared_ptr<qarray<uint8_t>> out;
        prf.get_prfplus(id, key, seed, out, length);
        std::cout << (out ? out->to_string(false, 0, false) : "-") << '\n';
    }
    return 0;
}
