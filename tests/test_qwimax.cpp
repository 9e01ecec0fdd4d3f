// WiMAX engine: header layouts, PDU layout and sizes, numbering, the receiving
// side's checks in their order (size, window, CRC, ICV) and that a refused PDU
// moves neither the PN nor the window, the last packet number, header fields.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qwimax.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// Takes bits 16 to 23 of a status, the part the tests compare against the error number passed to
// make_status. A status of 0 gives 0.
constexpr uint32_t wimax_error(uint32_t status) { return (status >> 16) & 0xFF; }

struct setup {
    wimaxmode_t mode = OFDM;
    cipher_t cipher = AES_CCM;
    bool ec = true, ci = true;
    uint32_t arlen = 0, pn = 0;
};

std::shared_ptr<qwimaxsa> record(const setup& s, direction_t dir) {
    auto key = std::make_shared<bytes>(std::string("000102030405060708090A0B0C0D0E0F"));
    return std::make_shared<qwimaxsa>([&] {
        qwimaxsa::params p;
        p.direction = dir;
        p.mode = s.mode;
        p.cipher = s.cipher;
        p.type = uint8_t{0x2A};
        p.eks = uint8_t{2};
        p.fid = uint8_t{5};
        p.cid = uint16_t{0x1234};
        p.pn = s.pn;
        p.cipherkey = *key;
        p.arlen = s.arlen;
        p.eh = true;
        p.ec = s.ec;
        p.ci = s.ci;
        return p;
    }());
}

// One end of a link. Each side owns its own generator seeded 7, so two sides never draw from one
// stream. The conditions string goes to the engine, and the receiving ends leave it at NORMAL.
struct side {
    std::shared_ptr<qrand> rand = std::make_shared<qrand>(7);
    std::shared_ptr<qwimaxsa> sa;
    std::shared_ptr<qwimax> engine;
    side(const setup& s, direction_t dir, std::string conditions = "NORMAL") : sa(record(s, dir)) {
        engine = std::make_shared<qwimax>(rand, sa, conditions);
    }
    bytes encap(const bytes& payload) {
        bytes_ptr in = std::make_shared<bytes>(payload), out = std::make_shared<bytes>();
        engine->encap_packet(in, out);
        return *out;
    }
    bytes decap(const bytes& pdu) {
        bytes_ptr in = std::make_shared<bytes>(pdu), out = std::make_shared<bytes>();
        engine->decap_packet(in, out);
        return *out;
    }
    uint32_t status() const { return engine->get_status(); }
};

// Byte i is 3i+1 truncated to 8 bits (1, 4, 7, ...), so payloads are not all zero and an encrypted
// or flipped byte shows. For n = 45 the last byte is 133.
bytes payload(uint32_t n) {
    bytes p(n);
    for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(3 * i + 1);
    return p;
}

}  // namespace

TEST(Qwimax, HeaderLayouts) {
    setup s;
    auto sa = std::make_shared<qwimaxsa>([&] {
        qwimaxsa::params p;
        p.type = uint8_t{0x2A};
        p.eks = uint8_t{2};
        p.cid = uint16_t{0x1234};
        p.cipherkey = {};
        return p;
    }());
    auto rand = std::make_shared<qrand>(1);
    std::string normal = "NORMAL";
    // With EC and CI on by default, type 0x2A gains the 0x40 EC bit and becomes 0x6A. The second
    // byte is 0x40 for CI plus EKS 2 shifted to 0x20, giving 0x60. Then come length 0, CID 0x1234
    // and HCS 00.
    EXPECT_EQ(qwimax(rand, sa, normal).get_hdr(), bytes(std::string("6A6000123400")));
    auto agmh = std::make_shared<qwimaxsa>([&] {
        qwimaxsa::params p;
        p.mode = AGMH_OFDM;
        p.fid = uint8_t{5};
        p.cipherkey = {};
        p.eh = true;
        return p;
    }());
    // The advanced header is two bytes. FID 5 in the top nibble gives 0x50, EH adds 0x08, and the
    // length fills the low three bits and the second byte, here 0.
    EXPECT_EQ(qwimax(rand, agmh, normal).get_hdr(), bytes(std::string("5800")));
}

// Every cipher, EC and CI: the PDU's size and layout, and the receiver gets the payload back.
TEST(Qwimax, PdusBothWays) {
    for (cipher_t cipher : {AES_CCM, SM4_CCM})
        for (bool ec : {true, false})
            for (bool ci : {true, false})
                for (uint32_t n : {0u, 1u, 16u, 45u}) {
                    setup s;
                    s.cipher = cipher, s.ec = ec, s.ci = ci, s.pn = 0x01020304;
                    side tx(s, ENCAP), rx(s, DECAP);
                    const bytes pdu = tx.encap(payload(n));
                    SCOPED_TRACE(pdu.to_string(false, 0, false));
                    ASSERT_EQ(tx.status(), 0u);
                    // The PDU is 6 header bytes, 4 PN bytes, the payload, 8 ICV bytes, and 4 CRC
                    // bytes when CI is on. For example, n = 16 with CI gives 38.
                    EXPECT_EQ(pdu.get_size(), 6 + 4 + n + 8 + (ci ? 4 : 0));
                    // The PN follows the header least significant byte first, so 0x01020304 is
                    // written as 04030201. With EC off the first byte is 2A, and with CI off the
                    // second byte drops to 20.
                    EXPECT_EQ(pdu.extract(0, 10), bytes(std::string(ec ? "6A" : "2A") + (ci ? "60" : "20") +
                                                        "00123400" + "04030201"));
                    if (n) {
                        EXPECT_EQ(pdu.extract(10, n) == payload(n), !ec);
                    }
                    EXPECT_EQ(rx.decap(pdu), payload(n));
                    EXPECT_EQ(rx.status(), 0u);
                    EXPECT_EQ(rx.sa->get_field<uint32_t>(PN), 0x01020304u);
                }
}

TEST(Qwimax, NumberingWithAndWithoutWindow) {
    setup s;
    s.pn = 7;
    side plain(s, ENCAP);
    // Without a window the PDU carries the record's PN, 7, and the record moves on to 8, the next
    // number to send.
    EXPECT_EQ(plain.encap(payload(4)).extract(6, 4), bytes(std::string("07000000")));
    EXPECT_EQ(plain.sa->get_field<uint32_t>(PN), 8u);
    EXPECT_EQ(plain.encap(payload(4)).extract(6, 4), bytes(std::string("08000000")));
    s.arlen = 64;
    side windowed(s, ENCAP);
    // With arlen 64 the same starting 7 sends 8, and the record then holds 8, the number just
    // sent.
    EXPECT_EQ(windowed.encap(payload(4)).extract(6, 4), bytes(std::string("08000000")));
    EXPECT_EQ(windowed.sa->get_field<uint32_t>(PN), 8u);
}

// The last number is not sent: the next one could only wrap to 0 and repeat a nonce.
TEST(Qwimax, LastPacketNumberIsRefused) {
    // Both schemes reach 0xFFFFFFFF in one packet. Without a window 0xFFFFFFFE is sent and the
    // record moves to 0xFFFFFFFF; with a window 0xFFFFFFFF itself is sent.
    for (uint32_t arlen : {0u, 64u}) {
        setup s;
        s.pn = 0xFFFFFFFE, s.arlen = arlen;
        side tx(s, ENCAP);
        const bytes last = tx.encap(payload(8));
        EXPECT_EQ(tx.status(), 0u);
        EXPECT_EQ(last.extract(6, 4), bytes(std::string(arlen ? "FFFFFFFF" : "FEFFFFFF")));
        EXPECT_EQ(tx.sa->get_field<uint32_t>(PN), 0xFFFFFFFFu);
        const bytes window = tx.sa->get_field<bytes>(ARWIN);
        // The next encap is refused with error 3 at SITE_EXHAUSTED, and the PN and the window
        // match their values from before the attempt.
        EXPECT_TRUE(tx.encap(payload(8)).empty());
        EXPECT_EQ(tx.status(), make_status(WIMAX, 3, qwimax::SITE_EXHAUSTED));
        EXPECT_EQ(tx.sa->get_field<uint32_t>(PN), 0xFFFFFFFFu);
        EXPECT_EQ(tx.sa->get_field<bytes>(ARWIN), window);
    }
}

// Size, window, CRC (before the ICV), ICV; a refused PDU moves neither the PN
// nor the window, so that the sound PDU is still taken afterwards.
TEST(Qwimax, ReceivingChecksInTheirOrder) {
    // With CI on, a change anywhere, even in the ICV, is reported at the CRC step. With CI off,
    // payload, ICV, PN and header changes all fail at the ICV step.
    struct row {
        const char* what;
        bool ci;
        int at;        // byte to change, counted from the end when negative; 0 for none
        uint32_t cut;  // bytes to keep, 0 for all
        uint32_t error;
        qwimax::site where;
    } rows[] = {
        {"payload, CRC on", true, -14, 0, 7, qwimax::SITE_RX_CRC},
        {"ICV, CRC on", true, -6, 0, 7, qwimax::SITE_RX_CRC},
        {"CRC itself", true, -1, 0, 7, qwimax::SITE_RX_CRC},
        {"payload, CRC off", false, -10, 0, 6, qwimax::SITE_RX_ICV},
        {"ICV, CRC off", false, -1, 0, 6, qwimax::SITE_RX_ICV},
        {"PN, CRC off", false, 7, 0, 6, qwimax::SITE_RX_ICV},
        {"header, CRC off", false, 3, 0, 6, qwimax::SITE_RX_ICV},
        {"no ICV", false, 0, 17, 33, qwimax::SITE_RX_SHORT},
        {"no CRC", true, 0, 21, 33, qwimax::SITE_RX_SHORT},
        {"one byte", false, 0, 1, 33, qwimax::SITE_RX_SHORT},
        {"nothing", false, 0, 0xFFFF, 33, qwimax::SITE_RX_SHORT},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        setup s;
        s.ci = r.ci, s.arlen = 64, s.pn = 100;
        side tx(s, ENCAP), rx(s, DECAP);
        const bytes sound = tx.encap(payload(16));
        ASSERT_EQ(sound.get_size(), r.ci ? 38u : 34u);
        bytes pdu = sound;
        // A negative at counts back from the end. With CI, -14 lands on byte 24 of 38, inside the
        // payload at bytes 10 to 25; XOR with 0x80 flips one bit.
        if (r.at) pdu[r.at > 0 ? r.at : pdu.get_size() + r.at] ^= 0x80;
        // A cut of 17 is one byte below header, PN and ICV (18 bytes), and 21 is one below the 22
        // bytes with the CRC added. The value 0xFFFF selects an empty PDU.
        if (r.cut) pdu = r.cut == 0xFFFF ? bytes() : pdu.extract(0, r.cut);
        const bytes window = rx.sa->get_field<bytes>(ARWIN);
        EXPECT_TRUE(rx.decap(pdu).empty());
        EXPECT_EQ(rx.status(), make_status(WIMAX, r.error, r.where));
        EXPECT_EQ(rx.sa->get_field<uint32_t>(PN), 100u);
        EXPECT_EQ(rx.sa->get_field<bytes>(ARWIN), window);
        EXPECT_EQ(rx.decap(sound), payload(16));
        EXPECT_EQ(rx.status(), 0u);
        EXPECT_EQ(rx.sa->get_field<uint32_t>(PN), 101u);
    }
}

TEST(Qwimax, ForgedPduLeavesTheNumberFree) {
    setup s;
    s.arlen = 64;
    side tx(s, ENCAP), rx(s, DECAP);
    const bytes pdu = tx.encap(payload(16));
    bytes forged = pdu;
    // Byte 12 is in the payload. Because the CRC fails too, the forgery is refused with error 7
    // and the window is not moved.
    forged[12] ^= 0x80;
    forged.update(forged.get_size() - 4, bytes(4));  // a CRC that no longer matches
    EXPECT_TRUE(rx.decap(forged).empty());
    EXPECT_EQ(wimax_error(rx.status()), 7u);
    EXPECT_EQ(rx.decap(pdu), payload(16));
    EXPECT_EQ(rx.status(), 0u);
    EXPECT_EQ(rx.sa->get_field<uint32_t>(PN), 1u);
}

TEST(Qwimax, ReplayNeedsAWindow) {
    for (uint32_t arlen : {0u, 64u}) {
        setup s;
        s.arlen = arlen;
        side tx(s, ENCAP), rx(s, DECAP);
        const bytes pdu = tx.encap(payload(5));
        EXPECT_EQ(rx.decap(pdu), payload(5));
        // The second copy is refused with error 2 only when arlen is nonzero. Without a window it
        // is accepted again and the status stays 0.
        const bytes again = rx.decap(pdu);
        EXPECT_EQ(again.empty(), arlen != 0);
        EXPECT_EQ(rx.status(), arlen ? make_status(WIMAX, 2, qwimax::SITE_RX_WINDOW) : 0u);
    }
}

// The status preset with each drawn condition is the receiver's verdict on the PDU.
TEST(Qwimax, InjectedConditionsAreWhatTheReceiverReports) {
    setup s;
    s.arlen = 32, s.pn = 1000;
    // The sender draws one condition per PDU from the colon-separated list. It presets its status
    // to the error the receiver must then report.
    side tx(s, ENCAP, "NORMAL:SHIFT:WINDOW:REPLAY:LATE:ROLLOVER:ROLLUNDER"), rx(s, DECAP);
    uint32_t seen[8] = {0};
    for (int i = 0; i < 300; ++i) {
        const bytes pdu = tx.encap(payload(3));
        const uint32_t preset = tx.status();
        // The drawn condition changes only the number, never the size: 6 + 4 + 3 + 8 + 4 = 25
        // bytes.
        ASSERT_EQ(pdu.get_size(), 6u + 4 + 3 + 8 + 4);
        const bytes out = rx.decap(pdu);
        ASSERT_EQ(wimax_error(rx.status()), wimax_error(preset)) << i;
        EXPECT_EQ(out.empty(), preset != 0);
        ++seen[wimax_error(preset)];
    }
    for (uint32_t e : {0u, 1u, 2u}) EXPECT_GT(seen[e], 0u) << e;
}

TEST(Qwimax, AdvancedHeaderPdusAreNotTakenApart) {
    setup s;
    s.mode = AGMH_OFDMA;
    side tx(s, ENCAP), rx(s, DECAP);
    const bytes pdu = tx.encap(payload(16));
    EXPECT_EQ(tx.status(), 0u);
    // The 2-byte header with a 16-byte payload gives 34 bytes. The receiver refuses the PDU with
    // error 5 at SITE_RX_AGMH.
    EXPECT_EQ(pdu.get_size(), 2u + 4 + 16 + 8 + 4);
    EXPECT_TRUE(rx.decap(pdu).empty());
    EXPECT_EQ(rx.status(), make_status(WIMAX, 5, qwimax::SITE_RX_AGMH));
}

TEST(Qwimax, BadKeyIsAProgrammingError) {
    setup s;
    side tx(s, ENCAP);
    // The record accepts a 5-byte key, but encap refuses it at the cipher step with error 5, and
    // the PN is not advanced.
    tx.sa->set_field<bytes>(CIPHERKEY, bytes(5));
    EXPECT_TRUE(tx.encap(payload(4)).empty());
    EXPECT_EQ(tx.status(), make_status(WIMAX, 5, qwimax::SITE_TX_CIPHER));
    EXPECT_EQ(tx.sa->get_field<uint32_t>(PN), 0u);
}

TEST(Qwimax, HeaderFields) {
    setup s;
    side e(s, ENCAP);
    // LENGTH 300 is 0x12C. Its high bit 0x1 joins the second byte, turning 0x60 into 0x61, and
    // 0x2C fills the third byte; get_field reads back 300.
    e.engine->set_field(LENGTH, 300);
    bytes h = e.engine->get_hdr();
    EXPECT_EQ(h, bytes(std::string("6A612C123400")));
    EXPECT_EQ(e.engine->get_field(LENGTH, h), 300u);
    // The generic header has no FID, so the set is refused at SITE_SET and the header is
    // unchanged.
    e.engine->set_field(FID, 3);
    EXPECT_EQ(e.status(), make_status(WIMAX, 5, qwimax::SITE_SET));
    EXPECT_EQ(e.engine->get_hdr(), h);
    struct row {
        field_t field;
        uint64_t value;
        const char* header;
    } rows[] = {{TYPE, 0xFF, "7F612C123400"},  {HT, 1, "EA612C123400"},     {EC, 0, "2A612C123400"},
                {ESF, 1, "6AE12C123400"},      {CI, 0, "6A212C123400"},     {EKS, 1, "6A512C123400"},
                {CID, 0xABCD, "6A612CABCD00"}, {HCS, 0x1FF, "6A612C1234FF"}};
    // A fresh side for each row keeps every change alone. TYPE keeps only its low six bits (0xFF
    // gives 0x3F, so 0x6A becomes 0x7F), EKS 1 turns 0x61 into 0x51, and HCS keeps its low byte.
    for (const row& r : rows) {
        side f(s, ENCAP);
        f.engine->set_field(LENGTH, 300);
        f.engine->set_field(r.field, r.value);
        EXPECT_EQ(f.status(), 0u);
        EXPECT_EQ(f.engine->get_hdr(), bytes(std::string(r.header))) << field_name(r.field);
    }
    // The PN is read little-endian from bytes 6 to 9, so 01 00 00 80 is 0x80000001.
    bytes pdu(std::string("6A612C1234000100008000"));
    EXPECT_EQ(e.engine->get_field(PN, pdu), 0x80000001u);
    EXPECT_EQ(e.engine->get_field(CID, pdu), 0x1234u);
    bytes tiny(std::string("6A61"));
    // A 2-byte PDU has no CID bytes, so all ones is returned, while EKS from byte 1 is still read:
    // 0x61 gives 2. ARLEN is no header field; it returns all ones and sets error 5 at
    // SITE_GET_PDU.
    EXPECT_EQ(e.engine->get_field(CID, tiny), ~uint64_t{0});
    EXPECT_EQ(e.engine->get_field(EKS, tiny), 2u);
    EXPECT_EQ(e.engine->get_field(ARLEN, pdu), ~uint64_t{0});
    EXPECT_EQ(e.status(), make_status(WIMAX, 5, qwimax::SITE_GET_PDU));
    // Only the low 32 bits reach the record's PN.
    e.engine->set_field(PN, 0x1234567890ull);
    EXPECT_EQ(e.sa->get_field<uint32_t>(PN), 0x34567890u);
    // The advanced header has no CID byte to write.
    s.mode = AGMH_OFDM;
    side a(s, ENCAP);
    a.engine->set_field(CID, 5);
    EXPECT_EQ(a.status(), make_status(WIMAX, 5, qwimax::SITE_SET));
    a.engine->set_field(FID, 3);
    // With FID 3 (0x30), EH (0x08) and the length's high bit (0x01), the first byte is 0x39, and
    // 0xFF fills the second.
    a.engine->set_field(LENGTH, 0x1FF);
    EXPECT_EQ(a.engine->get_hdr(), bytes(std::string("39FF")));
}

TEST(Qwimax, GetSecurityExchangesTheRecords) {
    setup s;
    side tx(s, ENCAP);
    auto mine = std::make_shared<qwimaxsa>();
    auto held = mine;
    // The engine and the caller exchange records. The caller gets the engine's record and the
    // engine keeps the caller's, so a second call hands that one back.
    tx.engine->get_security(mine);
    EXPECT_EQ(mine, tx.sa);
    tx.engine->get_security(mine);
    EXPECT_EQ(mine, held);
}
