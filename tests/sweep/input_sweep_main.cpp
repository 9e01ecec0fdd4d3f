// input_sweep: the input sweep for long runs (`make sweep COUNT=5000 SEED=3`).
//
//   input_sweep [--count N] [--seed S] [--first K] [--jobs J] [--no-shrink] [--list]
//
// Draws inputs K .. K + N - 1 of seed S from docs/generator-input.md, runs them
// in J worker processes (standard error is captured per process), and prints
// each failing input shrunk, with its one-line reproducer (the zqx body), then
// a summary. An input that crashes or hangs its worker is reported as failing
// and the worker is started again after it. Exit status 1 when any input failed.
// --list prints the drawn inputs (index and zqx body) and runs none.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input_sweep.h"

namespace {

struct options {
    uint64_t count = 1000, seed = 1, first = 0;
    unsigned jobs = 4;
    bool shrink = true;
    bool list = false;  // print the drawn inputs, run none
};

// One worker: runs its indices, writing "start i", any finding and
// "done i VERDICT" to `path` as it goes, so that a crash names its input.
[[noreturn]] void worker(const qvsweep::drawer& d, const options& o, const std::vector<uint64_t>& indices,
                         const std::string& path) {
    std::ofstream out(path, std::ios::app);
    // What the engines print while packets are replayed (outside the captures
    // around generation) goes to a file of the worker's: read back on a crash.
    if (FILE* err = std::fopen((path + ".err").c_str(), "a")) dup2(fileno(err), 2);
    for (uint64_t i : indices) {
        out << "start " << i << std::endl;
        alarm(900);  // an input that hangs its worker
        const char* verdict = "passed";
        const auto found = qvsweep::sweep(d, o.seed, i, 1, o.shrink, [&](uint64_t, const qvsweep::result* r) {
            if (!r) return;
            if (!r->unnamed_refusal.empty()) out << "note " << r->unnamed_refusal << "\n";
            if (r->failed())
                verdict = "wrong";
            else if (r->verdict.is == qvtest::verdict::refused)
                verdict = "refused";
        });
        for (const qvsweep::finding& f : found) out << "finding\n" << qvsweep::report(f, o.seed) << "end\n";
        out << "done " << i << " " << verdict << std::endl;
    }
    std::_Exit(0);
}

bool parse(int argc, char** argv, options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has = i + 1 < argc;
        if (a == "--count" && has)
            o.count = std::stoull(argv[++i]);
        else if (a == "--seed" && has)
            o.seed = std::stoull(argv[++i]);
        else if (a == "--first" && has)
            o.first = std::stoull(argv[++i]);
        else if (a == "--jobs" && has)
            o.jobs = std::max(1u, static_cast<unsigned>(std::stoul(argv[++i])));
        else if (a == "--no-shrink")
            o.shrink = false;
        else if (a == "--list")
            o.list = true;
        else
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    try {
        if (!parse(argc, argv, o)) {
            std::cerr << "usage: input_sweep [--count N] [--seed S] [--first K] [--jobs J] [--no-shrink] "
                         "[--list]\n";
            return 1;
        }
    } catch (const std::exception&) {
        std::cerr << "input_sweep: a number was expected\n";
        return 1;
    }
    const qvsweep::drawer d(qvtest::generator_input_page());
    if (d.kinds().empty()) {
        std::cerr << "input_sweep: no kind section in docs/generator-input.md\n";
        return 1;
    }
    if (o.list) {
        for (uint64_t i = o.first; i < o.first + o.count; ++i)
            std::cout << i << " " << d.draw(o.seed, i).body() << "\n";
        return 0;
    }
    const std::string dir = testing::TempDir() + "input_sweep_" + std::to_string(::getpid());
    std::vector<std::vector<uint64_t>> todo(o.jobs);
    for (uint64_t i = 0; i < o.count; ++i) todo[i % o.jobs].push_back(o.first + i);

    std::map<pid_t, unsigned> running;  // worker process -> job
    auto start = [&](unsigned job) {
        std::cout.flush();
        const pid_t pid = fork();
        if (pid == 0) worker(d, o, todo[job], dir + "_" + std::to_string(job) + ".txt");
        running[pid] = job;
    };
    for (unsigned j = 0; j < o.jobs; ++j)
        if (!todo[j].empty()) start(j);

    std::map<std::string, uint64_t> verdicts;
    std::vector<std::string> findings;
    std::vector<std::string> notes;  // refusals whose text names no attribute of the input
    std::set<uint64_t> crashed;
    while (!running.empty()) {
        int status = 0;
        const pid_t pid = wait(&status);
        if (pid < 0) break;
        const unsigned job = running[pid];
        running.erase(pid);
        const std::string path = dir + "_" + std::to_string(job) + ".txt";
        std::ifstream in(path);
        std::set<uint64_t> done;
        uint64_t last = 0;
        bool open = false;
        std::string block;
        bool in_finding = false;
        for (std::string line; std::getline(in, line);) {
            if (in_finding) {
                if (line == "end") {
                    in_finding = false;
                    findings.push_back(block);
                    block.clear();
                } else {
                    block += line + "\n";
                }
            } else if (line.rfind("note ", 0) == 0) {
                notes.push_back("input " + std::to_string(last) + ": " + line.substr(5));
            } else if (line == "finding") {
                in_finding = true;
            } else if (line.rfind("start ", 0) == 0) {
                last = std::stoull(line.substr(6));
                open = true;
            } else if (line.rfind("done ", 0) == 0) {
                std::stringstream s(line.substr(5));
                uint64_t i;
                std::string v;
                s >> i >> v;
                done.insert(i);
                ++verdicts[v];
                open = false;
            }
        }
        in.close();
        std::remove(path.c_str());
        const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !open;
        if (clean) {
            std::remove((path + ".err").c_str());
            continue;
        }
        // The worker died inside input `last`: report it and go on after it.
        crashed.insert(last);
        ++verdicts["wrong"];
        const qvsweep::input bad = d.draw(o.seed, last);
        std::stringstream s;
        s << "input " << last << " of seed " << o.seed << " (" << bad.kind << "): the worker "
          << (WIFSIGNALED(status) ? std::string("ended by signal ") + strsignal(WTERMSIG(status))
                                  : "exited with status " + std::to_string(WEXITSTATUS(status)))
          << "\n  repro:  " << bad.body() << "\n";
        std::ifstream err(path + ".err");
        std::vector<std::string> tail;
        for (std::string line; std::getline(err, line);) {
            tail.push_back(line);
            if (tail.size() > 5) tail.erase(tail.begin());
        }
        err.close();
        std::remove((path + ".err").c_str());
        for (const std::string& line : tail) s << "  stderr: " << line << "\n";
        findings.push_back(s.str());
        std::vector<uint64_t> rest;
        for (uint64_t i : todo[job])
            if (!done.count(i) && !crashed.count(i)) rest.push_back(i);
        todo[job] = rest;
        if (!rest.empty()) start(job);
    }

    for (const std::string& f : findings) std::cout << f << "\n";
    if (!notes.empty()) {
        std::cout << "refusals naming no attribute of their input (the input is drawn again by its index):\n";
        for (const std::string& n : notes) std::cout << "  " << n << "\n";
        std::cout << "\n";
    }
    std::cout << "input sweep: seed " << o.seed << ", inputs " << o.first << ".." << o.first + o.count - 1
              << ": passed " << verdicts["passed"] << ", refused " << verdicts["refused"]
              << ", wrong verdict " << verdicts["wrong"] << "\n";
    return verdicts["wrong"] ? 1 : 0;
}
