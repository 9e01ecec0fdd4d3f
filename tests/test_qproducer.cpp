// The producer of the software testbench over real rings with responders or a
// device of the test's own: generated flows issued, every result checked by
// bytes, status or verification, the verdicts and errors of its result check,
// how a run ends, and the flows it answers with an error status.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_run.h"
#include "genvec.h"
#include "qdutstub.h"
#include "qexec.h"
#include "qproducer.h"
#include "qstatus.h"
#include "stderr_capture.h"
#include "testbench_common.h"

using namespace Quorvex;
using namespace Quorvex::InterfaceVx;
using namespace tbtest;

namespace {

// The packets (shared with the data) of the stream of that kind and direction.
std::vector<std::shared_ptr<qpacket>> packets_of(qdata& data, protocol_t kind, direction_t dir) {
    qdata::packet_map packets = data.get_packets();
    for (auto& [name, stream] : data.get_flows())
        if (stream->get_field<protocol_t>(TYPE) == kind && stream->get_field<direction_t>(DIRECTION) == dir)
            return {packets[name].begin(), packets[name].end()};
    ADD_FAILURE() << "no such stream";
    return {};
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
// Issue, result check and verdicts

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
    // 70000 bytes: over IPv6 they travel as jumbograms, whose Hop-by-Hop header
    // the lookup steps over; over IPv4 the sending side refuses them (packet
    // too large), so a receiving stream of them is refused at generation: no
    // receiver could answer with the sender's error.
    const auto streams = [](const char* ver) {
        return std::string(
                   "<stream number=\"1\" packets=\"2\" datalen=\"70000\">"
                   "<protocol prot=\"IPSEC\" dir=\"DECAP\" replay=\"NORMAL\">"
                   "<security name=\"ipsecsa\" ver=\"") +
               ver +
               "\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_CTR\" auth=\"HMAC_SHA1\" "
               "icvlen=\"12\" nat=\"false\" audit=\"false\" arlen=\"64\"/></protocol></stream>";
    };
    auto data = generate(streams("IPV6"), 41);
    bench_setup s;
    s.loglevel = 1;
    outcome o = run_bench(data, "tb_oversize.log", s);
    EXPECT_EQ(o.errors, 0u) << o.log;
    EXPECT_EQ(count_of(o.log, " PASSED"), 2u);

    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(doc->Parse(("<?xml version=\"1.0\"?>\n<quorvex ver=\"5.2.2\" format=\"zqx\">" +
                          streams("IPV4") + "</quorvex>\n")
                             .c_str()),
              tinyxml2::XML_SUCCESS);
    std::string err;
    uint32_t errcode = 0;
    std::shared_ptr<qdata> refused;
    err = qvtest::stderr_of([&] {
        genvec g(doc, nullptr, 41);
        errcode = g.get_errcode();
        g.get(refused);
    });
    EXPECT_EQ(errcode, genvec::ERR_DRAW);
    EXPECT_NE(err.find("datalen=70000"), std::string::npos) << err;
    EXPECT_TRUE(!refused || refused->get_flowcnt() == 0);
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
    err = qvtest::stderr_of([&] { o = run_bench(data, "tb_cannot_run.log"); });
    EXPECT_EQ(o.errors, 2u + 2u * std::size(cannot_run));
    expect_ended(o);
    EXPECT_EQ(count_of(err, "In qproducer::setup(), unknown security association requested : NOPROTO"), 1u);
    for (const auto& r : cannot_run)
        EXPECT_EQ(count_of(o.log, std::string(" status mismatch received : ") + r.status), 2u) << r.name;
    EXPECT_EQ(count_of(o.log, "qexec::exec() unknown flow=nokind"), 2u);
    EXPECT_EQ(count_of(o.log, " status mismatch received : 0x1024e001"), 2u);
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

// ---------------------------------------------------------------------------
// Signature flows: the producer checks post-processed ones by verification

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
