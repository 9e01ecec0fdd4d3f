// Text form of a 1 MiB array, both ways, and the secure erase of a key.
#include <benchmark/benchmark.h>

#include <random>

#include "qarray.h"

using Quorvex::BIG;
using Quorvex::qarray;

namespace {

// Builds the same 1 MiB array (1u << 20 = 1048576 bytes) for every benchmark, since the mt19937 is
// seeded with 1; each byte keeps the low 8 bits of one draw.
qarray<uint8_t> mib() {
    std::mt19937 gen(1);
    qarray<uint8_t> a(1u << 20);
    for (auto& b : a) b = uint8_t(gen());
    return a;
}

void BM_ToStringFormatted(benchmark::State& state) {
    const qarray<uint8_t> a = mib();
    // Uses the same to_string arguments whose text BM_ReadFormatted parses, so the two rows time
    // the two directions of one format.
    for (auto _ : state) benchmark::DoNotOptimize(a.to_string(true, 5, true));
    state.SetBytesProcessed(int64_t(state.iterations()) * a.get_size());
}
BENCHMARK(BM_ToStringFormatted);

void BM_ToStringPlain(benchmark::State& state) {
    const qarray<uint8_t> a = mib();
    for (auto _ : state) benchmark::DoNotOptimize(a.to_string());
    state.SetBytesProcessed(int64_t(state.iterations()) * a.get_size());
}
BENCHMARK(BM_ToStringPlain);

void BM_ReadFormatted(benchmark::State& state) {
    // The text is made once, outside the loop, so only parsing is timed; bytes are counted as the
    // 1 MiB array, not the text length.
    const std::string text = mib().to_string(true, 5, true);
    for (auto _ : state) benchmark::DoNotOptimize(qarray<uint8_t>(text, BIG, false));
    state.SetBytesProcessed(int64_t(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ReadFormatted);

void BM_ReadPlain(benchmark::State& state) {
    const std::string text = mib().to_string();
    for (auto _ : state) benchmark::DoNotOptimize(qarray<uint8_t>(text, BIG, false));
    state.SetBytesProcessed(int64_t(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ReadPlain);

void BM_SeraseKey(benchmark::State& state) {
    const qarray<uint8_t> key =
        qarray<uint8_t>("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    for (auto _ : state) {
        // Each iteration erases a fresh copy, since an erased array would leave nothing to erase;
        // the copy is timed with the erase.
        qarray<uint8_t> k = key;
        k.serase();
        benchmark::DoNotOptimize(k.get_ptr());
    }
}
BENCHMARK(BM_SeraseKey);

}  // namespace

BENCHMARK_MAIN();
