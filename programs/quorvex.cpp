// quorvex: the software testbench. Generate mode turns every test entry's input
// into a generated file and writes the configuration that replays them; run
// mode builds every entry's streams and packets in memory, feeds them through
// rings to the device side (responder threads on GENVEC, a device under test
// on GENVECDUT) and logs a summary banner that says PASSED or FAILED.
#include <tinyxml2.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <iomanip>
#include <iostream>
#include <list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "genvec.h"
#include "qdata.h"
#include "qdutstub.h"
#include "qlogger.h"
#include "qmmu.h"
#include "qproducer.h"
#include "qprotocol.h"
#include "qresponder.h"
#include "qring.h"
#include "qstartup.h"
#include "qtestcfg.h"

using namespace Quorvex::InterfaceVx;
using Quorvex::qstartup;
using Quorvex::qtestcfg;

namespace {

const char* const kMain = "In Quorvex(Quorvex)::main(), ";

void print_environment(std::ostream& out) {
    out << "Environment:\n"
           "  "
        << qdutstub::env_name
        << "=1  on platform GENVECDUT, serve the rings with the\n"
           "                      in-process stand-in for the device under test (without\n"
           "                      it nothing in this process serves them and the\n"
           "                      producers wait for an outside device)\n\n"
           "Exit status 0 also after a run that FAILED: the log's summary banner tells;\n"
           "a run that stops before its banner (platform SEC refused, an exception)\n"
           "exits with status 1.\n";
}

// Thread entries: the bench's and the responder's own loops.
void runtst(qtestbench* bench) { bench->run(); }
void runrspd(qresponder* responder) { responder->run(); }

// Everything one started test entry owns, in start order.
struct entry_run {
    int32_t index = 0;
    uint32_t key = 0;  // the entry's key in the memory map
    std::shared_ptr<qring<ringflow>> flowring;
    std::shared_ptr<qring<ringin>> inring;
    std::shared_ptr<qring<ringout>> outring;
    std::unique_ptr<qtestbench> bench;
    std::vector<std::unique_ptr<qresponder>> responders;
    std::unique_ptr<qdutstub> device;  // stand-in or canceller
    std::thread producer;
    std::vector<std::thread> responder_threads;
    std::thread device_thread;
    std::atomic<bool> producer_done{false};
    std::atomic<bool> device_failed{false};
};

// The device side of run mode: responder threads (GENVEC), the stand-in for
// the device under test, or nothing (GENVECDUT without it).
class run_mode : public Quorvex::entry_runner {
public:
    explicit run_mode(qstartup& start)
        : entry_runner(start), stand_in(platform == Quorvex::GENVECDUT && qdutstub::requested()) {}

    bool ready(const qtestcfg::entry_map& entries) override;
    void start_entry(const qtestcfg::tstcfg& entry, std::shared_ptr<Quorvex::qdata>& data) override;
    // Every packet not yet served is answered as aborted, so each producer
    // checks all its packets and returns; then the normal joins.
    void abort_all() override;
    // Joins in the order producers, then every device-side thread; frees the
    // ring memory and sums the counters.
    bench_totals join_all() override;

private:
    void start_device(entry_run& e, bool aborting);

    bool stand_in;
    std::list<entry_run> runs;
};

void run_mode::start_device(entry_run& e, bool aborting) {
    if (e.device) {
        if (aborting) e.device->abort();
        return;
    }
    e.device = std::make_unique<qdutstub>(logger, e.flowring, e.inring, e.outring, start.seed());
    if (aborting) e.device->abort();
    qdutstub* device = e.device.get();
    auto log = logger;
    e.device_thread = std::thread([device, log]() {
        try {
            device->run();
        } catch (const std::exception& ex) {
            log->print<qlogger::ERROR>(kMain, "device stand-in stopped: ", ex.what());
        }
    });
}

void run_mode::start_entry(const qtestcfg::tstcfg& entry, std::shared_ptr<Quorvex::qdata>& data) {
    runs.emplace_back();
    entry_run& e = runs.back();
    e.index = entry.index;
    e.key = static_cast<uint32_t>(entry.index);
    const uint32_t nflows = data->get_flowcnt();
    e.flowring = std::make_shared<qring<ringflow>>(
        qstartup::ring_memory(*mmu, e.key, nflows, ringflow::slot_size), nflows);
    e.inring = std::make_shared<qring<ringin>>(
        qstartup::ring_memory(*mmu, e.key, entry.insize, ringin::slot_size), entry.insize);
    e.outring = std::make_shared<qring<ringout>>(
        qstartup::ring_memory(*mmu, e.key, entry.outsize, ringout::slot_size), entry.outsize);

    e.bench = std::make_unique<qtestbench>(Quorvex::GENVEC, static_cast<unsigned long>(start.seed()),
                                           static_cast<int>(entry.responders.size()), mmu, logger, data,
                                           e.flowring, e.inring, e.outring, Quorvex::BIG, e.key);
    entry_run* run = &e;
    e.producer = producer_thread(
        e.index, [run] { runtst(run->bench.get()); }, &e.producer_done);
    auto log = logger;

    if (platform == Quorvex::GENVEC) {
        for (const qtestcfg::tstresp& r : entry.responders) {
            e.responders.push_back(std::make_unique<qresponder>(
                logger, e.flowring, e.inring, e.outring, static_cast<unsigned long>(start.seed()), r.threads,
                r.units, r.readlatency, r.computelatency, r.writelatency));
            qresponder* responder = e.responders.back().get();
            e.responder_threads.emplace_back([run, responder, log]() {
                try {
                    runrspd(responder);
                } catch (const std::exception& ex) {
                    // The producer is then answered by a canceller (join_all).
                    log->print<qlogger::ERROR>(kMain, "responder of index ", run->index,
                                               " stopped: ", ex.what());
                    run->device_failed.store(true);
                }
            });
        }
    } else if (stand_in) {
        start_device(e, false);
    }
}

void run_mode::abort_all() {
    if (!runs.empty()) {
        logger->print<qlogger::WARN>(kMain,
                                     "stopping the test entries already running: their packets not yet "
                                     "served are answered as aborted");
    }
    for (entry_run& e : runs) start_device(e, true);
    join_all();
}

bench_totals run_mode::join_all() {
    for (entry_run& e : runs) {
        if (!e.producer.joinable()) continue;
        // A responder that died leaves packets unanswered: a canceller answers them.
        while (!e.producer_done.load()) {
            if (e.device_failed.load() && !e.device) start_device(e, true);
            usleep(10000);
        }
        e.producer.join();
        for (auto& r : e.responders) r->teardown();
        if (e.device) e.device->teardown();
    }
    for (entry_run& e : runs) {
        for (auto& t : e.responder_threads) {
            if (t.joinable()) t.join();
        }
        if (e.device_thread.joinable()) e.device_thread.join();
    }
    for (entry_run& e : runs) {
        mmu->free_mem(e.key, "testbench");
        if (e.bench) totals.add(*e.bench);
        e.responders.clear();
        e.device.reset();
        e.bench.reset();
    }
    runs.clear();
    return totals;
}

bool run_mode::ready(const qtestcfg::entry_map& entries) {
    logger->print<qlogger::WARN>("Regenerate string : ", start.regenerate_string());
    if (platform == Quorvex::GENVECDUT && !stand_in && !entries.empty()) {
        logger->print<qlogger::WARN>(kMain,
                                     "platform GENVECDUT: nothing in this process serves the rings; the "
                                     "producers wait for a device under test (",
                                     qdutstub::env_name, "=1 starts the in-process stand-in)");
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    qstartup start(qstartup::SOFTWARE);
    if (!start.begin(argc, argv, print_environment)) return start.exit_status();
    if (start.generate_mode()) return start.generate();
    run_mode device(start);
    return start.run_entries(device);
}
