// The software testbench in one process: a producer and responders over real
// rings with generated IPsec and UDP flows, the result check's verdicts, the
// execution unit's round trips and record store-back, and the refusals that
// answer a packet with an error status instead of a crash.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_run.h"
#include "replay_run.h"
#include "stderr_capture.h"
#include "genvec.h"
#include "qconfident.h"
#include "qdsa.h"
#include "qdutstub.h"
#include "qecdsa.h"
#include "qecdsaed.h"
#include "qexec.h"
#include "qicmpsa.h"
#include "qintegrity.h"
#include "qipsa.h"
#include "qipsecsa.h"
#include "qltesa.h"
#include "qmacsec.h"
#include "qmemblobsa.h"
#include "qproducer.h"
#include "qresponder.h"
#include "qrsa.h"
#include "qsrtp.h"
#include "qstatus.h"
#include "qtcpsa.h"
#include "qtls.h"
#include "qudpsa.h"
#include "qwifi.h"
#include "qwimax.h"

using namespace Quorvex;
using namespace Quorvex::InterfaceVx;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using flow_map = qexec::flow_map;
using qvtest::bench_setup;
using qvtest::fast;
using qvtest::make_logger;
using qvtest::outcome;
using qvtest::run_bench;
using qvtest::slurp;

size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Generator input around `streams`, made into packets in memory.
std::shared_ptr<qdata> generate(const std::string& streams, uint64_t seed) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<quorvex ver=\"5.2.2\" format=\"zqx\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"../schema/quorvex.xsd\">" +
        streams + "</quorvex>\n";
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    EXPECT_EQ(doc->Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
    genvec g(doc, nullptr, seed);
    EXPECT_EQ(g.get_errcode(), 0u);
    std::shared_ptr<qdata> data;
    g.get(data);
    return data;
}

// Two IPsec and two UDP flows, each way, a few packets each.
const char* const kIpsecAndUdp =
    "<stream number=\"1\" packets=\"3\" datalen=\"20..90\">"
    "<protocol prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\">"
    "<security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_GCM\" icvlen=\"16\" "
    "randiv=\"false\" nat=\"false\" audit=\"false\" arlen=\"64\"/></protocol></stream>"
    "<stream number=\"1\" packets=\"3\" datalen=\"20..90\">"
    "<protocol prot=\"IPSEC\" dir=\"DECAP\" replay=\"NORMAL\">"
    "<security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"TCP\" cipher=\"AES_CBC\" "
    "auth=\"HMAC_SHA1\" "
    "icvlen=\"12\" randiv=\"false\" nat=\"false\" audit=\"false\" arlen=\"64\"/></protocol></stream>"
    "<stream number=\"1\" packets=\"3\" datalen=\"10..60\">"
    "<protocol prot=\"UDPP\" dir=\"ENCAP\"><security name=\"udpsa\"/></protocol></stream>"
    "<stream number=\"1\" packets=\"3\" datalen=\"10..60\">"
    "<protocol prot=\"UDPP\" dir=\"DECAP\"><security name=\"udpsa\"/></protocol></stream>";

// Only flows whose packets may be served in any order, or with some of them
// never run: several responders run them at once.
const char* const kOrderFree =
    "<stream number=\"2\" packets=\"5\" datalen=\"20..90\">"
    "<protocol prot=\"IPSEC\" dir=\"DECAP\" replay=\"NORMAL\">"
    "<security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_CTR\" "
    "auth=\"HMAC_SHA2_256\" "
    "icvlen=\"16\" nat=\"false\" audit=\"false\" arlen=\"64\"/></protocol></stream>"
    "<stream number=\"2\" packets=\"5\" datalen=\"10..60\">"
    "<protocol prot=\"UDPP\" dir=\"ENCAP:DECAP\"><security name=\"udpsa\"/></protocol></stream>";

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

// The packets (shared with the data) of the stream of that kind and direction.
std::vector<std::shared_ptr<qpacket>> packets_of(qdata& data, protocol_t kind, direction_t dir) {
    qdata::packet_map packets = data.get_packets();
    for (auto& [name, stream] : data.get_flows())
        if (stream->get_field<protocol_t>(TYPE) == kind && stream->get_field<direction_t>(DIRECTION) == dir)
            return {packets[name].begin(), packets[name].end()};
    ADD_FAILURE() << "no such stream";
    return {};
}

// run() returns once every packet is checked: finished (state 3) when results
// were still outstanding after the last issue, still in the process state (2,
// without the finished line) when they all came back while it was issuing.
// Which of the two a threaded run ends in depends on the device's pace.
void expect_ended(const outcome& o) {
    EXPECT_TRUE(o.state == 2 || o.state == 3) << "state " << o.state;
    if (count_of(o.log, "qproducer::run() state=begin --> state=run") == 0) return;  // INFO lines not kept
    EXPECT_EQ(count_of(o.log, "qproducer::run() state=process --> state=finished"), o.state == 3 ? 1u : 0u);
}

void flip_expected_byte(qpacket& p, uint32_t at) {
    bytes_ptr a;
    p.get_data(EXPECT, a);
    ASSERT_TRUE(a && a->get_size() > at);
    (*a)[at] ^= 0x01;
    p.set_data(EXPECT, a);
}

}  // namespace

// ---------------------------------------------------------------------------
// Producer and responders over the rings

TEST(Testbench, EveryGeneratedIpsecAndUdpPacketPasses) {
    auto data = generate(kIpsecAndUdp, 11);
    ASSERT_EQ(data->get_flowcnt(), 4u);
    ASSERT_EQ(data->get_pktcnt(), 12u);
    outcome o = run_bench(data, "tb_every_packet.log");
    EXPECT_EQ(o.errors, 0u) << o.log;
    EXPECT_EQ(o.flows, 4u);
    EXPECT_EQ(o.packets, 12u);
    EXPECT_EQ(count_of(o.log, " PASSED"), 12u);
    EXPECT_EQ(count_of(o.log, "qproducer::setup() setup flow="), 4u);
    EXPECT_EQ(count_of(o.log, "qresponder::dequeue(), dequeued flow="), 4u);
    EXPECT_EQ(count_of(o.log, "<ERROR>"), 0u);
}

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

namespace {

// The first `count` input-ring entries, popped as the producer issues them.
std::vector<ringin> take_inputs(qring<ringin>& in, size_t count) {
    std::vector<ringin> taken;
    while (taken.size() < count) {
        ringin entry;
        if (in.pop(entry))
            taken.push_back(entry);
        else
            std::this_thread::yield();
    }
    return taken;
}

}  // namespace

TEST(Testbench, APacketAnsweredWithoutRunningHoldsUpNoPacketBehindIt) {
    // The first packets issued, one at the head of each flow, are answered as
    // a canceller answers them (aborted, never run) before the responder
    // starts; every packet behind them on their flows is run and passes.
    auto data = generate(kOrderFree, 5);
    const uint32_t n = data->get_pktcnt();
    ASSERT_EQ(data->get_flowcnt(), 4u);
    ASSERT_EQ(n, 20u);
    const uint32_t aborted_status = make_status(RINGDRIVER, 5, qdutstub::SITE_ABORTED);
    bench_setup s;
    s.insize = 8;
    s.outsize = 8;
    s.device = [&](qring<ringflow>&, qring<ringin>& in, qring<ringout>& out) {
        for (const ringin& entry : take_inputs(in, 4))
            ASSERT_TRUE(out.push(ringout(entry.outaddr, 0, aborted_status)));
    };
    outcome o = run_bench(data, "tb_cancelled.log", s);
    expect_ended(o);
    EXPECT_EQ(count_of(o.log, "qproducer::setup() setup flow="), 4u);
    EXPECT_EQ(count_of(o.log, "status mismatch received : " + tb_hex(aborted_status, 8)), 4u);
    EXPECT_EQ(count_of(o.log, "qresponder::push() push to oring="), n - 4);
    EXPECT_EQ(count_of(o.log, " PASSED"), n - 4) << o.log;
    EXPECT_EQ(o.errors, 4u);
}

TEST(Testbench, ResultsOfAnOpenedFlowComingBackOutOfOrderAllPass) {
    // Sending TLS flows with a fresh IV per record are checked by opening
    // the device's records, whose sequence numbers follow issue order. A
    // device that answers them last first (as several responders may) still
    // passes every record.
    auto data = generate(
        "<stream number=\"1\" packets=\"6\" datalen=\"10..80\">"
        "<protocol prot=\"TLS\" dir=\"ENCAP\" replay=\"NORMAL\"><security name=\"tlsa\" ver=\"TLS12\" "
        "ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\" randiv=\"true\" encthenmac=\"false\"/></protocol>"
        "<protocol prot=\"TLS\" dir=\"ENCAP\" replay=\"NORMAL\"><security name=\"tlsa\" ver=\"TLS12\" "
        "ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA256\" randiv=\"true\"/></protocol></stream>",
        31);
    const uint32_t n = data->get_pktcnt();
    ASSERT_EQ(n, 12u);
    for (auto& [name, stream] : data->get_flows()) ASSERT_TRUE(stream->get_field<bool>(POSTPROCESS)) << name;
    bench_setup s;
    s.responders = 0;
    s.insize = n;
    s.outsize = n;
    s.device = [&](qring<ringflow>& flowring, qring<ringin>& in, qring<ringout>& out) {
        auto logger = make_logger("tb_reversed_device.log");
        qexec unit(7, logger, "us", "0", "0", "0");
        flow_map flows;
        std::vector<ringout> results;
        for (const ringin& entry : take_inputs(in, n)) {
            ringflow announced;
            if (!flows.count(entry.name) && flowring.pop(entry.name, announced))
                flows[entry.name] = std::shared_ptr<qstream>(
                    reinterpret_cast<qstream*>(static_cast<uintptr_t>(announced.addr)), [](qstream*) {});
            auto input = std::make_shared<bytes>(
                reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(entry.inaddr)), entry.inlen);
            unit.exec(input, entry.inaddr, entry.outaddr, entry.outlen, flows, entry.fwd != 0, entry.name);
            results.push_back(ringout(entry.outaddr, unit.get_outlen(), unit.get_status()));
        }
        for (auto r = results.rbegin(); r != results.rend(); ++r) ASSERT_TRUE(out.push(*r));
    };
    outcome o = run_bench(data, "tb_reversed.log", s);
    EXPECT_EQ(o.errors, 0u) << o.log;
    EXPECT_EQ(count_of(o.log, " PASSED"), n);
}

TEST(Testbench, OversizedReceivedEspPacketsGetTheStatusTheGeneratorExpects) {
    // 70000 bytes: over IPv4 the sending side refuses them (packet too large)
    // and the device must say so, not "no security association"; over IPv6
    // they travel as jumbograms, whose Hop-by-Hop header the lookup steps over.
    for (const char* ver : {"IPV4", "IPV6"}) {
        SCOPED_TRACE(ver);
        auto data =
            generate(std::string("<stream number=\"1\" packets=\"2\" datalen=\"70000\">"
                                 "<protocol prot=\"IPSEC\" dir=\"DECAP\" replay=\"NORMAL\">"
                                 "<security name=\"ipsecsa\" ver=\"") +
                         ver +
                         "\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_CTR\" auth=\"HMAC_SHA1\" "
                         "icvlen=\"12\" nat=\"false\" audit=\"false\" arlen=\"64\"/></protocol></stream>",
                     41);
        bench_setup s;
        s.loglevel = 1;
        outcome o = run_bench(data, "tb_oversize.log", s);
        EXPECT_EQ(o.errors, 0u) << o.log;
        EXPECT_EQ(count_of(o.log, "status match received : 0x0e05001b expected : 0x0e05001b"),
                  std::string(ver) == "IPV4" ? 2u : 0u);
        EXPECT_EQ(count_of(o.log, " PASSED"), std::string(ver) == "IPV4" ? 0u : 2u);
    }
}

TEST(Testbench, OneFlippedExpectedByteGivesExactlyOneDataMismatch) {
    auto data = generate(kIpsecAndUdp, 11);
    auto esp = packets_of(*data, IPSEC, ENCAP);
    ASSERT_EQ(esp.size(), 3u);
    flip_expected_byte(*esp[1], 30);
    outcome o = run_bench(data, "tb_flipped.log");
    EXPECT_EQ(o.errors, 1u);
    EXPECT_EQ(count_of(o.log, " data mismatch : "), 1u);
    EXPECT_EQ(count_of(o.log, "<-- MISMATCH"), 1u);
    EXPECT_EQ(count_of(o.log, " PASSED"), 11u);
}

TEST(Testbench, LowBitStatusesAreComparedByLengthAndBytes) {
    // Expected statuses that differ from the device's in bits 15..0 only: a
    // wrong output is caught, a right one passes.
    auto data = generate(kIpsecAndUdp, 11);
    auto udp = packets_of(*data, UDPP, ENCAP);
    ASSERT_EQ(udp.size(), 3u);
    udp.front()->set_field<uint32_t>(STATUS, 0x00000007);
    flip_expected_byte(*udp.front(), 0);
    udp.back()->set_field<uint32_t>(STATUS, 0x00000007);
    outcome o = run_bench(data, "tb_lowbits.log");
    EXPECT_EQ(o.errors, 1u) << o.log;
    EXPECT_EQ(count_of(o.log, " status match received : 0x00000000 expected : 0x00000007"), 2u);
    EXPECT_EQ(count_of(o.log, " data mismatch : "), 1u);
    EXPECT_EQ(count_of(o.log, " PASSED"), 11u);
}

TEST(Testbench, AResultForNoPendingPacketCountsAsAnError) {
    auto data = generate(kIpsecAndUdp, 11);
    bench_setup s;
    s.stray = {ringout(0x1000, 0, 0)};
    outcome o = run_bench(data, "tb_stray.log", s);
    EXPECT_EQ(o.errors, 1u);
    EXPECT_EQ(count_of(o.log, "packet not found: 0x000000001000"), 1u);
    EXPECT_EQ(count_of(o.log, " PASSED"), 12u);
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

TEST(Testbench, FlowsThatCannotRunAreAnsweredWithAnErrorStatus) {
    // A flow announced without its record: each packet is answered with an
    // error status of its kind. A kind outside every table is refused at
    // set-up; its packets still go out and come back as unknown flows.
    const struct {
        const char* name;
        protocol_t kind;
        const char* status;
    } cannot_run[] = {{"rlc", RLC, "0x0724e002"}, {"lte", LTE, "0x0624e002"}};
    qdata::flow_map flows;
    qdata::packet_map packets;
    std::vector<std::pair<std::string, protocol_t>> kinds{{"nokind", NOPROTO}};
    for (const auto& r : cannot_run) kinds.emplace_back(r.name, r.kind);
    for (auto [name, kind] : kinds) {
        flows[name] = std::make_shared<qstream>(name, ENCAP, kind, false, std::shared_ptr<qsecass>());
        for (int i = 0; i < 2; ++i) {
            auto in = std::make_shared<bytes>("00112233");
            auto exp = std::make_shared<bytes>("44556677");
            packets[name].push_back(
                std::make_shared<qpacket>(name, name + std::to_string(i), "begin", in, exp, 4, 0));
        }
    }
    auto data = std::make_shared<qdata>(flows, packets);
    std::string err;
    outcome o;
    testing::internal::CaptureStderr();
    o = run_bench(data, "tb_cannot_run.log");
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.errors, 2u + 2u * std::size(cannot_run));
    expect_ended(o);
    EXPECT_EQ(count_of(err, "In qproducer::setup(), unknown security association requested : NOPROTO"), 1u);
    for (const auto& r : cannot_run)
        EXPECT_EQ(count_of(o.log, std::string(" status mismatch received : ") + r.status), 2u) << r.name;
    EXPECT_EQ(count_of(o.log, "qexec::exec() unknown flow=nokind"), 2u);
    EXPECT_EQ(count_of(o.log, " status mismatch received : 0x1024e001"), 2u);
}

// A receiving stream whose sender runs out of sequence numbers ends with the
// last PDU sent: the PDUs it could not make (none, or a MACsec frame under a
// number already used) are no input a receiver can answer as the file says.
// ESP is the control: its sender still makes the wrapped packet, and the
// receiver reports the rollover the generator expects.
TEST(Testbench, ReceivingStreamsEndWhereTheirSenderRunsOutOfNumbers) {
    struct row {
        const char* protocol;
        const char* security;
        uint32_t packets;  // of the 6 asked for
    } rows[] = {
        {"prot=\"WIMAX\" dir=\"DECAP\" replay=\"NORMAL\"",
         "name=\"wimaxsa\" cipher=\"AES_CCM\" arlen=\"32\" pn=\"4294967293\"", 2},
        {"prot=\"MACSEC\" dir=\"DECAP\" replay=\"NORMAL\"",
         "name=\"macsecsa\" mode=\"AES_GCM_128\" arlen=\"32\" pn=\"4294967293\"", 2},
        {"prot=\"LTE\" dir=\"DOWNLINK\" replay=\"NORMAL\"",
         "name=\"ltesa\" cipher=\"AES_CTR\" auth=\"AES_CMAC\" datctrl=\"1\" snlen=\"12\" seqnum=\"4093\" "
         "hfni=\"1048575\"", 2},
        {"prot=\"TLS\" dir=\"DECAP\" replay=\"NORMAL\"",
         "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\" randiv=\"false\" "
         "seqnum=\"18446744073709551613\"", 2},
        {"prot=\"TLS13\" dir=\"DECAP\"",
         "name=\"tlsa13\" ciphersuite=\"TLS_AES_128_GCM_SHA256\" type=\"APPLICATION\" "
         "seqnum=\"18446744073709551613\"", 2},
        {"prot=\"IPSEC\" dir=\"DECAP\" replay=\"NORMAL\"",
         "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"AES_GCM\" icvlen=\"16\" arlen=\"64\" "
         "seqnum=\"4294967293\" extseqnum=\"false\" seqnumovrflw=\"false\"", 6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.protocol);
        const std::string streams = std::string("<stream number=\"1\" packets=\"6\" datalen=\"20..60\"><protocol ") +
                                    r.protocol + "><security " + r.security + "/></protocol></stream>";
        std::shared_ptr<qdata> data;
        const std::string said = qvtest::stderr_of([&] { data = generate(streams, 31); });
        ASSERT_TRUE(data);
        EXPECT_EQ(data->get_pktcnt(), r.packets);
        if (r.packets < 6) {
            EXPECT_NE(said.find("its sender ran out of sequence numbers after " + std::to_string(r.packets) +
                                " of 6 packets"),
                      std::string::npos)
                << said;
        }
        const outcome o = run_bench(data, "tb_ran_out.log");
        EXPECT_EQ(o.errors, 0u) << o.log;
        EXPECT_EQ(o.packets, r.packets);

        // The generated file ends the stream the same way, its last packet named as the last.
        const qvtest::generation_result written =
            qvtest::generated_through_file(streams, 31, testing::TempDir() + "tb_ran_out.quorx");
        const std::string& file = written.file;
        EXPECT_EQ(count_of(file, "<input "), r.packets);
        // The last packet's three names, and the output and expectation that refer to them.
        EXPECT_EQ(count_of(file, "__last\""), 5u);
        ASSERT_TRUE(written.data);
        const outcome f = run_bench(written.data, "tb_ran_out_file.log");
        EXPECT_EQ(f.errors, 0u) << f.log;
        EXPECT_EQ(f.packets, r.packets);
    }
}

namespace {

// Streams generated from `streams` replay with two responders PASSED and
// without errors, once from memory and once from the file written for them.
void replays_from_memory_and_file(const std::string& streams, uint64_t seed, const std::string& tag) {
    std::shared_ptr<qdata> data;
    qvtest::stderr_of([&] { data = generate(streams, seed); });
    ASSERT_TRUE(data);
    ASSERT_GT(data->get_pktcnt(), 0u);
    bench_setup two;
    two.responders = 2;
    const outcome o = run_bench(data, "tb_" + tag + ".log", two);
    EXPECT_EQ(o.errors, 0u) << o.log;
    EXPECT_EQ(o.packets, data->get_pktcnt());
    EXPECT_EQ(count_of(o.log, " PASSED"), data->get_pktcnt()) << o.log;

    const std::string path = testing::TempDir() + "tb_" + tag + ".quorx";
    {
        auto doc = std::make_shared<tinyxml2::XMLDocument>();
        ASSERT_EQ(doc->Parse(("<?xml version=\"1.0\"?>\n<quorvex ver=\"5.2.2\" format=\"zqx\">" + streams +
                              "</quorvex>\n")
                                 .c_str()),
                  tinyxml2::XML_SUCCESS);
        qvtest::stderr_of([&] {
            genvec g(doc, path.c_str(), seed);
            EXPECT_EQ(g.get_errcode(), 0u);
        });
    }
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(doc->LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    std::remove(path.c_str());
    genvec back(doc, nullptr, 0);
    std::shared_ptr<qdata> replayed;
    back.get(replayed);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->get_pktcnt(), data->get_pktcnt());
    const outcome f = run_bench(replayed, "tb_" + tag + "_file.log", two);
    EXPECT_EQ(f.errors, 0u) << f.log;
    EXPECT_EQ(f.packets, data->get_pktcnt());
    EXPECT_EQ(count_of(f.log, " PASSED"), data->get_pktcnt()) << f.log;
}

}  // namespace

// Confidentiality streams of every cipher the drawing takes, in every
// direction it accepts: the engine encrypts where the generator sends.
TEST(Testbench, ConfidentialityStreamsReplayInEveryDirection) {
    const char* const ciphers[] = {
        "DES_ECB",    "TDES_ECB",    "AES_ECB",     "SERPENT_ECB", "ARIA_ECB",     "CAMELLIA_ECB",
        "SEED_ECB",   "SM4_ECB",     "DES_CBC",     "TDES_CBC",    "AES_CBC",      "AES_CTR",
        "AES_CCM",    "AES_GCM",     "SERPENT_CBC", "SERPENT_CTR", "SERPENT_CCM",  "SERPENT_GCM",
        "CHACHA20",   "CHACHA20_POLY1305", "ARIA_CBC", "ARIA_CTR",  "ARIA_CCM",     "ARIA_GCM",
        "CAMELLIA_CBC", "CAMELLIA_CTR", "CAMELLIA_CCM", "CAMELLIA_GCM", "SEED_CBC", "SEED_CTR",
        "SEED_CCM",   "SEED_GCM",    "SM4_CBC",     "SM4_CTR",     "SM4_CCM",      "SM4_GCM",
        "SNOWE",      "SNOWV",       "SNOWV_GCM",   "ZUCE",        "ARC4"};
    for (const char* dir : {"ENCAP", "DECAP", "ENC", "DEC", "UPLINK", "DOWNLINK"}) {
        SCOPED_TRACE(dir);
        std::string streams;
        for (const char* cipher : ciphers)
            streams += std::string("<stream number=\"1\" packets=\"3\" datalen=\"1..60\"><protocol prot=\"CONFIDENT\" "
                                   "dir=\"") +
                       dir + "\"><security name=\"confidentsa\" cipher=\"" + cipher + "\"/></protocol></stream>";
        replays_from_memory_and_file(streams, 41, std::string("confident_") + dir);
    }
}

// WiMAX streams of every key length their cipher takes, sending and receiving.
TEST(Testbench, WimaxStreamsReplayWithEveryKeyLength) {
    const std::pair<const char*, const char*> keys[] = {{"AES_CCM", "16"}, {"AES_CCM", "24"},
                                                        {"AES_CCM", "32"}, {"SM4_CCM", "16"}};
    std::string streams;
    for (const char* dir : {"ENCAP", "DECAP"})
        for (const auto& [cipher, ckeylen] : keys)
            streams += std::string("<stream number=\"1\" packets=\"4\" datalen=\"1..60\"><protocol prot=\"WIMAX\" dir=\"") +
                       dir + "\" replay=\"NORMAL\"><security name=\"wimaxsa\" mode=\"OFDM\" cipher=\"" + cipher +
                       "\" ckeylen=\"" + ckeylen + "\" arlen=\"64\"/></protocol></stream>";
    replays_from_memory_and_file(streams, 43, "wimax_keys");
}

// LTE bearers without ciphering, with each integrity algorithm, both ways.
TEST(Testbench, LteNullCipherStreamsReplayWithEveryIntegrity) {
    std::string streams;
    for (const char* dir : {"UPLINK", "DOWNLINK"})
        for (const char* auth : {"SNOWA", "ZUCA", "AES_CMAC", "SNOWVA"})
            streams += std::string("<stream number=\"1\" packets=\"4\" datalen=\"1..60\"><protocol prot=\"LTE\" dir=\"") +
                       dir + "\"><security name=\"ltesa\" cipher=\"NULL_CIPHER\" auth=\"" + auth +
                       "\" datctrl=\"1\" snlen=\"12\"/></protocol></stream>";
    replays_from_memory_and_file(streams, 47, "lte_null_cipher");
}

// Receiving streams of every kind with a window, each drawing every injected
// condition (ROLLOVER jumps to just below the wrap, where the sender's numbers
// soon run out): every packet's expected status is what the receiver reports.
TEST(Testbench, ReceivingStreamsWithEveryInjectedConditionPass) {
    const std::string all = "replay=\"NORMAL:SHIFT:WINDOW:REPLAY:LATE:ROLLOVER:ROLLUNDER\"";
    const std::string streams =
        "<stream number=\"2\" packets=\"40\" datalen=\"20..60\">"
        "<protocol prot=\"IPSEC\" dir=\"DECAP\" " + all + "><security name=\"ipsecsa\" ver=\"IPV4\" "
        "mode=\"TUNNEL\" cipher=\"AES_GCM\" icvlen=\"16\" arlen=\"64\"/></protocol>"
        "<protocol prot=\"IPSEC\" dir=\"DECAP\" " + all + "><security name=\"ipsecsa\" ver=\"IPV6\" "
        "mode=\"TRANSPORT\" cipher=\"AES_CBC\" auth=\"HMAC_SHA2_256\" icvlen=\"16\" arlen=\"64\" "
        "usext=\"true\"/></protocol>"
        "<protocol prot=\"MACSEC\" dir=\"DECAP\" " + all + "><security name=\"macsecsa\" mode=\"AES_GCM_128\" "
        "arlen=\"32\"/></protocol>"
        "<protocol prot=\"MACSEC\" dir=\"DECAP\" " + all + "><security name=\"macsecsa\" "
        "mode=\"AES_GCM_XPN_256\" arlen=\"64\"/></protocol>"
        "<protocol prot=\"SRTP\" dir=\"DECAP\" " + all + "><security name=\"srtpsa\" cipher=\"AEAD_AES_128_GCM\" "
        "arlen=\"32\"/></protocol>"
        "<protocol prot=\"WIMAX\" dir=\"DECAP\" " + all + "><security name=\"wimaxsa\" cipher=\"AES_CCM\" "
        "arlen=\"64\"/></protocol>"
        "<protocol prot=\"WIFI\" dir=\"DECAP\" " + all + "><security name=\"wifisa\" cipher=\"AES_GCM\" "
        "framectl=\"4547\" arlen=\"32\"/></protocol>"
        "<protocol prot=\"TLS\" dir=\"DECAP\" " + all + "><security name=\"tlsa\" ver=\"DTLS\" "
        "ciphersuite=\"TLS_RSA_WITH_AES_256_GCM_SHA384\" arlen=\"32\" randiv=\"false\"/></protocol>"
        "</stream>";
    for (uint64_t seed : {2u, 6u}) {
        SCOPED_TRACE(seed);
        std::shared_ptr<qdata> data;
        qvtest::stderr_of([&] { data = generate(streams, seed); });
        ASSERT_TRUE(data);
        const outcome o = run_bench(data, "tb_every_condition.log");
        EXPECT_EQ(o.errors, 0u) << o.log.substr(0, 4000);
        EXPECT_EQ(o.packets, data->get_pktcnt());
        EXPECT_GT(o.packets, 300u);
    }
}

// SRTP streams across the wrap of their 16-bit sequence number, sending and
// receiving, with and without a window, padded or not with and without a
// block size, on every profile family: two responders on the one flow pass
// every packet, replayed from memory and from the generated file alike.
TEST(Testbench, SrtpStreamsAcrossTheSequenceWrapPassFromMemoryAndFromTheFile) {
    const struct row {
        const char* dir;
        const char* security;
    } rows[] = {
        {"DECAP", "cipher=\"AES_CTR_SHA1\""},
        {"DECAP", "cipher=\"AEAD_AES_128_GCM_8\""},
        {"DECAP", "cipher=\"NULL_SRTP\""},
        {"DECAP", "cipher=\"AEAD_AES_256_GCM\" arlen=\"64\""},
        {"DECAP", "cipher=\"ARIA_128_CTR_HMAC_SHA1_32\" arlen=\"32\" pad=\"true\" blksize=\"16\""},
        {"DECAP", "cipher=\"ARIA_256_CTR_HMAC_SHA1_80\" pad=\"true\""},
        {"DECAP", "cipher=\"NULL_SRTP\" pad=\"true\" blksize=\"8\""},
        {"DECAP", "cipher=\"NULL_SRTP\" pad=\"true\""},
        {"DECAP", "cipher=\"AEAD_AES_128_CCM\" pad=\"true\" blksize=\"16\""},
        {"DECAP", "cipher=\"AEAD_ARIA_128_GCM\" arlen=\"64\" pad=\"true\""},
        {"ENCAP", "cipher=\"AES_CTR_SHA1\" pad=\"true\" blksize=\"16\""},
        {"ENCAP", "cipher=\"ARIA_192_CTR_HMAC_SHA1_80\" pad=\"true\""},
        {"ENCAP", "cipher=\"NULL_SRTP\" pad=\"true\" blksize=\"32\""},
        {"ENCAP", "cipher=\"AEAD_AES_256_CCM_12\" pad=\"true\" blksize=\"16\""},
        {"ENCAP", "cipher=\"AEAD_AES_128_GCM\""},
    };
    bench_setup two;
    two.responders = 2;
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.dir) + " " + r.security);
        const std::string streams = std::string("<stream number=\"1\" packets=\"10\" datalen=\"0..40\">") +
                                    "<protocol prot=\"SRTP\" dir=\"" + r.dir +
                                    "\" replay=\"NORMAL\"><security name=\"srtpsa\" seqnum=\"65531\" " +
                                    r.security + "/></protocol></stream>";
        std::shared_ptr<qdata> data = generate(streams, 11);
        ASSERT_TRUE(data);
        // Every packet is expected to pass as a plain one: no refusal agreed on both sides.
        for (const auto& [name, list] : data->get_packets())
            for (const auto& p : list) EXPECT_EQ(p->get_field<uint32_t>(STATUS), 0u) << name;
        const outcome o = run_bench(data, "tb_srtp_wrap.log", two);
        EXPECT_EQ(o.errors, 0u) << o.log.substr(0, 3000);
        EXPECT_EQ(o.packets, 10u);

        const qvtest::generation_result written =
            qvtest::generated_through_file(streams, 11, testing::TempDir() + "tb_srtp_wrap.quorx");
        ASSERT_TRUE(written.data);
        const outcome f = run_bench(written.data, "tb_srtp_wrap_file.log", two);
        EXPECT_EQ(f.errors, 0u) << f.log.substr(0, 3000);
        EXPECT_EQ(f.packets, 10u);
    }
}

TEST(Testbench, AnEntryWithoutPacketsReturnsAtOnce) {
    auto data = std::make_shared<qdata>(qdata::flow_map(), qdata::packet_map());
    outcome o = run_bench(data, "tb_empty.log");
    EXPECT_EQ(o.errors, 0u);
    EXPECT_EQ(o.state, 0);
    EXPECT_EQ(count_of(o.log, "qproducer::"), 0u);
}

namespace {

// A bench whose output buffers are blocks made beforehand, so that the answers
// to its packets can wait in the output ring before the packets are issued:
// the producer then meets them at a point of its run the test chooses,
// without a device thread.
class prepared_bench : public qtestbench {
public:
    using qtestbench::qtestbench;
    std::vector<uint8_t*> blocks;  // handed out in issue order, owned by the map once handed out

    uint64_t get_mem(std::string name, uint32_t size) override {
        if (blocks.empty()) return qtestbench::get_mem(name, size);
        uint8_t* block = blocks.front();
        blocks.erase(blocks.begin());
        std::memset(block, 0xAA, size);
        set_mem(name, block);
        return reinterpret_cast<uintptr_t>(block);
    }
};

// One UDP stream of `count` packets, each answered before the run with its
// expected (error) status, so that no output is compared.
outcome run_answered(uint32_t count, const std::string& logname) {
    auto data = generate(std::string("<stream number=\"1\" packets=\"") + std::to_string(count) +
                             "\" datalen=\"10..60\"><protocol prot=\"UDPP\" dir=\"ENCAP\">"
                             "<security name=\"udpsa\"/></protocol></stream>",
                         21);
    const uint32_t refused = make_status(UDPP, 5, 1);
    std::vector<std::shared_ptr<qpacket>> packets = packets_of(*data, UDPP, ENCAP);
    EXPECT_EQ(packets.size(), count);
    for (auto& p : packets) p->set_field<uint32_t>(STATUS, refused);

    auto logger = make_logger(logname);
    auto mmu = std::make_shared<qmmu>();
    std::vector<uint64_t> fmem(qring<ringflow>::memsize(1) / 8 + 1);
    std::vector<uint64_t> imem(qring<ringin>::memsize(count) / 8 + 1);
    std::vector<uint64_t> omem(qring<ringout>::memsize(count) / 8 + 1);
    auto flowring = std::make_shared<qring<ringflow>>(reinterpret_cast<uintptr_t>(fmem.data()), 1);
    auto inring = std::make_shared<qring<ringin>>(reinterpret_cast<uintptr_t>(imem.data()), count);
    auto outring = std::make_shared<qring<ringout>>(reinterpret_cast<uintptr_t>(omem.data()), count);
    prepared_bench bench(GENVEC, 7, 1, mmu, logger, data, flowring, inring, outring, BIG, 0, fast());
    for (auto& p : packets) {
        bench.blocks.push_back(new uint8_t[p->get_field<uint32_t>(OUTLEN)]);
        outring->push(ringout(reinterpret_cast<uintptr_t>(bench.blocks.back()), 0, refused));
    }
    bench.run();
    return {bench.get_field(ERRORS), bench.get_field(FLOWS), bench.get_field(PACKETS), 0,
            bench.get_state(),       slurp(logname)};
}

}  // namespace

TEST(Testbench, EveryResultCheckedWhileIssuingEndsTheRunInTheProcessState) {
    // The first packet goes out in the begin state, the second in the run
    // state, whose check right after it finds both answers: run() returns
    // there, without the finished line.
    outcome o = run_answered(2, "tb_ended_issuing.log");
    EXPECT_EQ(o.errors, 0u) << o.log;
    EXPECT_EQ(o.state, 2);
    EXPECT_EQ(count_of(o.log, " found"), 2u);
    EXPECT_EQ(count_of(o.log, "qproducer::run() state=process packet="), 0u);
    EXPECT_EQ(count_of(o.log, "qproducer::run() state=run --> state=process"), 1u);
    expect_ended(o);
}

TEST(Testbench, AResultCheckedAfterTheLastIssueEndsTheRunFinished) {
    // The only packet goes out in the begin state; the run state has nothing
    // to issue and checks nothing, the process state checks it.
    outcome o = run_answered(1, "tb_ended_finished.log");
    EXPECT_EQ(o.errors, 0u) << o.log;
    EXPECT_EQ(o.state, 3);
    EXPECT_EQ(count_of(o.log, "qproducer::run() state=process packet="), 1u);
    expect_ended(o);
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

// ---------------------------------------------------------------------------
// Execution unit

namespace {

std::shared_ptr<qlogger>& unit_logger() {
    static auto logger = make_logger("tb_exec.log");
    return logger;
}

qexec make_unit(uint64_t seed = 3) { return qexec(seed, unit_logger(), "us", "0", "0", "0"); }

struct ran {
    uint32_t status;
    bytes out;
};

// One packet through a unit; the output buffer is `room` bytes.
ran run_unit(qexec& unit, flow_map& flows, const std::string& name, const bytes& in, bool fwd,
             uint32_t room) {
    auto input = std::make_shared<bytes>(in);
    std::vector<uint8_t> buffer(room + 1, 0xAA);
    unit.exec(input, reinterpret_cast<uintptr_t>(in.get_ptr()), reinterpret_cast<uintptr_t>(buffer.data()),
              room, flows, fwd, name);
    EXPECT_EQ(buffer[room], 0xAA) << "written past the output buffer";
    const uint32_t n = std::min(unit.get_outlen(), room);
    return {unit.get_status(), bytes(buffer.data(), n)};
}

template <class T>
std::shared_ptr<qsecass> record_copy(qstream& s, direction_t dir) {
    std::shared_ptr<T> r;
    s.get_security(r);
    if (r) r->template set_field<direction_t>(DIRECTION, dir);
    return r;
}

std::shared_ptr<qsecass> copy_for(qstream& s, direction_t dir) {
    switch (s.get_field<protocol_t>(TYPE)) {
        case UDPP:
            return record_copy<qudpsa>(s, dir);
        case TCPP:
            return record_copy<qtcpsa>(s, dir);
        case ICMPP:
            return record_copy<qicmpsa>(s, dir);
        case IP:
            return record_copy<qipsa>(s, dir);
        case IPSEC:
            return record_copy<qipsecsa>(s, dir);
        case INTEGRITY:
            return record_copy<qintegritysa>(s, dir);
        case CONFIDENT:
            return record_copy<qconfidentsa>(s, dir);
        case SRTP:
            return record_copy<qsrtpsa>(s, dir);
        case WIMAX:
            return record_copy<qwimaxsa>(s, dir);
        case WIFI:
            return record_copy<qwifisa>(s, dir);
        case MACSEC: {
            auto r = record_copy<qmacsecsa>(s, dir);
            if (r && dir == DECAP) std::static_pointer_cast<qmacsecsa>(r)->set_field<bool>(ENRECEIVE, true);
            return r;
        }
        case BLOB:
            return record_copy<qmemblobsa>(s, dir);
        case LTE:
        case RLC:
            return record_copy<qltesa>(s, dir);
        case TLS:
            return record_copy<qtlsa>(s, dir);
        default:
            return nullptr;
    }
}

// A generated sending stream of one kind with its packets (input, expected).
struct sending_stream {
    std::shared_ptr<qstream> stream;
    std::vector<std::pair<bytes, bytes>> packets;
};

sending_stream generated(const std::string& protocol, const std::string& security, uint64_t seed) {
    auto data = generate("<stream number=\"1\" packets=\"3\" datalen=\"16..80\">" + protocol + security +
                             "</protocol></stream>",
                         seed);
    sending_stream s;
    s.stream = data->get_flows().begin()->second;
    const qdata::packet_map lists = data->get_packets();
    for (auto& p : lists.begin()->second) {
        bytes_ptr in, exp;
        p->get_data(INPUT, in);
        p->get_data(EXPECT, exp);
        s.packets.emplace_back(*in, *exp);
    }
    return s;
}

// Hand-made sending streams of the kinds the generator does not draw.
sending_stream integrity_stream() {
    auto key = std::make_shared<bytes>("000102030405060708090A0B0C0D0E0F");
    auto iv = std::make_shared<bytes>();
    auto sa = std::make_shared<qintegritysa>(HMAC_SHA2_256, key, iv, ENC, 16, 0, 0);
    sending_stream s{std::make_shared<qstream>("integ", ENC, INTEGRITY, false, sa), {}};
    for (const char* text : {"61626364", "0001020304050607080910111213141516", "FF"})
        s.packets.push_back({bytes(text), {}});
    return s;
}

sending_stream confident_stream() {
    auto key = std::make_shared<bytes>("000102030405060708090A0B0C0D0E0F");
    auto iv = std::make_shared<bytes>("CAFEBABEFACEDBADDECAF888");
    auto sa = std::make_shared<qconfidentsa>(AES_GCM, ENC, key, iv, 16, 8, 0, 0);
    sending_stream s{std::make_shared<qstream>("conf", ENC, CONFIDENT, false, sa), {}};
    for (const char* text : {"A0A1A2A3A4A5A6A7"
                             "000102030405060708090A0B0C0D0E0F10",
                             "B0B1B2B3B4B5B6B7"
                             "5555",
                             "C0C1C2C3C4C5C6C7"
                             "00112233445566778899AABBCCDDEEFF"})
        s.packets.push_back({bytes(text), {}});
    return s;
}

}  // namespace

TEST(Exec, RoundTripsThroughTheUnitForEveryBuiltKind) {
    struct row {
        const char* what;
        sending_stream s;
    };
    std::vector<row> rows = {
        {"UDP", generated("<protocol prot=\"UDPP\" dir=\"ENCAP\">", "<security name=\"udpsa\"/>", 21)},
        {"TCP", generated("<protocol prot=\"TCPP\" dir=\"ENCAP\">", "<security name=\"tcpsa\"/>", 22)},
        {"ICMP", generated("<protocol prot=\"ICMPP\" dir=\"ENCAP\">", "<security name=\"icmpsa\"/>", 23)},
        {"IP", generated("<protocol prot=\"IP\" dir=\"ENCAP\">",
                         "<security name=\"ipsa\" ver=\"IPV4\" nh=\"UDP\"/>", 24)},
        {"IPsec",
         generated("<protocol prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\">",
                   "<security name=\"ipsecsa\" ver=\"IPV6\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_CBC\" "
                   "auth=\"HMAC_SHA2_256\" icvlen=\"16\" randiv=\"false\" nat=\"false\" audit=\"false\" "
                   "arlen=\"64\"/>",
                   25)},
        {"MACsec",
         generated("<protocol prot=\"MACSEC\" dir=\"ENCAP\" replay=\"NORMAL\">",
                   "<security name=\"macsecsa\" mode=\"AES_GCM_XPN_128\" vlantag1=\"2164260964\"/>", 26)},
        {"SRTP",
         generated("<protocol prot=\"SRTP\" dir=\"ENCAP\" replay=\"NORMAL\">",
                   "<security name=\"srtpsa\" cipher=\"AES_CTR_SHA1\" mki=\"false\" ext=\"true\"/>", 27)},
        {"WiMAX", generated("<protocol prot=\"WIMAX\" dir=\"ENCAP\" replay=\"NORMAL\">",
                            "<security name=\"wimaxsa\" mode=\"OFDMA\" ci=\"true\"/>", 28)},
        {"WiMAX without encryption",
         generated("<protocol prot=\"WIMAX\" dir=\"ENCAP\" replay=\"NORMAL\">",
                   "<security name=\"wimaxsa\" cipher=\"SM4_CCM\" ec=\"false\"/>", 29)},
        {"WiFi", generated("<protocol prot=\"WIFI\" dir=\"ENCAP\" replay=\"NORMAL\">",
                           "<security name=\"wifisa\" cipher=\"AES_GCM\" framectl=\"4547\"/>", 30)},
        {"WiGig BIP", generated("<protocol prot=\"WIGIG\" dir=\"ENCAP\" replay=\"NORMAL\">",
                                "<security name=\"wifisa\" cipher=\"NULL_CIPHER\" auth=\"AES_GMAC\"/>", 31)},
        {"integrity", integrity_stream()},
        {"confidentiality", confident_stream()},
        {"memory blob",
         generated("<protocol prot=\"BLOB\" dir=\"ENCAP\">", "<security name=\"memblobsa\"/>", 26)},
        {"TLS",
         generated("<protocol prot=\"TLS\" dir=\"ENCAP\" replay=\"NORMAL\">",
                   "<security name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\" "
                   "randiv=\"false\" encthenmac=\"true\"/>",
                   28)},
        {"DTLS",
         generated("<protocol prot=\"TLS\" dir=\"ENCAP\" replay=\"NORMAL\">",
                   "<security name=\"tlsa\" ver=\"DTLS\" ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA256\" "
                   "randiv=\"false\"/>",
                   29)},
        {"LTE",
         generated("<protocol prot=\"LTE\" dir=\"UPLINK\" replay=\"NORMAL\">",
                   "<security name=\"ltesa\" cipher=\"SNOWE\" auth=\"SNOWA\" datctrl=\"1\" snlen=\"12\"/>",
                   32)},
        {"RLC AM, SUFI behind the SDU",
         generated("<protocol prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\">",
                   "<security name=\"ltesa\" cipher=\"AES_CTR\" auth=\"AES_CMAC\" datctrl=\"1\" snlen=\"12\" "
                   "poll=\"1\" hdrext=\"0\"/>",
                   33)},
        {"RLC AM without length indicator",
         generated("<protocol prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\">",
                   "<security name=\"ltesa\" cipher=\"SNOWV_GCM\" datctrl=\"1\" snlen=\"12\" hdrext=\"2\"/>",
                   34)},
        {"RLC UM",
         generated("<protocol prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\">",
                   "<security name=\"ltesa\" cipher=\"ZUCE\" auth=\"ZUCA\" datctrl=\"1\" snlen=\"7\" "
                   "ext=\"1\"/>",
                   35)},
        {"RLC STATUS", generated("<protocol prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\">",
                                 "<security name=\"ltesa\" datctrl=\"0\" pdutype=\"0\"/>", 36)},
        {"RLC RESET", generated("<protocol prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\">",
                                "<security name=\"ltesa\" datctrl=\"0\" pdutype=\"1\"/>", 37)},
        {"RLC RESET ACK", generated("<protocol prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\">",
                                    "<security name=\"ltesa\" datctrl=\"0\" pdutype=\"2\"/>", 38)},
    };
    for (row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_FALSE(r.s.packets.empty());
        const protocol_t kind = r.s.stream->get_field<protocol_t>(TYPE);
        const direction_t tx_dir = r.s.stream->get_field<direction_t>(DIRECTION);
        // A radio bearer's direction names its link, which both ends share.
        const direction_t rx_dir = tx_dir == ENC                            ? DEC
                                   : tx_dir == UPLINK || tx_dir == DOWNLINK ? tx_dir
                                                                            : DECAP;
        flow_map flows;
        flows["tx"] = std::make_shared<qstream>("tx", tx_dir, kind, false, copy_for(*r.s.stream, tx_dir));
        flows["rx"] = std::make_shared<qstream>("rx", rx_dir, kind, false, copy_for(*r.s.stream, rx_dir));
        qexec unit = make_unit();
        for (auto& [payload, expected] : r.s.packets) {
            // The units of these two kinds fill an output of the buffer's size.
            const uint32_t room = kind == INTEGRITY   ? 16
                                  : kind == CONFIDENT ? payload.get_size() - 8 + 16
                                                      : payload.get_size() + 512;
            ran tx = run_unit(unit, flows, "tx", payload, true, room);
            ASSERT_EQ(tx.status, 0u);
            ASSERT_FALSE(tx.out.empty());
            // The generator ran one engine over the stream: equal outputs mean
            // the unit carried the flow's state from packet to packet. (A blob's
            // nonce comes from the unit's own random source.)
            if (!expected.empty() && kind != BLOB) {
                EXPECT_EQ(tx.out.to_string(), expected.to_string());
            }

            bytes back_in = tx.out;
            bytes want = payload;
            if (kind == INTEGRITY) {
                back_in = payload;
                back_in.append(tx.out);
                want = tx.out;
            } else if (kind == CONFIDENT) {
                back_in = payload.extract(0, 8);
                back_in.append(tx.out);
                want = payload.extract(8, payload.get_size() - 8);
            }
            ran rx = run_unit(unit, flows, "rx", back_in, false, room);
            EXPECT_EQ(rx.status, 0u) << str_status(rx.status);
            EXPECT_EQ(rx.out.to_string(), want.to_string());
        }
    }
}

TEST(Exec, AFlowOfAValueWithoutARecordTypeOfItsOwnRunsAsTls) {
    // IKEV2 and values outside the kinds have no record of their own: their
    // flows go through the TLS record and engine, with state carried over.
    for (protocol_t kind : {IKEV2, protocol_t(99)}) {
        SCOPED_TRACE(kind);
        flow_map flows;
        flows["f"] = std::make_shared<qstream>("f", ENCAP, kind, false, std::make_shared<qtlsa>());
        auto mirror = std::make_shared<qtlsa>();
        auto rand = std::make_shared<qrand>(1);
        std::string normal = "NORMAL";
        qtls engine(rand, mirror, normal);
        qexec unit = make_unit();
        for (const char* text : {"00112233", "445566778899"}) {
            const ran tx = run_unit(unit, flows, "f", bytes(text), true, 100);
            auto in = std::make_shared<bytes>(text), out = std::make_shared<bytes>();
            engine.encap_packet(in, out);
            EXPECT_EQ(tx.status, 0u);
            EXPECT_EQ(tx.out.to_string(), out->to_string());
        }
    }
}

TEST(Exec, StoredBackRecordsCarrySequenceNumbersAcrossPacketsAndUnits) {
    sending_stream esp =
        generated("<protocol prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\">",
                  "<security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" "
                  "cipher=\"AES_GCM\" icvlen=\"16\" nat=\"false\" seqnum=\"0\" audit=\"false\" "
                  "usext=\"false\" arlen=\"64\"/>",
                  31);
    auto flow = std::make_shared<qstream>("esp", ENCAP, IPSEC, false, copy_for(*esp.stream, ENCAP));
    const bytes payload = esp.packets.front().first;

    // Four units on four threads, each with its own flow table holding the
    // one flow: every packet takes the next sequence number, none is lost.
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::vector<uint32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            flow_map flows{{"esp", flow}};
            qexec unit = make_unit(100 + t);
            for (int i = 0; i < kEach; ++i) {
                ran r = run_unit(unit, flows, "esp", payload, true, payload.get_size() + 512);
                ASSERT_EQ(r.status, 0u);
                ASSERT_GE(r.out.get_size(), 28u);
                seen[t].push_back(uint32_t{r.out[24]} << 24 | uint32_t{r.out[25]} << 16 |
                                  uint32_t{r.out[26]} << 8 | r.out[27]);
            }
        });
    for (auto& t : threads) t.join();

    std::set<uint32_t> numbers;
    for (auto& list : seen) {
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        numbers.insert(list.begin(), list.end());
    }
    EXPECT_EQ(numbers.size(), size_t{kThreads * kEach});
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), uint32_t{kThreads * kEach});
    std::shared_ptr<qipsecsa> after;
    flow->get_security(after);
    EXPECT_EQ(after->get_field<uint32_t>(SEQNUM), uint32_t{kThreads * kEach});
}

namespace {

// The packet a sending engine of kind Eng makes of payload on record tx.
template <class Eng, class Rec>
bytes sent_by(std::shared_ptr<Rec> tx, const bytes& payload) {
    auto rand = std::make_shared<qrand>(1);
    std::string normal = "NORMAL";
    Eng sender(rand, tx, normal);
    auto in = std::make_shared<bytes>(payload), packet = std::make_shared<bytes>();
    sender.encap_packet(in, packet);
    EXPECT_EQ(sender.get_status(), 0u);
    return *packet;
}

// An SRTP flow record of one SSRC.
std::shared_ptr<qsrtpsa> srtp_record(direction_t dir, uint32_t ssrc) {
    auto key = std::make_shared<bytes>("000102030405060708090A0B0C0D0E0F");
    auto salt = std::make_shared<bytes>("A0A1A2A3A4A5A6A7A8A9AAAB");
    return std::make_shared<qsrtpsa>(dir, SRTP, AEAD_AES_128_GCM, 16u, 0u, uint16_t{5}, 0u, ssrc,
                                     uint8_t{0x80}, uint8_t{0}, false, false, nullptr, false, false, 16u, key,
                                     0u, nullptr, 12u, salt, 0u, nullptr, 0u, nullptr, 64u, bytes());
}

}  // namespace

// Received SRTP packets find their flow by SSRC (bytes 8..11); a packet whose
// SSRC no flow holds runs no engine and leaves outlen 0.
TEST(Exec, SrtpPacketsFindTheirFlowBySsrc) {
    const bytes payload("000102030405060708090A0B0C0D0E0F1011");
    struct row {
        const char* what;
        uint32_t ssrc;
        bool runs;
    } rows[] = {{"second flow's SSRC", 0xBBBBBBBB, true},
                {"first flow's SSRC", 0xAAAAAAAA, true},
                {"no flow's SSRC", 0xCCCCCCCC, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const bytes packet = sent_by<qsrtp>(srtp_record(ENCAP, r.ssrc), payload);
        flow_map flows{
            {"a", std::make_shared<qstream>("a", DECAP, SRTP, false, srtp_record(DECAP, 0xAAAAAAAA))},
            {"b", std::make_shared<qstream>("b", DECAP, SRTP, false, srtp_record(DECAP, 0xBBBBBBBB))},
        };
        qexec unit = make_unit();
        ran result = run_unit(unit, flows, "b", packet, false, 256);
        if (r.runs) {
            EXPECT_EQ(result.status, 0u) << str_status(result.status);
            EXPECT_EQ(result.out.to_string(), payload.to_string());
            // The matching flow's record moved: its window took the packet.
            std::shared_ptr<qsrtpsa> back;
            flows[r.ssrc == 0xAAAAAAAA ? "a" : "b"]->get_security(back);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->get_field<uint16_t>(SEQNUM), 6);
        } else {
            EXPECT_EQ(result.status, make_status(SRTP, 36, qexec::SITE_NO_MATCH));
            EXPECT_EQ(unit.get_outlen(), 0u);
        }
    }
}

namespace {

// A MACsec flow record: addresses, association number and VLAN tags.
std::shared_ptr<qmacsecsa> macsec_record(direction_t dir, uint64_t src, uint8_t an, uint32_t tag1,
                                         uint32_t tag2) {
    auto key = std::make_shared<bytes>("000102030405060708090A0B0C0D0E0F");
    auto salt = std::make_shared<bytes>();
    return std::make_shared<qmacsecsa>(dir, AES_GCM_128, false, dir == DECAP, dir == ENCAP, true,
                                       static_cast<uint8_t>(0x0C | an), uint8_t{0}, uint16_t{0x88E5}, tag1,
                                       tag2, 1u, 0u, 0u, 0u, 16u, 16u, src, 0x0000AABBCCDDEEFFull, 0x1ull,
                                       bytes(), key, salt);
}

}  // namespace

// Received MACsec frames find their flow by addresses, then by the association
// number behind VLAN tags that must both be the flow's own.
TEST(Exec, MacsecFramesFindTheirFlowByAddressesTagsAndAssociationNumber) {
    const uint64_t src = 0x00001122334455ull;
    struct row {
        const char* what;
        uint64_t frame_src;
        uint8_t frame_an;
        uint32_t frame_tag1, frame_tag2;  // the sender's tags
        uint32_t flow_tag1, flow_tag2;    // the receiving flow's
        bool runs;
    } rows[] = {
        {"no tag", src, 1, 0, 0, 0, 0, true},
        {"one tag", src, 1, 0x81000064, 0, 0x81000064, 0, true},
        {"one tag, other priority", src, 1, 0x8100E064, 0, 0x81000064, 0, true},
        {"two tags", src, 1, 0x88A80010, 0x81000020, 0x88A80010, 0x81000020, true},
        {"two tags, the inner one differs", src, 1, 0x88A80010, 0x81000021, 0x88A80010, 0x81000020, false},
        {"other association number", src, 2, 0, 0, 0, 0, false},
        {"other source address", 0x00001122334456ull, 1, 0, 0, 0, 0, false},
    };
    const bytes payload("000102030405060708090A0B0C0D0E0F1011");
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const bytes frame = sent_by<qmacsec>(
            macsec_record(ENCAP, r.frame_src, r.frame_an, r.frame_tag1, r.frame_tag2), payload);
        flow_map flows{
            {"a", std::make_shared<qstream>("a", DECAP, MACSEC, false,
                                            macsec_record(DECAP, 0x0000999999999999ull, 1, 0, 0))},
            {"b", std::make_shared<qstream>("b", DECAP, MACSEC, false,
                                            macsec_record(DECAP, src, 1, r.flow_tag1, r.flow_tag2))},
        };
        qexec unit = make_unit();
        ran result = run_unit(unit, flows, "b", frame, false, 256);
        if (r.runs) {
            EXPECT_EQ(result.status, 0u) << str_status(result.status);
            EXPECT_EQ(result.out.to_string(), payload.to_string());
        } else {
            EXPECT_EQ(result.status, make_status(MACSEC, 36, qexec::SITE_NO_MATCH));
            EXPECT_EQ(unit.get_outlen(), 0u);
        }
    }
    // The first flow whose addresses match is the only one tried.
    const bytes frame = sent_by<qmacsec>(macsec_record(ENCAP, src, 1, 0, 0), payload);
    flow_map flows{
        {"b1", std::make_shared<qstream>("b1", DECAP, MACSEC, false, macsec_record(DECAP, src, 2, 0, 0))},
        {"b2", std::make_shared<qstream>("b2", DECAP, MACSEC, false, macsec_record(DECAP, src, 1, 0, 0))},
    };
    qexec unit = make_unit();
    EXPECT_EQ(run_unit(unit, flows, "b2", frame, false, 256).status,
              make_status(MACSEC, 36, qexec::SITE_NO_MATCH));
}

namespace {

std::shared_ptr<qwimaxsa> wimax_record(direction_t dir, uint16_t cid) {
    auto key = std::make_shared<bytes>("000102030405060708090A0B0C0D0E0F");
    return std::make_shared<qwimaxsa>(dir, OFDM, AES_CCM, uint8_t{0}, uint8_t{0}, uint8_t{1}, cid, 0u, 16u,
                                      key, 64u, bytes(), false, false, true, false, true);
}

}  // namespace

// Received WiMAX PDUs find their flow by the connection identifier (header
// bytes 3 and 4), whatever flow name they came with; a CID of no flow, and a
// PDU too short to hold one, are answered with no output.
TEST(Exec, WimaxPdusFindTheirFlowByConnectionIdentifier) {
    const struct {
        const char* what;
        uint16_t cid;
        uint32_t keep;  // bytes of the PDU received; 0 for all of it
        bool runs;
    } rows[] = {{"first flow", 0x0001, 0, true},
                {"second flow", 0x1234, 0, true},
                {"no flow", 0x7777, 0, false},
                {"four bytes of a PDU of the second flow", 0x1234, 4, false},
                {"five bytes of a PDU of the second flow", 0x1234, 5, true}};
    const bytes payload("000102030405060708090A0B0C0D0E0F1011");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const bytes pdu = sent_by<qwimax>(wimax_record(ENCAP, r.cid), payload);
        if (r.keep != 0) {
            // Found by its CID, then refused by the engine as malformed.
            flow_map flows{
                {"b", std::make_shared<qstream>("b", DECAP, WIMAX, false, wimax_record(DECAP, 0x1234))}};
            qexec unit = make_unit();
            const ran result = run_unit(unit, flows, "b", pdu.extract(0, r.keep), false, 256);
            EXPECT_EQ(result.status, r.runs ? make_status(WIMAX, 33, qwimax::SITE_RX_SHORT)
                                            : make_status(WIMAX, 36, qexec::SITE_NO_MATCH));
            EXPECT_EQ(unit.get_outlen(), 0u);
            continue;
        }
        flow_map flows{
            {"a", std::make_shared<qstream>("a", DECAP, WIMAX, false, wimax_record(DECAP, 0x0001))},
            {"b", std::make_shared<qstream>("b", DECAP, WIMAX, false, wimax_record(DECAP, 0x1234))},
        };
        qexec unit = make_unit();
        ran result = run_unit(unit, flows, "b", pdu, false, 256);
        if (r.runs) {
            EXPECT_EQ(result.status, 0u) << str_status(result.status);
            EXPECT_EQ(result.out.to_string(), payload.to_string());
            // The flow's record took the PDU: a second copy is a replay.
            EXPECT_EQ(run_unit(unit, flows, "b", pdu, false, 256).status,
                      make_status(WIMAX, 2, qwimax::SITE_RX_WINDOW));
        } else {
            EXPECT_EQ(result.status, make_status(WIMAX, 36, qexec::SITE_NO_MATCH));
            EXPECT_EQ(unit.get_outlen(), 0u);
        }
    }
}

namespace {

std::shared_ptr<qwifisa> wifi_record(direction_t dir, uint16_t fc, uint8_t keyid, uint64_t addr1,
                                     bool extiv = true, protocol_t mode = WIFI) {
    auto key = std::make_shared<bytes>("000102030405060708090A0B0C0D0E0F");
    const bool bip = (fc & 0x3000) == 0 && !(fc & 2);
    return std::make_shared<qwifisa>(
        dir, mode, bip ? NULL_CIPHER : AES_CCM, bip ? AES_CMAC : NULL_AUTH, HMAC_SHA2_256, addr1,
        0x0000222222222222ull, 0x0000333333333333ull, 0x0000444444444444ull, 0ull, fc, POLL, uint16_t{0},
        uint16_t{0}, uint16_t{0x0F00}, 0x01020304u, keyid, 8u, 16u, key, 64u, bytes(), extiv, true, false);
}

}  // namespace

// Received 802.11 frames find their flow by addresses 1 to 3 and the key ID,
// read at the place the frame's own control gives (data with and without
// Address 4, QoS and HT control; management with and without HT control;
// control frames), whatever flow name they came with; WiFi and WiGig flows are
// one family. A frame too short for its key ID octet matches no flow.
TEST(Exec, WifiFramesFindTheirFlowByAddressesAndKeyId) {
    const uint64_t addr1 = 0x0000111111111111ull;
    const struct {
        const char* what;
        uint16_t fc;
        uint8_t frame_keyid, flow_keyid;
        uint64_t frame_addr1;
        uint32_t keep;  // bytes of the frame received; 0 for all of it
        bool runs;
        bool extiv = true;
    } rows[] = {
        {"data, key ID at 27", 0x1042, 1, 1, addr1, 0, true},
        {"data with Address 4, key ID at 33", 0x10C2, 2, 2, addr1, 0, true},
        {"QoS data, key ID at 29", 0x1142, 3, 3, addr1, 0, true},
        {"QoS data with HT control, key ID at 33", 0x1143, 0, 0, addr1, 0, true},
        {"QoS data with Address 4 and HT control, key ID at 39", 0x11C3, 2, 2, addr1, 0, true},
        {"management, key ID at 27", 0x0000, 1, 1, addr1, 0, true},
        {"management with HT control, key ID at 31", 0x0001, 3, 3, addr1, 0, true},
        {"control, key ID at 27", 0x2402, 2, 2, addr1, 0, true},
        {"other key ID", 0x11C3, 1, 2, addr1, 0, false},
        {"other address 1", 0x1142, 1, 1, 0x0000111111111112ull, 0, false},
        {"cut before the key ID octet", 0x11C3, 2, 2, addr1, 39, false},
        {"cut after the key ID octet", 0x11C3, 2, 2, addr1, 40, true},
        {"without ExtIV the key ID reads 0", 0x1142, 2, 2, addr1, 0, true, false},
    };
    const bytes payload("000102030405060708090A0B0C0D0E0F1011");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        bytes frame =
            sent_by<qwifi>(wifi_record(ENCAP, r.fc, r.frame_keyid, r.frame_addr1, r.extiv), payload);
        if (r.keep) frame = frame.extract(0, r.keep);
        flow_map flows{
            {"a", std::make_shared<qstream>("a", DECAP, WIFI, false,
                                            wifi_record(DECAP, r.fc, r.flow_keyid, 0x0000999999999999ull))},
            {"b", std::make_shared<qstream>("b", DECAP, WIGIG, false,
                                            wifi_record(DECAP, r.fc, r.flow_keyid, addr1, r.extiv, WIGIG))},
        };
        qexec unit = make_unit();
        const ran result = run_unit(unit, flows, "a", frame, false, 256);
        if (!r.runs) {
            EXPECT_EQ(result.status, make_status(WIFI, 36, qexec::SITE_NO_MATCH));
            EXPECT_EQ(unit.get_outlen(), 0u);
        } else if (r.keep) {
            // Found by addresses and key ID, then refused by the engine as malformed.
            EXPECT_EQ(result.status, make_status(WIFI, 33, qwifi::SITE_RX_SHORT));
        } else {
            EXPECT_EQ(result.status, 0u) << str_status(result.status);
            EXPECT_EQ(result.out.to_string(), payload.to_string());
            // The matching flow's record took the frame: a second copy is a replay.
            EXPECT_EQ(run_unit(unit, flows, "a", frame, false, 256).status,
                      make_status(WIFI, 2, qwifi::SITE_RX_WINDOW));
        }
    }
}

TEST(Exec, PacketsThatCannotRunGetAnErrorStatus) {
    auto esp = std::make_shared<qstream>("esp", DECAP, IPSEC, false, std::make_shared<qipsecsa>());
    flow_map flows{
        {"nokind",
         std::make_shared<qstream>("nokind", ENCAP, protocol_t(99), false, std::shared_ptr<qsecass>())},
        {"norecord", std::make_shared<qstream>("norecord", ENCAP, UDPP, false, std::shared_ptr<qsecass>())},
        {"esp", esp},
    };
    struct row {
        const char* name;
        bool fwd;
        uint32_t status;
    };
    const row rows[] = {
        {"unknown", true, make_status(RINGDRIVER, 36, qexec::SITE_NO_FLOW)},
        {"nokind", true, make_status(protocol_t(99), 36, qexec::SITE_NO_RECORD)},  // runs as TLS
        {"norecord", true, make_status(UDPP, 36, qexec::SITE_NO_RECORD)},
        {"esp", false, make_status(IPSEC, 36, qexec::SITE_NO_MATCH)},  // no flow has the packet's SPI
    };
    qexec unit = make_unit();
    const bytes packet(std::string(64, 'x'), BIG, true);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ran result = run_unit(unit, flows, r.name, packet, r.fwd, 100);
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(unit.get_outlen(), 0u);
    }
    EXPECT_EQ(flows.count("unknown"), 0u) << "a lookup must not insert the flow";
    EXPECT_EQ(unit.get_errors(), 0u);
}

TEST(Exec, APacketWhoseOwnerStopsWhileItWaitsForItsTurnIsNotRun) {
    auto sa = std::make_shared<qudpsa>(ENCAP, 1, 2, 0);
    auto flow = std::make_shared<qstream>("u", ENCAP, UDPP, false, sa);
    flow_map flows{{"u", flow}};
    qexec unit = make_unit();
    const bytes in("00112233445566778899");
    std::vector<uint8_t> buffer(64, 0xAA);
    const uint64_t outaddr = reinterpret_cast<uintptr_t>(buffer.data());
    flow->turns().take(0x10);  // issued before it, never served
    flow->turns().take(outaddr);
    auto input = std::make_shared<bytes>(in);
    const std::atomic<bool> running{false};  // teardown came
    unit.exec(input, reinterpret_cast<uintptr_t>(in.get_ptr()), outaddr, 64, flows, true, "u", &running);
    EXPECT_EQ(unit.get_status(), make_status(UDPP, 5, qexec::SITE_STOPPED));
    EXPECT_EQ(unit.get_outlen(), 0u);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(flow->turns().pending(), 1u) << "its own ticket is released";
    // Another flow does not wait for this one's turns.
    auto other = std::make_shared<qstream>("v", ENCAP, UDPP, false, std::make_shared<qudpsa>(ENCAP, 3, 4, 0));
    flows["v"] = other;
    other->turns().take(outaddr);
    const std::atomic<bool> going{true};
    unit.exec(input, reinterpret_cast<uintptr_t>(in.get_ptr()), outaddr, 64, flows, true, "v", &going);
    EXPECT_EQ(unit.get_status(), 0u);
    EXPECT_EQ(other->turns().pending(), 0u);
    // Once the packet before it is gone, the next one runs.
    flow->turns().release(0x10);
    flow->turns().take(outaddr);
    unit.exec(input, reinterpret_cast<uintptr_t>(in.get_ptr()), outaddr, 64, flows, true, "u", &running);
    EXPECT_EQ(unit.get_status(), 0u);
    EXPECT_EQ(unit.get_outlen(), 18u);
    EXPECT_EQ(flow->turns().pending(), 0u);
}

TEST(Exec, AnOutputLongerThanTheBufferIsCutAtTheBufferButReportedWhole) {
    auto sa = std::make_shared<qudpsa>(ENCAP, 1, 2, 0);
    flow_map flows{{"u", std::make_shared<qstream>("u", ENCAP, UDPP, false, sa)}};
    qexec unit = make_unit();
    ran r = run_unit(unit, flows, "u", bytes("00112233445566778899"), true, 12);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(unit.get_outlen(), 18u);
    EXPECT_EQ(r.out.get_size(), 12u);
}

// ---------------------------------------------------------------------------
// Key-mode kinds (Ed25519): the unit signs, makes key pairs and verifies; the
// producer checks post-processed signature flows by verification.

namespace {

// A flow record of fresh Ed25519 keys in the given key mode.
std::shared_ptr<qecdsaedsa> ed25519_record(keymode_t mode) {
    std::shared_ptr<qlogger> none;
    qecdsaed maker(HASH_SHA2_512, qecdsaedsa::curve25519(), none);
    std::shared_ptr<qecdsaedsa> sa;
    maker.get_security(sa);
    sa->set_key_mode(mode);
    return sa;
}

uint32_t verify_with(std::shared_ptr<qecdsaedsa> record, const bytes& signed_msg) {
    auto copy = std::make_shared<qecdsaedsa>(record);
    qecdsaed engine(copy);
    auto input = std::make_shared<bytes>(signed_msg);
    engine.verify(input);
    return engine.get_status();
}

}  // namespace

TEST(Exec, KeyModeKindsSignMakeKeyPairsAndVerify) {
    auto signing = ed25519_record(PKISIGN);
    auto verifying = std::make_shared<qecdsaedsa>(signing);
    verifying->set_key_mode(PKIVERIFY);
    auto keygen = ed25519_record(GENKEYPAIR);
    const std::string old_key = qecdsaedsa::der_text(keygen->get_field<CryptoPP::ed25519PublicKey>(PUBKEY));
    flow_map flows;
    flows["sign"] = std::make_shared<qstream>("sign", ENCAP, ECDSAED, true, signing);
    flows["verify"] = std::make_shared<qstream>("verify", DECAP, ECDSAED, false, verifying);
    flows["keygen"] = std::make_shared<qstream>("keygen", ENCAP, ECDSAED, false, keygen);
    qexec unit = make_unit();
    const bytes payload("000102030405060708090A0B0C0D0E0F1011");
    const uint32_t n = payload.get_size();

    // PKISIGN: the input followed by its signature.
    ran tx = run_unit(unit, flows, "sign", payload, true, n + 64);
    ASSERT_EQ(tx.status, 0u);
    EXPECT_EQ(unit.get_outlen(), n + 64);
    EXPECT_EQ(tx.out.extract(0, n).to_string(), payload.to_string());
    EXPECT_EQ(verify_with(signing, tx.out), 0u);

    // PKIVERIFY: no output, the verification's status.
    ran rx = run_unit(unit, flows, "verify", tx.out, false, 0);
    EXPECT_EQ(rx.status, 0u);
    EXPECT_EQ(unit.get_outlen(), 0u);
    bytes flipped = tx.out;
    flipped[n + 5] ^= 0x20;
    rx = run_unit(unit, flows, "verify", flipped, false, 0);
    EXPECT_EQ(status_protocol(rx.status), static_cast<uint32_t>(ECDSAED));
    EXPECT_EQ(status_error(rx.status), 49u);
    EXPECT_EQ(unit.get_outlen(), 0u);

    // GENKEYPAIR: the input followed by as many zeros; the flow keeps the new keys.
    ran kg = run_unit(unit, flows, "keygen", payload, true, 2 * n);
    EXPECT_EQ(kg.status, 0u);
    bytes want = payload;
    want.append(bytes(n));
    EXPECT_EQ(kg.out.to_string(), want.to_string());
    std::shared_ptr<qecdsaedsa> now;
    flows["keygen"]->get_security(now);
    EXPECT_NE(qecdsaedsa::der_text(now->get_field<CryptoPP::ed25519PublicKey>(PUBKEY)), old_key);
}

// RSA and DSA: an encryption answer is the ciphertext alone, a decryption
// answer the plaintext; a signing answer is the message followed by its
// signature; verification answers with its status only.
TEST(Exec, RsaEncryptsDecryptsAndSignsAndDsaVerifies) {
    std::shared_ptr<qlogger> none;
    std::shared_ptr<qrsasa> rsa;
    qrsa(1024, PKCS15, none).get_security(rsa);
    auto with_mode = [&](keymode_t mode, rsaenc_t enc) {
        auto sa = std::make_shared<qrsasa>(rsa);
        sa->set_key_mode(mode);
        sa->set_field<rsaenc_t>(RSAENC, enc);
        return sa;
    };
    std::shared_ptr<qdsasa> dsa;
    qdsa(1024, none).get_security(dsa);
    auto dsa_verifying = std::make_shared<qdsasa>(dsa);
    dsa_verifying->set_key_mode(PKIVERIFY);
    dsa->set_key_mode(PKISIGN);

    flow_map flows;
    flows["enc"] = std::make_shared<qstream>("enc", ENCAP, RSA, true, with_mode(RSAENCRYPT, OAEP_SHA));
    flows["dec"] = std::make_shared<qstream>("dec", DECAP, RSA, false, with_mode(RSADECRYPT, OAEP_SHA));
    flows["sign"] = std::make_shared<qstream>("sign", ENCAP, RSA, true, with_mode(PKISIGN, PKCS));
    flows["dsasign"] = std::make_shared<qstream>("dsasign", ENCAP, DSA, true, dsa);
    flows["dsaverify"] = std::make_shared<qstream>("dsaverify", DECAP, DSA, false, dsa_verifying);
    qexec unit = make_unit();
    const bytes payload("0000410102030405060708090A0B0C0D0E0F1011");
    const uint32_t n = payload.get_size();

    // RSAENCRYPT: the ciphertext alone, of the modulus length.
    ran enc = run_unit(unit, flows, "enc", payload, true, 128);
    ASSERT_EQ(enc.status, 0u);
    EXPECT_EQ(unit.get_outlen(), 128u);
    // RSADECRYPT (receiving): the payload byte for byte, leading zeros kept.
    ran dec = run_unit(unit, flows, "dec", enc.out, false, n);
    EXPECT_EQ(dec.status, 0u);
    EXPECT_EQ(unit.get_outlen(), n);
    EXPECT_EQ(dec.out.to_string(), payload.to_string());
    bytes flipped = enc.out;
    flipped[7] ^= 0x01;
    dec = run_unit(unit, flows, "dec", flipped, false, n);
    EXPECT_EQ(dec.status, 0x152F00D5u);
    EXPECT_EQ(unit.get_outlen(), 0u);

    // PKISIGN: the input followed by its signature.
    ran sig = run_unit(unit, flows, "sign", payload, true, n + 128);
    ASSERT_EQ(sig.status, 0u);
    EXPECT_EQ(unit.get_outlen(), n + 128);
    EXPECT_EQ(sig.out.extract(0, n).to_string(), payload.to_string());

    // DSA: signed by one flow, verified by the other.
    ran ds = run_unit(unit, flows, "dsasign", payload, true, n + 40);
    ASSERT_EQ(ds.status, 0u);
    EXPECT_EQ(unit.get_outlen(), n + 40);
    ran dv = run_unit(unit, flows, "dsaverify", ds.out, false, 0);
    EXPECT_EQ(dv.status, 0u);
    EXPECT_EQ(unit.get_outlen(), 0u);
    ds.out[3] ^= 0x80;
    dv = run_unit(unit, flows, "dsaverify", ds.out, false, 0);
    EXPECT_EQ(dv.status, 0x163100FCu);
}

TEST(Testbench, RsaAndDsaFlowsPassInEveryKeyMode) {
    std::string protocols;
    for (const char* mode : {"GENKEYPAIR", "PKISIGN", "PKIVERIFY", "RSAENCRYPT", "RSADECRYPT"})
        protocols += std::string(
                         "<protocol prot=\"RSA\" dir=\"ENCAP\"><security name=\"rsasa\" bitsize=\"1024\" "
                         "mode=\"") +
                     mode + "\"/></protocol>";
    for (const char* mode : {"GENKEYPAIR", "PKISIGN", "PKIVERIFY"})
        protocols += std::string(
                         "<protocol prot=\"DSA\" dir=\"ENCAP\"><security name=\"dsasa\" bitsize=\"1024\" "
                         "mode=\"") +
                     mode + "\"/></protocol>";
    auto data =
        generate("<stream number=\"1\" packets=\"3\" datalen=\"0..80\">" + protocols + "</stream>", 43);
    outcome o = run_bench(data, "tb_rsadsa.log");
    EXPECT_EQ(o.errors, 0u) << o.log;
    EXPECT_EQ(o.packets, 24u);

    // A decryption whose expected payload is not what the ciphertext holds fails.
    data = generate(
        "<stream number=\"1\" packets=\"2\" datalen=\"4..40\"><protocol prot=\"RSA\" dir=\"DECAP\">"
        "<security name=\"rsasa\" bitsize=\"1024\" mode=\"RSADECRYPT\"/></protocol></stream>",
        44);
    for (auto& entry : data->get_packets())
        for (auto& packet : entry.second) {
            bytes_ptr expected;
            packet->get_data(EXPECT, expected);
            (*expected)[0] ^= 0x01;
            packet->set_data(EXPECT, expected);
        }
    o = run_bench(data, "tb_rsadsa_bad.log");
    EXPECT_EQ(o.errors, 2u) << o.log;
    EXPECT_EQ(count_of(o.log, " data mismatch"), 2u) << o.log;
}

TEST(Testbench, SignatureFlowsPassByVerification) {
    auto data = generate(
        "<stream number=\"1\" packets=\"4\" datalen=\"0..120\">"
        "<protocol prot=\"ECDSAED\" dir=\"ENCAP\"><security name=\"ecdsaedsa\" mode=\"PKISIGN\"/></protocol>"
        "<protocol prot=\"ECDSAED\" dir=\"ENCAP\"><security name=\"ecdsaedsa\" "
        "mode=\"GENKEYPAIR\"/></protocol>"
        "<protocol prot=\"ECDSAED\" dir=\"DECAP\"><security name=\"ecdsaedsa\"/></protocol></stream>",
        41);
    outcome o = run_bench(data, "tb_ed25519.log");
    EXPECT_EQ(o.errors, 0u) << o.log;
    EXPECT_EQ(o.packets, 12u);
    EXPECT_EQ(count_of(o.log, " PASSED"), 4u) << "each signature checked by verification";
}

TEST(Testbench, ASignatureThatDoesNotVerifyCountsOneError) {
    auto data = generate(
        "<stream number=\"1\" packets=\"1\" datalen=\"10..60\">"
        "<protocol prot=\"ECDSAED\" dir=\"ENCAP\"><security name=\"ecdsaedsa\" mode=\"PKISIGN\"/></protocol>"
        "</stream>",
        42);
    // The device signs with other keys than the flow's verifying engine holds.
    data->get_flows().begin()->second->set_security(ed25519_record(PKISIGN));
    outcome o = run_bench(data, "tb_ed25519_bad.log");
    EXPECT_EQ(o.errors, 1u);
    EXPECT_EQ(count_of(o.log, " status mismatch received : 0x1931"), 1u) << o.log;
}

// ECDSA over both fields: the unit signs (input followed by r || s), verifies
// with the verification's own status, and the producer checks generated
// signature flows of both kinds by verification.
TEST(Exec, EcdsaFlowsSignAndVerifyOnBothFields) {
    struct row {
        protocol_t kind;
        std::function<std::shared_ptr<qsecass>(keymode_t)> record;
        std::function<uint32_t(std::shared_ptr<qsecass>, const bytes&)> verify;
        uint32_t siglen, failure;
    };
    auto fp = [](keymode_t m) -> std::shared_ptr<qsecass> {
        std::shared_ptr<qlogger> none;
        qecdsafp maker(HASH_SHA2_256, CryptoPP::ASN1::secp256r1(), none);
        std::shared_ptr<qecdsafpsa> sa;
        maker.get_security(sa);
        sa->set_key_mode(m);
        return sa;
    };
    auto f2m = [](keymode_t m) -> std::shared_ptr<qsecass> {
        std::shared_ptr<qlogger> none;
        qecdsaf2m maker(HASH_SHA2_256, CryptoPP::ASN1::sect233k1(), none);
        std::shared_ptr<qecdsaf2msa> sa;
        maker.get_security(sa);
        sa->set_key_mode(m);
        return sa;
    };
    auto verify_fp = [](std::shared_ptr<qsecass> r, const bytes& in) {
        auto typed = std::static_pointer_cast<qecdsafpsa>(r);
        auto copy = std::make_shared<qecdsafpsa>(typed);
        qecdsafp engine(copy);
        auto input = std::make_shared<bytes>(in);
        engine.verify(input);
        return engine.get_status();
    };
    auto verify_f2m = [](std::shared_ptr<qsecass> r, const bytes& in) {
        auto typed = std::static_pointer_cast<qecdsaf2msa>(r);
        auto copy = std::make_shared<qecdsaf2msa>(typed);
        qecdsaf2m engine(copy);
        auto input = std::make_shared<bytes>(in);
        engine.verify(input);
        return engine.get_status();
    };
    const row rows[] = {{ECDSAFP, fp, verify_fp, 64, 0x17310195},
                        {ECDSAF2M, f2m, verify_f2m, 58, 0x18310195}};
    for (const row& r : rows) {
        SCOPED_TRACE(EnumString<protocol_t>::From(r.kind));
        auto signing = r.record(PKISIGN);
        flow_map flows;
        flows["sign"] = std::make_shared<qstream>("sign", ENCAP, r.kind, true, signing);
        qexec unit = make_unit();
        const bytes payload("000102030405060708090A0B0C0D0E0F1011");
        const uint32_t n = payload.get_size();
        ran tx = run_unit(unit, flows, "sign", payload, true, n + r.siglen);
        ASSERT_EQ(tx.status, 0u);
        EXPECT_EQ(unit.get_outlen(), n + r.siglen);
        EXPECT_EQ(tx.out.extract(0, n).to_string(), payload.to_string());
        EXPECT_EQ(r.verify(signing, tx.out), 0u);

        std::shared_ptr<qsecass> verifying = r.record(PKIVERIFY);
        flows["verify"] = std::make_shared<qstream>("verify", DECAP, r.kind, false, signing);
        ran rx = run_unit(unit, flows, "verify", tx.out, false, 0);
        EXPECT_EQ(rx.status, 0u);
        bytes flipped = tx.out;
        flipped[2] ^= 0x01;
        rx = run_unit(unit, flows, "verify", flipped, false, 0);
        EXPECT_EQ(rx.status, r.failure);
        flows["other"] = std::make_shared<qstream>("other", DECAP, r.kind, false, verifying);
        rx = run_unit(unit, flows, "other", tx.out, false, 0);
        EXPECT_EQ(rx.status, r.failure) << "another key pair refuses the signature";
    }
}

TEST(Testbench, EcdsaSignatureFlowsPassByVerification) {
    auto data = generate(
        "<stream number=\"1\" packets=\"2\" datalen=\"0..120\">"
        "<protocol prot=\"ECDSAFP\" dir=\"ENCAP\"><security name=\"ecdsafpsa\" mode=\"PKISIGN\" "
        "curve=\"secp256r1\"/></protocol>"
        "<protocol prot=\"ECDSAFP\" dir=\"ENCAP\"><security name=\"ecdsafpsa\" mode=\"GENKEYPAIR\" "
        "curve=\"secp224r1\"/></protocol>"
        "<protocol prot=\"ECDSAFP\" dir=\"DECAP\"><security name=\"ecdsafpsa\" "
        "curve=\"brainpoolP256r1\"/></protocol>"
        "<protocol prot=\"ECDSAF2M\" dir=\"ENCAP\"><security name=\"ecdsaf2msa\" mode=\"PKISIGN\" "
        "curve=\"sect233k1\"/></protocol>"
        "<protocol prot=\"ECDSAF2M\" dir=\"DECAP\"><security name=\"ecdsaf2msa\" "
        "curve=\"sect233r1\"/></protocol></stream>",
        43);
    outcome o = run_bench(data, "tb_ecdsa.log");
    EXPECT_EQ(o.errors, 0u) << o.log;
    EXPECT_EQ(o.packets, 10u);
    EXPECT_EQ(count_of(o.log, " PASSED"), 4u) << "each signature checked by verification";
}
