// 802.11 engine: header layout by frame control, PN header, field writes and
// reads with their conditions, numbering and injected conditions, the receiving
// side's checks in their order (size, window, FCS, ICV) and that a refused frame
// moves neither PN nor window, each protection row both ways, the KDF's edges.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EnumString"
#include "qwifi.h"
#include "stderr_capture.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

constexpr uint32_t error_of(uint32_t status) { return (status >> 16) & 0xFF; }
constexpr uint32_t site_of(uint32_t status) { return status & 0xFFFF; }

struct setup {
    protocol_t mode = WIFI;
    cipher_t cipher = AES_CCM;
    auth_t auth = NULL_AUTH;
    uint16_t fc = 0x1142;  // QoS data, Protected
    uint32_t icvlen = 8, arlen = 0;
    uint64_t pn = 0x10;
    bool fcs = true;
    std::string key = "000102030405060708090A0B0C0D0E0F";
};

std::shared_ptr<qwifisa> record(const setup& s, direction_t dir) {
    auto key = std::make_shared<bytes>(s.key);
    return std::make_shared<qwifisa>([&] {
        qwifisa::params p;
        p.direction = dir;
        p.mode = s.mode;
        p.cipher = s.cipher;
        p.auth = s.auth;
        p.addr1 = 0x0000A1A1A1A1A1A1ull;
        p.addr2 = 0x0000A2A2A2A2A2A2ull;
        p.addr3 = 0x0000A3A3A3A3A3A3ull;
        p.addr4 = 0x0000A4A4A4A4A4A4ull;
        p.pn = s.pn;
        p.framectl = s.fc;
        p.ctlext = GRANT;
        p.id = uint16_t{0x1D1D};
        p.seqctl = uint16_t{0x5E5E};
        p.qosctl = uint16_t{0xB551};
        p.htctl = 0x48544354u;
        p.keyid = uint8_t{1};
        p.icvlen = s.icvlen;
        p.ckeylen = static_cast<uint32_t>(key->get_size());
        p.cipherkey = *key;
        p.arlen = s.arlen;
        p.fcs = s.fcs;
        return p;
    }());
}

struct side {
    std::shared_ptr<qrand> rand = std::make_shared<qrand>(7);
    std::shared_ptr<qwifisa> sa;
    std::shared_ptr<qwifi> engine;
    side(const setup& s, direction_t dir, std::string conditions = "NORMAL") : sa(record(s, dir)) {
        engine = std::make_shared<qwifi>(rand, sa, conditions);
    }
    bytes encap(const bytes& payload) {
        bytes_ptr in = std::make_shared<bytes>(payload), out = std::make_shared<bytes>();
        engine->encap_packet(in, out);
        return *out;
    }
    bytes decap(const bytes& frame) {
        bytes_ptr in = std::make_shared<bytes>(frame), out = std::make_shared<bytes>();
        engine->decap_packet(in, out);
        return *out;
    }
    uint32_t status() const { return engine->get_status(); }
};

bytes payload(uint32_t n) {
    bytes p(n);
    for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(5 * i + 3);
    return p;
}

// The frame with its FCS recomputed over the octets before it.
bytes refcs(bytes frame) {
    frame.resize(frame.get_size() - 4);
    frame.append(qprotocol::crc32_le(frame));
    return frame;
}

}  // namespace

TEST(Qwifi, HeaderLayoutFollowsTheFrameControl) {
    const struct {
        protocol_t mode;
        uint16_t fc;
        uint32_t hdrlen;
        int a4, qos, ht;  // places in the template, -1 when absent
        uint8_t second;   // second octet of the template
    } cases[] = {
        {WIFI, 0x0000, 24, -1, -1, -1, 0x00},   // management
        {WIFI, 0x0001, 28, -1, -1, 24, 0x01},   // management with Order: HT control
        {WIFI, 0x1080, 24, -1, -1, -1, 0x80},   // data, To DS only
        {WIFI, 0x10C0, 30, 24, -1, -1, 0xC0},   // four addresses
        {WIFI, 0x1100, 26, -1, 24, -1, 0x00},   // QoS data
        {WIFI, 0x1101, 30, -1, 24, 26, 0x01},   // QoS data with HT control
        {WIFI, 0x11C1, 36, 24, 30, 32, 0xC1},   // all three
        {WIFI, 0x1001, 24, -1, -1, -1, 0x01},   // plain data with Order: no HT control
        {WIFI, 0x2655, 24, -1, -1, -1, 0x55},   // WiFi keeps a control extension's octet
        {WIGIG, 0x2655, 24, -1, -1, -1, 0x27},  // WiGig writes CTLEXT (GRANT), Protected set
    };
    for (const auto& c : cases) {
        setup s;
        s.mode = c.mode;
        s.fc = c.fc;
        side tx(s, ENCAP);
        const bytes t = tx.engine->get_hdr();
        SCOPED_TRACE(c.fc);
        EXPECT_EQ(tx.engine->get_field(HDRLEN), c.hdrlen);
        ASSERT_EQ(t.get_size(), c.hdrlen + 8);
        EXPECT_EQ(t[0], c.fc >> 8);
        EXPECT_EQ(t[1], c.second);
        EXPECT_EQ(t.extract(2, 22), bytes(std::string("1D1DA1A1A1A1A1A1A2A2A2A2A2A2A3A3A3A3A3A35E5E")));
        if (c.a4 >= 0) {
            EXPECT_EQ(t.extract(c.a4, 6), bytes(std::string("A4A4A4A4A4A4")));
        }
        if (c.qos >= 0) {
            EXPECT_EQ(t.extract(c.qos, 2), bytes(std::string("B551")));
        }
        if (c.ht >= 0) {
            EXPECT_EQ(t.extract(c.ht, 4), bytes(std::string("48544354")));
        }
        // PN header: PN0 PN1 00 keyid|ExtIV PN2..PN5.
        EXPECT_EQ(t.extract(c.hdrlen, 8), bytes(std::string("1000000500000000")));
    }
}

TEST(Qwifi, FieldWritesKeepTheirConditionsAndPlaces) {
    setup s;
    s.fc = 0x0000;
    side tx(s, ENCAP);
    auto& e = *tx.engine;
    e.set_field(PN, (1ull << 48) + 5);
    EXPECT_EQ(e.get_hdr().extract(24, 8), bytes(std::string("0500000500000000")));
    EXPECT_EQ(tx.sa->get_field<uint64_t>(PN), 5u);
    // Conditions: no Address 4, no QoS control here.
    const bytes before = e.get_hdr();
    for (field_t f : {ADDR4, QOSCTL, HTCTL, CTLEXT, ICVLEN}) {
        e.set_field(f, 0x1234);
        EXPECT_EQ(e.get_status(), 0x03050388u) << f;  // WIFI, error 5, site 904
        EXPECT_EQ(e.get_hdr(), before);
    }
    EXPECT_EQ(tx.sa->get_field<uint64_t>(ADDR4), 0x0000A4A4A4A4A4A4ull);
    EXPECT_EQ(tx.sa->get_field<uint16_t>(QOSCTL), 0xB551);
    // A subfield changes its bits in template and record, and moves nothing else.
    e.set_field(TYPE, 1);
    EXPECT_EQ(e.get_hdr()[0], 0x10);
    EXPECT_EQ(tx.sa->get_field<uint16_t>(FRAMECTL), 0x1000);
    EXPECT_EQ(e.get_hdr().get_size(), 32u);
    e.set_field(FRAMECTL, 0x1234);
    EXPECT_EQ(e.get_hdr()[0], 0x12);
    EXPECT_EQ(e.get_hdr()[1], 0x34);
    e.set_field(ORDER, 1);
    e.set_field(KEYID, 3);
    e.set_field(EXTIV, 0);
    EXPECT_EQ(tx.sa->get_field<uint16_t>(FRAMECTL), 0x1235);
    EXPECT_EQ(e.get_hdr()[27], 0x03);
    // The frame control now says QoS data with Address 4 and HT control: their
    // places lie past the template, which keeps its construction layout.
    e.set_field(FRAMECTL, 0x11C1);
    e.set_field(HTCTL, 1);
    EXPECT_EQ(site_of(e.get_status()), qwifi::SITE_SET);
    EXPECT_EQ(e.get_hdr().get_size(), 32u);
}

TEST(Qwifi, FieldReadsFromRecordAndFrame) {
    setup s;
    s.fc = 0x0000;
    side tx(s, ENCAP);
    auto& e = *tx.engine;
    bytes f(std::string("00000000000000000000001122334455000000000000000001020020030405060708"));
    EXPECT_EQ(e.get_field(ADDR2, f), 0x001122334455ull);
    EXPECT_EQ(e.get_field(PN, f), 0x060504030201ull);
    EXPECT_EQ(e.get_field(KEYID, f), 0u);
    EXPECT_EQ(e.get_field(EXTIV, f), 0u);
    f[27] = 0x05;
    EXPECT_EQ(e.get_field(KEYID, f), 1u);
    EXPECT_EQ(e.get_field(EXTIV, f), 1u);
    // Reads past a short frame are refused.
    bytes shorter = f.extract(0, 30);
    EXPECT_EQ(e.get_field(PN, shorter), ~uint64_t{0});
    EXPECT_EQ(e.get_status(), 0x030504E4u);  // site 1252
    // Data-only bits and the QoS control of a 0x1B frame are refused from the record.
    EXPECT_EQ(e.get_field(TDS), ~uint64_t{0});
    EXPECT_EQ(e.get_status(), 0x03050405u);  // site 1029
    setup q;
    q.fc = 0x1B01;
    side rx(q, DECAP);
    EXPECT_EQ(rx.engine->get_hdr().get_size(), 38u);  // QoS control placed all the same
    EXPECT_EQ(rx.engine->get_field(QOSCTL), ~uint64_t{0});
    EXPECT_EQ(rx.engine->get_field(HTCTL), ~uint64_t{0});
    EXPECT_EQ(site_of(rx.engine->get_status()), qwifi::SITE_GET);
}

TEST(Qwifi, EveryProtectionRowRoundTripsWithAndWithoutFcs) {
    const struct {
        cipher_t cipher;
        auth_t auth;
        uint16_t fc;
        uint32_t icvlen;
        std::string key;
    } rows[] = {
        {AES_CCM, NULL_AUTH, 0x11C3, 8, "000102030405060708090A0B0C0D0E0F"},
        {AES_GCM, NULL_AUTH, 0x1142, 16, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"},
        {SM4_CCM, NULL_AUTH, 0x0042, 8, "000102030405060708090A0B0C0D0E0F"},
        {SM4_GCM, NULL_AUTH, 0x1101, 12, "000102030405060708090A0B0C0D0E0F"},
        {NULL_CIPHER, AES_CMAC, 0x00C0, 8, "000102030405060708090A0B0C0D0E0F"},
        {NULL_CIPHER, AES_GMAC, 0x0001, 16, "000102030405060708090A0B0C0D0E0F"},
    };
    for (const auto& r : rows)
        for (bool fcs : {true, false})
            for (uint32_t n : {0u, 1u, 33u}) {
                SCOPED_TRACE(std::to_string(r.cipher) + " fcs " + std::to_string(fcs) + " n " +
                             std::to_string(n));
                setup s;
                s.cipher = r.cipher;
                s.auth = r.auth;
                s.fc = r.fc;
                s.icvlen = r.icvlen;
                s.key = r.key;
                s.fcs = fcs;
                side tx(s, ENCAP), rx(s, DECAP);
                const bytes frame = tx.encap(payload(n));
                ASSERT_EQ(tx.status(), 0u);
                EXPECT_EQ(frame.get_size(), tx.engine->get_hdr().get_size() + n + r.icvlen + (fcs ? 4 : 0));
                if (r.cipher == NULL_CIPHER) {
                    EXPECT_EQ(frame.extract(tx.engine->get_hdr().get_size(), n), payload(n));
                }
                EXPECT_EQ(rx.decap(frame), payload(n));
                EXPECT_EQ(rx.status(), 0u);
            }
}

TEST(Qwifi, ReceivingChecksSizeWindowFcsThenIcvAndRefusalsMoveNothing) {
    setup s;
    s.arlen = 32;
    side tx(s, ENCAP), rx(s, DECAP);
    const bytes first = tx.encap(payload(20)), second = tx.encap(payload(20));
    ASSERT_EQ(rx.decap(second), payload(20));
    const uint64_t pn = rx.sa->get_field<uint64_t>(PN);
    const bytes window = rx.sa->get_field<bytes>(ARWIN);
    EXPECT_EQ(pn, 0x12u);

    bytes body_flip = first;
    body_flip[40] ^= 1;
    bytes pn_flip = first;
    pn_flip[27] ^= 0x80;  // PN1: a number ahead
    bytes header_flip = first;
    header_flip[12] ^= 1;  // Address 2
    const struct {
        std::string what;
        bytes frame;
        uint32_t status;
    } cases[] = {
        {"replayed", second, 0x03020000u | qwifi::SITE_RX_WINDOW},
        {"FCS no longer matches", body_flip, 0x03070000u | qwifi::SITE_RX_FCS},
        {"FCS recomputed over a changed body", refcs(body_flip), 0x03060000u | qwifi::SITE_RX_ICV},
        {"FCS recomputed over a changed PN", refcs(pn_flip), 0x03060000u | qwifi::SITE_RX_ICV},
        {"FCS recomputed over a changed address", refcs(header_flip), 0x03060000u | qwifi::SITE_RX_ICV},
        {"shorter than header, PN header, ICV and FCS", first.extract(0, 32 + 2 + 8 + 3),
         0x03210000u | qwifi::SITE_RX_SHORT},
        {"one octet", first.extract(0, 1), 0x03210000u | qwifi::SITE_RX_SHORT},
        {"empty", bytes(), 0x03210000u | qwifi::SITE_RX_SHORT},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(rx.decap(c.frame).empty()) << c.what;
        EXPECT_EQ(rx.status(), c.status) << c.what;
        EXPECT_EQ(rx.sa->get_field<uint64_t>(PN), pn) << c.what;
        EXPECT_EQ(rx.sa->get_field<bytes>(ARWIN), window) << c.what;
    }
    // The older frame is still accepted after all the refusals.
    EXPECT_EQ(rx.decap(first), payload(20));
    EXPECT_EQ(rx.status(), 0u);
}

TEST(Qwifi, HeaderLengthOfTheFrameAndPnPlaceOfTheRecordAreBothBounded) {
    // The record says four addresses, QoS and HT control (PN header at 36); the
    // received frame's control says a plain header. Either may not reach past the frame.
    setup s;
    s.fc = 0x11C1;
    s.fcs = false;
    side tx(s, ENCAP), rx(s, DECAP);
    bytes frame = tx.encap(payload(0));
    ASSERT_EQ(frame.get_size(), 52u);
    frame[0] = 0x00;
    frame[1] = 0x00;
    frame.resize(24 + 8 + 8 + 2);  // holds the received header's layout, not the record's PN header
    EXPECT_TRUE(rx.decap(frame).empty());
    EXPECT_EQ(error_of(rx.status()), 33u);
    setup m;
    m.fc = 0x0000;
    m.fcs = false;
    side rx2(m, DECAP);
    bytes big(std::string("11C1"));
    big.append(bytes(24 + 8 + 8 - 2 + 10));  // record layout fits, the frame's 36-octet header does not
    EXPECT_TRUE(rx2.decap(big).empty());
    EXPECT_EQ(error_of(rx2.status()), 33u);
}

TEST(Qwifi, IntegrityValuesLongerThanTheTagAreRefused) {
    setup s;
    s.icvlen = 17;
    side tx(s, ENCAP), rx(s, DECAP);
    EXPECT_TRUE(tx.encap(payload(8)).empty());
    EXPECT_EQ(tx.status(), 0x031F0000u | qwifi::SITE_TX_ICVLEN);
    EXPECT_EQ(tx.sa->get_field<uint64_t>(PN), 0x10u);
    EXPECT_TRUE(rx.decap(payload(80)).empty());
    EXPECT_EQ(rx.status(), 0x031F0000u | qwifi::SITE_RX_ICVLEN);
}

TEST(Qwifi, RefusedProtectionGivesNoFrame) {
    const struct {
        cipher_t cipher;
        auth_t auth;
    } cases[] = {{AES_CBC, NULL_AUTH}, {NULL_CIPHER, HMAC_SHA1}};
    for (const auto& c : cases) {
        setup s;
        s.cipher = c.cipher;
        s.auth = c.auth;
        qvtest::stderr_capture captured;
        side tx(s, ENCAP), rx(s, DECAP);
        EXPECT_TRUE(tx.encap(payload(8)).empty());
        EXPECT_EQ(tx.status(), 0x03050000u | qwifi::SITE_TX_PROTECT);
        EXPECT_TRUE(rx.decap(refcs(payload(60))).empty());
        EXPECT_EQ(rx.status(), 0x03050000u | qwifi::SITE_RX_PROTECT);
        captured.text();
    }
    // A key length the cipher does not take.
    setup k;
    k.cipher = SM4_GCM;
    k.key = "000102030405060708090A0B0C0D0E0F1011121314151617";
    qvtest::stderr_capture captured_err;
    side tx(k, ENCAP);
    EXPECT_TRUE(tx.encap(payload(8)).empty());
    captured_err.text();
    EXPECT_EQ(tx.status(), 0x03050000u | qwifi::SITE_TX_PROTECT);
}

TEST(Qwifi, BipMismatchAndInjectedReplayHaveTheirSites) {
    setup s;
    s.cipher = NULL_CIPHER;
    s.auth = AES_CMAC;
    s.fc = 0x0000;
    side tx(s, ENCAP), rx(s, DECAP);
    bytes frame = tx.encap(payload(12));
    frame[frame.get_size() - 5] ^= 1;  // last ICV octet
    EXPECT_TRUE(rx.decap(refcs(frame)).empty());
    EXPECT_EQ(rx.status(), 0x03060000u | qwifi::SITE_RX_BIP);

    setup w;
    w.arlen = 16;
    side replaying(w, ENCAP, "REPLAY");
    replaying.encap(payload(4));
    EXPECT_FALSE(replaying.encap(payload(4)).empty());
    EXPECT_EQ(replaying.status(), 0x03020000u | qwifi::SITE_TX_REPLAY);
}

TEST(Qwifi, NumberingAndInjectedConditions) {
    {
        setup s;
        s.arlen = 16;
        side tx(s, ENCAP);
        for (uint64_t i = 1; i <= 3; ++i) {
            const bytes f = tx.encap(payload(4));
            EXPECT_EQ(tx.status(), 0u);
            EXPECT_EQ(tx.engine->get_field(PN, const_cast<bytes&>(f)), 0x10 + i);
            EXPECT_EQ(tx.sa->get_field<uint64_t>(PN), 0x10 + i);
        }
    }
    {
        setup s;
        s.arlen = 16;
        s.pn = 0x100;
        side tx(s, ENCAP, "LATE");
        bytes f = tx.encap(payload(4));
        EXPECT_FALSE(f.empty());
        EXPECT_EQ(tx.status(), 0x03010000u | qwifi::SITE_TX_LATE);
        EXPECT_LT(tx.engine->get_field(PN, f), 0x100u - 16);
        EXPECT_EQ(tx.sa->get_field<uint64_t>(PN), 0x100u);
    }
    {
        // A fresh window of 12 bits: two octets, the top bit set.
        setup s;
        s.arlen = 12;
        side rx(s, DECAP);
        EXPECT_EQ(rx.sa->get_field<bytes>(ARWIN), bytes(std::string("0001")));
    }
}

// The PN a frame carries, read from its PN header after a MAC header of `at`
// octets: PN0, PN1, reserved, key id, PN2 .. PN5.
uint64_t pn_in(const bytes& frame, uint32_t at) {
    static const uint32_t place[6] = {0, 1, 4, 5, 6, 7};
    uint64_t pn = 0;
    for (int i = 5; i >= 0; --i) pn = pn << 8 | frame[at + place[i]];
    return pn;
}

// The last PN a frame carries is 2^48 - 1, and the record's PN is the last one
// sent: a sender numbers up to 2^48 - 1 and from there sends nothing (error 3,
// no frame, the record's PN as it was), where the number would have wrapped to
// 0 under the same key. Every protection, WiFi and WiGig, with and without a
// window; a receiver takes every frame sent.
TEST(Qwifi, ASenderStopsAtTheLastPacketNumber) {
    const uint64_t last = (1ull << 48) - 1;
    auto with = [](protocol_t mode, cipher_t cipher, auth_t auth, uint16_t fc, uint32_t icvlen,
                   uint32_t arlen) {
        setup s;
        s.mode = mode;
        s.cipher = cipher;
        s.auth = auth;
        s.fc = fc;
        s.icvlen = icvlen;
        s.arlen = arlen;
        return s;
    };
    const setup rows[] = {
        with(WIFI, AES_CCM, NULL_AUTH, 0x1142, 8, 0),        // QoS data
        with(WIFI, AES_GCM, NULL_AUTH, 0x1142, 16, 32),      // QoS data, window
        with(WIGIG, SM4_GCM, NULL_AUTH, 0x10C2, 8, 64),      // four addresses, window
        with(WIGIG, SM4_CCM, NULL_AUTH, 0x1042, 8, 0),       // data
        with(WIFI, NULL_CIPHER, AES_CMAC, 0x0000, 8, 0),     // BIP, management
        with(WIGIG, NULL_CIPHER, AES_GMAC, 0x0001, 16, 32),  // BIP, management with HT control, window
    };
    for (setup s : rows)
        for (uint64_t start : {last - 3, last - 1, last, ~uint64_t{0}}) {  // ~0: low 48 bits are the last
            SCOPED_TRACE(EnumString<cipher_t>::From(s.cipher) + " arlen " + std::to_string(s.arlen) + " pn " +
                         std::to_string(start));
            s.pn = start;
            side tx(s, ENCAP), rx(s, DECAP);
            const uint32_t at = qwifi::mac_header_length(s.fc);
            uint64_t sent = start & last;
            for (int i = 0; i < 5; ++i) {
                const bytes f = tx.encap(payload(12));
                if (sent < last) {
                    ++sent;
                    ASSERT_EQ(tx.status(), 0u);
                    EXPECT_EQ(pn_in(f, at), sent);
                    EXPECT_EQ(tx.sa->get_field<uint64_t>(PN), sent);
                    EXPECT_EQ(rx.decap(f), payload(12));
                    EXPECT_EQ(rx.status(), 0u);
                } else {
                    EXPECT_EQ(tx.status(), 0x03030000u | qwifi::SITE_TX_EXHAUSTED);
                    EXPECT_TRUE(f.empty());
                    EXPECT_EQ(tx.sa->get_field<uint64_t>(PN), last);
                }
            }
        }
}

// A drawn step forward past 2^48 - 1 is refused like the last number: no frame,
// the record unmoved; the frames that are sent keep rising, up to the last one,
// and a receiver holding the same window takes each.
TEST(Qwifi, AShiftPastTheLastPacketNumberSendsNothing) {
    const uint64_t last = (1ull << 48) - 1;
    setup s;
    s.arlen = 64;
    s.pn = last - 40;
    side tx(s, ENCAP, "SHIFT"), rx(s, DECAP);
    const uint32_t at = qwifi::mac_header_length(s.fc);
    uint64_t previous = s.pn;
    int sent = 0, refused = 0;
    for (int i = 0; i < 40; ++i) {
        const bytes f = tx.encap(payload(8));
        if (tx.status() == 0) {
            ++sent;
            EXPECT_GT(pn_in(f, at), previous);
            EXPECT_LE(pn_in(f, at), last);
            previous = pn_in(f, at);
            EXPECT_EQ(tx.sa->get_field<uint64_t>(PN), previous);
            EXPECT_EQ(rx.decap(f), payload(8));
            EXPECT_EQ(rx.status(), 0u);
        } else {
            ++refused;
            EXPECT_EQ(tx.status(), 0x03030000u | qwifi::SITE_TX_EXHAUSTED);
            EXPECT_TRUE(f.empty());
            EXPECT_EQ(tx.sa->get_field<uint64_t>(PN), previous);
        }
    }
    EXPECT_GT(sent, 0);
    EXPECT_GT(refused, 0);
}

// A frame carries 48 bits of PN: a record holding more numbers, windows and
// receives exactly as one holding its low 48 bits, with and without a window.
TEST(Qwifi, PacketNumbersBeyondFortyEightBitsCountAsTheirLowBits) {
    const uint64_t high = 0xFFFF000000000000ull;
    for (uint64_t low : {uint64_t{0}, uint64_t{0x10}, (uint64_t{1} << 48) - 2, (uint64_t{1} << 48) - 1})
        for (uint32_t arlen : {0u, 32u}) {
            SCOPED_TRACE("low " + std::to_string(low) + " arlen " + std::to_string(arlen));
            setup wide, narrow;
            wide.pn = high | low;
            narrow.pn = low;
            wide.arlen = narrow.arlen = arlen;
            side tx_wide(wide, ENCAP), tx_narrow(narrow, ENCAP);
            side rx_wide(wide, DECAP), rx_narrow(narrow, DECAP);
            for (int i = 0; i < 3; ++i) {
                const bytes f = tx_wide.encap(payload(12));
                EXPECT_EQ(f, tx_narrow.encap(payload(12)));
                EXPECT_EQ(tx_wide.status(), tx_narrow.status());
                EXPECT_EQ(tx_wide.sa->get_field<uint64_t>(PN), tx_narrow.sa->get_field<uint64_t>(PN));
                EXPECT_EQ(rx_wide.decap(f), rx_narrow.decap(f));
                EXPECT_EQ(rx_wide.status(), rx_narrow.status());
                EXPECT_EQ(rx_wide.sa->get_field<uint64_t>(PN), rx_narrow.sa->get_field<uint64_t>(PN));
                EXPECT_EQ(rx_wide.sa->get_field<bytes>(ARWIN), rx_narrow.sa->get_field<bytes>(ARWIN));
            }
        }
}

TEST(Qwifi, KdfEdges) {
    auto key = std::make_shared<bytes>(std::string("0102")),
         label = std::make_shared<bytes>(std::string("AA")),
         context = std::make_shared<bytes>(std::string("BB"));
    bytes_ptr out;
    qwifi::kdf(HMAC_SHA2_256, key, label, context, out, 0);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->empty());
    for (uint32_t bits : {100u, 128u, 384u, 520u}) {
        qwifi::kdf(HMAC_SHA1, key, label, context, out, bits);
        EXPECT_EQ(out->get_size(), (bits + 7) / 8);
    }
    auto kept = out;
    const std::string err = qvtest::stderr_of([&] { qwifi::kdf(HMAC_MD5, key, label, context, out, 128); });
    EXPECT_EQ(err, "In qwifi::kdf(), unsupported PRF mode : HMAC_MD5\n");
    EXPECT_EQ(out, kept);
}

TEST(Qwifi, AHeaderTemplateWithoutRoomForThePnHeaderIsRefused) {
    setup s;
    for (uint32_t n : {0u, 1u, 7u}) {
        SCOPED_TRACE(n);
        side tx(s, ENCAP);
        const bytes before = tx.engine->get_hdr();
        bytes shorter(n);
        tx.engine->set_hdr(shorter);
        EXPECT_EQ(tx.status(), 0x03050000u | qwifi::SITE_SET_HDR);
        EXPECT_EQ(tx.engine->get_hdr(), before);
        // The engine goes on with the template it had.
        EXPECT_NO_THROW(tx.engine->set_field(PN, 0x20));
        bytes frame;
        EXPECT_NO_THROW(frame = tx.encap(payload(16)));
        EXPECT_EQ(tx.status(), 0u);
        EXPECT_EQ(frame.get_size(), before.get_size() + 16 + 8 + 4);
    }
    // Templates long enough for the PN header are taken; no length throws out
    // of the engine's packet operations.
    for (uint32_t n = 8; n <= 40; ++n) {
        SCOPED_TRACE(n);
        side tx(s, ENCAP);
        bytes longer(n);
        tx.engine->set_hdr(longer);
        EXPECT_EQ(tx.status(), 0u);
        EXPECT_EQ(tx.engine->get_hdr().get_size(), n);
        qvtest::stderr_of([&] {
            EXPECT_NO_THROW(tx.engine->set_field(PN, 0x20));
            EXPECT_NO_THROW(tx.encap(payload(16)));
        });
    }
}

// A template set shorter than a MAC header and the PN header lacks what nonce
// and AAD are built from (Address 2, sequence control): it sends no frame and
// moves no PN, for every protection row; the whole template, cut from the same
// one, sends frames that come back.
TEST(Qwifi, ATemplateWithoutAWholeMacHeaderSendsNoFrame) {
    const struct {
        cipher_t cipher;
        auth_t auth;
        uint16_t fc;  // a 24-octet MAC header either way
    } rows[] = {{AES_CCM, NULL_AUTH, 0x1042},
                {SM4_GCM, NULL_AUTH, 0x1042},
                {NULL_CIPHER, AES_CMAC, 0x0000},
                {NULL_CIPHER, AES_GMAC, 0x0000}};
    for (const auto& r : rows) {
        setup s;
        s.cipher = r.cipher;
        s.auth = r.auth;
        s.fc = r.fc;
        for (uint32_t mac : {0u, 12u, 16u, 23u, 24u}) {
            SCOPED_TRACE(std::to_string(r.cipher) + "/" + std::to_string(mac));
            side tx(s, ENCAP), rx(s, DECAP);
            const bytes whole = tx.engine->get_hdr();
            ASSERT_EQ(whole.get_size(), 32u);
            // The first `mac` octets of the MAC header, then the PN header.
            bytes cut = whole.extract(0, mac);
            cut.append(whole.extract(24, 8));
            tx.engine->set_hdr(cut);
            ASSERT_EQ(tx.status(), 0u);
            const bytes frame = tx.encap(payload(16));
            if (mac < 24) {
                EXPECT_EQ(tx.status(), 0x03050000u | qwifi::SITE_TX_HEADER);
                EXPECT_TRUE(frame.empty());
                EXPECT_EQ(tx.sa->get_field<uint64_t>(PN), s.pn);
            } else {
                EXPECT_EQ(tx.status(), 0u);
                EXPECT_EQ(rx.decap(frame), payload(16));
                EXPECT_EQ(rx.status(), 0u);
            }
        }
    }
}
