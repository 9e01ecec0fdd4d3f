// The responders of the software testbench: several of them on one entry pass
// every packet and keep each flow's issue order, a unit that throws fails its
// packets without stopping the run, and a responder without threads runs one unit.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_run.h"
#include "qresponder.h"
#include "testbench_common.h"

using namespace Quorvex;
using namespace Quorvex::InterfaceVx;
using namespace tbtest;

namespace {

// One sending ESP flow and one sending UDP flow of several hundred packets
// each: the sequence number and outer identification a packet expects follow
// from every packet of its flow issued before it.
const char* const kIssueOrder =
    "<stream number=\"1\" packets=\"200\" datalen=\"20..90\">"
    "<protocol prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\">"
    "<security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_CBC\" "
    "auth=\"HMAC_SHA1\" "
    "icvlen=\"12\" nat=\"false\" audit=\"false\" arlen=\"64\"/></protocol></stream>"
    "<stream number=\"1\" packets=\"200\" datalen=\"10..60\">"
    "<protocol prot=\"UDPP\" dir=\"ENCAP\"><security name=\"udpsa\"/></protocol></stream>";

}  // namespace

TEST(Testbench, ResultsOfSeveralRespondersAllPass) {
    auto data = generate(kOrderFree, 12);
    const uint32_t n = data->get_pktcnt();
    ASSERT_EQ(n, 20u);
    bench_setup s;
    s.responders = 3;
    s.insize = 8;
    s.outsize = 2;  // responders wait for room, nothing is dropped
    s.latency = "0..3";
    outcome o = run_bench(data, "tb_responders.log", s);
    EXPECT_EQ(o.errors, 0u) << o.log;
    EXPECT_EQ(count_of(o.log, " PASSED"), n);
    EXPECT_EQ(count_of(o.log, "qresponder::push() push to oring="), n);
}

TEST(Testbench, SeveralRespondersRunEachFlowsPacketsInIssueOrder) {
    // Responders with drawn delays, and stand-ins without, two and four of
    // them on one entry: whoever pops a packet, it meets its flow's record in
    // the state the packets issued before it left.
    for (bool stand_ins : {false, true}) {
        for (int n : {2, 4}) {
            for (int round = 0; round < 20; ++round) {
                SCOPED_TRACE(std::string(stand_ins ? "stand-ins " : "responders ") + std::to_string(n) +
                             ", round " + std::to_string(round));
                auto data = generate(kIssueOrder, 100 + round);
                ASSERT_EQ(data->get_pktcnt(), 400u);
                bench_setup s;
                s.responders = n;
                s.threads = 2;
                s.insize = 64;
                s.outsize = 64;
                s.latency = "0..2";
                s.stand_ins = stand_ins;
                s.loglevel = 1;  // errors and verdicts
                outcome o = run_bench(data, "tb_issue_order.log", s);
                ASSERT_EQ(o.errors, 0u) << count_of(o.log, " data mismatch : ") << " data mismatches";
                EXPECT_EQ(count_of(o.log, " PASSED"), 400u);
            }
        }
    }
}

TEST(Testbench, AnExceptionInEveryUnitFailsEveryPacketAndTheRunEnds) {
    auto data = generate(kIpsecAndUdp, 11);
    bench_setup s;
    s.latency = "soon";  // not a number: the delay's draw throws
    outcome o = run_bench(data, "tb_throwing.log", s);
    EXPECT_EQ(o.errors, 12u);
    EXPECT_EQ(o.responder_errors, 12u);
    expect_ended(o);
    EXPECT_EQ(count_of(o.log, " failed: stoul"), 12u);
}

TEST(Testbench, ResponderWithoutThreadsRunsOneUnit) {
    auto logger = make_logger("tb_threads.log");
    std::vector<uint64_t> mem(64);
    auto flowring = std::make_shared<qring<ringflow>>(reinterpret_cast<uintptr_t>(mem.data()), 1);
    auto inring = std::make_shared<qring<ringin>>(reinterpret_cast<uintptr_t>(mem.data() + 8), 1);
    auto outring = std::make_shared<qring<ringout>>(reinterpret_cast<uintptr_t>(mem.data() + 24), 1);
    qresponder r(logger, flowring, inring, outring, 1, 0, "us", "0", "0", "0");
    EXPECT_EQ(r.get_threads(), 1u);
    EXPECT_EQ(count_of(slurp("tb_threads.log"), "threads=0, running 1 execution unit"), 1u);
}
