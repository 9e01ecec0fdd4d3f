// IPsec ESP encapsulation and decapsulation: known answers, round trips over
// every supported cipher and framing, padding, sequence numbers, replay
// scenarios, verification before state moves, and malformed packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hex.h"
#include "qipsec.h"
#include "text_files.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::hex;
using qvtest::slurp;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using sa_ptr = std::shared_ptr<qipsecsa>;

// Copies the vector's bytes into a qarray; the size is narrowed to 32 bits, as qarray sizes are
// uint32_t throughout.
bytes of(const std::vector<uint8_t>& v) { return bytes(v.data(), static_cast<uint32_t>(v.size())); }

// Internet checksum: sums big-endian 16-bit words from `from`, folds carries back into the low 16
// bits and returns the complement. Summing a region that already holds a correct checksum
// therefore gives 0, which the tests check. Example: words 0x0001 and 0xFFFF sum to 0x10000, fold
// to 0x0001, and return 0xFFFE.
uint16_t inet_sum(const bytes& b, uint32_t from, uint32_t len) {
    uint32_t sum = 0;
    // With an odd length the last byte is taken as the high half of a word whose low half is zero.
    for (uint32_t i = 0; i < len; i += 2) sum += (b[from + i] << 8) | (i + 1 < len ? b[from + i + 1] : 0);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// An IPv4 packet with a correct header checksum around `body`.
bytes ipv4_packet(uint8_t proto, const bytes& body, uint8_t tos = 0x00, uint8_t flags_byte = 0x40) {
    // The checksum is computed over bytes 10 and 11 as the template leaves them, so those bytes
    // must be zero for the result to verify.
    bytes p =
        hex("4500000012340000"
            "40000000"
            "C0A80001C0A80002");
    p[1] = tos;
    // Byte 6 holds the flags; the default 0x40 is the IPv4 Don't Fragment bit, and callers pass
    // 0x00 to clear it.
    p[6] = flags_byte;
    p[9] = proto;
    // Total length counts the 20-byte header plus the body. The casts keep only the low 16 bits,
    // so bodies are expected to stay under 65516 bytes.
    const uint32_t total = 20 + body.get_size();
    p[2] = static_cast<uint8_t>(total >> 8);
    p[3] = static_cast<uint8_t>(total);
    // The sum is taken after every header field is final and before the body is appended, so it
    // covers exactly the 20 header bytes.
    const uint16_t sum = inet_sum(p, 0, 20);
    p[10] = static_cast<uint8_t>(sum >> 8);
    p[11] = static_cast<uint8_t>(sum);
    p.append(body);
    return p;
}

// IPv6 has no header checksum. Only the payload length (bytes 4-5, the body size without the
// 40-byte fixed header) and the next header (byte 6) are patched. A body over 65535 bytes wraps in
// the casts.
bytes ipv6_packet(uint8_t nh, const bytes& body) {
    bytes p =
        hex("6000000000000040"
            "FD000000000000000000000000000001"
            "FD000000000000000000000000000002");
    p[4] = static_cast<uint8_t>(body.get_size() >> 8);
    p[5] = static_cast<uint8_t>(body.get_size());
    p[6] = nh;
    p.append(body);
    return p;
}

// Repeatable, non-constant bytes used for keys, IVs and payloads: byte i is (i*7+3) mod 256, e.g.
// 0x03, 0x0A, 0x11.
bytes counting(uint32_t n) {
    bytes b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// One row per algorithm pair. key is the cipher key length in bytes, salt the salt length (0 when
// none) and icv the integrity check value length.
struct cipher_case {
    const char* name;
    cipher_t cipher;
    auth_t auth;
    uint32_t key, salt, icv;
};

// Several tests pick rows by index (1 for AES-CBC/HMAC-SHA256-128, 12 for AES-GCM-16, and others),
// so inserting or reordering rows changes what those tests exercise.
const cipher_case every_cipher[] = {
    {"AES-CBC/HMAC-SHA1-96", AES_CBC, HMAC_SHA1, 16, 0, 12},
    {"AES-CBC/HMAC-SHA256-128", AES_CBC, HMAC_SHA2_256, 32, 0, 16},
    {"AES-CBC/HMAC-SHA512-256", AES_CBC, HMAC_SHA2_512, 24, 0, 32},
    {"AES-CBC/AES-XCBC-96", AES_CBC, AES_XCBC_MAC, 16, 0, 12},
    {"AES-CBC/AES-CMAC-96", AES_CBC, AES_CMAC, 16, 0, 12},
    {"CAMELLIA-CBC/HMAC-MD5-96", CAMELLIA_CBC, HMAC_MD5, 16, 0, 12},
    {"3DES-CBC/HMAC-SHA1-96", TDES_CBC, HMAC_SHA1, 24, 0, 12},
    {"DES-CBC/HMAC-SHA1-96", DES_CBC, HMAC_SHA1, 8, 0, 12},
    {"AES-CTR/HMAC-SHA256-128", AES_CTR, HMAC_SHA2_256, 16, 4, 16},
    {"CAMELLIA-CTR/HMAC-SHA384-192", CAMELLIA_CTR, HMAC_SHA2_384, 32, 4, 24},
    {"AES-GCM-8", AES_GCM, NONE_AUTH, 16, 4, 8},
    {"AES-GCM-12", AES_GCM, NONE_AUTH, 24, 4, 12},
    {"AES-GCM-16", AES_GCM, NONE_AUTH, 32, 4, 16},
    {"CAMELLIA-GCM-16", CAMELLIA_GCM, NONE_AUTH, 16, 4, 16},
    {"AES-CCM-8", AES_CCM, NONE_AUTH, 16, 3, 8},
    {"AES-CCM-16", AES_CCM, NONE_AUTH, 32, 3, 16},
    {"CAMELLIA-CCM-12", CAMELLIA_CCM, NONE_AUTH, 16, 3, 12},
    {"CHACHA20-POLY1305", CHACHA20_POLY1305, NONE_AUTH, 32, 4, 16},
    {"NULL/HMAC-SHA256-128", NULL_CIPHER, HMAC_SHA2_256, 0, 0, 16},
};

// A record for one cipher; tunnel IPv4 unless changed afterwards.
sa_ptr record(const cipher_case& c, direction_t dir = ENCAP) {
    // Fields not set here keep whatever qipsecsa's constructor gives them; tests rely on those
    // values for mode, extended numbering and the replay window unless they set them.
    auto sa = std::make_shared<qipsecsa>();
    sa->set_field<direction_t>(DIRECTION, dir);
    sa->set_field<uint32_t>(SPI, 0x1000);
    sa->set_field<cipher_t>(CIPHER, c.cipher);
    sa->set_field<auth_t>(AUTH, c.auth);
    sa->set_field<bytes>(CIPHERKEY, counting(c.key));
    // Any algorithm with a separate authenticator gets the same 32-byte key whatever its kind;
    // AEAD rows get an empty one.
    sa->set_field<bytes>(AUTHKEY, c.auth == NONE_AUTH ? bytes() : counting(32));
    // The first c.salt bytes of a fixed 4-byte value, so a salt length of 0 yields an empty salt.
    sa->set_field<bytes>(SALT, hex("A1B2C3D4").extract(0, c.salt));
    sa->set_field<uint32_t>(ICVLEN, c.icv);
    // Only the NULL cipher has no IV and only AES-CBC and Camellia-CBC use 16 bytes; every other
    // row, 3DES and DES included, gets 8.
    const uint32_t ivlen = c.cipher == NULL_CIPHER                             ? 0
                           : (c.cipher == AES_CBC || c.cipher == CAMELLIA_CBC) ? 16
                                                                               : 8;
    sa->set_field<uint32_t>(IVLEN, ivlen);
    sa->set_field<bytes>(IV, counting(ivlen));
    sa->set_field<bytes>(SOURCE, hex("0A000001"));
    sa->set_field<bytes>(DESTINATION, hex("0A000002"));
    sa->set_field<iana_t>(NH, IPV4);
    return sa;
}

// Switches only the outer header to IPv6; NH is left alone, so the inner packet may still be IPv4.
void to_ipv6(qipsecsa& sa) {
    sa.set_field<iana_t>(VERSION, IPV6);
    sa.set_field<uint32_t>(HDRLEN, 40);
    sa.set_field<bytes>(SOURCE, hex("20010DB8000000000000000000000001"));
    sa.set_field<bytes>(DESTINATION, hex("20010DB8000000000000000000000002"));
}

// Builds a new record copy-constructed from the first, so a sender and receiver start from
// identical keys, SPI and numbering but afterwards move separately, as the tests comparing their
// SEQNUM values expect.
sa_ptr copy_for(const sa_ptr& sa, direction_t dir) {
    auto c = std::make_shared<qipsecsa>(*sa);
    c->set_field<direction_t>(DIRECTION, dir);
    return c;
}

// An engine with its record, random source and replay choice.
struct engine {
    std::shared_ptr<qrand> rand;
    std::string replay;
    sa_ptr sa;
    // Members are initialised in declaration order, so rand, replay and sa are all ready before
    // the engine is constructed from them; moving e above them would hand qipsec empty values.
    std::unique_ptr<qipsec> e;
    // The record is shared with the caller, so a test can read fields such as SEQNUM or ARWIN
    // after the engine has moved them.
    engine(sa_ptr record, const std::string& choice = "NORMAL", uint64_t seed = 1)
        : rand(std::make_shared<qrand>(seed)),
          replay(choice),
          sa(std::move(record)),
          e(new qipsec(rand, sa, replay)) {}
    bytes encap(const bytes& in) { return run(in, true); }
    bytes decap(const bytes& in) { return run(in, false); }
    // Wraps the input in a fresh shared buffer, gives the engine an empty output buffer and
    // returns a copy of whatever it wrote, which is empty when nothing was produced. The outcome
    // itself is read separately through get_status or error.
    bytes run(const bytes& in, bool send) {
        auto i = std::make_shared<bytes>(in);
        auto o = std::make_shared<bytes>();
        send ? e->encap_packet(i, o) : e->decap_packet(i, o);
        return *o;
    }
    // Only the error part of the status, 0 after success; the codes the tests expect (2 for
    // replay, 6 for ICV failure, 33 for malformed input) are compared against this.
    uint32_t error() const { return status_error(e->get_status()); }
};

}  // namespace

// Each vector gets a receive record: GCM vectors use AES-GCM with no separate authenticator and a
// 16-byte ICV; all others use AES-CBC with NULL_AUTH and no ICV. Key, salt and SPI then come from
// the vector.
TEST(IpsecEsp, KnownAnswerPacketsDecapsulate) {
    for (const auto& v : qvtest::load_vectors("esp-ipsec.txt")) {
        const bool gcm = v.text("cipher").find("GCM") != std::string::npos;
        // The key and salt lengths are 0 because the real values are set from the vector right
        // below.
        cipher_case c{"", gcm ? AES_GCM : AES_CBC, gcm ? NONE_AUTH : NULL_AUTH, 0, 0, gcm ? 16u : 0u};
        auto sa = record(c, DECAP);
        sa->set_field<bytes>(CIPHERKEY, of(v.bytes("key")));
        // A vector without a salt leaves the record's salt empty.
        sa->set_field<bytes>(SALT, v.has("salt") ? of(v.bytes("salt")) : bytes());
        sa->set_field<uint32_t>(SPI, static_cast<uint32_t>(v.num("spi")));
        sa->set_field<bool>(USEXT, false);
        // The vectors' outer headers differ from the inner ones in flags and type of service.
        sa->set_field<bool>(BYPASSDF, true);
        sa->set_field<bool>(BYPASSDSCP, true);
        engine rx(sa);
        // Checked before any packet so that a record the engine rejects at construction is
        // reported apart from a decapsulation failure.
        EXPECT_EQ(rx.e->get_status(), 0u) << v.where();
        EXPECT_EQ(hex(rx.decap(of(v.bytes("esp_packet")))), hex(of(v.bytes("inner_packet")))) << v.where();
        EXPECT_EQ(rx.e->get_status(), 0u) << v.where();
        EXPECT_EQ(sa->get_field<uint32_t>(SEQNUM), 0u) << "no window, no extended numbers: nothing stored";
    }
}

// 19 ciphers times 7 framings gives 133 sender and receiver pairs, each carrying four packets, 532
// round trips in all.
TEST(IpsecEsp, RoundTripEveryCipherAndFraming) {
    struct framing {
        const char* name;
        bool v6, transport, nat, esn;
        iana_t inner;
    } framings[] = {
        {"tunnel4/ipv4", false, false, false, true, IPV4},
        {"tunnel4/ipv6", false, false, false, false, IPV6},
        {"tunnel6/ipv4", true, false, false, true, IPV4},
        {"tunnel6/ipv6+nat", true, false, true, false, IPV6},
        {"transport4", false, true, false, true, IPV4},
        {"transport6+nat", true, true, true, true, IPV6},
        {"tunnel4+nat", false, false, true, true, IPV4},
    };
    for (const auto& c : every_cipher) {
        for (const auto& f : framings) {
            // A fresh record per framing, so each pair's sequence numbers and counters start from
            // the record's defaults.
            auto tx = record(c);
            if (f.v6) to_ipv6(*tx);
            tx->set_field<ipmode_t>(MODE, f.transport ? TRANSPORT : TUNNEL);
            tx->set_field<bool>(NAT, f.nat);
            // The ports are set in every framing but only matter in the rows where NAT is true.
            tx->set_field<uint16_t>(NATSRC, 4500);
            tx->set_field<uint16_t>(NATDST, 4500);
            tx->set_field<bool>(USEXT, f.esn);
            // A nonzero high half, so framings with USEXT true exercise the high half of the
            // extended sequence number.
            tx->set_field<uint32_t>(EXTSEQNUM, 3);
            tx->set_field<iana_t>(NH, f.inner);
            tx->set_field<uint32_t>(ARLEN, 64);
            // Copied after every field is set, so the receiver agrees with the sender on mode,
            // NAT, extended numbering and window.
            auto rx = copy_for(tx, DECAP);
            engine sender(tx), receiver(rx);
            const std::string what = std::string(c.name) + " " + f.name;
            // Size 0 sends an inner packet that is a bare IP header.
            for (uint32_t size : {0u, 1u, 40u, 300u}) {
                bytes body = counting(size);
                bytes inner = f.inner == IPV4 ? ipv4_packet(17, body, 0x28) : ipv6_packet(17, body);
                // A bare UDP header whose checksum the engine does not touch in these framings.
                bytes packet = sender.encap(inner);
                ASSERT_EQ(sender.e->get_status(), 0u) << what;
                EXPECT_EQ(hex(receiver.decap(packet)), hex(inner)) << what << " size " << size;
                EXPECT_EQ(receiver.e->get_status(), 0u) << what << " size " << size;
            }
            // After four packets the receiver's stored number and byte count must match the
            // sender's, showing that each accepted packet moved the receive record exactly as
            // sending moved the send record.
            EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), tx->get_field<uint32_t>(SEQNUM)) << what;
            EXPECT_EQ(rx->get_field<uint64_t>(BYTECNT), tx->get_field<uint64_t>(BYTECNT)) << what;
        }
    }
}

// Each row gives a payload and the padding that brings payload plus the two trailer bytes to a
// multiple of 256: 1+253+2=256, 254+0+2=256, 255+255+2=512, 256+254+2=512.
TEST(IpsecEsp, PaddingFillsToAMultipleOf256) {
    struct {
        uint32_t payload;
        uint32_t padlen;
    } table[] = {{1, 253}, {254, 0}, {255, 255}, {256, 254}};
    for (const auto& row : table) {
        // With the NULL cipher, no authenticator and no IV, everything after the 20-byte outer
        // header and the 8-byte ESP header is plaintext, hence the offset of 28.
        auto sa = record({"NULL", NULL_CIPHER, NULL_AUTH, 0, 0, 0});
        // An unassigned protocol number, so the raw counting bytes are sent as they are and the
        // trailer's next header byte is easy to recognise.
        sa->set_field<iana_t>(NH, static_cast<iana_t>(253));
        engine tx(sa);
        bytes packet = tx.encap(counting(row.payload));
        bytes plain = packet.extract(28, packet.get_size() - 28);
        ASSERT_EQ(plain.get_size() % 256, 0u) << row.payload;
        EXPECT_EQ(plain.get_size(), row.payload + row.padlen + 2) << row.payload;
        EXPECT_EQ(plain[plain.get_size() - 2], row.padlen) << row.payload;
        EXPECT_EQ(plain[plain.get_size() - 1], 253) << row.payload;
        // Padding bytes count 1, 2, 3 ...; padlen never exceeds 255 here, so the mask never wraps.
        for (uint32_t i = 0; i < row.padlen; ++i)
            ASSERT_EQ(plain[row.payload + i], (i + 1) & 0xFF) << row.payload;
    }
}

TEST(IpsecEsp, TunnelHeaderLengthsChecksumAndInnerFields) {
    auto sa = record(every_cipher[1]);
    sa->set_field<uint32_t>(SPI, 0x1000);
    engine tx(sa);
    bytes inner = ipv4_packet(17, counting(30), 0xB8, 0x00);  // no DF, DSCP EF
    bytes packet = tx.encap(inner);
    // The outer total length must equal the whole encapsulated packet, not the inner one.
    EXPECT_EQ((packet[2] << 8 | packet[3]), static_cast<int>(packet.get_size()));
    EXPECT_EQ(packet[1], 0xB8);         // type of service copied from the inner header
    EXPECT_EQ(packet[6] & 0xE0, 0x00);  // so are the flags
    // A correct header checksum makes the sum over the 20 bytes come out 0.
    EXPECT_EQ(inet_sum(packet, 0, 20), 0);
    // SPI 0x00001000 then sequence number 1: a record starting at 0 numbers its first packet 1.
    EXPECT_EQ(hex(packet.extract(20, 8)), "0000100000000001");
    // After one packet the record's ID reads 2 and the next packet carries exactly that value, so
    // the record holds the identification the next packet will use.
    EXPECT_EQ(sa->get_field<uint16_t>(ID), 2);
    bytes second = tx.encap(inner);
    EXPECT_EQ((second[4] << 8 | second[5]), 2);  // identification counts on
    EXPECT_EQ(hex(second.extract(20, 8)), "0000100000000002");

    // NAT traversal: UDP header with ports and length, announced by the IP header.
    sa->set_field<bool>(NAT, true);
    sa->set_field<bool>(NCHK, true);
    sa->set_field<uint16_t>(NATSRC, 4500);
    sa->set_field<uint16_t>(NATDST, 4501);
    engine nat(sa);
    bytes natted = nat.encap(inner);
    EXPECT_EQ(natted[9], 17);
    // The UDP ports in big-endian order: 0x1194 is 4500 and 0x1195 is 4501.
    EXPECT_EQ(hex(natted.extract(20, 4)), "11941195");
    // UDP length counts the UDP header, ESP and everything after it, which is the packet minus the
    // 20-byte IP header.
    EXPECT_EQ((natted[24] << 8 | natted[25]), static_cast<int>(natted.get_size() - 20));
    EXPECT_EQ(inet_sum(natted, 20, natted.get_size() - 20), 0);  // over the datagram alone
}

TEST(IpsecEsp, TransportKeepsTheHeadersLengthAndChecksum) {
    auto sa = record(every_cipher[1]);
    sa->set_field<ipmode_t>(MODE, TRANSPORT);
    engine tx(sa);
    bytes inner = ipv4_packet(6, counting(40));
    bytes packet = tx.encap(inner);
    // The compared bytes include total length and checksum, so both stay as in the input even
    // though the packet grew by the ESP header, IV, trailer and ICV.
    bytes expect = inner.extract(0, 20);
    expect[9] = 50;
    EXPECT_EQ(hex(packet.extract(0, 20)), hex(expect));  // only the protocol changes
}

TEST(IpsecEsp, Ipv6JumbogramGetsAHopByHopHeader) {
    auto sa = record(every_cipher[12]);  // AES-GCM-16
    to_ipv6(*sa);
    sa->set_field<iana_t>(NH, static_cast<iana_t>(253));
    sa->set_field<bool>(USEXT, false);
    auto rx = copy_for(sa, DECAP);
    engine tx(sa), receiver(rx);
    // 70000 bytes cannot be counted by the 16-bit payload length, so a Jumbo Payload option is
    // needed.
    bytes big = counting(70000);
    bytes packet = tx.encap(big);
    ASSERT_EQ(tx.e->get_status(), 0u);
    EXPECT_EQ(hex(packet.extract(4, 3)), "000000");     // payload length 0, next header Hop-by-Hop
    EXPECT_EQ(hex(packet.extract(40, 4)), "3200C204");  // then ESP, Jumbo Payload option
    const uint32_t jumbo = packet[44] << 24 | packet[45] << 16 | packet[46] << 8 | packet[47];
    // The jumbo length counts everything after the 40-byte fixed header, the 8-byte Hop-by-Hop
    // header included.
    EXPECT_EQ(jumbo, packet.get_size() - 40);
    EXPECT_EQ(hex(receiver.decap(packet)), hex(big));
}

// A packet whose 16-bit length field cannot count it is refused in every mode
// but an IPv6 tunnel, which makes it a jumbogram: an IPv4 total length, and an
// IPv6 payload length that transport mode keeps from the packet it is given.
// ESP pads the payload and its two trailer bytes to 256-byte blocks, so the
// largest payload that fits is the one that fills 255 blocks: one byte more
// takes a 256th block, past 65535 bytes whatever the cipher. At the limit the
// receiver gives back what was sent; one past, the sender makes no packet and
// reports the status of the IPv4 tunnel's limit.
TEST(IpsecEsp, PacketsPastTheirLengthFieldAreRefusedButByAnIpv6Tunnel) {
    // 255*256-2 = 65278. Adding the 2 trailer bytes fills exactly 255 blocks (65280 bytes); 65279
    // needs a 256th block, 65536 bytes of padded data alone.
    const uint32_t limit = 255 * 256 - 2;
    // For each cipher the loops reach the IPv4 tunnel first, which sets this value; every later
    // refusal for that cipher must report the same status.
    uint32_t refused_status = 0;  // the IPv4 tunnel's, one past the limit
    // AES-CBC/HMAC-SHA512-256, with a 16-byte IV and 32-byte ICV, and AES-GCM-16, with an 8-byte
    // IV and 16-byte ICV.
    for (const cipher_case& c : {every_cipher[2], every_cipher[12]}) {
        for (iana_t version : {IPV4, IPV6}) {
            for (ipmode_t mode : {TUNNEL, TRANSPORT}) {
                for (uint32_t payload : {limit, limit + 1}) {
                    const bool v6 = version == IPV6, past = payload > limit;
                    SCOPED_TRACE(std::string(c.name) + (v6 ? " IPv6 " : " IPv4 ") +
                                 (mode == TUNNEL ? "tunnel " : "transport ") + std::to_string(payload));
                    auto tx = record(c);
                    if (v6) to_ipv6(*tx);
                    tx->set_field<ipmode_t>(MODE, mode);
                    tx->set_field<iana_t>(NH, version);
                    tx->set_field<bool>(USEXT, false);
                    tx->set_field<bool>(BYPASSDF, true);
                    tx->set_field<bool>(BYPASSDSCP, true);
                    auto rx = copy_for(tx, DECAP);
                    engine sender(tx), receiver(rx);
                    // Transport: the payload follows the packet's own header;
                    // tunnel: the inner packet is the payload.
                    const uint32_t body = mode == TRANSPORT ? payload : payload - (v6 ? 40 : 20);
                    const bytes inner = v6 ? ipv6_packet(17, counting(body)) : ipv4_packet(17, counting(body));
                    const bytes packet = sender.encap(inner);
                    const uint32_t status = sender.e->get_status();
                    // Past the limit only the IPv6 tunnel continues; every other combination must
                    // give no packet and ERR_PROGRAMMING.
                    if (past && !(v6 && mode == TUNNEL)) {
                        EXPECT_EQ(status_error(status), uint32_t(ERR_PROGRAMMING)) << str_status(status);
                        EXPECT_TRUE(packet.empty()) << packet.get_size() << " bytes";
                        if (!v6 && mode == TUNNEL) refused_status = status;
                        EXPECT_EQ(status, refused_status) << str_status(status);
                        continue;
                    }
                    ASSERT_EQ(status, 0u) << str_status(status);
                    // What the field would have to say (transport mode leaves it as given).
                    const uint32_t needed = packet.get_size() - (v6 ? 40 : 0);
                    const uint32_t counted = v6 ? packet[4] << 8 | packet[5] : packet[2] << 8 | packet[3];
                    if (past) {
                        EXPECT_EQ(counted, 0u) << "a jumbogram";
                        // Bytes 40 and 41 are the Hop-by-Hop header's next header and length, so
                        // byte 42 is the first option's type.
                        EXPECT_EQ(packet[42], 0xC2);
                    } else {
                        EXPECT_LE(needed, 0xFFFFu);
                        // Transport mode keeps the field from the input packet, so only the
                        // tunnel's field is compared with the size.
                        if (mode == TUNNEL) {
                            EXPECT_EQ(counted, needed);
                        }
                    }
                    EXPECT_EQ(hex(receiver.decap(packet)), hex(inner));
                    EXPECT_EQ(receiver.e->get_status(), 0u) << str_status(receiver.e->get_status());
                }
            }
        }
    }
}

TEST(IpsecEsp, SequenceNumbersAndRollover) {
    // Extended numbers: the low half wraps into the high half, whatever SEQNUMOVRFLW says.
    auto esn = record(every_cipher[1]);
    // The next packet's 64-bit number is 7 in the high half and 0 in the low half, and the record
    // keeps those values afterwards.
    esn->set_field<uint32_t>(SEQNUM, 0xFFFFFFFF);
    esn->set_field<uint32_t>(EXTSEQNUM, 6);
    engine tx(esn);
    bytes packet = tx.encap(ipv4_packet(17, counting(8)));
    EXPECT_EQ(tx.e->get_status(), 0u);
    EXPECT_EQ(hex(packet.extract(24, 4)), "00000000");
    EXPECT_EQ(esn->get_field<uint32_t>(SEQNUM), 0u);
    EXPECT_EQ(esn->get_field<uint32_t>(EXTSEQNUM), 7u);

    // 32-bit numbers without rollover allowed: refused, audited, packet still built.
    const std::string log = "esp_rollover.log";
    auto plain = record(every_cipher[1]);
    plain->set_field<bool>(USEXT, false);
    // The first packet uses 0xFFFFFFFF; the second would need a number past it.
    plain->set_field<uint32_t>(SEQNUM, 0xFFFFFFFE);
    plain->set_field<bool>(AUDIT, true);
    plain->set_field<std::string>(AUDITLOG, log);
    {
        engine t(plain);
        t.encap(ipv4_packet(17, counting(8)));
        EXPECT_EQ(t.e->get_status(), 0u);
        bytes p = t.encap(ipv4_packet(17, counting(8)));
        // Error 3 is the rollover refusal; the record stays at 0xFFFFFFFF and the returned packet
        // carries that number again.
        EXPECT_EQ(t.error(), 3u);
        EXPECT_EQ(hex(p.extract(24, 4)), "FFFFFFFF");  // the previous packet's number
        EXPECT_EQ(plain->get_field<uint32_t>(SEQNUM), 0xFFFFFFFFu);
    }
    EXPECT_NE(slurp(log).find("IPsec Audit for IPV4 : Attempt to transmit packet rollover\n"),
              std::string::npos);

    // Rollover allowed: the record wraps to 0 and counts on.
    plain->set_field<bool>(AUDIT, false);
    // The record still holds 0xFFFFFFFF from the refused attempt, so the next packet wraps it to
    // 0.
    plain->set_field<bool>(SEQNUMOVRFLW, true);
    engine t(plain);
    t.encap(ipv4_packet(17, counting(8)));
    EXPECT_EQ(t.e->get_status(), 0u);
    EXPECT_EQ(plain->get_field<uint32_t>(SEQNUM), 0u);
    bytes p = t.encap(ipv4_packet(17, counting(8)));
    // The packet after the wrap carries 1, so a number is never reused after the wrap.
    EXPECT_EQ(hex(p.extract(24, 4)), "00000001");
}

TEST(IpsecEsp, EsnWithoutWindowFollowsTheWrap) {
    auto tx = record(every_cipher[1]);  // ICV covers the high half of the number
    // The receiver's copy is taken while the record is at 0xFFFFFFF0, so it starts 15 numbers
    // behind the packet it will get.
    tx->set_field<uint32_t>(SEQNUM, 0xFFFFFFF0);
    auto rx = copy_for(tx, DECAP);
    engine sender(tx), receiver(rx);
    tx->set_field<uint32_t>(SEQNUM, 0xFFFFFFFF);  // skip ahead: the next packet wraps
    // The number is set both in the record and through the engine, so the engine's next packet
    // takes the low half 0 and the next high half.
    sender.e->set_field(SEQNUM, 0xFFFFFFFF);
    bytes inner = ipv4_packet(17, counting(12));
    EXPECT_EQ(hex(receiver.decap(sender.encap(inner))), hex(inner));
    EXPECT_EQ(receiver.e->get_status(), 0u);
    // The receiver must infer the wrap from a low half of 0 following its stored 0xFFFFFFF0, and
    // it stores high half 1 with low half 0.
    EXPECT_EQ(rx->get_field<uint32_t>(EXTSEQNUM), 1u);
    EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), 0u);
}

// With extended numbers and rollover allowed, the whole 64-bit number wraps to
// 0 and counts on (0, 1, 2 ...), as a 32-bit one does, never sending one twice;
// a receiver follows the wrap (the ICV or the AEAD's data carry the high half).
TEST(IpsecEsp, EsnWithRolloverAllowedWrapsTheWholeNumberAndCountsOn) {
    for (const cipher_case& c : {every_cipher[1], every_cipher[10]}) {  // HMAC-SHA256, AES-GCM
        SCOPED_TRACE(c.name);
        auto tx = record(c);
        // The 64-bit number sits at one below all ones, so the first packet uses all ones and the
        // second wraps the whole number to 0.
        tx->set_field<uint32_t>(SEQNUM, 0xFFFFFFFE);
        tx->set_field<uint32_t>(EXTSEQNUM, 0xFFFFFFFF);
        tx->set_field<bool>(SEQNUMOVRFLW, true);
        auto rx = copy_for(tx, DECAP);
        engine sender(tx), receiver(rx);
        const bytes inner = ipv4_packet(17, counting(12));
        for (const char* number : {"FFFFFFFF", "00000000", "00000001", "00000002"}) {
            const bytes packet = sender.encap(inner);
            ASSERT_EQ(sender.e->get_status(), 0u);
            EXPECT_EQ(hex(packet.extract(24, 4)), number);  // after the 20-byte header and the SPI
            EXPECT_EQ(hex(receiver.decap(packet)), hex(inner));
            EXPECT_EQ(receiver.e->get_status(), 0u);
        }
        for (const sa_ptr& sa : {tx, rx}) {
            // After four packets both records hold 64-bit number 2: high half 0, low half 2.
            EXPECT_EQ(sa->get_field<uint32_t>(SEQNUM), 2u);
            EXPECT_EQ(sa->get_field<uint32_t>(EXTSEQNUM), 0u);
        }
    }
}

TEST(IpsecEsp, ReplayScenariosReachTheReceiver) {
    // The sender's status is the receiver's verdict on the number the scenario
    // chose: a number pushed to just below the wrap is, for a window whose top is
    // far from it, one from before the window (rollunder); one stepped back into
    // the window is a replay there.
    struct {
        const char* scenario;
        uint32_t start, error;
    } table[] = {{"LATE", 1000, 1},   {"REPLAY", 1000, 2}, {"ROLLOVER", 1000, 4}, {"ROLLUNDER", 1000, 2},
                 {"ROLLUNDER", 3, 4}, {"SHIFT", 1000, 0},  {"WINDOW", 1000, 0},   {"NORMAL", 0xFFFFFFFF, 3}};
    for (const auto& row : table) {
        auto tx = record(every_cipher[12]);
        tx->set_field<bool>(USEXT, false);
        tx->set_field<bool>(SEQNUMOVRFLW, true);
        tx->set_field<uint32_t>(ARLEN, 64);
        // At most 10 warm-up packets and never more than start itself, so the first number never
        // goes below 0: start 3 runs three packets from 0, start 1000 runs ten from 990.
        const uint32_t warm_up = std::min(row.start, 10u);
        tx->set_field<uint32_t>(SEQNUM, row.start - warm_up);
        auto rx = copy_for(tx, DECAP);
        engine receiver(rx);
        {
            // The warm-up engine advances the shared tx record and is then dropped; the receiver
            // keeps its engine, and so its window, for the scenario packet.
            engine warm(tx);  // a run of ordinary packets first
            for (uint32_t i = 0; i < warm_up; ++i) receiver.decap(warm.encap(ipv4_packet(17, counting(8))));
        }
        ASSERT_EQ(receiver.e->get_status(), 0u);
        // The receiver's window is copied into the sender's record, so the scenario chooses its
        // number against the window the receiver actually holds.
        tx->set_field<bytes>(ARWIN, rx->get_field<bytes>(ARWIN));
        const uint32_t top = tx->get_field<uint32_t>(SEQNUM);
        engine sender(tx, row.scenario);
        bytes packet = sender.encap(ipv4_packet(17, counting(8)));
        EXPECT_EQ(sender.error(), row.error) << row.scenario;
        // A scenario that ends in an error leaves the sender's number where the warm-up left it.
        if (row.error) {
            EXPECT_EQ(tx->get_field<uint32_t>(SEQNUM), top) << row.scenario;
        }
        receiver.decap(packet);
        EXPECT_EQ(receiver.error(), row.error) << row.scenario;
    }
    // A list of names draws one per packet.
    auto tx = record(every_cipher[12]);
    tx->set_field<uint32_t>(ARLEN, 64);
    tx->set_field<uint32_t>(SEQNUM, 1000);
    engine sender(tx, "LATE:REPLAY");
    for (int i = 0; i < 8; ++i) {
        sender.encap(ipv4_packet(17, counting(8)));
        // Each packet draws one of the two names, so its status is the LATE code (1) or the REPLAY
        // code (2) from the table above.
        EXPECT_TRUE(sender.error() == 1 || sender.error() == 2);
    }
}

TEST(IpsecEsp, DuplicateAndForgedPacketsMoveNothing) {
    const std::string log = "esp_refusals.log";
    auto tx = record(every_cipher[1]);
    tx->set_field<uint32_t>(ARLEN, 64);
    auto rx = copy_for(tx, DECAP);
    rx->set_field<bool>(AUDIT, true);
    rx->set_field<std::string>(AUDITLOG, log);
    engine sender(tx);
    // These two packets carry numbers 1 and 2.
    bytes first = sender.encap(ipv4_packet(17, counting(20)));
    bytes second = sender.encap(ipv4_packet(17, counting(20)));
    {
        engine receiver(rx);
        receiver.decap(first);
        ASSERT_EQ(receiver.e->get_status(), 0u);
        // The same packet a second time is a replay: no output and error 2.
        EXPECT_TRUE(receiver.decap(first).empty());
        EXPECT_EQ(receiver.error(), 2u);

        const bytes arwin = rx->get_field<bytes>(ARWIN);
        const uint64_t bytecnt = rx->get_field<uint64_t>(BYTECNT);
        // Offset 24 is the first byte of the sequence number (20-byte header plus 4-byte SPI), 30
        // lies in the 16-byte CBC IV starting at 28, and 100 is in the ciphertext.
        for (uint32_t at : {second.get_size() - 1, 24u, 30u, 100u}) {  // ICV, sequence number, IV, data
            bytes forged = second;
            forged[at] ^= 0x01;
            EXPECT_TRUE(receiver.decap(forged).empty()) << at;
            EXPECT_EQ(receiver.error(), 6u) << at;
            // A forgery must leave window, number and byte count exactly as the genuine first
            // packet left them.
            EXPECT_EQ(hex(rx->get_field<bytes>(ARWIN)), hex(arwin)) << at;
            EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), 1u) << at;
            EXPECT_EQ(rx->get_field<uint64_t>(BYTECNT), bytecnt) << at;
        }
        // The genuine packet is still accepted afterwards.
        receiver.decap(second);
        // The genuine packet goes through after all the forgeries, so none of them marked its
        // number as seen.
        EXPECT_EQ(receiver.e->get_status(), 0u);
        EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), 2u);
    }
    const std::string text = slurp(log);
    EXPECT_NE(
        text.find("IPsec Audit for IPV4 : Received packet failed anti-replay check\nSPI  : 0x00001000\n"),
        std::string::npos);
    // Only the first ICV entry is checked, since each forgery writes one.
    const size_t icv =
        text.find("IPsec Audit for IPV4 : Received packet failed ICV check\nSPI  : 0x00001000\nTime : ");
    ASSERT_NE(icv, std::string::npos);
    // The Time line varies, so the comparison starts on the next line; the expected text is three
    // 33-character lines plus a blank line, 100 characters in all.
    EXPECT_EQ(text.substr(text.find('\n', text.find("Time : ", icv)) + 1, 100),
              "Source Address      : 0x0A000001\nDestination Address : 0x0A000002\n"
              "Sequence Number     : 0x00000001\n\n");
}

TEST(IpsecEsp, AeadForgeriesAreRefusedForEveryTagLength) {
    for (const auto& c : every_cipher) {
        auto tx = record(c);
        // A 32-bit window on the receiver, so each forgery also goes through the replay check.
        tx->set_field<uint32_t>(ARLEN, 32);
        auto rx = copy_for(tx, DECAP);
        engine sender(tx), receiver(rx);
        bytes packet = sender.encap(ipv4_packet(17, counting(33)));
        // The last byte, the first ICV byte, byte 21 in the SPI and byte 29 just after the ESP
        // header, which is IV for ciphers with one and payload for NULL.
        for (uint32_t at : {packet.get_size() - 1, packet.get_size() - c.icv, 21u, 29u}) {
            bytes forged = packet;
            forged[at] ^= 0x80;
            receiver.decap(forged);
            EXPECT_EQ(receiver.error(), 6u) << c.name << " byte " << at;
        }
        // A tag of all FF bytes is no pass either.
        bytes ones = packet;
        for (uint32_t i = ones.get_size() - c.icv; i < ones.get_size(); ++i) ones[i] = 0xFF;
        receiver.decap(ones);
        EXPECT_EQ(receiver.error(), 6u) << c.name;
        // Nothing was accepted, so the receiver's number never left 0.
        EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), 0u) << c.name;
    }
}

TEST(IpsecEsp, IvProgression) {
    // Each row pairs a cipher with the expected change in the IV's last byte between two
    // consecutive packets.
    for (const auto& [c, step] : {std::pair<cipher_case, int>{every_cipher[12], 1},
                                  {every_cipher[0], 0},
                                  {every_cipher[8], 1},
                                  {every_cipher[17], 1}}) {
        auto sa = record(c);
        // An 8-byte starting IV, replaced below by a 16-byte one for AES-CBC, whose IV length is
        // 16.
        sa->set_field<bytes>(IV, hex("00000000000000FF").extract(0, 8));
        if (c.cipher == AES_CBC) sa->set_field<bytes>(IV, hex("000102030405060708090A0B0C0D0E0F"));
        engine tx(sa);
        bytes a = tx.encap(ipv4_packet(17, counting(8)));
        bytes b = tx.encap(ipv4_packet(17, counting(8)));
        const uint32_t ivlen = sa->get_field<uint32_t>(IVLEN);
        // The IV follows the 20-byte outer header and 8-byte ESP header, at offset 28.
        bytes iva = a.extract(28, ivlen), ivb = b.extract(28, ivlen);
        EXPECT_EQ(hex(iva.extract(0, ivlen - 1)), hex(ivb.extract(0, ivlen - 1))) << c.name;
        // The cast makes the difference modulo 256, so a last byte going from 0xFF to 0x00 still
        // counts as a step of 1.
        EXPECT_EQ(static_cast<uint8_t>(ivb[ivlen - 1] - iva[ivlen - 1]), step)
            << c.name;  // last byte only, no carry
    }
}

TEST(IpsecEsp, MalformedPacketsGiveAnErrorAndNoOutput) {
    auto tx = record({"NULL", NULL_CIPHER, NULL_AUTH, 0, 0, 0});
    // TFCLEN is 0 so the good packet has a known layout for the truncations below.
    tx->set_field<uint32_t>(TFCLEN, 0);
    auto rx = copy_for(tx, DECAP);
    engine sender(tx), receiver(rx);
    bytes good = sender.encap(ipv4_packet(17, counting(30)));
    struct {
        const char* what;
        bytes packet;
    } table[] = {
        {"empty", bytes()},
        {"IP header only", good.extract(0, 20)},
        {"cut in the ESP header", good.extract(0, 25)},
        {"no trailer", good.extract(0, 29)},
        {"pad length beyond the data",
         [&] {
             bytes p = good;
             // The pad length byte claims 255 bytes of padding, more than the data holds.
             p[p.get_size() - 2] = 0xFF;
             return p;
         }()},
    };
    for (auto& row : table) {
        // decap_packet is called directly so each row gets its own fresh output buffer, checked
        // afterwards.
        auto out = std::make_shared<bytes>();
        auto in = std::make_shared<bytes>(row.packet);
        receiver.e->decap_packet(in, out);
        EXPECT_EQ(receiver.error(), 33u) << row.what;
        EXPECT_TRUE(out->empty()) << row.what;
    }
    // Malformed input is refused before the record's sequence number moves.
    EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), 0u);  // nothing malformed moved the record
    // A header taken as IPv4 by the record whose version nibble says 6: its
    // "IPv6 addresses" would lie beyond the packet (found by libFuzzer).
    auto udp_rx = record({"NULL", NULL_CIPHER, NULL_AUTH, 0, 0, 0}, DECAP);
    udp_rx->set_field<bool>(USEXT, false);
    engine short_rx(udp_rx);
    bytes odd =
        hex("6500000000003240400000000000000000000000"
            "0000100000000001"
            "1234567800080000"
            "0011");
    EXPECT_TRUE(short_rx.decap(odd).empty());
    EXPECT_EQ(short_rx.error(), 33u);

    // A CBC packet whose encrypted part is not whole blocks.
    auto cbc = record(every_cipher[1]);
    auto cbc_rx = copy_for(cbc, DECAP);
    engine s(cbc), r(cbc_rx);
    bytes p = s.encap(ipv4_packet(17, counting(30)));
    // One extra byte leaves the encrypted part one byte past a whole number of 16-byte blocks.
    p.append(hex("00"));
    EXPECT_TRUE(r.decap(p).empty());
    EXPECT_EQ(r.error(), 33u);
}

TEST(IpsecEsp, WalkForwardAndRefuse) {
    auto sa6 = record(every_cipher[12]);
    to_ipv6(*sa6);
    // The receive record is a copy, so the GCM sender record sa6 is never used to send.
    engine rx6(copy_for(sa6, DECAP));
    // Type 0 routing header, two addresses, two segments left: forwarded.
    bytes route = hex("32040002000000001111111111111111111111111111111122222222222222222222222222222222");
    bytes pkt = ipv6_packet(43, route);
    bytes out = rx6.decap(pkt);
    EXPECT_EQ(rx6.e->get_status(), 0u);
    bytes expect = pkt;
    // Forwarding lowers the hop limit at byte 7 by one and drops segments left at byte 43 (offset
    // 3 of the routing header at 40) from 2 to 1.
    expect[7] = 0x3F;
    expect[43] = 1;
    // The destination (bytes 24-39) becomes the first route address, and that address's slot
    // (bytes 48-63) takes the old destination.
    expect.update(24, hex("11111111111111111111111111111111"));
    expect.update(48, hex("FD000000000000000000000000000002"));
    EXPECT_EQ(hex(out), hex(expect));

    struct {
        const char* what;
        bytes packet;
        uint32_t error;
        bool echoed;
    } table[] = {
        {"truncated destination options", ipv6_packet(60, hex("3205")), 23, true},
        {"no next header", ipv6_packet(59, hex("0102")), 20, true},
        {"routing type 1", ipv6_packet(43, hex("32020101000000001111111111111111")), 26, true},
        {"segments left above addresses", ipv6_packet(43, hex("32020003000000001111111111111111")), 24, true},
        {"not ESP", ipv6_packet(17, hex("0102")), 5, false},
    };
    for (auto& row : table) {
        bytes o = rx6.decap(row.packet);
        EXPECT_EQ(rx6.error(), row.error) << row.what;
        // Rows that are not ESP give no output; every other refused row comes back unchanged
        // together with its error code.
        EXPECT_EQ(hex(o), row.echoed ? hex(row.packet) : "") << row.what;
    }
    auto sa4 = record(every_cipher[1], DECAP);
    engine rx4(sa4);
    // An IPv4 packet carrying UDP with NAT off is not ESP, so error 5 as for IPv6.
    EXPECT_TRUE(rx4.decap(ipv4_packet(17, counting(40))).empty());
    EXPECT_EQ(rx4.error(), 5u);
}

TEST(IpsecEsp, TunnelSegmentChecksumAndDummyPackets) {
    auto tx = record(every_cipher[12]);
    tx->set_field<iana_t>(NH, UDP);
    auto rx = copy_for(tx, DECAP);
    engine sender(tx), receiver(rx);
    bytes udp =
        hex("1234567800100000"
            "0102030405060708");
    // The tunnel payload is the bare UDP segment, since NH is UDP.
    bytes out = receiver.decap(sender.encap(udp));
    EXPECT_EQ(receiver.e->get_status(), 0u);
    ASSERT_EQ(out.get_size(), udp.get_size());
    EXPECT_EQ(inet_sum(out, 0, out.get_size()), 0);  // the checksum of the segment alone

    // A dummy packet: the sender says so, the receiver drops it and audits.
    tx->set_field<iana_t>(NH, IPV6_NONXT);
    engine dummy(tx);
    bytes pkt = dummy.encap(counting(16));
    EXPECT_EQ(dummy.error(), 20u);
    EXPECT_TRUE(receiver.decap(pkt).empty());
    EXPECT_EQ(receiver.error(), 20u);

    // TTL 0 overrides everything on the sending side.
    tx->set_field<iana_t>(NH, IPV4);
    // A zero TTL is reported as error 18 even though the LATE scenario would otherwise give 1.
    tx->set_field<uint8_t>(TTLHOP, 0);
    engine ttl(tx, "LATE");
    ttl.encap(ipv4_packet(17, counting(8)));
    EXPECT_EQ(ttl.error(), 18u);
}

TEST(IpsecEsp, TransportNeedsAnIpHeader) {
    auto sa = record(every_cipher[1]);
    sa->set_field<ipmode_t>(MODE, TRANSPORT);
    sa->set_field<iana_t>(NH, UDP);
    engine a(sa);
    // Transport mode with NH set to UDP has no IP header to keep: no packet and error 5.
    EXPECT_TRUE(a.encap(ipv4_packet(17, counting(8))).empty());
    EXPECT_EQ(a.error(), 5u);
    sa->set_field<iana_t>(NH, IPV6);
    engine b(sa);
    // NH says IPv6 but the input is bare counting bytes, so again no packet and error 5.
    EXPECT_TRUE(b.encap(counting(30)).empty());
    EXPECT_EQ(b.error(), 5u);
    // Neither refusal used up a sequence number.
    EXPECT_EQ(sa->get_field<uint32_t>(SEQNUM), 0u);
}

// With NAT traversal the UDP header in front of ESP may be announced as UDP
// (17, as encapsulation writes it) or as ESP (50, as other senders write it);
// without NAT only ESP is a carrier.
TEST(IpsecEsp, NatTraversalAcceptsBothCarriers) {
    struct framing {
        const char* name;
        bool v6, ext;
    } framings[] = {{"ipv4", false, false}, {"ipv6", true, false}, {"ipv6+destination options", true, true}};
    for (const auto& f : framings) {
        for (bool transport : {false, true}) {
            for (bool nat : {true, false}) {
                auto tx = record(every_cipher[1]);
                if (f.v6) to_ipv6(*tx);
                tx->set_field<iana_t>(NH, f.v6 ? IPV6 : IPV4);
                if (f.ext) tx->set_field<bytes>(EXTHDR, hex("3C00010400000000"));
                tx->set_field<ipmode_t>(MODE, transport ? TRANSPORT : TUNNEL);
                // The sender always uses NAT; only the receiver's setting changes between runs.
                tx->set_field<bool>(NAT, true);
                tx->set_field<uint16_t>(NATSRC, 4500);
                tx->set_field<uint16_t>(NATDST, 4500);
                auto rx = copy_for(tx, DECAP);
                rx->set_field<bool>(NAT, nat);
                engine sender(tx);
                const bytes inner = f.v6 ? ipv6_packet(17, counting(30)) : ipv4_packet(17, counting(30));
                const bytes sent = sender.encap(inner);
                ASSERT_EQ(sender.e->get_status(), 0u) << f.name;
                // Where the carrier is announced: the IP header, or the extension header before UDP.
                const uint32_t at = f.ext ? 40 : f.v6 ? 6 : 9;
                ASSERT_EQ(sent[at], 17) << f.name << ": encapsulation writes UDP";
                // 3 framings, 2 modes, 2 receiver NAT settings and 2 carriers give 24
                // decapsulations.
                for (uint8_t carrier : {17, 50}) {
                    const std::string what = std::string(f.name) + (transport ? " transport" : " tunnel") +
                                             (nat ? " with NAT" : " without NAT") + ", carrier " +
                                             std::to_string(carrier);
                    bytes packet = sent;
                    packet[at] = carrier;
                    if (!f.v6) {
                        // The IPv4 checksum is recomputed after the protocol byte changes, so only
                        // the carrier differs between runs and the header still verifies.
                        packet[10] = packet[11] = 0;
                        const uint16_t sum = inet_sum(packet, 0, 20);
                        packet[10] = static_cast<uint8_t>(sum >> 8);
                        packet[11] = static_cast<uint8_t>(sum);
                    }
                    // A fresh receiver for each carrier, so accepting the packet once does not
                    // make the second run a replay.
                    engine one(copy_for(rx, DECAP));
                    const bytes got = one.decap(packet);
                    if (nat) {
                        EXPECT_EQ(one.e->get_status(), 0u) << what;
                        EXPECT_EQ(hex(got), hex(inner)) << what;
                    } else {
                        // The UDP header is not looked for: the packet is refused either way.
                        EXPECT_NE(one.e->get_status(), 0u) << what;
                        EXPECT_NE(hex(got), hex(inner)) << what;
                    }
                }
            }
        }
    }
    // Without NAT, ESP announced directly is taken as before.
    for (bool v6 : {false, true}) {
        auto tx = record(every_cipher[1]);
        if (v6) to_ipv6(*tx);
        auto rx = copy_for(tx, DECAP);
        engine sender(tx), receiver(rx);
        // The inner packet is IPv4 in both runs, matching the NH that record() sets.
        const bytes inner = ipv4_packet(17, counting(30));
        const bytes packet = sender.encap(inner);
        // Without NAT the outer header announces ESP directly: 50 in the IPv4 protocol byte or the
        // IPv6 next header byte.
        EXPECT_EQ(packet[v6 ? 6 : 9], 50);
        EXPECT_EQ(hex(receiver.decap(packet)), hex(inner)) << (v6 ? "ipv6" : "ipv4");
        EXPECT_EQ(receiver.e->get_status(), 0u);
    }
}
