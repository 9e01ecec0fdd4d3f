// Generator object and record-drawing frame: the mode table, the frame's
// picks and errors, and the UDP, TCP, ICMP and IP drawing cases, each checked
// value by value and draw by draw against an independent model of the source.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qicmpsa.h"
#include "qipsa.h"
#include "qtcpsa.h"
#include "qudpsa.h"

using namespace Quorvex;
using qvtest::draw_stream;
using qvtest::drawing;
using qvtest::parse;
using qvtest::quorvex_doc;
using qvtest::refdraws;
using qvtest::stderr_of;

namespace {

// The colon list the frame picks a kind from when prot is missing or names no known kind. Its
// order must match the generator's, because refdraws picks by index.
const char* const kFrameKinds =
    "UDPP:TCPP:ICMPP:IP:IPSEC:TLS:MACSEC:SRTP:WIFI:WIGIG:WIMAX:LTE:RLC:INTEGRITY:CONFIDENT:RSA:DSA:ECDSAFP:"
    "ECDSAF2M:ECDSAED:BLOB";

// Converts a name to its enum value. An unknown name records a test failure without stopping the
// test, and the result is then a value-initialised E.
template <class E>
E to(const std::string& name) {
    E value{};
    EXPECT_TRUE(EnumString<E>::To(value, name)) << name;
    return value;
}

// Iterates over a copy of the array and returns it as a vector, so EXPECT_EQ can compare and print
// it.
std::vector<uint8_t> bytes_of(const qarray<uint8_t>& a) {
    qarray<uint8_t> copy(a);
    return std::vector<uint8_t>(copy.begin(), copy.end());
}

// The first seed from `from` whose first pick from list is `item`.
uint64_t seed_picking(const char* list, const std::string& item, uint64_t from = 1) {
    for (uint64_t seed = from;; ++seed)
        if (refdraws(seed).pick(list) == item) return seed;
}

}  // namespace

// ---- mode table ----

TEST(GenvecModes, FormatAndPathChooseTheMode) {
    // A format, whether an output path is passed, and the mode the generator must report.
    struct row {
        const char* format;
        bool path;
        uint32_t mode;
    };
    // zqx with a path gives mode 0, zqx without one gives 1, and quorx without one gives 2.
    for (const row& r : {row{"zqx", true, 0}, row{"zqx", false, 1}, row{"quorx", false, 2}}) {
        qvtest::temp_path out("genvec_mode.quorx");
        auto g = qvtest::empty_generator(7, r.format, r.path ? out.c_str() : nullptr);
        EXPECT_EQ(g->get_mode(), r.mode) << r.format;
        EXPECT_TRUE(g->get_rand()) << r.format;
        EXPECT_EQ(g->get_errcode(), 0u);
        // The output file exists afterwards exactly when a path was given.
        EXPECT_EQ(std::ifstream(out.c_str()).good(), r.path) << "the printer opens the output file at once";
    }
}

// A quorx document with a path is written out unchanged. The generator takes over the parsed
// document, gets no random source, and builds no streams.
TEST(GenvecModes, GeneratedFileWithPathIsCopiedWithoutDrawing) {
    qvtest::temp_path out("genvec_copy.quorx");
    const std::string body = "<general seed=\"99\"/><stream name=\"s1\"/>";
    auto doc = parse(quorvex_doc("quorx", body));
    genvec g(doc, out.c_str(), 5);
    EXPECT_FALSE(doc) << "the document is taken over";
    EXPECT_EQ(g.get_mode(), 1u);
    EXPECT_FALSE(g.get_rand()) << "no init";
    EXPECT_TRUE(g.get_streams().empty());

    tinyxml2::XMLDocument copy;
    ASSERT_EQ(copy.LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = copy.FirstChildElement("quorvex");
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->Attribute("format"), "quorx");
    EXPECT_STREQ(root->FirstChildElement("general")->Attribute("seed"), "99");
    EXPECT_STREQ(root->FirstChildElement("stream")->Attribute("name"), "s1");
}

// Each input carries an unusable format or none. The format match is case-sensitive, so "ZQX"
// fails too. The constructor prints the message to stderr and throws input_type_error with the
// same text.
TEST(GenvecModes, UnknownFormatRaisesTypedErrorAndLeavesTheOutputAlone) {
    const std::string message = "In genvec::genvec(), invalid input type, please use *.zqx or *.quorx";
    for (const std::string& xml : {quorvex_doc("ZQX", ""), quorvex_doc("xml", ""),
                                   std::string("<quorvex ver=\"5.2.2\"/>"), std::string("<!-- only -->")}) {
        qvtest::temp_path out("genvec_refused.quorx");
        // Seeds the output file so the test can show that a refused input leaves it untouched.
        std::ofstream(out.c_str()) << "keep";
        auto doc = parse(xml);
        std::string what;
        // stderr_of runs the callback and returns what it wrote to stderr.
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

// A generator without an output file hands a new qdata with flow count 0 to each get. One that
// writes a file sets ERR_GET, prints a message, and leaves the caller's pointer as it was.
TEST(GenvecModes, GetHandsOutDataExceptAfterWritingAFile) {
    auto g1 = qvtest::empty_generator(3);
    std::shared_ptr<qdata> a, b;
    g1->get(a);
    g1->get(b);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b) << "a new qdata at each call";
    EXPECT_EQ(a->get_flowcnt(), 0u);

    qvtest::temp_path out("genvec_get.quorx");
    auto g0 = qvtest::empty_generator(3, "zqx", out.c_str());
    std::shared_ptr<qdata> kept = a;
    const std::string err = stderr_of([&] { g0->get(kept); });
    EXPECT_EQ(kept, a) << "the caller's pointer is left as it was";
    EXPECT_EQ(g0->get_errcode(), genvec::ERR_GET);
    EXPECT_EQ(err, "In genvec::get(), requesting qdata object when data was written to XML output\n");
}

TEST(GenvecModes, UpperCasesEveryCharacter) {
    auto g = qvtest::empty_generator(1);
    // Only letters change; digits, colon, underscore and hyphen pass through.
    EXPECT_EQ(g->upper("tls13:Srtp_x-1"), "TLS13:SRTP_X-1");
    EXPECT_EQ(g->upper(""), "");
}

// ---- the four drawing cases ----

TEST(GenvecDraw, UdpDrawsBothPortsWhetherOrNotGiven) {
    // UDP draws the source port and then the destination port. A given src replaces the first draw
    // without skipping it, so dst comes out the same with or without src. The security element's
    // dir and mtu are ignored.
    const uint64_t seed = 2024;
    for (bool with_src : {false, true}) {
        auto d =
            draw_stream(seed, std::string("<protocol prot=\"UDPP\" dir=\"DECAP\"><security name=\"udpsa\" ") +
                                  (with_src ? "src=\"7\" " : "") + "mtu=\"9000\" dir=\"ENCAP\"/></protocol>");
        refdraws ref(seed);
        uint16_t src = ref.u16();
        const uint16_t dst = ref.u16();
        if (with_src) src = 7;
        auto sa = d.record<qudpsa>();
        ASSERT_TRUE(sa) << d.err;
        EXPECT_EQ(sa->get_field<direction_t>(DIRECTION), DECAP) << "the stream direction, not the element's";
        EXPECT_EQ(sa->get_field<uint16_t>(SOURCE), src);
        EXPECT_EQ(sa->get_field<uint16_t>(DESTINATION), dst) << "the same draw with or without src";
        EXPECT_EQ(sa->get_field<uint32_t>(MTU), 1500u) << "mtu is fixed";
        EXPECT_TRUE(d.advanced_by(seed, ref.count()));
    }
}

// TCP draws mtu, then the source and destination ports, then the sequence number. A given seqnum
// replaces the drawn one but still costs its draw. The other given fields stay 0, and the timeout
// is fixed at 0xFFFFF.
TEST(GenvecDraw, TcpDrawsMtuPortsAndSequenceNumber) {
    const uint64_t seed = 77;
    struct row {
        const char* attrs;
        bool seq_given;
    };
    for (const row& r : {row{"", false}, row{"seqnum=\"4294967295\" doffset=\"5\" flags=\"18\" window=\"9\" "
                                             "urgpointer=\"3\" timeout=\"1\" label=\"2\"",
                                             true}}) {
        auto d =
            draw_stream(seed, std::string("<protocol prot=\"TCPP\" dir=\"ENCAP\"><security name=\"tcpsa\" ") +
                                  r.attrs + "/></protocol>");
        refdraws ref(seed);
        const uint32_t mtu = ref.u32();
        const uint16_t src = ref.u16(), dst = ref.u16();
        uint32_t seq = ref.u32();
        if (r.seq_given) seq = 4294967295u;
        auto sa = d.record<qtcpsa>();
        ASSERT_TRUE(sa) << d.err;
        EXPECT_EQ(sa->get_field<uint32_t>(MTU), mtu) << "a full 32-bit draw";
        EXPECT_EQ(sa->get_field<uint16_t>(SOURCE), src);
        EXPECT_EQ(sa->get_field<uint16_t>(DESTINATION), dst);
        EXPECT_EQ(sa->get_field<uint32_t>(SEQNUM), seq);
        // The acknowledgement is seq + 1 in 32 bits, so the given 4294967295 yields 0.
        EXPECT_EQ(sa->get_field<uint32_t>(ACKNUM), seq + 1) << "acknowledgement wraps to 0";
        EXPECT_EQ(sa->get_field<uint8_t>(OFFSET), 0);
        EXPECT_EQ(sa->get_field<uint8_t>(FLAGS), 0);
        EXPECT_EQ(sa->get_field<uint16_t>(RCVWINDOW), 0);
        EXPECT_EQ(sa->get_field<uint16_t>(URGENT), 0);
        EXPECT_EQ(sa->get_field<uint32_t>(TCPTIMEOUT), 0xFFFFFu);
        EXPECT_TRUE(d.advanced_by(seed, ref.count()));
    }
}

namespace {

// The IPv4 and IPv6 message and code lists in the generator's order, picked from by index.
const char* const kIcmp4Messages =
    "ECHORPLYMSG:DESTUNRCH:SRCQNCH:RDIRMSG:ALTHOST:ECHORQST:RTRADVERT:RTRSOLCIT:TIMEXCEED:BADIPHDR:TIMESTMP:"
    "TIMERPLY:INFORQST:INFORPLY:ADMSKRQST:ADMSKRPLY:TRACERTE";
const char* const kIcmp4Codes =
    "ECHORPLY:NONETWRK:NOHOST:NOPROT:NOPORT:FRAGRQD:RTEFAIL:DSTUNKNWN:DSTHSTUNKNWN:SRCHSTISOLT:NETWKPROHIB:"
    "HOSTPROHIB:NETWKNOTOS:HOSTNOTOS:COMMPROHIB:HOSTVILATE:CUTOFF:REDIRNETWK:REDIRHOST:REDIRTOSN:REDIRTOSH:"
    "TTLEXPIRE:FRAGEXPIRE:PTRINDERR:OPTERR:BADLENGTH";
const char* const kIcmp6Messages =
    "NODEST:PKTBIG:TIMEOUT:PARAM:PRVTE1:PRVTE2:ECHORQSTV6:ECHORPLYV6:PRVTI1:PRVTI2";
const char* const kIcmp6Codes =
    "NOROUTE:COMMPROHIBV6:BYNDSRCADDR:ADDRUNREACH:PORTUNREACH:SRCADDRPLCY:REJECTDST:HOPLMTEXCD:FRAGTIME:"
    "ERRHDRFIELD:NXTHDRERR:IPV6OPTERR:SEQNUMRST";

}  // namespace

TEST(GenvecDraw, IcmpDrawsMessageAndCodeFromTheFramesPick) {
    // ver given as ICMPV6 under a pick of ICMP: IPv4 lists, IPv6 addresses and label.
    const uint64_t v4_pick = seed_picking("ICMP:ICMPV6", "ICMP");
    const uint64_t v6_pick = seed_picking("ICMP:ICMPV6", "ICMPV6");
    // Two drawn versions, then a given ICMPV6 over a drawn ICMP. That last row keeps the IPv4
    // message and code but gets IPv6-length addresses and a label.
    struct row {
        uint64_t seed;
        const char* ver;  // the ver attribute, or null
    };
    for (const row& r : {row{v4_pick, nullptr}, row{v6_pick, nullptr}, row{v4_pick, "ICMPV6"}}) {
        const std::string ver_attr = r.ver ? std::string(" ver=\"") + r.ver + "\"" : "";
        auto d = draw_stream(
            r.seed, "<protocol prot=\"ICMPP\" dir=\"ENCAP\"><security name=\"icmpsa\" fragoff=\"12\"" +
                        ver_attr + "/></protocol>");
        refdraws ref(r.seed);
        // The version is drawn first. The message and code lists follow the drawn version, and any
        // given ver replaces it only afterwards.
        iana_t ver = to<iana_t>(ref.pick("ICMP:ICMPV6"));
        const bool v6 = ver == ICMPV6;
        const icmpmsg_t msg = to<icmpmsg_t>(ref.pick(v6 ? kIcmp6Messages : kIcmp4Messages));
        const icmpcode_t code = to<icmpcode_t>(ref.pick(v6 ? kIcmp6Codes : kIcmp4Codes));
        if (r.ver) ver = to<iana_t>(r.ver);
        // The address length follows the final version: 4 bytes for ICMP, 16 for ICMPV6.
        const uint32_t len = ver == ICMP ? 4 : 16;
        const uint8_t dsecn = ref.u8();
        const uint8_t ttl = static_cast<uint8_t>(ref.range(200, 255));
        const std::vector<uint8_t> src = ref.bytes(len), dst = ref.bytes(len);
        uint8_t flags = 0;
        uint16_t id = 65535;
        uint32_t label = 0xFFFFFFFF;
        // IPv4 draws flags and id and leaves the label at 0xFFFFFFFF. IPv6 keeps the id at 65535
        // and the flags at 0, and takes the low 20 bits of a 32-bit draw as the label; a draw of
        // 0x12345678 gives 0x45678.
        if (ver == ICMP) {
            flags = ref.u8();
            id = ref.u16();
        } else {
            label = ref.u32() & 0xFFFFF;
        }

        auto sa = d.record<qicmpsa>();
        ASSERT_TRUE(sa) << d.err;
        EXPECT_EQ(sa->get_field<iana_t>(VERSION), ver);
        EXPECT_EQ(sa->get_field<icmpmsg_t>(MESSAGE), msg);
        EXPECT_EQ(sa->get_field<icmpcode_t>(CODE), code);
        EXPECT_EQ(sa->get_field<uint8_t>(DSECN), dsecn);
        EXPECT_EQ(sa->get_field<uint8_t>(TTLHOP), ttl);
        EXPECT_EQ(bytes_of(sa->get_field<qarray<uint8_t>>(SOURCE)), src);
        EXPECT_EQ(bytes_of(sa->get_field<qarray<uint8_t>>(DESTINATION)), dst);
        EXPECT_EQ(sa->get_field<uint8_t>(FLAGS), flags);
        EXPECT_EQ(sa->get_field<uint16_t>(ID), id);
        EXPECT_EQ(sa->get_field<uint32_t>(LABEL), label);
        // The given fragoff is kept as is and takes no draw.
        EXPECT_EQ(sa->get_field<uint16_t>(FRAGOFFSET), 12);
        EXPECT_TRUE(d.advanced_by(r.seed, ref.count()));
    }
}

namespace {

// The next headers the IP case will not carry, so it redraws when one comes up.
bool refused_next_header(iana_t nh) {
    return nh == HOPOPT || nh == IPV6_ROUTE || nh == IPV6_FRAG || nh == ESP || nh == AH || nh == IPV6_OPTS;
}

}  // namespace

// The given nh="esp" replaces the first next-header draw. ESP is refused, so the case redraws
// until it gets a header it can carry. The version, here picked by seed, decides the address
// length, the extension header and the flags, id and label.
TEST(GenvecDraw, IpRedrawsNextHeadersItCannotCarry) {
    const uint64_t v4 = seed_picking("IPV4:IPV6", "IPV4"), v6 = seed_picking("IPV4:IPV6", "IPV6");
    for (uint64_t seed : {v4, v6}) {
        auto d = draw_stream(
            seed,
            "<protocol prot=\"IP\" dir=\"DECAP\"><security name=\"ipsa\" nh=\"esp\" src=\"0a000001\" "
            "exthdr=\"3b00010400000000\" ttl=\"64\"/></protocol>");
        refdraws ref(seed);
        const iana_t ver = to<iana_t>(ref.pick("IPV4:IPV6"));
        // next_header picks an index from 0 to names-1 over every iana_t name and maps it back
        // with GetIdx.
        const uint32_t names = static_cast<uint32_t>(EnumString<iana_t>::GetMap().size());
        auto next_header = [&] {
            return EnumString<iana_t>::GetIdx(static_cast<int>(ref.range(0, names - 1)));
        };
        iana_t nh = next_header();  // replaced by nh="esp", which is then redrawn
        nh = ESP;
        while (refused_next_header(nh)) nh = next_header();
        const uint32_t len = ver == IPV4 ? 4 : 16;
        std::vector<uint8_t> exthdr;
        if (ver == IPV6) {
            exthdr = {0x3b, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00};
            // IPv6 keeps the given extension header but still takes one pick from a two-entry
            // list.
            ref.pick("NOEXT:NOEXT");
        }
        const uint8_t dsecn = ref.u8();
        // The ttl draw is consumed even though the given 64 replaces it.
        ref.range(200, 255);  // ttl, replaced by 64
        std::vector<uint8_t> src = ref.bytes(len);
        const std::vector<uint8_t> dst = ref.bytes(len);
        const std::vector<uint8_t> given = {0x0a, 0x00, 0x00, 0x01};
        // For IPv4 the given address fills the whole source; for IPv6 only the first 4 of the 16
        // drawn bytes change.
        std::copy(given.begin(), given.end(), src.begin());  // overwritten from index 0
        const bool jumbo = ref.boolean();
        uint8_t flags = 0;
        uint16_t id = 65535;
        uint32_t label = 0xFFFFFFFF;
        if (ver == IPV4) {
            flags = ref.u8();
            id = ref.u16();
        } else {
            label = ref.u32() & 0xFFFFF;
        }

        auto sa = d.record<qipsa>();
        ASSERT_TRUE(sa) << d.err;
        EXPECT_EQ(sa->get_field<direction_t>(DIRECTION), DECAP);
        EXPECT_EQ(sa->get_field<iana_t>(VERSION), ver);
        EXPECT_EQ(sa->get_field<iana_t>(NH), nh);
        EXPECT_FALSE(refused_next_header(sa->get_field<iana_t>(NH)));
        EXPECT_EQ(bytes_of(sa->get_field<qarray<uint8_t>>(EXTHDR)), exthdr)
            << "IPv4 has none even when given";
        EXPECT_EQ(sa->get_field<uint8_t>(DSECN), dsecn);
        EXPECT_EQ(sa->get_field<uint8_t>(TTLHOP), 64);
        EXPECT_EQ(bytes_of(sa->get_field<qarray<uint8_t>>(SOURCE)), src);
        EXPECT_EQ(bytes_of(sa->get_field<qarray<uint8_t>>(DESTINATION)), dst);
        EXPECT_EQ(sa->get_field<bool>(NODEJUMBO), jumbo);
        EXPECT_EQ(sa->get_field<uint32_t>(MTU), 0u);
        EXPECT_EQ(sa->get_field<uint8_t>(FLAGS), flags);
        EXPECT_EQ(sa->get_field<uint16_t>(ID), id);
        EXPECT_EQ(sa->get_field<uint32_t>(LABEL), label);
        EXPECT_TRUE(d.advanced_by(seed, ref.count()));
    }
}

// ---- the frame ----

TEST(GenvecFrame, ProtocolWithoutAttributesDrawsKindAndDirection) {
    // With neither prot nor dir given, the frame picks the kind (the seed is chosen so it is UDPP)
    // and then the direction. After that comes UDP's two port draws. The stream takes the name "s"
    // and is not post-processed.
    const uint64_t seed = seed_picking(kFrameKinds, "UDPP");
    auto d = draw_stream(seed, "<protocol><security name=\"udpsa\"/></protocol>");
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
    EXPECT_TRUE(d.advanced_by(seed, ref.count()));
}

TEST(GenvecFrame, KindAndDirectionPicks) {
    struct row {
        const char* attrs;
        const char* kind_list;  // what the kind is drawn from
        const char* dir;        // direction taken as written, or null when drawn
    };
    // A colon list in prot is picked from after upper-casing. A given dir is taken upper-cased
    // even when it is unusual. An unknown prot falls back to the full kind list, and an unknown
    // dir is drawn.
    const row rows[] = {
        {"prot=\"udpp:tcpp\" dir=\"uplink\"", "UDPP:TCPP", "UPLINK"},  // not checked against the kind
        {"prot=\"foo\" dir=\"ENCAP\"", kFrameKinds, "ENCAP"},          // unknown name: drawn instead
        {"prot=\"tcpp\" dir=\"sideways\"", "TCPP", nullptr},           // unknown direction: drawn
    };
    for (const row& r : rows) {
        for (uint64_t seed = 1; seed < 40; ++seed) {
            refdraws ref(seed);
            const std::string kind = ref.pick(r.kind_list);
            // Seeds that would draw another kind are skipped, since the XML below only writes UDP
            // or TCP security elements.
            if (kind != "UDPP" && kind != "TCPP") continue;  // only kinds built here
            const std::string dir = r.dir ? r.dir : ref.pick("ENCAP:DECAP");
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
    // With prot given, only the direction is drawn before the kind is found to have no drawing
    // case. The security name plays no part.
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
        EXPECT_TRUE(d.advanced_by(seed, 1)) << "the direction draw only";
    }
}

// Each row is refused with ERR_DRAW and no stream. Unknown attributes on the protocol element,
// file among them, are refused with their value as written, even after prot. Security attribute
// values are quoted upper-cased.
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
        auto d = draw_stream(5, r.protocol);
        EXPECT_EQ(d.err, std::string("In genvec::engine, ") + r.message + "\n") << r.protocol;
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW) << r.protocol;
        EXPECT_FALSE(d.stream()) << r.protocol;
    }
}

// quorx without a path registers only the record; zqx without a path registers both; zqx with a
// path registers only the engine. The engine runs in the opposite direction to the stream.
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
        // Whatever get_security writes to stderr when the stream holds no record is swallowed.
        stderr_of([&] { s->get_security(sa); });
        EXPECT_EQ(bool(sa), r.record) << r.format << r.path;
        if (sa) {
            EXPECT_EQ(sa->get_field<direction_t>(DIRECTION), DECAP);
        }
        std::shared_ptr<qprotocol> e;
        s->get_engine(e);
        EXPECT_EQ(bool(e), r.engine) << r.format << r.path;
        if (e) {
            EXPECT_EQ(e->get_direction(), ENCAP);
        }
    }
}

// Calls engine directly for each protocol element under the one stream name "s". The second call
// leaves a single stream, of kind TCPP.
TEST(GenvecFrame, ALaterStreamOfTheSameNameReplacesTheEarlier) {
    auto g = qvtest::empty_generator(4, "quorx");
    auto input = parse(
        "<stream><protocol prot=\"UDPP\" dir=\"ENCAP\"><security name=\"udpsa\"/></protocol>"
        "<protocol prot=\"TCPP\" dir=\"ENCAP\"><security name=\"tcpsa\"/></protocol></stream>");
    g->set_streamname("s");
    for (const tinyxml2::XMLElement* p = input->FirstChildElement()->FirstChildElement(); p;
         p = p->NextSiblingElement())
        g->engine(p, p->FirstChildElement("security"));
    ASSERT_EQ(g->get_streams().size(), 1u);
    EXPECT_EQ(g->get_streams().at("s")->get_field<protocol_t>(TYPE), TCPP);
}
