// UDP record and engine: template, fields, checksum without pseudo-header.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "hex.h"
#include "qudp.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::hex;

namespace {

using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

// Builds a shared byte array from a hex string, the form that encap_packet and decap_packet take
// their input in.
bytes_ptr ptr(const std::string& h) { return std::make_shared<qarray<uint8_t>>(hex(h)); }

}  // namespace

TEST(UdpRecord, DefaultsFieldsAndXml) {
    qudpsa sa;
    tinyxml2::XMLPrinter printer;
    // The XML's src 65261 and dst 48879 are 0xFEED and 0xBEEF, the same ports the default engine
    // template shows as FEEDBEEF.
    sa.to_xml(printer, DECAP);
    EXPECT_NE(std::string(printer.CStr())
                  .find("<security name=\"udpsa\" dir=\"DECAP\" src=\"65261\" dst=\"48879\" mtu=\"0\"/>"),
              std::string::npos)
        << printer.CStr();
    EXPECT_EQ(sa.get_field<direction_t>(DIRECTION), DECAP);

    sa.set_field<uint16_t>(SOURCE, 1);
    sa.set_field<uint16_t>(DESTINATION, 2);
    sa.set_field<uint32_t>(MTU, 3);
    sa.set_field<direction_t>(DIRECTION, ENCAP);
    auto shared = std::make_shared<qudpsa>(sa);
    // A record built from a shared pointer carries every field that was set on sa, direction
    // included.
    qudpsa copy(shared);
    EXPECT_EQ(copy.get_field<uint16_t>(SOURCE), 1);
    EXPECT_EQ(copy.get_field<uint16_t>(DESTINATION), 2);
    EXPECT_EQ(copy.get_field<uint32_t>(MTU), 3u);
    EXPECT_EQ(copy.get_field<direction_t>(DIRECTION), ENCAP);

    // Each case pairs a type with a field that type does not cover, and must print exactly one
    // stderr line naming the method and the type; uint32_t is printed as unsigned int.
    struct Case {
        std::function<void()> call;
        std::string line;
    } cases[] = {
        {[&] { sa.set_field<direction_t>(MTU, DECAP); },
         "In qudpsa::set_field(field, direction_t), unknown field requested\n"},
        {[&] { sa.set_field<uint16_t>(MTU, 9); },
         "In qudpsa::set_field(field, uint16_t), unknown field requested\n"},
        {[&] { sa.set_field<uint32_t>(SOURCE, 9); },
         "In qudpsa::set_field(field, unsigned int), unknown field requested\n"},
        {[&] { EXPECT_EQ(sa.get_field<direction_t>(SOURCE), ENCAP); },
         "In qudpsa::get_field(field), unknown direction_t field requested\n"},
        {[&] { EXPECT_EQ(sa.get_field<uint16_t>(MTU), 0); },
         "In qudpsa::get_field(field), unknown uint16_t field requested\n"},
        {[&] { EXPECT_EQ(sa.get_field<uint32_t>(DESTINATION), 0u); },
         "In qudpsa::get_field(field), unknown uint32_t field requested\n"},
    };
    for (auto& c : cases) {
        const std::string err = qvtest::stderr_of([&] { c.call(); });
        EXPECT_EQ(err, c.line);
    }
    // The refused writes above changed nothing: MTU and SOURCE still hold 3 and 1.
    EXPECT_EQ(sa.get_field<uint32_t>(MTU), 3u);
    EXPECT_EQ(sa.get_field<uint16_t>(SOURCE), 1);
}

TEST(UdpEngine, EncapDecapAndTampering) {
    auto sa = std::make_shared<qudpsa>();
    qudp tx(sa);
    // The default template has source FEED, destination BEEF, and length and checksum 0000 until a
    // packet is encapsulated.
    EXPECT_EQ(hex(tx.get_hdr()), "FEEDBEEF00000000");
    bytes_ptr out = std::make_shared<qarray<uint8_t>>();
    auto in = ptr("01020304");
    tx.encap_packet(in, out);
    // FEED+BEEF+000C+0102+0304 adds up to C1EF (carries folded in), complement 3E10.
    EXPECT_EQ(hex(*out), "FEEDBEEF000C3E1001020304");
    // Encapsulation leaves the input payload untouched.
    EXPECT_EQ(hex(*in), "01020304");

    // This record has zero ports, yet it accepts a datagram from FEED to BEEF, so decap does not
    // compare ports.
    auto rs = std::make_shared<qudpsa>(DECAP, 0, 0, 0);
    qudp rx(rs);
    bytes_ptr payload = std::make_shared<qarray<uint8_t>>();
    rx.decap_packet(out, payload);
    EXPECT_EQ(hex(*payload), "01020304");
    EXPECT_EQ(rx.get_status(), 0u);

    // Error 13 marks a datagram whose words do not sum to FFFF. For example, FEEDBEEF000C3E10 sums
    // to FBF9. Error 33 marks one shorter than the 8-octet header. The all-zero datagram sums to
    // 0000 and is refused. 00000000FFFFFFFF sums to FFFF and passes with an empty payload, even
    // though its length field reads FFFF.
    struct Case {
        std::string datagram;
        uint32_t error;
    } cases[] = {
        {"FEEDBEEF000C3E1001020305", 13},
        {"FEEDBEEF000C3E10", 13},
        {"FFFF", 33},  // sums to FFFF, but has no header
        {"", 33},
        {"FEEDBEEF00083E10", 13},
        {"0000000000000000", 13},
        {"00000000FFFFFFFF", 0},  // an empty payload
    };
    for (const auto& c : cases) {
        qudp e(rs);
        bytes_ptr o = std::make_shared<qarray<uint8_t>>();
        auto d = ptr(c.datagram);
        e.decap_packet(d, o);
        EXPECT_EQ(status_error(e.get_status()), c.error) << c.datagram;
        // Every refused datagram leaves the output empty.
        EXPECT_TRUE(o->empty()) << c.datagram;
        if (c.error) {
            EXPECT_EQ(status_protocol(e.get_status()), uint32_t(UDPP));
        }
    }

    // A sum of FFFF is sent as FFFF, never 0000.
    auto zs = std::make_shared<qudpsa>(ENCAP, 0, 0, 0);
    qudp z(zs);
    bytes_ptr zo = std::make_shared<qarray<uint8_t>>();
    auto zi = ptr("FFF5");  // 000A + FFF5 = FFFF
    z.encap_packet(zi, zo);
    // The length 000A counts the 8 header octets plus the 2 payload octets; their sum FFFF
    // complements to 0000, which is written as FFFF.
    EXPECT_EQ(hex(*zo), "00000000000AFFFFFFF5");
    EXPECT_EQ(hex(zo->extract(6, 2)), "FFFF");
}

TEST(UdpEngine, FieldsAndHeader) {
    auto sa = std::make_shared<qudpsa>();
    qudp e(sa);
    auto seven = hex("01020304050607");
    e.set_hdr(seven);
    // A 7-octet header is refused with error 5, and the template keeps its 8 octets.
    EXPECT_EQ(status_error(e.get_status()), 5u);
    EXPECT_EQ(hex(e.get_hdr()), "FEEDBEEF00000000");
    // Clearing the status makes each later check see only the error of the call before it.
    e.update_status(0);

    e.set_field(CHECKSUM, 0x1234);
    EXPECT_EQ(hex(e.get_hdr()), "FEEDBEEF00001234");
    // Only the low 16 bits are kept: 0x10005 is written as 0005.
    e.set_field(LENGTH, 0x10005);
    EXPECT_EQ(hex(e.get_hdr()), "FEEDBEEF00051234");
    e.set_field(SOURCE, 0x11111);
    e.set_field(DESTINATION, 0x2222);
    // MTU has no place in the header and goes only to the record, as the read of 1400 shows.
    e.set_field(MTU, 1400);
    EXPECT_EQ(hex(e.get_hdr()), "1111222200051234");
    // The engine's field writes reach the shared record sa as well as the template.
    EXPECT_EQ(sa->get_field<uint16_t>(SOURCE), 0x1111);
    EXPECT_EQ(sa->get_field<uint16_t>(DESTINATION), 0x2222);
    EXPECT_EQ(e.get_field(MTU), 1400u);
    EXPECT_EQ(e.get_field(SOURCE), 0x1111u);
    EXPECT_EQ(e.get_status(), 0u);

    // The next encapsulation writes its own length and checksum.
    bytes_ptr out = std::make_shared<qarray<uint8_t>>();
    auto in = ptr("AB");
    e.encap_packet(in, out);
    // The length 0009 is written fresh, 8 header octets plus 1 payload octet, replacing the 0005
    // set earlier.
    EXPECT_EQ(hex(out->extract(0, 6)), "111122220009");
    EXPECT_EQ(e.get_field(LENGTH, *out), 9u);
    EXPECT_EQ(e.get_field(DESTINATION, *out), 0x2222u);
    // The checksum read from the frame is octets 6 and 7, taken big-endian.
    EXPECT_EQ(e.get_field(CHECKSUM, *out), uint64_t(out->get_ptr()[6]) << 8 | out->get_ptr()[7]);
    EXPECT_EQ(e.get_status(), 0u);

    auto shorter = hex("111122");
    // Three octets cannot hold the destination at octets 2 and 3, so the read gives 0 with error
    // 33.
    EXPECT_EQ(e.get_field(DESTINATION, shorter), 0u);
    EXPECT_EQ(status_error(e.get_status()), 33u);
    e.update_status(0);
    // SPI and NH are not UDP fields. Setting them, reading them from the record and reading them
    // from a frame each give error 5, and each read returns 0.
    for (field_t f : {SPI, NH}) {
        e.set_field(f, 1);
        EXPECT_EQ(status_error(e.get_status()), 5u);
        e.update_status(0);
        EXPECT_EQ(e.get_field(f), 0u);
        EXPECT_EQ(status_error(e.get_status()), 5u);
        e.update_status(0);
        EXPECT_EQ(e.get_field(f, *out), 0u);
        EXPECT_EQ(status_error(e.get_status()), 5u);
        e.update_status(0);
    }

    auto other = std::make_shared<qudpsa>(DECAP, 7, 8, 9);
    // Afterwards other reports the engine's source 0x1111, while the engine's MTU reads 9, the MTU
    // other had.
    e.get_security(other);
    EXPECT_EQ(other->get_field<uint16_t>(SOURCE), 0x1111);
    EXPECT_EQ(e.get_field(MTU), 9u);
}

TEST(UdpEngine, PayloadFile) {
    const std::string name = "udp_payload_test.bin";
    {
        std::ofstream f(name, std::ios::binary);
        f.write("\x0A\x0B\x0C", 3);
    }
    auto sa = std::make_shared<qudpsa>();
    std::string file = name;
    // Given a file name, the engine sends the file's octets as the payload, and the one-argument
    // encap_packet writes the datagram into pkt in place.
    qudp tx(sa, file);
    bytes_ptr pkt = std::make_shared<qarray<uint8_t>>(3, BIG);
    tx.encap_packet(pkt);
    // The length 000B is 8 plus the 3 file octets, which replace pkt's own 3 octets.
    EXPECT_EQ(hex(pkt->extract(0, 6)), "FEEDBEEF000B");
    EXPECT_EQ(hex(pkt->extract(8, 3)), "0A0B0C");

    auto rs = std::make_shared<qudpsa>(DECAP, 0, 0, 0);
    std::string out_name = name + ".out";
    {
        // The receiving engine writes payloads to out_name; closing this scope before the file is
        // read back at the end.
        qudp rx(rs, out_name);
        rx.decap_packet(pkt);
        EXPECT_EQ(rx.get_status(), 0u);
        auto bad = ptr("0000000000000001");
        rx.decap_packet(bad);  // does not verify: nothing written
        EXPECT_EQ(status_error(rx.get_status()), 13u);
    }
    std::ifstream in(out_name, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "\x0A\x0B\x0C");
    // Both files are removed so that a later run starts without them.
    std::remove(name.c_str());
    std::remove(out_name.c_str());
}
