// MACsec engine: the IEEE 802.1AE Annex C frames both ways, SecTAG flags, VLAN
// tags, packet numbering and rollover, the window with injected conditions,
// and what a refused frame leaves behind.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "byte_arrays.h"
#include "hex.h"
#include "qmacsec.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::arr;
using qvtest::hex;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

bytes counting(uint32_t n) {
    bytes b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

// A record that may send (ENCAP) or receive (DECAP) with a 16-byte key.
std::shared_ptr<qmacsecsa> record(direction_t dir, macsecmode_t mode = AES_GCM_128, uint8_t tcian = 0x0C,
                                  uint32_t arlen = 0) {
    const bool xpn = mode == AES_GCM_XPN_128 || mode == AES_GCM_XPN_256;
    const uint32_t keylen = mode == AES_GCM_256 || mode == AES_GCM_XPN_256 ? 32 : 16;
    auto key = std::make_shared<bytes>(counting(keylen));
    auto salt = std::make_shared<bytes>(counting(12));
    return std::make_shared<qmacsecsa>([&] {
        qmacsecsa::params p;
        p.direction = dir;
        p.mode = mode;
        p.usext = xpn;
        p.enreceive = dir == DECAP;
        p.entransmit = dir == ENCAP;
        p.tcian = tcian;
        p.pn = 100u;
        p.xpn = 7u;
        p.ssci = 0x01020304u;
        p.arlen = arlen;
        p.ckeylen = keylen;
        p.source = 0x0A0B0C0D0E0Full;
        p.destination = 0x111213141516ull;
        p.sci = 0x0A0B0C0D0E0F0001ull;
        p.sakey = *key;
        p.salt = *salt;
        return p;
    }());
}

// A receiving copy of a sending record, with its own window.
std::shared_ptr<qmacsecsa> receiving(std::shared_ptr<qmacsecsa>& tx, uint32_t arlen = 0) {
    auto rx = std::make_shared<qmacsecsa>(tx);
    rx->set_field<direction_t>(DIRECTION, DECAP);
    rx->set_field<bool>(ENRECEIVE, true);
    rx->set_field<uint32_t>(ARLEN, arlen);
    rx->set_field<bytes>(ARWIN, bytes());
    return rx;
}

struct engine {
    std::shared_ptr<qrand> rand = std::make_shared<qrand>(1);
    std::shared_ptr<qmacsec> e;
    explicit engine(std::shared_ptr<qmacsecsa> sa, std::string conditions = "NORMAL") {
        e = std::make_shared<qmacsec>(rand, sa, conditions);
    }
    bytes run(bool encap, const bytes& in) {
        auto i = std::make_shared<bytes>(in);
        auto o = std::make_shared<bytes>();
        if (encap)
            e->encap_packet(i, o);
        else
            e->decap_packet(i, o);
        return *o;
    }
    bytes encap(const bytes& in) { return run(true, in); }
    bytes decap(const bytes& in) { return run(false, in); }
    uint32_t error() const { return status_error(e->get_status()); }
};

macsecmode_t mode_of(const std::string& cipher) {
    if (cipher == "GCM-AES-128") return AES_GCM_128;
    if (cipher == "GCM-AES-256") return AES_GCM_256;
    if (cipher == "GCM-AES-XPN-128") return AES_GCM_XPN_128;
    return AES_GCM_XPN_256;
}

uint64_t address(const bytes& frame, uint32_t at) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < 6; ++i) v = v << 8 | frame[at + i];
    return v;
}

}  // namespace

// Every Annex C frame (confidentiality and integrity only, GCM-AES-128/256 and
// the XPN suites) comes out bit for bit from its user data, and back.
TEST(Qmacsec, AnnexCFramesBothWays) {
    const auto vectors = qvtest::load_vectors("macsec-802.1ae.txt");
    ASSERT_GE(vectors.size(), 24u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.where() + " " + v.text("name"));
        const bytes plain = arr(v.bytes("plain_frame")), secure = arr(v.bytes("secure_frame"));
        const macsecmode_t mode = mode_of(v.text("cipher"));
        const bool xpn = mode == AES_GCM_XPN_128 || mode == AES_GCM_XPN_256;
        const uint64_t pn = v.num("pn");
        auto make = [&](direction_t dir) {
            auto key = std::make_shared<bytes>(arr(v.bytes("key")));
            auto salt = std::make_shared<bytes>(xpn ? arr(v.bytes("salt")) : bytes());
            // The record holds the number before the frame's.
            return std::make_shared<qmacsecsa>([&] {
                qmacsecsa::params p;
                p.direction = dir;
                p.mode = mode;
                p.usext = xpn;
                p.enreceive = dir == DECAP;
                p.entransmit = dir == ENCAP;
                p.tcian = static_cast<uint8_t>(v.num("tci_an"));
                p.pn = static_cast<uint32_t>(pn) - 1;
                p.xpn = static_cast<uint32_t>(pn >> 32);
                p.ssci = xpn ? static_cast<uint32_t>(v.num("ssci")) : 0u;
                p.ckeylen = key->get_size();
                p.source = address(plain, 6);
                p.destination = address(plain, 0);
                p.sci = qprotocol::to_u64(arr(v.bytes("sci")));
                p.sakey = *key;
                p.salt = *salt;
                return p;
            }());
        };
        const bytes data = plain.extract(12, plain.get_size() - 12);
        engine tx(make(ENCAP));
        EXPECT_EQ(hex(tx.encap(data)), hex(secure));
        EXPECT_EQ(tx.e->get_status(), 0u);
        engine rx(make(DECAP));
        EXPECT_EQ(hex(rx.decap(secure)), hex(data));
        EXPECT_EQ(rx.e->get_status(), 0u);
        // Any changed byte of the protected region or the ICV is refused.
        for (uint32_t at : {14u, 20u, secure.get_size() - 1}) {
            bytes forged = secure;
            forged[at] ^= 0x01;
            if (at == 14) forged[at] = static_cast<uint8_t>(forged[at] ^ 0x03);  // AN bits only
            EXPECT_TRUE(rx.decap(forged).empty()) << at;
            EXPECT_EQ(rx.error(), 6u) << at;
        }
    }
}

TEST(Qmacsec, DefaultFrameAndItsReceiver) {
    auto tx = record(ENCAP);
    tx->set_field<uint32_t>(PN, 0);
    engine s(tx);
    const bytes data = counting(20), frame = s.encap(data);
    ASSERT_EQ(frame.get_size(), 20u + 20 + 16);
    EXPECT_EQ(frame[12], 0x88);
    EXPECT_EQ(frame[13], 0xE5);
    EXPECT_EQ(frame[14], 0x0C);
    EXPECT_EQ(frame[15], 20);
    EXPECT_EQ(hex(frame.extract(16, 4)), "00000001");
    EXPECT_NE(hex(frame.extract(20, 20)), hex(data));
    EXPECT_EQ(tx->get_field<uint32_t>(PN), 1u);
    auto rx = receiving(tx);
    engine r(rx);
    EXPECT_EQ(hex(r.decap(frame)), hex(data));
    EXPECT_EQ(r.e->get_status(), 0u);
    // 48 bytes or more: SL 0.
    EXPECT_EQ(s.encap(counting(48))[15], 0);
    EXPECT_EQ(s.encap(counting(47))[15], 47);
}

// The SecTAG's flags decide what is protected and what is refused.
TEST(Qmacsec, SecTagFlags) {
    struct row {
        uint8_t tci;
        uint32_t frame_size;  // 20-byte input
        bool clear_data;      // the user data stands in clear after the SecTAG (and SCI)
        uint32_t error;
    } rows[] = {
        {0x0C, 56, false, 0}, {0x2C, 64, false, 0}, {0x2D, 64, false, 0}, {0x00, 56, true, 0},
        {0x20, 64, true, 0},  {0x08, 40, true, 0},  {0x6C, 0, false, 5},  {0x3C, 0, false, 5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(int(r.tci));
        auto tx = record(ENCAP, AES_GCM_128, r.tci);
        engine s(tx);
        const bytes data = counting(20), frame = s.encap(data);
        EXPECT_EQ(s.error(), r.error);
        EXPECT_EQ(frame.get_size(), r.frame_size);
        if (r.error) continue;
        const uint32_t hdr = r.tci & 0x20 ? 28 : 20;
        if (r.tci & 0x20) {
            EXPECT_EQ(hex(frame.extract(20, 8)), "0A0B0C0D0E0F0001");
        }
        EXPECT_EQ(hex(frame.extract(hdr, 20)) == hex(data), r.clear_data);
        auto rx = receiving(tx);
        engine d(rx);
        // E without C: the whole frame comes back, unchecked.
        EXPECT_EQ(hex(d.decap(frame)), hex(r.tci == 0x08 ? frame : data));
        EXPECT_EQ(d.e->get_status(), 0u);
    }
    // Received with forbidden flags: error 5, nothing out.
    auto tx = record(ENCAP);
    engine s(tx);
    bytes frame = s.encap(counting(20));
    auto rx = receiving(tx);
    engine d(rx);
    frame[14] = 0x6C;
    EXPECT_TRUE(d.decap(frame).empty());
    EXPECT_EQ(d.error(), 5u);
}

TEST(Qmacsec, VlanTags) {
    auto tx = record(ENCAP);
    tx->set_field<uint32_t>(VLANTAG1, 0x81000064);  // TPID 8100, priority 0, VLAN 100
    engine s(tx);
    const bytes data = counting(30), frame = s.encap(data);
    EXPECT_EQ(hex(frame.extract(12, 4)), "81000064");
    EXPECT_EQ(frame.get_size(), 4u + 20 + 30 + 16);
    struct row {
        uint32_t tag;
        uint32_t error;
    } rows[] = {{0x81000064, 0}, {0x8100E064, 0}, {0x81000065, 50}, {0x88A80064, 50}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.tag);
        auto rx = receiving(tx);
        engine d(rx);
        bytes received = frame;
        received.update(12, qprotocol::to_array(r.tag));
        const bytes out = d.decap(received);
        EXPECT_EQ(d.error(), r.error);
        EXPECT_EQ(hex(out), hex(r.error ? received : data));
    }
    // Two tags: either one matching its place lets the frame in; untagged frames always pass.
    auto tx2 = record(ENCAP);
    tx2->set_field<uint32_t>(VLANTAG1, 0x88A80010);
    tx2->set_field<uint32_t>(VLANTAG2, 0x81000020);
    engine s2(tx2);
    const bytes two = s2.encap(data);
    EXPECT_EQ(hex(two.extract(12, 8)), "88A8001081000020");
    for (uint32_t v1 : {0x88A80010u, 0x88A80011u}) {
        for (uint32_t v2 : {0x81000020u, 0x81000021u}) {
            auto rx = receiving(tx2);
            rx->set_field<uint32_t>(VLANTAG1, v1);
            rx->set_field<uint32_t>(VLANTAG2, v2);
            engine d(rx);
            const bool either = v1 == 0x88A80010u || v2 == 0x81000020u;
            EXPECT_EQ(hex(d.decap(two)), hex(either ? data : two));
            EXPECT_EQ(d.error(), either ? 0u : 50u);
        }
    }
    auto plain_tx = record(ENCAP);
    engine s3(plain_tx);
    auto rx = receiving(plain_tx);
    rx->set_field<uint32_t>(VLANTAG1, 0x81000064);
    engine d(rx);
    EXPECT_EQ(hex(d.decap(s3.encap(data))), hex(data));
}

TEST(Qmacsec, PacketNumberRollover) {
    // Without extended numbering the next number after 0xFFFFFFFF is refused;
    // the frame keeps the earlier number in its header.
    auto tx = record(ENCAP);
    tx->set_field<uint32_t>(PN, 0xFFFFFFFF);
    engine s(tx);
    const bytes frame = s.encap(counting(20));
    EXPECT_EQ(s.error(), 3u);
    EXPECT_EQ(hex(frame.extract(16, 4)), "FFFFFFFF");
    EXPECT_EQ(tx->get_field<uint32_t>(PN), 0xFFFFFFFFu);
    // With XPN, PN 0 and XPN one higher; a receiver without a window takes the
    // frame under the next XPN.
    auto xtx = record(ENCAP, AES_GCM_XPN_128);
    xtx->set_field<uint32_t>(PN, 0xFFFFFFFF);
    auto xrx = receiving(xtx);
    engine xs(xtx), xr(xrx);
    const bytes xframe = xs.encap(counting(20));
    EXPECT_EQ(xs.e->get_status(), 0u);
    EXPECT_EQ(hex(xframe.extract(16, 4)), "00000000");
    EXPECT_EQ(xtx->get_field<uint32_t>(PN), 0u);
    EXPECT_EQ(xtx->get_field<uint32_t>(XPN), 8u);
    EXPECT_EQ(hex(xr.decap(xframe)), hex(counting(20)));
    EXPECT_EQ(xr.e->get_status(), 0u);
}

// A receiver without a window follows the numbers of the frames it verifies,
// so that after the 32-bit wrap it takes the next frames under the next XPN.
TEST(Qmacsec, ReceiverWithoutAWindowFollowsItsNumbersAcrossTheWrap) {
    for (macsecmode_t mode : {AES_GCM_XPN_128, AES_GCM_128}) {
        SCOPED_TRACE(mode);
        auto tx = record(ENCAP, mode);
        tx->set_field<uint32_t>(PN, 0xFFFFFFFC);
        auto rx = receiving(tx);
        engine s(tx), r(rx);
        const bool xpn = mode == AES_GCM_XPN_128;
        for (uint32_t i = 1; i <= 6; ++i) {
            SCOPED_TRACE(i);
            const bytes frame = s.encap(counting(20));
            if (!xpn && i > 3) {
                EXPECT_EQ(s.error(), 3u) << "without XPN the numbers run out";
                continue;
            }
            ASSERT_EQ(s.e->get_status(), 0u);
            EXPECT_EQ(hex(r.decap(frame)), hex(counting(20)));
            EXPECT_EQ(r.e->get_status(), 0u);
            EXPECT_EQ(rx->get_field<uint32_t>(PN), tx->get_field<uint32_t>(PN));
            EXPECT_EQ(rx->get_field<uint32_t>(XPN), tx->get_field<uint32_t>(XPN));
        }
        // A forged frame moves nothing.
        const uint32_t pn = rx->get_field<uint32_t>(PN);
        auto forged_tx = std::make_shared<qmacsecsa>(tx);
        forged_tx->set_field<uint32_t>(PN, pn + 10);
        bytes forged = engine(forged_tx).encap(counting(20));
        forged[forged.get_size() - 1] ^= 1;
        EXPECT_TRUE(r.decap(forged).empty());
        EXPECT_EQ(rx->get_field<uint32_t>(PN), pn);
    }
}

// Under XPN the received number counts as XPN and PN together: a number past the
// 32-bit wrap is greater than the record's, which follows it.
TEST(Qmacsec, ReceivedXpnAndPnCountAsOneNumber) {
    auto tx = record(ENCAP, AES_GCM_XPN_128);
    tx->set_field<uint32_t>(PN, 3);
    tx->set_field<uint32_t>(XPN, 8);
    auto rx = receiving(tx, 64);
    rx->set_field<uint32_t>(PN, 0xFF000010);
    rx->set_field<uint32_t>(XPN, 7);
    engine s(tx), r(rx);
    EXPECT_EQ(hex(r.decap(s.encap(counting(20)))), hex(counting(20)));
    EXPECT_EQ(r.e->get_status(), 0u);
    EXPECT_EQ(rx->get_field<uint32_t>(PN), 4u);
    EXPECT_EQ(rx->get_field<uint32_t>(XPN), 8u);
    EXPECT_EQ(hex(r.decap(s.encap(counting(20)))), hex(counting(20)));
    EXPECT_EQ(rx->get_field<uint32_t>(PN), 5u);
}

// A frame that fails its ICV moves neither the record's numbers nor its window.
TEST(Qmacsec, AForgedFrameMovesNothing) {
    for (macsecmode_t mode : {AES_GCM_128, AES_GCM_XPN_256}) {
        auto tx = record(ENCAP, mode);
        engine s(tx);
        auto rx = receiving(tx, 64);
        engine r(rx);
        ASSERT_EQ(hex(r.decap(s.encap(counting(30)))), hex(counting(30)));
        const uint32_t pn = rx->get_field<uint32_t>(PN), xpn = rx->get_field<uint32_t>(XPN);
        const bytes window = rx->get_field<bytes>(ARWIN);
        bytes forged = s.encap(counting(30));
        forged[forged.get_size() - 1] ^= 0x80;
        EXPECT_TRUE(r.decap(forged).empty());
        EXPECT_EQ(r.error(), 6u);
        EXPECT_EQ(rx->get_field<uint32_t>(PN), pn);
        EXPECT_EQ(rx->get_field<uint32_t>(XPN), xpn);
        EXPECT_EQ(hex(rx->get_field<bytes>(ARWIN)), hex(window));
        // The genuine frame of that number is still taken afterwards.
        forged[forged.get_size() - 1] ^= 0x80;
        EXPECT_EQ(hex(r.decap(forged)), hex(counting(30)));
        EXPECT_EQ(rx->get_field<uint32_t>(PN), pn + 1);
    }
}

// The sending side injects the condition, and a receiver that saw the same
// frames reports what the sender said.
TEST(Qmacsec, InjectedConditionsAreWhatTheReceiverReports) {
    struct row {
        const char* conditions;
        uint32_t error;
    } rows[] = {{"LATE", 1}, {"REPLAY", 2}, {"SHIFT", 0}, {"NORMAL", 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.conditions);
        auto tx = record(ENCAP);
        tx->set_field<uint32_t>(ARLEN, 64);
        engine s(tx, "NORMAL");
        auto rx = receiving(tx, 64);
        engine d(rx);
        for (int i = 0; i < 5; ++i) ASSERT_EQ(hex(d.decap(s.encap(counting(10)))), hex(counting(10)));
        const uint32_t pn = tx->get_field<uint32_t>(PN);
        auto tx2 = std::make_shared<qmacsecsa>(tx);
        engine s2(tx2, r.conditions);
        const bytes frame = s2.encap(counting(10));
        EXPECT_EQ(s2.error(), r.error);
        EXPECT_EQ(frame.get_size(), 20u + 10 + 16) << "the frame is always produced";
        if (r.error) {
            EXPECT_EQ(tx2->get_field<uint32_t>(PN), pn) << "the record keeps its number";
        }
        const bytes out = d.decap(frame);
        EXPECT_EQ(d.error(), r.error);
        EXPECT_EQ(out.empty(), r.error != 0);
    }
}

// Frames of E without C are handed back unchecked and never recorded by a
// receiver's window: the sender's verdict for an injected condition comes
// from the window as such a receiver holds it.
TEST(Qmacsec, InjectedConditionsOnUncheckedFrames) {
    for (const char* conditions : {"NORMAL:REPLAY", "NORMAL:LATE", "NORMAL:SHIFT:WINDOW:ROLLUNDER"}) {
        SCOPED_TRACE(conditions);
        auto tx = record(ENCAP, AES_GCM_128, 0x08, 64);
        auto rx = receiving(tx, 64);
        engine s(tx, conditions), d(rx);
        const bytes window = rx->get_field<bytes>(ARWIN);
        for (int i = 0; i < 40; ++i) {
            SCOPED_TRACE(i);
            const bytes frame = s.encap(counting(10));
            const bytes out = d.decap(frame);
            EXPECT_EQ(d.error(), s.error());
            EXPECT_EQ(hex(out), s.error() ? "" : hex(frame));
        }
        EXPECT_EQ(hex(rx->get_field<bytes>(ARWIN)), hex(window));
        EXPECT_EQ(rx->get_field<uint32_t>(PN), 100u);
    }
}

TEST(Qmacsec, WindowOfTheRecord) {
    auto rx = record(DECAP, AES_GCM_128, 0x0C, 64);
    engine d(rx);
    EXPECT_EQ(hex(rx->get_field<bytes>(ARWIN)), "0000000000000001");
    auto none = record(DECAP);
    engine d0(none);
    EXPECT_TRUE(none->get_field<bytes>(ARWIN).empty());
}

TEST(Qmacsec, MalformedFramesAndSalt) {
    auto tx = record(ENCAP);
    engine s(tx);
    const bytes frame = s.encap(counting(10));
    auto rx = receiving(tx);
    engine d(rx);
    for (uint32_t n : {0u, 12u, 15u, 19u, 20u, 35u}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(d.decap(frame.extract(0, n)).empty());
        EXPECT_EQ(d.error(), 33u);
    }
    // A frame with one VLAN tag and nothing after it.
    bytes tagged = frame.extract(0, 12);
    tagged.append(qprotocol::to_array(uint32_t{0x81000000}));
    rx->set_field<uint32_t>(VLANTAG1, 0x81000000);
    EXPECT_TRUE(d.decap(tagged).empty());
    EXPECT_EQ(d.error(), 33u);
    // Extended numbering with a salt that is not 12 bytes: refused, and the
    // refusal moves nothing (numbers, SL, header), also at the wrap and with a
    // window that draws conditions.
    for (uint32_t pn : {100u, 0xFFFFFFFFu}) {
        for (uint32_t arlen : {0u, 64u}) {
            SCOPED_TRACE(std::to_string(pn) + " " + std::to_string(arlen));
            auto xtx = record(ENCAP, AES_GCM_XPN_128, 0x0C, arlen);
            xtx->set_field<uint32_t>(PN, pn);
            xtx->set_field<bytes>(SALT, counting(16));
            engine xs(xtx, "NORMAL:SHIFT");
            const bytes header = xs.e->get_hdr();
            for (int i = 0; i < 2; ++i) {
                EXPECT_TRUE(xs.encap(counting(10)).empty());
                EXPECT_EQ(xs.error(), 30u);
                EXPECT_EQ(xtx->get_field<uint32_t>(PN), pn);
                EXPECT_EQ(xtx->get_field<uint32_t>(XPN), 7u);
                EXPECT_EQ(xtx->get_field<uint8_t>(SL), 0u);
                EXPECT_EQ(hex(xs.e->get_hdr()), hex(header));
            }
        }
    }
}

TEST(Qmacsec, HeaderAndFields) {
    auto tx = record(ENCAP);
    engine s(tx);
    EXPECT_EQ(s.e->get_hdr().get_size(), 20u);
    s.e->msinit(1, 2, 3, 0x88E5, 5);
    EXPECT_EQ(hex(s.e->get_hdr()), "00000000000200000000000188E50C0500000064");
    s.e->set_field(TCIAN, 0x2C);
    EXPECT_EQ(s.e->get_hdr()[14], 0x0C) << "TCIAN changes the record only";
    EXPECT_EQ(tx->get_field<uint8_t>(TCIAN), 0x2C);
    s.e->set_field(ENRECEIVE, 1);
    EXPECT_EQ(s.error(), 5u);
    EXPECT_FALSE(tx->get_field<bool>(ENRECEIVE));
    s.e->set_field(ENTRANSMIT, 0);
    EXPECT_FALSE(tx->get_field<bool>(INUSE));
    EXPECT_EQ(qmacsec::seconds_of_day("2026-12-14.13:45:10"), 49510u);
    EXPECT_EQ(qmacsec::seconds_of_day("garbage"), 0u);
    EXPECT_EQ(s.e->get_field(PN), 100u);
    s.e->get_field(CIPHER);
    EXPECT_EQ(s.error(), 5u);
}

TEST(Qmacsec, GetSecurityExchangesTheRecords) {
    auto tx = record(ENCAP);
    engine s(tx);
    auto mine = record(DECAP);
    const auto a = tx.get(), b = mine.get();
    s.e->get_security(mine);
    EXPECT_EQ(mine.get(), a);
    s.e->get_security(mine);
    EXPECT_EQ(mine.get(), b);
    std::shared_ptr<qmacsecsa> empty;
    s.e->get_security(empty);
    EXPECT_TRUE(s.encap(counting(4)).empty());
    EXPECT_EQ(s.error(), 5u);
}
