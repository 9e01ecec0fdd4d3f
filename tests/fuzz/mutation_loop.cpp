// Drives the ESP decapsulation fuzz target without libFuzzer: valid packets of
// every record configuration, made by the sending side, are mutated at random
// (bit flips, byte values, cuts, insertions, edits of the length and next-header
// bytes) and decapsulated. Reproducible: fixed seed; the iteration count is the
// first argument (default 100000).
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "qipsec_fuzz.h"

using namespace Quorvex;

int main(int argc, char** argv) {
    const long iterations = argc > 1 ? std::atol(argv[1]) : 100000;
    std::vector<std::vector<uint8_t>> seeds;
    for (std::size_t c = 0; c < qipsec_fuzz::configurations(); ++c) {
        auto sa = qipsec_fuzz::record_for(static_cast<uint8_t>(c), ENCAP);
        auto rand = std::make_shared<qrand>(c);
        std::string replay = "NORMAL";
        qipsec sender(rand, sa, replay);
        const bool v6 = sa->get_field<iana_t>(VERSION) == IPV6;
        for (uint32_t n : {0u, 1u, 60u, 400u}) {
            qarray<uint8_t> inner(n + (v6 ? 40 : 20));
            inner[0] = v6 ? 0x60 : 0x45;
            inner[v6 ? 7 : 8] = 64;
            inner[v6 ? 6 : 9] = 17;
            auto in = std::make_shared<qarray<uint8_t>>(inner);
            auto out = std::make_shared<qarray<uint8_t>>();
            sender.encap_packet(in, out);
            std::vector<uint8_t> seed{static_cast<uint8_t>(c)};
            seed.insert(seed.end(), out->begin(), out->end());
            seeds.push_back(seed);
        }
    }
    std::mt19937 gen(20240611);
    auto pick = [&gen](std::size_t n) { return n ? static_cast<std::size_t>(gen() % n) : 0; };
    for (long i = 0; i < iterations; ++i) {
        std::vector<uint8_t> data = seeds[pick(seeds.size())];
        for (int m = 1 + static_cast<int>(pick(4)); m > 0 && data.size() > 1; --m) {
            const std::size_t at = 1 + pick(data.size() - 1);
            switch (pick(7)) {
                case 0:
                    data[at] ^= static_cast<uint8_t>(1u << pick(8));
                    break;
                case 1:
                    data[at] = static_cast<uint8_t>(gen());
                    break;
                case 2:
                    data.resize(at);
                    break;
                case 3:
                    data.insert(data.begin() + at, static_cast<uint8_t>(gen()));
                    break;
                case 4:
                    data[at] = static_cast<uint8_t>(pick(2) ? 0xFF : 0x00);
                    break;
                case 5: {  // next-header and extension-header values the walk knows
                    static const uint8_t values[] = {0, 43, 44, 50, 51, 59, 60, 4, 41, 17, 6};
                    data[at] = values[pick(sizeof values)];
                    break;
                }
                default:  // the trailer: pad length and next header
                    if (data.size() > 3) data[data.size() - 1 - pick(3)] = static_cast<uint8_t>(gen());
                    break;
            }
        }
        if (pick(16) == 0) data[0] = static_cast<uint8_t>(gen());
        if (pick(16) == 0 && data.size() > 1) data[1] ^= 0x20;  // IP version 4 <-> 6 against the record
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::cout << iterations << " mutated packets decapsulated" << std::endl;
    return 0;
}
