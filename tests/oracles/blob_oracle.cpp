// Seals and opens memory blobs through qmemblob for blob_check.py, which
// models the blob independently. Lines on standard input:
//   seal <seed> <bkek hex> <blob key hex> <data hex or ->
//   open <bkek hex> <blob key length> <blob hex>
// Each gives one line: the blob or the data in hex ("" when empty), or
// "status <hex>" when the engine refused.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qmemblob.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;

bytes from_hex(const std::string& text) { return text == "-" ? bytes() : bytes(text, BIG, false); }

void answer(qmemblob& engine, const std::shared_ptr<bytes>& out) {
    if (engine.get_status() != 0)
        std::cout << "status " << std::hex << engine.get_status() << std::dec << '\n';
    else
        std::cout << (out ? out->to_string(false, 0, false) : "") << '\n';
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        if (op == "seal") {
            uint64_t seed = 0;
            std::string kek, key, data;
            if (!(in >> seed >> kek >> key >> data)) return 2;
            auto rand = std::make_shared<qrand>(seed);
            bytes k = from_hex(kek), b = from_hex(key);
            qmemblob engine(rand, k.get_ptr(), k.get_size(), b.get_ptr(), b.get_size());
            auto input = std::make_shared<bytes>(from_hex(data));
            std::shared_ptr<bytes> out;
            engine.encap_packet(input, out);
            answer(engine, out);
        } else if (op == "open") {
            std::string kek, blob;
            uint32_t keylen = 0;
            if (!(in >> kek >> keylen >> blob)) return 2;
            auto rand = std::make_shared<qrand>(1);
            bytes k = from_hex(kek);
            bytes key(keylen);
            auto sa = std::make_shared<qmemblobsa>(DECAP, k.get_ptr(), k.get_size(), key.get_ptr(), keylen);
            qmemblob engine(rand, sa);
            auto input = std::make_shared<bytes>(from_hex(blob));
            std::shared_ptr<bytes> out;
            engine.decap_packet(input, out);
            answer(engine, out);
        } else {
            std::cerr << "bad request line: " << line << std::endl;
            return 2;
        }
    }
    return 0;
}
