// Drives the configuration fuzz target without libFuzzer: valid configurations
// are mutated at random (characters changed, inserted and cut, attribute values
// replaced by edge values, elements duplicated) and read, written and read back.
// Reproducible: fixed seed; the iteration count is the first argument (default
// 20000). Reader messages on std::cerr are discarded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

const char* const kSeeds[] = {
    R"(<?xml version="1.0"?><testvx ver="5.2.2" format="testvx"><general seed="1" endian="LITTLE" ptrsize="4"/>
<flowring name="A" index="1" size="2"><inring name="i" index="1" flow="A" size="3" input="a.zqx"/>
<responder name="r" index="1" flow="A" threads="2" units="ms" readlatency="1..2"/>
<outring name="o" index="1" flow="A" size="4"/></flowring>
<flowring name="B" index="7"><responder index="1"/><inring index="7" size="1"/></flowring></testvx>)",
    R"(<testvx format="testvx"><flowring/><flowring name="NOFLOW" index="3"><inring index="3" flow="F" size="1"/>
<outring index="3" size="9" addr="0x10"/><responder index="3" flow="NOFLOW"/></flowring>
<general platform="SEC" stdout="0" infoclr="BRIGHTBLUE" sgtsize="8"/></testvx>)",
};

const char* const kValues[] = {
    "0", "1", "NOFLOW", "",    "0x0",   "-1",  "4294967295", "A",   "B",    "16",
    "4", "8", "BIG",    "SEC", "&amp;", "x y", "1..2",       "5:6", "true", "0xFFFFFFFFFFFFFFFF"};
const char* const kPieces[] = {"<responder index=\"1\"/>",
                               "<inring index=\"1\" size=\"1\"/>",
                               "<flowring index=\"1\">",
                               "</flowring>",
                               "<general/>",
                               " flow=\"A\"",
                               " index=\"7\"",
                               "<!--c-->",
                               "text"};

struct null_buffer : std::streambuf {
    int overflow(int c) override { return c; }
};

}  // namespace

int main(int argc, char** argv) {
    const long iterations = argc > 1 ? std::atol(argv[1]) : 20000;
    null_buffer discarded;
    std::streambuf* const kept = std::cerr.rdbuf(&discarded);
    std::mt19937 gen(20261214);
    auto pick = [&gen](std::size_t n) { return n ? static_cast<std::size_t>(gen() % n) : 0; };
    for (long i = 0; i < iterations; ++i) {
        std::string text = kSeeds[pick(sizeof kSeeds / sizeof *kSeeds)];
        for (int m = 1 + static_cast<int>(pick(4)); m > 0 && !text.empty(); --m) {
            const std::size_t at = pick(text.size());
            switch (pick(6)) {
                case 0:
                    text[at] = static_cast<char>(32 + pick(95));
                    break;
                case 4: {  // white space, a control character, half of a UTF-8 sequence
                    static const char odd[] = {'\t', '\n', '\r', '\x01', '\x7f', '\xc3'};
                    text[at] = odd[pick(sizeof odd)];
                    break;
                }
                case 1:
                    text.erase(at, 1 + pick(8));
                    break;
                case 2:
                    text.insert(at, kPieces[pick(sizeof kPieces / sizeof *kPieces)]);
                    break;
                default: {  // replace the attribute value that starts after the next quote
                    const std::size_t open = text.find('"', at);
                    const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
                    if (close != std::string::npos)
                        text.replace(open + 1, close - open - 1,
                                     kValues[pick(sizeof kValues / sizeof *kValues)]);
                    break;
                }
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    std::cerr.rdbuf(kept);  // std::cerr outlives the buffer
    std::cout << iterations << " mutated configurations read, written and read back" << std::endl;
    return 0;
}
