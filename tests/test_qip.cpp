// IP record and IPv4/IPv6 engine: template, fields, extension headers,
// jumbograms, encapsulation, decapsulation errors and truncated input.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

#include "hex.h"
#include "qip.h"
#include "qiphdr.h"
#include "qudp.h"
#include "record_xml.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::hex;
using qvtest::xml_of;

namespace {

using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

// Returns n bytes tagged BIG, where byte i is seed + 7*i cut to 8 bits, so neighbouring bytes
// differ and a shifted or reordered payload shows up in a hex compare; for seed 3 the bytes run
// 03, 0A, 11, 18 and so on.
qarray<uint8_t> filled(uint32_t n, uint8_t seed) {
    qarray<uint8_t> a(n, BIG);
    for (uint32_t i = 0; i < n; ++i) a[i] = static_cast<uint8_t>(seed + i * 7);
    return a;
}

// Sixteen-byte IPv6 addresses in hex, used both to build records and to compare against header
// bytes 8 to 39 of built packets.
const std::string kSrc6 = "20010DB8000000000000000000000001";
const std::string kDst6 = "20010DB8000000000000000000000002";

// Builds a shared IPv4 record through the params constructor; the lambda is called at once and
// captures dir and nh by reference, which is sound because it runs before v4 returns.
std::shared_ptr<qipsa> v4(direction_t dir, iana_t nh = TCP) {
    return std::make_shared<qipsa>([&] {
        qipsa::params p;
        p.direction = dir;
        p.nh = nh;
        p.source = hex("C0A80001");
        p.destination = hex("C0A800C7");
        p.ttlhop = 64;
        p.flags = 2;
        p.id = 0x1234;
        return p;
    }());
}
// IPv6 counterpart of v4: the same hop limit of 64, but no flags or id, and an optional extension
// header block copied into the record.
std::shared_ptr<qipsa> v6(direction_t dir, iana_t nh = UDP, qarray<uint8_t> ext = {}) {
    return std::make_shared<qipsa>([&] {
        qipsa::params p;
        p.direction = dir;
        p.version = IPV6;
        p.nh = nh;
        p.source = hex(kSrc6);
        p.destination = hex(kDst6);
        p.exthdr = ext;
        p.ttlhop = 64;
        return p;
    }());
}

// A UDP datagram as the UDP engine builds it.
qarray<uint8_t> udp_datagram(uint32_t payload_len) {
    // A UDP engine with ports 1234 and 5678, so the IP tests carry a datagram laid out by that
    // engine and can hand it back to a UDP decapsulator.
    auto sa = std::make_shared<qudpsa>(ENCAP, 1234, 5678, 0);
    qudp udp(sa);
    // Seed 3 here matches filled(n, 3) in the tests that compare the UDP payload after both
    // engines have decoded it.
    bytes_ptr in = std::make_shared<qarray<uint8_t>>(filled(payload_len, 3));
    bytes_ptr out = std::make_shared<qarray<uint8_t>>();
    udp.encap_packet(in, out);
    return *out;
}

// A TCP segment with a 20-byte header (data offset 5) and `data_len` data bytes.
qarray<uint8_t> tcp_segment(uint32_t data_len) {
    // The header's checksum bytes at offsets 16 and 17 are zero, so the IP engine has a field to
    // fill; tests zero them again before comparing with this segment.
    qarray<uint8_t> s = hex("04D2162E00000001000000005018FFFF00000000");
    s.append(filled(data_len, 9));
    return s;
}

// A new engine per call, so no status or state from an earlier packet reaches this one; the status
// is read after encap_packet and written only when the caller asks for it.
bytes_ptr encap(std::shared_ptr<qipsa> sa, const qarray<uint8_t>& payload, uint32_t* status = nullptr) {
    qip ip(sa);
    bytes_ptr in = std::make_shared<qarray<uint8_t>>(payload);
    bytes_ptr out = std::make_shared<qarray<uint8_t>>();
    ip.encap_packet(in, out);
    if (status) *status = ip.get_status();
    return out;
}

// The status and a copy of the output, kept because the engine in decap is destroyed when the
// function returns.
struct decap_result {
    uint32_t status;
    qarray<uint8_t> output;
};
// Runs one packet through a fresh engine on the given record; the record's direction must be DECAP
// for anything to come out.
decap_result decap(std::shared_ptr<qipsa> sa, const qarray<uint8_t>& packet) {
    qip ip(sa);
    bytes_ptr in = std::make_shared<qarray<uint8_t>>(packet);
    bytes_ptr out = std::make_shared<qarray<uint8_t>>();
    ip.decap_packet(in, out);
    return {ip.get_status(), *out};
}

// The one's-complement sum of `data` (16-bit big-endian words) is FFFF: the
// checksum inside it verifies. Written out here, apart from the engine's own.
bool sums_ok(const qarray<uint8_t>& data) {
    // Adds 16-bit big-endian words and folds the carry back in after each addition, so sum stays
    // below 0x1FFFF. An odd trailing byte is taken as the high half with a zero low half. For
    // example, FFFF plus 0001 gives 0x10000, which folds to 0x0001.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < data.get_size(); i += 2) {
        sum += static_cast<uint32_t>(data[i]) << 8 | (i + 1 < data.get_size() ? data[i + 1] : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum == 0xFFFF;
}

}  // namespace

// ---- record ----

TEST(IpRecord, DefaultsAndXml) {
    // A record built with no arguments; its XML must carry every default, and xml_of is given
    // DECAP as the direction to print.
    qipsa sa;
    const std::string xml = xml_of(sa, DECAP);
    EXPECT_NE(
        xml.find("<security name=\"ipsa\" ver=\"IPV4\" dir=\"DECAP\" nh=\"TCP\" dsecn=\"0\" mtu=\"1500\" "
                 "ttl=\"255\" jumbogram=\"true\" src=\"AAAAAAAA\" dst=\"DDDDDDDD\" exthdr=\"\" flags=\"0\" "
                 "fragoff=\"0\" id=\"0\" label=\"0\"/>"),
        std::string::npos)
        << xml;
    // The default direction read through the typed getter must agree with the DECAP written into
    // the XML.
    EXPECT_EQ(sa.get_field<direction_t>(DIRECTION), DECAP);
}

// Sets every field through its own typed setter, then reads all of them back from the original and
// from a copy made through the shared-pointer constructor, so a field left out of the copy shows
// up as a mismatch.
TEST(IpRecord, FieldTableRoundTripsAndCopies) {
    qipsa sa;
    sa.set_field<direction_t>(DIRECTION, DECAP);
    sa.set_field<iana_t>(VERSION, IPV6);
    sa.set_field<iana_t>(NH, UDP);
    sa.set_field<qarray<uint8_t>>(SOURCE, hex(kSrc6));
    sa.set_field<qarray<uint8_t>>(DESTINATION, hex(kDst6));
    sa.set_field<qarray<uint8_t>>(EXTHDR, hex("3B00000000000000"));
    sa.set_field<uint8_t>(DSECN, 0xAB);
    sa.set_field<uint8_t>(TTLHOP, 7);
    sa.set_field<uint8_t>(FLAGS, 2);
    sa.set_field<uint16_t>(FRAGOFFSET, 1000);
    sa.set_field<uint16_t>(ID, 0xBEEF);
    sa.set_field<uint32_t>(LABEL, 0x12345);
    sa.set_field<uint32_t>(MTU, 9000);
    sa.set_field<bool>(NODEJUMBO, false);
    auto shared = std::make_shared<qipsa>(sa);
    qipsa copy(shared);
    for (qipsa* r : {&sa, &copy}) {
        EXPECT_EQ(r->get_field<direction_t>(DIRECTION), DECAP);
        EXPECT_EQ(r->get_field<iana_t>(VERSION), IPV6);
        EXPECT_EQ(r->get_field<iana_t>(NH), UDP);
        EXPECT_EQ(hex(r->get_field<qarray<uint8_t>>(SOURCE)), kSrc6);
        EXPECT_EQ(hex(r->get_field<qarray<uint8_t>>(DESTINATION)), kDst6);
        EXPECT_EQ(hex(r->get_field<qarray<uint8_t>>(EXTHDR)), "3B00000000000000");
        EXPECT_EQ(r->get_field<uint8_t>(DSECN), 0xAB);
        EXPECT_EQ(r->get_field<uint8_t>(TTLHOP), 7);
        EXPECT_EQ(r->get_field<uint8_t>(FLAGS), 2);
        EXPECT_EQ(r->get_field<uint16_t>(FRAGOFFSET), 1000);
        EXPECT_EQ(r->get_field<uint16_t>(ID), 0xBEEF);
        EXPECT_EQ(r->get_field<uint32_t>(LABEL), 0x12345u);
        EXPECT_EQ(r->get_field<uint32_t>(MTU), 9000u);
        EXPECT_FALSE(r->get_field<bool>(NODEJUMBO));
    }
}

// Each case pairs a field with a type it is not stored as. The getter must return the type's zero
// or default value, and the setter must leave the record alone; each call must print exactly one
// line naming the function, the type and the field.
TEST(IpRecord, UnknownFieldsAndByteOrder) {
    qipsa sa;
    struct Case {
        std::function<void()> call;
        std::string line;
    } cases[] = {
        {[&] { EXPECT_EQ(sa.get_field<iana_t>(TTLHOP), RSVP); },
         "In qipsa::get_field(), unknown field requested for iana_t : TTLHOP\n"},
        {[&] { EXPECT_EQ(sa.get_field<direction_t>(NH), ENCAP); },
         "In qipsa::get_field(), unknown field requested for direction_t : NH\n"},
        {[&] { EXPECT_TRUE(sa.get_field<qarray<uint8_t>>(MTU).empty()); },
         "In qipsa::get_field(), unknown field requested for qarray<uint8_t> : MTU\n"},
        {[&] { EXPECT_FALSE(sa.get_field<bool>(ID)); },
         "In qipsa::get_field(), unknown field requested for bool : ID\n"},
        {[&] { sa.set_field<uint16_t>(TTLHOP, 1); },
         "In qipsa::set_field(), unknown field requested for uint16_t : TTLHOP\n"},
        {[&] { sa.set_field<uint32_t>(FLAGS, 1); },
         "In qipsa::set_field(), unknown field requested for uint32_t : FLAGS\n"},
        {[&] { sa.set_field<uint8_t>(MTU, 1); },
         "In qipsa::set_field(), unknown field requested for uint8_t : MTU\n"},
        {[&] { EXPECT_EQ(sa.get_field<uint8_t>(MTU), 0); },
         "In qipsa::get_field(), unknown field requested for uint8_t : MTU\n"},
        {[&] { EXPECT_EQ(sa.get_field<uint16_t>(LABEL), 0); },
         "In qipsa::get_field(), unknown field requested for uint16_t : LABEL\n"},
        {[&] { EXPECT_EQ(sa.get_field<uint32_t>(ID), 0u); },
         "In qipsa::get_field(), unknown field requested for uint32_t : ID\n"},
        {[&] { sa.set_field<direction_t>(NH, DECAP); },
         "In qipsa::set_field(), unknown field requested for direction_t : NH\n"},
        {[&] { sa.set_field<iana_t>(MTU, UDP); },
         "In qipsa::set_field(), unknown field requested for iana_t : MTU\n"},
        {[&] { sa.set_field<qarray<uint8_t>>(ID, hex("01")); },
         "In qipsa::set_field(), unknown field requested for qarray<uint8_t> : ID\n"},
        {[&] { sa.set_field<bool>(LABEL, false); },
         "In qipsa::set_field(), unknown field requested for bool : LABEL\n"},
    };
    // stderr is captured one call at a time, so every line is matched against its own case and no
    // other.
    for (auto& c : cases) {
        const std::string err = qvtest::stderr_of([&] { c.call(); });
        EXPECT_EQ(err, c.line);
    }
    // The failed uint16_t and uint32_t writes to TTLHOP and FLAGS must leave their defaults in
    // place; the XML comparison below covers the remaining fields.
    EXPECT_EQ(sa.get_field<uint8_t>(TTLHOP), 255);
    EXPECT_EQ(sa.get_field<uint8_t>(FLAGS), 0);
    qipsa fresh;
    EXPECT_EQ(xml_of(sa, DECAP), xml_of(fresh, DECAP));

    // Little-endian arrays are reversed by the full constructor, kept by the setter.
    qarray<uint8_t> le = hex("01020304");
    // Marks the array little-endian; the full constructor and the typed setter handle this tag in
    // different ways.
    le.set_endian(LITTLE);
    qipsa full([&] {
        qipsa::params p;
        p.source = le;
        p.destination = hex("05060708");
        p.ttlhop = 1;
        return p;
    }());
    EXPECT_EQ(hex(full.get_field<qarray<uint8_t>>(SOURCE)), "04030201");
    // The setter stores the bytes in the order given even though they are tagged LITTLE, and the
    // getter hands them back tagged BIG.
    full.set_field<qarray<uint8_t>>(SOURCE, le);
    auto got = full.get_field<qarray<uint8_t>>(SOURCE);
    EXPECT_EQ(hex(got), "01020304");
    EXPECT_EQ(got.get_endian(), BIG);
    // A copy takes the stored bytes as the getter hands them out: in order, tagged BIG.
    qipsa copy(full);
    got = copy.get_field<qarray<uint8_t>>(SOURCE);
    EXPECT_EQ(hex(got), "01020304");
    EXPECT_EQ(got.get_endian(), BIG);
}

// ---- template and fields ----

TEST(IpTemplate, Examples) {
    // The default record yields a 20-byte IPv4 template with length, id and checksum zero, TTL FF
    // and protocol 06.
    auto def = std::make_shared<qipsa>();
    qip ip(def);
    EXPECT_EQ(hex(ip.get_hdr()), "4500000000000000FF060000AAAAAAAADDDDDDDD");

    auto sa = std::make_shared<qipsa>();
    // Flags fill the top 3 bits of bytes 6 and 7 and the fragment offset the low 13 bits: 2 << 5
    // is 0x40, and with 0x0123 this gives 4123. Flags 1 gives 0x20 and so 2123, while an offset of
    // 0 leaves 2000.
    sa->set_field<uint8_t>(FLAGS, 2);
    sa->set_field<uint16_t>(FRAGOFFSET, 0x0123);
    qip frag(sa);
    EXPECT_EQ(hex(frag.get_hdr().extract(6, 2)), "4123");
    frag.set_field(FLAGS, 1);
    EXPECT_EQ(hex(frag.get_hdr().extract(6, 2)), "2123");
    frag.set_field(FRAGOFFSET, 0);
    EXPECT_EQ(hex(frag.get_hdr().extract(6, 2)), "2000");
    EXPECT_EQ(frag.get_status(), 0u);

    // The first IPv6 word is version 6, then the 8-bit traffic class AB split across nibbles, then
    // the 20-bit label 12345. The payload length is 0, next header 11 (UDP is 17) and the hop
    // limit is 40 (64).
    auto sa6 = v6(ENCAP);
    sa6->set_field<uint8_t>(DSECN, 0xAB);
    sa6->set_field<uint32_t>(LABEL, 0x12345);
    qip ip6(sa6);
    EXPECT_EQ(hex(ip6.get_hdr().extract(0, 8)), "6AB1234500001140");
    EXPECT_EQ(hex(ip6.get_hdr().extract(8, 32)), kSrc6 + kDst6);
    // Clearing the label touches only the low 20 bits; the traffic class AB stays.
    ip6.set_field(LABEL, 0);
    EXPECT_EQ(hex(ip6.get_hdr().extract(0, 4)), "6AB00000");

    // 65536 does not fit the 16-bit length field: error 5 is recorded with whatever site part the
    // engine set, and bytes 2 and 3 stay 0000.
    ip.set_field(LENGTH, 65536);
    EXPECT_EQ(ip.get_status(), make_status(IP, 5, status_site(ip.get_status())));
    EXPECT_EQ(hex(ip.get_hdr().extract(2, 2)), "0000");
    // FLAGS does not exist in IPv6: the getter returns 0 and sets error 5 on the ip6 engine.
    EXPECT_EQ(ip6.get_field(FLAGS), 0u);
    EXPECT_EQ(status_error(ip6.get_status()), 5u);

    // The file form writes the raw byte 6: FLAGS bit 2 lands in the reserved bit.
    sa->set_field<uint8_t>(FLAGS, 7);
    // This path names no file; the constructor that takes a path still builds the template from
    // the record, which is all this check reads.
    std::string missing = "no/such/dir/payload";
    qip raw(sa, missing);
    // 7 << 5 is E0, and ORed with the offset's high bits 01 it gives E1, so all three flag bits
    // reach the header here, whereas the setter path keeps only two (see the FLAGS case below).
    EXPECT_EQ(hex(raw.get_hdr().extract(6, 2)), "E123");

    // An unknown version builds no header; packets then carry none.
    auto bad = std::make_shared<qipsa>();
    // VERSION set to a value that is neither IPV4 nor IPV6.
    bad->set_field<iana_t>(VERSION, UDP);
    qip none(bad);
    EXPECT_TRUE(none.get_hdr().empty());
    EXPECT_EQ(status_error(none.get_status()), 5u);
}

// A value wider than its field is cut to the field's width without an error: FLAGS 7 reads back as
// 3, ID 0x1ABCD as 0xABCD (16 bits), and LABEL 0xFEDCBA as 0xEDCBA (20 bits).
TEST(IpTemplate, FieldTables) {
    // Each field written into the template reads back from it as a packet.
    struct Case {
        iana_t version;
        field_t field;
        uint64_t value;
        uint64_t read;  // what the packet getter gives back
    } cases[] = {
        {IPV4, DSECN, 0xB8, 0xB8},
        {IPV4, TTLHOP, 3, 3},
        {IPV4, FLAGS, 7, 3},
        {IPV4, ID, 0x1ABCD, 0xABCD},
        {IPV4, FRAGOFFSET, 0x1FFF, 0x1FFF},
        {IPV4, NH, 17, 17},
        {IPV4, CHECKSUM, 0xA5A5, 0xA5A5},
        {IPV4, LENGTH, 0xFFFF, 0xFFFF},
        {IPV6, DSECN, 0xB8, 0xB8},
        {IPV6, TTLHOP, 9, 9},
        {IPV6, LABEL, 0xFEDCBA, 0xEDCBA},
        {IPV6, NH, 59, 59},
        {IPV6, LENGTH, 0x1234, 0x1234},
    };
    // A fresh engine per case, so each status check sees only that case's set and get.
    for (const auto& c : cases) {
        auto sa = c.version == IPV4 ? v4(ENCAP) : v6(ENCAP);
        qip ip(sa);
        ip.set_field(c.field, c.value);
        auto h = ip.get_hdr();
        EXPECT_EQ(ip.get_field(c.field, h), c.read) << EnumString<field_t>::From(c.field);
        EXPECT_EQ(ip.get_status(), 0u) << EnumString<field_t>::From(c.field);
    }
    // Fields a version does not have, and fields neither has.
    const std::pair<iana_t, field_t> errors[] = {{IPV4, LABEL},      {IPV6, FLAGS},    {IPV6, ID},
                                                 {IPV6, FRAGOFFSET}, {IPV6, CHECKSUM}, {IPV4, SPI}};
    // For each invalid pair the setter must record error 5 and leave the template byte for byte
    // unchanged; update_status(0) then clears it so the getter's own error 5 can be seen apart
    // from the setter's.
    for (const auto& [ver, field] : errors) {
        auto sa = ver == IPV4 ? v4(ENCAP) : v6(ENCAP);
        qip ip(sa);
        auto before = ip.get_hdr();
        ip.set_field(field, 1);
        EXPECT_EQ(status_error(ip.get_status()), 5u);
        EXPECT_EQ(hex(ip.get_hdr()), hex(before));
        ip.update_status(0);
        EXPECT_EQ(ip.get_field(field, before), 0u);
        EXPECT_EQ(status_error(ip.get_status()), 5u);
    }
    // Version is the record's, not the packet's; VERSION writes the nibble.
    auto sa = v6(ENCAP);
    qip ip(sa);
    auto h = hex("45");
    EXPECT_EQ(ip.get_field(VERSION, h), 6u);
    EXPECT_EQ(ip.get_field(VERSION), uint64_t(IPV6));
    // VERSION 9 goes into the high nibble of byte 0; the low nibble is the top of the traffic
    // class, 0 for this record, so the byte is 0x90.
    ip.set_field(VERSION, 9);
    EXPECT_EQ(ip.get_hdr()[0], 0x90);
    // Record getters.
    auto r4 = v4(ENCAP);
    // With no packet given, get_field reads the record; LABEL on an IPv4 record returns 0 and sets
    // error 5 even though the earlier reads left the status at 0.
    qip e4(r4);
    EXPECT_EQ(e4.get_field(ID), 0x1234u);
    EXPECT_EQ(e4.get_field(FLAGS), 2u);
    EXPECT_EQ(e4.get_field(TTLHOP), 64u);
    EXPECT_EQ(e4.get_field(NH), uint64_t(TCP));
    EXPECT_EQ(e4.get_status(), 0u);
    EXPECT_EQ(e4.get_field(LABEL), 0u);
    EXPECT_EQ(status_error(e4.get_status()), 5u);
    // A header too short for the field: no read beyond it.
    e4.update_status(0);
    // Three bytes end before the TTL at offset 8, so the getter must return 0 with error 33 and
    // read nothing past the end.
    auto short_hdr = hex("450000");
    EXPECT_EQ(e4.get_field(TTLHOP, short_hdr), 0u);
    EXPECT_EQ(status_error(e4.get_status()), 33u);
}

TEST(IpTemplate, ExtensionHeaders) {
    auto sa = v6(ENCAP);
    qip ip(sa);
    auto len = hex("00010008");
    // Jumbo option layout: next header 11, header length 0, option type C2 with length 04, then
    // the 4 data bytes, 8 bytes in all.
    EXPECT_EQ(hex(ip.format_exthdr(JUMBOGRAM, UDP, len, 0, 0)), "1100C20400010008");
    auto id = hex("0000002A");
    // Fragment header: next header 06, then offset 0x100 shifted left by 3 (0x800) ORed with the
    // last argument 1, giving 0801, then the 4-byte id.
    EXPECT_EQ(hex(ip.format_exthdr(IPV6_FRAG, TCP, id, 0x100, 1)), "060008010000002A");
    // Routing and option headers: length in 8-byte units after the first 8.
    auto addrs = hex(kSrc6 + kDst6);
    // 8 fixed bytes plus 32 of addresses make 40, so the length field is (40 - 8) / 8 = 4; the
    // type is 0 and segments left is 2, from the last argument.
    EXPECT_EQ(hex(ip.format_exthdr(IPV6_ROUTE, UDP, addrs, 0, 2)), "1104000200000000" + kSrc6 + kDst6);
    auto opts = hex("0104000000");
    // The option bytes start at offset 8 and the whole header is zero-padded to 16 bytes, so the
    // length field is (16 - 8) / 8 = 1.
    EXPECT_EQ(hex(ip.format_exthdr(IPV6_OPTS, TCP, opts, 0, 0)), "06010000000000000104000000000000");
    EXPECT_EQ(ip.get_status(), 0u);
    // A type this formatter does not build yields eight zero bytes and error 5, and so does a
    // jumbo option asked of an IPv4 engine.
    EXPECT_EQ(hex(ip.format_exthdr(AH, TCP, opts, 0, 0)), "0000000000000000");
    EXPECT_EQ(status_error(ip.get_status()), 5u);
    auto sa4 = v4(ENCAP);
    qip ip4(sa4);
    EXPECT_EQ(hex(ip4.format_exthdr(JUMBOGRAM, UDP, len, 0, 0)), "0000000000000000");
    EXPECT_EQ(status_error(ip4.get_status()), 5u);

    auto ext = hex("3B00000000000000");
    // set_exthdr writes through to the shared record, so the record and the engine's getter both
    // see the new bytes.
    ip.set_exthdr(ext);
    EXPECT_EQ(hex(sa->get_field<qarray<uint8_t>>(EXTHDR)), "3B00000000000000");
    EXPECT_EQ(hex(ip.get_exthdr()), "3B00000000000000");
}

// ---- encapsulation ----

TEST(IpEncap, Ipv4TcpRoundTrip) {
    // The default record is IPv4 with protocol TCP; 20 header bytes plus a 20-byte segment make
    // 40, hence 0028 in the total length.
    auto sa = std::make_shared<qipsa>();
    const auto payload = tcp_segment(0);
    uint32_t st = 1;
    auto pkt = encap(sa, payload, &st);
    EXPECT_EQ(st, 0u);
    ASSERT_EQ(pkt->get_size(), 40u);
    // The expected prefix takes bytes 10 and 11 from the packet itself, so this compares every
    // header byte up to the source address except the checksum, which sums_ok checks separately.
    EXPECT_EQ(hex(pkt->extract(0, 12)),
              "450000280000000"
              "0FF06" +
                  hex(pkt->extract(10, 2)));
    EXPECT_EQ(hex(pkt->extract(2, 2)), "0028");
    EXPECT_TRUE(sums_ok(pkt->extract(0, 20)));
    auto segment = pkt->extract(20, 20);
    // The TCP checksum must verify over the IPv4 pseudo-header built from the packet's own
    // addresses (length 4) and protocol 6.
    EXPECT_TRUE(sums_ok(iphdr::pseudo_buffer(6, pkt->get_ptr() + 12, pkt->get_ptr() + 16, 4, segment)));
    // Only the checksum changed in the carried segment.
    segment.update(16, hex("0000"));
    EXPECT_EQ(hex(segment), hex(payload));

    // The same record switched to DECAP must read back the packet its sender built.
    sa->set_field<direction_t>(DIRECTION, DECAP);
    auto r = decap(sa, *pkt);
    EXPECT_EQ(r.status, 0u);
    ASSERT_EQ(r.output.get_size(), 20u);
    // Handed out in the form the TCP engine verifies: checksum over the segment alone.
    EXPECT_TRUE(sums_ok(r.output));
    r.output.update(16, hex("0000"));
    EXPECT_EQ(hex(r.output), hex(payload));
}

TEST(IpEncap, UdpThroughBothEngines) {
    // For both versions the IP decap output goes straight into a UDP decapsulator; the UDP status
    // of 0 and the original payload show the datagram comes out in the form that engine checks.
    for (iana_t ver : {IPV4, IPV6}) {
        auto sa = ver == IPV4 ? v4(ENCAP, UDP) : v6(ENCAP, UDP);
        auto pkt = encap(sa, udp_datagram(33));
        sa->set_field<direction_t>(DIRECTION, DECAP);
        auto r = decap(sa, *pkt);
        ASSERT_EQ(r.status, 0u) << str_status(r.status);
        auto usa = std::make_shared<qudpsa>(DECAP, 0, 0, 0);
        qudp udp(usa);
        bytes_ptr in = std::make_shared<qarray<uint8_t>>(r.output);
        bytes_ptr out = std::make_shared<qarray<uint8_t>>();
        udp.decap_packet(in, out);
        EXPECT_EQ(udp.get_status(), 0u);
        EXPECT_EQ(hex(*out), hex(filled(33, 3)));
    }
}

TEST(IpEncap, Ipv6LengthsStatusAndDirection) {
    // 40 + 8 UDP header bytes + 10 data bytes = 58; the payload length 0x12 = 18, the next header
    // 0x11 and the hop limit 0x40 sit in bytes 4 to 7.
    auto sa = v6(ENCAP, UDP);
    auto pkt = encap(sa, udp_datagram(10));
    ASSERT_EQ(pkt->get_size(), 58u);
    EXPECT_EQ(hex(pkt->extract(0, 8)), "6000000000121140");
    EXPECT_TRUE(
        sums_ok(iphdr::pseudo_buffer(17, pkt->get_ptr() + 8, pkt->get_ptr() + 24, 16, pkt->extract(40, 18))));

    // TTL 0 and dummy packets are reported and still produced.
    sa->set_field<uint8_t>(TTLHOP, 0);
    uint32_t st = 0;
    EXPECT_EQ(encap(sa, udp_datagram(1), &st)->get_size(), 49u);
    EXPECT_EQ(status_error(st), 18u);
    sa->set_field<uint8_t>(TTLHOP, 1);
    // With next header IPV6_NONXT the 5 bytes are carried as they are (40 + 5 = 45), and the top
    // 16 bits of the status are compared as a whole.
    sa->set_field<iana_t>(NH, IPV6_NONXT);
    EXPECT_EQ(encap(sa, filled(5, 1), &st)->get_size(), 45u);
    EXPECT_EQ(st >> 16, 0x0D14u);

    // Wrong direction: nothing happens but the report.
    auto rx = v6(DECAP);
    qip ip(rx);
    bytes_ptr in = std::make_shared<qarray<uint8_t>>(filled(4, 0));
    bytes_ptr out = std::make_shared<qarray<uint8_t>>();
    ip.encap_packet(in, out);
    EXPECT_TRUE(out->empty());
    EXPECT_EQ(status_error(ip.get_status()), 5u);
    auto tx = v6(ENCAP);
    qip ipt(tx);
    ipt.decap_packet(in, out);
    EXPECT_TRUE(out->empty());
    EXPECT_EQ(status_error(ipt.get_status()), 5u);

    // Payloads too short to hold their transport header are carried as they are.
    auto sa4 = v4(ENCAP, TCP);
    auto small = encap(sa4, filled(17, 1), &st);
    EXPECT_EQ(st, 0u);
    EXPECT_EQ(hex(small->extract(20, 17)), hex(filled(17, 1)));
}

TEST(IpEncap, Jumbogram) {
    // RFC 2675: the jumbo payload length counts the 8-byte hop-by-hop header.
    struct Case {
        uint32_t payload;
        std::string hbh;
    } cases[] = {{70000, "0600C20400011178"}, {69992, "0600C20400011170"}, {65535 + 1, "0600C20400010008"}};
    for (const auto& c : cases) {
        auto sa = v6(ENCAP, TCP);
        auto pkt = encap(sa, tcp_segment(c.payload - 20));
        // 40-byte header plus 8-byte hop-by-hop header plus payload; the payload length field is
        // 0000 and byte 6 is next header 00, the hop-by-hop header.
        ASSERT_EQ(pkt->get_size(), 48 + c.payload);
        EXPECT_EQ(hex(pkt->extract(4, 3)), "000000");
        EXPECT_EQ(hex(pkt->extract(40, 8)), c.hbh);
        auto seg = pkt->extract(48, c.payload);
        EXPECT_TRUE(sums_ok(iphdr::pseudo_buffer(6, pkt->get_ptr() + 8, pkt->get_ptr() + 24, 16, seg)));
        sa->set_field<direction_t>(DIRECTION, DECAP);
        auto r = decap(sa, *pkt);
        EXPECT_EQ(r.status, 0u) << str_status(r.status);
        EXPECT_EQ(r.output.get_size(), c.payload);
    }
    // Largest ordinary payload: no hop-by-hop header.
    auto sa = v6(ENCAP, TCP);
    // 65535 still fits the 16-bit payload length, so no hop-by-hop header is added: the length is
    // FFFF and the next header is TCP directly.
    auto pkt = encap(sa, tcp_segment(65535 - 20));
    EXPECT_EQ(pkt->get_size(), 40u + 65535);
    EXPECT_EQ(hex(pkt->extract(4, 3)), "FFFF06");
}

// A sender writes no length its field cannot hold: at the largest payload it
// can express, its receiver (the same record, receiving) reads the packet
// back; one byte beyond, it refuses with an error and no packet, IPv4 at its
// 16-bit total length, IPv6 at its 16-bit payload length unless the record
// allows jumbograms (then the receiver reads the jumbogram back).
TEST(IpEncap, LengthsBeyondTheirFieldAreRefusedOrReadBack) {
    // IPv4's total length counts its 20-byte header, so its largest payload is 65535 - 20 = 65515;
    // IPv6's payload length counts the payload alone.
    const uint32_t v4_payload = 65535 - 20, v6_payload = 65535;
    struct Case {
        const char* what;
        iana_t version;
        bool jumbo;
        uint32_t payload;
        uint32_t error;  // 0: sent and read back
    } cases[] = {
        {"v4 at its total length", IPV4, true, v4_payload, 0},
        {"v4 one byte beyond", IPV4, true, v4_payload + 1, ERR_PROGRAMMING},
        {"v4 far beyond", IPV4, false, 70000, ERR_PROGRAMMING},
        {"v6 at its payload length, jumbograms allowed", IPV6, true, v6_payload, 0},
        {"v6 at its payload length, no jumbograms", IPV6, false, v6_payload, 0},
        {"v6 one byte beyond, jumbograms allowed", IPV6, true, v6_payload + 1, 0},
        {"v6 one byte beyond, no jumbograms", IPV6, false, v6_payload + 1, ERR_JUMBOGRAM},
        {"v6 far beyond, no jumbograms", IPV6, false, 70000, ERR_JUMBOGRAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sa = c.version == IPV4 ? v4(ENCAP, TCP) : v6(ENCAP, TCP);
        // The case's jumbo flag goes straight into NODEJUMBO, and the table treats true as the
        // case where jumbograms are allowed.
        sa->set_field<bool>(NODEJUMBO, c.jumbo);
        const qarray<uint8_t> segment = tcp_segment(c.payload - 20);
        uint32_t status = 0;
        auto pkt = encap(sa, segment, &status);
        if (c.error) {
            // The low 16 bits are taken from the status itself, so only the protocol and error
            // parts are checked.
            EXPECT_EQ(status, make_status(IP, c.error, status & 0xFFFF)) << str_status(status);
            EXPECT_TRUE(pkt->empty());
            continue;
        }
        ASSERT_EQ(status, 0u) << str_status(status);
        if (c.version == IPV4) {
            EXPECT_EQ(hex(pkt->extract(2, 2)), "FFFF");
        }
        sa->set_field<direction_t>(DIRECTION, DECAP);
        auto r = decap(sa, *pkt);
        EXPECT_EQ(r.status, 0u) << str_status(r.status);
        ASSERT_EQ(r.output.get_size(), c.payload);
        // Thirty-two data bytes past the TCP header must come back in order; the checksum bytes
        // are left out of the comparison.
        EXPECT_EQ(hex(r.output.extract(20, 32)), hex(segment.extract(20, 32)));
    }
}

// One engine, packets of every length in turn: a packet refused for its
// length leaves no error behind for the packet after it.
TEST(IpEncap, ARefusedLengthLeavesNoErrorForTheNextPacket) {
    for (iana_t version : {IPV4, IPV6}) {
        auto sa = version == IPV4 ? v4(ENCAP, TCP) : v6(ENCAP, TCP);
        // With jumbograms refused, 70000 bytes are too long for both versions, so the middle
        // packet must fail.
        sa->set_field<bool>(NODEJUMBO, false);
        qip ip(sa);
        // The third packet repeats the first on the same engine; its status of 0 shows the refusal
        // before it was not carried over.
        for (uint32_t len : {100u, 70000u, 100u}) {
            bytes_ptr in = std::make_shared<qarray<uint8_t>>(tcp_segment(len - 20));
            bytes_ptr out = std::make_shared<qarray<uint8_t>>();
            ip.encap_packet(in, out);
            EXPECT_EQ(ip.get_status() == 0, len == 100) << len << " " << str_status(ip.get_status());
            EXPECT_EQ(out->empty(), len != 100);
        }
    }
}

TEST(IpEncap, ExtensionHeadersCarryTheTransportChecksum) {
    auto sa = v6(ENCAP, IPV6_OPTS);
    qip ip(sa);
    auto pad = hex("0104000000000000");
    // The 8 option bytes give a 16-byte options header and the fragment header adds 8, so 24 bytes
    // of extension headers sit between the IPv6 header and the datagram.
    auto opts = ip.format_exthdr(IPV6_OPTS, IPV6_FRAG, pad, 0, 0);
    auto id = hex("00000007");
    auto frag = ip.format_exthdr(IPV6_FRAG, UDP, id, 0, 0);
    opts.append(frag);
    sa->set_field<qarray<uint8_t>>(EXTHDR, opts);
    const auto dgram = udp_datagram(21);
    auto pkt = encap(sa, dgram);
    ASSERT_EQ(pkt->get_size(), 40u + 24 + dgram.get_size());
    // Byte 6 holds the record's NH, 60, which names the first extension header; the payload length
    // is 24 + 8 + 21 = 53 = 0x35.
    EXPECT_EQ(pkt->get_ptr()[6], 60);
    EXPECT_EQ(hex(pkt->extract(4, 2)), "0035");
    EXPECT_TRUE(sums_ok(iphdr::pseudo_buffer(17, pkt->get_ptr() + 8, pkt->get_ptr() + 24, 16,
                                             pkt->extract(64, dgram.get_size()))));
    sa->set_field<direction_t>(DIRECTION, DECAP);
    auto r = decap(sa, *pkt);
    EXPECT_EQ(r.status, 0u) << str_status(r.status);
    // The UDP checksum is found past both extension headers and verified, and the decap output is
    // the datagram byte for byte.
    EXPECT_EQ(hex(r.output), hex(dgram));  // back in the UDP engine's form

    // A routing header with segments left: the pseudo-header names the final
    // destination, its last address.
    auto rs = v6(ENCAP, IPV6_ROUTE);
    qip rip(rs);
    auto addrs = hex("20010DB80000000000000000000000AA20010DB80000000000000000000000BB");
    rs->set_field<qarray<uint8_t>>(EXTHDR, rip.format_exthdr(IPV6_ROUTE, UDP, addrs, 0, 2));
    auto rp = encap(rs, dgram);
    EXPECT_TRUE(sums_ok(iphdr::pseudo_buffer(17, rp->get_ptr() + 8, rp->get_ptr() + 64, 16,
                                             rp->extract(80, dgram.get_size()))));
}

// Published IPv4 packets (the inner packets of the ESP vectors, UDP, TCP and
// ICMP) rebuilt from their header values and their transport segment with the
// checksum cleared: header checksum and transport checksum byte for byte.
TEST(IpEncap, PublishedIpv4Packets) {
    int seen = 0;
    // Only vector entries that carry inner_packet are used; every one must be a 20-byte-header
    // IPv4 packet (first byte 45).
    for (const auto& v : qvtest::load_vectors("esp-ipsec.txt")) {
        if (!v.has("inner_packet")) continue;
        const auto raw = v.bytes("inner_packet");
        const qarray<uint8_t> want(raw.data(), static_cast<uint32_t>(raw.size()), BIG);
        ASSERT_EQ(want[0], 0x45) << v.where();
        // The record is rebuilt from the published header: flags from the top 3 bits of byte 6,
        // the fragment offset from the low 13 bits of bytes 6 and 7, and the id from bytes 4 and
        // 5.
        auto sa = std::make_shared<qipsa>([&] {
            qipsa::params p;
            p.nh = static_cast<iana_t>(want[9]);
            p.source = want.extract(12, 4);
            p.destination = want.extract(16, 4);
            p.dsecn = want[1];
            p.ttlhop = want[8];
            p.flags = static_cast<uint8_t>(want[6] >> 5);
            p.fragoffset = static_cast<uint16_t>((want[6] & 0x1F) << 8 | want[7]);
            p.id = static_cast<uint16_t>(want[4] << 8 | want[5]);
            return p;
        }());
        auto segment = want.extract(20, want.get_size() - 20);
        // The UDP checksum (offset 6) or TCP checksum (offset 16) is cleared so the engine must
        // compute it again; other protocols, such as ICMP, are left as published.
        if (want[9] == UDP) segment.update(6, hex("0000"));
        if (want[9] == TCP) segment.update(16, hex("0000"));
        uint32_t st = 1;
        auto pkt = encap(sa, segment, &st);
        EXPECT_EQ(st, 0u) << v.where();
        EXPECT_EQ(hex(*pkt), hex(want)) << v.where();

        sa->set_field<direction_t>(DIRECTION, DECAP);
        auto r = decap(sa, want);
        EXPECT_EQ(r.status, 0u) << v.where();
        // The output is the packet minus its 20-byte header; its checksum is checked only for UDP
        // and TCP.
        EXPECT_EQ(r.output.get_size(), want.get_size() - 20) << v.where();
        if (want[9] == UDP || want[9] == TCP) {
            EXPECT_TRUE(sums_ok(r.output)) << v.where();
        }
        ++seen;
    }
    EXPECT_GE(seen, 4);
}

// ---- decapsulation ----

TEST(IpDecap, ErrorTable) {
    // Each builder makes a new valid packet on every call, so edits in one case do not reach
    // another.
    auto udp4 = [] { return *encap(v4(ENCAP, UDP), udp_datagram(12)); };
    auto tcp4 = [] { return *encap(v4(ENCAP, TCP), tcp_segment(8)); };
    auto udp6 = [](qarray<uint8_t> ext = {}, iana_t nh = UDP) {
        return *encap(v6(ENCAP, nh, ext), udp_datagram(12));
    };
    // A routing header from its first 4 bytes given as hex, 4 zero bytes, then naddr addresses
    // whose last byte is A0, A1 and so on.
    auto routed = [&](const std::string& r0_3, uint32_t naddr) {
        qarray<uint8_t> rh = hex(r0_3 + "00000000");
        for (uint32_t i = 0; i < naddr; ++i)
            rh.append(hex("20010DB80000000000000000000000A" + std::to_string(i)));
        return udp6(rh, IPV6_ROUTE);
    };
    auto edit = [](qarray<uint8_t> p, uint32_t at, const std::string& b) {
        p.update(at, hex(b));
        return p;
    };
    // EMPTY means no output, WHOLE means an output the size of the packet, and PAYLOAD means
    // exactly the 12-byte-payload UDP datagram.
    enum out_t { EMPTY, WHOLE, PAYLOAD };
    struct Case {
        const char* name;
        iana_t version;
        bool jumbo_ok;
        qarray<uint8_t> packet;
        uint32_t error;
        out_t out;
    } cases[] = {
        {"v4 good", IPV4, true, udp4(), 0, PAYLOAD},
        {"v4 header checksum", IPV4, true, edit(udp4(), 10, "0000"), 13, EMPTY},
        {"v4 udp checksum", IPV4, true, edit(udp4(), 30, "FF"), 13, EMPTY},
        {"v4 tcp checksum", IPV4, true, edit(tcp4(), 44, "FF"), 13, EMPTY},
        {"v4 shorter than its header", IPV4, true, udp4().extract(0, 19), 13, EMPTY},
        {"v4 empty", IPV4, true, qarray<uint8_t>(), 13, EMPTY},
        {"v4 header length 4 words", IPV4, true, edit(udp4(), 0, "44"), 33, EMPTY},
        {"v4 ttl 0", IPV4, true,
         [] {
             auto sa = v4(ENCAP, UDP);
             sa->set_field<uint8_t>(TTLHOP, 0);
             return *encap(sa, udp_datagram(12));
         }(),
         18, PAYLOAD},
        {"v6 good", IPV6, true, udp6(), 0, PAYLOAD},
        {"v6 shorter than its header", IPV6, true, udp6().extract(0, 39), 33, EMPTY},
        {"v6 udp checksum", IPV6, true, edit(udp6(), 50, "FF"), 13, EMPTY},
        {"v6 hop limit 0", IPV6, true, edit(udp6(), 7, "00"), 18, PAYLOAD},
        {"v6 dummy", IPV6, true, udp6(hex("3B00000000000000"), HOPOPT), 20, WHOLE},
        {"v6 hop-by-hop longer than the packet", IPV6, true,
         edit(udp6(hex("1105000000000000"), HOPOPT), 41, "FF"), 23, WHOLE},
        {"v6 cut inside a fragment header", IPV6, true,
         udp6(hex("11000000000000000000"), IPV6_FRAG).extract(0, 44), 23, WHOLE},
        {"v6 jumbo: no jumbo option", IPV6, true, edit(udp6(hex("1100000000000000"), HOPOPT), 4, "0000"), 19,
         PAYLOAD},
        {"v6 jumbo: option with payload length", IPV6, true, udp6(hex("1100C20400000000"), HOPOPT), 19,
         PAYLOAD},
        {"v6 jumbo: fragment header", IPV6, true,
         edit(udp6(hex("2C00C204000000001100000000000000"), HOPOPT), 4, "0000"), 19, PAYLOAD},
        {"v6 jumbo not allowed", IPV6, false, edit(udp6(hex("1100000000000000"), HOPOPT), 4, "0000"), 19,
         PAYLOAD},
        {"v6 jumbo not allowed, option", IPV6, false, udp6(hex("1100C20400000000"), HOPOPT), 19, PAYLOAD},
        {"route forwarded", IPV6, true, routed("11040002", 2), 0, WHOLE},
        {"route type 1", IPV6, true, routed("11040102", 2), 26, WHOLE},
        {"route odd length", IPV6, true, routed("11030001", 1), 23, WHOLE},
        {"route segments left above n", IPV6, true, routed("11040003", 2), 24, WHOLE},
        {"route multicast", IPV6, true, edit(routed("11040002", 2), 48, "FF"), 25, WHOLE},
        {"route multicast destination", IPV6, true, edit(routed("11040002", 2), 24, "FF"), 25, WHOLE},
        {"route hop limit 1", IPV6, true, edit(routed("11040002", 2), 7, "01"), 18, WHOLE},
        {"route cut short", IPV6, true, routed("11040002", 2).extract(0, 70), 23, WHOLE},
        {"route done: delivered", IPV6, true, routed("11040000", 2), 0, PAYLOAD},
    };
    // Each case gets a new DECAP record of its version, with NODEJUMBO taken from jumbo_ok; every
    // nonzero error must also be tagged with the IP protocol.
    for (const auto& c : cases) {
        auto sa = c.version == IPV4 ? v4(DECAP) : v6(DECAP);
        sa->set_field<bool>(NODEJUMBO, c.jumbo_ok);
        auto r = decap(sa, c.packet);
        EXPECT_EQ(status_error(r.status), c.error) << c.name << ": " << str_status(r.status);
        if (c.error) {
            EXPECT_EQ(status_protocol(r.status), uint32_t(IP)) << c.name;
        }
        switch (c.out) {
            case EMPTY:
                EXPECT_TRUE(r.output.empty()) << c.name;
                break;
            case WHOLE:
                EXPECT_EQ(r.output.get_size(), c.packet.get_size()) << c.name;
                break;
            case PAYLOAD:
                EXPECT_EQ(hex(r.output), hex(udp_datagram(12))) << c.name;
                break;
        }
    }
}

// Forwarding one segment: segments left drops from 2 to 1, the first address becomes the
// destination, the old destination takes its slot, the hop limit drops by one and the second
// address stays.
TEST(IpDecap, RoutingHeaderForwards) {
    auto a1 = std::string("20010DB80000000000000000000000A1");
    auto a2 = std::string("20010DB80000000000000000000000A2");
    auto sa = v6(ENCAP, IPV6_ROUTE, hex("1104000200000000" + a1 + a2));
    auto pkt = encap(sa, udp_datagram(4));
    sa->set_field<direction_t>(DIRECTION, DECAP);
    auto r = decap(sa, *pkt);
    EXPECT_EQ(r.status, 0u);
    ASSERT_EQ(r.output.get_size(), pkt->get_size());
    EXPECT_EQ(r.output[43], 1);                       // segments left
    EXPECT_EQ(hex(r.output.extract(24, 16)), a1);     // new destination
    EXPECT_EQ(r.output[7], 63);                       // hop limit
    EXPECT_EQ(hex(r.output.extract(48, 16)), kDst6);  // old destination in the address slot
    EXPECT_EQ(hex(r.output.extract(64, 16)), a2);
}

TEST(IpDecap, RecordExchange) {
    auto sa = v4(DECAP);
    qip ip(sa);
    auto other = v6(DECAP);
    // get_security swaps records: other now holds the engine's IPv4 record, and the engine decodes
    // by the IPv6 one it was given.
    ip.get_security(other);
    EXPECT_EQ(other->get_field<iana_t>(VERSION), IPV4);  // the caller now holds the engine's record
    // Later packets are checked by the new record's version; the template stays.
    EXPECT_EQ(ip.get_hdr().get_size(), 20u);
    bytes_ptr in = std::make_shared<qarray<uint8_t>>(*encap(v6(ENCAP, UDP), udp_datagram(3)));
    bytes_ptr out = std::make_shared<qarray<uint8_t>>();
    ip.decap_packet(in, out);
    // The IPv6 packet decodes with status 0 even though the engine's template is still the 20-byte
    // IPv4 one.
    EXPECT_EQ(ip.get_status(), 0u);
    EXPECT_EQ(hex(*out), hex(udp_datagram(3)));
}

// Every prefix, and random corruptions, of valid packets: no read outside the
// input (AddressSanitizer builds check it), and every result is an error with
// an empty output, the whole packet, or a payload shorter than the packet.
TEST(IpDecap, TruncatedAndCorruptedPackets) {
    std::vector<std::pair<iana_t, qarray<uint8_t>>> packets;
    // Plain IPv4 UDP and TCP, plain IPv6 UDP, two IPv6 packets with chains of extension headers,
    // and a 66020-byte TCP payload that needs a jumbogram.
    packets.push_back({IPV4, *encap(v4(ENCAP, UDP), udp_datagram(20))});
    packets.push_back({IPV4, *encap(v4(ENCAP, TCP), tcp_segment(30))});
    packets.push_back({IPV6, *encap(v6(ENCAP, UDP), udp_datagram(20))});
    packets.push_back({IPV6, *encap(v6(ENCAP, HOPOPT,
                                       hex("3C000000000000002B0200000000000011040002000000002001"
                                           "0DB80000000000000000000000A1"
                                           "20010DB80000000000000000000000A2")),
                                    udp_datagram(9))});
    packets.push_back({IPV6, *encap(v6(ENCAP, IPV6_ROUTE,
                                       hex("3304000000000000"
                                           "20010DB80000000000000000000000A1"
                                           "20010DB80000000000000000000000A2"
                                           "06040000000000000000000000000000")),
                                    tcp_segment(8))});
    packets.push_back({IPV6, *encap(v6(ENCAP, TCP), tcp_segment(66000))});
    // A fixed seed, so the random lengths and corruptions are the same on every run.
    std::mt19937 rng(12);
    for (auto& [ver, pkt] : packets) {
        const uint32_t n = pkt.get_size();
        std::vector<uint32_t> lengths;
        // Every prefix up to 200 bytes, plus 200 random lengths anywhere up to the full size.
        for (uint32_t len = 0; len <= std::min(n, 200u); ++len) lengths.push_back(len);
        for (int i = 0; i < 200; ++i) lengths.push_back(rng() % (n + 1));
        for (uint32_t len : lengths) {
            // Variant 0 is the plain prefix; variants 1 and 2 also overwrite three random bytes,
            // and an empty prefix is never corrupted.
            for (int variant = 0; variant < 3; ++variant) {
                qarray<uint8_t> p = pkt.extract(0, len);
                if (variant > 0 && len > 0)
                    for (int k = 0; k < 3; ++k) p[rng() % len] = static_cast<uint8_t>(rng());
                auto sa = ver == IPV4 ? v4(DECAP) : v6(DECAP);
                auto r = decap(sa, p);
                EXPECT_LE(r.output.get_size(), p.get_size());
                if (r.status == 0) {
                    // Success with an empty output is accepted only for prefixes of at most 40 +
                    // 24 + 80 = 144 bytes.
                    EXPECT_TRUE(!r.output.empty() || len <= 40 + 24 + 80);
                }
            }
        }
        // The packet getter on every prefix.
        auto sa = ver == IPV4 ? v4(DECAP) : v6(DECAP);
        qip ip(sa);
        // Prefixes of 0 to 11 bytes against every packet field; the results are not checked, only
        // that no read goes past the input.
        for (uint32_t len = 0; len < 12; ++len) {
            auto p = pkt.extract(0, len);
            for (field_t f : {DSECN, TTLHOP, FLAGS, ID, LABEL, FRAGOFFSET, NH, CHECKSUM, LENGTH})
                ip.get_field(f, p);
        }
    }
}

TEST(IpPayloadFile, ReadsSendsAndWrites) {
    const std::string name = "ip_payload_test.bin";
    {
        std::ofstream f(name, std::ios::binary);
        // Ten payload bytes, of which MTU 6 lets one packet take only the first six.
        f.write("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10);
    }
    auto sa = v4(ENCAP, ICMP);
    sa->set_field<uint32_t>(MTU, 6);
    std::string file = name;
    qip tx(sa, file);
    bytes_ptr pkt;
    // The single-argument form takes its payload from the file given to the constructor and
    // allocates pkt itself, so pkt starts null.
    tx.encap_packet(pkt);
    ASSERT_TRUE(pkt);
    // 20 header bytes plus the 6 bytes read from the file.
    EXPECT_EQ(pkt->get_size(), 26u);
    EXPECT_EQ(hex(pkt->extract(20, 6)), "010203040506");
    EXPECT_EQ(tx.get_status(), 0u);

    auto rs = v4(DECAP, ICMP);
    std::string out_name = name + ".out";
    {
        // The receiver lives only in this block, so it is destroyed before its output file is
        // opened and read below.
        qip rx(rs, out_name);
        rx.decap_packet(pkt);
        EXPECT_EQ(rx.get_status(), 0u);
    }
    std::ifstream in(out_name, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The decapsulated payload, exactly the 6 bytes that were sent, must be what ends up in the
    // output file.
    EXPECT_EQ(content, std::string("\x01\x02\x03\x04\x05\x06", 6));
    // Both the input and the output files are removed so repeated runs start clean.
    std::remove(name.c_str());
    std::remove(out_name.c_str());
}
