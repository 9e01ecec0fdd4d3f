// ICMP engine: IPv4 and IPv6 templates, type and code tables, round trips,
// tampered and short messages, and the ICMP fields placed behind the IP header.
// Checksums are also recomputed by scapy (oracles/icmp_check.py).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hex.h"
#include "qicmp.h"

using namespace Quorvex;
using qvtest::hex;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// Takes the first array by value and appends each further argument in order, so cat(v6_src,
// v6_dst, tail) gives the 16 source bytes, the 16 destination bytes and then the tail.
template <class... More>
bytes cat(bytes a, const More&... more) {
    (a.append(more), ...);
    return a;
}

// The IPv6 record and the pseudo-header in the checksum test both use these two 16-byte addresses,
// so the two must stay equal.
const bytes v6_src = hex("20010DB8000000000000000000000001");
const bytes v6_dst = hex("20010DB80000000000000000000000FE");

// Builds a new shared record on each call from an immediately invoked lambda; the defaults give an
// echo request whose template carries type 8 and code 0.
std::shared_ptr<qicmpsa> v4_record(icmpmsg_t msg = ECHORQST, icmpcode_t code = ECHORPLY) {
    return std::make_shared<qicmpsa>([&] {
        qicmpsa::params p;
        p.direction = ENCAP;
        p.message = msg;
        p.code = code;
        p.dsecn = 0x2E;
        p.ttl = 64;
        p.flags = 2;
        p.fragoff = 0x1ABC;
        p.id = 0x1234;
        p.label = 0;
        p.source = hex("C0A80001");
        p.destination = hex("C0A800FE");
        return p;
    }());
}

// No ttl is set here, so the record keeps its default of 255, which the template shows as hop
// limit FF; dsecn 0xB8 and label 0xABCDE form the first word 6B8ABCDE.
std::shared_ptr<qicmpsa> v6_record(icmpmsg_t msg = ECHORQSTV6, icmpcode_t code = ECHORPLY) {
    return std::make_shared<qicmpsa>([&] {
        qicmpsa::params p;
        p.direction = ENCAP;
        p.version = ICMPV6;
        p.message = msg;
        p.code = code;
        p.dsecn = 0xB8;
        p.id = 0;
        p.label = 0xABCDE;
        p.source = v6_src;
        p.destination = v6_dst;
        return p;
    }());
}

// The same length always gives the same bytes, i * 37 + 11 taken modulo 256, so results can be
// compared with a fresh call; for example p[0] = 11, p[1] = 48 and p[7] = 270 - 256 = 14.
bytes payload(uint32_t n) {
    bytes p(n);
    for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t(i * 37 + 11);
    return p;
}

// Sends a copy of the input and a new empty output, then returns a copy of the output, which is
// empty when the engine refuses.
bytes encap(qicmp& e, const bytes& in) {
    bytes_ptr i = std::make_shared<bytes>(in), o = std::make_shared<bytes>();
    e.encap_packet(i, o);
    return *o;
}

bytes decap(qicmp& e, const bytes& in) {
    bytes_ptr i = std::make_shared<bytes>(in), o = std::make_shared<bytes>();
    e.decap_packet(i, o);
    return *o;
}

// Tests compare get_status against the exact status built from protocol, error number and site, so
// a check fails if the error comes from a different site.
uint32_t status(protocol_t p, uint32_t error, uint32_t site) { return make_status(p, error, site); }

}  // namespace

TEST(IcmpEngine, Templates) {
    auto r4 = v4_record();
    qicmp e4(r4);
    // Zero means the record built without error. The IPv4 template below holds 45, dsecn 2E, total
    // length and checksum left at zero, id 1234, TTL 40 and protocol 01, followed by the addresses
    // and the ICMP word of type 08, code 00 and checksum zero.
    EXPECT_EQ(e4.get_status(), 0u);
    // Flags 2 and fragment offset 0x1ABC: (2 << 5 | 0x1A), 0xBC.
    EXPECT_EQ(e4.get_hdr(), hex("452E0000"
                                "12345ABC"
                                "40010000"
                                "C0A80001"
                                "C0A800FE"
                                "08000000"));

    auto r6 = v6_record();
    qicmp e6(r6);
    EXPECT_EQ(e6.get_status(), 0u);
    // The second word holds payload length 0, next header 3A (58) and hop limit FF; the ICMPv6
    // echo request type follows the addresses as 0x80.
    EXPECT_EQ(e6.get_hdr(), cat(hex("6B8ABCDE"
                                    "00003AFF"),
                                v6_src, v6_dst, hex("80000000")));
}

TEST(IcmpEngine, TypeAndCodeTables) {
    auto r = v4_record();
    qicmp e(r);
    EXPECT_EQ(e.convmsg(TRACERTE), 30);
    EXPECT_EQ(e.convmsg(NODEST), 1);
    EXPECT_EQ(e.convmsg(RSVDI), 255);
    EXPECT_EQ(e.convcode(SEQNUMRST), 255);
    EXPECT_EQ(e.convcode(NONETWRK), 0);
    EXPECT_EQ(e.convcode(HOSTNOTOS), 12);
    EXPECT_EQ(e.get_status(), 0u);
    // Casting 32 and -1 to icmpmsg_t gives values beyond the named kinds. Before each call the
    // status is cleared, so each pass sees only its own error at site 478 and a result of 0.
    for (icmpmsg_t m : {RSVD1, RSVD2, RSVD, icmpmsg_t(32), icmpmsg_t(-1)}) {
        e.update_status(0);
        EXPECT_EQ(e.convmsg(m), 0);
        EXPECT_EQ(e.get_status(), status(ICMPP, 5, 478)) << m;
    }
    e.update_status(0);
    // A code outside the table is refused at site 551 and converts to 0.
    EXPECT_EQ(e.convcode(icmpcode_t(39)), 0);
    EXPECT_EQ(e.get_status(), status(ICMPP, 5, 551));

    // A record whose kind has no type still builds its template, with type 0.
    auto bad = v4_record(RSVD, NOPORT);
    qicmp eb(bad);
    // The type conversion error remains in the status after construction, yet the template still
    // gets built.
    EXPECT_EQ(eb.get_status(), status(ICMPP, 5, 478));
    // NOPORT converts to code 3, so the ICMP word reads type 00, code 03.
    EXPECT_EQ(eb.get_hdr().extract(20, 4), hex("00030000"));
}

TEST(IcmpEngine, EmptyPayloadChecksumsTheHeaderAlone) {
    auto r4 = v4_record();
    qicmp e4(r4);
    const bytes m4 = encap(e4, bytes());
    // 20 IP bytes plus the 4-byte ICMP header, with no payload.
    ASSERT_EQ(m4.get_size(), 24u);
    EXPECT_EQ(m4.extract(20, 4), hex("0800F7FF"));  // ~0x0800

    auto r6 = v6_record();
    qicmp e6(r6);
    const bytes m6 = encap(e6, bytes());
    // 40 IPv6 bytes plus 4 ICMP bytes.
    ASSERT_EQ(m6.get_size(), 44u);
    // Pseudo-header with length 4, next header 58, then 80 00 00 00.
    uint32_t sum = 0;
    const bytes pseudo = cat(v6_src, v6_dst,
                             hex("00000004"
                                 "0000003A"
                                 "80000000"));
    // Adds the 44 pseudo-header bytes as big-endian 16-bit words; the length is even, so pseudo[i
    // + 1] stays inside the array.
    for (uint32_t i = 0; i < pseudo.get_size(); i += 2) sum += uint32_t(pseudo[i]) << 8 | pseudo[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // The checksum at bytes 42 and 43 has to equal the complement of the folded sum.
    EXPECT_EQ(m6[42] << 8 | m6[43], int(~sum & 0xFFFF));
}

TEST(IcmpEngine, RoundTripAndTampering) {
    for (bool v6 : {false, true}) {
        SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
        auto r = v6 ? v6_record() : v4_record();
        // Sender and receiver share one record, so decap checks against the same addresses and
        // kind that encap wrote.
        qicmp tx(r), rx(r);
        const uint32_t ip = v6 ? 40 : 20;
        for (uint32_t n : {0u, 1u, 57u, 300u}) {
            const bytes msg = encap(tx, payload(n));
            // The lengths 1 and 57 are odd, and the message still grows by exactly the header
            // sizes, with no padding.
            ASSERT_EQ(msg.get_size(), ip + 4 + n);
            EXPECT_EQ(decap(rx, msg), payload(n)) << n;
            EXPECT_EQ(rx.get_status(), 0u);
        }
        // Every octet of the ICMP message is covered; for IPv6 also the next header and
        // the addresses, which the pseudo-header takes from the packet.
        const bytes msg = encap(tx, payload(33));
        for (uint32_t i = 0; i < msg.get_size(); ++i) {
            bytes bad = msg;
            // Flips bit 0x40 in a single byte per pass, trying every byte of the message in turn.
            bad[i] ^= 0x40;
            rx.update_status(0);
            const bytes out = decap(rx, bad);
            // For IPv4 a change anywhere in the 20-byte IP header goes unnoticed. For IPv6 only
            // byte 6 (next header) and bytes 8 to 39 (the addresses) are caught; the version,
            // traffic class, flow label, payload length and hop limit bytes are not.
            const bool covered = i >= ip || (v6 && (i == 6 || i >= 8));
            if (covered) {
                EXPECT_TRUE(out.empty()) << i;
                // Error 13 at site 195 is a checksum mismatch, and the output is left empty.
                EXPECT_EQ(rx.get_status(), status(ICMPP, 13, 195)) << i;
                EXPECT_EQ(str_status(rx.get_status()), "ICMP : Checksum error on line 195");
            } else {
                EXPECT_EQ(out, payload(33)) << i;
                EXPECT_EQ(rx.get_status(), 0u) << i;
            }
        }
    }
}

TEST(IcmpEngine, ShortMessagesAreRefused) {
    for (bool v6 : {false, true}) {
        auto r = v6 ? v6_record() : v4_record();
        qicmp rx(r);
        const bytes msg = encap(rx, bytes());
        // Tries every prefix shorter than the full empty-payload message, 0 to 23 bytes for IPv4
        // and 0 to 43 for IPv6.
        for (uint32_t n = 0; n < msg.get_size(); ++n) {
            rx.update_status(0);
            bytes_ptr in = std::make_shared<bytes>(msg.extract(0, n)),
                      out = std::make_shared<bytes>(hex("AA"));
            // The output starts out holding AA, so the check below shows that a refusal clears it,
            // not just leaves it alone.
            rx.decap_packet(in, out);
            EXPECT_TRUE(out->empty()) << n;
            EXPECT_EQ(rx.get_status(), status(ICMPP, 33, 196)) << n;
        }
        // A null input is an empty one.
        bytes_ptr none, out;
        // Input and output are both null; decap has to allocate the output, otherwise the ASSERT
        // that follows fails.
        rx.decap_packet(none, out);
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->empty());
    }
}

TEST(IcmpEngine, FieldsLieBehindTheIpHeader) {
    auto r4 = v4_record(TIMESTMP, ECHORPLY);
    qicmp e4(r4);
    e4.set_field(IDENTIFIER, 0xBEEF);
    e4.set_field(SEQNUM, 7);
    e4.set_field(ORIGTIMESTAMP, 0x01020304);
    e4.set_field(TXTIMESTAMP, 0x0A0B0C0D);
    const bytes h = e4.get_hdr();
    EXPECT_EQ(h[0], 0x45);  // the IP version byte is left alone
    // The timestamp request puts type 0D at offset 20, then identifier BEEF and sequence 0007, the
    // originate timestamp, a receive timestamp still at zero, and the transmit timestamp.
    EXPECT_EQ(h.extract(20, 20), hex("0D000000"
                                     "BEEF0007"
                                     "01020304"
                                     "00000000"
                                     "0A0B0C0D"));
    bytes msg = encap(e4, payload(3));
    EXPECT_EQ(e4.get_field(TYPE, msg), 13u);
    EXPECT_EQ(e4.get_field(IDENTIFIER, msg), 0xBEEFu);
    EXPECT_EQ(e4.get_field(SEQNUM, msg), 7u);
    EXPECT_EQ(e4.get_field(TXTIMESTAMP, msg), 0x0A0B0C0Du);
    // CHECKSUM reads the same two bytes as offsets 22 and 23 of the encapsulated message.
    EXPECT_EQ(e4.get_field(CHECKSUM, msg), uint64_t(msg[22] << 8 | msg[23]));
    // SOURCE and DESTINATION read the IPv4 addresses out of the message's IP header.
    EXPECT_EQ(e4.get_field(SOURCE, msg), 0xC0A80001u);
    EXPECT_EQ(e4.get_field(DESTINATION, msg), 0xC0A800FEu);
    EXPECT_EQ(e4.get_status(), 0u);
    // The fields written into the template travel in the message and verify.
    EXPECT_EQ(decap(e4, msg), cat(hex("BEEF0007"
                                      "01020304"
                                      "00000000"
                                      "0A0B0C0D"),
                                  payload(3)));

    auto r6 = v6_record(PKTBIG, ECHORPLY);
    qicmp e6(r6);
    e6.set_field(MESSAGE, 0x80);  // unconverted
    e6.set_field(MTU, 1280);
    // POINTER writes four octets at offset 44, over the MTU, so the MTU read below sees 0x11223344
    // and not 1280.
    e6.set_field(POINTER, 0x11223344);  // 4 octets in ICMPv6, over the MTU
    EXPECT_EQ(e6.get_hdr().extract(40, 8), hex("80000000"
                                               "11223344"));
    msg = encap(e6, bytes());
    EXPECT_EQ(e6.get_field(MESSAGE, msg), 0x80u);
    EXPECT_EQ(e6.get_field(MTU, msg), 0x11223344u);
    // On the IPv6 message SOURCE gives 0 and sets no error.
    EXPECT_EQ(e6.get_field(SOURCE, msg), 0u);
    EXPECT_EQ(e6.get_status(), 0u);

    bytes empty;
    // VERSION comes from the record, so even an empty message gives 4 or 6.
    EXPECT_EQ(e4.get_field(VERSION, empty), 4u);
    EXPECT_EQ(e6.get_field(VERSION, empty), 6u);
}

TEST(IcmpEngine, FieldsRefused) {
    auto r4 = v4_record();
    auto r6 = v6_record();
    qicmp e4(r4), e6(r6);
    const bytes h4 = e4.get_hdr(), h6 = e6.get_hdr();
    struct Case {
        qicmp& e;
        field_t field;
    };
    for (const Case& c :
         {Case{e4, MTU}, Case{e6, GATEWAY}, Case{e6, RXTIMESTAMP}, Case{e4, SOURCE}, Case{e4, TTLHOP}}) {
        c.e.update_status(0);
        c.e.set_field(c.field, 1);
        EXPECT_EQ(c.e.get_status(), status(ICMPP, 5, 288)) << c.field;
    }
    // The refused writes left both templates as they were.
    EXPECT_EQ(e4.get_hdr(), h4);
    EXPECT_EQ(e6.get_hdr(), h6);

    // An echo request with no payload is 24 bytes, ending where the ICMP header ends.
    bytes msg = encap(e4, bytes());
    for (const Case& c : {Case{e4, MTU}, Case{e6, ORIGTIMESTAMP}, Case{e4, LABEL}}) {
        c.e.update_status(0);
        EXPECT_EQ(c.e.get_field(c.field, msg), 0u);
        // Each of these fields is refused at site 405 before any bytes are read; e6 gets the IPv4
        // message here as well.
        EXPECT_EQ(c.e.get_status(), status(ICMPP, 5, 405)) << c.field;
    }
    // A message ending before the field is refused, not read past.
    e4.update_status(0);
    EXPECT_EQ(e4.get_field(SEQNUM, msg), 0u);
    // SEQNUM is allowed for an echo, but its bytes would lie beyond the 24-byte message, so error
    // 33 is reported at site 406.
    EXPECT_EQ(e4.get_status(), status(ICMPP, 33, 406));
}

TEST(IcmpEngine, RecordsThatCannotBuildAMessage) {
    // Builds records with 4-byte addresses; with ICMPV6 those addresses are too short, and with
    // UDP the version itself is refused.
    auto echo = [](iana_t version, icmpmsg_t message) {
        qicmpsa::params p;
        p.direction = ENCAP;
        p.version = version;
        p.message = message;
        p.code = ECHORPLY;
        p.ttl = 64;
        p.id = 0;
        p.label = 0;
        p.source = hex("01020304");
        p.destination = hex("05060708");
        return std::make_shared<qicmpsa>(std::move(p));
    };
    auto udp = echo(UDP, ECHORQST);
    auto v6_short_addr = echo(ICMPV6, ECHORQSTV6);
    struct Case {
        std::shared_ptr<qicmpsa> record;
        uint32_t site;
    };
    for (const Case& c : {Case{udp, 114}, Case{v6_short_addr, 116}}) {
        std::shared_ptr<qicmpsa> record = c.record;
        qicmp e(record);
        // Construction fails at site 114 or 116 and leaves no template; after that, both encap and
        // decap fail at site 115 and give empty outputs.
        EXPECT_EQ(e.get_status(), status(ICMPP, 5, c.site));
        EXPECT_TRUE(e.get_hdr().empty());
        EXPECT_TRUE(encap(e, payload(8)).empty());
        EXPECT_EQ(e.get_status(), status(ICMPP, 5, 115));
        e.update_status(0);
        EXPECT_TRUE(decap(e, payload(60)).empty());
        EXPECT_EQ(e.get_status(), status(ICMPP, 5, 115));
    }
    // A replaced template too short for the ICMP octets.
    auto r = v4_record();
    qicmp e(r);
    bytes shortened = hex("4500");
    // A 2-byte template has no room for the ICMP word at offset 20, so encap refuses it at site
    // 115.
    e.set_hdr(shortened);
    EXPECT_TRUE(encap(e, payload(8)).empty());
    EXPECT_EQ(e.get_status(), status(ICMPP, 5, 115));
}

TEST(IcmpEngine, RecordIsSharedAndSwapped) {
    auto r = v4_record();
    qicmp e(r);
    // A count of two shows the engine holds the same record as r, not a copy.
    EXPECT_EQ(r.use_count(), 2);
    tinyxml2::XMLPrinter printer;
    e.to_xml(printer, DECAP);
    // Even though the record was built for ENCAP, the printed direction follows the argument to
    // to_xml.
    EXPECT_NE(std::string(printer.CStr()).find("name=\"icmpsa\" dir=\"DECAP\" ver=\"ICMP\" msg=\"ECHORQST\""),
              std::string::npos);
    std::shared_ptr<qicmpsa> mine = std::make_shared<qicmpsa>();
    // get_security replaces the caller's pointer with the engine's own record.
    e.get_security(mine);
    EXPECT_EQ(mine, r);
}

TEST(IcmpEngine, ArbitraryInputNeverReadsPastItsEnd) {
    // Random lengths and bytes, run under the sanitizers as well: every answer is
    // either the bytes behind the ICMP header or an error with an empty output.
    uint32_t x = 12345;
    // A linear congruential step whose upper 16 bits are returned, so a fixed seed replays the
    // same 3000 inputs on every run.
    auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 16; };
    for (bool v6 : {false, true}) {
        auto r = v6 ? v6_record() : v4_record();
        qicmp rx(r);
        const uint32_t ip = v6 ? 40 : 20;
        for (int round = 0; round < 3000; ++round) {
            // Lengths from 0 to 89 fall below, at and above the 24- and 44-byte minimums.
            bytes in(next() % 90);
            for (uint32_t i = 0; i < in.get_size(); ++i) in[i] = uint8_t(next());
            rx.update_status(0);
            const bytes out = decap(rx, in);
            if (rx.get_status() == 0)
                EXPECT_EQ(out, in.extract(ip + 4, in.get_size() - ip - 4));
            else
                EXPECT_TRUE(out.empty());
            // The results are ignored; these reads only have to stay inside the array, which the
            // sanitizers check.
            for (field_t f : {TYPE, SEQNUM, TXTIMESTAMP, MTU, SOURCE}) rx.get_field(f, in);
        }
    }
}
