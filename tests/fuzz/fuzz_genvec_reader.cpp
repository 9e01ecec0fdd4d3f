// Fuzz target of the generator's reader and packet read-back: the input is the
// text of a generated file. Whatever the text, reading it back must end with
// reader errors at worst: no crash, no sanitizer report, no exception out of
// the generator, and a qdata to hand out.
//
// libFuzzer: configure with CXX=clang++ and build fuzz_genvec_reader; with any
// compiler, fuzz_genvec_reader_loop drives the same target (registered with ctest).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "genvec.h"

using namespace Quorvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    if (doc->Parse(text.c_str()) != tinyxml2::XML_SUCCESS) return 0;
    // Read back, whatever format the text names: generation would only add the
    // packet writer, which has its own tests.
    tinyxml2::XMLElement* root = doc->FirstChildElement();
    if (root == nullptr) return 0;
    root->SetAttribute("format", "quorx");

    genvec g(doc, nullptr, 1);
    std::shared_ptr<qdata> out;
    g.get(out);
    if (!out || g.get_mode() != 2) {
        std::fprintf(stderr, "fuzz_genvec_reader: no data after reading back:\n%s\n", text.c_str());
        std::abort();
    }
    return 0;
}
