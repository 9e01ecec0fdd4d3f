// Generator input reader and packet read-back: numbered errors, stream
// expansion and made-up streams checked draw by draw, re-seeding at general,
// and a generated file read back into the packets built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qtcpsa.h"
#include "qudpsa.h"
#include "source_dir.h"

using namespace Quorvex;
using qvtest::parse;
using qvtest::quorvex_doc;
using qvtest::refdraws;
using qvtest::stderr_of;

namespace {

// Pairs the generator with the standard error captured while it was built. Reading happens inside
// the genvec constructor, so every reader message ends up in err. A failed read still leaves g
// set, since the tests below call get_errcode on it.
struct reading {
    std::unique_ptr<genvec> g;
    std::string err;
};

// A generator over a whole document of the given format; its standard error.
reading read(const std::string& format, const std::string& body, uint64_t seed = 1,
             const char* path = nullptr) {
    // The seed defaults to 1. A null path writes no file. The round-trip test passes a path and
    // later loads the file written there.
    reading r;
    auto doc = parse(quorvex_doc(format, body));
    // The constructor is called inside stderr_of so that messages printed during reading are
    // captured rather than printed.
    r.err = stderr_of([&] { r.g = std::make_unique<genvec>(doc, path, seed); });
    return r;
}

// Collects the stream names in the map's own iteration order. A test below compares this against a
// sorted vector, so it relies on the map yielding names sorted.
std::vector<std::string> names_of(const genvec::stream_map& m) {
    std::vector<std::string> names;
    // Only the keys are taken; the stream objects are ignored.
    for (const auto& [name, stream] : m) names.push_back(name);
    return names;
}

// Draws of the UDP and TCP cases, with no attribute given.
void udp_draws(refdraws& ref) {
    // A UDP stream with no attributes makes two 16-bit draws. If the generator's draws change in
    // width, count or order, every name expected after this point stops matching.
    ref.u16();
    ref.u16();
}
void tcp_draws(refdraws& ref) {
    // A TCP stream makes four draws in this order: 32, 16, 16 and 32 bits. The order matters as
    // much as the widths, because each refdraws call advances the same sequence.
    ref.u32();
    ref.u16();
    ref.u16();
    ref.u32();
}

}  // namespace

// ---- numbered errors ----

TEST(GenvecReader, NumberedErrorsWithTheirTexts) {
    // One document per row: its format, its body and the message text expected after the common
    // prefix.
    struct row {
        const char* format;
        const char* body;
        const char* text;  // after "on line "
    };
    // Every row should stop the reader with ERR_READER. Texts ending in "\n" get a second newline
    // from the check below, so the comparison pins both.
    const row rows[] = {
        {"zqx", "<quorvex format=\"zqx\" foo=\"bar\"/>",
         "343 unknown quorvex attribute :\nName  : foo\nValue : bar"},
        {"zqx", "<quorvex ver=\"5.3.0\"/>", "368 Incorrect version: 5.3.0, expected 5.2.2"},
        {"zqx", "<quorvex format=\"xml\"/>", "380 Incorrect format: xml, expected zqx or quorx"},
        {"zqx", "<quorvex xsi:noNamespaceSchemaLocation=\"q.xsd\"/>", "392 Incorrect schema: q.xsd"},
        {"zqx", "<general seed=\"1\" foo=\"7\"/>", "419 unknown general attribute :\nName  : foo\nValue : 7"},
        {"zqx", "<stream name=\"s\" foo=\"7\"/>", "478 unknown stream attribute :\nName  : foo\nValue : 7"},
        {"zqx", "<stream name=\"s\" packets=\"-1\"><protocol prot=\"UDPP\"/></stream>",
         "479 stream attribute packets must not be negative : -1\n"},
        {"zqx", "<stream datalen=\"10..-5\"/>",
         "479 stream attribute datalen must not be negative : 10..-5\n"},
        {"zqx", "<stream number=\"3: -2\"/>", "479 stream attribute number must not be negative : 3: -2\n"},
        {"zqx", "<protocol prot=\"UDPP\"/>", "667 <protocol> must appear within <stream> or <protocol>"},
        {"zqx", "<stream><protocol prot=\"UDPP\" foo=\"x\"/></stream>",
         "692 unknown protocol attribute\n\nName : foo\nValue : x"},
        {"quorx", "<stream name=\"s\"><protocol prot=\"IKEV2\"/></stream>", "853 <protocol> not found\n"},
        {"zqx", "<stream number=\"1\"><protocol prot=\"IKEV2\"/></stream>", "1009 <protocol> not found\n"},
        {"zqx", "<stream number=\"1\"><protocol prot=\"FOO\"/></stream>", "1009 <protocol> not found\n"},
        {"zqx", "<stream number=\"65537\"/>", "1011 stream count 65537 exceeds the limit of 65536\n"},
        {"zqx", "<stream><security name=\"udpsa\"/></stream>",
         "1023 <security> must appear within <protocol>\n"},
        {"quorx", "<input name=\"a\" stream=\"s\" prev=\"begin\"/>",
         "1253 <input> must contain a <data> element\n"},
        {"quorx", "<input foo=\"1\"><data width=\"1\"/></input>", "1267 <input> has unknown attribute : foo"},
        {"quorx", "<output foo=\"1\"/>", "1285 <output> has unknown attribute : foo"},
        {"quorx", "<output stream=\"s\" len=\"4\"/>",
         "1291 <output> of stream s comes before any <input> of that stream\n"},
        {"quorx", "<expect stream=\"s\"/>", "1304 <expect> must contain a <data> element\n"},
        {"quorx", "<expect foo=\"1\"><data width=\"1\"/></expect>",
         "1318 <expect> has unknown attribute : foo"},
        {"quorx", "<expect stream=\"s\" status=\"3\"><data width=\"1\" len=\"0\"/></expect>",
         "1324 <expect> of stream s comes before any <input> of that stream\n"},
        {"quorx", "<stream><data width=\"1\"/></stream>",
         "1334 <data> must appear within <input>, <output>, or <expect>\n"},
        {"quorx", "<input name=\"a\" stream=\"s\" prev=\"b\"><data width=\"1\" foo=\"2\"/></input>",
         "1346 <data> has unknown attribute : foo"},
        {"zqx", "<streams/>", "1380 unknown XMLElement : streams"},
    };
    // Each row is read into a fresh generator with seed 1, so one row's error cannot affect
    // another's.
    for (const row& r : rows) {
        reading rd = read(r.format, r.body);
        // The whole captured error output must match exactly. Any extra message, such as a second
        // error after the first, fails the row.
        EXPECT_EQ(rd.err, std::string("In genvec::VisitEnter(), parse error : on line ") + r.text + "\n")
            << r.body;
        // The generator still exists after a reader error, and its code tells reader failures
        // apart from read-back and generation failures.
        EXPECT_EQ(rd.g->get_errcode(), genvec::ERR_READER) << r.body;
    }
}

// A large count is the user's wish: the reader takes it (only a negative one,
// which would wrap to a huge count, is refused).
TEST(GenvecReader, LargeCountsAndLengthsAreAccepted) {
    // packets=4000000000 does not fit a signed 32-bit int, yet it is accepted. datalen spans the
    // full 0..65535.
    reading rd = read("quorx",
                      "<stream name=\"s\" packets=\"4000000000\" datalen=\"0..65535\">"
                      "<protocol prot=\"UDPP\" dir=\"ENCAP\"><security name=\"udpsa\"/></protocol></stream>");
    // Zero means no error, so neither the huge count nor the wide length range is refused.
    EXPECT_EQ(rd.g->get_errcode(), 0u) << rd.err;
    // The packets range is kept as the text written, "4000000000", not as a wrapped number.
    EXPECT_EQ(rd.g->get_packets_range(), "4000000000");
}

// The document is parsed directly rather than wrapped by quorvex_doc, so its root carries
// ver="5.3.0" and fails the version check.
TEST(GenvecReader, FailedRootCheckSkipsTheDocument) {
    auto doc = parse(
        "<quorvex ver=\"5.3.0\" format=\"zqx\"><general seed=\"9\"/>"
        "<stream number=\"2\"><protocol prot=\"UDPP\"><security "
        "name=\"udpsa\"/></protocol></stream></quorvex>");
    std::unique_ptr<genvec> g;
    // The constructor seed is 4. The general element inside asks for 9.
    const std::string err = stderr_of([&] { g = std::make_unique<genvec>(doc, nullptr, 4); });
    EXPECT_EQ(
        err, "In genvec::VisitEnter(), parse error : on line 368 Incorrect version: 5.3.0, expected 5.2.2\n");
    // Although the stream element asks for two streams, none are made once the root check fails.
    EXPECT_TRUE(g->get_streams().empty());
    // The seed stays 4, which shows the general element's seed 9 was never applied.
    EXPECT_EQ(g->get_seed(), 4u) << "general was not read";
}

TEST(GenvecReader, ReadBackErrorsWithTheirTexts) {
    // The text field holds what follows "In genvec::Visit(), parse error ". One row has no "on
    // line" part.
    struct row {
        const char* body;
        const char* text;  // after "In genvec::Visit(), parse error "
    };
    // These are quorx documents whose input, output or expect data cannot be read back. Stray text
    // inside general reports the same width message as a data element with no width, or with width
    // 0.
    const row rows[] = {
        {"<input name=\"p\" stream=\"s\" prev=\"begin\"><data width=\"1\" len=\"4\">0a0b0c</data></input>",
         "on line 1425 <data> length and size of data mismatch : \nlength : 4\ndata : 3"},
        {"<input name=\"p\" stream=\"s\" prev=\"begin\"><data len=\"3\">0a0b0c</data></input>",
         "on line 1412 <data> must have a width attribute\n"},
        {"<input name=\"p\" stream=\"s\" prev=\"begin\"><data width=\"0\" len=\"3\">0a0b0c</data></input>",
         "on line 1412 <data> must have a width attribute\n"},
        {"<general>stray</general>", "on line 1412 <data> must have a width attribute\n"},
        {"<input name=\"p\" prev=\"begin\"><data width=\"1\" len=\"1\">0a</data></input>",
         "<input> has no stream attribute"},
        {"<expect stream=\"s\"><data width=\"1\" len=\"1\">0a</data></expect>",
         "on line 1324 <expect> of stream s comes before any <input> of that stream\n"},
    };
    // Each row runs in a fresh generator. Its error must match exactly, and its code must be
    // ERR_READBACK.
    for (const row& r : rows) {
        reading rd = read("quorx", r.body);
        EXPECT_EQ(rd.err, std::string("In genvec::Visit(), parse error ") + r.text + "\n") << r.body;
        EXPECT_EQ(rd.g->get_errcode(), genvec::ERR_READBACK) << r.body;
        // A failed read-back leaves either no stream in the packet map or an empty packet list for
        // the first stream, so no partial packet survives.
        EXPECT_TRUE(rd.g->get_packet_map().empty() || rd.g->get_packet_map().begin()->second.empty())
            << r.body;
    }
}

// ---- read-back of packets ----

TEST(GenvecReader, AnOutputLengthBeyondAnyPacketIsARefusedReadBack) {
    // The testbench allocates and fills the announced length for every packet
    // in flight: 4000000000 (or -1, read as 4294967295) must not reach it.
    const std::string input =
        "<input name=\"p1\" stream=\"s\" prev=\"begin\"><data width=\"1\" len=\"1\">0a</data></input>";
    // Each row is an output len and whether it is taken. The cut-off sits between 68157440, which
    // is taken, and 68157441, which is refused.
    const struct {
        const char* len;
        bool taken;
    } rows[] = {
        {"4000000000", false}, {"-1", false}, {"68157441", false}, {"68157440", true}, {"70020", true}};
    // Each length is read in its own document that already has the input packet p1 on stream s.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.len);
        reading rd = read("quorx", input + "<output stream=\"s\" len=\"" + r.len + "\"/>");
        // The packet p1 exists even when the output is refused. at("s") would throw if the input
        // packet had been dropped.
        const auto& p = rd.g->get_packet_map().at("s").front();
        if (r.taken) {
            EXPECT_EQ(rd.err, "");
            EXPECT_EQ(rd.g->get_errcode(), 0u);
            // An accepted length is stored on the packet and prints back as the same decimal text,
            // for example 70020.
            EXPECT_EQ(std::to_string(p->get_field<uint32_t>(OUTLEN)), r.len);
            continue;
        }
        // Refused lengths are checked only for the prefix and the limit text, since the length
        // echoed in the middle varies.
        EXPECT_NE(rd.err.find("In genvec::Visit(), parse error on line 1293 <output> length "),
                  std::string::npos);
        EXPECT_NE(rd.err.find(" exceeds the limit of 68157440"), std::string::npos);
        EXPECT_EQ(rd.g->get_errcode(), genvec::ERR_READBACK);
        // A refused output leaves the packet's OUTLEN at 0, so no huge length is stored.
        EXPECT_EQ(p->get_field<uint32_t>(OUTLEN), 0u);
    }
}

// Output and expect elements have no packet name of their own. They attach to the packet most
// recently read for their stream attribute, even when another stream's input came in between.
TEST(GenvecReader, PacketsReadBackToTheLastPacketOfTheirStream) {
    // Two streams interleaved: each output and expect goes to its own stream's last packet.
    const std::string body =
        "<input name=\"p1\" stream=\"s\" prev=\"begin\" write=\"o1\"><data width=\"1\" "
        "len=\"3\">0a0b0c</data></input>"
        "<input name=\"q1\" stream=\"t\" prev=\"begin\"><data width=\"1\" len=\"0\"/></input>"
        "<output name=\"o1\" stream=\"s\" len=\"2\"/>"
        "<expect name=\"e1\" stream=\"s\" read=\"o1\" status=\"33554433\"><data width=\"1\" "
        "len=\"2\">ffee</data></expect>"
        "<expect name=\"f1\" stream=\"t\"><data width=\"1\" len=\"1\">01</data></expect>"
        "<input name=\"q2\" stream=\"t\" prev=\"q1\"><data width=\"1\" len=\"1\">77</data></input>"
        "<output stream=\"t\"><data width=\"1\" len=\"2\">1234</data></output>"
        "<expect stream=\"t\" status=\"5\"><data width=\"1\" len=\"0\"/></expect>";
    // A correct read-back prints nothing.
    reading rd = read("quorx", body);
    EXPECT_EQ(rd.err, "");
    const auto& m = rd.g->get_packet_map();
    // Two streams appear, s and t, each keyed by its stream attribute.
    ASSERT_EQ(m.size(), 2u);
    const auto& s = m.at("s");
    const auto& t = m.at("t");
    // Stream s holds p1 alone. Stream t holds q1 and q2 in document order.
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(t.size(), 2u);

    // Fetches a data field's array, formats it as uppercase hex with no separators, and sets it
    // back on the packet. A missing array shows as "(none)", so it stays distinct from an empty
    // one.
    auto text = [](const std::shared_ptr<qpacket>& p, field_t f) {
        std::shared_ptr<qarray<uint8_t>> a;
        p->get_data(f, a);
        std::string out = a ? a->to_string(false, 0, false) : "(none)";
        p->set_data(f, a);
        return out;
    };
    const auto& p1 = s.front();
    EXPECT_EQ(p1->get_field<std::string>(STREAM), "s");
    EXPECT_EQ(p1->get_field<std::string>(NAME), "p1");
    EXPECT_EQ(p1->get_field<std::string>(PREVIOUS), "begin");
    // The lowercase input "0a0b0c" comes back as "0A0B0C".
    EXPECT_EQ(text(p1, INPUT), "0A0B0C");
    // Output o1 of stream s lands on p1 even though q1 of stream t was read after p1.
    EXPECT_EQ(p1->get_field<uint32_t>(OUTLEN), 2u);
    // The status attribute is stored on the packet as written.
    EXPECT_EQ(p1->get_field<uint32_t>(STATUS), 33554433u);
    EXPECT_EQ(text(p1, EXPECT), "FFEE");

    // q1's data has len 0. That gives an empty array, which prints as "", not as "(none)".
    EXPECT_EQ(text(t.front(), INPUT), "");
    // An expect with no status attribute leaves STATUS at 0.
    EXPECT_EQ(t.front()->get_field<uint32_t>(STATUS), 0u) << "expect without status";
    EXPECT_EQ(text(t.front(), EXPECT), "01");
    // q2 is t's last packet, so the later output and expect go to it rather than to q1.
    const auto& q2 = t.back();
    EXPECT_EQ(q2->get_field<std::string>(PREVIOUS), "q1");
    // This output element carries data, which is stored in the OUTPUT field.
    EXPECT_EQ(text(q2, OUTPUT), "1234");
    // The output element has no len, yet OUTLEN is 2, matching the two bytes of its data "1234".
    EXPECT_EQ(q2->get_field<uint32_t>(OUTLEN), 2u);
    EXPECT_EQ(q2->get_field<uint32_t>(STATUS), 5u);
    // An expect with len 0 gives an empty EXPECT array.
    EXPECT_EQ(text(q2, EXPECT), "");
}

// ---- general ----

TEST(GenvecReader, GeneralSetsColoursSizesAndReseeds) {
    // The constructor seed 7 is overridden by general's seed 42.
    reading rd = read("zqx",
                      "<general seed=\"42\" ptrsize=\"8\" sgtsize=\"16\" endian=\"LITTLE\" infoclr=\"CYAN\" "
                      "passclr=\"BRIGHTGREEN\"/>",
                      7);
    EXPECT_EQ(rd.g->get_seed(), 42u);
    EXPECT_EQ(rd.g->get_ptrsize(), 8u);
    EXPECT_EQ(rd.g->get_sgtsize(), 16u);
    // Index 0 keeps MAGENTA because no attribute here sets it. infoclr sets index 1, and passclr
    // sets index 5.
    EXPECT_EQ(rd.g->get_color(0), InterfaceVx::qlogger::MAGENTA);
    EXPECT_EQ(rd.g->get_color(1), InterfaceVx::qlogger::CYAN);
    EXPECT_EQ(rd.g->get_color(5), InterfaceVx::qlogger::BRIGHTGREEN);
    // The source was reseeded with 42 and nothing has been drawn since, because the document has
    // no stream.
    EXPECT_TRUE(qvtest::advanced_by(*rd.g->get_rand(), 42, 0));
}

TEST(GenvecReader, GeneralReseedsWhatFollowsOnly) {
    // Streams drawn before general are drawn from the constructor's seed; after
    // it every draw depends on general's seed alone, with or without a seed
    // attribute (then the constructor's).
    const std::string stream =
        "<stream number=\"2\"><protocol prot=\"UDPP\" dir=\"ENCAP\"><security "
        "name=\"udpsa\"/></protocol></stream>";
    // Document a has one stream element read under constructor seed 1, then general with seed 42,
    // then the same stream element again.
    reading a = read("zqx", stream + "<general seed=\"42\"/>" + stream, 1);
    // Document b's general has no seed attribute, so it reseeds with the constructor's 42.
    reading b = read("zqx", "<general/>" + stream, 42);
    // This replays the draws made after general: for each of the two streams, an 11-character name
    // and then the UDP draws.
    refdraws ref(42);
    std::vector<std::string> after;
    for (int i = 0; i < 2; ++i) {
        after.push_back(ref.name(11));
        udp_draws(ref);
    }
    // Document a has four streams: two drawn from seed 1 before general and two from seed 42 after
    // it.
    EXPECT_EQ(a.g->get_streams().size(), 4u);
    for (const std::string& name : after) {
        // Both documents contain the two names drawn from 42. This shows that reseeding at general
        // discards whatever was drawn before.
        EXPECT_TRUE(a.g->get_streams().count(name)) << name;
        EXPECT_TRUE(b.g->get_streams().count(name)) << name;
    }
    // Document b has only the two streams made after its general.
    EXPECT_EQ(b.g->get_streams().size(), 2u);
}

// ---- stream expansion ----

TEST(GenvecReader, SecurityStandsForDrawnNumberOfRandomlyNamedStreams) {
    // In the zqx format, a security element under a protocol stands for a drawn number of streams.
    // The name s1 is not used for any of them.
    const std::string body =
        "<stream name=\"s1\" number=\"2..8\"><protocol prot=\"UDPP\" dir=\"ENCAP\">"
        "<security name=\"udpsa\"/></protocol></stream>";
    const uint64_t seed = 31;
    reading input = read("zqx", body, seed);
    refdraws ref(seed);
    // The generator's first draw is the count from "2..8". After that, each stream draws its name
    // and then its UDP draws.
    const uint32_t n = ref.number("2..8");
    std::vector<std::string> names;
    for (uint32_t i = 0; i < n; ++i) {
        names.push_back(ref.name(11));
        udp_draws(ref);
    }
    // The drawn names are sorted to match the order names_of returns.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names_of(input.g->get_streams()), names) << "none named s1";

    // The same elements read back make exactly the stream s1.
    reading back = read("quorx", body, seed);
    EXPECT_EQ(names_of(back.g->get_streams()), std::vector<std::string>{"s1"});
    // Even reading back as quorx advances the source by exactly two draws, so later streams depend
    // on those draws.
    EXPECT_TRUE(qvtest::advanced_by(*back.g->get_rand(), seed, 2));
}

TEST(GenvecReader, ChildlessProtocolMakesUpStreamsAndNarrowsDirections) {
    // The kept direction is narrowed for each drawn kind: RLC narrows ENCAP to
    // UPLINK as LTE does, and UDP takes UPLINK back to ENCAP (DOWNLINK to DECAP).
    struct row {
        // The direction written in the dir attribute.
        const char* dir;
        // The direction expected on the RLC stream.
        direction_t rlc_dir;
        // The direction expected on the UDP stream.
        direction_t udp_dir;
    };
    // The lowercase "encap" is accepted like the uppercase form.
    for (const row& r : {row{"encap", UPLINK, ENCAP}, row{"DOWNLINK", DOWNLINK, DECAP}}) {
        SCOPED_TRACE(r.dir);
        const std::string body =
            std::string("<stream number=\"2\"><protocol prot=\"RLC:UDPP\" dir=\"") + r.dir + "\"/></stream>";
        // The first seed that draws one stream of each kind.
        bool found = false;
        // Seeds 1 to 63 are tried until one draws one RLC and one UDP stream. The map is keyed by
        // kind, so a size of 2 means both kinds appeared.
        for (uint64_t seed = 1; seed < 64 && !found; ++seed) {
            reading rd = read("zqx", body, seed);
            std::map<protocol_t, direction_t> dirs;
            for (const auto& [name, s] : rd.g->get_streams())
                dirs[s->get_field<protocol_t>(TYPE)] = s->get_field<direction_t>(DIRECTION);
            // A seed that drew the same kind twice cannot check both narrowings, so the loop moves
            // on.
            if (dirs.size() != 2) continue;
            found = true;
            EXPECT_EQ(rd.err, "");
            EXPECT_EQ(dirs.at(RLC), r.rlc_dir);
            EXPECT_EQ(dirs.at(UDPP), r.udp_dir);
        }
        // If no seed below 64 drew both kinds, the narrowing was never checked, and the test fails
        // here.
        EXPECT_TRUE(found);
    }
    // A public-key kind narrows the kept DECAP to ENCAP for itself and the UDP stream after it.
    uint64_t seed = 1;
    // This searches for a seed whose first stream draws ECDSAFP. The name draw comes first, so it
    // is taken to keep the reference in step with the generator.
    for (;; ++seed) {
        refdraws ref(seed);
        ref.name(11);
        if (ref.pick("ECDSAFP:UDPP") != "ECDSAFP") continue;
        break;
    }
    reading rd =
        read("zqx", "<stream number=\"2\"><protocol prot=\"ECDSAFP:UDPP\" dir=\"DECAP\"/></stream>", seed);
    // Both streams must exist, or no direction could be checked.
    ASSERT_EQ(rd.g->get_streams().size(), 2u) << rd.err;
    for (const auto& [name, s] : rd.g->get_streams()) {
        // Whichever kind each stream drew, its direction must be ENCAP, even though DECAP was
        // written.
        if (s->get_field<protocol_t>(TYPE) == UDPP || s->get_field<protocol_t>(TYPE) == ECDSAFP) {
            EXPECT_EQ(s->get_field<direction_t>(DIRECTION), ENCAP) << name;
        }
    }
}

TEST(GenvecReader, ChildlessProtocolDrawsDirectionsFromTheNarrowedList) {
    // Seed 8 draws three streams whose kinds and directions come from the lowercase "udpp:tcpp"
    // and the short "ENC:DEC". These are read as the full names, as the picks below show.
    const uint64_t seed = 8;
    reading rd =
        read("zqx", "<stream number=\"3\"><protocol prot=\"udpp:tcpp\" dir=\"ENC:DEC\"/></stream>", seed);
    refdraws ref(seed);
    // The count is taken from the same text the generator reads, so both agree on how many streams
    // exist.
    const uint32_t n = ref.number("3");
    ASSERT_EQ(rd.g->get_streams().size(), n) << rd.err;
    // Each stream draws its name, then its kind, then its direction, then the kind's own draws.
    // Any change in that order changes every later name.
    for (uint32_t i = 0; i < n; ++i) {
        const std::string name = ref.name(11);
        const std::string kind = ref.pick("UDPP:TCPP");
        const std::string dir = ref.pick("ENCAP:DECAP");
        kind == "UDPP" ? udp_draws(ref) : tcp_draws(ref);
        // at throws for a name the generator never made, so each lookup confirms every draw before
        // it.
        auto s = rd.g->get_streams().at(name);  // each name checks the draws before it
        EXPECT_EQ(EnumString<protocol_t>::From(s->get_field<protocol_t>(TYPE)), kind);
        EXPECT_EQ(EnumString<direction_t>::From(s->get_field<direction_t>(DIRECTION)), dir);
    }
}

TEST(GenvecReader, ChildlessStreamMakesUpTwoToEightStreams) {
    // These are the 22 kinds a stream with no children draws from. The list order fixes which kind
    // each drawn index selects.
    const char* kinds =
        "UDPP:TCPP:ICMPP:IP:IPSEC:TLS:TLS13:MACSEC:SRTP:WIFI:WIGIG:WIMAX:LTE:RLC:INTEGRITY:CONFIDENT:RSA:DSA:"
        "ECDSAFP:ECDSAF2M:ECDSAED:BLOB";
    // Each seed builds a quorx stream with no children. That stream makes up a drawn number of
    // streams between 2 and 8.
    for (uint64_t seed : {3u, 4u, 5u}) {
        reading rd = read("quorx", "<stream name=\"x\"/>", seed);
        refdraws ref(seed);
        const uint32_t n = ref.number("2..8");
        // Every "In genvec::engine, " message marks a made-up stream that failed, so this counts
        // them.
        size_t failed = 0;
        for (size_t at = rd.err.find("In genvec::engine, "); at != std::string::npos;
             at = rd.err.find("In genvec::engine, ", at + 1))
            ++failed;
        EXPECT_EQ(failed, 0u) << rd.err;
        EXPECT_EQ(rd.g->get_streams().size(), n) << rd.err;
        // Every made-up stream has an 11-character name.
        for (const auto& [name, stream] : rd.g->get_streams()) EXPECT_EQ(name.size(), 11u);
        // The first stream's name and kind come straight from the source.
        const std::string first = ref.name(11);
        const std::string kind = ref.pick(kinds);
        auto it = rd.g->get_streams().find(first);
        ASSERT_NE(it, rd.g->get_streams().end()) << kind;
        EXPECT_EQ(EnumString<protocol_t>::From(it->second->get_field<protocol_t>(TYPE)), kind);
    }
}

TEST(GenvecReader, ChildlessStreamOfUdpAndTcpStreamsDrawByDraw) {
    // A seed whose two made-up streams are UDP or TCP: every draw is known.
    const char* kinds =
        "UDPP:TCPP:ICMPP:IP:IPSEC:TLS:TLS13:MACSEC:SRTP:WIFI:WIGIG:WIMAX:LTE:RLC:INTEGRITY:CONFIDENT:RSA:DSA:"
        "ECDSAFP:ECDSAF2M:ECDSAED:BLOB";
    // This searches for a seed whose two made-up streams are both UDP or TCP. Those are the only
    // kinds whose draws udp_draws and tcp_draws replay.
    uint64_t seed = 1;
    for (;; ++seed) {
        refdraws ref(seed);
        bool plain = true;
        for (int i = 0; i < 2 && plain; ++i) {
            ref.name(11);
            const std::string k = ref.pick(kinds);
            plain = k == "UDPP" || k == "TCPP";
            // Leaving early with plain false makes the outer loop try the next seed.
            if (!plain) break;
            // A direction is drawn only for a plain kind, in the same place the generator draws
            // it.
            ref.pick("ENCAP:DECAP");
            k == "UDPP" ? udp_draws(ref) : tcp_draws(ref);
        }
        if (plain) break;
    }
    // The document names no count range, only number="2", so two streams are made without drawing
    // a count.
    reading rd = read("quorx", "<stream number=\"2\"/>", seed);
    refdraws ref(seed);
    for (int i = 0; i < 2; ++i) {
        // Name, kind and direction are drawn in one statement. Their initialisers run in the order
        // written, matching the generator.
        const std::string name = ref.name(11), kind = ref.pick(kinds), dir = ref.pick("ENCAP:DECAP");
        kind == "UDPP" ? udp_draws(ref) : tcp_draws(ref);
        ASSERT_TRUE(rd.g->get_streams().count(name)) << rd.err;
        auto s = rd.g->get_streams().at(name);
        EXPECT_EQ(EnumString<protocol_t>::From(s->get_field<protocol_t>(TYPE)), kind);
        EXPECT_EQ(EnumString<direction_t>::From(s->get_field<direction_t>(DIRECTION)), dir);
    }
    // The generator's source was advanced by exactly as many draws as the reference made, with no
    // hidden extra draws.
    EXPECT_TRUE(qvtest::advanced_by(*rd.g->get_rand(), seed, ref.count()));
}

TEST(GenvecReader, NumberZeroMakesNoStream) {
    // number="0" is given both with and without a protocol child.
    reading rd =
        read("zqx", "<stream number=\"0\"/><stream number=\"0\"><protocol prot=\"UDPP\"/></stream>", 2);
    // Neither element makes a stream, and neither prints a message.
    EXPECT_TRUE(rd.g->get_streams().empty());
    EXPECT_EQ(rd.err, "");
}

TEST(GenvecReader, MadeUpProtocolOfAGeneratedFileTakesItsFileAfterItsKind) {
    // Mode 2: one stream, its protocol element getting the kept file after prot,
    // so that the frame accepts it for the kinds with a payload file.
    const uint64_t seed = 6;
    // A quorx protocol element with an empty file attribute and no security element makes up one
    // stream.
    reading rd =
        read("quorx", "<stream name=\"s\"><protocol prot=\"UDPP\" dir=\"DECAP\" file=\"\"/></stream>", seed);
    EXPECT_EQ(rd.err, "");
    ASSERT_EQ(rd.g->get_streams().size(), 1u);
    refdraws ref(seed);
    // The single stream's name is the first draw from seed 6. Its UDP draws follow.
    const std::string name = ref.name(11);
    udp_draws(ref);
    EXPECT_EQ(rd.g->get_streams().begin()->first, name);
    // The given DECAP is kept, not redrawn.
    EXPECT_EQ(rd.g->get_streams().begin()->second->get_field<direction_t>(DIRECTION), DECAP);
    // The source advanced by exactly the name and UDP draws.
    EXPECT_TRUE(qvtest::advanced_by(*rd.g->get_rand(), seed, ref.count()));
}

// A payload file on a protocol element without a security element reaches the
// streams made up for it: a file that is refused fails the stream exactly as
// it does under a protocol element with its record, and a readable one gives
// the payloads.
TEST(GenvecReader, MadeUpStreamsOfGeneratorInputTakeTheirPayloadFile) {
    // The fifo is made in the working directory. Any leftover from an earlier run is removed
    // first, because mkfifo fails if the path exists.
    const std::string fifo = "genvec_reader_payload.fifo";
    std::remove(fifo.c_str());
    ASSERT_EQ(std::system(("mkfifo " + fifo).c_str()), 0);
    // A missing file, a directory, a device, a fifo and a path through the parent directory must
    // each be refused.
    for (const char* file : {"no_such_payload.bin", ".", "/dev/zero", fifo.c_str(), "../../outside.bin"}) {
        SCOPED_TRACE(file);
        const std::string attrs = std::string("prot=\"UDPP\" dir=\"ENCAP\" file=\"") + file + "\"";
        // With a security element.
        reading with = read("zqx", "<stream number=\"1\" packets=\"3\" datalen=\"40\"><protocol " + attrs +
                                       "><security name=\"udpsa\"/></protocol></stream>");
        // Without one, so the stream is made up.
        reading without = read(
            "zqx", "<stream number=\"1\" packets=\"3\" datalen=\"40\"><protocol " + attrs + "/></stream>");
        // The refusal prefix includes the file name as given, in quotes.
        const std::string refusal =
            std::string("In genvec::engine, the payload file \"") + file + "\" is refused : ";
        // Both forms fail generation with ERR_GEN, print the refusal, and produce no packets.
        for (const reading* r : {&with, &without}) {
            EXPECT_EQ(r->g->get_errcode(), genvec::ERR_GEN);
            EXPECT_NE(r->err.find(refusal), std::string::npos) << r->err;
            EXPECT_TRUE(r->g->get_packet_map().empty());
        }
        // The same reason, word for word.
        const size_t a = with.err.find(refusal), b = without.err.find(refusal);
        if (a != std::string::npos && b != std::string::npos) {
            EXPECT_EQ(with.err.substr(a, with.err.find('\n', a) - a),
                      without.err.substr(b, without.err.find('\n', b) - b));
        }
    }
    // The fifo is removed again so the next run starts without it.
    std::remove(fifo.c_str());

    qvtest::temp_path payload("genvec_reader_payload.bin");
    std::string content;
    // 120 bytes with values 1, 6, 11 and so on. This is exactly three payloads of datalen 40.
    for (int i = 0; i < 120; ++i) content.push_back(static_cast<char>(i * 5 + 1));
    std::ofstream(payload.c_str(), std::ios::binary) << content;
    // The payload file is given on a protocol element with no security element, so it reaches a
    // made-up stream.
    reading good = read("zqx", std::string("<stream number=\"1\" packets=\"3\" datalen=\"40\"><protocol "
                                           "prot=\"UDPP\" dir=\"ENCAP\" file=\"") +
                                   payload.c_str() + "\"/></stream>");
    EXPECT_EQ(good.g->get_errcode(), 0u) << good.err;
    ASSERT_EQ(good.g->get_packet_map().size(), 1u);
    const std::vector<qvtest::packet_view> p = qvtest::view(good.g->get_packet_map().begin()->second);
    ASSERT_EQ(p.size(), 3u);
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ(p[i].input, std::vector<uint8_t>(content.begin() + 40 * i, content.begin() + 40 * (i + 1)));
}

// ---- injected conditions on made-up streams ----

namespace {

// Packets of sending and of receiving streams whose expected status carries an
// injected condition (error type 1 to 4: late, replayed, rolled over or under).
void injected(const genvec& g, int& sending, int& receiving, int& packets) {
    // A stream counts as sending only if its direction is ENCAP. Every other direction counts as
    // receiving.
    for (const auto& [name, list] : g.get_packet_map()) {
        const bool sends = g.get_streams().at(name)->get_field<direction_t>(DIRECTION) == ENCAP;
        for (const auto& p : list) {
            // The error type sits in bits 16 to 23 of STATUS. For example, 0x00030000 gives type
            // 3, which is counted.
            const uint32_t type = (p->get_field<uint32_t>(STATUS) >> 16) & 0xFF;
            ++packets;
            if (type >= 1 && type <= 4) ++(sends ? sending : receiving);
        }
    }
}

}  // namespace

TEST(GenvecReader, SendingMadeUpStreamsInjectNoConditions) {
    int sending = 0, receiving = 0, packets = 0;
    // Eight IPSEC streams are made with no direction given, so both directions can be drawn. Each
    // stream has 40 packets.
    reading made = read(
        "zqx", "<stream number=\"8\" packets=\"40\" datalen=\"16\"><protocol prot=\"IPSEC\"/></stream>", 12);
    injected(*made.g, sending, receiving, packets);
    // With no packets there is nothing to count, so the test is skipped rather than passed.
    if (packets == 0) GTEST_SKIP() << "no packets: " << made.err;
    // Sending streams must carry no drawn condition.
    EXPECT_EQ(sending, 0) << "a sending device cannot reproduce a drawn condition";
    EXPECT_GT(receiving, 0) << "receiving streams keep the made-up conditions";

    // An explicit replay list is used as written: NORMAL on receiving streams.
    sending = receiving = packets = 0;
    // The same seed, but receiving streams with replay "normal" written.
    reading given =
        read("zqx",
             "<stream number=\"4\" packets=\"40\" datalen=\"16\"><protocol prot=\"IPSEC\" dir=\"DECAP\" "
             "replay=\"normal\"/></stream>",
             12);
    injected(*given.g, sending, receiving, packets);
    EXPECT_GT(packets, 0) << given.err;
    // The written list is used, so no receiving packet carries a condition.
    EXPECT_EQ(receiving, 0);
}

// ---- values the reader fills in on made-up streams ----

// A made-up stream's window length and replay list are the reader's, not the
// user's: no line names them as not used, where the same value given by the
// user on a sending stream gets its line.
TEST(GenvecReader, MadeUpStreamsGetNoLineForWhatTheReaderFilledIn) {
    // Eight protocol elements with no security element, plus a childless stream of six, give the
    // 14 streams expected. The window lengths and replay lists are all filled in by the reader.
    const std::string body =
        "<stream number=\"1\" packets=\"2\" datalen=\"16..64\">"
        "<protocol prot=\"MACSEC\" dir=\"ENCAP\"/><protocol prot=\"WIFI\" dir=\"ENCAP\"/>"
        "<protocol prot=\"WIGIG\" dir=\"ENCAP\"/><protocol prot=\"WIMAX\" dir=\"ENCAP\"/>"
        "<protocol prot=\"SRTP\" dir=\"ENCAP\"/><protocol prot=\"IPSEC\" dir=\"ENCAP\"/>"
        "<protocol prot=\"TLS\" dir=\"ENCAP:DECAP\"/><protocol prot=\"TLS13\" dir=\"ENCAP:DECAP\"/>"
        "</stream><stream number=\"6\" packets=\"2\" datalen=\"16..64\"/>";
    // Four seeds vary the made-up values. None may produce an "is not used" line.
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const reading made = read("zqx", body, seed);
        EXPECT_EQ(made.g->get_streams().size(), 14u) << made.err;
        EXPECT_EQ(made.err.find("is not used"), std::string::npos) << made.err;
    }
    // A sending MACSEC stream given arlen by the user must get its "is not used" line.
    const reading given =
        read("zqx",
             "<stream number=\"1\" packets=\"2\" datalen=\"16\"><protocol prot=\"MACSEC\" "
             "dir=\"ENCAP\"><security name=\"macsecsa\" arlen=\"32..2048\"/></protocol></stream>");
    EXPECT_NE(given.err.find("the attribute arlen=32..2048 is not used"), std::string::npos) << given.err;
}

// ---- read-back equals generation in memory ----

TEST(GenvecReader, GeneratedFileReadsBackIntoThePacketsBuiltInMemory) {
    // The seed 1234 comes from general. The three stream elements use UDP and TCP with security,
    // and IP without.
    const std::string body =
        "<general seed=\"1234\"/>"
        "<stream number=\"1\" packets=\"3\" datalen=\"20..60\"><protocol prot=\"UDPP\" dir=\"ENCAP\">"
        "<security name=\"udpsa\"/></protocol></stream>"
        "<stream number=\"1\"><protocol prot=\"TCPP\" dir=\"DECAP\"><security "
        "name=\"tcpsa\"/></protocol></stream>"
        "<stream number=\"2\"><protocol prot=\"IP\"/></stream>";
    qvtest::temp_path file("genvec_roundtrip.quorx");
    // The generator is built in memory with no file.
    reading memory = read("zqx", body, 1);
    // The same document and seed, now writing the generated file.
    reading written = read("zqx", body, 1, file.c_str());
    // The file must be closed before it is loaded, or the load may see an incomplete file.
    written.g.reset();  // closes the file
    // With no packets generated, the comparison below would prove nothing.
    if (memory.g->get_packet_map().empty()) GTEST_SKIP() << "no packets: " << memory.err;

    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(doc->LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
    std::unique_ptr<genvec> back;
    // The seed 999 differs from the writer's, so matching packets can only come from the file, not
    // from redrawing.
    const std::string err = stderr_of([&] { back = std::make_unique<genvec>(doc, nullptr, 999); });
    EXPECT_EQ(err, "");
    // A generated file is read in mode 2, the read-back mode.
    EXPECT_EQ(back->get_mode(), 2u);

    // The same stream names appear in the same order.
    EXPECT_EQ(names_of(back->get_streams()), names_of(memory.g->get_streams()));
    for (const auto& [name, stream] : memory.g->get_streams()) {
        auto other = back->get_streams().at(name);
        // The kind and direction of every stream survive the round trip.
        EXPECT_EQ(other->get_field<protocol_t>(TYPE), stream->get_field<protocol_t>(TYPE));
        EXPECT_EQ(other->get_field<direction_t>(DIRECTION), stream->get_field<direction_t>(DIRECTION));
    }
    // Prints each stream's packets as stream, name, previous, output length, status, and then the
    // input and expect bytes, with "-" for a missing array. The OUTPUT field is not included.
    auto dump = [](const genvec::packet_map& m) {
        std::ostringstream out;
        for (const auto& [name, packets] : m) {
            out << name << ":\n";
            for (const auto& p : packets) {
                out << p->get_field<std::string>(STREAM) << ' ' << p->get_field<std::string>(NAME) << ' '
                    << p->get_field<std::string>(PREVIOUS) << ' ' << p->get_field<uint32_t>(OUTLEN) << ' '
                    << p->get_field<uint32_t>(STATUS);
                for (field_t f : {INPUT, EXPECT}) {
                    std::shared_ptr<qarray<uint8_t>> a;
                    p->get_data(f, a);
                    out << ' ' << (a ? a->to_string(false, 0, false) : "-");
                    p->set_data(f, a);
                }
                out << '\n';
            }
        }
        return out.str();
    };
    // The read-back packets print exactly like the ones built in memory.
    EXPECT_EQ(dump(back->get_packet_map()), dump(memory.g->get_packet_map()));

    // Schema validation needs xmllint on the path. Without it, only this last check is skipped.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
    // The generated file is checked against the schema in the source tree. The validator's
    // messages are discarded, and only its exit code is checked.
    const std::string command = std::string("xmllint --noout --schema '") + QV_SOURCE_DIR +
                                "/schema/quorvex.xsd' " + file.c_str() + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << "the generated file validates";
}

TEST(GenvecReader, SchemaAcceptsGeneratorInput) {
    // This test needs xmllint. Without it, the test is skipped.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
    qvtest::temp_path file("genvec_input.zqx");
    // The input uses ranges, alternatives, an empty file attribute, an unknown security attribute,
    // a nested protocol and an empty stream. The schema must accept all of these.
    std::ofstream(file.c_str()) << quorvex_doc(
        "zqx",
        "<general seed=\"7\" debugclr=\"CYAN\" ptrsize=\"8\"/>"
        "<stream name=\"a\" number=\"2..4\" packets=\"1:3\" datalen=\"64\">"
        " <protocol prot=\"UDPP:TCPP\" dir=\"ENCAP\" file=\"\" replay=\"NORMAL:LATE\">"
        "  <security name=\"udpsa\" src=\"1..9\" foo=\"bar\"/></protocol>"
        " <protocol><protocol prot=\"IP\"/></protocol></stream>"
        "<stream/>");
    const std::string command = std::string("xmllint --noout --schema '") + QV_SOURCE_DIR +
                                "/schema/quorvex.xsd' " + file.c_str() + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
}
