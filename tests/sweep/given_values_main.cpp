// given_values: the property of values given alone (given_values.h), for one
// kind or all, printing every group that breaks it.
//
//   given_values [--kind K]... [--attribute A] [--seeds N] [--no-replay] [--list]
//
// Built on demand: cmake --build build --target given_values; then e.g.
//   build/tests/given_values --kind WIFI --attribute cipherkey
// Each failing group prints its letters per seed (T taken as given, L not
// used with a line naming it, R refused naming it, X neither), the first
// text of each letter and a one-line reproducer (the zqx body). Exit status 1
// when a group breaks the property. --list prints the groups and runs none.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "given_values.h"

int main(int argc, char** argv) {
    std::vector<std::string> only;
    qvgiven::options o;
    uint64_t count = 16;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has = i + 1 < argc;
        if (a == "--kind" && has) {
            only.push_back(argv[++i]);
        } else if (a == "--attribute" && has) {
            o.attribute = argv[++i];
        } else if (a == "--seeds" && has) {
            count = std::stoull(argv[++i]);
        } else if (a == "--no-replay") {
            o.replay = false;
        } else if (a == "--list") {
            list = true;
        } else {
            std::cerr
                << "usage: given_values [--kind K]... [--attribute A] [--seeds N] [--no-replay] [--list]\n";
            return 1;
        }
    }
    for (uint64_t s = 1; s <= count; ++s) o.seeds.push_back(s);
    const qvsweep::drawer d(qvtest::generator_input_page());
    const std::vector<std::string> kinds = only.empty() ? qvgiven::kinds(d) : only;
    size_t groups = 0, failed = 0;
    for (const std::string& kind : kinds) {
        if (list) {
            for (const qvgiven::group& g : qvgiven::groups(d, kind, o.attribute))
                std::cout << g.title() << "\n";
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        size_t kind_failed = 0;
        const std::vector<qvgiven::group_result> results = qvgiven::run_kind(d, kind, o);
        for (const qvgiven::group_result& r : results) {
            const std::string f = r.failure();
            if (f.empty()) continue;
            std::cout << f << "\n";
            ++kind_failed;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "== " << kind << ": " << kind_failed << " of " << results.size()
                  << " groups break the property (" << seconds << " s)\n\n";
        std::cout.flush();
        groups += results.size();
        failed += kind_failed;
    }
    if (!list) std::cout << "given values: " << failed << " of " << groups << " groups break the property\n";
    return failed ? 1 : 0;
}
