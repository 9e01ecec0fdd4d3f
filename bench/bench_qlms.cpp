// LMS key generation and signing at H10 and H15 with LM-OTS W4 and W8, each
// beside its hash-work limit: the SHA-256 compressions the operation cannot
// avoid, times one compression (a one-block Crypto++ SHA-256 of 55 bytes, the
// size of a chain step) measured in the same run just before the operation.
// Three rounds each; the table at the end gives medians and their ratio.
//
// Signing builds an engine per signature on the record handed back by the
// last one, as the testbench's execution units do.
#include <benchmark/benchmark.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "qlmots.h"
#include "qlms.h"

using namespace Quorvex;

namespace {

// Swallows the engine's progress lines so that the terminal does not time them.
class null_buffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct quiet {
    null_buffer sink;
    std::streambuf* out = std::cout.rdbuf(&sink);
    std::streambuf* err = std::cerr.rdbuf(&sink);
    ~quiet() {
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
    }
};

// Seconds per SHA-256 compression, now: the best of five short runs, so that a
// busy moment of the machine does not raise the limit.
double compression_seconds() {
    uint8_t block[55] = {1}, out[32];
    CryptoPP::SHA256 h;
    const int rounds = 40000;
    double best = 1;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            h.CalculateDigest(out, block, sizeof block);
            block[0] = out[0];
        }
        benchmark::DoNotOptimize(block);
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best / rounds;
}

struct lmots_params {
    uint32_t w, p, ls;
};
lmots_params params_of(lmots_algorithm_t t) {
    return {t == LMOTS_SHA256_N32_W4 ? 4u : 8u, qlmots::chains(t), t == LMOTS_SHA256_N32_W4 ? 4u : 0u};
}

// Compressions of a SHA-256 over len bytes.
double blocks(double len) { return double(uint64_t(len + 9 + 63) / 64); }

// Key generation: per leaf p seeded elements, p·(2^w - 1) chain steps, the
// hash of K and the leaf hash; 2^h - 1 interior hashes.
double keygen_compressions(uint32_t h, lmots_algorithm_t t) {
    const lmots_params k = params_of(t);
    const double leaf = k.p + double(k.p) * ((1u << k.w) - 1) + blocks(22 + 32.0 * k.p) + blocks(54);
    return double(1u << h) * leaf + (double(1u << h) - 1) * blocks(86);
}

// Signing: the message hash and the chain steps the digest's coefficients ask
// for, averaged over random digests (checksum digits included).
double sign_compressions(lmots_algorithm_t t, uint32_t message_size) {
    const lmots_params k = params_of(t);
    std::mt19937 gen(5);
    const int samples = 20000;
    double steps = 0;
    for (int s = 0; s < samples; ++s) {
        uint8_t v[34];
        for (int i = 0; i < 32; ++i) v[i] = static_cast<uint8_t>(gen());
        auto coef = [&](uint32_t i) {
            return (v[i * k.w / 8] >> (8 - (k.w * (i % (8 / k.w)) + k.w))) & ((1u << k.w) - 1);
        };
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 256 / k.w; ++i) sum += ((1u << k.w) - 1) - coef(i);
        sum <<= k.ls;
        v[32] = static_cast<uint8_t>(sum >> 8);
        v[33] = static_cast<uint8_t>(sum);
        for (uint32_t i = 0; i < k.p; ++i) steps += coef(i);
    }
    return steps / samples + blocks(22 + 32 + message_size);
}

// The last key made for each pair, for the signing rows.
std::map<std::pair<int, int>, std::shared_ptr<qlmsa>>& keys() {
    static std::map<std::pair<int, int>, std::shared_ptr<qlmsa>> k;
    return k;
}

std::shared_ptr<qlmsa> keypair(lms_algorithm_t lms, lmots_algorithm_t ots) {
    auto rand = std::make_shared<qrand>(7);
    qlms engine(rand, lms, ots);
    engine.gen_keypair();
    std::shared_ptr<qlmsa> record;
    engine.get_security(record);
    keys()[{lms, ots}] = record;
    return record;
}

void BM_keygen(benchmark::State& state) {
    const auto lms = static_cast<lms_algorithm_t>(state.range(0));
    const auto ots = static_cast<lmots_algorithm_t>(state.range(1));
    quiet q;
    const double per = compression_seconds();
    for (auto _ : state) benchmark::DoNotOptimize(keypair(lms, ots));
    state.counters["limit_ms"] = keygen_compressions(qlmsa::height_of(lms), ots) * per * 1e3;
}

void BM_sign(benchmark::State& state) {
    const auto lms = static_cast<lms_algorithm_t>(state.range(0));
    const auto ots = static_cast<lmots_algorithm_t>(state.range(1));
    const uint32_t leaves = 1u << qlmsa::height_of(lms);
    quiet q;
    std::shared_ptr<qlmsa> record = keys().count({lms, ots}) ? keys()[{lms, ots}] : keypair(lms, ots);
    auto rand = std::make_shared<qrand>(8);
    auto message = std::make_shared<qarray<uint8_t>>(rand->getbyte(100));
    auto restart = [&] {  // from leaf 0 again
        qarray<uint8_t> prv = record->get_field<qarray<uint8_t>>(PRVKEY);
        std::fill(prv.begin(), prv.begin() + 4, 0);
        record->set_field<qarray<uint8_t>>(PRVKEY, std::move(prv));
    };
    restart();
    const double per = compression_seconds();
    uint32_t used = 0;
    for (auto _ : state) {
        if (used++ == leaves) {
            state.PauseTiming();
            restart();
            used = 1;
            state.ResumeTiming();
        }
        qlms engine(rand, record);
        std::shared_ptr<qarray<uint8_t>> sig;
        engine.sign(message, sig);
        engine.get_security(record);
        if (engine.get_status() != 0) state.SkipWithError("signing refused");
    }
    state.counters["limit_ms"] = sign_compressions(ots, message->get_size()) * per * 1e3;
}

// Console rows as usual; the medians kept for the closing table.
class table_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
            std::string name = r.run_name.str();
            name.erase(name.rfind("_median") == std::string::npos ? name.size() : name.rfind("_median"));
            const double seconds = r.GetAdjustedRealTime() / 1e3;  // rows are in milliseconds
            auto limit = r.counters.find("limit_ms");
            rows.push_back({name, seconds, limit == r.counters.end() ? 0 : limit->second.value / 1e3});
        }
    }
    struct row {
        std::string name;
        double seconds, limit;
    };
    std::vector<row> rows;
};

const char* lms_name(long v) {
    return v == LMS_SHA256_M32_H10 ? "H10" : v == LMS_SHA256_M32_H15 ? "H15" : "H?";
}
const char* ots_name(long v) {
    return v == LMOTS_SHA256_N32_W4 ? "W4" : v == LMOTS_SHA256_N32_W8 ? "W8" : "W?";
}

void pairs(benchmark::internal::Benchmark* b) {
    for (long lms : {LMS_SHA256_M32_H10, LMS_SHA256_M32_H15})
        for (long ots : {LMOTS_SHA256_N32_W4, LMOTS_SHA256_N32_W8}) b->Args({lms, ots});
}

}  // namespace

BENCHMARK(BM_keygen)
    ->Apply(pairs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_sign)
    ->Apply(pairs)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    table_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-30s %14s %14s %8s\n", "LMS (medians, same run)", "time ms", "limit ms", "x limit");
    for (const auto& r : reporter.rows) {
        // BM_<what>/<lms>/<ots>
        long lms = 0, ots = 0;
        const size_t a = r.name.find('/'), b = r.name.find('/', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        lms = std::stol(r.name.substr(a + 1, b - a - 1));
        ots = std::stol(r.name.substr(b + 1));
        const std::string title = std::string(lms_name(lms)) + " " + ots_name(ots) + " " +
                                  (r.name.compare(0, 9, "BM_keygen") == 0 ? "key generation" : "signature");
        std::printf("%-30s %14.3f %14.3f %7.2fx\n", title.c_str(), r.seconds * 1e3, r.limit * 1e3,
                    r.limit > 0 ? r.seconds / r.limit : 0.0);
    }
    return 0;
}
