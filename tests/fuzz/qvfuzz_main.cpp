// Drives a fuzz target without libFuzzer, so that every build compiles and runs
// it: the seed corpus first (the target's seed files and the seeds it makes),
// then mutations of it (bit flips, byte values, cuts, insertions, repeated and
// spliced pieces) from a fixed seed, so that a run is reproducible from its
// iteration count.
//
//   fuzz_X_loop [ITERATIONS]        seeds, then ITERATIONS mutations (default 10000)
//   fuzz_X_loop FILE...             each file once (inputs saved by libFuzzer or by this driver)
//   fuzz_X_loop --write-seeds DIR   the whole seed corpus as files, for libFuzzer
//
// What the code under test prints is discarded; a fault is reported on the
// original standard error with the iteration, and its input is saved to
// fuzz-failure-<pid>.bin in the working directory the driver started in.
// A run that leaves a file or folder in that directory beside the target's
// scratch folder fails, naming it: every file a target causes stays in its
// scratch folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <system_error>

#include "qvfuzz.h"

// Present when a sanitizer runtime is linked in: its reports then follow ours.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace qvfuzz {
extern int report_fd;
}

namespace {

const char* g_program = "";
const uint8_t* g_data = nullptr;
std::size_t g_size = 0;
long g_iteration = -1;
// The working directory the driver started in (a target may run inside its
// scratch folder for a while).
int g_start_dir = AT_FDCWD;

void say(const char* text) {
    ssize_t ignored = write(qvfuzz::report_fd, text, std::strlen(text));
    (void)ignored;
}

// Async-signal-safe: called from the signal handler and before abort.
void save_current_input() {
    if (g_data == nullptr) return;
    char name[64] = "fuzz-failure-";
    char digits[24];
    int n = 0;
    for (long pid = getpid(); pid > 0 && n < 20; pid /= 10) digits[n++] = static_cast<char>('0' + pid % 10);
    std::size_t at = std::strlen(name);
    while (n > 0) name[at++] = digits[--n];
    std::memcpy(name + at, ".bin", 5);
    const int fd = openat(g_start_dir, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    ssize_t ignored = write(fd, g_data, g_size);
    (void)ignored;
    close(fd);
    say("input saved to ");
    say(name);
    say("; replay with: ");
    say(g_program);
    say(" ");
    say(name);
    say("\n");
}

void report_iteration() {
    char text[64];
    int n = 0;
    if (g_iteration < 0) {
        std::memcpy(text, "fault on a seed or file input\n", 31);
    } else {
        char digits[24];
        for (long i = g_iteration; n == 0 || i > 0; i /= 10) digits[n++] = static_cast<char>('0' + i % 10);
        std::memcpy(text, "fault on mutation ", 18);
        int at = 18;
        while (n > 0) text[at++] = digits[--n];
        text[at++] = '\n';
        text[at] = 0;
    }
    say(text);
    save_current_input();
}

void on_signal(int sig) {
    report_iteration();
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_terminate() {
    say("uncaught exception\n");
    report_iteration();
    signal(SIGABRT, SIG_DFL);
    std::abort();
}

// Sends what the code under test prints to /dev/null and keeps the original
// standard error for reports.
void silence() {
    std::fflush(nullptr);
    qvfuzz::report_fd = dup(2);
    if (__sanitizer_set_report_fd)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(qvfuzz::report_fd)));
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    std::set_terminate(on_terminate);
    // Sanitizers catch faults themselves and say more; we add where, after them.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(report_iteration);
    if (!__sanitizer_set_report_fd) {
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, on_signal);
    }
}

void run(const qvfuzz::input& in) {
    g_data = in.data();
    g_size = in.size();
    LLVMFuzzerTestOneInput(in.data(), in.size());
    g_data = nullptr;
}

class mutator {
public:
    explicit mutator(const std::vector<qvfuzz::input>& seeds) : seeds_(seeds) {}

    qvfuzz::input next() {
        qvfuzz::input d = seeds_.empty() ? qvfuzz::input() : seeds_[pick(seeds_.size())];
        for (int m = 1 + static_cast<int>(pick(4)); m > 0; --m) mutate(d);
        if (d.size() > kMaxSize) d.resize(kMaxSize);
        return d;
    }

private:
    static constexpr std::size_t kMaxSize = 1 << 16;

    std::size_t pick(std::size_t n) { return n ? static_cast<std::size_t>(gen_() % n) : 0; }
    uint8_t byte() { return static_cast<uint8_t>(gen_()); }
    uint8_t edge() {
        static const uint8_t values[] = {0x00, 0x01, 0x02, 0x04, 0x06, 0x08, 0x11, 0x20, 0x3A,
                                         0x40, 0x7F, 0x80, 0xC0, 0xFE, 0xFF, '0',  'x',  ' '};
        return values[pick(sizeof values)];
    }

    void mutate(qvfuzz::input& d) {
        const std::size_t at = pick(d.size() + 1);
        switch (pick(9)) {
            case 0:
                if (at < d.size()) d[at] ^= static_cast<uint8_t>(1u << pick(8));
                break;
            case 1:
                if (at < d.size()) d[at] = byte();
                break;
            case 2:
                if (at < d.size()) d[at] = edge();
                break;
            case 3:  // a 16- or 32-bit field set to an edge value
                for (std::size_t i = 0, n = pick(2) ? 2 : 4; i < n && at + i < d.size(); ++i)
                    d[at + i] = pick(2) ? 0xFF : (i + 1 == n ? edge() : 0);
                break;
            case 4:
                d.resize(at);
                break;
            case 5:
                d.erase(d.begin() + static_cast<long>(at),
                        d.begin() + static_cast<long>(std::min(d.size(), at + 1 + pick(16))));
                break;
            case 6:
                for (std::size_t n = 1 + pick(8); n > 0; --n)
                    d.insert(d.begin() + static_cast<long>(at), byte());
                break;
            case 7: {  // a piece repeated
                if (d.empty()) break;
                const std::size_t from = pick(d.size()),
                                  len = 1 + pick(std::min<std::size_t>(d.size() - from, 64));
                qvfuzz::input piece(d.begin() + static_cast<long>(from),
                                    d.begin() + static_cast<long>(from + len));
                d.insert(d.begin() + static_cast<long>(std::min(at, d.size())), piece.begin(), piece.end());
                break;
            }
            default: {  // the tail of another seed spliced on
                if (seeds_.empty()) break;
                const qvfuzz::input& other = seeds_[pick(seeds_.size())];
                const std::size_t from = pick(other.size() + 1);
                d.resize(at);
                d.insert(d.end(), other.begin() + static_cast<long>(from), other.end());
                break;
            }
        }
    }

    const std::vector<qvfuzz::input>& seeds_;
    std::mt19937 gen_{20261214};
};

bool is_count(const char* text) {
    if (*text == 0) return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

int write_seeds(const std::string& dir, const std::vector<qvfuzz::input>& seeds) {
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        say(("cannot create " + dir + ": " + std::strerror(errno) + "\n").c_str());
        return 1;
    }
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::string name = dir + "/seed-" + std::to_string(i);
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seeds[i].data()),
                  static_cast<std::streamsize>(seeds[i].size()));
        if (!out.flush()) {
            say(("cannot write " + name + "\n").c_str());
            return 1;
        }
    }
    say((std::to_string(seeds.size()) + " seeds written to " + dir + "\n").c_str());
    return 0;
}

bool read_file(const std::string& name, qvfuzz::input& out) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        say(("cannot read " + name + "\n").c_str());
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The target's seed files in name order, then the seeds it makes; false when
// its seed folder cannot be read (a target would otherwise run without them).
bool all_seeds(std::vector<qvfuzz::input>& out) {
    if (*qvfuzz::seed_dir != 0) {
        std::vector<std::string> names;
        std::error_code error;
        for (std::filesystem::directory_iterator it(qvfuzz::seed_dir, error), end; !error && it != end;
             it.increment(error))
            if (it->is_regular_file()) names.push_back(it->path().string());
        if (error || names.empty()) {
            say((std::string("no seed files in ") + qvfuzz::seed_dir + "\n").c_str());
            return false;
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            out.emplace_back();
            if (!read_file(name, out.back())) return false;
        }
    }
    for (qvfuzz::input& s : qvfuzz::seeds()) out.push_back(std::move(s));
    return true;
}

// The names in the working directory.
std::set<std::string> entries() {
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(".", error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    return names;
}

// 0 when the run left nothing in the working directory but the scratch
// folder; otherwise 1, naming what it left.
int left_nothing(const std::set<std::string>& before) {
    const std::string scratch = std::filesystem::path(qvfuzz::scratch_made()).filename().string();
    std::string left;
    for (const std::string& name : entries())
        if (!before.count(name) && name != scratch) left += " " + name;
    if (left.empty()) return 0;
    say(("files left in the working directory, outside the scratch folder:" + left + "\n").c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    g_program = argv[0];
    silence();
    g_start_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_start_dir < 0) g_start_dir = AT_FDCWD;
    std::vector<qvfuzz::input> seeds;
    if (!all_seeds(seeds)) return 1;
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) return write_seeds(argv[2], seeds);
    const std::set<std::string> before = entries();
    if (argc > 1 && !is_count(argv[1])) {
        for (int i = 1; i < argc; ++i) {
            qvfuzz::input in;
            if (!read_file(argv[i], in)) return 1;
            run(in);
        }
        say((std::to_string(argc - 1) + " inputs run\n").c_str());
        return left_nothing(before);
    }
    const long iterations = argc > 1 ? std::atol(argv[1]) : 10000;
    for (const auto& s : seeds) run(s);
    mutator mutate(seeds);
    for (g_iteration = 0; g_iteration < iterations; ++g_iteration) run(mutate.next());
    say((std::to_string(seeds.size()) + " seeds and " + std::to_string(iterations) + " mutations run\n")
            .c_str());
    return left_nothing(before);
}
