// What the testbench's test files share: their names for bytes, flows and the
// bench run, generator input made into packets in memory, the flows several of
// them run, the end of a run as its log shows it, and Ed25519 records of a key
// mode.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>
#include <string>

#include "bench_run.h"
#include "genvec.h"
#include "qecdsaed.h"
#include "qexec.h"

namespace tbtest {

using namespace Quorvex;
using namespace Quorvex::InterfaceVx;

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using flow_map = qexec::flow_map;
using qvtest::bench_setup;
using qvtest::fast;
using qvtest::make_logger;
using qvtest::outcome;
using qvtest::run_bench;
using qvtest::slurp;

inline size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Generator input around `streams`, made into packets in memory.
inline std::shared_ptr<qdata> generate(const std::string& streams, uint64_t seed) {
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
inline const char* const kIpsecAndUdp =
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
inline const char* const kOrderFree =
    "<stream number=\"2\" packets=\"5\" datalen=\"20..90\">"
    "<protocol prot=\"IPSEC\" dir=\"DECAP\" replay=\"NORMAL\">"
    "<security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_CTR\" "
    "auth=\"HMAC_SHA2_256\" "
    "icvlen=\"16\" nat=\"false\" audit=\"false\" arlen=\"64\"/></protocol></stream>"
    "<stream number=\"2\" packets=\"5\" datalen=\"10..60\">"
    "<protocol prot=\"UDPP\" dir=\"ENCAP:DECAP\"><security name=\"udpsa\"/></protocol></stream>";

// run() returns once every packet is checked: finished (state 3) when results
// were still outstanding after the last issue, still in the process state (2,
// without the finished line) when they all came back while it was issuing.
// Which of the two a threaded run ends in depends on the device's pace.
inline void expect_ended(const outcome& o) {
    EXPECT_TRUE(o.state == 2 || o.state == 3) << "state " << o.state;
    if (count_of(o.log, "qproducer::run() state=begin --> state=run") == 0) return;  // INFO lines not kept
    EXPECT_EQ(count_of(o.log, "qproducer::run() state=process --> state=finished"), o.state == 3 ? 1u : 0u);
}

// A flow record of fresh Ed25519 keys in the given key mode.
inline std::shared_ptr<qecdsaedsa> ed25519_record(keymode_t mode) {
    std::shared_ptr<qlogger> none;
    qecdsaed maker(HASH_SHA2_512, qecdsaedsa::curve25519(), none);
    std::shared_ptr<qecdsaedsa> sa;
    maker.get_security(sa);
    sa->set_key_mode(mode);
    return sa;
}

}  // namespace tbtest
