// One test entry of the software testbench run in the test's process: rings in
// memory, the producer and the responders (or the device-under-test
// stand-ins) on their threads, joined as the program joins them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qdata.h"
#include "qdutstub.h"
#include "qlogger.h"
#include "qmmu.h"
#include "qproducer.h"
#include "qresponder.h"
#include "qring.h"
#include "qringentry.h"
#include "text_files.h"

namespace qvtest {

using namespace Quorvex;
using namespace Quorvex::InterfaceVx;

// The model's pauses shortened so that a run takes milliseconds.
inline tbtiming fast() {
    tbtiming t;
    t.producer_poll = 500;
    t.responder_packet = 0;
    t.responder_idle = 200;
    return t;
}

// The log's ERROR lines, each with the line after it.
inline std::string error_lines(const std::string& log) {
    std::stringstream in(log);
    std::string line, out;
    for (bool next = false; std::getline(in, line);) {
        if (next || line.find("<ERROR>") != std::string::npos) out += line + "\n";
        next = line.find("<ERROR>") != std::string::npos;
    }
    return out;
}

inline std::shared_ptr<qlogger> make_logger(const std::string& path, int level = 4) {
    return std::make_shared<qlogger>(path, false, level);
}

struct outcome {
    uint32_t errors, flows, packets, responder_errors;
    int state;
    std::string log;
};

struct bench_setup {
    int responders = 1;
    unsigned threads = 2;
    uint32_t insize = 4;
    uint32_t outsize = 4;
    std::string latency = "0";
    std::vector<ringout> stray;  // results in the output ring before the run
    bool stand_ins = false;      // the device-under-test stand-ins serve the rings instead
    int cancellers = 0;          // stand-ins beside them that answer every packet as aborted
    int loglevel = 4;
    // Runs on the test's thread once the producer has started and before the
    // responders and stand-ins do: a device of the test's own making.
    std::function<void(qring<ringflow>&, qring<ringin>&, qring<ringout>&)> device;
};

// One test entry: rings in memory, the producer and the responders on their
// threads, joined as the program joins them.
inline outcome run_bench(std::shared_ptr<qdata> data, const std::string& logname, const bench_setup& s = {}) {
    auto logger = make_logger(logname, s.loglevel);
    auto mmu = std::make_shared<qmmu>();
    const uint32_t nflows = std::max<uint32_t>(1, data->get_flowcnt());
    std::vector<uint64_t> fmem(qring<ringflow>::memsize(nflows) / 8 + 1);
    std::vector<uint64_t> imem(qring<ringin>::memsize(s.insize) / 8 + 1);
    std::vector<uint64_t> omem(qring<ringout>::memsize(s.outsize) / 8 + 1);
    auto flowring = std::make_shared<qring<ringflow>>(reinterpret_cast<uintptr_t>(fmem.data()), nflows);
    auto inring = std::make_shared<qring<ringin>>(reinterpret_cast<uintptr_t>(imem.data()), s.insize);
    auto outring = std::make_shared<qring<ringout>>(reinterpret_cast<uintptr_t>(omem.data()), s.outsize);
    for (const ringout& r : s.stray) outring->push(r);

    qtestbench bench(GENVEC, 7, s.responders, mmu, logger, data, flowring, inring, outring, BIG, 0, fast());
    std::vector<std::unique_ptr<qresponder>> responders;
    std::vector<std::unique_ptr<qdutstub>> devices;
    for (int i = 0; i < s.responders; ++i) {
        if (s.stand_ins)
            devices.push_back(std::make_unique<qdutstub>(logger, flowring, inring, outring, 7));
        else
            responders.push_back(std::make_unique<qresponder>(logger, flowring, inring, outring, 7, s.threads,
                                                              "us", s.latency, s.latency, s.latency, fast()));
    }
    for (int i = 0; i < s.cancellers; ++i) {
        devices.push_back(std::make_unique<qdutstub>(logger, flowring, inring, outring, 7));
        devices.back()->abort();
    }
    std::thread producer(&qtestbench::run, &bench);
    if (s.device) s.device(*flowring, *inring, *outring);
    std::vector<std::thread> threads;
    for (auto& r : responders) threads.emplace_back(&qresponder::run, r.get());
    for (auto& d : devices) threads.emplace_back(&qdutstub::run, d.get());
    producer.join();
    for (auto& r : responders) r->teardown();
    for (auto& d : devices) d->teardown();
    for (auto& t : threads) t.join();

    outcome o{
        bench.get_field(ERRORS), bench.get_field(FLOWS), bench.get_field(PACKETS), 0, bench.get_state(), ""};
    for (auto& r : responders) o.responder_errors += r->get_errors();
    o.log = slurp(logname);
    return o;
}

}  // namespace qvtest
