// TCP record and engine: record defaults, copies and XML; segment building with
// options; the connection state machine and the acceptability test; sequence and
// acknowledgement numbers carried through the shared record; malformed segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hex.h"
#include "qtcp.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::hex;
using qvtest::xml_of;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using S = qtcp::tcpstate_t;

// Wraps a copy of `b` in a shared pointer, so the engine gets its own array and a test can still
// compare the engine's input with the bytes it started from.
bytes_ptr ptr(const bytes& b) { return std::make_shared<bytes>(b); }
// Tests compare only the error part of the status word, so the protocol bits in it don't need to
// be spelled out in every expectation.
uint32_t error_of(uint32_t status) { return status_error(status); }

// Reads `width` bytes from `pos` as a big-endian number, most significant byte first; bytes 00 00
// 03 E8 at position 4 give 1000. The caller keeps `pos + width` within `b`.
uint32_t be(const bytes& b, uint32_t pos, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v = v << 8 | b[pos + i];
    return v;
}

// RFC 1071 sum over the segment alone, written here independently of the engine.
uint16_t ones_sum(const bytes& b) {
    // Adds the segment as 16-bit big-endian words; an odd last byte counts as the high half of a
    // word whose low half is zero.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < b.get_size(); i += 2)
        sum += static_cast<uint32_t>(b[i]) << 8 | (i + 1 < b.get_size() ? b[i + 1] : 0);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // Carries are folded back into the low 16 bits first: FFFF plus 0002 gives 0x10001, which
    // folds to 0x0002. A segment whose checksum field is right sums to 0xFFFF.
    return static_cast<uint16_t>(sum);
}

// A received segment: fixed header (data offset 5 unless byte12 says otherwise),
// `len` payload bytes 0x61.., checksum filled in unless `bad_sum`.
bytes segment(uint8_t bits, uint32_t seq, uint32_t ack, uint32_t len, uint8_t byte12 = 0x50,
              bool bad_sum = false, uint16_t window = 4096) {
    // The 20-byte fixed header is built first; payload bytes are appended after it, and the
    // checksum is written last because it covers everything.
    bytes s(20);
    // Source port 0x3039, which FieldsOfASegment reads back, and destination port 0x0050.
    s[0] = 0x30, s[1] = 0x39, s[2] = 0x00, s[3] = 0x50;
    // Sequence number at bytes 4..7 and acknowledgement number at bytes 8..11, both big-endian,
    // most significant byte first.
    for (int i = 0; i < 4; ++i) {
        s[4 + i] = static_cast<uint8_t>(seq >> (24 - 8 * i));
        s[8 + i] = static_cast<uint8_t>(ack >> (24 - 8 * i));
    }
    // The high nibble is the data offset in 32-bit words: 0x50 gives 5 words, or 20 bytes. The low
    // nibble is left for the reserved-bit rows to set.
    s[12] = byte12;
    s[13] = bits;
    s[14] = static_cast<uint8_t>(window >> 8), s[15] = static_cast<uint8_t>(window);
    // One byte per character, 'a' + i % 26, so a 27-byte payload starts over at 'a' for its last
    // byte.
    for (uint32_t i = 0; i < len; ++i) s.append(bytes(std::string(1, char('a' + i % 26)), BIG, true));
    // The stored value is the complement of the segment's sum, so the whole segment sums to
    // 0xFFFF. With `bad_sum`, XOR with 0x0101 flips one bit in each checksum byte, so the segment
    // no longer sums to 0xFFFF.
    const uint16_t sum = static_cast<uint16_t>(~ones_sum(s) ^ (bad_sum ? 0x0101 : 0));
    s[16] = static_cast<uint8_t>(sum >> 8), s[17] = static_cast<uint8_t>(sum);
    return s;
}

// Port 80 to 443 from `seqnum`, nothing acknowledged yet; the rest as the default record.
qtcpsa::params ports(uint32_t seqnum) {
    // Only ports and numbers are set. Direction, window, flags and timeout keep the defaults that
    // DefaultXmlStoresTheDirection shows, for example window 1500.
    qtcpsa::params p;
    p.source = 80;
    p.destination = 443;
    p.seqnum = seqnum;
    p.acknum = 0;
    return p;
}

// Keeps the shared record next to the engine built on it, so a test can check what the engine
// wrote into the record after each call.
struct engine_on_record {
    std::shared_ptr<qtcpsa> sa;
    std::unique_ptr<qtcp> eng;
    // Defaults: initial sequence 1000 and ENCAP. The window is 8192, so RCV.WND and SND.WND both
    // start at 8192.
    engine_on_record(S state, uint32_t seqnum = 1000, direction_t dir = ENCAP) {
        sa = std::make_shared<qtcpsa>([&] {
            qtcpsa::params p = ports(seqnum);
            p.direction = dir;
            p.window = 8192;
            return p;
        }());
        // The constructor reports on stderr any initial state other than LISTEN, SYN_SENT or
        // ESTABLISHED. Capturing that output keeps it out of the test log while still building the
        // engine.
        qvtest::stderr_of([&] { eng = std::make_unique<qtcp>(state, sa); });
    }
};

}  // namespace

// ---------------------------------------------------------------- record

TEST(TcpRecord, DefaultXmlStoresTheDirection) {
    // A default record: ports 57005 and 48879, sequence and acknowledgement numbers 1, MTU and
    // window 1500, everything else zero.
    qtcpsa sa;
    EXPECT_EQ(xml_of(sa, DECAP),
              "<security name=\"tcpsa\" dir=\"DECAP\" mtu=\"1500\" src=\"57005\" dst=\"48879\" seqnum=\"1\" "
              "acknum=\"1\" doffset=\"0\" flags=\"0\" window=\"1500\" urgpointer=\"0\" timeout=\"0\"/>\n");
    // Writing XML for DECAP leaves the record's DIRECTION at DECAP; the test reads it back after
    // xml_of.
    EXPECT_EQ(sa.get_field<direction_t>(DIRECTION), DECAP);
}

TEST(TcpRecord, FullConstructorStartsTheSequenceVariables) {
    // Sequence 1000 and window 8192, so the constructor-derived sequence variables can be told
    // apart from the defaults.
    qtcpsa sa([&] {
        qtcpsa::params p = ports(1000);
        p.window = 8192;
        return p;
    }());
    // SND.NXT and RCV.NXT both start from `seqnum`. IRS stays 0, because no segment has been
    // received yet.
    EXPECT_EQ(sa.get_field<uint32_t>(SNDNXT), 1000u);
    EXPECT_EQ(sa.get_field<uint32_t>(RCVNXT), 1000u);
    EXPECT_EQ(sa.get_field<uint16_t>(SNDWND), 8192);
    EXPECT_EQ(sa.get_field<uint16_t>(RCVWND), 8192);
    // Every other sequence variable starts at zero. `<< f` names the failing field in the test
    // output.
    for (field_t f : {SNDUNA, ISS, IRS, SEGLEN, SNDW1, SNDW2}) EXPECT_EQ(sa.get_field<uint32_t>(f), 0u) << f;
    EXPECT_EQ(sa.get_field<uint16_t>(PRECEDENCE), 0);
}

TEST(TcpRecord, UnknownFieldsNameTypeAndField) {
    // Each row asks for a field with a type the record doesn't serve for it. The getter returns 0
    // (or ENCAP for direction_t) and writes one line naming the call, the type and the field.
    qtcpsa sa;
    struct row {
        std::function<void()> call;
        std::string line;
    };
    const std::vector<row> rows = {
        {[&] { EXPECT_EQ(sa.get_field<uint16_t>(OFFSET), 0); },
         "In qtcpsa::get_field(field) with uint16_t return type, unknown field requested : OFFSET\n"},
        {[&] { EXPECT_EQ(sa.get_field<uint8_t>(SEQNUM), 0); },
         "In qtcpsa::get_field(field) with uint8_t return type, unknown field requested : SEQNUM\n"},
        {[&] { EXPECT_EQ(sa.get_field<uint32_t>(SOURCE), 0u); },
         "In qtcpsa::get_field(field) with uint32_t return type, unknown field requested : SOURCE\n"},
        {[&] { EXPECT_EQ(sa.get_field<direction_t>(MTU), ENCAP); },
         "In qtcpsa::get_field(field), unknown direction_t field requested : MTU\n"},
        {[&] { sa.set_field<uint32_t>(RCVWND, 7); },
         "In qtcpsa::set_field(field, uint32_t), unknown field requested : RCVWND\n"},
        {[&] { sa.set_field<uint16_t>(FLAGS, 7); },
         "In qtcpsa::set_field(field, uint16_t), unknown field requested : FLAGS\n"},
        {[&] { sa.set_field<uint8_t>(URGENT, 7); },
         "In qtcpsa::set_field(field, uint8_t), unknown field requested : URGENT\n"},
        {[&] { sa.set_field<direction_t>(SOURCE, DECAP); },
         "In qtcpsa::set_field(field, direction_t), unknown field requested : SOURCE\n"},
    };
    // Each call's stderr is captured on its own, so a row must print exactly its own line and
    // nothing more.
    for (const row& r : rows) {
        const std::string err = qvtest::stderr_of([&] { r.call(); });
        EXPECT_EQ(err, r.line);
    }
    // Nothing was changed by the refused setters.
    EXPECT_EQ(sa.get_field<uint16_t>(RCVWND), 1500);
    EXPECT_EQ(sa.get_field<uint8_t>(FLAGS), 0);
    EXPECT_EQ(sa.get_field<uint16_t>(URGENT), 0);
    EXPECT_EQ(sa.get_field<uint16_t>(SOURCE), 0xDEAD);
}

TEST(TcpRecord, CopiesHoldEverySequenceVariable) {
    // Every scalar of the params gets its own value, so a copy that took any field from the wrong
    // place would show up.
    auto src = std::make_shared<qtcpsa>([&] {
        qtcpsa::params p;
        p.direction = DECAP;
        p.mtu = 9000;
        p.source = 1;
        p.destination = 2;
        p.seqnum = 3;
        p.acknum = 4;
        p.doffset = 5;
        p.flags = 6;
        p.window = 7;
        p.urgpointer = 8;
        p.timeout = 9;
        return p;
    }());
    // The sequence variables are set after construction with distinct values 100..112, so two
    // fields swapped in a copy would differ.
    const std::vector<field_t> f32 = {SEGLEN, SNDUNA, SNDNXT, SNDW1, SNDW2, ISS, RCVNXT, IRS};
    const std::vector<field_t> f16 = {PRECEDENCE, SNDWND, SNDUP, RCVWND, RCVUP};
    uint32_t v = 100;
    for (field_t f : f32) src->set_field<uint32_t>(f, v++);
    for (field_t f : f16) src->set_field<uint16_t>(f, static_cast<uint16_t>(v++));
    // Two ways to copy: from the object, and from the shared pointer. Each must carry every
    // variable and give the same XML as the source.
    qtcpsa by_ref(*src);
    qtcpsa by_ptr(src);
    for (qtcpsa* c : {&by_ref, &by_ptr}) {
        for (field_t f : f32) EXPECT_EQ(c->get_field<uint32_t>(f), src->get_field<uint32_t>(f)) << f;
        for (field_t f : f16) EXPECT_EQ(c->get_field<uint16_t>(f), src->get_field<uint16_t>(f)) << f;
        EXPECT_EQ(c->get_field<direction_t>(DIRECTION), DECAP);
        EXPECT_EQ(c->get_field<uint32_t>(TCPTIMEOUT), 9u);
        EXPECT_EQ(xml_of(*c, DECAP), xml_of(*src, DECAP));
    }
}

// ---------------------------------------------------------------- template and fields

TEST(TcpEngine, TemplateFromTheRecord) {
    // The record deliberately holds data offset 9, all eight flag bits and urgent pointer 77, to
    // show which record values the template ignores.
    auto sa = std::make_shared<qtcpsa>([&] {
        qtcpsa::params p;
        p.source = 0x1234;
        p.destination = 0x5678;
        p.seqnum = 0x01020304;
        p.acknum = 0x0A0B0C0D;
        p.doffset = 9;
        p.flags = 0xFF;
        p.window = 0x4000;
        p.urgpointer = 77;
        return p;
    }());
    // The template is built from the record as the engine is constructed; get_hdr returns it
    // without sending anything.
    qtcp eng(qtcp::ESTABLISHED, sa);
    // Data offset 5 and urgent pointer 0 whatever the record says; control bits masked to 6.
    EXPECT_EQ(eng.get_hdr(), hex("12345678"
                                 "01020304"
                                 "0A0B0C0D"
                                 "503F"
                                 "4000"
                                 "0000"
                                 "0000"));
}

// SYN_RECEIVED isn't one of the three states the constructor accepts as a starting point.
TEST(TcpEngine, InitialStateOutsideTheThreeIsReportedAndKept) {
    auto sa = std::make_shared<qtcpsa>();
    qvtest::stderr_capture captured;
    qtcp eng(qtcp::SYN_RECEIVED, sa);
    EXPECT_EQ(
        captured.text(),
        "In qtcp::init(), Invalid initial state requested must be LISTEN (SERVER), SYN_SENT (CLIENT) or to "
        "generate packets without creating a session use ESTABLISHED\n");
    // The engine is still built and keeps the requested state, whose value reads back as 2.
    EXPECT_EQ(eng.get_field(STATE), 2u);
}

TEST(TcpEngine, SetAndGetFields) {
    engine_on_record e(qtcp::ESTABLISHED);
    qtcp& eng = *e.eng;
    // SEQNUM adds to the current value rather than replacing it: 1000 + 5 + 5 gives 1010, both in
    // the template and in the record.
    eng.set_field(SEQNUM, 5);
    eng.set_field(SEQNUM, 5);
    EXPECT_EQ(be(eng.get_hdr(), 4, 4), 1010u);
    EXPECT_EQ(e.sa->get_field<uint32_t>(SEQNUM), 1010u);

    // FLAGS is ORed into template byte 13, so 0x02 then 0x10 leave 0x12 there. get_field(FLAGS)
    // still returns only the last value set, 0x10.
    eng.set_field(FLAGS, 0x02);
    eng.set_field(FLAGS, 0x10);
    EXPECT_EQ(eng.get_hdr()[13], 0x12);  // bits once set stay set
    EXPECT_EQ(eng.get_field(FLAGS), 0x10u);

    // The data offset goes into the high nibble of byte 12: 6 gives 0x60.
    eng.set_field(OFFSET, 6);
    EXPECT_EQ(eng.get_hdr()[12], 0x60);
    EXPECT_EQ(eng.get_field(OFFSET), 6u);

    // 0x1ABCD keeps only its low 16 bits, 0xABCD, in both the template and the record.
    eng.set_field(SOURCE, 0x1ABCD);  // low 16 bits
    eng.set_field(ACKNUM, 0xCAFEBABE);
    eng.set_field(RCVWINDOW, 0x0102);
    eng.set_field(URGENT, 0x0304);
    // The checksum is written into the template only; the refused get_field(CHECKSUM) below shows
    // it isn't kept anywhere it can be read back.
    eng.set_field(CHECKSUM, 0xBEEF);  // template only
    EXPECT_EQ(eng.get_hdr().extract(0, 2), hex("ABCD"));
    EXPECT_EQ(eng.get_hdr().extract(8, 4), hex("CAFEBABE"));
    EXPECT_EQ(eng.get_hdr().extract(14, 6), hex("0102BEEF0304"));
    EXPECT_EQ(e.sa->get_field<uint16_t>(SOURCE), 0xABCD);
    EXPECT_EQ(e.sa->get_field<uint32_t>(ACKNUM), 0xCAFEBABEu);
    EXPECT_EQ(e.sa->get_field<uint16_t>(URGENT), 0x0304);

    // SNDWND isn't in the header; it is stored in the record, cut to 16 bits, so 0x12345 reads
    // back as 0x2345.
    eng.set_field(SNDWND, 0x12345);  // record only, 16 bits
    EXPECT_EQ(eng.get_field(SNDWND), 0x2345u);
    eng.set_field(IRS, 42);
    EXPECT_EQ(e.sa->get_field<uint32_t>(IRS), 42u);

    // 0x103 is taken as ESTABLISHED with no error; the higher bits are dropped.
    eng.set_field(STATE, 0x103);
    EXPECT_EQ(eng.get_field(STATE), static_cast<uint64_t>(qtcp::ESTABLISHED));
    EXPECT_EQ(eng.get_status(), 0u);

    // Each of these is refused: state 10, the MTU, and reading the checksum or the timeout through
    // the engine.
    const std::vector<std::function<void()>> refused = {
        [&] { eng.set_field(STATE, 10); },
        [&] { eng.set_field(MTU, 1); },
        [&] { EXPECT_EQ(eng.get_field(CHECKSUM), 0u); },
        [&] { EXPECT_EQ(eng.get_field(TCPTIMEOUT), 0u); },
    };
    for (const auto& call : refused) {
        // The status is cleared before each call, so each refusal is checked on its own and not
        // left over from the one before.
        eng.update_status(0);
        call();
        // The top 16 bits of the status hold the protocol TCPP in their high byte and the error 5
        // in their low byte.
        EXPECT_EQ(eng.get_status() >> 16, (uint32_t{TCPP} << 8) | 5u);
    }
    // The refused calls changed nothing: the state stays ESTABLISHED and the record's MTU stays
    // 1500.
    EXPECT_EQ(eng.get_field(STATE), static_cast<uint64_t>(qtcp::ESTABLISHED));
    EXPECT_EQ(e.sa->get_field<uint32_t>(MTU), 1500u);
}

TEST(TcpEngine, FieldsOfASegment) {
    engine_on_record e(qtcp::ESTABLISHED);
    // Byte 12 is 0x5F, so its low nibble is set; all six control bits are set, and the window is
    // 0x1234.
    bytes s = segment(0x3F, 0x80000000, 7, 0, 0x5F, false, 0x1234);
    EXPECT_EQ(e.eng->get_field(SEQNUM, s), 0x80000000u);
    EXPECT_EQ(e.eng->get_field(ACKNUM, s), 7u);
    // Only the high nibble of byte 12 is the data offset, so 0x5F reads back as 5.
    EXPECT_EQ(e.eng->get_field(OFFSET, s), 5u);
    EXPECT_EQ(e.eng->get_field(FLAGS, s), 0x3Fu);
    EXPECT_EQ(e.eng->get_field(RCVWINDOW, s), 0x1234u);
    EXPECT_EQ(e.eng->get_field(SOURCE, s), 0x3039u);
    EXPECT_EQ(e.eng->get_status(), 0u);
    // A segment too short for the field: error, no read beyond it.
    bytes short_seg = s.extract(0, 6);
    EXPECT_EQ(e.eng->get_field(SEQNUM, short_seg), 0u);
    EXPECT_EQ(error_of(e.eng->get_status()), 33u);
}

// ---------------------------------------------------------------- options

TEST(TcpEngine, OptionLayouts) {
    engine_on_record e(qtcp::ESTABLISHED);
    qtcp& eng = *e.eng;
    bytes mss = hex("05B4"), ws = hex("07"), none;
    // MSS is written as kind 2, length 4 and the two value bytes. The header grows from 20 to 24
    // bytes, and the data offset becomes 6.
    eng.add_option(qtcp::MSS, mss);
    bytes h = eng.get_hdr();
    ASSERT_EQ(h.get_size(), 24u);
    EXPECT_EQ(h[12], 0x60);
    EXPECT_EQ(h.extract(20, 4), hex("020405B4"));
    // The window-scale option is kind 3, length 3 and one value byte, making 27 bytes. 27 / 4
    // rounds down to 6 words, so the offset nibble doesn't change.
    eng.add_option(qtcp::WSOPT, ws);
    h = eng.get_hdr();
    ASSERT_EQ(h.get_size(), 27u);
    EXPECT_EQ(h[12], 0x60);  // whole words only: callers align with NOP
    auto out = std::make_shared<bytes>();
    auto in = ptr(hex("DEADBEEF"));
    // On sending, the 27-byte header is padded with one zero byte to 28, a whole number of words,
    // and the payload follows at byte 28.
    eng.encap_packet(in, out);
    ASSERT_EQ(out->get_size(), 32u);  // a 28-byte header, zero-padded
    EXPECT_EQ(out->extract(20, 8), hex("020405B4"
                                       "03030700"));
    EXPECT_EQ(out->extract(28, 4), hex("DEADBEEF"));

    // The option set of a common SYN: MSS, SACK permitted, timestamps, NOP, window scale.
    engine_on_record f(qtcp::SYN_SENT);
    // Timestamp value 1 and echo reply 0, eight bytes written after kind 8 and length 10.
    bytes ts = hex("0000000100000000");
    f.eng->add_option(qtcp::MSS, mss);
    f.eng->add_option(qtcp::SACKPERM, ws);  // the value is not used
    f.eng->add_option(qtcp::TSOPT, ts);
    f.eng->add_option(qtcp::NOP, none);
    f.eng->add_option(qtcp::WSOPT, ws);
    h = f.eng->get_hdr();
    // 4 + 2 + 10 + 1 + 3 = 20 option bytes give a 40-byte header, 10 words, so byte 12 is 0xA0.
    ASSERT_EQ(h.get_size(), 40u);
    EXPECT_EQ(h[12], 0xA0);
    EXPECT_EQ(h.extract(20, 20), hex("020405B4"
                                     "0402"
                                     "080A"
                                     "00000001"
                                     "00000000"
                                     "01"
                                     "030307"));
    f.eng->add_option(qtcp::SACK, ws);  // appends nothing
    f.eng->add_option(qtcp::EOL, ws);   // 00, the value is not used
    EXPECT_EQ(f.eng->get_hdr().extract(40, 1), hex("00"));
    // SACK added no bytes and EOL added one, so the header is 41 bytes with no error.
    EXPECT_EQ(f.eng->get_hdr().get_size(), 41u);
    EXPECT_EQ(f.eng->get_status(), 0u);
}

TEST(TcpEngine, RefusedOptions) {
    engine_on_record e(qtcp::ESTABLISHED);
    bytes v = hex("0102");
    // Option kind 7 isn't one the engine builds; it is refused with error 5 and the header is left
    // at 20 bytes.
    e.eng->add_option(static_cast<qtcp::tcpopt_t>(7), v);
    EXPECT_EQ(error_of(e.eng->get_status()), 5u);
    EXPECT_EQ(e.eng->get_hdr().get_size(), 20u);
    // 40 option bytes fit; one more would take the header beyond what the data offset says.
    bytes ts = hex("0000000100000002");
    // Each timestamp option takes 10 bytes, so four of them make 40 option bytes and a 60-byte
    // header with offset 15, the largest a 4-bit offset can express.
    for (int i = 0; i < 4; ++i) e.eng->add_option(qtcp::TSOPT, ts);
    // The status is cleared so that the check below sees only what the NOP that follows does.
    e.eng->update_status(0);
    EXPECT_EQ(e.eng->get_hdr().get_size(), 60u);
    EXPECT_EQ(e.eng->get_hdr()[12], 0xF0);
    // One more byte would make 61, beyond what offset 15 can describe, so even a one-byte NOP is
    // refused and the header stays at 60 bytes with 0xF0.
    e.eng->add_option(qtcp::NOP, v);
    EXPECT_EQ(error_of(e.eng->get_status()), 5u);
    EXPECT_EQ(e.eng->get_hdr().get_size(), 60u);
    EXPECT_EQ(e.eng->get_hdr()[12], 0xF0);
}

// ---------------------------------------------------------------- encapsulation

TEST(TcpEngine, EncapsulatesAPayload) {
    engine_on_record e(qtcp::ESTABLISHED, 1000);
    auto in = ptr(bytes(100));
    // The payload is i * 7 for each byte, so a misplaced or reordered byte would show in the
    // compare below.
    for (uint32_t i = 0; i < 100; ++i) (*in)[i] = static_cast<uint8_t>(i * 7);
    auto out = std::make_shared<bytes>();
    e.eng->encap_packet(in, out);
    ASSERT_EQ(out->get_size(), 120u);
    EXPECT_EQ(be(*out, 4, 4), 1000u);
    // In ESTABLISHED the sent segment carries ACK (0x10), although the record's flags are 0.
    EXPECT_EQ((*out)[13] & 0x10, 0x10);
    EXPECT_EQ(out->extract(20, 100), *in);
    EXPECT_EQ(ones_sum(*out), 0xFFFF);  // the segment alone: no pseudo-header
    // The engine's checksum over a segment that already holds a right checksum comes out as 0000.
    EXPECT_EQ(e.eng->checksum(TCP, DECAP, *out, 0), hex("0000"));
    // Sending moves SEQNUM on by the payload length, 1000 + 100 = 1100, in the record and the
    // template alike, so the next segment starts at 1100.
    EXPECT_EQ(e.eng->get_field(SEQNUM), 1100u);
    EXPECT_EQ(be(e.eng->get_hdr(), 4, 4), 1100u);
    EXPECT_EQ(e.eng->get_status(), 0u);
    // The template's ACK bit is set only in the copy that was sent.
    EXPECT_EQ(e.eng->get_hdr()[13], 0x00);
}

TEST(TcpEngine, ControlBitsAndStatusByState) {
    // One row per state: the record's flags before sending, byte 13 of the sent segment, the
    // expected error, whether the payload is carried, and the record's flags after sending.
    struct row {
        int state;
        uint8_t record_flags;
        uint8_t byte13;
        uint32_t error;
        bool payload;
        uint8_t flags_after;
    };
    // For example, SYN_SENT sends SYN+ACK (0x12) and leaves 0x02 in the record. CLOSED with RST in
    // the record sends 0x14 with error 16. LISTEN, LAST_ACK and the unknown state 12 send a bare
    // ACK with error 5.
    const row rows[] = {
        {qtcp::LISTEN, 0, 0x10, 5, false, 0},
        {qtcp::SYN_SENT, 0, 0x12, 0, false, 0x02},
        {qtcp::SYN_RECEIVED, 0, 0x12, 0, false, 0x12},
        {qtcp::ESTABLISHED, 0, 0x10, 0, true, 0},
        {qtcp::FIN_WAIT_1, 0, 0x11, 0, false, 0x01},
        {qtcp::FIN_WAIT_2, 0, 0x11, 0, false, 0x01},
        {qtcp::CLOSE_WAIT, 0, 0x11, 0, false, 0x11},
        {qtcp::LAST_ACK, 0, 0x10, 5, false, 0},
        {qtcp::TIME_WAIT, 0, 0x10, 0, false, 0x10},
        {qtcp::CLOSED, 0x04, 0x14, 16, false, 0},
        {12, 0, 0x10, 5, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.state);
        auto sa = std::make_shared<qtcpsa>([&] {
            qtcpsa::params p = ports(1000);
            p.flags = r.record_flags;
            // Window 0, as a generator record uses; it doesn't affect what is sent.
            p.window = 0;
            return p;
        }());
        qvtest::stderr_capture captured;
        qtcp eng(static_cast<S>(r.state), sa);
        // Reading the captured text drains the constructor's report for states outside the three
        // it accepts, so only the send itself is under test.
        captured.text();
        auto in = ptr(hex("0102030405"));
        auto out = std::make_shared<bytes>();
        eng.encap_packet(in, out);
        // The segment is produced in every state.
        ASSERT_EQ(out->get_size(), r.payload ? 25u : 20u);
        EXPECT_EQ((*out)[13], r.byte13);
        EXPECT_EQ(ones_sum(*out), 0xFFFF);
        EXPECT_EQ(error_of(eng.get_status()), r.error);
        if (r.error) {
            EXPECT_EQ(status_protocol(eng.get_status()), uint32_t{TCPP});
        }
        EXPECT_EQ(sa->get_field<uint8_t>(FLAGS), r.flags_after);
        // The sequence number moves on only when the payload was carried: 1000 + 5 gives 1005, and
        // it stays 1000 otherwise.
        EXPECT_EQ(sa->get_field<uint32_t>(SEQNUM), r.payload ? 1005u : 1000u);
        EXPECT_EQ(eng.get_field(STATE), static_cast<uint64_t>(r.state));  // encapsulation never moves it
    }
}

TEST(TcpEngine, ShortTemplateStillGivesAWholeHeader) {
    engine_on_record e(qtcp::ESTABLISHED);
    bytes tiny = hex("1234");
    // The two-byte template replaces the whole header, and get_hdr hands it back unchanged.
    e.eng->set_hdr(tiny);
    EXPECT_EQ(e.eng->get_hdr(), tiny);
    auto in = ptr(hex("AA"));
    auto out = std::make_shared<bytes>();
    e.eng->encap_packet(in, out);
    // Sending with it gives error 5, but the output is still the two template bytes padded to a
    // 20-byte header plus the one payload byte, 21 bytes in all, with a valid checksum.
    EXPECT_EQ(error_of(e.eng->get_status()), 5u);
    ASSERT_EQ(out->get_size(), 21u);
    EXPECT_EQ(out->extract(0, 2), tiny);
    EXPECT_EQ(ones_sum(*out), 0xFFFF);
}

// ---------------------------------------------------------------- decapsulation

// One received segment per row, on an engine in `state` with RCV.NXT 100 and the
// given RCV.WND. Output "keep" means the caller's array is left as it was.
TEST(TcpEngine, StateAndAcceptabilityTable) {
    // KEEP: the output array still holds its 0xEE marker. EMPTY: the engine cleared it. PAYLOAD:
    // it holds exactly the segment's data bytes.
    enum out_t { KEEP, EMPTY, PAYLOAD };
    struct row {
        const char* what;
        int state;
        uint16_t rcv_wnd;
        uint8_t bits;
        uint32_t seq;
        uint32_t len;
        uint8_t byte12;
        int state_after;
        uint32_t error;
        out_t out;
        int flags_after;  // record FLAGS afterwards, -1: not looked at
    };
    // Control bit values as they sit in byte 13: ACK 0x10, SYN 0x02, FIN 0x01, RST 0x04, PSH 0x08.
    const uint8_t A = 0x10, SY = 0x02, F = 0x01, R = 0x04, P = 0x08;
    // With RCV.NXT 100 and RCV.WND 10 the window is 100..109. Seq 98 with length 5 covers 98..102,
    // and its last byte 102 lies inside, so it is accepted. Seq 109 starts inside. Seq 110 starts
    // past the end, and 90..94 ends before 100; both give error 15. An empty segment passes when
    // SEQ-1 lies in the window: 110 gives 109, accepted, while 99 gives 98, refused. With a zero
    // window, data at 70000 is accepted, but an empty segment only at exactly 100.
    const row rows[] = {
        {"listen, SYN", qtcp::LISTEN, 10, SY, 5000, 0, 0x50, qtcp::SYN_RECEIVED, 0, KEEP, -1},
        {"listen, no SYN", qtcp::LISTEN, 10, A, 5000, 0, 0x50, qtcp::LISTEN, 14, KEEP, -1},
        {"syn-sent", qtcp::SYN_SENT, 10, SY | A, 5000, 0, 0x50, qtcp::SYN_SENT, 5, KEEP, -1},
        {"fin-wait-1", qtcp::FIN_WAIT_1, 10, A, 100, 0, 0x50, qtcp::FIN_WAIT_1, 5, KEEP, -1},
        {"syn-received, ACK", qtcp::SYN_RECEIVED, 10, A, 100, 0, 0x50, qtcp::ESTABLISHED, 0, KEEP, -1},
        {"syn-received, no ACK", qtcp::SYN_RECEIVED, 10, P, 100, 0, 0x50, qtcp::SYN_RECEIVED, 0, KEEP, -1},
        {"established, FIN", qtcp::ESTABLISHED, 10, F | A, 100, 3, 0x50, qtcp::CLOSE_WAIT, 0, KEEP, -1},
        {"established, RST", qtcp::ESTABLISHED, 10, R, 100, 0, 0x50, qtcp::CLOSE_WAIT, 0, KEEP, -1},
        {"established, no ACK", qtcp::ESTABLISHED, 10, P, 100, 3, 0x50, qtcp::ESTABLISHED, 0, EMPTY, -1},
        {"fin-wait-2, ACK", qtcp::FIN_WAIT_2, 10, A, 100, 0, 0x50, qtcp::TIME_WAIT, 0, KEEP, -1},
        {"fin-wait-2, no ACK", qtcp::FIN_WAIT_2, 10, P, 100, 0, 0x50, qtcp::FIN_WAIT_2, 0, KEEP, -1},
        {"close-wait", qtcp::CLOSE_WAIT, 10, P, 1, 0, 0x50, qtcp::LAST_ACK, 0, KEEP, 0x11},
        {"last-ack, ACK", qtcp::LAST_ACK, 10, A, 100, 0, 0x50, qtcp::CLOSED, 0, KEEP, 0},
        {"last-ack, no ACK", qtcp::LAST_ACK, 10, P, 100, 0, 0x50, qtcp::LAST_ACK, 0, KEEP, 0x08},
        {"time-wait", qtcp::TIME_WAIT, 10, 0, 1, 0, 0x50, qtcp::CLOSED, 0, KEEP, -1},
        {"closed", qtcp::CLOSED, 10, A, 100, 0, 0x50, qtcp::CLOSED, 0, KEEP, 0},
        {"unknown state", 12, 10, A, 100, 0, 0x50, 12, 5, KEEP, -1},
        // Acceptability with RCV.NXT 100, RCV.WND 10.
        {"last byte in window", qtcp::ESTABLISHED, 10, A, 98, 5, 0x50, qtcp::ESTABLISHED, 0, PAYLOAD, -1},
        {"first byte in window", qtcp::ESTABLISHED, 10, A, 109, 5, 0x50, qtcp::ESTABLISHED, 0, PAYLOAD, -1},
        {"beyond window", qtcp::ESTABLISHED, 10, A, 110, 5, 0x50, qtcp::ESTABLISHED, 15, EMPTY, -1},
        {"wholly before window", qtcp::ESTABLISHED, 10, A, 90, 5, 0x50, qtcp::ESTABLISHED, 15, EMPTY, -1},
        {"empty, SEQ-1 in window", qtcp::ESTABLISHED, 10, A, 110, 0, 0x50, qtcp::ESTABLISHED, 0, KEEP, -1},
        {"empty, before window", qtcp::ESTABLISHED, 10, A, 99, 0, 0x50, qtcp::ESTABLISHED, 15, EMPTY, -1},
        // A closed window takes every data segment, and an empty one only at RCV.NXT.
        {"zero window, data", qtcp::ESTABLISHED, 0, A, 70000, 4, 0x50, qtcp::ESTABLISHED, 0, PAYLOAD, -1},
        {"zero window, empty at RCV.NXT", qtcp::ESTABLISHED, 0, A, 100, 0, 0x50, qtcp::ESTABLISHED, 0, KEEP,
         -1},
        {"zero window, empty elsewhere", qtcp::ESTABLISHED, 0, A, 101, 0, 0x50, qtcp::ESTABLISHED, 15, EMPTY,
         -1},
        // Reserved bits: bits 3..1 of byte 12 and 7..6 of byte 13; bit 0 of byte 12 may be set.
        {"reserved 0x52", qtcp::ESTABLISHED, 10, A, 100, 2, 0x52, qtcp::ESTABLISHED, 17, EMPTY, -1},
        {"nonce bit 0x51", qtcp::ESTABLISHED, 10, A, 100, 2, 0x51, qtcp::ESTABLISHED, 0, PAYLOAD, -1},
        {"reserved 0x80 in flags", qtcp::ESTABLISHED, 10, 0x80 | A, 100, 2, 0x50, qtcp::ESTABLISHED, 17,
         EMPTY, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto sa = std::make_shared<qtcpsa>([&] {
            qtcpsa::params p = ports(100);
            p.direction = DECAP;
            // The record starts with PSH (0x08), so a row can tell whether the engine rewrote
            // FLAGS: close-wait leaves FIN+ACK 0x11, last-ack with ACK clears it to 0, and
            // last-ack without ACK keeps 0x08.
            p.flags = 0x08;
            p.window = r.rcv_wnd;
            return p;
        }());
        qvtest::stderr_capture captured;
        qtcp eng(static_cast<S>(r.state), sa);
        captured.text();
        // Each segment acknowledges 777 with window 4096, so an accepted segment's effect on the
        // send variables is recognisable below.
        const bytes seg = segment(r.bits, r.seq, 777, r.len, r.byte12);
        auto in = ptr(seg);
        auto out = ptr(hex("EE"));
        eng.decap_packet(in, out);
        EXPECT_EQ(eng.get_field(STATE), static_cast<uint64_t>(r.state_after));
        EXPECT_EQ(error_of(eng.get_status()), r.error);
        // Decapsulation reads the input without altering it, whatever the outcome.
        EXPECT_EQ(*in, seg);  // the caller's input is never changed
        switch (r.out) {
            case KEEP:
                EXPECT_EQ(*out, hex("EE"));
                break;
            case EMPTY:
                EXPECT_TRUE(out->empty());
                break;
            case PAYLOAD:
                EXPECT_EQ(*out, seg.extract(20, r.len));
                break;
        }
        if (r.flags_after >= 0) {
            EXPECT_EQ(sa->get_field<uint8_t>(FLAGS), r.flags_after);
        }
        if (r.out == PAYLOAD) {
            // An accepted segment moves RCV.NXT to seq + len (98 + 5 = 103). SND.UNA and SND.NXT
            // take the segment's acknowledgement 777, and SND.WND takes its window 4096.
            EXPECT_EQ(sa->get_field<uint32_t>(RCVNXT), r.seq + r.len);
            EXPECT_EQ(sa->get_field<uint32_t>(SNDUNA), 777u);
            EXPECT_EQ(sa->get_field<uint32_t>(SNDNXT), 777u);
            EXPECT_EQ(sa->get_field<uint16_t>(SNDWND), 4096);
        } else if (r.state == qtcp::ESTABLISHED && r.error) {
            // A refused segment leaves the sequence variables alone.
            EXPECT_EQ(sa->get_field<uint32_t>(RCVNXT), 100u);
            EXPECT_EQ(sa->get_field<uint32_t>(SNDUNA), 0u);
        }
    }
}

// Malformed or damaged segments: an error status and an empty output, nothing
// read beyond the segment, no state or record change.
TEST(TcpEngine, MalformedSegments) {
    // A valid 28-byte segment: 20 header bytes and 8 payload bytes. The rows below damage copies
    // of it.
    const bytes good = segment(0x10, 100, 1, 8);
    struct row {
        const char* what;
        bytes seg;
        uint32_t error;
    };
    bytes deep = good;
    // Offset 15 claims 60 header bytes, but the segment has only 28.
    deep[12] = 0xF0;  // a 60-byte header in a 28-byte segment
    bytes low = good;
    low[12] = 0x40;  // data offset 4
    const row rows[] = {
        {"empty", bytes(), 33},
        {"one byte", hex("50"), 33},
        {"19 bytes", good.extract(0, 19), 33},
        {"header beyond the segment", deep, 33},
        {"data offset below 5", low, 33},
        {"checksum altered", segment(0x10, 100, 1, 8, 0x50, true), 13},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh engine for each row, so a damaged segment can't inherit state or status from the
        // previous row.
        engine_on_record e(qtcp::ESTABLISHED, 100, DECAP);
        auto in = ptr(r.seg);
        // The output is pre-filled, so the check below shows the engine actually cleared it.
        auto out = ptr(hex("EEEE"));
        e.eng->decap_packet(in, out);
        EXPECT_TRUE(out->empty());
        EXPECT_EQ(error_of(e.eng->get_status()), r.error);
        EXPECT_EQ(status_protocol(e.eng->get_status()), uint32_t{TCPP});
        EXPECT_EQ(e.eng->get_field(STATE), static_cast<uint64_t>(qtcp::ESTABLISHED));
        EXPECT_EQ(e.sa->get_field<uint32_t>(RCVNXT), 100u);
    }
    // A null input is an empty segment.
    engine_on_record e(qtcp::LISTEN);
    // Both pointers are null: the input is treated as an empty segment, and the engine supplies an
    // output array.
    bytes_ptr none, out;
    e.eng->decap_packet(none, out);
    ASSERT_TRUE(out);
    EXPECT_EQ(error_of(e.eng->get_status()), 33u);
}

TEST(TcpEngine, StatusReflectsTheLastSegmentOnly) {
    engine_on_record e(qtcp::LISTEN, 1, DECAP);
    auto no_syn = ptr(segment(0x10, 5000, 0, 0));
    auto out = std::make_shared<bytes>();
    // LISTEN without SYN gives error 14 and stays in LISTEN.
    e.eng->decap_packet(no_syn, out);
    EXPECT_EQ(error_of(e.eng->get_status()), 14u);
    auto syn = ptr(segment(0x02, 5000, 0, 0));
    e.eng->decap_packet(syn, out);
    // The SYN then leaves a status of 0. The status is replaced for each segment instead of
    // keeping the earlier error, and the engine moves to SYN_RECEIVED.
    EXPECT_EQ(e.eng->get_status(), 0u);
    EXPECT_EQ(e.eng->get_field(STATE), static_cast<uint64_t>(qtcp::SYN_RECEIVED));
}

// ---------------------------------------------------------------- sequence numbers across packets

TEST(TcpEngine, HandshakeAndDataCarryNumbersThroughTheRecord) {
    // Server side: LISTEN, receives SYN 5000, answers SYN+ACK, receives the ACK and data.
    auto sa = std::make_shared<qtcpsa>(ports(9000));
    qtcp server(qtcp::LISTEN, sa);
    auto out = std::make_shared<bytes>();
    auto syn = ptr(segment(0x02, 5000, 0, 0));
    // The SYN records IRS 5000 and sets ACKNUM to 5001 in the record and the template; RCV.NXT is
    // still 5000 at this point.
    server.decap_packet(syn, out);
    EXPECT_EQ(server.get_field(STATE), static_cast<uint64_t>(qtcp::SYN_RECEIVED));
    EXPECT_EQ(sa->get_field<uint32_t>(IRS), 5000u);
    EXPECT_EQ(sa->get_field<uint32_t>(ACKNUM), 5001u);
    EXPECT_EQ(be(server.get_hdr(), 8, 4), 5001u);
    EXPECT_EQ(sa->get_field<uint32_t>(RCVNXT), 5000u);

    auto none = std::make_shared<bytes>();
    out = std::make_shared<bytes>();
    // An empty payload in SYN_RECEIVED sends SYN+ACK from the record's initial sequence 9000,
    // acknowledging 5001.
    server.encap_packet(none, out);
    EXPECT_EQ((*out)[13], 0x12);       // SYN, ACK
    EXPECT_EQ(be(*out, 4, 4), 9000u);  // ISN of the record
    EXPECT_EQ(be(*out, 8, 4), 5001u);  // acknowledges the SYN

    auto ack = ptr(segment(0x10, 5001, 9001, 0));
    out = std::make_shared<bytes>();
    // The ACK of 9001 completes the handshake: ESTABLISHED, SND.NXT 9001, and RCV.NXT 5001.
    server.decap_packet(ack, out);
    EXPECT_EQ(server.get_field(STATE), static_cast<uint64_t>(qtcp::ESTABLISHED));
    EXPECT_EQ(sa->get_field<uint32_t>(SNDNXT), 9001u);
    EXPECT_EQ(sa->get_field<uint32_t>(RCVNXT), 5001u);

    auto data = ptr(segment(0x18, 5001, 9001, 12));
    out = std::make_shared<bytes>();
    // Twelve data bytes at 5001 fall inside the default window 1500. They come out as the payload,
    // RCV.NXT becomes 5013, and SND.UNA 9001.
    server.decap_packet(data, out);
    EXPECT_EQ(server.get_status(), 0u);
    EXPECT_EQ(*out, data->extract(20, 12));
    EXPECT_EQ(sa->get_field<uint32_t>(RCVNXT), 5013u);
    EXPECT_EQ(sa->get_field<uint32_t>(SNDUNA), 9001u);
}

TEST(TcpEngine, SequenceNumbersCarryOverToAFreshEngine) {
    // As the testbench does: a fresh engine per packet on a copy of the flow's
    // record, whose updated record is taken back with get_security.
    auto flow = std::make_shared<qtcpsa>([&] {
        qtcpsa::params p = ports(1000);
        p.window = 0;
        p.timeout = 0xFFFFF;
        return p;
    }());
    // Lengths 10, 0 and 33 must give sequence numbers 1000, 1010 and 1010, ending at 1043.
    uint32_t expect_seq = 1000;
    for (uint32_t len : {10u, 0u, 33u}) {
        // Each packet gets a new engine on a copy of the current flow record, so the numbers can
        // only carry over through the record returned below.
        auto copy = std::make_shared<qtcpsa>(flow);
        qtcp eng(qtcp::ESTABLISHED, copy);
        auto in = ptr(bytes(len));
        auto out = std::make_shared<bytes>();
        eng.encap_packet(in, out);
        EXPECT_EQ(be(*out, 4, 4), expect_seq);
        expect_seq += len;
        std::shared_ptr<qtcpsa> back;
        // get_security hands back the engine's record, whose SEQNUM has moved on by the payload
        // just sent. It becomes the flow record for the next packet.
        eng.get_security(back);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->get_field<uint32_t>(SEQNUM), expect_seq);
        flow = back;
    }
    // The receiving side on a generator record (window 0) takes every data segment
    // and moves RCV.NXT along.
    auto rx = std::make_shared<qtcpsa>([&] {
        qtcpsa::params p;
        p.direction = DECAP;
        p.source = 443;
        p.destination = 80;
        p.seqnum = 1000;
        p.acknum = 0;
        p.window = 0;
        p.timeout = 0xFFFFF;
        return p;
    }());
    qtcp receiver(qtcp::ESTABLISHED, rx);
    // With window 0 every data segment is accepted, whatever RCV.NXT is: 1000, 1010 and 1043 give
    // RCV.NXT 1010, 1020 and 1053, although 1043 doesn't follow on from 1020.
    for (uint32_t seq : {1000u, 1010u, 1043u}) {
        auto in = ptr(segment(0x10, seq, 1, 10));
        auto out = std::make_shared<bytes>();
        receiver.decap_packet(in, out);
        EXPECT_EQ(receiver.get_status(), 0u);
        EXPECT_EQ(rx->get_field<uint32_t>(RCVNXT), seq + 10);
    }
}

TEST(TcpEngine, WindowEndTakenWithoutWrap) {
    // RCV.NXT + RCV.WND beyond 2^32 is not reduced; the sequence numbers are
    // compared as plain unsigned values.
    auto sa = std::make_shared<qtcpsa>([&] {
        qtcpsa::params p = ports(0xFFFFFFFA);
        p.direction = DECAP;
        p.window = 10;
        return p;
    }());
    qtcp eng(qtcp::ESTABLISHED, sa);
    struct row {
        uint32_t seq, len, error;
    };
    // The window end 0xFFFFFFFA + 10 is kept as 0x100000004. 0xFFFFFFFE..0x1 lies within it.
    // 0xFFFFFFF0 with length 12 ends at 0xFFFFFFFB, inside. Seq 2 is below 0xFFFFFFFA as a plain
    // number, so it is refused with 15.
    for (const row& r : {row{0xFFFFFFFE, 4, 0}, row{0xFFFFFFF0, 12, 0}, row{2, 1, 15}}) {
        // RCV.NXT is reset before each row, because an accepted segment moves it along.
        sa->set_field<uint32_t>(RCVNXT, 0xFFFFFFFA);
        auto in = ptr(segment(0x10, r.seq, 1, r.len));
        auto out = std::make_shared<bytes>();
        eng.decap_packet(in, out);
        EXPECT_EQ(error_of(eng.get_status()), r.error) << r.seq;
    }
}

// ---------------------------------------------------------------- payload files

TEST(TcpEngine, PayloadFiles) {
    std::string in_name = "tcp_payload_in.bin", out_name = "tcp_payload_out.bin";
    {
        std::ofstream f(in_name, std::ios::binary);
        // The input file holds five bytes, HELLO; the single-array send below reads from it.
        f << "HELLO";
    }
    auto sa = std::make_shared<qtcpsa>([&] {
        qtcpsa::params p = ports(1);
        p.window = 0;
        return p;
    }());
    // The third argument names the payload file the engine reads from when it sends.
    qtcp tx(qtcp::ESTABLISHED, sa, in_name);
    // The two-array form protects its input alone, also with a payload file:
    // a caller that read the file already gets exactly those bytes protected.
    auto in = ptr(bytes("AB", BIG, true));
    auto out = std::make_shared<bytes>();
    // The caller's two bytes AB are sent from sequence 1, so SEQNUM moves to 3.
    tx.encap_packet(in, out);
    EXPECT_EQ(out->extract(20, out->get_size() - 20), bytes("AB", BIG, true));
    EXPECT_EQ(*in, bytes("AB", BIG, true));  // the caller's input is not replaced
    // The single-array form reads as many bytes as the packet holds from the file.
    out = ptr(bytes(3));
    tx.encap_packet(out);
    EXPECT_EQ(out->extract(20, out->get_size() - 20), bytes("HEL", BIG, true));
    EXPECT_EQ(tx.get_field(SEQNUM), 6u);

    auto rsa = std::make_shared<qtcpsa>([&] {
        qtcpsa::params p = ports(1);
        p.direction = DECAP;
        p.window = 0;
        return p;
    }());
    {
        // On the receiving side the third argument names the output file. Window 0 accepts the
        // data segment at sequence 3 even though RCV.NXT is 1.
        qtcp rx(qtcp::ESTABLISHED, rsa, out_name);
        auto got = std::make_shared<bytes>();
        rx.decap_packet(out, got);
        EXPECT_EQ(rx.get_status(), 0u);
        EXPECT_TRUE(got->empty());  // written to the file instead
    }
    // rx goes out of scope at the brace above before the file is opened and read back.
    std::ifstream f(out_name, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "HEL");
    // Both files are removed, so a later run starts with no leftover data.
    std::remove(in_name.c_str());
    std::remove(out_name.c_str());
}

TEST(TcpEngine, XmlIsTheRecords) {
    engine_on_record e(qtcp::ESTABLISHED);
    tinyxml2::XMLPrinter a, b;
    // The engine's XML is the record's XML; both are printed for DECAP and compared as text.
    e.eng->to_xml(a, DECAP);
    e.sa->to_xml(b, DECAP);
    EXPECT_STREQ(a.CStr(), b.CStr());
    EXPECT_EQ(e.sa->get_field<direction_t>(DIRECTION), DECAP);
}

// Random segments in every state, most with a valid checksum so that they reach
// the header reads: nothing is read beyond a segment (the sanitizer build checks),
// and a malformed one always gives error 33 with an empty output.
TEST(TcpEngine, RandomSegmentsInEveryState) {
    // A fixed seed gives the same 20000 segments on each run, so a failure can be reproduced.
    std::mt19937 gen(13);
    for (int i = 0; i < 20000; ++i) {
        // gen() % 10 picks among states 0..9, including those the constructor reports as unusual
        // starting points.
        const auto state = static_cast<S>(gen() % 10);
        engine_on_record e(state, gen(), DECAP);
        // A third of the records get a zero receive window, so both acceptability rules are
        // exercised.
        e.sa->set_field<uint16_t>(RCVWND, static_cast<uint16_t>(gen() % 3 == 0 ? 0 : gen()));
        // Sizes from 0 to 71 bytes cover segments shorter than the header, exactly 20 bytes, and
        // headers with options.
        bytes seg(gen() % 72);
        for (uint8_t& b : seg) b = static_cast<uint8_t>(gen());
        // Three in four segments of at least 18 bytes get a right checksum. The checksum bytes are
        // zeroed first, so the complement of the sum is taken over the rest of the segment.
        if (seg.get_size() >= 18 && gen() % 4 != 0) {
            seg[16] = seg[17] = 0;
            const uint16_t sum = static_cast<uint16_t>(~ones_sum(seg));
            seg[16] = static_cast<uint8_t>(sum >> 8), seg[17] = static_cast<uint8_t>(sum);
        }
        auto in = ptr(seg);
        auto out = ptr(hex("EE"));
        e.eng->decap_packet(in, out);
        // The same rule the engine is expected to keep: fewer than 20 bytes, an offset below 5, or
        // an offset reaching beyond the segment.
        const bool malformed =
            seg.get_size() < 20 || (seg[12] >> 4) < 5 || 4u * (seg[12] >> 4) > seg.get_size();
        if (malformed) {
            EXPECT_EQ(error_of(e.eng->get_status()), 33u);
            EXPECT_TRUE(out->empty());
        } else {
            EXPECT_NE(error_of(e.eng->get_status()), 33u);
            // The output is never larger than the segment, or 1 byte when the 0xEE marker was left
            // in place.
            EXPECT_LE(out->get_size(), std::max<uint32_t>(seg.get_size(), 1));
        }
        // Every header field is read from the raw random segment; the values are ignored, and what
        // matters is that no read goes past the segment's end.
        for (field_t f : {SOURCE, DESTINATION, SEQNUM, ACKNUM, OFFSET, FLAGS, RCVWINDOW, CHECKSUM, URGENT})
            e.eng->get_field(f, seg);
    }
}
