// A benchmark main that, after the usual console rows, prints one row per pair
// "ours / theirs" of benchmarks registered under names "<ours>/<arg>" and
// "<theirs>/<arg>": both throughputs and their ratio, measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qvbench {

// Console rows as usual; every run's bytes per second kept by name (the median
// when repetitions are asked for).
class keeping_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median"))
                continue;
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end()) continue;
            std::string name = r.run_name.str();
            const std::string suffix = "_median";
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                name.erase(name.size() - suffix.size());
            rate[name] = it->second.value;
        }
    }
    std::map<std::string, double> rate;
};

struct pair_row {
    std::string title, ours, theirs;  // benchmark names without the argument
};

inline int run_side_by_side(int argc, char** argv, const std::vector<pair_row>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    keeping_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-34s %14s %14s %8s\n", "side by side (same run)", "ours MB/s", "Crypto++ MB/s", "ratio");
    for (const pair_row& p : pairs) {
        std::vector<std::pair<unsigned long, std::string>> args;  // in numeric order
        for (const auto& entry : reporter.rate)
            if (entry.first.compare(0, p.ours.size() + 1, p.ours + "/") == 0) {
                const std::string arg = entry.first.substr(p.ours.size() + 1);
                args.emplace_back(std::strtoul(arg.c_str(), nullptr, 10), arg);
            }
        std::sort(args.begin(), args.end());
        for (const auto& a : args) {
            const double ours = reporter.rate[p.ours + "/" + a.second];
            auto other = reporter.rate.find(p.theirs + "/" + a.second);
            if (other == reporter.rate.end() || other->second <= 0) continue;
            std::printf("%-34s %14.1f %14.1f %7.2fx\n", (p.title + ", " + a.second + " B").c_str(),
                        ours / 1e6, other->second / 1e6, ours / other->second);
        }
    }
    return 0;
}

}  // namespace qvbench
