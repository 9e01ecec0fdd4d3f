// quorvexsec: the testbench of a SEC/CAAM accelerator. Generate mode turns
// every test entry's input into a generated file and writes the configuration
// that replays them (as quorvex does); run mode builds every entry's streams
// and packets in memory, and one producer per entry writes shared and job
// descriptors into memory, feeds the flow and input rings and checks what the
// accelerator returns in the output ring; the log ends with a summary banner
// that says PASSED or FAILED.
//
// Nothing in this program serves the input ring: that is the accelerator's
// work. The rings' pointers live only in this process, so without the
// stand-in accelerator (QUORVEX_SEC_STUB=1, when the build has one) the
// producers wait for answers.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "genvec.h"
#include "qdata.h"
#include "qlogger.h"
#include "qmmu.h"
#include "qprotocol.h"
#include "qring.h"
#include "qsecproducer.h"
#include "qsecstub.h"
#include "qstartup.h"
#include "qtestcfg.h"

using namespace Quorvex::InterfaceVx;
using Quorvex::qstartup;
using Quorvex::qtestcfg;

namespace {

const char* const kSec = "In quorvexsec(), ";
const char* const kStubEnv = qsecstub::env_name;

// The stand-in accelerator of one test entry: started when the environment
// asks for it, before the entry's producer; stopped once that producer has
// been joined.
class stand_in {
public:
    void start(std::shared_ptr<qlogger>& logger, std::shared_ptr<Quorvex::qdata>& data,
               std::shared_ptr<qring<ringflow>>& flowring, std::shared_ptr<qring<secin>>& inring,
               std::shared_ptr<qring<secout>>& outring, uint64_t seed, Quorvex::endian_t endian,
               uint32_t ptrsize) {
        stub = std::make_unique<qsecstub>(logger, data, flowring, inring, outring, seed, endian, ptrsize);
        stub->start();
    }
    void stop() {
        if (stub) stub->stop();
    }

private:
    std::unique_ptr<qsecstub> stub;
};

void print_environment(std::ostream& out) {
    out << "Environment:\n"
           "  "
        << kStubEnv
        << "=1  serve the rings with the in-process stand-in accelerator\n"
           "                      (without it nothing in this process serves them and\n"
           "                      the producers wait for a SEC/CAAM accelerator)\n\n"
           "Exit status 0 also after a run that FAILED: the log's summary banner tells;\n"
           "a run that stops before its banner (a platform other than SEC refused, an\n"
           "exception) exits with status 1.\n";
}

// Thread entry: the bench's own loop.
void runsectst(qsectestbench* bench) { bench->run(); }

// Everything one started test entry owns, in start order.
struct entry_run {
    int32_t index = 0;
    uint32_t key = 0;  // the entry's key in the memory map
    std::shared_ptr<Quorvex::qdata> data;
    std::shared_ptr<qring<ringflow>> flowring;
    std::shared_ptr<qring<secin>> inring;
    std::shared_ptr<qring<secout>> outring;
    std::unique_ptr<qsectestbench> bench;
    stand_in device;
    std::thread producer;
};

class run_mode {
public:
    explicit run_mode(qstartup& start)
        : start(start),
          logger(start.logger()),
          platform(start.config()->get_field<Quorvex::platform_t>(Quorvex::PLATFORM)),
          endian(start.config()->get_field<Quorvex::endian_t>(Quorvex::ENDIAN)),
          ptrsize(start.config()->get_field<uint32_t>(Quorvex::PTRSIZE)),
          sgtsize(start.config()->get_field<uint32_t>(Quorvex::SGTSIZE)),
          serve_rings(sec_stub_enabled()) {}

    int run();

private:
    void start_entry(entry_run& e, const qtestcfg::tstcfg& entry, std::shared_ptr<Quorvex::qdata>& data);
    // Ends the run early: the producers still running stop, counting what
    // they have not checked; then the normal joins.
    void abort_all();
    // Joins the producers in start order, stopping each entry's stand-in after
    // its producer; frees the ring memory and sums the counters.
    void join_all();

    qstartup& start;
    std::shared_ptr<qlogger>& logger;
    Quorvex::platform_t platform;
    Quorvex::endian_t endian;
    uint32_t ptrsize;
    uint32_t sgtsize;
    bool serve_rings;  // a stand-in accelerator per entry
    std::shared_ptr<qmmu> mmu;
    std::list<entry_run> runs;
    bench_totals totals;
};

void run_mode::start_entry(entry_run& e, const qtestcfg::tstcfg& entry,
                           std::shared_ptr<Quorvex::qdata>& data) {
    e.index = entry.index;
    e.key = static_cast<uint32_t>(entry.index);
    e.data = data;
    const uint32_t nflows = data->get_flowcnt();
    uint64_t ring[3];
    if (needs_low_memory(ptrsize)) {
        // The accelerator reaches the rings with 4-byte pointers too.
        const std::vector<uint64_t> low =
            low_rings(*mmu, e.key, "testbench",
                      {qring<ringflow>::memsize(nflows), qring<secin>::memsize(entry.insize),
                       qring<secout>::memsize(entry.outsize)});
        std::copy(low.begin(), low.end(), ring);
    } else {
        ring[0] = start.ring_memory(*mmu, e.key, nflows, ringflow::slot_size);
        ring[1] = start.ring_memory(*mmu, e.key, entry.insize, secin::slot_size);
        ring[2] = start.ring_memory(*mmu, e.key, entry.outsize, secout::slot_size);
    }
    e.flowring = std::make_shared<qring<ringflow>>(ring[0], nflows);
    e.inring = std::make_shared<qring<secin>>(ring[1], entry.insize);
    e.outring = std::make_shared<qring<secout>>(ring[2], entry.outsize);
    e.bench = std::make_unique<qsectestbench>(
        Quorvex::SEC, static_cast<unsigned long>(start.seed()), static_cast<int>(entry.responders.size()),
        mmu, logger, data, e.flowring, e.inring, e.outring, endian, ptrsize, sgtsize, e.key);
    // The stand-in takes its copies of the flows before the producer touches them.
    if (serve_rings)
        e.device.start(logger, e.data, e.flowring, e.inring, e.outring, start.seed(), endian, ptrsize);
    entry_run* run = &e;
    auto log = logger;
    e.producer = std::thread([run, log]() {
        try {
            runsectst(run->bench.get());
        } catch (const std::exception& ex) {
            log->print<qlogger::ERROR>(kSec, "producer of index ", run->index, " stopped: ", ex.what());
        }
    });
}

void run_mode::abort_all() {
    if (!runs.empty()) {
        logger->print<qlogger::WARN>(kSec,
                                     "stopping the test entries already running: their packets not yet "
                                     "checked count as errors");
    }
    for (entry_run& e : runs) e.bench->abort();
    join_all();
}

void run_mode::join_all() {
    for (entry_run& e : runs) {
        if (e.producer.joinable()) e.producer.join();
        e.device.stop();
    }
    for (entry_run& e : runs) {
        mmu->free_mem(e.key, "testbench");
        totals.add(*e.bench);
        e.bench.reset();
    }
    runs.clear();
}

int run_mode::run() {
    mmu = std::make_shared<qmmu>();
    std::shared_ptr<qtestcfg::entry_map> entries = start.begin_run();

    if (platform == Quorvex::SEC && !start.rings_usable(*entries)) return 1;
    if (platform == Quorvex::SEC && !entries->empty()) {
        if (serve_rings) {
            logger->print<qlogger::INFO>(kSec, kStubEnv,
                                         " is set: a stand-in accelerator serves each test "
                                         "entry's rings");
        } else {
            logger->print<qlogger::WARN>(kSec,
                                         "nothing in this process serves the rings: the producers wait for "
                                         "a SEC/CAAM accelerator (",
                                         kStubEnv, "=1 starts the in-process stand-in)");
        }
    }

    uint64_t generator_failures = 0;
    try {
        for (auto& item : *entries) {
            const qtestcfg::tstcfg& entry = item.second;
            bool generator_failed = false;
            std::shared_ptr<Quorvex::qdata> data = start.build_entry(entry, generator_failed);
            if (!data) {
                abort_all();
                return 1;
            }
            if (generator_failed) ++generator_failures;
            if (platform != Quorvex::SEC) {
                logger->print<qlogger::ERROR>(kSec, "please use quorvex for non-SEC based testbench...");
                abort_all();  // nothing runs yet: the platform is every entry's
                return 1;     // nothing was run: no banner, no success
            }
            runs.emplace_back();
            start_entry(runs.back(), entry, data);
        }
    } catch (const std::exception& e) {
        logger->print<qlogger::ERROR>(kSec, "exception caught: ", e.what());
        abort_all();
        return 1;  // stopped before the banner
    }

    join_all();
    start.log_banner(totals.errors + generator_failures, 0, totals.flows, totals.packets);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    qstartup start(qstartup::SEC);
    if (!start.begin(argc, argv, print_environment)) return start.exit_status();
    try {
        if (start.generate_mode()) return start.generate();
        run_mode run(start);
        return run.run();
    } catch (const std::exception& e) {
        start.logger()->print<qlogger::ERROR>(kSec, "exception caught: ", e.what());
        return 1;
    }
}
