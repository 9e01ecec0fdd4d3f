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

// The device side of run mode: the producers, and a stand-in accelerator per
// entry when the environment asks for one.
class run_mode : public Quorvex::entry_runner {
public:
    explicit run_mode(qstartup& start)
        : entry_runner(start),
          endian(start.config()->get_field<Quorvex::endian_t>(Quorvex::ENDIAN)),
          ptrsize(start.config()->get_field<uint32_t>(Quorvex::PTRSIZE)),
          sgtsize(start.config()->get_field<uint32_t>(Quorvex::SGTSIZE)),
          serve_rings(sec_stub_enabled()) {}

    bool ready(const qtestcfg::entry_map& entries) override;
    void start_entry(const qtestcfg::tstcfg& entry, std::shared_ptr<Quorvex::qdata>& data) override;
    // The producers still running stop, counting what they have not checked;
    // then the normal joins.
    void abort_all() override;
    // Joins the producers in start order, stopping each entry's stand-in after
    // its producer; frees the ring memory and sums the counters.
    bench_totals join_all() override;

private:
    Quorvex::endian_t endian;
    uint32_t ptrsize;
    uint32_t sgtsize;
    bool serve_rings;  // a stand-in accelerator per entry
    std::list<entry_run> runs;
};

void run_mode::start_entry(const qtestcfg::tstcfg& entry, std::shared_ptr<Quorvex::qdata>& data) {
    runs.emplace_back();
    entry_run& e = runs.back();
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
    e.producer = producer_thread(e.index, [run] { runsectst(run->bench.get()); });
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

bench_totals run_mode::join_all() {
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
    return totals;
}

bool run_mode::ready(const qtestcfg::entry_map& entries) {
    if (platform == Quorvex::SEC && !entries.empty()) {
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
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    qstartup start(qstartup::SEC);
    if (!start.begin(argc, argv, print_environment)) return start.exit_status();
    try {
        if (start.generate_mode()) return start.generate();
        run_mode device(start);
        return start.run_entries(device);
    } catch (const std::exception& e) {
        start.logger()->print<qlogger::ERROR>(kSec, "exception caught: ", e.what());
        return 1;
    }
}
