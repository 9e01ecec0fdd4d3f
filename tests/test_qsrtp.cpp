// SRTP engine: the RFC 7714 packet, the header and its fields, every profile
// both ways, the ROC/SEQ edges of numbering and the window, MKI and padding
// layouts, and what a refused packet leaves behind.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "byte_arrays.h"
#include "hex.h"
#include "qsrtp.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::arr;
using qvtest::hex;
using qvtest::hex_ptr;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using words = qarray<uint32_t>;

bytes counting(uint32_t n) {
    bytes b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}
uint32_t error_of(uint32_t status) { return status_error(status); }

struct options {
    srtpcipher_t cipher = AES_CTR_SHA1;
    uint16_t seq = 0x1234;
    uint32_t roc = 0;
    uint32_t arlen = 0;
    bool pad = false, ext = false, mki = false;
    uint32_t blksize = 16, mkilen = 4;
    uint32_t salt = 0;    // 0: the profile's own length
    uint32_t keylen = 0;  // 0: the profile's own length
    uint32_t csrcs = 0;
    std::string exthdr = "BEDE0001CAFEF00D";
};

uint32_t key_length(srtpcipher_t c) {
    const std::string& n = EnumString<srtpcipher_t>::From(c);
    return n.find("256") != std::string::npos ? 32 : n.find("192") != std::string::npos ? 24 : 16;
}

std::shared_ptr<qsrtpsa> record(const options& o, direction_t dir = ENCAP) {
    const bool hmac = qsrtpsa::hmac_profile(o.cipher);
    const uint32_t saltlen = o.salt ? o.salt : hmac ? 14 : 12;
    auto csrc = std::make_shared<words>(o.csrcs);
    for (uint32_t i = 0; i < o.csrcs; ++i) (*csrc)[i] = 0x10203040u + i;
    const uint32_t keylen = o.keylen ? o.keylen : key_length(o.cipher);
    auto key = std::make_shared<bytes>(counting(keylen));
    auto auth = std::make_shared<bytes>(counting(20));
    auto salt = std::make_shared<bytes>(counting(saltlen));
    return std::make_shared<qsrtpsa>([&] {
        qsrtpsa::params p;
        p.direction = dir;
        p.cipher = o.cipher;
        p.icvlen = 0u;
        p.blksize = o.blksize;
        p.seqnum = o.seq;
        p.roc = o.roc;
        p.ssrc = 0xCAFEBABEu;
        p.type = uint8_t{96};
        p.padding = o.pad;
        p.extension = o.ext;
        p.exthdr = *hex_ptr(o.exthdr);
        p.mki = o.mki;
        p.ckeylen = keylen;
        p.cipherkey = *key;
        p.authkey = *auth;
        p.saltlen = saltlen;
        p.salt = *salt;
        p.mkilen = o.mkilen;
        p.mkidata = *hex_ptr("A1B2C3D4");
        p.cc = o.csrcs;
        p.csrc = *csrc;
        p.arlen = o.arlen;
        return p;
    }());
}

struct engine_on {
    std::shared_ptr<qrand> rand = std::make_shared<qrand>(7);
    std::shared_ptr<qsrtpsa> sa;
    std::string list;
    std::shared_ptr<qsrtp> e;
    engine_on(std::shared_ptr<qsrtpsa> r, std::string conditions = "NORMAL") : sa(r), list(conditions) {
        e = std::make_shared<qsrtp>(rand, sa, list);
    }
    bytes encap(const bytes& payload) {
        auto in = std::make_shared<bytes>(payload);
        auto out = std::make_shared<bytes>();
        e->encap_packet(in, out);
        return *out;
    }
    bytes decap(const bytes& packet) {
        auto in = std::make_shared<bytes>(packet);
        auto out = std::make_shared<bytes>();
        e->decap_packet(in, out);
        return *out;
    }
    uint32_t error() const { return error_of(e->get_status()); }
};

// The receiving record of a sender's record: same keys and numbers, DECAP.
std::shared_ptr<qsrtpsa> receiver(const options& o) { return record(o, DECAP); }

}  // namespace

// RFC 7714 16.1.1: the packet decapsulates to its plaintext (encapsulation
// writes this engine's fixed timestamp, so only this direction applies).
TEST(Qsrtp, Rfc7714GcmPacketDecapsulates) {
    for (const auto& v : qvtest::load_vectors("srtp-rfc7714-gcm.txt")) {
        SCOPED_TRACE(v.where());
        const bytes rtp = arr(v.bytes("rtp_packet")), srtp = arr(v.bytes("srtp_packet"));
        auto sa = std::make_shared<qsrtpsa>([&] {
            qsrtpsa::params p;
            p.direction = DECAP;
            p.cipher = AEAD_AES_128_GCM;
            p.icvlen = 16u;
            p.blksize = 0u;
            p.roc = uint32_t(v.num("roc"));
            p.cipherkey = bytes(arr(v.bytes("session_key")));
            p.akeylen = 0u;
            p.authkey = {};
            p.saltlen = 12u;
            p.salt = bytes(arr(v.bytes("session_salt")));
            return p;
        }());
        engine_on rx(sa);
        EXPECT_EQ(hex(rx.decap(srtp)), hex(rtp.extract(12, rtp.get_size() - 12)));
        EXPECT_EQ(rx.e->get_status(), 0u);
        bytes forged = srtp;
        forged[20] ^= 1;
        EXPECT_TRUE(rx.decap(forged).empty());
        EXPECT_EQ(rx.error(), 6u);
    }
}

// The tag length each profile gives, whatever the record held.
TEST(Qsrtp, TagLengthFromTheProfileName) {
    const struct {
        srtpcipher_t cipher;
        uint32_t icvlen;
    } rows[] = {{AEAD_AES_128_GCM_8, 8}, {AEAD_AES_256_CCM_12, 12},       {ARIA_128_CTR_HMAC_SHA1_32, 4},
                {AES_CTR_SHA1, 10},      {ARIA_256_CTR_HMAC_SHA1_80, 10}, {AEAD_AES_128_GCM, 16},
                {NULL_SRTP, 16},         {AEAD_AES_256_CCM_8, 8},         {AEAD_ARIA_256_GCM, 16}};
    for (const auto& r : rows) {
        options o;
        o.cipher = r.cipher;
        engine_on tx(record(o));
        EXPECT_EQ(tx.sa->get_field<uint32_t>(ICVLEN), r.icvlen) << EnumString<srtpcipher_t>::From(r.cipher);
    }
}

// Every profile, with and without contributing sources and an extension:
// the receiver returns the payload; one flipped byte of the body is refused.
TEST(Qsrtp, EveryProfileBothWays) {
    for (int c = NULL_SRTP; c <= AEAD_ARIA_256_GCM; ++c)
        for (bool ext : {false, true})
            for (uint32_t payload : {0u, 1u, 33u}) {
                options o;
                o.cipher = static_cast<srtpcipher_t>(c);
                o.ext = ext;
                o.csrcs = ext ? 2 : 0;
                SCOPED_TRACE(EnumString<srtpcipher_t>::From(o.cipher) + (ext ? " ext" : "") + " " +
                             std::to_string(payload));
                engine_on tx(record(o)), rx(receiver(o));
                const bytes packet = tx.encap(counting(payload));
                ASSERT_EQ(tx.e->get_status(), 0u);
                const uint32_t hdr = 12 + 4 * o.csrcs + (ext ? 8 : 0);
                const uint32_t tag = o.cipher == NULL_SRTP ? 0 : tx.sa->get_field<uint32_t>(ICVLEN);
                EXPECT_EQ(packet.get_size(), hdr + payload + tag);
                EXPECT_EQ(hex(rx.decap(packet)), hex(counting(payload)));
                EXPECT_EQ(rx.e->get_status(), 0u);
                if (o.cipher != NULL_SRTP) {
                    bytes forged = packet;
                    forged[packet.get_size() - 1] ^= 0x80;
                    engine_on again(receiver(o));
                    EXPECT_TRUE(again.decap(forged).empty());
                    EXPECT_EQ(again.error(), 6u);
                }
            }
}

TEST(Qsrtp, HeaderOfThePacket) {
    options o;
    o.csrcs = 2;
    auto sa = record(o);
    sa->set_field<bool>(MARKER, true);
    engine_on tx(sa);
    const bytes p = tx.encap(counting(4));
    EXPECT_EQ(hex(p.extract(0, 20)), "82E01235AABBCCFFCAFEBABE1020304010203041");
    EXPECT_EQ(tx.e->get_field(VERSION, const_cast<bytes&>(p)), 2u);
    bytes copy = p;
    EXPECT_EQ(tx.e->get_field(CSRC, copy, 1), 0x10203041u);
    EXPECT_EQ(tx.e->get_field(SSRC, copy), 0xCAFEBABEu);
    EXPECT_EQ(tx.e->get_field(TIMESTAMP, copy), 0xAABBCCFFu);
    // A CSRC index beyond the list, or a packet too short for the field: 33, no read.
    EXPECT_EQ(tx.e->get_field(CSRC, copy, 2), 0u);
    EXPECT_EQ(tx.error(), 33u);
    bytes short_packet = p.extract(0, 6);
    EXPECT_EQ(tx.e->get_field(SSRC, short_packet), 0u);
    EXPECT_EQ(tx.error(), 33u);
    tx.e->set_field(CSRC, 5, 7);
    EXPECT_EQ(tx.error(), 33u);
    tx.e->set_field(VERSION, 2);
    tx.e->set_field(PT, 0x7F);
    tx.e->set_field(CSRC, 0x55667788, 1);
    EXPECT_EQ(hex(tx.e->get_hdr().extract(0, 2)), "82FF");
    EXPECT_EQ(hex(tx.e->get_hdr().extract(16, 4)), "55667788");
    const bytes before = tx.e->get_hdr();
    tx.e->set_field(LENGTH, 1);
    EXPECT_EQ(tx.error(), 5u);
    EXPECT_EQ(hex(tx.e->get_hdr()), hex(before));
}

// Padding to BLKSIZE (a whole block when the payload already fills one); with
// BLKSIZE 0 the count byte alone, so that the P flag never comes without a
// count. Every profile pads inside its protected payload and its receiver
// drops the padding again.
TEST(Qsrtp, PaddingLayout) {
    const struct {
        uint32_t blksize, payload, padding;
    } rows[] = {{16, 16, 16}, {16, 20, 12}, {0, 20, 1}, {1, 0, 1}, {255, 3, 252}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.blksize) + "/" + std::to_string(r.payload));
        options o;
        o.cipher = NULL_SRTP;
        o.pad = true;
        o.blksize = r.blksize;
        engine_on tx(record(o));
        const bytes p = tx.encap(counting(r.payload));
        ASSERT_EQ(p.get_size(), 12 + r.payload + r.padding);
        EXPECT_EQ(p[0] & 0x20, 0x20);
        EXPECT_EQ(p[p.get_size() - 1], r.padding);
        EXPECT_EQ(hex(p.extract(12 + r.payload, r.padding - 1)), hex(bytes(r.padding - 1)));
        for (int c = NULL_SRTP; c <= AEAD_ARIA_256_GCM; ++c) {
            options h = o;
            h.cipher = static_cast<srtpcipher_t>(c);
            SCOPED_TRACE(EnumString<srtpcipher_t>::From(h.cipher));
            engine_on htx(record(h)), hrx(receiver(h));
            const bytes packet = htx.encap(counting(r.payload));
            ASSERT_EQ(htx.e->get_status(), 0u);
            const uint32_t tag = h.cipher == NULL_SRTP ? 0 : htx.sa->get_field<uint32_t>(ICVLEN);
            EXPECT_EQ(packet.get_size(), 12 + r.payload + r.padding + tag);
            EXPECT_EQ(hex(hrx.decap(packet)), hex(counting(r.payload)));
            EXPECT_EQ(hrx.e->get_status(), 0u);
        }
    }
}

// MKI of the HMAC profiles: header, ciphertext, MKI, tag.
TEST(Qsrtp, MkiLayout) {
    options o;
    o.mki = true;
    engine_on tx(record(o)), rx(receiver(o));
    const bytes p = tx.encap(counting(8));
    ASSERT_EQ(p.get_size(), 12u + 8 + 4 + 10);
    EXPECT_EQ(hex(p.extract(20, 4)), "A1B2C3D4");
    EXPECT_EQ(hex(rx.decap(p)), hex(counting(8)));
    // The same packet without its MKI is one the receiver cannot place.
    options n = o;
    n.mki = false;
    engine_on plain(record(n));
    const bytes q = plain.encap(counting(8));
    EXPECT_EQ(hex(q.extract(0, 20)), hex(p.extract(0, 20)));
}

// Profiles or forms the engine refuses with error 5 and an empty output (an
// unregistered profile, an AEAD MKI, a padding block wider than its count
// byte), and salts that do not fit the IV with 30, no packet and nothing moved.
TEST(Qsrtp, RefusedFormsProduceNoPacket) {
    const struct {
        srtpcipher_t cipher;
        bool pad, mki;
        uint32_t salt, error, rx_error;
        uint32_t blksize = 16;
    } rows[] = {// padding a count byte cannot hold; received: a tag that does not verify
                {AES_CTR_SHA1, true, false, 0, 5, 6, 1000},
                {AEAD_AES_128_GCM, true, false, 0, 5, 6, 256},
                {AEAD_AES_128_CCM, false, true, 0, 5, 5},
                {static_cast<srtpcipher_t>(40), false, false, 0, 5, 5},
                {AES_CTR_SHA1, false, false, 4, 30, 30},
                {AEAD_AES_256_GCM, false, false, 14, 30, 30},
                {ARIA_128_CTR_HMAC_SHA1_80, false, false, 12, 30, 30}};
    for (const auto& r : rows) {
        options o;
        o.cipher = r.cipher;
        o.pad = r.pad;
        o.blksize = r.blksize;
        o.mki = r.mki;
        o.salt = r.salt;
        engine_on tx(record(o));
        EXPECT_TRUE(tx.encap(counting(16)).empty());
        EXPECT_EQ(tx.error(), r.error) << EnumString<srtpcipher_t>::From(r.cipher);
        EXPECT_EQ(tx.sa->get_field<uint16_t>(SEQNUM), 0x1234);
        // The receiving side refuses them too, the record untouched.
        engine_on rx(receiver(o));
        bytes packet(40);
        packet[0] = 0x80;
        EXPECT_TRUE(rx.decap(packet).empty());
        EXPECT_EQ(rx.error(), r.rx_error);
    }
}

// A key the cipher refuses (no AES key is 20 bytes): error 5 and no packet on
// either side, with the numbers and the window where they were.
TEST(Qsrtp, KeysTheCipherRefusesGiveNoPacket) {
    for (srtpcipher_t cipher : {AES_CTR_SHA1, AEAD_AES_128_GCM, AEAD_AES_128_CCM}) {
        options o;
        o.cipher = cipher;
        o.keylen = 20;
        o.arlen = 64;
        engine_on tx(record(o)), rx(receiver(o));
        EXPECT_TRUE(tx.encap(counting(16)).empty()) << EnumString<srtpcipher_t>::From(cipher);
        EXPECT_EQ(tx.error(), 5u);
        EXPECT_EQ(tx.sa->get_field<uint16_t>(SEQNUM), 0x1234);
        // A packet the right keys made does not open under the refused key.
        options good = o;
        good.keylen = 0;
        engine_on gtx(record(good));
        const bytes window = rx.sa->get_field<bytes>(ARWIN);
        EXPECT_TRUE(rx.decap(gtx.encap(counting(16))).empty());
        EXPECT_EQ(rx.error(), 5u);
        EXPECT_EQ(rx.sa->get_field<uint16_t>(SEQNUM), 0x1234);
        EXPECT_EQ(hex(rx.sa->get_field<bytes>(ARWIN)), hex(window));
    }
}

// A received padding count of 0 or beyond the payload: 33, no output, nothing
// moved, with or without a window. The packets are NULL_SRTP ones flagged P
// after they were made (no tag covers the flag), as no sender makes them.
TEST(Qsrtp, PaddingCountsBeyondThePayloadAreMalformed) {
    const struct {
        uint32_t length;
        uint8_t last;
        uint32_t error, kept;
    } rows[] = {{3, 200, 33, 0}, {3, 4, 33, 0}, {3, 0, 33, 0}, {3, 3, 0, 0}, {8, 2, 0, 6}};
    for (uint32_t arlen : {64u, 0u})
        for (const auto& r : rows) {
            SCOPED_TRACE(std::to_string(arlen) + ": " + std::to_string(r.length) + "/" +
                         std::to_string(r.last));
            options o;
            o.cipher = NULL_SRTP;
            o.arlen = arlen;
            engine_on tx(record(o)), rx(receiver(o));
            bytes payload = counting(r.length);
            payload[r.length - 1] = r.last;
            bytes packet = tx.encap(payload);
            packet[0] |= 0x20;
            const bytes window = rx.sa->get_field<bytes>(ARWIN);
            const bytes out = rx.decap(packet);
            EXPECT_EQ(rx.error(), r.error);
            EXPECT_EQ(out.get_size(), r.kept);
            EXPECT_EQ(rx.sa->get_field<uint16_t>(SEQNUM), r.error ? 0x1234 : 0x1235);
            if (r.error) {
                EXPECT_EQ(hex(rx.sa->get_field<bytes>(ARWIN)), hex(window));
            }
        }
}

// Packets shorter than header, CSRCs, extension, MKI and tag: 33, no read past
// the packet, nothing moved.
TEST(Qsrtp, ShortPacketsAreMalformed) {
    options o;
    o.mki = true;
    o.arlen = 64;
    engine_on rx(receiver(o));
    const bytes window = rx.sa->get_field<bytes>(ARWIN);
    const std::vector<std::string> packets = {
        "",
        "80",
        "8000123400000000CAFEBA",
        "8F00123400000000CAFEBABE00000000",
        "9000123400000000CAFEBABE0001",                      // X flag, extension header cut
        "9000123400000000CAFEBABEBEDE00100000000000000000",  // extension longer than the packet
        "8000123500000000CAFEBABE00112233445566778899AABB",  // 12 bytes after the header: MKI + tag need 14
    };
    for (const std::string& h : packets) {
        EXPECT_TRUE(rx.decap(bytes(h)).empty()) << h;
        EXPECT_EQ(rx.error(), 33u) << h;
    }
    EXPECT_EQ(hex(rx.sa->get_field<bytes>(ARWIN)), hex(window));
    EXPECT_EQ(rx.sa->get_field<uint16_t>(SEQNUM), 0x1234);
}

// Numbering and the window at the edges of SEQ and ROC.
TEST(Qsrtp, RocSeqEdges) {
    const struct {
        const char* name;
        uint16_t seq;
        uint32_t roc;
        uint32_t arlen;
        const char* list;
        uint16_t packet_seq;
        uint32_t error, after_seq, after_roc;
    } rows[] = {
        {"plain", 0x1234, 7, 0, "NORMAL", 0x1235, 0, 0x1235, 7},
        {"seq wraps", 0xFFFF, 5, 0, "NORMAL", 0, 0, 0, 6},
        // The low half of ROC at 0xFFFF: the 48-bit index still grows.
        {"roc low half full", 0xFFFF, 0xFFFF, 0, "NORMAL", 0, 0, 0, 0x10000},
        {"index exhausted", 0xFFFF, 0xFFFFFFFF, 0, "NORMAL", 0, 3, 0xFFFF, 0xFFFFFFFF},
        {"window seq wraps", 0xFFFF, 0xFFFF, 64, "NORMAL", 0, 0, 0, 0x10000},
        {"window exhausted", 0xFFFF, 0xFFFFFFFF, 64, "NORMAL", 0, 3, 0xFFFF, 0xFFFFFFFF},
        {"window late", 0x1234, 9, 64, "LATE", 0, 1, 0x1234, 9},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        options o;
        o.seq = r.seq;
        o.roc = r.roc;
        o.arlen = r.arlen;
        engine_on tx(record(o), r.list);
        const bytes p = tx.encap(counting(10));
        ASSERT_EQ(p.get_size(), 12u + 10 + 10);
        if (std::string(r.list) == "NORMAL") {
            EXPECT_EQ((p[2] << 8) | p[3], r.packet_seq);
        }
        EXPECT_EQ(tx.error(), r.error);
        EXPECT_EQ(tx.sa->get_field<uint16_t>(SEQNUM), r.after_seq);
        EXPECT_EQ(tx.sa->get_field<uint32_t>(ROC), r.after_roc);
    }
}

// The counter block and tag use the ROC the packet was numbered with: a
// receiver that last verified 0xFFFF under ROC 5, and one already holding the
// new ROC, accept the wrapped packet; one a period behind refuses it.
TEST(Qsrtp, WrappedPacketCarriesTheNewRoc) {
    options o;
    o.seq = 0xFFFF;
    o.roc = 5;
    engine_on tx(record(o));
    const bytes p = tx.encap(counting(12));
    options later = o, behind = o;
    later.seq = 0;
    later.roc = 6;
    behind.roc = 4;
    engine_on same(receiver(o)), good(receiver(later)), old(receiver(behind));
    EXPECT_EQ(hex(same.decap(p)), hex(counting(12)));
    EXPECT_EQ(hex(good.decap(p)), hex(counting(12)));
    EXPECT_TRUE(old.decap(p).empty());
    EXPECT_EQ(old.error(), 6u);
}

// Without a window the receiver places each packet under the roll-over
// counter of the number it last verified, or the one after or before it when
// the packet is more than half the number space ahead or behind; SEQNUM and
// ROC move to the newest number once its tag verifies. Each packet is
// decapsulated by an engine built afresh on the record the last one left, as
// the testbench does.
TEST(Qsrtp, ReceiverWithoutAWindowFollowsTheRollOverCounter) {
    const struct {
        const char* name;
        uint16_t last;
        uint32_t last_roc;
        uint16_t seq;  // sent under roc
        uint32_t roc;
        uint32_t error;
        uint16_t after;
        uint32_t after_roc;
    } rows[] = {
        {"next", 0x1234, 7, 0x1235, 7, 0, 0x1235, 7},
        {"across the wrap", 0xFFF0, 5, 0x0005, 6, 0, 0x0005, 6},
        {"half ahead wraps", 0x8001, 2, 0x0000, 3, 0, 0x0000, 3},
        {"late from before the wrap", 0x0005, 6, 0xFFF0, 5, 0, 0x0005, 6},
        {"no period before the first", 0x0005, 0, 0xFFF0, 0, 0, 0xFFF0, 0},
        {"older, same period", 0x9000, 3, 0x8000, 3, 0, 0x9000, 3},
        {"under another ROC", 0x1234, 7, 0x1235, 8, 6, 0x1234, 7},
        {"beyond the last index", 0xFFFF, 0xFFFFFFFF, 0x0000, 0, 3, 0xFFFF, 0xFFFFFFFF},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The sender holds the number before the packet's.
        options t;
        t.seq = static_cast<uint16_t>(r.seq - 1);
        t.roc = r.seq == 0 ? r.roc - 1 : r.roc;
        engine_on tx(record(t));
        const bytes p = tx.encap(counting(9));
        ASSERT_EQ((p[2] << 8) | p[3], r.seq);
        options o;
        o.seq = r.last;
        o.roc = r.last_roc;
        engine_on rx(receiver(o));
        const bytes out = rx.decap(p);
        EXPECT_EQ(rx.error(), r.error);
        EXPECT_EQ(out.empty(), r.error != 0);
        EXPECT_EQ(rx.sa->get_field<uint16_t>(SEQNUM), r.after);
        EXPECT_EQ(rx.sa->get_field<uint32_t>(ROC), r.after_roc);
        EXPECT_EQ((rx.e->get_hdr()[2] << 8) | rx.e->get_hdr()[3], r.after);
    }

    // A run across the wrap: a forged packet moves nothing, a late one is
    // still accepted, and the record ends at the newest number.
    options o;
    o.seq = 0xFFFC;
    o.roc = 5;
    engine_on tx(record(o));
    auto rx_record = receiver(o);
    std::vector<bytes> packets;
    for (int i = 0; i < 6; ++i) packets.push_back(tx.encap(counting(5 + i)));  // 0xFFFD .. 0x0002
    auto decap = [&](const bytes& p) {
        engine_on rx(rx_record);
        const bytes out = rx.decap(p);
        return std::make_pair(out, rx.error());
    };
    for (int i : {0, 1}) EXPECT_EQ(hex(decap(packets[i]).first), hex(counting(5 + i)));
    bytes forged = packets[3];
    forged[14] ^= 0x01;
    EXPECT_EQ(decap(forged).second, 6u);
    EXPECT_EQ(rx_record->get_field<uint16_t>(SEQNUM), 0xFFFE);
    EXPECT_EQ(rx_record->get_field<uint32_t>(ROC), 5u);
    for (int i : {3, 4, 2, 5}) {
        const auto [out, error] = decap(packets[i]);
        EXPECT_EQ(error, 0u) << i;
        EXPECT_EQ(hex(out), hex(counting(5 + i))) << i;
    }
    EXPECT_EQ(rx_record->get_field<uint16_t>(SEQNUM), 2);
    EXPECT_EQ(rx_record->get_field<uint32_t>(ROC), 6u);
}

// The receiving window: a forged packet moves nothing, the authentic one moves
// the window and the record, a replay is refused; across a SEQ wrap the
// receiver's ROC follows.
TEST(Qsrtp, ReceivingWindow) {
    options o;
    o.seq = 0xFFFE;
    o.roc = 0xFFFF;
    o.arlen = 64;
    engine_on tx(record(o));
    engine_on rx(receiver(o));
    const bytes window = rx.sa->get_field<bytes>(ARWIN);
    EXPECT_EQ(hex(window), "0000000000000001");
    const bytes p1 = tx.encap(counting(5));  // SEQ 0xFFFF
    const bytes p2 = tx.encap(counting(6));  // SEQ 0, ROC 0x10000
    bytes forged = p2;
    forged[14] ^= 1;
    EXPECT_TRUE(rx.decap(forged).empty());
    EXPECT_EQ(rx.error(), 6u);
    EXPECT_EQ(hex(rx.sa->get_field<bytes>(ARWIN)), hex(window));
    EXPECT_EQ(rx.sa->get_field<uint16_t>(SEQNUM), 0xFFFE);
    EXPECT_EQ(rx.sa->get_field<uint32_t>(ROC), 0xFFFFu);
    EXPECT_EQ(hex(rx.decap(p2)), hex(counting(6)));
    EXPECT_EQ(rx.e->get_status(), 0u);
    EXPECT_EQ(rx.sa->get_field<uint16_t>(SEQNUM), 0);
    EXPECT_EQ(rx.sa->get_field<uint32_t>(ROC), 0x10000u);
    EXPECT_EQ(hex(rx.decap(p1)), hex(counting(5)));  // late but inside the window
    EXPECT_EQ(rx.sa->get_field<uint16_t>(SEQNUM), 0);
    EXPECT_TRUE(rx.decap(p2).empty());
    EXPECT_EQ(rx.error(), 2u);
}

// Injected conditions: the preset status of every packet is what the receiver
// that saw the same packets reports for it.
TEST(Qsrtp, InjectedConditionsMatchTheReceiver) {
    options o;
    o.arlen = 64;
    engine_on tx(record(o), "NORMAL:SHIFT:WINDOW:REPLAY:LATE:ROLLUNDER");
    engine_on rx(receiver(o));
    uint32_t refused = 0;
    for (int i = 0; i < 60; ++i) {
        const bytes p = tx.encap(counting(3));
        const uint32_t expected = tx.error();
        const bytes out = rx.decap(p);
        EXPECT_EQ(rx.error(), expected) << i;
        EXPECT_EQ(out.empty(), expected != 0);
        refused += expected != 0;
    }
    EXPECT_GT(refused, 0u);
}

// Across the wrap of the 16-bit sequence number, and with ROLLOVER among the
// conditions (a jump to just below the wrap, drawn on the 32-bit index), the
// sender's verdict for every packet is what a receiver built afresh for each
// packet from the record the last one left (as the testbench does) reports,
// whichever half of its range the ROC's low 16 bits are in.
TEST(Qsrtp, InjectedConditionsMatchTheReceiverAcrossTheWrap) {
    for (uint32_t roc : {9u, 0x350D8A8Bu}) {
        for (uint16_t start : {uint16_t{0x1234}, uint16_t{0xFFE0}}) {
            for (uint64_t seed = 1; seed <= 12; ++seed) {
                SCOPED_TRACE("roc " + std::to_string(roc) + " start " + std::to_string(start) + " seed " +
                             std::to_string(seed));
                options o;
                o.arlen = 32;
                o.seq = start;
                o.roc = roc;
                engine_on tx(record(o), "NORMAL:SHIFT:WINDOW:REPLAY:LATE:ROLLOVER:ROLLUNDER");
                tx.rand = std::make_shared<qrand>(seed);
                tx.e = std::make_shared<qsrtp>(tx.rand, tx.sa, tx.list);
                auto rx_record = receiver(o);
                for (int i = 0; i < 120; ++i) {
                    const bytes p = tx.encap(counting(3));
                    const uint32_t expected = tx.error();
                    engine_on rx(rx_record);
                    const bytes out = rx.decap(p);
                    ASSERT_EQ(rx.error(), expected)
                        << "packet " << i << ", sequence number " << ((p[2] << 8) | p[3]);
                    EXPECT_EQ(out.empty(), expected != 0);
                }
            }
        }
    }
}
