// The execution unit: a round trip through it for every built kind, records
// stored back across packets and units, received packets finding their flow
// (SRTP by SSRC, MACsec by addresses, tags and association number, WiMAX by
// connection identifier, 802.11 by addresses and key ID), the packets it answers
// with an error status, output cut at the buffer, and the key-mode kinds that
// sign, make key pairs, encrypt, decrypt and verify.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_run.h"
#include "genvec.h"
#include "qconfident.h"
#include "qdsa.h"
#include "qecdsa.h"
#include "qecdsaed.h"
#include "qexec.h"
#include "qicmpsa.h"
#include "qintegrity.h"
#include "qipsa.h"
#include "qipsecsa.h"
#include "qltesa.h"
#include "qmacsec.h"
#include "qmemblobsa.h"
#include "qrsa.h"
#include "qsrtp.h"
#include "qstatus.h"
#include "qtcpsa.h"
#include "qtls.h"
#include "qudpsa.h"
#include "qwifi.h"
#include "qwimax.h"
#include "testbench_common.h"

using namespace Quorvex;
using namespace Quorvex::InterfaceVx;
using namespace tbtest;

namespace {

// One logger, made on the first call, is shared by every unit built through make_unit. They all
// write to tb_exec.log.
std::shared_ptr<qlogger>& unit_logger() {
    static auto logger = make_logger("tb_exec.log");
    return logger;
}

// The arguments are the random seed, the shared logger, the time unit text, and three delay texts.
// The delay test passes those three as read, compute and write; here all three are "0" and the
// unit text is "us".
qexec make_unit(uint64_t seed = 3) { return qexec(seed, unit_logger(), "us", "0", "0", "0"); }

// The unit's status and the output bytes copied out of the buffer after one packet.
struct ran {
    uint32_t status;
    bytes out;
};

// One packet through a unit; the output buffer is `room` bytes.
ran run_unit(qexec& unit, flow_map& flows, const std::string& name, const bytes& in, bool fwd,
             uint32_t room) {
    auto input = std::make_shared<bytes>(in);
    // The buffer holds room bytes plus one guard byte set to 0xAA. With room 0 the buffer is a
    // single byte that holds only the guard.
    std::vector<uint8_t> buffer(room + 1, 0xAA);
    unit.exec(input, reinterpret_cast<uintptr_t>(in.get_ptr()), reinterpret_cast<uintptr_t>(buffer.data()),
              room, flows, fwd, name);
    // A changed guard byte means the unit wrote more than room bytes.
    EXPECT_EQ(buffer[room], 0xAA) << "written past the output buffer";
    // get_outlen reports the whole output even when the buffer cut it, as the cut test shows. The
    // copy is therefore capped at room: an 18-byte output in a 12-byte buffer yields 12 bytes
    // here.
    const uint32_t n = std::min(unit.get_outlen(), room);
    return {unit.get_status(), bytes(buffer.data(), n)};
}

// Fetches the stream's record as type T and sets its DIRECTION to dir. This lets one generated
// sending record seed both a sending and a receiving flow. If no record comes back, null is
// returned.
template <class T>
std::shared_ptr<qsecass> record_copy(qstream& s, direction_t dir) {
    std::shared_ptr<T> r;
    s.get_security(r);
    if (r) r->template set_field<direction_t>(DIRECTION, dir);
    return r;
}

// Chooses the record type from the stream's TYPE field. LTE and RLC share qltesa, and a kind with
// no case here yields a null record.
std::shared_ptr<qsecass> copy_for(qstream& s, direction_t dir) {
    switch (s.get_field<protocol_t>(TYPE)) {
        case UDPP:
            return record_copy<qudpsa>(s, dir);
        case TCPP:
            return record_copy<qtcpsa>(s, dir);
        case ICMPP:
            return record_copy<qicmpsa>(s, dir);
        case IP:
            return record_copy<qipsa>(s, dir);
        case IPSEC:
            return record_copy<qipsecsa>(s, dir);
        case INTEGRITY:
            return record_copy<qintegritysa>(s, dir);
        case CONFIDENT:
            return record_copy<qconfidentsa>(s, dir);
        case SRTP:
            return record_copy<qsrtpsa>(s, dir);
        case WIMAX:
            return record_copy<qwimaxsa>(s, dir);
        case WIFI:
            return record_copy<qwifisa>(s, dir);
        case MACSEC: {
            auto r = record_copy<qmacsecsa>(s, dir);
            // A receiving MACsec record also gets ENRECEIVE set to true, as macsec_record does for
            // every DECAP record.
            if (r && dir == DECAP) std::static_pointer_cast<qmacsecsa>(r)->set_field<bool>(ENRECEIVE, true);
            return r;
        }
        case BLOB:
            return record_copy<qmemblobsa>(s, dir);
        case LTE:
        case RLC:
            return record_copy<qltesa>(s, dir);
        case TLS:
            return record_copy<qtlsa>(s, dir);
        default:
            return nullptr;
    }
}

// A generated sending stream of one kind with its packets (input, expected).
struct sending_stream {
    // The generated flow whose record seeds the test flows.
    std::shared_ptr<qstream> stream;
    // Each pair holds a packet's input and the generator's expected output; the expected output
    // may be empty.
    std::vector<std::pair<bytes, bytes>> packets;
};

// Wraps protocol and security into a scenario of one stream with three packets of 16 to 80 data
// bytes, then runs the generator with seed. Only the closing </protocol></stream> is appended, so
// protocol must leave its element open and security must close itself.
sending_stream generated(const std::string& protocol, const std::string& security, uint64_t seed) {
    auto data = generate("<stream number=\"1\" packets=\"3\" datalen=\"16..80\">" + protocol + security +
                             "</protocol></stream>",
                         seed);
    sending_stream s;
    // Only the first flow and the first packet list are used; the scenario asks for one stream.
    s.stream = data->get_flows().begin()->second;
    const qdata::packet_map lists = data->get_packets();
    for (auto& p : lists.begin()->second) {
        bytes_ptr in, exp;
        // INPUT is what the packet carries, and EXPECT is the output the generator's own engine
        // produced for it.
        p->get_data(INPUT, in);
        p->get_data(EXPECT, exp);
        s.packets.emplace_back(*in, *exp);
    }
    return s;
}

// Hand-made sending streams of the kinds the generator does not draw.
sending_stream integrity_stream() {
    // An HMAC-SHA2-256 record with a 16-byte key and an empty IV. The packets carry no expected
    // output, so the round trip checks only that receiving answers consistently with sending.
    auto key = std::make_shared<bytes>("000102030405060708090A0B0C0D0E0F");
    auto iv = std::make_shared<bytes>();
    auto sa = std::make_shared<qintegritysa>(HMAC_SHA2_256, key, iv, ENC, 16, 0, 0);
    sending_stream s{std::make_shared<qstream>("integ", ENC, INTEGRITY, false, sa), {}};
    // Payloads of 4, 17 and 1 bytes.
    for (const char* text : {"61626364", "0001020304050607080910111213141516", "FF"})
        s.packets.push_back({bytes(text), {}});
    return s;
}

sending_stream confident_stream() {
    auto key = std::make_shared<bytes>("000102030405060708090A0B0C0D0E0F");
    auto iv = std::make_shared<bytes>("CAFEBABEFACEDBADDECAF888");
    // An AES-GCM record with a 16-byte key and a 12-byte IV; the remaining arguments are passed as
    // they stand.
    auto sa = std::make_shared<qconfidentsa>(AES_GCM, ENC, key, iv, 16, 8, 0, 0);
    sending_stream s{std::make_shared<qstream>("conf", ENC, CONFIDENT, false, sa), {}};
    // Every payload begins with 8 bytes that the round trip puts back in front of the sending
    // output on receipt. The rest, 17, 2 and 16 bytes, is what receiving must return.
    for (const char* text : {"A0A1A2A3A4A5A6A7"
                             "000102030405060708090A0B0C0D0E0F10",
                             "B0B1B2B3B4B5B6B7"
                             "5555",
                             "C0C1C2C3C4C5C6C7"
                             "00112233445566778899AABBCCDDEEFF"})
        s.packets.push_back({bytes(text), {}});
    return s;
}

}  // namespace

// Each row runs all its packets out through a sending flow and back in through a receiving flow on
// one unit. The received answer must equal the original payload, or the kind-specific answer for
// integrity and confidentiality.
TEST(Exec, RoundTripsThroughTheUnitForEveryBuiltKind) {
    struct row {
        const char* what;
        sending_stream s;
    };
    std::vector<row> rows = {
        {"UDP", generated("<protocol prot=\"UDPP\" dir=\"ENCAP\">", "<security name=\"udpsa\"/>", 21)},
        {"TCP", generated("<protocol prot=\"TCPP\" dir=\"ENCAP\">", "<security name=\"tcpsa\"/>", 22)},
        {"ICMP", generated("<protocol prot=\"ICMPP\" dir=\"ENCAP\">", "<security name=\"icmpsa\"/>", 23)},
        {"IP", generated("<protocol prot=\"IP\" dir=\"ENCAP\">",
                         "<security name=\"ipsa\" ver=\"IPV4\" nh=\"UDP\"/>", 24)},
        {"IPsec",
         generated("<protocol prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\">",
                   "<security name=\"ipsecsa\" ver=\"IPV6\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_CBC\" "
                   "auth=\"HMAC_SHA2_256\" icvlen=\"16\" randiv=\"false\" nat=\"false\" audit=\"false\" "
                   "arlen=\"64\"/>",
                   25)},
        {"MACsec",
         generated("<protocol prot=\"MACSEC\" dir=\"ENCAP\" replay=\"NORMAL\">",
                   "<security name=\"macsecsa\" mode=\"AES_GCM_XPN_128\" vlantag1=\"2164260964\"/>", 26)},
        {"SRTP",
         generated("<protocol prot=\"SRTP\" dir=\"ENCAP\" replay=\"NORMAL\">",
                   "<security name=\"srtpsa\" cipher=\"AES_CTR_SHA1\" mki=\"false\" ext=\"true\"/>", 27)},
        {"WiMAX", generated("<protocol prot=\"WIMAX\" dir=\"ENCAP\" replay=\"NORMAL\">",
                            "<security name=\"wimaxsa\" mode=\"OFDMA\" ci=\"true\"/>", 28)},
        {"WiMAX without encryption",
         generated("<protocol prot=\"WIMAX\" dir=\"ENCAP\" replay=\"NORMAL\">",
                   "<security name=\"wimaxsa\" cipher=\"SM4_CCM\" ec=\"false\"/>", 29)},
        {"WiFi", generated("<protocol prot=\"WIFI\" dir=\"ENCAP\" replay=\"NORMAL\">",
                           "<security name=\"wifisa\" cipher=\"AES_GCM\" framectl=\"4547\"/>", 30)},
        {"WiGig BIP", generated("<protocol prot=\"WIGIG\" dir=\"ENCAP\" replay=\"NORMAL\">",
                                "<security name=\"wifisa\" cipher=\"NULL_CIPHER\" auth=\"AES_GMAC\"/>", 31)},
        {"integrity", integrity_stream()},
        {"confidentiality", confident_stream()},
        {"memory blob",
         generated("<protocol prot=\"BLOB\" dir=\"ENCAP\">", "<security name=\"memblobsa\"/>", 26)},
        {"TLS",
         generated("<protocol prot=\"TLS\" dir=\"ENCAP\" replay=\"NORMAL\">",
                   "<security name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\" "
                   "randiv=\"false\" encthenmac=\"true\"/>",
                   28)},
        {"DTLS",
         generated("<protocol prot=\"TLS\" dir=\"ENCAP\" replay=\"NORMAL\">",
                   "<security name=\"tlsa\" ver=\"DTLS\" ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA256\" "
                   "randiv=\"false\"/>",
                   29)},
        {"LTE",
         generated("<protocol prot=\"LTE\" dir=\"UPLINK\" replay=\"NORMAL\">",
                   "<security name=\"ltesa\" cipher=\"SNOWE\" auth=\"SNOWA\" datctrl=\"1\" snlen=\"12\"/>",
                   32)},
        {"RLC AM, SUFI behind the SDU",
         generated("<protocol prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\">",
                   "<security name=\"ltesa\" cipher=\"AES_CTR\" auth=\"AES_CMAC\" datctrl=\"1\" snlen=\"12\" "
                   "poll=\"1\" hdrext=\"0\"/>",
                   33)},
        {"RLC AM without length indicator",
         generated("<protocol prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\">",
                   "<security name=\"ltesa\" cipher=\"SNOWV_GCM\" datctrl=\"1\" snlen=\"12\" hdrext=\"2\"/>",
                   34)},
        {"RLC UM",
         generated("<protocol prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\">",
                   "<security name=\"ltesa\" cipher=\"ZUCE\" auth=\"ZUCA\" datctrl=\"1\" snlen=\"7\" "
                   "ext=\"1\"/>",
                   35)},
        {"RLC STATUS", generated("<protocol prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\">",
                                 "<security name=\"ltesa\" datctrl=\"0\" pdutype=\"0\"/>", 36)},
        {"RLC RESET", generated("<protocol prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\">",
                                "<security name=\"ltesa\" datctrl=\"0\" pdutype=\"1\"/>", 37)},
        {"RLC RESET ACK", generated("<protocol prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\">",
                                    "<security name=\"ltesa\" datctrl=\"0\" pdutype=\"2\"/>", 38)},
    };
    for (row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_FALSE(r.s.packets.empty());
        // The generated stream's kind and direction decide the record type, the receiving
        // direction and the buffer size below.
        const protocol_t kind = r.s.stream->get_field<protocol_t>(TYPE);
        const direction_t tx_dir = r.s.stream->get_field<direction_t>(DIRECTION);
        // A radio bearer's direction names its link, which both ends share.
        const direction_t rx_dir = tx_dir == ENC                            ? DEC
                                   : tx_dir == UPLINK || tx_dir == DOWNLINK ? tx_dir
                                                                            : DECAP;
        // A fresh flow table per row holds "tx" and "rx". Both are built from the generated
        // stream's record, each with its own direction. One unit then runs every packet of the row
        // through both flows in turn.
        flow_map flows;
        flows["tx"] = std::make_shared<qstream>("tx", tx_dir, kind, false, copy_for(*r.s.stream, tx_dir));
        flows["rx"] = std::make_shared<qstream>("rx", rx_dir, kind, false, copy_for(*r.s.stream, rx_dir));
        qexec unit = make_unit();
        for (auto& [payload, expected] : r.s.packets) {
            // The units of these two kinds fill an output of the buffer's size.
            const uint32_t room = kind == INTEGRITY   ? 16
                                  : kind == CONFIDENT ? payload.get_size() - 8 + 16
                                                      : payload.get_size() + 512;
            ran tx = run_unit(unit, flows, "tx", payload, true, room);
            // Sending must succeed and write something before the receiving half can be checked.
            ASSERT_EQ(tx.status, 0u);
            ASSERT_FALSE(tx.out.empty());
            // The generator ran one engine over the stream: equal outputs mean
            // the unit carried the flow's state from packet to packet. (A blob's
            // nonce comes from the unit's own random source.)
            if (!expected.empty() && kind != BLOB) {
                EXPECT_EQ(tx.out.to_string(), expected.to_string());
            }

            // For most kinds the sending output is the received packet, and the original payload
            // is the expected answer.
            bytes back_in = tx.out;
            bytes want = payload;
            // Integrity receives the payload followed by the sending output, and must answer with
            // that sending output again. Confidentiality receives the 8 leading payload bytes
            // followed by the sending output, and must answer with the payload bytes after those
            // 8.
            if (kind == INTEGRITY) {
                back_in = payload;
                back_in.append(tx.out);
                want = tx.out;
            } else if (kind == CONFIDENT) {
                back_in = payload.extract(0, 8);
                back_in.append(tx.out);
                want = payload.extract(8, payload.get_size() - 8);
            }
            // Receiving uses the same buffer size as sending and fwd false, on the same unit that
            // just sent.
            ran rx = run_unit(unit, flows, "rx", back_in, false, room);
            EXPECT_EQ(rx.status, 0u) << str_status(rx.status);
            EXPECT_EQ(rx.out.to_string(), want.to_string());
        }
    }
}

TEST(Exec, AFlowOfAValueWithoutARecordTypeOfItsOwnRunsAsTls) {
    // IKEV2 and values outside the kinds have no record of their own: their
    // flows go through the TLS record and engine, with state carried over.
    for (protocol_t kind : {IKEV2, protocol_t(99)}) {
        SCOPED_TRACE(kind);
        flow_map flows;
        // The flow's record is a default-built qtlsa, whatever kind the stream is given.
        flows["f"] = std::make_shared<qstream>("f", ENCAP, kind, false, std::make_shared<qtlsa>());
        // A separate TLS engine with its own default record, a random source seeded 1, and NORMAL
        // replay computes what the unit should write. It is fed the same texts in the same order,
        // so equal second outputs also show that the unit kept the flow's state.
        auto mirror = std::make_shared<qtlsa>();
        auto rand = std::make_shared<qrand>(1);
        std::string normal = "NORMAL";
        qtls engine(rand, mirror, normal);
        qexec unit = make_unit();
        for (const char* text : {"00112233", "445566778899"}) {
            const ran tx = run_unit(unit, flows, "f", bytes(text), true, 100);
            auto in = std::make_shared<bytes>(text), out = std::make_shared<bytes>();
            engine.encap_packet(in, out);
            EXPECT_EQ(tx.status, 0u);
            EXPECT_EQ(tx.out.to_string(), out->to_string());
        }
    }
}

// Sequence numbers live in the flow's stored record. Units on different threads that share one
// flow must hand out each number once and in order.
TEST(Exec, StoredBackRecordsCarrySequenceNumbersAcrossPacketsAndUnits) {
    sending_stream esp =
        generated("<protocol prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\">",
                  "<security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" "
                  "cipher=\"AES_GCM\" icvlen=\"16\" nat=\"false\" seqnum=\"0\" audit=\"false\" "
                  "usext=\"false\" arlen=\"64\"/>",
                  31);
    // The generated record is given direction ENCAP. Its seqnum="0" makes the first packet carry
    // 1, as the later checks require.
    auto flow = std::make_shared<qstream>("esp", ENCAP, IPSEC, false, copy_for(*esp.stream, ENCAP));
    // Every packet sends the same payload, the first one generated.
    const bytes payload = esp.packets.front().first;

    // Four units on four threads, each with its own flow table holding the
    // one flow: every packet takes the next sequence number, none is lost.
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::vector<uint32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            flow_map flows{{"esp", flow}};
            qexec unit = make_unit(100 + t);
            for (int i = 0; i < kEach; ++i) {
                ran r = run_unit(unit, flows, "esp", payload, true, payload.get_size() + 512);
                ASSERT_EQ(r.status, 0u);
                // At least 28 bytes are needed before the four bytes at 24 to 27 can be read.
                ASSERT_GE(r.out.get_size(), 28u);
                // These bytes are read big-endian. In this IPv4 tunnel ESP packet, 20 bytes of
                // outer IPv4 header and a 4-byte SPI come before the 32-bit sequence number.
                seen[t].push_back(uint32_t{r.out[24]} << 24 | uint32_t{r.out[25]} << 16 |
                                  uint32_t{r.out[26]} << 8 | r.out[27]);
            }
        });
    for (auto& t : threads) t.join();

    // Sorted per thread means no unit saw an older number after a newer one. 100 distinct values
    // running from 1 to 100 mean none was reused or skipped.
    std::set<uint32_t> numbers;
    for (auto& list : seen) {
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        numbers.insert(list.begin(), list.end());
    }
    EXPECT_EQ(numbers.size(), size_t{kThreads * kEach});
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), uint32_t{kThreads * kEach});
    // The flow's stored record ends at the last number handed out, 4 × 25 = 100.
    std::shared_ptr<qipsecsa> after;
    flow->get_security(after);
    EXPECT_EQ(after->get_field<uint32_t>(SEQNUM), uint32_t{kThreads * kEach});
}

namespace {

// The packet a sending engine of kind Eng makes of payload on record tx.
template <class Eng, class Rec>
bytes sent_by(std::shared_ptr<Rec> tx, const bytes& payload) {
    auto rand = std::make_shared<qrand>(1);
    std::string normal = "NORMAL";
    Eng sender(rand, tx, normal);
    auto in = std::make_shared<bytes>(payload), packet = std::make_shared<bytes>();
    sender.encap_packet(in, packet);
    EXPECT_EQ(sender.get_status(), 0u);
    return *packet;
}

// An SRTP flow record of one SSRC.
std::shared_ptr<qsrtpsa> srtp_record(direction_t dir, uint32_t ssrc) {
    // Only direction and SSRC vary between calls. Each record uses AEAD_AES_128_GCM with a 16-byte
    // key, a 12-byte salt, a 16-byte tag, no auth key, sequence number 5 and arlen 64.
    auto key = std::make_shared<bytes>("000102030405060708090A0B0C0D0E0F");
    auto salt = std::make_shared<bytes>("A0A1A2A3A4A5A6A7A8A9AAAB");
    // The lambda captures key and salt by reference and is called at once, so the locals outlive
    // it.
    return std::make_shared<qsrtpsa>([&] {
        qsrtpsa::params p;
        p.direction = dir;
        p.cipher = AEAD_AES_128_GCM;
        p.icvlen = 16u;
        p.blksize = 0u;
        p.seqnum = uint16_t{5};
        p.ssrc = ssrc;
        p.cipherkey = *key;
        p.akeylen = 0u;
        p.authkey = {};
        p.saltlen = 12u;
        p.salt = *salt;
        p.arlen = 64u;
        return p;
    }());
}

}  // namespace

// Received SRTP packets find their flow by SSRC (bytes 8..11); a packet whose
// SSRC no flow holds runs no engine and leaves outlen 0.
TEST(Exec, SrtpPacketsFindTheirFlowBySsrc) {
    const bytes payload("000102030405060708090A0B0C0D0E0F1011");
    struct row {
        const char* what;
        uint32_t ssrc;
        bool runs;
    } rows[] = {{"second flow's SSRC", 0xBBBBBBBB, true},
                {"first flow's SSRC", 0xAAAAAAAA, true},
                {"no flow's SSRC", 0xCCCCCCCC, false}};
    // Every packet is handed to the unit under flow name "b". The first-flow row therefore shows
    // flow "a" found purely by SSRC, and the no-flow row shows the name alone does not select a
    // flow.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The sender's record carries the row's SSRC, which the packet then carries in bytes 8 to
        // 11.
        const bytes packet = sent_by<qsrtp>(srtp_record(ENCAP, r.ssrc), payload);
        flow_map flows{
            {"a", std::make_shared<qstream>("a", DECAP, SRTP, false, srtp_record(DECAP, 0xAAAAAAAA))},
            {"b", std::make_shared<qstream>("b", DECAP, SRTP, false, srtp_record(DECAP, 0xBBBBBBBB))},
        };
        qexec unit = make_unit();
        ran result = run_unit(unit, flows, "b", packet, false, 256);
        if (r.runs) {
            EXPECT_EQ(result.status, 0u) << str_status(result.status);
            EXPECT_EQ(result.out.to_string(), payload.to_string());
            // The matching flow's record moved: its window took the packet.
            std::shared_ptr<qsrtpsa> back;
            // The flow whose SSRC matched is the one checked. Its SEQNUM moved from the record's
            // starting 5 to 6.
            flows[r.ssrc == 0xAAAAAAAA ? "a" : "b"]->get_security(back);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->get_field<uint16_t>(SEQNUM), 6);
        } else {
            // With no SSRC match, the status carries the SRTP kind and the unit's no-match site,
            // and nothing is written.
            EXPECT_EQ(result.status, make_status(SRTP, 36, qexec::SITE_NO_MATCH));
            EXPECT_EQ(unit.get_outlen(), 0u);
        }
    }
}

namespace {

// A MACsec flow record: addresses, association number and VLAN tags.
std::shared_ptr<qmacsecsa> macsec_record(direction_t dir, uint64_t src, uint8_t an, uint32_t tag1,
                                         uint32_t tag2) {
    // tcian is 0x0C ORed with the association number; for example, an 2 gives 0x0E. Sending
    // records enable transmit and receiving records enable receive. The destination, pn 1 and sci
    // 1 are fixed, while the source and tags come from the caller.
    auto key = std::make_shared<bytes>("000102030405060708090A0B0C0D0E0F");
    auto salt = std::make_shared<bytes>();
    return std::make_shared<qmacsecsa>([&] {
        qmacsecsa::params p;
        p.direction = dir;
        p.enreceive = dir == DECAP;
        p.entransmit = dir == ENCAP;
        p.tcian = static_cast<uint8_t>(0x0C | an);
        p.vlantag1 = tag1;
        p.vlantag2 = tag2;
        p.pn = 1u;
        p.source = src;
        p.destination = 0x0000AABBCCDDEEFFull;
        p.sci = 0x1ull;
        p.sakey = *key;
        p.salt = *salt;
        return p;
    }());
}

}  // namespace

// Received MACsec frames find their flow by addresses, then by the association
// number behind VLAN tags that must both be the flow's own.
TEST(Exec, MacsecFramesFindTheirFlowByAddressesTagsAndAssociationNumber) {
    // The source address both the frames and flow "b" use, unless a row changes it.
    const uint64_t src = 0x00001122334455ull;
    struct row {
        const char* what;
        uint64_t frame_src;
        uint8_t frame_an;
        uint32_t frame_tag1, frame_tag2;  // the sender's tags
        uint32_t flow_tag1, flow_tag2;    // the receiving flow's
        bool runs;
    } rows[] = {
        {"no tag", src, 1, 0, 0, 0, 0, true},
        {"one tag", src, 1, 0x81000064, 0, 0x81000064, 0, true},
        {"one tag, other priority", src, 1, 0x8100E064, 0, 0x81000064, 0, true},
        {"two tags", src, 1, 0x88A80010, 0x81000020, 0x88A80010, 0x81000020, true},
        {"two tags, the inner one differs", src, 1, 0x88A80010, 0x81000021, 0x88A80010, 0x81000020, false},
        {"other association number", src, 2, 0, 0, 0, 0, false},
        {"other source address", 0x00001122334456ull, 1, 0, 0, 0, 0, false},
    };
    const bytes payload("000102030405060708090A0B0C0D0E0F1011");
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The frame is sent with the row's source address, association number and VLAN tags.
        const bytes frame = sent_by<qmacsec>(
            macsec_record(ENCAP, r.frame_src, r.frame_an, r.frame_tag1, r.frame_tag2), payload);
        // Flow "a" has a different source address and never matches. Flow "b" has the frame's
        // source address with the row's receiving tags. A differing priority in the outer tag
        // (0x8100E064 against 0x81000064) still matches, while a differing inner tag, association
        // number or source address does not.
        flow_map flows{
            {"a", std::make_shared<qstream>("a", DECAP, MACSEC, false,
                                            macsec_record(DECAP, 0x0000999999999999ull, 1, 0, 0))},
            {"b", std::make_shared<qstream>("b", DECAP, MACSEC, false,
                                            macsec_record(DECAP, src, 1, r.flow_tag1, r.flow_tag2))},
        };
        qexec unit = make_unit();
        // The frame is always handed in under the name "b"; the match itself decides whether it
        // runs.
        ran result = run_unit(unit, flows, "b", frame, false, 256);
        if (r.runs) {
            EXPECT_EQ(result.status, 0u) << str_status(result.status);
            EXPECT_EQ(result.out.to_string(), payload.to_string());
        } else {
            EXPECT_EQ(result.status, make_status(MACSEC, 36, qexec::SITE_NO_MATCH));
            EXPECT_EQ(unit.get_outlen(), 0u);
        }
    }
    // The first flow whose addresses match is the only one tried.
    const bytes frame = sent_by<qmacsec>(macsec_record(ENCAP, src, 1, 0, 0), payload);
    // Both flows hold the frame's source address and no tags. b1's association number is 2, while
    // b2's is 1 like the frame's. The no-match status, even though the frame arrives under b2's
    // name, shows that once b1 matched by address no other flow was tried.
    flow_map flows{
        {"b1", std::make_shared<qstream>("b1", DECAP, MACSEC, false, macsec_record(DECAP, src, 2, 0, 0))},
        {"b2", std::make_shared<qstream>("b2", DECAP, MACSEC, false, macsec_record(DECAP, src, 1, 0, 0))},
    };
    qexec unit = make_unit();
    EXPECT_EQ(run_unit(unit, flows, "b2", frame, false, 256).status,
              make_status(MACSEC, 36, qexec::SITE_NO_MATCH));
}

namespace {

// Only direction, CID, a 16-byte key and arlen 64 are set; every other field keeps params'
// defaults.
std::shared_ptr<qwimaxsa> wimax_record(direction_t dir, uint16_t cid) {
    auto key = std::make_shared<bytes>("000102030405060708090A0B0C0D0E0F");
    return std::make_shared<qwimaxsa>([&] {
        qwimaxsa::params p;
        p.direction = dir;
        p.cid = cid;
        p.cipherkey = *key;
        p.arlen = 64u;
        return p;
    }());
}

}  // namespace

// Received WiMAX PDUs find their flow by the connection identifier (header
// bytes 3 and 4), whatever flow name they came with; a CID of no flow, and a
// PDU too short to hold one, are answered with no output.
TEST(Exec, WimaxPdusFindTheirFlowByConnectionIdentifier) {
    const struct {
        const char* what;
        uint16_t cid;
        uint32_t keep;  // bytes of the PDU received; 0 for all of it
        bool runs;
    } rows[] = {{"first flow", 0x0001, 0, true},
                {"second flow", 0x1234, 0, true},
                {"no flow", 0x7777, 0, false},
                {"four bytes of a PDU of the second flow", 0x1234, 4, false},
                {"five bytes of a PDU of the second flow", 0x1234, 5, true}};
    const bytes payload("000102030405060708090A0B0C0D0E0F1011");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The PDU carries the row's CID in header bytes 3 and 4.
        const bytes pdu = sent_by<qwimax>(wimax_record(ENCAP, r.cid), payload);
        // Reading a CID at bytes 3 and 4 takes five bytes. A 4-byte cut cannot be looked up and
        // gets no-match. A 5-byte cut finds flow 0x1234 and then fails the engine's short-PDU
        // check.
        if (r.keep != 0) {
            // Found by its CID, then refused by the engine as malformed.
            flow_map flows{
                {"b", std::make_shared<qstream>("b", DECAP, WIMAX, false, wimax_record(DECAP, 0x1234))}};
            qexec unit = make_unit();
            const ran result = run_unit(unit, flows, "b", pdu.extract(0, r.keep), false, 256);
            EXPECT_EQ(result.status, r.runs ? make_status(WIMAX, 33, qwimax::SITE_RX_SHORT)
                                            : make_status(WIMAX, 36, qexec::SITE_NO_MATCH));
            EXPECT_EQ(unit.get_outlen(), 0u);
            continue;
        }
        // Flows 0x0001 and 0x1234, with the PDU always handed in under name "b".
        flow_map flows{
            {"a", std::make_shared<qstream>("a", DECAP, WIMAX, false, wimax_record(DECAP, 0x0001))},
            {"b", std::make_shared<qstream>("b", DECAP, WIMAX, false, wimax_record(DECAP, 0x1234))},
        };
        qexec unit = make_unit();
        ran result = run_unit(unit, flows, "b", pdu, false, 256);
        if (r.runs) {
            EXPECT_EQ(result.status, 0u) << str_status(result.status);
            EXPECT_EQ(result.out.to_string(), payload.to_string());
            // The flow's record took the PDU: a second copy is a replay.
            EXPECT_EQ(run_unit(unit, flows, "b", pdu, false, 256).status,
                      make_status(WIMAX, 2, qwimax::SITE_RX_WINDOW));
        } else {
            EXPECT_EQ(result.status, make_status(WIMAX, 36, qexec::SITE_NO_MATCH));
            EXPECT_EQ(unit.get_outlen(), 0u);
        }
    }
}

namespace {

// bip holds when fc has neither 0x3000 bit nor 0x2 set, and selects NULL_CIPHER with AES_CMAC. For
// example, 0x0000 and 0x0001 give bip, while 0x1042 (0x1000 set) and 0x2402 (0x2000 set) give
// AES_CCM with no auth.
std::shared_ptr<qwifisa> wifi_record(direction_t dir, uint16_t fc, uint8_t keyid, uint64_t addr1,
                                     bool extiv = true, protocol_t mode = WIFI) {
    auto key = std::make_shared<bytes>("000102030405060708090A0B0C0D0E0F");
    const bool bip = (fc & 0x3000) == 0 && !(fc & 2);
    return std::make_shared<qwifisa>([&] {
        qwifisa::params p;
        p.direction = dir;
        p.mode = mode;
        p.cipher = bip ? NULL_CIPHER : AES_CCM;
        p.auth = bip ? AES_CMAC : NULL_AUTH;
        p.addr1 = addr1;
        // Addresses 2 to 4 are fixed. Only address 1, the key ID, the frame control and ExtIV
        // differ between records.
        p.addr2 = 0x0000222222222222ull;
        p.addr3 = 0x0000333333333333ull;
        p.addr4 = 0x0000444444444444ull;
        p.framectl = fc;
        p.qosctl = uint16_t{0x0F00};
        p.htctl = 0x01020304u;
        p.keyid = keyid;
        p.cipherkey = *key;
        p.arlen = 64u;
        p.extiv = extiv;
        return p;
    }());
}

}  // namespace

// Received 802.11 frames find their flow by addresses 1 to 3 and the key ID,
// read at the place the frame's own control gives (data with and without
// Address 4, QoS and HT control; management with and without HT control;
// control frames), whatever flow name they came with; WiFi and WiGig flows are
// one family. A frame too short for its key ID octet matches no flow.
TEST(Exec, WifiFramesFindTheirFlowByAddressesAndKeyId) {
    const uint64_t addr1 = 0x0000111111111111ull;
    const struct {
        const char* what;
        uint16_t fc;
        uint8_t frame_keyid, flow_keyid;
        uint64_t frame_addr1;
        uint32_t keep;  // bytes of the frame received; 0 for all of it
        bool runs;
        bool extiv = true;
    } rows[] = {
        {"data, key ID at 27", 0x1042, 1, 1, addr1, 0, true},
        {"data with Address 4, key ID at 33", 0x10C2, 2, 2, addr1, 0, true},
        {"QoS data, key ID at 29", 0x1142, 3, 3, addr1, 0, true},
        {"QoS data with HT control, key ID at 33", 0x1143, 0, 0, addr1, 0, true},
        {"QoS data with Address 4 and HT control, key ID at 39", 0x11C3, 2, 2, addr1, 0, true},
        {"management, key ID at 27", 0x0000, 1, 1, addr1, 0, true},
        {"management with HT control, key ID at 31", 0x0001, 3, 3, addr1, 0, true},
        {"control, key ID at 27", 0x2402, 2, 2, addr1, 0, true},
        {"other key ID", 0x11C3, 1, 2, addr1, 0, false},
        {"other address 1", 0x1142, 1, 1, 0x0000111111111112ull, 0, false},
        {"cut before the key ID octet", 0x11C3, 2, 2, addr1, 39, false},
        {"cut after the key ID octet", 0x11C3, 2, 2, addr1, 40, true},
        {"without ExtIV the key ID reads 0", 0x1142, 2, 2, addr1, 0, true, false},
    };
    const bytes payload("000102030405060708090A0B0C0D0E0F1011");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The frame is sent with the row's frame control, key ID, address 1 and ExtIV setting.
        bytes frame =
            sent_by<qwifi>(wifi_record(ENCAP, r.fc, r.frame_keyid, r.frame_addr1, r.extiv), payload);
        // A nonzero keep cuts the frame to its first keep bytes. With the key ID at 39, 39 bytes
        // lack it and 40 bytes hold it.
        if (r.keep) frame = frame.extract(0, r.keep);
        // Flow "a" is WiFi with another address 1, so it never matches, yet the frame is handed in
        // under its name. Flow "b" is WiGig with the frame's address 1, so a match shows both
        // modes are searched together. Flow b also carries the row's flow key ID and ExtIV.
        flow_map flows{
            {"a", std::make_shared<qstream>("a", DECAP, WIFI, false,
                                            wifi_record(DECAP, r.fc, r.flow_keyid, 0x0000999999999999ull))},
            {"b", std::make_shared<qstream>("b", DECAP, WIGIG, false,
                                            wifi_record(DECAP, r.fc, r.flow_keyid, addr1, r.extiv, WIGIG))},
        };
        qexec unit = make_unit();
        const ran result = run_unit(unit, flows, "a", frame, false, 256);
        // No-match statuses carry the WIFI kind, even when the only candidate was the WiGig flow.
        if (!r.runs) {
            EXPECT_EQ(result.status, make_status(WIFI, 36, qexec::SITE_NO_MATCH));
            EXPECT_EQ(unit.get_outlen(), 0u);
        } else if (r.keep) {
            // Found by addresses and key ID, then refused by the engine as malformed.
            EXPECT_EQ(result.status, make_status(WIFI, 33, qwifi::SITE_RX_SHORT));
        } else {
            EXPECT_EQ(result.status, 0u) << str_status(result.status);
            EXPECT_EQ(result.out.to_string(), payload.to_string());
            // The matching flow's record took the frame: a second copy is a replay.
            EXPECT_EQ(run_unit(unit, flows, "a", frame, false, 256).status,
                      make_status(WIFI, 2, qwifi::SITE_RX_WINDOW));
        }
    }
}

TEST(Exec, PacketsThatCannotRunGetAnErrorStatus) {
    // A receiving IPsec flow with a default-built record, which holds none of the packet's SPI.
    auto esp = std::make_shared<qstream>("esp", DECAP, IPSEC, false, std::make_shared<qipsecsa>());
    flow_map flows{
        {"nokind",
         std::make_shared<qstream>("nokind", ENCAP, protocol_t(99), false, std::shared_ptr<qsecass>())},
        {"norecord", std::make_shared<qstream>("norecord", ENCAP, UDPP, false, std::shared_ptr<qsecass>())},
        {"esp", esp},
    };
    struct row {
        const char* name;
        bool fwd;
        uint32_t status;
    };
    // Every row fails before any engine runs. A name absent from the table gets the RINGDRIVER
    // kind and the no-flow site. A flow with no record gets its own kind and the no-record site,
    // even kind 99, which would otherwise run as TLS.
    const row rows[] = {
        {"unknown", true, make_status(RINGDRIVER, 36, qexec::SITE_NO_FLOW)},
        {"nokind", true, make_status(protocol_t(99), 36, qexec::SITE_NO_RECORD)},  // runs as TLS
        {"norecord", true, make_status(UDPP, 36, qexec::SITE_NO_RECORD)},
        {"esp", false, make_status(IPSEC, 36, qexec::SITE_NO_MATCH)},  // no flow has the packet's SPI
    };
    qexec unit = make_unit();
    // A 64-byte packet of 'x' characters, used for every row.
    const bytes packet(std::string(64, 'x'), BIG, true);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ran result = run_unit(unit, flows, r.name, packet, r.fwd, 100);
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(unit.get_outlen(), 0u);
    }
    // The flow table must not gain the name it was searched for, as an insert-on-miss lookup would
    // do.
    EXPECT_EQ(flows.count("unknown"), 0u) << "a lookup must not insert the flow";
    // These statuses are answers to the packets, and none of them adds to the unit's error count.
    EXPECT_EQ(unit.get_errors(), 0u);
}

TEST(Exec, APacketWhoseOwnerStopsWhileItWaitsForItsTurnIsNotRun) {
    auto sa = std::make_shared<qudpsa>(ENCAP, 1, 2, 0);
    auto flow = std::make_shared<qstream>("u", ENCAP, UDPP, false, sa);
    flow_map flows{{"u", flow}};
    qexec unit = make_unit();
    const bytes in("00112233445566778899");
    std::vector<uint8_t> buffer(64, 0xAA);
    const uint64_t outaddr = reinterpret_cast<uintptr_t>(buffer.data());
    // A ticket taken under 0x10 and never released sits ahead of this packet's ticket at outaddr,
    // so the packet must wait.
    flow->turns().take(0x10);  // issued before it, never served
    flow->turns().take(outaddr);
    auto input = std::make_shared<bytes>(in);
    // The owner's running flag is false, so the unit gives up while the packet waits instead of
    // blocking.
    const std::atomic<bool> running{false};  // teardown came
    unit.exec(input, reinterpret_cast<uintptr_t>(in.get_ptr()), outaddr, 64, flows, true, "u", &running);
    // The stop status carries the UDPP kind and the stopped site. Nothing is written, and the
    // guard byte at the buffer's start stays 0xAA.
    EXPECT_EQ(unit.get_status(), make_status(UDPP, 5, qexec::SITE_STOPPED));
    EXPECT_EQ(unit.get_outlen(), 0u);
    EXPECT_EQ(buffer[0], 0xAA);
    // Only the earlier ticket at 0x10 remains; the stopped packet took its own ticket back.
    EXPECT_EQ(flow->turns().pending(), 1u) << "its own ticket is released";
    // Another flow does not wait for this one's turns.
    auto other = std::make_shared<qstream>("v", ENCAP, UDPP, false, std::make_shared<qudpsa>(ENCAP, 3, 4, 0));
    flows["v"] = other;
    other->turns().take(outaddr);
    const std::atomic<bool> going{true};
    unit.exec(input, reinterpret_cast<uintptr_t>(in.get_ptr()), outaddr, 64, flows, true, "v", &going);
    EXPECT_EQ(unit.get_status(), 0u);
    EXPECT_EQ(other->turns().pending(), 0u);
    // Once the packet before it is gone, the next one runs.
    flow->turns().release(0x10);
    flow->turns().take(outaddr);
    unit.exec(input, reinterpret_cast<uintptr_t>(in.get_ptr()), outaddr, 64, flows, true, "u", &running);
    EXPECT_EQ(unit.get_status(), 0u);
    // 10 input bytes plus the 8-byte UDP header give 18.
    EXPECT_EQ(unit.get_outlen(), 18u);
    EXPECT_EQ(flow->turns().pending(), 0u);
}

TEST(Exec, AnOutputLongerThanTheBufferIsCutAtTheBufferButReportedWhole) {
    // An 18-byte UDP output into a 12-byte buffer: the status stays 0, get_outlen reports 18, and
    // only 12 bytes land in the buffer.
    auto sa = std::make_shared<qudpsa>(ENCAP, 1, 2, 0);
    flow_map flows{{"u", std::make_shared<qstream>("u", ENCAP, UDPP, false, sa)}};
    qexec unit = make_unit();
    ran r = run_unit(unit, flows, "u", bytes("00112233445566778899"), true, 12);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(unit.get_outlen(), 18u);
    EXPECT_EQ(r.out.get_size(), 12u);
}

// ---------------------------------------------------------------------------
// Key-mode kinds (Ed25519): the unit signs, makes key pairs and verifies; the
// producer checks post-processed signature flows by verification.

namespace {

// Builds a new record from the given one and verifies signed_msg with a separate engine, returning
// that engine's status. The unit's flows are not involved.
uint32_t verify_with(std::shared_ptr<qecdsaedsa> record, const bytes& signed_msg) {
    auto copy = std::make_shared<qecdsaedsa>(record);
    qecdsaed engine(copy);
    auto input = std::make_shared<bytes>(signed_msg);
    engine.verify(input);
    return engine.get_status();
}

}  // namespace

TEST(Exec, KeyModeKindsSignMakeKeyPairsAndVerify) {
    // The verifying record is built from the signing record with its mode switched, so it checks
    // with the same key pair.
    auto signing = ed25519_record(PKISIGN);
    auto verifying = std::make_shared<qecdsaedsa>(signing);
    verifying->set_key_mode(PKIVERIFY);
    auto keygen = ed25519_record(GENKEYPAIR);
    // The key-pair flow's public key as DER text, kept to show it was replaced after GENKEYPAIR.
    const std::string old_key = qecdsaedsa::der_text(keygen->get_field<CryptoPP::ed25519PublicKey>(PUBKEY));
    flow_map flows;
    flows["sign"] = std::make_shared<qstream>("sign", ENCAP, ECDSAED, true, signing);
    flows["verify"] = std::make_shared<qstream>("verify", DECAP, ECDSAED, false, verifying);
    flows["keygen"] = std::make_shared<qstream>("keygen", ENCAP, ECDSAED, false, keygen);
    qexec unit = make_unit();
    const bytes payload("000102030405060708090A0B0C0D0E0F1011");
    const uint32_t n = payload.get_size();

    // PKISIGN: the input followed by its signature.
    ran tx = run_unit(unit, flows, "sign", payload, true, n + 64);
    ASSERT_EQ(tx.status, 0u);
    EXPECT_EQ(unit.get_outlen(), n + 64);
    EXPECT_EQ(tx.out.extract(0, n).to_string(), payload.to_string());
    EXPECT_EQ(verify_with(signing, tx.out), 0u);

    // PKIVERIFY: no output, the verification's status.
    ran rx = run_unit(unit, flows, "verify", tx.out, false, 0);
    EXPECT_EQ(rx.status, 0u);
    EXPECT_EQ(unit.get_outlen(), 0u);
    bytes flipped = tx.out;
    // n + 5 lies inside the signature, past the 18-byte message. One flipped bit there gives error
    // 49 under the ECDSAED kind.
    flipped[n + 5] ^= 0x20;
    rx = run_unit(unit, flows, "verify", flipped, false, 0);
    EXPECT_EQ(status_protocol(rx.status), static_cast<uint32_t>(ECDSAED));
    EXPECT_EQ(status_error(rx.status), 49u);
    EXPECT_EQ(unit.get_outlen(), 0u);

    // GENKEYPAIR: the input followed by as many zeros; the flow keeps the new keys.
    ran kg = run_unit(unit, flows, "keygen", payload, true, 2 * n);
    EXPECT_EQ(kg.status, 0u);
    bytes want = payload;
    want.append(bytes(n));
    EXPECT_EQ(kg.out.to_string(), want.to_string());
    std::shared_ptr<qecdsaedsa> now;
    flows["keygen"]->get_security(now);
    EXPECT_NE(qecdsaedsa::der_text(now->get_field<CryptoPP::ed25519PublicKey>(PUBKEY)), old_key);
}

// RSA and DSA: an encryption answer is the ciphertext alone, a decryption
// answer the plaintext; a signing answer is the message followed by its
// signature; verification answers with its status only.
TEST(Exec, RsaEncryptsDecryptsAndSignsAndDsaVerifies) {
    std::shared_ptr<qlogger> none;
    // A 1024-bit PKCS15 key pair. with_mode builds a record from it with the given key mode and
    // RSAENC encoding, so encryption, decryption and signing flows share one key.
    std::shared_ptr<qrsasa> rsa;
    qrsa(1024, PKCS15, none).get_security(rsa);
    auto with_mode = [&](keymode_t mode, rsaenc_t enc) {
        auto sa = std::make_shared<qrsasa>(rsa);
        sa->set_key_mode(mode);
        sa->set_field<rsaenc_t>(RSAENC, enc);
        return sa;
    };
    // The verifying DSA record is built from the DSA record before that record is switched to
    // PKISIGN.
    std::shared_ptr<qdsasa> dsa;
    qdsa(1024, none).get_security(dsa);
    auto dsa_verifying = std::make_shared<qdsasa>(dsa);
    dsa_verifying->set_key_mode(PKIVERIFY);
    dsa->set_key_mode(PKISIGN);

    flow_map flows;
    flows["enc"] = std::make_shared<qstream>("enc", ENCAP, RSA, true, with_mode(RSAENCRYPT, OAEP_SHA));
    flows["dec"] = std::make_shared<qstream>("dec", DECAP, RSA, false, with_mode(RSADECRYPT, OAEP_SHA));
    flows["sign"] = std::make_shared<qstream>("sign", ENCAP, RSA, true, with_mode(PKISIGN, PKCS));
    flows["dsasign"] = std::make_shared<qstream>("dsasign", ENCAP, DSA, true, dsa);
    flows["dsaverify"] = std::make_shared<qstream>("dsaverify", DECAP, DSA, false, dsa_verifying);
    qexec unit = make_unit();
    // 20 bytes that begin with two zero bytes, so decryption must keep leading zeros to match byte
    // for byte.
    const bytes payload("0000410102030405060708090A0B0C0D0E0F1011");
    const uint32_t n = payload.get_size();

    // RSAENCRYPT: the ciphertext alone, of the modulus length.
    ran enc = run_unit(unit, flows, "enc", payload, true, 128);
    ASSERT_EQ(enc.status, 0u);
    EXPECT_EQ(unit.get_outlen(), 128u);
    // RSADECRYPT (receiving): the payload byte for byte, leading zeros kept.
    ran dec = run_unit(unit, flows, "dec", enc.out, false, n);
    EXPECT_EQ(dec.status, 0u);
    EXPECT_EQ(unit.get_outlen(), n);
    EXPECT_EQ(dec.out.to_string(), payload.to_string());
    bytes flipped = enc.out;
    // One flipped bit in the ciphertext makes decryption fail with this status and write nothing.
    flipped[7] ^= 0x01;
    dec = run_unit(unit, flows, "dec", flipped, false, n);
    EXPECT_EQ(dec.status, 0x152F00D5u);
    EXPECT_EQ(unit.get_outlen(), 0u);

    // PKISIGN: the input followed by its signature.
    ran sig = run_unit(unit, flows, "sign", payload, true, n + 128);
    ASSERT_EQ(sig.status, 0u);
    EXPECT_EQ(unit.get_outlen(), n + 128);
    EXPECT_EQ(sig.out.extract(0, n).to_string(), payload.to_string());

    // DSA: signed by one flow, verified by the other.
    ran ds = run_unit(unit, flows, "dsasign", payload, true, n + 40);
    ASSERT_EQ(ds.status, 0u);
    EXPECT_EQ(unit.get_outlen(), n + 40);
    ran dv = run_unit(unit, flows, "dsaverify", ds.out, false, 0);
    EXPECT_EQ(dv.status, 0u);
    EXPECT_EQ(unit.get_outlen(), 0u);
    // Byte 3 lies in the signed message, so verifying the altered message against the unchanged
    // signature fails with this status.
    ds.out[3] ^= 0x80;
    dv = run_unit(unit, flows, "dsaverify", ds.out, false, 0);
    EXPECT_EQ(dv.status, 0x163100FCu);
}

// ECDSA over both fields: the unit signs (input followed by r || s), verifies
// with the verification's own status, and the producer checks generated
// signature flows of both kinds by verification.
TEST(Exec, EcdsaFlowsSignAndVerifyOnBothFields) {
    struct row {
        protocol_t kind;
        std::function<std::shared_ptr<qsecass>(keymode_t)> record;
        std::function<uint32_t(std::shared_ptr<qsecass>, const bytes&)> verify;
        uint32_t siglen, failure;
    };
    // Each call makes a fresh key pair on secp256r1 with SHA2-256 and sets the requested key mode.
    // Two calls therefore give two different key pairs.
    auto fp = [](keymode_t m) -> std::shared_ptr<qsecass> {
        std::shared_ptr<qlogger> none;
        qecdsafp maker(HASH_SHA2_256, CryptoPP::ASN1::secp256r1(), none);
        std::shared_ptr<qecdsafpsa> sa;
        maker.get_security(sa);
        sa->set_key_mode(m);
        return sa;
    };
    // The same construction on sect233k1, returning a fresh key pair each call.
    auto f2m = [](keymode_t m) -> std::shared_ptr<qsecass> {
        std::shared_ptr<qlogger> none;
        qecdsaf2m maker(HASH_SHA2_256, CryptoPP::ASN1::sect233k1(), none);
        std::shared_ptr<qecdsaf2msa> sa;
        maker.get_security(sa);
        sa->set_key_mode(m);
        return sa;
    };
    // Like verify_with: a new record built from r, verified by a separate engine, and its status
    // returned.
    auto verify_fp = [](std::shared_ptr<qsecass> r, const bytes& in) {
        auto typed = std::static_pointer_cast<qecdsafpsa>(r);
        auto copy = std::make_shared<qecdsafpsa>(typed);
        qecdsafp engine(copy);
        auto input = std::make_shared<bytes>(in);
        engine.verify(input);
        return engine.get_status();
    };
    auto verify_f2m = [](std::shared_ptr<qsecass> r, const bytes& in) {
        auto typed = std::static_pointer_cast<qecdsaf2msa>(r);
        auto copy = std::make_shared<qecdsaf2msa>(typed);
        qecdsaf2m engine(copy);
        auto input = std::make_shared<bytes>(in);
        engine.verify(input);
        return engine.get_status();
    };
    // The signature lengths split as r || s into two halves: 64 as 32 + 32 and 58 as 29 + 29.
    const row rows[] = {{ECDSAFP, fp, verify_fp, 64, 0x17310195},
                        {ECDSAF2M, f2m, verify_f2m, 58, 0x18310195}};
    for (const row& r : rows) {
        SCOPED_TRACE(EnumString<protocol_t>::From(r.kind));
        auto signing = r.record(PKISIGN);
        flow_map flows;
        flows["sign"] = std::make_shared<qstream>("sign", ENCAP, r.kind, true, signing);
        qexec unit = make_unit();
        const bytes payload("000102030405060708090A0B0C0D0E0F1011");
        const uint32_t n = payload.get_size();
        ran tx = run_unit(unit, flows, "sign", payload, true, n + r.siglen);
        ASSERT_EQ(tx.status, 0u);
        EXPECT_EQ(unit.get_outlen(), n + r.siglen);
        EXPECT_EQ(tx.out.extract(0, n).to_string(), payload.to_string());
        EXPECT_EQ(r.verify(signing, tx.out), 0u);

        // A record from a second call, so it holds a different key pair from signing.
        std::shared_ptr<qsecass> verifying = r.record(PKIVERIFY);
        // The receiving flow holds the signing record itself, with its PKISIGN mode. Handed in
        // with fwd false it verifies, and status 0 is expected.
        flows["verify"] = std::make_shared<qstream>("verify", DECAP, r.kind, false, signing);
        ran rx = run_unit(unit, flows, "verify", tx.out, false, 0);
        EXPECT_EQ(rx.status, 0u);
        bytes flipped = tx.out;
        // Byte 2 lies in the message, so the signature no longer fits it.
        flipped[2] ^= 0x01;
        rx = run_unit(unit, flows, "verify", flipped, false, 0);
        EXPECT_EQ(rx.status, r.failure);
        // The same untouched signed message, checked against the other key pair, must fail with
        // the same status as the altered message.
        flows["other"] = std::make_shared<qstream>("other", DECAP, r.kind, false, verifying);
        rx = run_unit(unit, flows, "other", tx.out, false, 0);
        EXPECT_EQ(rx.status, r.failure) << "another key pair refuses the signature";
    }
}

TEST(Exec, DelaysReadHexadecimalNumbersAndDrawAsTheirDecimalText) {
    // Each unit's three delays, as the log's finished lines give them: a
    // hexadecimal delay is the number it writes (not 0), and it is drawn with
    // the draws of the same delay written in decimal.
    auto delays_of = [](const std::string& read, const std::string& compute, const std::string& write) {
        // Each call writes its own log to this path and then reads it back.
        const std::string path = "tb_exec_delays.log";
        {
            // The unit and its logger live only inside this block and are destroyed before the
            // file is read.
            auto logger = make_logger(path);
            qexec unit(5, logger, "ns", read, compute, write);
            auto data = std::make_shared<qtlsa>();
            flow_map flows{{"f", std::make_shared<qstream>("f", ENCAP, TLS, false, data)}};
            // Four packets with three delays each produce 12 finished lines.
            for (int i = 0; i < 4; ++i) run_unit(unit, flows, "f", bytes("00112233"), true, 100);
            EXPECT_EQ(unit.get_errors(), 0u);
        }
        std::vector<std::string> times;
        const std::string log = slurp(path);
        // Each "finished, time=" is 15 characters; the text after it up to the line's end is the
        // delay with its unit.
        for (size_t at = log.find("finished, time="); at != std::string::npos;
             at = log.find("finished, time=", at + 1))
            times.push_back(log.substr(at + 15, log.find('\n', at) - at - 15));
        return times;
    };
    // 0x3E8 is 1000, so the first logged delay reads "1000ns" and not 0.
    const std::vector<std::string> hex = delays_of("0x3E8", "0x10..0x20", "0x1:0x2:0x3");
    ASSERT_EQ(hex.size(), 12u);
    EXPECT_EQ(hex[0], "1000ns");
    // Every unit uses seed 5. The same ranges written in decimal, 16..32 for 0x10..0x20, must
    // therefore draw the same values.
    EXPECT_EQ(hex, delays_of("1000", "16..32", "1:2:3"));
    // Changing the compute range to 16..16 and the write choices to 1:1:1 must change the logged
    // times, which shows the drawn values are what gets logged.
    EXPECT_NE(hex, delays_of("1000", "16..16", "1:1:1")) << "the draws must reach the log";
}
