// Generator inputs drawn from the tables of docs/generator-input.md, edges
// weighted (numbers near their wrap, zero and largest lengths, windows absent,
// every key length, direction and type), each generated in memory and through
// its file and replayed by two responders: every one passes both ways alike or
// is refused at generation with a numbered error. A fixed seed and a modest
// count here; `make sweep COUNT=... SEED=...` runs as many as wanted.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "input_sweep.h"
#include "qpacket.h"
#include "qstatus.h"

namespace {

constexpr uint64_t kSeed = 1;
constexpr uint64_t kPerShard = 30;
constexpr int kShards = 4;  // separate ctest entries, run side by side

const qvsweep::drawer& page_drawer() {
    static const qvsweep::drawer d(qvtest::generator_input_page());
    return d;
}

const qvsweep::attribute* find(const std::vector<qvsweep::attribute>& list, const std::string& name) {
    for (const qvsweep::attribute& a : list)
        if (a.name == name) return &a;
    return nullptr;
}

}  // namespace

// The drawer reads every kind section and attribute row of the page, draws
// the same inputs from the same seed, reaches every kind and the edges, and
// keeps the public-key sizes small.
TEST(InputSweepDrawer, ReadsThePageAndDrawsReproduciblyWithinTheBounds) {
    const qvsweep::drawer& d = page_drawer();
    ASSERT_GE(d.kinds().size(), 24u);
    for (const qvsweep::kind_model& k : d.kinds()) EXPECT_FALSE(k.rows.empty()) << k.kind;

    EXPECT_EQ(d.draw(5, 17).body(), d.draw(5, 17).body());
    EXPECT_NE(d.draw(5, 17).body(), d.draw(6, 17).body());
    EXPECT_NE(d.draw(5, 17).body(), d.draw(5, 18).body());

    std::set<std::string> kinds, attributes;
    std::map<std::string, std::set<std::string>> sizes;
    bool wrap = false, zero_length = false, no_window = false, window = false;
    bool sixteen_bits = false, largest = false;
    ASSERT_GT(d.largest_datalen(), 65536u);
    for (uint64_t i = 0; i < 3000; ++i) {
        const qvsweep::input in = d.draw(9, i);
        kinds.insert(in.kind);
        ASSERT_EQ(in.protocol.front().name, "prot");
        ASSERT_EQ(in.security.front().name, "name");
        for (const qvsweep::attribute& a : in.security) {
            attributes.insert(in.kind + "." + a.name);
            wrap |= a.value == "4294967293" || a.value == "65533";
            if (a.name == "arlen") (a.value == "0" ? no_window : window) = true;
        }
        zero_length |= in.datalen == "0";
        sixteen_bits |= in.datalen == "65536";
        if (in.datalen == std::to_string(d.largest_datalen())) {
            largest = true;
            EXPECT_TRUE(in.number == "1" && in.packets == "1") << in.body();
        }
        if (in.kind == "ECDSAFP" || in.kind == "IPSEC") no_window |= !find(in.security, "arlen");
        if (in.kind == "XMSS" || in.kind == "ECDSAF2M") {
            EXPECT_TRUE(in.number == "1" && (in.packets == "1" || in.packets == "2"));
        }
        for (const char* bounded : {"bitsize", "curve", "auth"})
            if (const qvsweep::attribute* a = find(in.security, bounded)) sizes[in.kind].insert(a->value);
    }
    // A probe is a value no table holds: a draw that replaces its value (the
    // version a TLS suite comes with) makes it an ordinary attribute.
    for (uint64_t seed : {9u, 43u})
        for (uint64_t i = 0; i < 3000; ++i)
            for (const qvsweep::attribute& a : d.draw(seed, i).security) {
                if (a.probe) {
                    EXPECT_TRUE(a.value == "NOSUCHNAME" || a.value == "12x") << d.draw(seed, i).body();
                }
            }
    std::set<std::string> documented;
    for (const qvsweep::kind_model& k : d.kinds()) documented.insert(k.kind);
    EXPECT_EQ(kinds, documented);
    EXPECT_GT(attributes.size(), 400u);
    EXPECT_TRUE(wrap && zero_length && no_window && window && sixteen_bits && largest);
    EXPECT_EQ(sizes["RSA"], (std::set<std::string>{"768", "1024"}));
    EXPECT_EQ(sizes["DSA"], (std::set<std::string>{"768", "1024"}));
    EXPECT_EQ(sizes["LMS"], (std::set<std::string>{"LMS_SHA256_M32_H5"}));
    EXPECT_EQ(sizes["XMSS"], (std::set<std::string>{"XMSS_SHA2_10_256", "XMSS_SHAKE_10_256"}));
    for (const std::string& curve : sizes["ECDSAF2M"])
        EXPECT_TRUE(curve.find("233") != std::string::npos || curve.find("283") != std::string::npos)
            << curve;
}

// Shrinking drops every attribute the failure does not need, keeps the size
// bounds, narrows lists to one item and makes the stream small.
TEST(InputSweepDrawer, ShrinksToTheAttributesTheFailureNeeds) {
    qvsweep::input in;
    in.kind = "RSA";
    in.number = "3";
    in.packets = "2..8";
    in.datalen = "50..512";
    in.protocol = {{"prot", "RSA"}, {"dir", "ENCAP"}};
    in.security = {{"name", "rsasa"},
                   {"mode", "PKISIGN:RSAENCRYPT"},
                   {"bitsize", "1024", false, true},
                   {"padtype", "PSS"},
                   {"enc", "OAEP_SHA"}};
    const auto fails = [](const qvsweep::input& c) {
        const qvsweep::attribute* mode = find(c.security, "mode");
        return mode && mode->value.find("RSAENCRYPT") != std::string::npos && find(c.security, "enc");
    };
    const qvsweep::input small = qvsweep::shrunk(in, fails);
    EXPECT_EQ(small.body(),
              "<general seed=\"0\"/><stream number=\"1\" packets=\"1\" datalen=\"16\">"
              "<protocol prot=\"RSA\"><security name=\"rsasa\" mode=\"RSAENCRYPT\" "
              "bitsize=\"1024\" enc=\"OAEP_SHA\"/></protocol></stream>");
}

// A refusal counts only when its line names one of the input's attributes as
// a word: a bare library error leaves the user guessing which value it was.
TEST(InputSweepJudge, ARefusalMustNameAnAttributeOfItsInput) {
    qvsweep::input in;
    in.kind = "RSA";
    in.protocol = {{"prot", "RSA"}, {"dir", "ENCAP"}};
    in.security = {{"name", "rsasa"}, {"mode", "PKISIGN"}, {"prvkey", "3082"}};
    const struct {
        const char* err;
        bool named;
    } cases[] = {
        {"In genvec::engine, BER decode error", false},
        {"In genvec::engine, the attribute prvkey=3082 is no DER RSA private key", true},
        {"In genvec, the attribute PRVKEY=3082 ...", true},
        {"for RSA the prvkeys are refused", false},  // a word that only starts with the name
        {"a receiving stream with a payload of 0 bytes (datalen=0) is refused", true},
        {"the stream's name rsasa is refused", false},  // prot and name are not the user's values
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qvsweep::names_an_attribute(in, c.err), c.named) << c.err;

    qvsweep::result refused{};
    refused.verdict.is = qvtest::verdict::refused;
    EXPECT_FALSE(refused.failed());
    refused.unnamed_refusal = "In genvec::engine, BER decode error";
    EXPECT_TRUE(refused.failed());
    EXPECT_NE(refused.why().find("BER decode error"), std::string::npos);
}

// The tunnels an inner IPv4 or IPv6 header wraps are drawn at the lengths it
// can count and one beyond, in both outer versions, IP in IP and IPsec.
TEST(InputSweepDrawer, ReachesTunnelsAtTheInnerHeadersEdges) {
    const qvsweep::drawer& d = page_drawer();
    std::set<std::string> reached;
    for (uint64_t i = 0; i < 20000; ++i) {
        const qvsweep::input in = d.draw(9, i);
        const qvsweep::attribute* nh = find(in.security, "nh");
        const qvsweep::attribute* ver = find(in.security, "ver");
        if (!nh || !ver || (nh->value != "IPV4" && nh->value != "IPV6")) continue;
        const qvsweep::attribute* mode = find(in.security, "mode");
        if (mode && mode->value != "TUNNEL") continue;
        for (const char* edge :
             {"65495", "65496", "65507", "65508", "65515", "65516", "65527", "65528", "65535", "65536"})
            if (in.datalen == edge) reached.insert(in.kind + " " + ver->value + " " + nh->value + " " + edge);
    }
    for (const char* kind : {"IP", "IPSEC"})
        for (const char* outer : {"IPV4", "IPV6"}) {
            // Around UDP, TCP and nothing, at the edge and beyond.
            for (const char* edge : {"65495", "65496", "65507", "65508", "65515", "65516"})
                EXPECT_TRUE(reached.count(std::string(kind) + " " + outer + " IPV4 " + edge))
                    << kind << " " << outer << " IPV4 " << edge;
            for (const char* edge : {"65527", "65528", "65535", "65536"})
                EXPECT_TRUE(reached.count(std::string(kind) + " " + outer + " IPV6 " + edge))
                    << kind << " " << outer << " IPV6 " << edge;
        }
}

// A packet of status 0 whose input or expected output is a fresh buffer's
// filler, or packets of status 0 from a generation that printed an engine's
// refusal of a primitive, fail the input; an error status, an array that is
// not all filler or shorter than 16 bytes, and other lines do not.
TEST(InputSweepJudge, StatusZeroNeverComesWithFillerOrARefusedPrimitive) {
    using namespace Quorvex;
    auto arr = [](size_t n, uint8_t fill, uint8_t last) {
        auto a = std::make_shared<qarray<uint8_t>>(static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i) (*a)[static_cast<uint32_t>(i)] = fill;
        if (n) (*a)[static_cast<uint32_t>(n - 1)] = last;
        return a;
    };
    struct packet {
        std::string stream;
        uint32_t status;
        std::shared_ptr<qarray<uint8_t>> input, expect;
    };
    const uint32_t refused = make_status(IP, ERR_PROGRAMMING, 1);
    const std::string crc = "In qcrc::qcrc(), invalid CRC requested: CRC16\n";
    const struct {
        const char* what;
        std::vector<packet> packets;
        std::string err;
        bool fails;
    } cases[] = {
        {"filler input", {{"s", 0, arr(65510, 0xAA, 0xAA), arr(8, 1, 2)}}, "", true},
        {"filler expected output", {{"s", 0, arr(40, 3, 4), arr(16, 0xAA, 0xAA)}}, "", true},
        {"filler under an error status", {{"s", refused, arr(65510, 0xAA, 0xAA), arr(0, 0, 0)}}, "", false},
        {"15 bytes of 0xAA", {{"s", 0, arr(15, 0xAA, 0xAA), arr(15, 0xAA, 0xAA)}}, "", false},
        {"not all 0xAA", {{"s", 0, arr(64, 0xAA, 0xAB), arr(8, 1, 2)}}, "", false},
        {"refused CRC, status 0", {{"s", 0, arr(16, 1, 2), arr(2, 0, 0)}}, crc, true},
        {"refused key length, status 0",
         {{"s", 0, arr(16, 1, 2), arr(16, 3, 4)}},
         "In qmodes::qmodes, for cipher AES invalid key length : 20\n",
         true},
        {"refused CRC, error status", {{"s", refused, arr(16, 1, 2), arr(0, 0, 0)}}, crc, false},
        // Whose line it is is not told: another stream may have printed it.
        {"refused CRC, one stream of two with status 0",
         {{"a", 0, arr(16, 1, 2), arr(2, 0, 0)}, {"b", refused, arr(16, 1, 2), arr(0, 0, 0)}},
         crc,
         false},
        {"refused CRC, two streams with status 0",
         {{"a", 0, arr(16, 1, 2), arr(2, 0, 0)},
          {"b", refused, arr(16, 1, 2), arr(0, 0, 0)},
          {"b", 0, arr(4, 1, 2), arr(2, 0, 0)}},
         crc,
         true},
        {"a named unknown value",
         {{"s", 0, arr(16, 1, 2), arr(16, 3, 4)}},
         "unknown name NOSUCHNAME for auth\n",
         false},
    };
    for (const auto& c : cases) {
        qdata::packet_map map;
        for (const packet& p : c.packets) {
            auto in = p.input, ex = p.expect;
            map[p.stream].push_back(
                std::make_shared<qpacket>(p.stream, "n", "begin", in, ex, ex->get_size(), p.status));
        }
        const std::string found = qvsweep::false_success(qdata({}, map), c.err);
        EXPECT_EQ(!found.empty(), c.fails) << c.what << ": " << found;
    }
}

// An IPv6 tunnel around IPv4 at a length its inner header cannot count: the
// input is judged as the sweep judges any, at two seeds where a packet carries
// UDP or TCP inside. It is refused naming datalen, never made of the output
// buffer's filler with status 0.
TEST(InputSweepJudge, ATunnelItsInnerHeaderCannotCountIsRefusedNotFiller) {
    for (uint64_t seed : {11u, 33u}) {
        qvsweep::input in;
        in.seed = seed;
        in.kind = "IP";
        in.packets = "3";
        in.datalen = "65510";
        in.protocol = {{"prot", "IP"}, {"dir", "ENCAP"}};
        in.security = {{"name", "ipsa"}, {"ver", "IPV6"}, {"nh", "IPV4"}, {"jumbogram", "true"}};
        const qvsweep::result r = qvsweep::run(in, "input_sweep_tunnel");
        EXPECT_FALSE(r.failed()) << in.body() << "\n" << r.why();
        EXPECT_EQ(r.verdict.is, qvtest::verdict::refused) << in.body();
    }
}

class InputSweep : public ::testing::TestWithParam<int> {};

// Each failing input is printed shrunk, with its zqx body as reproducer.
TEST_P(InputSweep, EveryDrawnInputPassesBothWaysOrIsRefused) {
    const uint64_t first = static_cast<uint64_t>(GetParam()) * kPerShard;
    for (const qvsweep::finding& f : qvsweep::sweep(page_drawer(), kSeed, first, kPerShard, true))
        ADD_FAILURE() << qvsweep::report(f, kSeed);
}

INSTANTIATE_TEST_SUITE_P(Shards, InputSweep, ::testing::Range(0, kShards));
