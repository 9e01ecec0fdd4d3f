// Writes the generated file of a generator input: genvec_oracle <input.zqx> <output.quorx> [seed].
// Exit status 0 when the generator reports no error, 1 otherwise.
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "genvec.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <input.zqx> <output.quorx> [seed]\n", argv[0]);
        return 2;
    }
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    if (doc->LoadFile(argv[1]) != tinyxml2::XML_SUCCESS) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    Quorvex::genvec g(doc, argv[2], seed);
    if (g.get_errcode() != 0) {
        std::fprintf(stderr, "generator error 0x%08X\n", g.get_errcode());
        return 1;
    }
    return 0;
}
