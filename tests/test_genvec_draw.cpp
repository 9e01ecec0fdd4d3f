// The drawing cases of the transport and network-layer kinds, UDP, TCP, ICMP
// and IP, each checked value by value and draw by draw against an independent
// model of the source.
#include <gtest/gtest.h>

#include <cstdio>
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
using qvtest::refdraws;

namespace {

template <class E>
E to(const std::string& name) {
    E value{};
    EXPECT_TRUE(EnumString<E>::To(value, name)) << name;
    return value;
}

// Iterates over a copy of the array to build a vector, which gtest can compare and print element
// by element.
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

TEST(GenvecDraw, UdpDrawsBothPortsWhetherOrNotGiven) {
    const uint64_t seed = 2024;
    for (bool with_src : {false, true}) {
        auto d =
            draw_stream(seed, std::string("<protocol prot=\"UDPP\" dir=\"DECAP\"><security name=\"udpsa\" ") +
                                  (with_src ? "src=\"7\" " : "") + "mtu=\"9000\" dir=\"ENCAP\"/></protocol>");
        refdraws ref(seed);
        // Both ports are drawn even when src is given, and the given value replaces the drawn one
        // afterwards, so the destination comes from the same second draw in both rounds.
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

TEST(GenvecDraw, TcpDrawsMtuPortsAndSequenceNumber) {
    const uint64_t seed = 77;
    struct row {
        const char* attrs;
        bool seq_given;
    };
    // Apart from seqnum, the given TCP attributes do not reach the record: offset, flags, window
    // and urgent pointer stay 0 and the timeout stays 0xFFFFF.
    for (const row& r : {row{"", false}, row{"seqnum=\"4294967295\" doffset=\"5\" flags=\"18\" window=\"9\" "
                                             "urgpointer=\"3\" timeout=\"1\" label=\"2\"",
                                             true}}) {
        auto d =
            draw_stream(seed, std::string("<protocol prot=\"TCPP\" dir=\"ENCAP\"><security name=\"tcpsa\" ") +
                                  r.attrs + "/></protocol>");
        refdraws ref(seed);
        // The draw order is a 32-bit MTU, then the source port, then the destination port, then a
        // 32-bit sequence number.
        const uint32_t mtu = ref.u32();
        const uint16_t src = ref.u16(), dst = ref.u16();
        uint32_t seq = ref.u32();
        // 4294967295 is the largest uint32, so the expected ACKNUM of seq + 1 wraps to 0 in
        // unsigned arithmetic.
        if (r.seq_given) seq = 4294967295u;
        auto sa = d.record<qtcpsa>();
        ASSERT_TRUE(sa) << d.err;
        EXPECT_EQ(sa->get_field<uint32_t>(MTU), mtu) << "a full 32-bit draw";
        EXPECT_EQ(sa->get_field<uint16_t>(SOURCE), src);
        EXPECT_EQ(sa->get_field<uint16_t>(DESTINATION), dst);
        EXPECT_EQ(sa->get_field<uint32_t>(SEQNUM), seq);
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

// The model picks the message and the code from these lists, so their entries and order must match
// the lists the ICMP case draws from.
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
    // One seed draws ICMP first and one draws ICMPV6 first, so both branches of the version pick
    // are exercised.
    const uint64_t v6_pick = seed_picking("ICMP:ICMPV6", "ICMPV6");
    struct row {
        uint64_t seed;
        const char* ver;  // the ver attribute, or null
    };
    // The third row reuses the IPv4 seed but gives ver as ICMPV6, which separates the version that
    // was drawn from the version that is kept.
    for (const row& r : {row{v4_pick, nullptr}, row{v6_pick, nullptr}, row{v4_pick, "ICMPV6"}}) {
        const std::string ver_attr = r.ver ? std::string(" ver=\"") + r.ver + "\"" : "";
        auto d = draw_stream(
            r.seed, "<protocol prot=\"ICMPP\" dir=\"ENCAP\"><security name=\"icmpsa\" fragoff=\"12\"" +
                        ver_attr + "/></protocol>");
        refdraws ref(r.seed);
        // The version draw comes first and decides which lists the message and code are drawn
        // from; a given ver replaces the version only afterwards, so in the third row the lists
        // stay IPv4 while the address length and the label branch follow ICMPV6.
        iana_t ver = to<iana_t>(ref.pick("ICMP:ICMPV6"));
        const bool v6 = ver == ICMPV6;
        const icmpmsg_t msg = to<icmpmsg_t>(ref.pick(v6 ? kIcmp6Messages : kIcmp4Messages));
        const icmpcode_t code = to<icmpcode_t>(ref.pick(v6 ? kIcmp6Codes : kIcmp4Codes));
        if (r.ver) ver = to<iana_t>(r.ver);
        // Addresses are 4 bytes for ICMP and 16 otherwise, and the source and destination are each
        // drawn at that length.
        const uint32_t len = ver == ICMP ? 4 : 16;
        const uint8_t dsecn = ref.u8();
        // The hop limit is drawn from the range 200 to 255.
        const uint8_t ttl = static_cast<uint8_t>(ref.range(200, 255));
        const std::vector<uint8_t> src = ref.bytes(len), dst = ref.bytes(len);
        // These are the values kept for fields the chosen version does not draw: flags 0, id 65535
        // and an all-ones label.
        uint8_t flags = 0;
        uint16_t id = 65535;
        uint32_t label = 0xFFFFFFFF;
        if (ver == ICMP) {
            flags = ref.u8() & 7;  // the header's 3 bits
            id = ref.u16();
        } else {
            // Only the low 20 bits of the draw are kept, the width of an IPv6 flow label.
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
        // The given fragoff of 12 is kept as written, and it takes no draw.
        EXPECT_EQ(sa->get_field<uint16_t>(FRAGOFFSET), 12);
        EXPECT_TRUE(d.advanced_by(r.seed, ref.count()));
    }
}

namespace {

// These are the next-header values the IP case will not carry; a value in this set is drawn again.
bool refused_next_header(iana_t nh) {
    return nh == HOPOPT || nh == IPV6_ROUTE || nh == IPV6_FRAG || nh == ESP || nh == AH || nh == IPV6_OPTS;
}

}  // namespace

TEST(GenvecDraw, IpRedrawsNextHeadersItCannotCarry) {
    const uint64_t v4 = seed_picking("IPV4:IPV6", "IPV4"), v6 = seed_picking("IPV4:IPV6", "IPV6");
    for (uint64_t seed : {v4, v6}) {
        // Generator input, with a source address of the drawn version's length.
        const std::vector<uint8_t> given =
            seed == v4 ? std::vector<uint8_t>{0x0a, 0x00, 0x00, 0x01}
                       : std::vector<uint8_t>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
        // The element gives nh, src, exthdr and ttl, so the model has to skip or replace exactly
        // those draws while keeping the rest in order.
        auto d = draw_stream(seed,
                             // Sending: a receiving stream with extension headers is refused.
                             "<protocol prot=\"IP\" dir=\"ENCAP\"><security name=\"ipsa\" nh=\"esp\" src=\"" +
                                 std::string(seed == v4 ? "0a000001" : "20010db8000000000000000000000001") +
                                 "\" exthdr=\"3b00010400000000\" ttl=\"64\"/></protocol>",
                             "zqx");
        refdraws ref(seed);
        const iana_t ver = to<iana_t>(ref.pick("IPV4:IPV6"));
        // next_header draws an index over every iana_t name, so the range depends on the size of
        // the enum's map.
        const uint32_t names = static_cast<uint32_t>(EnumString<iana_t>::GetMap().size());
        auto next_header = [&] {
            return EnumString<iana_t>::GetIdx(static_cast<int>(ref.range(0, names - 1)));
        };
        iana_t nh = next_header();  // replaced by nh="esp", which is then redrawn
        nh = ESP;
        while (refused_next_header(nh)) nh = next_header();
        const uint32_t len = ver == IPV4 ? 4 : 16;
        std::vector<uint8_t> exthdr;
        // IPv6 keeps the given extension headers and still takes one pick from a NOEXT-only list;
        // IPv4 drops exthdr and takes no such pick.
        if (ver == IPV6) {
            exthdr = {0x3b, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00};
            ref.pick("NOEXT:NOEXT");
        }
        const uint8_t dsecn = ref.u8();
        ref.range(200, 255);  // ttl, replaced by 64
        ref.bytes(len);       // src, given
        const std::vector<uint8_t> src = given;
        const std::vector<uint8_t> dst = ref.bytes(len);
        // The jumbo flag is drawn after the destination and before the version-specific fields.
        const bool jumbo = ref.boolean();
        uint8_t flags = 0;
        uint16_t id = 65535;
        uint32_t label = 0xFFFFFFFF;
        if (ver == IPV4) {
            // Three bits, as in the other kinds; IPv4 then draws a 16-bit id, and IPv6 draws a
            // 20-bit label instead.
            flags = ref.u8() & 7;  // the header's 3 bits
            id = ref.u16();
        } else {
            label = ref.u32() & 0xFFFFF;
        }

        auto sa = d.record<qipsa>();
        ASSERT_TRUE(sa) << d.err;
        EXPECT_EQ(sa->get_field<direction_t>(DIRECTION), ENCAP);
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
        // The IP record's MTU is left at 0; no draw sets it.
        EXPECT_EQ(sa->get_field<uint32_t>(MTU), 0u);
        EXPECT_EQ(sa->get_field<uint8_t>(FLAGS), flags);
        EXPECT_EQ(sa->get_field<uint16_t>(ID), id);
        EXPECT_EQ(sa->get_field<uint32_t>(LABEL), label);
        // Matching the model's draw count shows that each given attribute still took or skipped
        // its draw exactly as modelled.
        EXPECT_TRUE(d.advanced_by(seed, ref.count()));
    }
}
