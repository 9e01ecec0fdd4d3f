// XMSS key generation (a whole tree of 2^h leaves, once per benchmark) and
// signing with the same key afterwards, for h = 10 and h = 16: with the node
// cache a signature reads its authentication path; without it (budget 0)
// every signature computes the path as tree hashes (h = 10 only: at h = 16
// that is a whole tree per signature).
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <sstream>

#include "qxmss.h"

using namespace Quorvex;

namespace {

std::shared_ptr<qxmssa> keypair(xmss_algorithm_t alg) {
    auto rand = std::make_shared<qrand>(7);
    qxmss engine(rand, alg);
    engine.gen_keypair();
    std::shared_ptr<qxmssa> record;
    engine.get_security(record);
    return record;
}

void BM_keygen(benchmark::State& state) {
    const auto alg = static_cast<xmss_algorithm_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(keypair(alg));
}

void BM_sign(benchmark::State& state) {
    const auto alg = static_cast<xmss_algorithm_t>(state.range(0));
    const bool cached = state.range(1) != 0;
    const uint64_t budget = qxmss::cache_budget();
    qxmss::set_cache_budget(cached ? budget : 0);
    std::shared_ptr<qxmssa> record = keypair(alg);
    auto rand = std::make_shared<qrand>(8);
    auto message = std::make_shared<qarray<uint8_t>>(rand->getbyte(100));
    for (auto _ : state) {
        qxmss engine(rand, record);
        std::shared_ptr<qarray<uint8_t>> sig;
        engine.sign_nist(message, sig);
        engine.get_security(record);
        if (engine.get_status() >> 16 != 0x1E00) state.SkipWithError("signing refused");
    }
    qxmss::set_cache_budget(budget);
}

}  // namespace

BENCHMARK(BM_keygen)
    ->Arg(XMSS_SHA2_10_256)
    ->Arg(XMSS_SHA2_16_256)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_sign)
    ->Args({XMSS_SHA2_10_256, 1})
    ->Args({XMSS_SHA2_10_256, 0})
    ->Args({XMSS_SHA2_16_256, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

BENCHMARK_MAIN();
