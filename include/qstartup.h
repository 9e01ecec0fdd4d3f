// The start-up both testbench programs share: command line, configuration,
// output directory, logger and master seed; then either generate mode (one
// generated file per test entry and the regenerated configuration) or run
// mode's loop over the test entries (loading each entry's input, its seed,
// the regenerate line, the platform check and the summary banner), which
// hands each built entry to the program's device side (entry_runner).
//
//   Quorvex::qstartup start(Quorvex::qstartup::SOFTWARE);
//   if (!start.begin(argc, argv)) return start.exit_status();
//   if (start.generate_mode()) return start.generate();
//   my_device_side device(start);   // an entry_runner
//   return start.run_entries(device);
//
// Diagnostics before the logger exists go to standard error (the XML library's
// own report to standard output); everything later goes to the log.
#pragma once

#include <tinyxml2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "qdata.h"
#include "qhostbench.h"
#include "qlogger.h"
#include "qmmu.h"
#include "qrand.h"
#include "qtestcfg.h"

namespace Quorvex {

class entry_runner;

class qstartup {
public:
    // The two programs differ only in a few texts: their name in the logged
    // command lines, some messages and the banner's lines.
    enum program_t { SOFTWARE, SEC };
    enum seed_source_t { COMMAND_LINE, CONFIGURATION, RANDOM_DEVICE, CLOCK };

    // Name of the configuration a generate run writes into the output directory.
    static constexpr const char* regenerated_name = "tb_config.testvx";
    static constexpr const char* default_log = "./quorvexDebug.log";

    explicit qstartup(program_t program);
    qstartup(const qstartup&) = delete;
    qstartup& operator=(const qstartup&) = delete;

    // Options, configuration, output directory, logger and master seed. False
    // when the program ends here (usage printed, or a failure already
    // reported); exit_status() then holds its status. extra_usage, when given,
    // writes further lines after the usage text.
    bool begin(int argc, const char* const argv[],
               const std::function<void(std::ostream&)>& extra_usage = nullptr);
    int exit_status() const { return status_; }

    bool generate_mode() const { return generate_; }

    // Generate mode for every test entry, then the regenerated configuration
    // and the logged command line that runs it. Returns the exit status: 0, or
    // 1 when an input cannot be loaded or generated, or a file cannot be written.
    int generate();

    // An entry's input file loaded into a new document, or null after the
    // failure has been reported (the message names `purpose` for this program's
    // wording: "output" in generate mode, "random data" in run mode).
    std::shared_ptr<tinyxml2::XMLDocument> load_input(const qtestcfg::tstcfg& entry, const char* purpose);

    // The entry's seed: the decimal `seed` of the root's first `general`
    // element, else the next 64-bit draw of the master source. Throws
    // std::invalid_argument, with a text that says so, for a seed that is not
    // wholly a decimal number below 2^64.
    uint64_t entry_seed(const tinyxml2::XMLDocument& doc);

    // Logs a generator's failure code for an entry; true when there was one.
    bool report_generator_error(uint32_t errcode, const qtestcfg::tstcfg& entry, const char* purpose);

    // "<program> --seed <s> --cfg <path> --log <output_dir>/gen.log --out <output_dir>": the
    // program as it was started, and a log of its own, so that the run's log is kept.
    std::string regenerate_string() const;

    // Run mode's streams and packets of one entry, built in memory from its
    // input and seed, with the lines that say so. Null when the entry cannot be
    // run (reported); `generator_failed` tells that the generator reported an
    // error (logged). Throws std::invalid_argument for a seed that is not a
    // number (see entry_seed).
    // Run mode holds every packet of every entry at once: an entry whose input
    // file or packets would take more than the memory left to the run (see
    // memory_for_packets) is refused, before its packets are made where the
    // counts tell, and the entry's memory is taken from what is left.
    std::shared_ptr<qdata> build_entry(const qtestcfg::tstcfg& entry, bool& generator_failed);

    // The memory a run may fill with its entries' input documents and packets:
    // half of what the system has available (MemAvailable, or the free pages
    // where that cannot be read), and no more than half of the address space
    // the process may take (ulimit -v). begin_run() starts the run with it.
    static uint64_t memory_for_packets();

    // False, after an error line per fault, when an entry's rings cannot be
    // made: an address given in the configuration (this program cannot reach
    // memory it did not allocate) or a size outside 1..max_ring_entries.
    bool rings_usable(const qtestcfg::entry_map& entries);
    // The rings, and on platform GENVEC the responders (at least one per
    // entry, at most max_responder_threads execution units each): what run
    // mode needs of the entries, checked in generate mode too, so that no
    // configuration is written that its run would refuse.
    bool entries_usable(const qtestcfg::entry_map& entries);
    // More execution units than any machine serves at once: a count from a
    // file must not reach the allocator.
    static constexpr uint32_t max_responder_threads = 1024;
    // Ring memory of n entries (n + 1 slots), registered under (key, "testbench").
    static uint64_t ring_memory(InterfaceVx::qmmu& mmu, uint32_t key, uint32_t n, uint64_t slot_size);
    // Ring sizes beyond this are refused: a ring of a million entries is
    // already far more than any entry can fill, and the size comes from a file.
    static constexpr uint32_t max_ring_entries = 1u << 20;

    // Run mode: every test entry built in index order and handed to the
    // device side, which runs them all at once; then the joins and the
    // summary banner. Returns the exit status: 0 after the banner, 1 when the
    // run stops before it (the device side not ready, an entry that cannot be
    // built, a platform this program does not serve, an exception; each
    // reported, the entries already running stopped).
    int run_entries(entry_runner& device);

    // Run mode's start: the test entries, in index order, and the time the
    // banner's START and elapsed time count from.
    std::shared_ptr<qtestcfg::entry_map> begin_run();
    // The summary banner of the run's totals (entries: the software
    // testbench's RESPONDERS line), at PASS when no error was counted, else at
    // ERROR.
    void log_banner(uint64_t errors, uint64_t entries, uint64_t flows, uint64_t packets);

    // The run's state, valid after begin() returned true.
    const std::string& cfg_path() const { return cfg_path_; }
    const std::string& log_path() const { return log_path_; }
    const std::string& out_dir() const { return out_dir_; }
    uint64_t seed() const { return seed_; }
    seed_source_t seed_source() const { return seed_source_; }
    program_t program() const { return program_; }
    const char* program_name() const { return program_ == SOFTWARE ? "quorvex" : "quorvexsec"; }
    // The start of this program's run-mode messages.
    const char* message_head() const;
    // The program as the logged command lines name it: the path it was started
    // by (so that a copied line runs it from the same directory), else "./<name>".
    std::string invocation() const;
    // The log the "Run generated configuration" line names: "<out>/run.log", or
    // "<out>/run.2.log" when that is the generation log.
    std::string run_log_path() const;
    std::shared_ptr<qtestcfg>& config() { return cfg_; }
    std::shared_ptr<InterfaceVx::qlogger>& logger() { return logger_; }
    std::shared_ptr<qrand>& master() { return master_; }

    // The `--seed` conversion: unsigned, base from the prefix ("0x" hexadecimal,
    // leading 0 octal), a leading minus negating modulo 2^64, stopping at the
    // first character that does not fit; text without a number gives 0.
    static uint64_t parse_seed(const char* text);
    // False when the `--seed` text does not fit 64 bits (the program then ends
    // with status 1); `line` says so, or names a text read only in part or not
    // at all, with the seed parse_seed takes from it; empty for a whole number.
    static bool seed_usable(const char* text, std::string& line);

    // The system random device's seed (first draw high), or the clock's when the
    // device cannot be used; `source` says which.
    static uint64_t system_seed(seed_source_t& source);

private:
    bool parse_command_line(int argc, const char* const argv[],
                            const std::function<void(std::ostream&)>& extra_usage);
    bool load_configuration();
    // False (reported on standard error) when the log path reaches the
    // configuration, one of its input files or a file generate mode writes.
    bool log_path_is_free(const tinyxml2::XMLDocument& doc) const;
    bool make_output_directory(bool logged);
    bool make_logger();
    void choose_seed();

    program_t program_;
    std::string invoked_as_;  // the program's path as it was started (argv[0])
    int status_ = 0;
    bool generate_ = false;
    std::string cfg_path_;
    std::string log_path_ = default_log;
    std::string out_dir_;
    bool seed_given_ = false;
    uint64_t command_line_seed_ = 0;
    uint64_t seed_ = 0;
    seed_source_t seed_source_ = CONFIGURATION;
    std::shared_ptr<tinyxml2::XMLDocument> cfg_doc_;
    std::shared_ptr<qtestcfg> cfg_;
    std::shared_ptr<InterfaceVx::qlogger> logger_;
    std::shared_ptr<qrand> master_;
    uint64_t memory_left_ = ~uint64_t{0};  // run mode: bytes still free for documents and packets
    std::string run_start_;
    std::chrono::system_clock::time_point run_start_point_;
};

// What a program's run mode does with the test entries on its own device
// side; qstartup::run_entries calls it in this order: ready, then
// start_entry for each entry built, then join_all (or abort_all when the run
// stops early). The base holds what both device sides keep.
class entry_runner {
public:
    explicit entry_runner(qstartup& start);
    virtual ~entry_runner() = default;
    entry_runner(const entry_runner&) = delete;
    entry_runner& operator=(const entry_runner&) = delete;

    // Called once the entries passed entries_usable (on a platform the
    // program serves), before any is built: the device side's own lines;
    // false (reported) ends the run with status 1 and nothing run.
    virtual bool ready(const qtestcfg::entry_map& entries) = 0;
    // Starts the threads of one built entry.
    virtual void start_entry(const qtestcfg::tstcfg& entry, std::shared_ptr<qdata>& data) = 0;
    // Ends the run early: the entries already running stop, what they have
    // not checked settled as the program says; then the normal joins.
    virtual void abort_all() = 0;
    // Joins every started entry, frees its ring memory and gives the run's
    // totals (added up in `totals`).
    virtual InterfaceVx::bench_totals join_all() = 0;

protected:
    // The producer thread of entry `index`: runs `body`; an exception ends
    // the thread with an error line; `done`, when given, is set at its end.
    std::thread producer_thread(int32_t index, std::function<void()> body, std::atomic<bool>* done = nullptr);

    qstartup& start;
    std::shared_ptr<InterfaceVx::qlogger>& logger;
    platform_t platform;                     // the configuration's
    std::shared_ptr<InterfaceVx::qmmu> mmu;  // the run's memory map, holding the entries' rings
    InterfaceVx::bench_totals totals;
};

// What the summary banner reports of a run.
struct run_summary {
    uint64_t seed = 0;
    uint64_t errors = 0;
    uint64_t entries = 0;  // the software testbench's RESPONDERS line
    uint64_t flows = 0;
    uint64_t packets = 0;
    std::string start;
    std::string finish;
    std::chrono::system_clock::duration elapsed{};
};

// The banner text, PASSED when the error total is 0, else FAILED, in the
// layout of the given program; every line ends with a line feed.
std::string summary_banner(qstartup::program_t program, const run_summary& summary);

// "hh:mm:ss": whole hours (not reduced modulo 24), minutes and seconds, each
// at least two digits.
std::string elapsed_text(std::chrono::system_clock::duration elapsed);

}  // namespace Quorvex
