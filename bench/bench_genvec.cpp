// Generating one IPsec AES-GCM stream of 10000 packets of 1400 bytes into a
// generated file: packets per second and payload megabytes per second.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdio>
#include <memory>
#include <string>

#include "genvec.h"

namespace {

constexpr int kPackets = 10000;
constexpr int kPayload = 1400;

// A sending stream, or (`dir` DECAP) a receiving one, whose packets
// generation also hands to the testbench's receiver.
std::string input_of(const char* dir) {
    return "<quorvex ver=\"5.2.2\" format=\"zqx\"><general seed=\"1\"/>"
           "<stream number=\"1\" packets=\"" +
           std::to_string(kPackets) + "\" datalen=\"" + std::to_string(kPayload) +
           "\"><protocol prot=\"IPSEC\" dir=\"" + dir +
           "\" replay=\"NORMAL\"><security name=\"ipsecsa\" ver=\"IPV4\" "
           "mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_GCM\" ckeylen=\"16\" icvlen=\"16\" randiv=\"false\" "
           "tfclen=\"0\" "
           "nat=\"false\" audit=\"false\"/></protocol></stream></quorvex>";
}

void generate(benchmark::State& state, const std::string& input) {
    const char* path = "bench_genvec.quorx";
    for (auto _ : state) {
        auto doc = std::make_shared<tinyxml2::XMLDocument>();
        doc->Parse(input.c_str());
        Quorvex::genvec g(doc, path, 1);
        if (g.get_errcode() != 0 || g.get_totpkts() != kPackets) state.SkipWithError("generation failed");
    }
    std::remove(path);
    state.counters["packets_per_second"] =
        benchmark::Counter(double(kPackets) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["payload_MB_per_second"] = benchmark::Counter(
        double(kPackets) * kPayload * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(kPackets) * state.iterations());
    state.SetBytesProcessed(int64_t(kPackets) * kPayload * state.iterations());
}
void BM_GenerateIpsecGcmStream(benchmark::State& state) { generate(state, input_of("ENCAP")); }
void BM_GenerateIpsecGcmReceivingStream(benchmark::State& state) { generate(state, input_of("DECAP")); }
BENCHMARK(BM_GenerateIpsecGcmStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GenerateIpsecGcmReceivingStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
