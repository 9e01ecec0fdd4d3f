// Packet generation: reproducible files, the file read back against the
// packets made in memory, packet names, the sending rule, header wrappers,
// payload files, post-processing, and failures that leave a well-formed file
// and a visible error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../generator/genvec_packet.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qconfidentsa.h"
#include "qintegritysa.h"
#include "qquorvex.h"
#include "source_dir.h"

using namespace Quorvex;
using qvtest::parse;
using qvtest::quorvex_doc;
using qvtest::stderr_of;

namespace {

using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

// Copies a qarray into a std::vector so gtest can compare two byte sequences with EXPECT_EQ and
// print them when they differ.
std::vector<uint8_t> v(const qarray<uint8_t>& a) { return std::vector<uint8_t>(a.begin(), a.end()); }

// Reads the whole file byte for byte into a string. A file that cannot be opened yields an empty
// string, which is why the reproducibility test asserts non-empty text before comparing two files.
std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using qvtest::packet_view;
using qvtest::view;

// A generator in memory (mode 1) over body; its packets by stream.
struct made {
    // Owns the generator, so callers can still query its error code, held bytes and streams after
    // the packets have been copied out.
    std::unique_ptr<genvec> g;
    // Keyed by the stream name that qdata::get_packets reports, so iteration follows the map's
    // name order rather than the input order.
    std::map<std::string, std::vector<packet_view>> packets;
    // Whatever the generator wrote to stderr while it was being constructed; tests search it for
    // the exact refusal messages.
    std::string err;
};

// Passing nullptr as the output path makes the generator keep its packets in memory. The seed
// defaults to 1, so two calls with the same body and seed are expected to give the same packets.
made in_memory(const std::string& body, uint64_t seed = 1) {
    made m;
    auto doc = parse(quorvex_doc("zqx", body));
    // Only the construction is wrapped in stderr_of, because that is where parsing and generation
    // report their errors; the get call below is not captured.
    m.err = stderr_of([&] { m.g = std::make_unique<genvec>(doc, nullptr, seed); });
    std::shared_ptr<qdata> data;
    m.g->get(data);
    // Each stream's packet list is turned into packet_view records, so later comparisons work on
    // plain vectors and strings instead of library types.
    for (auto& entry : data->get_packets()) m.packets[entry.first] = view(entry.second);
    return m;
}

// The one stream of a one-stream generator.
std::vector<packet_view> only(const made& m) {
    // EXPECT rather than ASSERT, so a wrong stream count is reported together with the captured
    // stderr. On an empty map the function returns an empty list, and the caller's size assertion
    // then fails without dereferencing begin().
    EXPECT_EQ(m.packets.size(), 1u) << m.err;
    return m.packets.empty() ? std::vector<packet_view>() : m.packets.begin()->second;
}

// The caller passes protocol as an unclosed opening tag, such as `<protocol prot="UDPP"
// dir="ENCAP">`. The security element goes inside it, and the closing tags are appended here. With
// the defaults this gives one stream of one packet with a 100-byte payload.
std::string one_stream(const std::string& protocol, const std::string& security, const char* packets = "1",
                       const char* datalen = "100") {
    return std::string("<stream number=\"1\" packets=\"") + packets + "\" datalen=\"" + datalen + "\">" +
           protocol + security + "</protocol></stream>";
}

// Several kinds with every parameter drawn.
const char* const kMixed =
    "<general seed=\"77\"/>"
    "<stream name=\"mix\" number=\"8\" packets=\"1..4\" datalen=\"0..300\">"
    "<protocol prot=\"UDPP:TCPP:ICMPP:IP:IPSEC\" replay=\"NORMAL\"/></stream>";

}  // namespace

// The generated file at path, read back (mode 2), holds the packets that were
// made in memory (mode 1) from the same input and seed.
void expect_reads_back_as_made(const char* path, const made& memory) {
    // The file is loaded into a shared XML document, and a genvec is built over it with no output
    // path and seed 0. That constructor reads the stored packets back (mode 2) instead of drawing
    // new ones.
    auto file = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(file->LoadFile(path), tinyxml2::XML_SUCCESS);
    genvec back(file, nullptr, 0);
    std::shared_ptr<qdata> read;
    back.get(read);

    auto lists = read->get_packets();
    // Both sides must hold the same number of streams. Together with the at() lookup below, this
    // means both sides have the same set of stream names.
    ASSERT_EQ(lists.size(), memory.packets.size());
    uint32_t total = 0;
    for (auto& entry : lists) {
        const std::vector<packet_view> a = view(entry.second);
        // at() rather than operator[], so a stream name the in-memory run never produced throws
        // and fails the test instead of quietly comparing against an empty list.
        const std::vector<packet_view>& b = memory.packets.at(entry.first);
        ASSERT_EQ(a.size(), b.size()) << entry.first;
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].stream, b[i].stream);
            EXPECT_EQ(a[i].name, b[i].name);
            EXPECT_EQ(a[i].prev, b[i].prev);
            // Input and expected bytes are the core of each packet. The stream name and packet
            // index are printed because a mismatch among many drawn packets is otherwise hard to
            // locate.
            EXPECT_EQ(a[i].input, b[i].input) << entry.first << " packet " << i;
            EXPECT_EQ(a[i].expect, b[i].expect) << entry.first << " packet " << i;
            EXPECT_EQ(a[i].outlen, b[i].outlen);
            EXPECT_EQ(a[i].status, b[i].status);
        }
        total += static_cast<uint32_t>(a.size());
    }
    // The generator's own packet counter must equal the sum over all read-back streams, so no
    // packet is counted without being written, or written without being counted.
    EXPECT_EQ(memory.g->get_totpkts(), total);
}

TEST(GenvecGen, SameInputAndSeedGiveTheSameFileAndItReadsBackAsMadeInMemory) {
    // Two separate files from the same input and seed. Each genvec writes its file during
    // construction, and the file is complete once the loop body ends and the generator is
    // destroyed.
    qvtest::temp_path first("genvec_gen_a.quorx"), second("genvec_gen_b.quorx");
    for (const char* path : {first.c_str(), second.c_str()}) {
        // The document is parsed again on every pass, so the second run cannot reuse any state the
        // first run left in a shared document.
        auto doc = parse(quorvex_doc("zqx", kMixed));
        genvec g(doc, path, 5);
        EXPECT_EQ(g.get_errcode(), 0u);
    }
    const std::string text = slurp(first.c_str());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text, slurp(second.c_str()));

    // Seed 5 matches the file runs above, so the in-memory packets are expected to be exactly the
    // ones stored in the first file.
    made memory = in_memory(kMixed, 5);
    EXPECT_EQ(memory.g->get_errcode(), 0u) << memory.err;
    // kMixed asks for eight streams, so at least four distinct stream names must come out of it.
    EXPECT_GE(memory.packets.size(), 4u);
    expect_reads_back_as_made(first.c_str(), memory);
}

// Every stream is generated after the whole input was read: each must still get
// the packet count and payload length of the `stream` element it came from.
TEST(GenvecGen, EachStreamKeepsThePacketCountAndLengthOfItsOwnStreamElement) {
    // Two streams with different counts and lengths: UDPP gets 4 packets of 20 bytes and TCPP gets
    // 3 of 70, 7 packets in all. A generator that applied the last stream element's values to
    // every stream would give 8 or 6 packets, all of one length.
    const std::string body =
        "<stream number=\"1\" packets=\"4\" datalen=\"20\">"
        "<protocol prot=\"UDPP\" dir=\"ENCAP\"><security name=\"udpsa\"/></protocol></stream>"
        "<stream number=\"1\" packets=\"3\" datalen=\"70\">"
        "<protocol prot=\"TCPP\" dir=\"ENCAP\"><security name=\"tcpsa\"/></protocol></stream>";
    made memory = in_memory(body, 3);
    EXPECT_EQ(memory.g->get_errcode(), 0u) << memory.err;
    EXPECT_EQ(memory.g->get_totpkts(), 7u);

    // Maps each kind to its expected (packet count, payload length). Each entry is erased once it
    // is checked, so two streams of the same kind would fail the count(kind) assertion on the
    // second one.
    std::map<protocol_t, std::pair<size_t, size_t>> expected = {{UDPP, {4, 20}}, {TCPP, {3, 70}}};
    const auto& flows = memory.g->get_streams();
    ASSERT_EQ(flows.size(), 2u);
    for (const auto& entry : flows) {
        // The stream's kind is read from its TYPE field. The name the stream was stored under
        // cannot be used, because map order is by name, not by input order.
        const protocol_t kind = entry.second->get_field<protocol_t>(TYPE);
        SCOPED_TRACE(EnumString<protocol_t>::From(kind));
        ASSERT_EQ(expected.count(kind), 1u);
        const std::vector<packet_view>& packets = memory.packets[entry.first];
        ASSERT_EQ(packets.size(), expected[kind].first);
        // For UDPP and TCPP in ENCAP direction the input is the bare payload, so its length must
        // equal the stream's datalen.
        for (const packet_view& p : packets) EXPECT_EQ(p.input.size(), expected[kind].second);
        expected.erase(kind);
    }

    // The same body and seed are written to a file, and that file must read back exactly as the
    // in-memory run, including the per-stream counts checked above.
    qvtest::temp_path out("genvec_own_ranges.quorx");
    auto doc = parse(quorvex_doc("zqx", body));
    genvec g(doc, out.c_str(), 3);
    EXPECT_EQ(g.get_errcode(), 0u);
    expect_reads_back_as_made(out.c_str(), memory);
}

TEST(GenvecGen, PacketsAreNamedInAChainEndingInLast) {
    // A count of 1 covers a packet that is both the first and the last of its chain; a count of 4
    // covers the links in between.
    for (const char* count : {"1", "4"}) {
        made m = in_memory(
            one_stream("<protocol prot=\"UDPP\" dir=\"ENCAP\">", "<security name=\"udpsa\"/>", count));
        const std::vector<packet_view> p = only(m);
        ASSERT_EQ(p.size(), std::stoul(count));
        // The first packet's predecessor is the fixed name "begin". Each later packet must name
        // the packet before it.
        std::string prev = "begin";
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_EQ(p[i].prev, prev);
            const bool last = i + 1 == p.size();
            // Ordinary names are 11 characters. The last packet has "__last" (6 characters)
            // appended, giving 17. The next line checks that the suffix appears on the last packet
            // only.
            EXPECT_EQ(p[i].name.size(), last ? 17u : 11u) << p[i].name;
            EXPECT_EQ(p[i].name.size() > 11 && p[i].name.substr(11) == "__last", last);
            // Every packet records the stream it belongs to, which must be the key it was filed
            // under.
            EXPECT_EQ(p[i].stream, m.packets.begin()->first);
            prev = p[i].name;
        }
    }
}

// Input and expected output by direction, and the lengths the header
// wrappers of IP streams give a 100-byte payload.
TEST(GenvecGen, SendingRuleAndWrapperLengths) {
    struct row {
        const char* protocol;
        const char* security;
        std::vector<uint32_t> input;  // allowed input lengths
        uint32_t added;  // expected = input + added (sending), input = expected + added (receiving)
        bool sending;
    };
    // Worked cases: UDPP ENCAP takes 100 bytes and expects 108; DECAP takes 108 and expects 100.
    // IPv4 with nh UDP takes 108 (100 + 8) and expects 128; nh TCP takes 120 and expects 140. IPv6
    // adds 40 instead of 20. The IPsec row expects 108 + 200 = 308, which is 20 + 8 + 8 + 256 +
    // 16.
    const row rows[] = {
        {"prot=\"UDPP\" dir=\"ENCAP\"", "name=\"udpsa\"", {100}, 8, true},
        {"prot=\"UDPP\" dir=\"DECAP\"", "name=\"udpsa\"", {108}, 8, false},
        {"prot=\"TCPP\" dir=\"ENCAP\"", "name=\"tcpsa\"", {100}, 20, true},
        {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV4\" nh=\"UDP\"", {108}, 20, true},
        {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV4\" nh=\"TCP\"", {120}, 20, true},
        {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV4\" nh=\"TCP\"", {140}, 20, false},
        // The ICMP message (4 octets and the payload) whatever version its draw picks.
        {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV4\" nh=\"ICMP\"", {104}, 20, true},
        {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV4\" nh=\"IPV6_NONXT\"", {57}, 20, true},
        {"prot=\"IP\" dir=\"ENCAP\"",
         "name=\"ipsa\" ver=\"IPV6\" nh=\"UDP\" jumbogram=\"false\"",
         {108},
         40,
         true},
        {"prot=\"IPSEC\" dir=\"ENCAP\"",
         "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_GCM\" icvlen=\"16\" "
         "nat=\"false\" "
         "randiv=\"false\" tfclen=\"0\"",
         {108},
         20 + 8 + 8 + (256 - 108) + 16,
         true},
    };
    for (const row& r : rows) {
        // Three seeds, so drawn choices such as the ICMP version are tried more than once. Each
        // row must hold under every one of them.
        for (uint64_t seed : {1u, 2u, 3u}) {
            // replay="NORMAL" is added to every protocol element, and each stream asks for two
            // packets.
            made m = in_memory(one_stream(std::string("<protocol ") + r.protocol + " replay=\"NORMAL\">",
                                          std::string("<security ") + r.security + "/>", "2"),
                               seed);
            const std::vector<packet_view> p = only(m);
            ASSERT_EQ(p.size(), 2u) << r.security << m.err;
            for (const packet_view& k : p) {
                const uint32_t in = static_cast<uint32_t>(k.input.size()),
                               exp = static_cast<uint32_t>(k.expect.size());
                // The input length must be one of the allowed values. The list form leaves room
                // for rows whose draw can pick among several lengths.
                EXPECT_NE(std::find(r.input.begin(), r.input.end(), in), r.input.end())
                    << r.protocol << " " << r.security << ": input " << in;
                if (r.sending)
                    EXPECT_EQ(exp, in + r.added) << r.security;
                else
                    EXPECT_EQ(in, exp + r.added) << r.security;
                // outlen must always equal the length of the expected output, whatever the
                // direction.
                EXPECT_EQ(k.outlen, exp) << "the output length is the expected output's";
            }
        }
    }
}

// An IPv4-in-IP tunnel carries an inner header of the tunnel's version whose
// protocol is never an extension header, IP itself or IPsec.
TEST(GenvecGen, TunnelPayloadsGetAnInnerHeader) {
    // Twelve seeds, so the tunnel's drawn inner protocol takes several values, and each of them is
    // checked against its body length.
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        made m = in_memory(one_stream("<protocol prot=\"IP\" dir=\"ENCAP\">",
                                      "<security name=\"ipsa\" ver=\"IPV4\" nh=\"IPV4\"/>", "3"),
                           seed);
        for (const packet_view& k : only(m)) {
            ASSERT_GE(k.input.size(), 20u);
            // 0x45 is an IPv4 header of version 4 with a five-word length, that is, 20 bytes
            // without options. This is why the body is measured from offset 20.
            EXPECT_EQ(k.input[0], 0x45);
            // Byte 9 of an IPv4 header is its protocol field, which names the inner payload
            // carried by the tunnel.
            const uint8_t inner = k.input[9];
            for (uint8_t refused : {0, 4, 41, 43, 44, 50, 51, 60}) EXPECT_NE(inner, refused);
            // The body lengths match the wrapper test. 17 (UDP) gives 108 = 100 + 8 and 6 (TCP)
            // gives 120 = 100 + 20. 59 gives 57, as the IPV6_NONXT row does. Every other allowed
            // protocol carries the bare 100-byte payload.
            const uint32_t body = static_cast<uint32_t>(k.input.size()) - 20;
            switch (inner) {
                case 17:
                    EXPECT_EQ(body, 108u);
                    break;
                case 6:
                    EXPECT_EQ(body, 120u);
                    break;
                case 59:
                    EXPECT_EQ(body, 57u);
                    break;
                default:
                    EXPECT_EQ(body, 100u) << "protocol " << int(inner);
            }
        }
    }
}

// Every kind that takes a payload file reads it once: each packet's payload is
// the next bytes of the file (inside the headers an IP stream wraps around
// it), and the protected packet carries exactly those bytes.
TEST(GenvecGen, PayloadFileIsReadOnceByEveryKindThatTakesOne) {
    qvtest::temp_path payload("genvec_payload.bin");
    std::string content;
    // 300 bytes of i*7+3 truncated to char, so neighbouring 40-byte chunks differ and an offset
    // error shows up as a mismatch. Three packets of 40 use 120 of them.
    for (int i = 0; i < 300; ++i) content.push_back(static_cast<char>(i * 7 + 3));
    std::ofstream(payload.c_str(), std::ios::binary) << content;

    struct row {
        const char* prot;
        const char* security;
        bool wrapped;  // the input holds headers in front of the payload
    } rows[] = {
        {"UDPP", "<security name=\"udpsa\"/>", false},
        {"TCPP", "<security name=\"tcpsa\"/>", false},
        {"IP", "<security name=\"ipsa\" ver=\"IPV4\" nh=\"ICMP\"/>", true},
        {"IP", "<security name=\"ipsa\" ver=\"IPV6\" nh=\"UDP\"/>", true},
        {"IP", "<security name=\"ipsa\" ver=\"IPV4\" nh=\"TCP\"/>", true},
    };
    // True when tail is the suffix of a. Wrapped inputs put headers before the payload, so only
    // their last bytes can be compared with the file.
    auto ends_with = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& tail) {
        return a.size() >= tail.size() && std::equal(tail.begin(), tail.end(), a.end() - tail.size());
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.prot) + " " + r.security);
        made m = in_memory(one_stream(
            std::string("<protocol prot=\"") + r.prot + "\" dir=\"ENCAP\" file=\"" + payload.c_str() + "\">",
            r.security, "3", "40"));
        const std::vector<packet_view> p = only(m);
        ASSERT_EQ(p.size(), 3u) << m.err;
        for (size_t i = 0; i < p.size(); ++i) {
            // Packet i must hold file bytes 40*i to 40*i+39; for example, packet 2 holds bytes
            // 80..119. If the file were read once for the input and again for the protected copy,
            // packet 1 would hold bytes 80..119 instead.
            const std::vector<uint8_t> chunk(content.begin() + 40 * i, content.begin() + 40 * (i + 1));
            if (r.wrapped)
                EXPECT_TRUE(ends_with(p[i].input, chunk)) << "packet " << i << ": the payload is the file's";
            else
                EXPECT_EQ(p[i].input, chunk) << "packet " << i << ": the input is the file's next bytes";
            // The expected output also ends in the same chunk, so the engine protected exactly the
            // bytes that became the input.
            EXPECT_TRUE(ends_with(p[i].expect, chunk))
                << "packet " << i << ": the engine protects the bytes of the input, the file is read once";
            EXPECT_EQ(p[i].status, 0u);
        }
    }

    // ICMP takes no payload file; a file that is refused, missing or used up
    // fails the stream instead of giving drawn bytes.
    made icmp = in_memory(
        one_stream(std::string("<protocol prot=\"ICMPP\" dir=\"ENCAP\" file=\"") + payload.c_str() + "\">",
                   "<security name=\"icmpsa\"/>"));
    // For ICMPP a file attribute is rejected while the input is parsed, and the message names the
    // unexpected attribute.
    EXPECT_NE(icmp.err.find("protocol must be provided but found : file="), std::string::npos) << icmp.err;
    // A path that does not exist, and "." which exists but is a directory. Each is paired with the
    // reason the refusal must quote.
    const std::pair<const char*, const char*> refused[] = {
        {"no_such_payload.bin", "No such file or directory"}, {".", "not a regular file"}};
    for (const auto& [file, why] : refused) {
        made m =
            in_memory(one_stream(std::string("<protocol prot=\"UDPP\" dir=\"ENCAP\" file=\"") + file + "\">",
                                 "<security name=\"udpsa\"/>", "3", "40"));
        // A refused file stops generation with ERR_GEN and leaves no packets, rather than falling
        // back to drawn bytes.
        EXPECT_EQ(m.g->get_errcode(), genvec::ERR_GEN) << file;
        EXPECT_NE(m.err.find(std::string("In genvec::engine, the payload file \"") + file +
                             "\" is refused : " + why),
                  std::string::npos)
            << m.err;
        EXPECT_TRUE(m.packets.empty()) << file;
    }
    // Nine packets of 40 need 360 bytes, but the file holds 300. Seven packets use 280 bytes, so
    // the eighth runs past the end.
    made used_up = in_memory(
        one_stream(std::string("<protocol prot=\"TCPP\" dir=\"ENCAP\" file=\"") + payload.c_str() + "\">",
                   "<security name=\"tcpsa\"/>", "9", "40"));
    EXPECT_EQ(used_up.g->get_errcode(), genvec::ERR_GEN);
    EXPECT_NE(used_up.err.find("\" has ended"), std::string::npos) << used_up.err;
}

TEST(GenvecGen, PostProcessedIpsecStreamsExpectThePayloadAndKeepAReceivingEngine) {
    // An ESP tunnel over IPv4 carrying TCP, with AES_CBC, HMAC_SHA1, a 12-byte ICV and a random
    // IV.
    const std::string body = one_stream("<protocol prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\">",
                                        "<security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"TCP\" "
                                        "cipher=\"AES_CBC\" auth=\"HMAC_SHA1\" "
                                        "icvlen=\"12\" randiv=\"true\" nat=\"false\" tfclen=\"0\"/>",
                                        "2");
    made m = in_memory(body);
    const std::vector<packet_view> p = only(m);
    ASSERT_EQ(p.size(), 2u) << m.err;
    for (const packet_view& k : p) {
        // After post-processing, the expected output is the decapsulated payload, so it equals the
        // input byte for byte.
        EXPECT_EQ(k.input, k.expect) << "the payload comes back after decapsulation";
        // 120 is the 100-byte payload plus the 20-byte TCP header.
        EXPECT_EQ(k.input.size(), 120u);
        // 20 + 8 + 16 + 256 + 12 = 312. The same number must appear as the output element's len
        // attribute in the written file below.
        EXPECT_EQ(k.outlen, 20u + 8 + 16 + 256 + 12) << "the length of the protected packet";
    }
    // The stream keeps the engine it used for post-processing, and that engine must be set to
    // receive (DECAP).
    auto stream = m.g->get_streams().begin()->second;
    std::shared_ptr<qprotocol> engine;
    stream->get_engine(engine);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->get_direction(), DECAP);

    made plain =
        in_memory(one_stream("<protocol prot=\"UDPP\" dir=\"ENCAP\">", "<security name=\"udpsa\"/>"));
    std::shared_ptr<qprotocol> none;
    // A UDPP stream has no post-processing step, so get_engine must leave the pointer empty.
    plain.g->get_streams().begin()->second->get_engine(none);
    EXPECT_FALSE(none) << "streams without post-processing end without an engine";

    qvtest::temp_path out("genvec_postprocess.quorx");
    {
        auto doc = parse(quorvex_doc("zqx", body));
        genvec g(doc, out.c_str(), 1);
    }
    tinyxml2::XMLDocument file;
    ASSERT_EQ(file.LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
    // Only the first stream element is inspected. Its output len records the protected packet's
    // length, while expect/data len records the 120-byte payload.
    const tinyxml2::XMLElement* s = file.FirstChildElement("quorvex")->FirstChildElement("stream");
    EXPECT_STREQ(s->FirstChildElement("output")->Attribute("len"), "312");
    EXPECT_STREQ(s->FirstChildElement("expect")->FirstChildElement("data")->Attribute("len"), "120");
}

// A stream whose payload file is missing must still leave an XML file that parses, with a readable
// error.
TEST(GenvecGen, FailingStreamLeavesAWellFormedFileAndAnError) {
    qvtest::temp_path out("genvec_fail.quorx");
    const std::string body =
        "<stream name=\"a\" number=\"1\"><protocol prot=\"UDPP\" dir=\"ENCAP\" "
        "file=\"no_such_payload_file.bin\"><security name=\"udpsa\"/></protocol></stream>";
    std::unique_ptr<genvec> g;
    // Both parsing and construction are inside stderr_of, so every message the failing run prints
    // is captured.
    const std::string err = stderr_of([&] {
        auto doc = parse(quorvex_doc("zqx", body));
        g = std::make_unique<genvec>(doc, out.c_str(), 1);
    });
    EXPECT_EQ(g->get_errcode(), genvec::ERR_GEN);
    EXPECT_NE(err.find("In genvec::engine, the payload file \"no_such_payload_file.bin\" is refused"),
              std::string::npos)
        << err;

    tinyxml2::XMLDocument file;
    // On a parse failure the raw file text is printed, to show how the file was left.
    ASSERT_EQ(file.LoadFile(out.c_str()), tinyxml2::XML_SUCCESS) << slurp(out.c_str());
    const tinyxml2::XMLElement* stream = file.FirstChildElement("quorvex")->FirstChildElement("stream");
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->FirstChildElement("protocol"));
    // The stream element and its protocol are written, but no input element follows, because no
    // packet was made.
    EXPECT_FALSE(stream->FirstChildElement("input"));

    // In memory the failure is visible the same way.
    made m = in_memory(body);
    // The in-memory run reports the same ERR_GEN and, as in the payload test, holds no packets.
    EXPECT_EQ(m.g->get_errcode(), genvec::ERR_GEN);
    EXPECT_TRUE(m.packets.empty());
}

TEST(GenvecGen, UnwritableOutputIsAnError) {
    std::unique_ptr<genvec> g;
    const std::string err = stderr_of([&] {
        auto doc = parse(quorvex_doc(
            "zqx", one_stream("<protocol prot=\"UDPP\" dir=\"ENCAP\">", "<security name=\"udpsa\"/>")));
        // The directory does not exist, so the output file cannot be opened and the generator
        // reports ERR_GEN.
        g = std::make_unique<genvec>(doc, "no_such_directory/out.quorx", 1);
    });
    EXPECT_EQ(g->get_errcode(), genvec::ERR_GEN);
    EXPECT_NE(err.find("In genvec::gen(), output file not open"), std::string::npos) << err;

    // /dev/full can be opened but every write to it fails. The check runs only where the device
    // can be opened, and asks for twenty 1000-byte packets so there is real data to write.
    if (std::ifstream("/dev/full").good()) {
        const std::string full = stderr_of([&] {
            auto doc = parse(quorvex_doc("zqx", one_stream("<protocol prot=\"UDPP\" dir=\"ENCAP\">",
                                                           "<security name=\"udpsa\"/>", "20", "1000")));
            g = std::make_unique<genvec>(doc, "/dev/full", 1);
        });
        EXPECT_EQ(g->get_errcode(), genvec::ERR_GEN);
        // The refusal here is the short write, not the open, so the message differs from the one
        // above.
        EXPECT_NE(full.find("not written completely"), std::string::npos) << full;
    }
}

TEST(GenvecGen, GeneratedFilesValidateAgainstTheSchema) {
    const std::string schema = std::string(QV_SOURCE_DIR) + "/schema/quorvex.xsd";
    // The test is skipped rather than failed when the schema or xmllint is absent, so it only runs
    // where both exist.
    if (!std::ifstream(schema).good()) GTEST_SKIP() << "no schema " << schema;
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
    qvtest::temp_path out("genvec_schema.quorx");
    {
        auto doc = parse(quorvex_doc("zqx", kMixed));
        // ASSERT inside the scope: a failed generation ends the test before xmllint runs on a
        // partial file.
        genvec g(doc, out.c_str(), 3);
        ASSERT_EQ(g.get_errcode(), 0u);
    }
    // The schema path is quoted because it comes from the source directory. xmllint's output is
    // merged into the command's result for the failure message.
    const std::string command = "xmllint --noout --schema '" + schema + "' " + out.c_str() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Confidentiality and integrity packets: which array is the input, and the
// fix-ups after the operation, checked by a receiving engine on the packet.
TEST(GenvecGen, ConfidentialityAndIntegrityFixUps) {
    // A fixed seed, so the keys, IVs and payloads drawn below are the same on every run.
    qrand r(1);
    // A 50-byte body rounded up to 16-byte blocks gives 64, after the 12-byte AAD: 76 in all. A
    // zero-length body leaves only the AAD, and a block of 1 leaves 50 unrounded.
    EXPECT_EQ(genvec_packet::confident_payload(r, "50", 12, 16)->get_size(), 12u + 64);
    EXPECT_EQ(genvec_packet::confident_payload(r, "0", 12, 16)->get_size(), 12u) << "only the AAD";
    EXPECT_EQ(genvec_packet::confident_payload(r, "50", 0, 1)->get_size(), 50u);

    struct row {
        protocol_t kind;
        direction_t dir;
        cipher_t cipher;
        uint32_t aadlen;
    };
    // Every direction appears for both kinds. AES_CBC is paired with a zero AAD length, and
    // integrity rows use NULL_CIPHER.
    const row rows[] = {{CONFIDENT, ENC, AES_GCM, 12},        {CONFIDENT, DEC, AES_GCM, 12},
                        {CONFIDENT, DEC, AES_CBC, 0},         {INTEGRITY, ENC, NULL_CIPHER, 0},
                        {INTEGRITY, DEC, NULL_CIPHER, 0},     {CONFIDENT, ENCAP, AES_GCM, 12},
                        {CONFIDENT, UPLINK, AES_GCM, 12},     {CONFIDENT, DECAP, AES_GCM, 12},
                        {CONFIDENT, DOWNLINK, AES_GCM, 12},   {INTEGRITY, ENCAP, NULL_CIPHER, 0},
                        {INTEGRITY, DECAP, NULL_CIPHER, 0},   {INTEGRITY, UPLINK, NULL_CIPHER, 0},
                        {INTEGRITY, DOWNLINK, NULL_CIPHER, 0}};
    for (const row& k : rows) {
        // A 16-byte key for confidentiality rows and a 32-byte key for the HMAC_SHA2_256 integrity
        // rows.
        auto key = std::make_shared<qarray<uint8_t>>(r.getbyte(k.kind == CONFIDENT ? 16 : 32));
        std::shared_ptr<qprotocol> sender, receiver;
        uint32_t aadlen = 0;
        bytes_ptr in;
        if (k.kind == CONFIDENT) {
            // A 12-byte IV for AES_GCM and 16 bytes for AES_CBC.
            auto iv = std::make_shared<qarray<uint8_t>>(r.getbyte(k.cipher == AES_GCM ? 12 : 16));
            auto sa = std::make_shared<qconfidentsa>(k.cipher, ENC, key, iv, 16, k.aadlen, 0, 0);
            // The receiver is a copy of the sender's SA with its direction set to DEC, so it
            // shares key, IV and lengths. The sender is always built for ENC whatever the row's
            // direction; the row's direction only affects what happens after the operation.
            auto rx = std::make_shared<qconfidentsa>(*sa);
            rx->set_field<direction_t>(DIRECTION, DEC);
            sender = qquorvex::get_confident(sa);
            receiver = qquorvex::get_confident(rx);
            aadlen = k.aadlen;
            in = genvec_packet::confident_payload(r, "50", aadlen, 16);
        } else {
            auto iv = std::make_shared<qarray<uint8_t>>();
            auto sa = std::make_shared<qintegritysa>(HMAC_SHA2_256, key, iv, ENC, 16, 0, 0);
            auto rx = std::make_shared<qintegritysa>(*sa);
            rx->set_field<direction_t>(DIRECTION, DEC);
            sender = qquorvex::get_integrity(sa);
            receiver = qquorvex::get_integrity(rx);
            in = std::make_shared<qarray<uint8_t>>(r.getbyte(50));
        }
        const std::vector<uint8_t> payload = v(*in);
        auto out = std::make_shared<qarray<uint8_t>>();
        // The packet is always produced by encrypting or tagging. The genvec_packet call that
        // follows rearranges in and out for the row's kind and direction.
        sender->encap_packet(in, out);
        ASSERT_EQ(sender->get_status(), 0u);
        genvec_packet::fix_up(k.kind, k.dir, aadlen, *in, *out);
        const bool sending = genvec_packet::sending(k.kind, k.dir);
        // For sending rows the original bytes are the input and the result is the expected output.
        // For receiving rows the two are swapped.
        bytes_ptr input = sending ? in : out, expected = sending ? out : in;
        const std::string what =
            EnumString<protocol_t>::From(k.kind) + " " + EnumString<direction_t>::From(k.dir);

        if (k.kind == INTEGRITY) {
            // Every integrity direction counts as sending. For receiving directions the input
            // becomes the message followed by its tag.
            EXPECT_TRUE(sending) << "integrity packets always send";
            ASSERT_EQ(expected->get_size(), 16u) << what;
            const std::vector<uint8_t> in_bytes = v(*input);
            EXPECT_EQ(std::vector<uint8_t>(in_bytes.begin(), in_bytes.begin() + 50), payload) << what;
            if (!is_sending(k.dir)) {
                // 66 = the 50-byte message plus its 16-byte integrity value. The tail must equal
                // the expected output, and the receiver must accept the pair.
                ASSERT_EQ(in_bytes.size(), 66u) << what << ": message followed by its integrity value";
                EXPECT_EQ(std::vector<uint8_t>(in_bytes.begin() + 50, in_bytes.end()), v(*expected));
                auto checked = std::make_shared<qarray<uint8_t>>();
                receiver->decap_packet(input, checked);
                EXPECT_EQ(receiver->get_status(), 0u) << what;
            } else {
                EXPECT_EQ(in_bytes.size(), 50u) << what;
            }
            continue;
        }
        // The receiving side takes the AAD, the ciphertext and the tag, and
        // gives back the body.
        bytes_ptr received = input;
        // The body is the payload after its aadlen bytes of AAD; this is what the receiver must
        // give back.
        std::vector<uint8_t> body(payload.begin() + aadlen, payload.end());
        if (sending) {
            EXPECT_EQ(v(*input), payload) << what;
            // A sent packet's expected output has no AAD, so the receiver's input is rebuilt from
            // the payload's first aadlen bytes followed by the expected output.
            received = std::make_shared<qarray<uint8_t>>(payload.data(), aadlen, BIG);
            received->append(*expected);
        } else {
            // For receiving rows the expected output is the plain body alone, while the input
            // still starts with the AAD.
            EXPECT_EQ(v(*expected), body) << what << ": the expected output has no AAD";
            const std::vector<uint8_t> in_bytes = v(*input);
            EXPECT_EQ(std::vector<uint8_t>(in_bytes.begin(), in_bytes.begin() + aadlen),
                      std::vector<uint8_t>(payload.begin(), payload.begin() + aadlen))
                << what << ": the input starts with the AAD";
        }
        auto plain = std::make_shared<qarray<uint8_t>>();
        receiver->decap_packet(received, plain);
        EXPECT_EQ(receiver->get_status(), 0u) << what;
        EXPECT_EQ(v(*plain), body) << what;
    }
}

// Packets kept in memory are counted against the generator's memory limit:
// a packet count far beyond it is refused when it is drawn, before anything is
// made; a limit reached while packets are made or read back stops there. The
// same packets count alike whether made or read back.
TEST(GenvecGen, PacketsKeptInMemoryStayWithinTheLimit) {
    // One UDPP stream of the given packet count with 100-byte payloads and a fixed seed of 3.
    const auto udp = [](const char* packets) {
        return "<general seed=\"3\"/><stream name=\"u\" number=\"1\" packets=\"" + std::string(packets) +
               "\" datalen=\"100\"><protocol prot=\"UDPP\" dir=\"ENCAP\"><security name=\"udpsa\"/>"
               "</protocol></stream>";
    };
    const uint64_t gib = uint64_t{1} << 30;
    // Returns the memory_error message when construction is refused, and an empty string when it
    // succeeds.
    auto refused = [](const std::string& body, const char* format, uint64_t limit) -> std::string {
        auto doc = parse(quorvex_doc(format, body));
        try {
            genvec g(doc, nullptr, 1, nullptr, limit);
        } catch (const genvec::memory_error& e) {
            return e.what();
        }
        return "";
    };
    const auto start = std::chrono::steady_clock::now();
    // 4000000000 packets against 1 GiB. The reported 1953125 MiB is 4e9 packets × 512 bytes,
    // divided by 2^20. The 1024 MiB left is the whole limit, since nothing was made yet.
    const std::string huge = refused(udp("4000000000"), "zqx", gib);
    EXPECT_EQ(huge.find("the packets made so far and the 4000000000 packets of stream "), 0u) << huge;
    EXPECT_NE(huge.find(" need at least 1953125 MiB of memory, more than the 1024 MiB left to the run"),
              std::string::npos)
        << huge;
    // Under five seconds shows the refusal came from the drawn count, before billions of packets
    // were made.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Without a limit: 50 packets, each holding its 100-byte payload as input
    // and the 108-byte datagram as expected output.
    qvtest::temp_path file("genvec_gen_memory.quorx");
    uint64_t held = 0;
    {
        auto doc = parse(quorvex_doc("zqx", udp("50")));
        genvec g(doc, nullptr, 1);
        held = g.get_held();
        // 50 × (packet_overhead + 100 + 108): a fixed per-packet cost plus the input and expected
        // bytes.
        EXPECT_EQ(held, 50 * (genvec::packet_overhead + 100 + 108));
        auto out = parse(quorvex_doc("zqx", udp("50")));
        genvec writer(out, file.c_str(), 1);
        // Written packets are not kept, so a generator with an output file holds nothing.
        EXPECT_EQ(writer.get_held(), 0u) << "a generated file holds nothing in memory";
    }
    EXPECT_EQ(refused(udp("50"), "zqx", held), "");
    // One byte below the exact amount is refused while the packets are made. The message's prefix
    // is different from the draw-time refusal.
    const std::string made = refused(udp("50"), "zqx", held - 1);
    EXPECT_EQ(made.find("the packets of stream "), 0u) << made;

    // Reads the file written above back under the given limit. It returns the refusal message, or
    // an empty string, and optionally reports the bytes held.
    auto back = [&](uint64_t limit, uint64_t* got) -> std::string {
        auto doc = std::make_shared<tinyxml2::XMLDocument>();
        EXPECT_EQ(doc->LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
        try {
            genvec g(doc, nullptr, 0, nullptr, limit);
            if (got) *got = g.get_held();
        } catch (const genvec::memory_error& e) {
            return e.what();
        }
        return "";
    };
    uint64_t read = 0;
    // A limit of 0 is accepted, and the read-back holds exactly what the in-memory run held.
    EXPECT_EQ(back(0, &read), "");
    EXPECT_EQ(read, held);
    EXPECT_EQ(back(held, nullptr), "");
    const std::string read_back = back(held - 1, nullptr);
    // A read-back that runs out of memory names the stream it reached.
    EXPECT_EQ(read_back.find("the packets read back up to stream "), 0u) << read_back;
}

TEST(GenvecGen, FailedGenerationIsRecordedInItsFileAndRefusedWhenReadBack) {
    // What was made is kept, and behind it a second general element records
    // the failure: a run from the file must not pass on the streams left.
    const std::string ok = "<protocol prot=\"UDPP\" dir=\"ENCAP\"><security name=\"udpsa\"/></protocol>";
    // The bogus attribute makes the security element refused, so the stream is dropped when it is
    // drawn, and the others go on.
    const std::string refused =
        "<protocol prot=\"UDPP\" dir=\"DECAP\"><security name=\"udpsa\" bogus=\"1\"/></protocol>";
    auto stream = [](const char* name, const std::string& protocol, const char* packets = "2") {
        return std::string("<stream name=\"") + name + "\" number=\"1\" packets=\"" + packets +
               "\" datalen=\"40\">" + protocol + "</stream>";
    };
    const struct {
        const char* what;
        std::string body;
        uint32_t errcode;
        const char* mark;  // null: no failure recorded
        // The number of stream elements the written file must still contain.
        size_t streams;
    } rows[] = {
        {"nothing fails", stream("a", ok) + stream("b", ok), 0, nullptr, 2},
        {"two of four streams refused",
         stream("a", ok) + stream("b", refused) + stream("c", refused) + stream("d", ok), genvec::ERR_DRAW,
         "0x0F051DF1", 2},
        {"every stream refused", stream("a", refused) + stream("b", refused), genvec::ERR_DRAW, "0x0F051DF1",
         0},
        {"generation stops inside a stream",
         stream("a", ok) + stream("b",
                                  "<protocol prot=\"UDPP\" dir=\"ENCAP\" file=\"no_such_payload_file.bin\">"
                                  "<security name=\"udpsa\"/></protocol>"),
         genvec::ERR_GEN, "0x0F052161", 2},
    };
    const std::string schema = std::string(QV_SOURCE_DIR) + "/schema/quorvex.xsd";
    // Schema validation is optional, and done only where the schema and xmllint both exist.
    const bool xmllint =
        std::ifstream(schema).good() && std::system("command -v xmllint >/dev/null 2>&1") == 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qvtest::temp_path out("genvec_failed.quorx");
        uint32_t errcode = 0;
        stderr_of([&] {
            auto doc = parse(quorvex_doc("zqx", row.body));
            genvec g(doc, out.c_str(), 5);
            errcode = g.get_errcode();
        });
        EXPECT_EQ(errcode, row.errcode);

        auto file = std::make_shared<tinyxml2::XMLDocument>();
        ASSERT_EQ(file->LoadFile(out.c_str()), tinyxml2::XML_SUCCESS) << slurp(out.c_str());
        const tinyxml2::XMLElement* root = file->FirstChildElement("quorvex");
        size_t streams = 0;
        for (auto* s = root->FirstChildElement("stream"); s; s = s->NextSiblingElement("stream")) ++streams;
        EXPECT_EQ(streams, row.streams);
        // The failure mark is read only when the last child of the root is a general element, so a
        // successful file gives a null mark.
        const tinyxml2::XMLElement* last = root->LastChildElement();
        const char* mark =
            last && std::string(last->Name()) == "general" ? last->Attribute("failed") : nullptr;
        EXPECT_STREQ(mark, row.mark);
        // The first general still carries the seed an entry's seed is taken from.
        EXPECT_STREQ(root->FirstChildElement("general")->Attribute("seed"), "5");
        if (xmllint) {
            const std::string command = "xmllint --noout --schema '" + schema + "' " + out.c_str() + " 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }

        uint32_t back_errcode = 0;
        std::shared_ptr<qdata> data;
        const std::string err = stderr_of([&] {
            // Reading back a failed file reports the recorded error code, and stderr names the
            // failure.
            genvec back(file, nullptr, 0);
            back_errcode = back.get_errcode();
            back.get(data);
        });
        if (row.mark == nullptr) {
            // A file with no failure mark reads back with no error.
            EXPECT_EQ(back_errcode, 0u) << err;
            continue;
        }
        // The code of the generation that failed, as the file records it.
        EXPECT_EQ(back_errcode, row.errcode);
        EXPECT_NE(
            err.find(std::string("In genvec::VisitEnter(), parse error : on line 421 the file records a "
                                 "failed generation (generator error code ") +
                     row.mark + "): streams or packets are missing"),
            std::string::npos)
            << err;
        // The streams that were written are still read despite the error, so the read-back holds
        // as many as the file does.
        EXPECT_EQ(data->get_flowcnt(), row.streams);  // what the file holds is still read
    }
}

TEST(GenvecGen, APayloadBeyondOneDrawNamesItsDatalen) {
    // Plain and confidentiality payloads (the latter rounded to the cipher's
    // block): the refusal says which attribute asked for the length.
    for (const std::string& body :
         {one_stream(R"(<protocol prot="UDPP" dir="ENCAP">)", R"(<security name="udpsa"/>)", "1",
                     "100000000"),
          one_stream(R"(<protocol prot="CONFIDENT" dir="ENC">)",
                     R"(<security name="confidentsa" cipher="AES_CBC"/>)", "1", "67108865")}) {
        SCOPED_TRACE(body);
        const made m = in_memory(body);
        EXPECT_EQ(m.g->get_errcode(), genvec::ERR_GEN);
        // The refusal names the datalen attribute and the limit, so the user can see which setting
        // was too large.
        EXPECT_NE(m.err.find("In genvec::engine, the attribute datalen="), std::string::npos) << m.err;
        EXPECT_NE(m.err.find(" exceeds the limit of 67108864"), std::string::npos) << m.err;
    }
    // The quoted value is followed by a space, so the message gives the exact number asked for.
    EXPECT_NE(in_memory(one_stream(R"(<protocol prot="UDPP" dir="ENCAP">)", R"(<security name="udpsa"/>)",
                                   "1", "100000000"))
                  .err.find("datalen=100000000 "),
              std::string::npos);
}
