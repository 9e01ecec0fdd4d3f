// MACsec streams replayed by the software testbench, from memory and from the
// generated file read back: sending and receiving, with and without extended
// numbering across the 32-bit packet-number wrap, with and without a window,
// keyless and keyed modes, every kind of TCI/AN. Each passes with no error,
// or its generation is refused.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_run.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qmacsec.h"
#include "stderr_capture.h"

using namespace Quorvex;

namespace {

// The TCI/AN values of every behaviour: each ES/SC/SCB combination with each
// E/C combination, and some with the version and AN bits set.
std::vector<unsigned> tci_values() {
    std::vector<unsigned> v;
    for (unsigned flags = 0; flags < 0x80; flags += 0x10)
        for (unsigned ec : {0x0u, 0x4u, 0x8u, 0xCu}) v.push_back(flags | ec);
    for (unsigned more : {0x83u, 0x8Du, 0xAFu, 0xCAu}) v.push_back(more);
    return v;
}

// The lines of a log that tell of an error.
std::string errors_of(const std::string& log) {
    std::string lines, line;
    for (size_t at = 0; at < log.size(); at += line.size() + 1) {
        line = log.substr(at, log.find('\n', at) - at);
        if (line.find("ERROR") != std::string::npos && lines.size() < 6000) lines += line + "\n";
    }
    return lines;
}

// Every injected condition is drawn where the stream has a window.
std::string protocol_element(const std::string& dir, const std::string& security, unsigned tci) {
    return "<protocol prot=\"MACSEC\" dir=\"" + dir +
           "\" replay=\"NORMAL:SHIFT:WINDOW:REPLAY:LATE:ROLLOVER:ROLLUNDER\"><security name=\"macsecsa\" " +
           security + " tcian=\"" + std::to_string(tci) + "\"/></protocol>";
}

// The streams made in memory and replayed; then written, read back and replayed.
void replay_both_ways(const std::string& streams, uint64_t seed) {
    qvtest::bench_setup two;
    two.responders = 2;
    std::shared_ptr<qdata> data;
    const std::string said = qvtest::stderr_of([&] {
        auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", streams));
        genvec g(doc, nullptr, seed);
        EXPECT_EQ(g.get_errcode(), 0u);
        g.get(data);
    });
    ASSERT_TRUE(data) << said;
    ASSERT_GT(data->get_pktcnt(), 0u);
    const qvtest::outcome o = qvtest::run_bench(data, "macsec_replay.log", two);
    EXPECT_EQ(o.errors, 0u) << errors_of(o.log);
    EXPECT_EQ(o.packets, data->get_pktcnt());

    qvtest::temp_path path("macsec_replay.quorx");
    qvtest::stderr_of([&] {
        auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", streams));
        genvec writer(doc, path.c_str(), seed);
        EXPECT_EQ(writer.get_errcode(), 0u);
    });
    auto loaded = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(loaded->LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    genvec back(loaded, nullptr, 0);
    std::shared_ptr<qdata> replayed;
    back.get(replayed);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->get_pktcnt(), data->get_pktcnt());
    const qvtest::outcome f = qvtest::run_bench(replayed, "macsec_replay_file.log", two);
    EXPECT_EQ(f.errors, 0u) << errors_of(f.log);
    EXPECT_EQ(f.packets, replayed->get_pktcnt());
}

}  // namespace

TEST(MacsecReplay, EveryStreamPassesFromMemoryAndFromItsFile) {
    // pn 4294967292: a few frames below the top of the 32-bit packet number,
    // so that the stream crosses the wrap (or its sender runs out there).
    const char* const wrap = " pn=\"4294967292\"";
    struct row {
        const char* dir;
        std::string security;
    } rows[] = {
        {"ENCAP", std::string("mode=\"AES_GCM_128\" usext=\"false\"") + wrap},
        {"ENCAP", std::string("mode=\"AES_GCM_XPN_256\"") + wrap},
        {"ENCAP", std::string("mode=\"NULL_MACSEC\" usext=\"false\"") + wrap},
        {"ENCAP", std::string("mode=\"NULL_MACSEC\" usext=\"true\"") + wrap},
        // (An XPN salt that is not 12 bytes is refused at generation: no stream of it replays.)
        {"DECAP", std::string("mode=\"AES_GCM_256\" usext=\"false\"") + wrap},
        {"DECAP", std::string("mode=\"AES_GCM_256\" usext=\"false\" arlen=\"32\"") + wrap},
        {"DECAP", std::string("mode=\"AES_GCM_XPN_128\"") + wrap},
        {"DECAP", std::string("mode=\"AES_GCM_XPN_128\" arlen=\"64\"") + wrap},
        {"DECAP", std::string("mode=\"AES_GCM_128\" usext=\"true\"") + wrap},
        {"DECAP", std::string("mode=\"NULL_MACSEC\" usext=\"false\"") + wrap},
        {"DECAP", std::string("mode=\"NULL_MACSEC\" usext=\"false\" arlen=\"32\"") + wrap},
        {"DECAP", std::string("mode=\"NULL_MACSEC\" usext=\"true\"") + wrap},
        {"DECAP", std::string("mode=\"NULL_MACSEC\" usext=\"true\" arlen=\"32\"") + wrap},
        // Far from the wrap, every condition on every frame kind.
        {"DECAP", "mode=\"AES_GCM_128\" usext=\"false\" arlen=\"32\" pn=\"1000\""},
        {"DECAP", "mode=\"AES_GCM_XPN_256\" arlen=\"64\" pn=\"1000\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.dir) + " " + r.security);
        std::string streams = "<stream number=\"1\" packets=\"12\" datalen=\"10..70\">";
        for (unsigned tci : tci_values())
            if (std::string(r.dir) == "ENCAP" || !qmacsec::forbidden_flags(static_cast<uint8_t>(tci)))
                streams += protocol_element(r.dir, r.security, tci);
        streams += "</stream>";
        replay_both_ways(streams, 17);
    }
}

// A receiving stream of frames no station sends has no answer a receiver
// gives as the file would say: its generation is refused.
TEST(MacsecReplay, ReceivingStreamsOfForbiddenSecTagsAreRefused) {
    for (unsigned tci : tci_values()) {
        if (!qmacsec::forbidden_flags(static_cast<uint8_t>(tci))) continue;
        SCOPED_TRACE(tci);
        const std::string streams = "<stream number=\"1\" packets=\"3\">" +
                                    protocol_element("DECAP", "mode=\"AES_GCM_128\"", tci) + "</stream>";
        std::string said;
        uint32_t errcode = 0;
        said = qvtest::stderr_of([&] {
            auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", streams));
            genvec g(doc, nullptr, 5);
            errcode = g.get_errcode();
        });
        EXPECT_EQ(errcode, genvec::ERR_DRAW);
        EXPECT_NE(
            said.find("for MACSEC a receiving stream with tcian=" + std::to_string(tci) + " is refused"),
            std::string::npos)
            << said;
    }
}
