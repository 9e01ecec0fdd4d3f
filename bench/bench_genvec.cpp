// Generating one IPsec AES-GCM stream of 10000 packets of 1400 bytes into a
// generated file: packets per second and payload megabytes per second. And
// drawing one TLS stream whose cipher suite is misspelled at a given length,
// whose line offers the closest suite names.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../generator/genvec_lists.h"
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

// A suite name of `length` characters that names no suite: letters, digits
// and underscores from a fixed sequence.
std::string misspelled_suite(size_t length) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
    std::string out;
    uint32_t x = 12345;
    while (out.size() < length) {
        x = x * 1103515245u + 12345u;
        out += letters[(x >> 16) % (sizeof letters - 1)];
    }
    return out;
}

// From an ordinary misspelling's length up to far past any name's.
void misspelled_lengths(benchmark::internal::Benchmark* b) {
    for (int length : {40, 300, 1000, 5000, 50000}) b->Arg(length);
    b->Unit(benchmark::kMillisecond);
}

void BM_DrawTlsStreamWithMisspelledSuite(benchmark::State& state) {
    const std::string input =
        "<quorvex ver=\"5.2.2\" format=\"zqx\"><general seed=\"1\"/><stream number=\"1\" packets=\"1\" "
        "datalen=\"16\"><protocol prot=\"TLS\" dir=\"ENCAP\"><security name=\"tlsa\" ver=\"TLS12\" "
        "ciphersuite=\"" +
        misspelled_suite(static_cast<size_t>(state.range(0))) + "\"/></protocol></stream></quorvex>";
    // The line that offers the closest names is the generator's; not the benchmark's output.
    std::ostringstream lines;
    std::streambuf* err = std::cerr.rdbuf(lines.rdbuf());
    for (auto _ : state) {
        auto doc = std::make_shared<tinyxml2::XMLDocument>();
        doc->Parse(input.c_str());
        Quorvex::genvec g(doc, nullptr, 1);
        if (g.get_errcode() != 0) state.SkipWithError("generation failed");
        lines.str("");
    }
    std::cerr.rdbuf(err);
}
BENCHMARK(BM_DrawTlsStreamWithMisspelledSuite)->Apply(misspelled_lengths);

// The three suite names closest to such a name, alone.
void BM_ClosestSuiteNames(benchmark::State& state) {
    std::vector<std::string> names;
    for (const char* list : {Quorvex::genvec_lists::ssl30_suites, Quorvex::genvec_lists::tls10_suites,
                             Quorvex::genvec_lists::tls11_suites, Quorvex::genvec_lists::tls12_suites})
        for (const std::string& name : Quorvex::qrand::tokenizer(list, ":"))
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    const std::string name = misspelled_suite(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Quorvex::genvec_lists::closest(name, names, 3));
}
BENCHMARK(BM_ClosestSuiteNames)->Apply(misspelled_lengths);

}  // namespace

BENCHMARK_MAIN();
