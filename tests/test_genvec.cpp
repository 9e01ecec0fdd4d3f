// Generator object and record-drawing frame: the mode table, and the frame's
// picks, errors and stream registration, each checked value by value and draw
// by draw against an independent model of the source.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qudpsa.h"

using namespace Quorvex;
using qvtest::draw_stream;
using qvtest::drawing;
using qvtest::parse;
using qvtest::quorvex_doc;
using qvtest::refdraws;
using qvtest::stderr_of;

namespace {

// The model picks from this list to predict the frame's kind, so its entries and their order must
// match the list the frame draws from; any change here moves which seed yields which kind.
const char* const kFrameKinds =
    "UDPP:TCPP:ICMPP:IP:IPSEC:TLS:MACSEC:SRTP:WIFI:WIGIG:WIMAX:LTE:RLC:INTEGRITY:CONFIDENT:RSA:DSA:ECDSAFP:"
    "ECDSAF2M:ECDSAED:BLOB";

// Turns an enum name into its value through EnumString and records a test failure when the name is
// unknown; the value then stays zero-initialised, so the comparison that follows still runs.
template <class E>
E to(const std::string& name) {
    E value{};
    EXPECT_TRUE(EnumString<E>::To(value, name)) << name;
    return value;
}

// The first seed from `from` whose first pick from list is `item`.
uint64_t seed_picking(const char* list, const std::string& item, uint64_t from = 1) {
    // Each candidate seed gets a fresh model, so only that seed's first pick is compared; the loop
    // ends only when item comes up, so item must be one of the list's entries.
    for (uint64_t seed = from;; ++seed)
        if (refdraws(seed).pick(list) == item) return seed;
}

}  // namespace

// ---- mode table ----

TEST(GenvecModes, FormatAndPathChooseTheMode) {
    // Each row pairs an input format and whether an output path is given with the expected mode:
    // zqx with a path gives 0, zqx without a path gives 1, and quorx without a path gives 2.
    struct row {
        const char* format;
        bool path;
        uint32_t mode;
    };
    for (const row& r : {row{"zqx", true, 0}, row{"zqx", false, 1}, row{"quorx", false, 2}}) {
        qvtest::temp_path out("genvec_mode.quorx");
        // Without a path the generator gets null, so no output file should appear; out is still
        // made on every round so the existence check below has a name to test.
        auto g = qvtest::empty_generator(7, r.format, r.path ? out.c_str() : nullptr);
        EXPECT_EQ(g->get_mode(), r.mode) << r.format;
        // Every mode in this table sets up the random source, unlike the copy case in the next
        // test.
        EXPECT_TRUE(g->get_rand()) << r.format;
        EXPECT_EQ(g->get_errcode(), 0u);
        // Existence must follow r.path exactly, which shows the output is created at construction,
        // before anything is drawn.
        EXPECT_EQ(std::ifstream(out.c_str()).good(), r.path) << "the printer opens the output file at once";
    }
}

// A quorx document given together with a path is written straight back out, with no random source
// and no streams.
TEST(GenvecModes, GeneratedFileWithPathIsCopiedWithoutDrawing) {
    qvtest::temp_path out("genvec_copy.quorx");
    const std::string body = "<general seed=\"99\"/><stream name=\"s1\"/>";
    auto doc = parse(quorvex_doc("quorx", body));
    // The constructor takes the parsed document over, leaving doc null, and writes it to out.
    genvec g(doc, out.c_str(), 5);
    EXPECT_FALSE(doc) << "the document is taken over";
    EXPECT_EQ(g.get_mode(), 1u);
    EXPECT_FALSE(g.get_rand()) << "no init";
    EXPECT_TRUE(g.get_streams().empty());

    // Reloading the written file shows that the format, the general seed and the stream name all
    // survive the copy.
    tinyxml2::XMLDocument copy;
    ASSERT_EQ(copy.LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = copy.FirstChildElement("quorvex");
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->Attribute("format"), "quorx");
    EXPECT_STREQ(root->FirstChildElement("general")->Attribute("seed"), "99");
    EXPECT_STREQ(root->FirstChildElement("stream")->Attribute("name"), "s1");
}

TEST(GenvecModes, UnknownFormatRaisesTypedErrorAndLeavesTheOutputAlone) {
    const std::string message = "In genvec::genvec(), invalid input type, please use *.zqx or *.quorx";
    // The four inputs are an upper-case format, an unsupported format, a root with no format
    // attribute and a document with no element at all; each must be refused with the same typed
    // error.
    for (const std::string& xml : {quorvex_doc("ZQX", ""), quorvex_doc("xml", ""),
                                   std::string("<quorvex ver=\"5.2.2\"/>"), std::string("<!-- only -->")}) {
        qvtest::temp_path out("genvec_refused.quorx");
        // Filling the output with "keep" beforehand lets the test show that the constructor throws
        // before it opens the output for writing.
        std::ofstream(out.c_str()) << "keep";
        auto doc = parse(xml);
        std::string what;
        // stderr_of captures what is printed while the constructor throws, so both the exception
        // text and the printed line, which ends in a newline, are checked.
        const std::string err = stderr_of([&] {
            try {
                genvec g(doc, out.c_str(), 1);
                ADD_FAILURE() << "accepted: " << xml;
            } catch (const genvec::input_type_error& e) {
                what = e.what();
            }
        });
        EXPECT_EQ(what, message);
        EXPECT_EQ(err, message + "\n");
        std::stringstream kept;
        kept << std::ifstream(out.c_str()).rdbuf();
        EXPECT_EQ(kept.str(), "keep") << "a refused input empties no file";
    }
}

// Without an output file, get hands back a new qdata on each call, and a fresh one holds no flows.
TEST(GenvecModes, GetHandsOutDataExceptAfterWritingAFile) {
    auto g1 = qvtest::empty_generator(3);
    std::shared_ptr<qdata> a, b;
    g1->get(a);
    g1->get(b);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b) << "a new qdata at each call";
    EXPECT_EQ(a->get_flowcnt(), 0u);

    qvtest::temp_path out("genvec_get.quorx");
    // A zqx generator with a path writes its output to a file, so get refuses: it sets ERR_GET,
    // prints its message and leaves the given pointer alone, which is why kept starts as a and is
    // compared again afterwards.
    auto g0 = qvtest::empty_generator(3, "zqx", out.c_str());
    std::shared_ptr<qdata> kept = a;
    const std::string err = stderr_of([&] { g0->get(kept); });
    EXPECT_EQ(kept, a) << "the caller's pointer is left as it was";
    EXPECT_EQ(g0->get_errcode(), genvec::ERR_GET);
    EXPECT_EQ(err, "In genvec::get(), requesting qdata object when data was written to XML output\n");
}

// Only letters change; digits, colon, underscore and hyphen pass through, and an empty string
// stays empty.
TEST(GenvecModes, UpperCasesEveryCharacter) {
    auto g = qvtest::empty_generator(1);
    EXPECT_EQ(g->upper("tls13:Srtp_x-1"), "TLS13:SRTP_X-1");
    EXPECT_EQ(g->upper(""), "");
}

// ---- the frame ----

TEST(GenvecFrame, ProtocolWithoutAttributesDrawsKindAndDirection) {
    // Picks a seed whose first kind draw is UDPP, so the udpsa record matches the kind the frame
    // draws.
    const uint64_t seed = seed_picking(kFrameKinds, "UDPP");
    auto d = draw_stream(seed, "<protocol><security name=\"udpsa\"/></protocol>");
    // The model replays the draws in the order they are taken: the kind, the direction, and then
    // the two UDP ports.
    refdraws ref(seed);
    ref.pick(kFrameKinds);
    const direction_t dir = to<direction_t>(ref.pick("ENCAP:DECAP"));
    ref.u16();
    ref.u16();
    auto s = d.stream();
    ASSERT_TRUE(s) << d.err;
    EXPECT_EQ(s->get_field<protocol_t>(TYPE), UDPP);
    EXPECT_EQ(s->get_field<direction_t>(DIRECTION), dir);
    EXPECT_EQ(s->get_field<std::string>(NAME), "s");
    EXPECT_FALSE(s->get_field<bool>(POSTPROCESS));
    // advanced_by checks that the generator consumed exactly as many draws as the model, so an
    // extra or missing draw fails even when every value matches.
    EXPECT_TRUE(d.advanced_by(seed, ref.count()));
}

// A kind list that is given is drawn from without a check against the direction, an unknown kind
// name falls back to the full kind list, and an unknown direction is drawn.
TEST(GenvecFrame, KindAndDirectionPicks) {
    struct row {
        const char* attrs;
        const char* kind_list;  // what the kind is drawn from
        const char* dir;        // direction taken as written, or null when drawn
    };
    const row rows[] = {
        {"prot=\"udpp:tcpp\" dir=\"uplink\"", "UDPP:TCPP", "UPLINK"},  // not checked against the kind
        {"prot=\"foo\" dir=\"ENCAP\"", kFrameKinds, "ENCAP"},          // unknown name: drawn instead
        {"prot=\"tcpp\" dir=\"sideways\"", "TCPP", nullptr},           // unknown direction: drawn
    };
    for (const row& r : rows) {
        // Seeds 1 to 39 are tried, and any seed whose kind is neither UDPP nor TCPP is skipped.
        for (uint64_t seed = 1; seed < 40; ++seed) {
            refdraws ref(seed);
            const std::string kind = ref.pick(r.kind_list);
            if (kind != "UDPP" && kind != "TCPP") continue;  // only kinds built here
            // A direction given in the row takes no draw, so the model picks one only when the row
            // leaves it null, and then straight after the kind.
            const std::string dir = r.dir ? r.dir : ref.pick("ENCAP:DECAP");
            // The record name is chosen to fit the drawn kind, since a record name that does not
            // fit is an error (see ErrorsWithTheirSites).
            auto d = draw_stream(seed, std::string("<protocol ") + r.attrs + "><security name=\"" +
                                           (kind == "UDPP" ? "udpsa" : "tcpsa") + "\"/></protocol>");
            auto s = d.stream();
            ASSERT_TRUE(s) << r.attrs << ": " << d.err;
            EXPECT_EQ(s->get_field<protocol_t>(TYPE), to<protocol_t>(kind)) << r.attrs;
            EXPECT_EQ(s->get_field<direction_t>(DIRECTION), to<direction_t>(dir)) << r.attrs;
        }
    }
}

// Kinds that no drawing case holds fail after the frame's own draws.
TEST(GenvecFrame, KindsWithoutADrawingFailAfterTheFramesDraws) {
    // Kind names are upper-cased before lookup, so ikev2 and Loopback are reported as IKEV2 and
    // LOOPBACK.
    const uint64_t seed = 11;
    const struct {
        const char* prot;
        const char* record;
        const char* kind;
    } rows[] = {{"ikev2", "ltesa", "IKEV2"}, {"Loopback", "udpsa", "LOOPBACK"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kind);
        auto d = draw_stream(seed, std::string("<protocol prot=\"") + r.prot + "\"><security name=\"" +
                                       r.record + "\"/></protocol>");
        EXPECT_EQ(d.err, std::string("In genvec::engine, on line 7654 unknown protocol requested : ") +
                             r.kind + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        EXPECT_FALSE(d.stream());
        // With the kind given by name, only the direction is drawn before the failure, so the
        // generator moves by exactly one draw.
        EXPECT_TRUE(d.advanced_by(seed, 1)) << "the direction draw only";
    }
}

// A file attribute or any unknown attribute on the protocol element fails at the same site
// whatever the kind; record errors show the attribute name as written but its value upper-cased,
// so name="tcpsa" is reported as TCPSA.
TEST(GenvecFrame, ErrorsWithTheirSites) {
    struct row {
        const char* protocol;  // <protocol> element with its <security>
        const char* message;   // after "In genvec::engine, "
    };
    const row rows[] = {
        {"<protocol file=\"p.bin\" prot=\"UDPP\"><security/></protocol>",
         "on line 1512 protocol must be provided but found : file=p.bin"},
        {"<protocol prot=\"MACSEC\" file=\"p.bin\"><security/></protocol>",
         "on line 1512 protocol must be provided but found : file=p.bin"},
        {"<protocol prot=\"UDPP\" foo=\"Bar\"><security/></protocol>",
         "on line 1512 protocol must be provided but found : foo=Bar"},
        {"<protocol prot=\"ikev2\" dir=\"ENCAP\"><security/></protocol>",
         "on line 7654 unknown protocol requested : IKEV2"},
        {"<protocol prot=\"UDPP\" dir=\"ENCAP\"><security name=\"tcpsa\"/></protocol>",
         "on line 1568 for UDP unknown attribute : name, with value of : TCPSA"},
        {"<protocol prot=\"UDPP\" dir=\"ENCAP\"><security foo=\"x\" name=\"tcpsa\"/></protocol>",
         "on line 1585 for UDP unknown attribute : foo, with value of : X"},
        {"<protocol prot=\"TCPP\" dir=\"ENCAP\"><security name=\"udpsa\"/></protocol>",
         "on line 1682 for TCP unknown attribute : name, with value of : UDPSA"},
        {"<protocol prot=\"TCPP\" dir=\"ENCAP\"><security name=\"tcpsa\" ttl=\"1\"/></protocol>",
         "on line 1707 for TCP unknown attribute : ttl, with value of : 1"},
        {"<protocol prot=\"ICMPP\" dir=\"ENCAP\"><security name=\"ipsa\"/></protocol>",
         "on line 2138 for ICMP unknown attribute : name, with value of : IPSA"},
        {"<protocol prot=\"ICMPP\" dir=\"ENCAP\"><security name=\"icmpsa\" foo=\"bar\"/></protocol>",
         "on line 2160 for IMCP unknown attribute : foo, with value of : BAR"},
        {"<protocol prot=\"IP\" dir=\"ENCAP\"><security name=\"icmpsa\"/></protocol>",
         "on line 1861 for IP unknown attribute : name, with value of : ICMPSA"},
        {"<protocol prot=\"IP\" dir=\"ENCAP\"><security name=\"ipsa\" window=\"4\"/></protocol>",
         "on line 1886 for IP unknown attribute : window, with value of : 4"},
    };
    for (const row& r : rows) {
        // A single seed serves every row, because only the message, the error code and the missing
        // stream are checked.
        auto d = draw_stream(5, r.protocol);
        EXPECT_EQ(d.err, std::string("In genvec::engine, ") + r.message + "\n") << r.protocol;
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW) << r.protocol;
        EXPECT_FALSE(d.stream()) << r.protocol;
    }
}

// A quorx stream without a path holds only the record, a zqx stream without a path holds both the
// record and the engine, and a zqx stream with a path holds only the engine.
TEST(GenvecFrame, RegistrationByMode) {
    // A receiving stream holds a receiving record and a sending engine.
    const std::string xml = "<protocol prot=\"UDPP\" dir=\"DECAP\"><security name=\"udpsa\"/></protocol>";
    struct row {
        const char* format;
        bool path;
        bool record, engine;
    };
    for (const row& r :
         {row{"quorx", false, true, false}, row{"zqx", false, true, true}, row{"zqx", true, false, true}}) {
        qvtest::temp_path out("genvec_register.quorx");
        drawing d = draw_stream(9, xml, r.format, r.path ? out.c_str() : nullptr);
        auto s = d.stream();
        ASSERT_TRUE(s) << r.format << ": " << d.err;
        EXPECT_EQ(s->get_field<direction_t>(DIRECTION), DECAP);
        std::shared_ptr<qudpsa> sa;
        // get_security's error output, if it prints any, is captured here so the rows that hold no
        // record stay quiet.
        stderr_of([&] { s->get_security(sa); });
        EXPECT_EQ(bool(sa), r.record) << r.format << r.path;
        if (sa) {
            EXPECT_EQ(sa->get_field<direction_t>(DIRECTION), DECAP);
        }
        std::shared_ptr<qprotocol> e;
        s->get_engine(e);
        EXPECT_EQ(bool(e), r.engine) << r.format << r.path;
        if (e) {
            // The engine runs the opposite way to the stream: a DECAP stream gets an ENCAP engine.
            EXPECT_EQ(e->get_direction(), ENCAP);
        }
    }
}

// Two protocol elements are drawn under the one stream name, UDPP first and TCPP second; only the
// second is left in the map.
TEST(GenvecFrame, ALaterStreamOfTheSameNameReplacesTheEarlier) {
    auto g = qvtest::empty_generator(4, "quorx");
    auto input = parse(
        "<stream><protocol prot=\"UDPP\" dir=\"ENCAP\"><security name=\"udpsa\"/></protocol>"
        "<protocol prot=\"TCPP\" dir=\"ENCAP\"><security name=\"tcpsa\"/></protocol></stream>");
    // The stream name has to be set before engine is called, because each drawn stream is stored
    // under it.
    g->set_streamname("s");
    for (const tinyxml2::XMLElement* p = input->FirstChildElement()->FirstChildElement(); p;
         p = p->NextSiblingElement())
        g->engine(p, p->FirstChildElement("security"));
    ASSERT_EQ(g->get_streams().size(), 1u);
    EXPECT_EQ(g->get_streams().at("s")->get_field<protocol_t>(TYPE), TCPP);
}
