// Drives the generator reader fuzz target without libFuzzer: generated files
// and generator input are mutated at random (characters changed, inserted and
// cut, attribute values replaced by edge values, elements inserted) and read
// back. Reproducible: fixed seed; the iteration count is the first argument
// (default 5000). Reader messages on standard error are discarded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

// Linked with the target of fuzz_genvec_reader.cpp, which is called directly once per mutated text
// in place of the libFuzzer driver.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

// Each iteration starts from one of these: a well-formed file with UDP, IP and ICMP streams, or a
// shorter generator input with ranges, colon lists and bare streams. The target sets format to
// quorx itself, so both are read back.
const char* const kSeeds[] = {
    R"(<?xml version="1.0"?>
<quorvex ver="5.2.2" format="quorx" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:noNamespaceSchemaLocation="../schema/quorvex.xsd">
 <general seed="5" endian="BIG" debugclr="MAGENTA" ptrsize="8" sgtsize="4"/>
 <stream name="s1">
  <protocol prot="UDPP" dir="ENCAP" file="">
   <security name="udpsa" dir="ENCAP" src="1" dst="2" mtu="1500"/>
  </protocol>
  <input name="a" stream="s1" prev="begin" write="b"><data width="1" len="3">0a0b0c</data></input>
  <output name="b" stream="s1" len="2"/>
  <expect name="c" stream="s1" read="b" status="33554433"><data width="1" len="2">0102</data></expect>
  <input name="d" stream="s1" prev="a" write="e"><data width="1" len="0"/></input>
  <output name="e" stream="s1" len="0"/>
  <expect name="f" stream="s1" read="e" status="0"><data width="1" len="0"/></expect>
 </stream>
 <stream name="s2">
  <protocol prot="IP" dir="DECAP"><security name="ipsa" ver="IPV6" nh="UDP" src="00112233" exthdr="3b00"/></protocol>
 </stream>
 <stream name="s3">
  <protocol prot="ICMPP" dir="ENCAP"><security name="icmpsa" ver="ICMPV6" msg="NODEST" code="NOROUTE" ttl="9"/></protocol>
 </stream>
</quorvex>)",
    R"(<quorvex format="zqx"><general seed="9"/>
<stream name="x" number="1..3" packets="2" datalen="16">
 <protocol prot="TCPP:UDPP" dir="UPLINK" replay="NORMAL:LATE"><security name="tcpsa" seqnum="7" acknum="1..9"/></protocol>
 <protocol prot="LTE:IP:IPSEC" dir="ENCAP:DOWNLINK"/>
</stream>
<stream number="2"/>
<stream><protocol prot="IPSEC" dir="DECAP"><security name="ipsecsa" cipher="AES_GCM" arlen="64"/></protocol></stream>
</quorvex>)",
};

// Replacement values: empty, negative, over 32 bits, reversed and bare ranges, odd-length and
// non-hex byte text, and names that match or miss those of the seeds.
const char* const kValues[] = {"0",     "1",      "",         "2..4", "4000000000", "-1",   "UDPP:TCPP",
                               "IKEV2", "ICMPV6", "ffffffff", "0a0",  "zz",         "IPV4", "ESP",
                               "s1",    "begin",  "NORMAL",   "1..0", ":",          "..",   "ENCAP:DEC"};
// Inserted fragments include unbalanced tags, so a text may stop being well-formed XML and end at
// the target's parse.
const char* const kPieces[] = {
    "<input name=\"p\" stream=\"s1\" prev=\"q\"><data width=\"1\" len=\"1\">aa</data></input>",
    "<output stream=\"s1\" len=\"9\"/>",
    "<expect stream=\"zz\"><data width=\"1\" len=\"0\"/></expect>",
    "<data width=\"1\" len=\"2\">0102</data>",
    "<protocol prot=\"UDPP\">",
    "</protocol>",
    "<security name=\"udpsa\"/>",
    "<stream number=\"1\"/>",
    "<general seed=\"3\"/>",
    " file=\"f\"",
    "<!--c-->",
    "text"};

// Accepts every character and stores none, so reader messages written to std::cerr cost nothing.
struct null_buffer : std::streambuf {
    // Returning c, not EOF, reports success, so std::cerr never enters a failed state.
    int overflow(int c) override { return c; }
};

}  // namespace

int main(int argc, char** argv) {
    // atol gives 0 for a non-numeric argument, and the loop then runs no iteration.
    const long iterations = argc > 1 ? std::atol(argv[1]) : 5000;
    null_buffer discarded;
    std::streambuf* const kept = std::cerr.rdbuf(&discarded);
    std::mt19937 gen(20261214);
    // Yields 0 for n = 0 instead of taking a modulo by zero.
    auto pick = [&gen](std::size_t n) { return n ? static_cast<std::size_t>(gen() % n) : 0; };
    for (long i = 0; i < iterations; ++i) {
        std::string text = kSeeds[pick(sizeof kSeeds / sizeof *kSeeds)];
        // One to four mutations; stops once erasures empty the text, as there is then no position
        // to change.
        for (int m = 1 + static_cast<int>(pick(4)); m > 0 && !text.empty(); --m) {
            const std::size_t at = pick(text.size());
            // Five outcomes for four cases: picks 3 and 4 both reach default, so value replacement
            // is twice as likely as each other mutation.
            switch (pick(5)) {
                case 0:
                    // Printable ASCII, 32 to 126.
                    text[at] = static_cast<char>(32 + pick(95));
                    break;
                case 1:
                    // erase stops at the end: erasing up to 8 from the last position removes one
                    // character.
                    text.erase(at, 1 + pick(8));
                    break;
                case 2:
                    text.insert(at, kPieces[pick(sizeof kPieces / sizeof *kPieces)]);
                    break;
                default: {  // replace the attribute value that starts after the next quote
                    const std::size_t open = text.find('"', at);
                    // With no quote after at, or only one, close is npos and the text is left
                    // unchanged. When at lies inside a value, the span replaced is the text
                    // between two attributes.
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
    std::cout << iterations << " mutated generated files read back" << std::endl;
    return 0;
}
