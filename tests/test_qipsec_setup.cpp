// IPsec engine set-up: header templates, key checks, window, field access and extension headers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "hex.h"
#include "qipsec.h"

using namespace Quorvex;
using qvtest::hex;

namespace {

using bytes = qarray<uint8_t>;
using sa_ptr = std::shared_ptr<qipsecsa>;

sa_ptr ipv4_record() {
    auto sa = std::make_shared<qipsecsa>();
    sa->set_field<bytes>(SOURCE, hex("0A000001"));
    sa->set_field<bytes>(DESTINATION, hex("0A000002"));
    return sa;
}

// Sets values that reappear in the header template: DSECN 0xB8, LABEL 0x12345 and TTLHOP 64 are
// read back from get_hdr() below, and HDRLEN 40 is the size the template must have.
sa_ptr ipv6_record() {
    auto sa = std::make_shared<qipsecsa>();
    sa->set_field<iana_t>(VERSION, IPV6);
    sa->set_field<uint32_t>(HDRLEN, 40);
    sa->set_field<uint8_t>(DSECN, 0xB8);
    sa->set_field<uint32_t>(LABEL, 0x12345);
    sa->set_field<uint8_t>(TTLHOP, 64);
    sa->set_field<bytes>(SOURCE, hex("20010DB8000000000000000000000001"));
    sa->set_field<bytes>(DESTINATION, hex("20010DB8000000000000000000000002"));
    return sa;
}

// Builds an engine with seed 1 and replay mode "NORMAL". rand and replay are declared before
// engine, so they already exist when the constructor hands them to qipsec. The record stays shared
// with the test, so values the engine writes, such as SEQNUM, can be read through sa.
struct engine_of {
    std::shared_ptr<qrand> rand = std::make_shared<qrand>(1);
    std::string replay = "NORMAL";
    sa_ptr sa;
    std::unique_ptr<qipsec> engine;
    explicit engine_of(sa_ptr record) : sa(std::move(record)), engine(new qipsec(rand, sa, replay)) {}
    // Lets a test write e->method() as if e were the engine pointer itself.
    qipsec* operator->() { return engine.get(); }
};

}  // namespace

TEST(IpsecSetup, Ipv4TunnelTemplateAndEspHeader) {
    auto sa = ipv4_record();
    sa->set_field<uint32_t>(SPI, 0x1000);
    sa->set_field<uint32_t>(SEQNUM, 5);
    engine_of e(sa);
    // Worked template: 45 is version 4 with a 5-word header. The ID 0001 and flags 2 in the top
    // three bits (2 << 13 = 0x4000) are the record defaults. FF is TTL 255 and 0x32 = 50 is the
    // ESP next header. Length and checksum stay zero in the template.
    EXPECT_EQ(hex(e->get_hdr()), "4500000000014000FF3200000A0000010A000002");
    // The ESP header is the 4-byte SPI 0x00001000 followed by the 4-byte sequence number 5, both
    // most significant byte first.
    EXPECT_EQ(hex(e->get_esphdr()), "0000100000000005");
    EXPECT_EQ(e->get_status(), 0u);
    // NAT traversal adds its UDP header per packet: the template still says ESP.
    sa->set_field<bool>(NAT, true);
    // A new engine is made after NAT is set, and its template must match the first engine's byte
    // for byte.
    engine_of nat(sa);
    EXPECT_EQ(hex(nat->get_hdr()), hex(e->get_hdr()));
}

TEST(IpsecSetup, Ipv6TunnelTemplate) {
    engine_of e(ipv6_record());
    // Worked first word: version 6, traffic class 0xB8 and the 20-bit label 0x12345 pack as
    // 6|B8|12345 = 0x6B812345. After that come a zero payload length, next header 0x32 = 50 (ESP)
    // and hop limit 0x40 = 64.
    EXPECT_EQ(hex(e->get_hdr()),
              "6B81234500003240"
              "20010DB8000000000000000000000001"
              "20010DB8000000000000000000000002");
    // The one-argument form and the forms given the template h must agree on each value.
    EXPECT_EQ(e->get_field(LABEL), 0x12345u);
    auto h = e->get_hdr();
    EXPECT_EQ(e->get_field(DSECN, h), 0xB8u);
    EXPECT_EQ(e->get_field(LABEL, h), 0x12345u);
    EXPECT_EQ(e->get_field(TTLHOP, h), 64u);
    EXPECT_EQ(e->get_field(NH, h), 50u);
}

// A header length or tunnel address other than the version's makes packets
// no receiver reads: the
// engine refuses every packet with that status and no output, in both
// directions. (A short template is still enlarged, so every field has its bytes.)
TEST(IpsecSetup, UnusableSetUpRefusesEveryPacket) {
    // Each row changes one field of an otherwise valid IPv6 tunnel record. Error 0 marks a set-up
    // that must be accepted; otherwise error and site form the expected status.
    struct row {
        const char* what;
        std::function<void(qipsecsa&)> change;
        uint32_t error, site;
    } table[] = {
        {"IPv6 with a 20-byte header", [](qipsecsa& sa) { sa.set_field<uint32_t>(HDRLEN, 20); }, 5,
         qipsec::SITE_HDRLEN},
        {"IPv6 with a 60-byte header", [](qipsecsa& sa) { sa.set_field<uint32_t>(HDRLEN, 60); }, 5,
         qipsec::SITE_HDRLEN},
        {"IPv6 tunnel with a 4-byte source",
         [](qipsecsa& sa) { sa.set_field<bytes>(SOURCE, hex("0A000001")); }, 5, qipsec::SITE_ADDRESS},
        {"AES-CBC with a fixed 16-byte IV", [](qipsecsa& sa) { sa.set_field<bytes>(IV, bytes(16)); }, 0, 0},
        {"AES-CBC with random IVs", [](qipsecsa& sa) { sa.set_field<bool>(RANDIV, true); }, 0, 0},
    };
    for (const row& r : table) {
        auto sa = ipv6_record();
        sa->set_field<ipmode_t>(MODE, TUNNEL);
        sa->set_field<cipher_t>(CIPHER, AES_CBC);
        sa->set_field<bytes>(CIPHERKEY, bytes(16));
        sa->set_field<auth_t>(AUTH, HMAC_SHA1);
        sa->set_field<bytes>(AUTHKEY, bytes(20));
        sa->set_field<uint32_t>(ICVLEN, 12);
        sa->set_field<bytes>(IV, bytes(16));
        r.change(*sa);
        engine_of e(sa);
        // The template is never shorter than 40 bytes: HDRLEN 20 still yields 40 and HDRLEN 60
        // yields 60, so every IPv6 field has its bytes even when the set-up is refused.
        EXPECT_EQ(e->get_hdr().get_size(), 40u + (sa->get_field<uint32_t>(HDRLEN) > 40 ? 20u : 0u)) << r.what;
        const uint32_t expect = r.error ? make_status(IPSEC, r.error, r.site) : 0u;
        EXPECT_EQ(e->get_status(), expect) << r.what;
        // An IPv6 packet from ::1 to ::2 with payload length 8, next header 0x11 (UDP) and hop
        // limit 64, followed by 8 bytes of UDP header.
        auto in =
            std::make_shared<bytes>(hex("60000000000811400000000000000000000000000000000100000000000000000000"
                                        "0000000000020102030400080000"));
        // out starts non-empty ("AAAA"), so an empty out afterwards shows the engine cleared it
        // rather than leaving it as it was.
        auto out = std::make_shared<bytes>(hex("AAAA"));
        e->encap_packet(in, out);
        EXPECT_EQ(e->get_status(), expect) << r.what;
        EXPECT_EQ(out->empty(), r.error != 0) << r.what;
        // The plain packet is also passed to decap_packet; its outcome is only checked in the
        // refused rows.
        e->decap_packet(in, out);
        if (r.error) {
            EXPECT_EQ(e->get_status(), expect) << r.what;
            EXPECT_TRUE(out->empty()) << r.what;
        }
    }
}

TEST(IpsecSetup, FlagsAndFragmentOffsetShareBytes) {
    auto sa = ipv4_record();
    // Worked: FLAGS holds the top 3 bits of the 16-bit word at byte 6 and FRAGOFFSET the low 13,
    // so flags 1 and offset 0x1234 give (1 << 13) | 0x1234 = 0x3234.
    sa->set_field<uint16_t>(FRAGOFFSET, 0x1234);
    sa->set_field<uint8_t>(FLAGS, 1);
    engine_of e(sa);
    auto h = e->get_hdr();
    EXPECT_EQ(hex(h.extract(6, 2)), "3234");
    EXPECT_EQ(e->get_field(FRAGOFFSET, h), 0x1234u);
    EXPECT_EQ(e->get_field(FLAGS, h), 1u);
    // Setting FLAGS to 2 rewrites only the top bits, giving (2 << 13) | 0x1234 = 0x5234 with the
    // offset intact.
    e->set_field(FLAGS, 2);
    EXPECT_EQ(hex(e->get_hdr().extract(6, 2)), "5234");
}

TEST(IpsecSetup, FieldAccessRefusals) {
    engine_of e(ipv4_record());
    // An ESP header with SPI 0x1000 and sequence number 0xFFFFFFFE; get_field reads the sequence
    // number from bytes 4 to 7.
    auto esp = hex("00001000FFFFFFFE");
    EXPECT_EQ(e->get_field(SEQNUM, esp), 0xFFFFFFFEu);
    EXPECT_EQ(e->get_status(), 0u);
    // Every row below must return UINT64_MAX and leave a status that status_matches accepts
    // against this one, whose site part is 0.
    const uint32_t refused = make_status(IPSEC, 5, 0);
    struct {
        const char* what;
        std::function<uint64_t()> call;
    } table[] = {
        {"LABEL on IPv4", [&] { return e->get_field(LABEL); }},
        {"SPI not served", [&] { return e->get_field(SPI); }},
        {"LABEL of an IPv4 packet", [&] { return e->get_field(LABEL, esp); }},
        {"short packet",
         [&] {
             bytes two = hex("4500");
             return e->get_field(TTLHOP, two);
         }},
        {"ID set on a short template",
         [&] {
             // A 1-byte template has no room for ID, so set_field must refuse it. The lambda
             // returns UINT64_MAX itself because set_field gives back nothing to test.
             bytes shorter = hex("45");
             e->set_hdr(shorter);
             e->set_field(ID, 3);
             return uint64_t(UINT64_MAX);
         }},
    };
    for (auto& row : table) {
        // The status is reset before each row, so any refusal found comes from that row's call
        // alone.
        e->update_status(0);
        EXPECT_EQ(row.call(), UINT64_MAX) << row.what;
        EXPECT_TRUE(status_matches(e->get_status(), refused)) << row.what;
    }
}

TEST(IpsecSetup, KeySaltAndIvLengthChecks) {
    // Each row gives a cipher, its key and salt lengths, and the IV length supplied. For example,
    // AES_GCM needs a 4-byte salt but AES_CCM a 3-byte one, and TDES_CBC refuses a 16-byte key at
    // SITE_KEY.
    struct row {
        cipher_t cipher;
        uint32_t key, salt;
        uint32_t error;  // 0: accepted
        uint32_t site;
        uint32_t ivlen;  // IVLEN after construction
    } table[] = {
        {AES_GCM, 20, 4, 27, qipsec::SITE_KEY, 16},
        {AES_GCM, 16, 3, 30, qipsec::SITE_SALT, 16},
        {AES_GCM, 32, 4, 0, 0, 8},
        {AES_CBC, 24, 0, 0, 0, 16},
        {AES_CBC, 15, 0, 27, qipsec::SITE_KEY, 16},
        {CAMELLIA_CBC, 32, 0, 0, 0, 16},
        {DES_CBC, 8, 0, 0, 0, 8},
        {TDES_CBC, 24, 0, 0, 0, 8},
        {TDES_CBC, 16, 0, 27, qipsec::SITE_KEY, 16},
        {AES_CTR, 16, 4, 0, 0, 8},
        {AES_CCM, 24, 3, 0, 0, 8},
        {AES_CCM, 24, 4, 30, qipsec::SITE_SALT, 16},
        {CAMELLIA_GCM, 16, 4, 0, 0, 8},
        {CHACHA20_POLY1305, 32, 4, 0, 0, 8},
        {CHACHA20_POLY1305, 16, 4, 27, qipsec::SITE_KEY, 16},
        {NULL_CIPHER, 0, 0, 5, qipsec::SITE_CIPHER, 16},
        {SERPENT_CBC, 16, 0, 5, qipsec::SITE_CIPHER, 16},
    };
    for (const auto& r : table) {
        auto sa = ipv4_record();
        sa->set_field<cipher_t>(CIPHER, r.cipher);
        sa->set_field<bytes>(CIPHERKEY, bytes(r.key));
        sa->set_field<bytes>(SALT, bytes(r.salt));
        // The IV is supplied with the row's length, and IVLEN is checked against it after the
        // engine is built.
        sa->set_field<bytes>(IV, bytes(r.ivlen));
        engine_of e(sa);
        const std::string name = EnumString<cipher_t>::From(r.cipher);
        EXPECT_EQ(e->get_status(), r.error ? make_status(IPSEC, r.error, r.site) : 0u) << name;
        EXPECT_EQ(sa->get_field<uint32_t>(IVLEN), r.ivlen) << name;
    }
    auto bad = ipv4_record();
    // A VERSION value that is not an IP version is refused at SITE_VERSION.
    bad->set_field<iana_t>(VERSION, UDP);
    engine_of e(bad);
    EXPECT_EQ(e->get_status(), make_status(IPSEC, 5, qipsec::SITE_VERSION));
}

TEST(IpsecSetup, InitialWindow) {
    // A fresh bitmap is ARLEN bits with only the lowest bit set: 32 gives the 4 bytes 00000001, 64
    // gives 8 bytes ending in 01, and 0 gives an empty bitmap.
    for (auto [arlen, expect] :
         {std::pair<uint32_t, const char*>{32, "00000001"}, {64, "0000000000000001"}, {0, ""}}) {
        auto sa = ipv4_record();
        sa->set_field<uint32_t>(ARLEN, arlen);
        engine_of e(sa);
        EXPECT_EQ(hex(sa->get_field<bytes>(ARWIN)), expect) << arlen;
    }
    // A bitmap the record already has is kept as it is.
    auto sa = ipv4_record();
    sa->set_field<uint32_t>(ARLEN, 32);
    sa->set_field<bytes>(ARWIN, hex("80000001"));
    engine_of e(sa);
    EXPECT_EQ(hex(sa->get_field<bytes>(ARWIN)), "80000001");
}

TEST(IpsecSetup, SequenceNumberAndRecordExchange) {
    auto sa = ipv4_record();
    engine_of e(sa);
    // Setting SEQNUM through the engine updates both bytes 4 to 7 of the ESP header and the shared
    // record.
    e->set_field(SEQNUM, 7);
    EXPECT_EQ(hex(e->get_esphdr().extract(4, 4)), "00000007");
    EXPECT_EQ(sa->get_field<uint32_t>(SEQNUM), 7u);
    e->set_field(EXTSEQNUM, 9);
    EXPECT_EQ(e->get_field(EXTSEQNUM), 9u);

    auto mine = std::make_shared<qipsecsa>();
    auto before = mine;
    // get_security exchanges records. The first call hands mine the engine's record sa and keeps
    // the one given; the second call swaps them back, so mine is before again.
    e->get_security(mine);
    EXPECT_EQ(mine, sa);
    e->get_security(mine);
    EXPECT_EQ(mine, before);
}

TEST(IpsecSetup, ExtensionHeaders) {
    engine_of e(ipv6_record());
    auto data = hex("0102030405060708");
    auto empty = bytes();
    EXPECT_EQ(hex(e->get_exthdr(JUMBOGRAM, ESP, data, 0, 0)), "3200C20401020304");
    EXPECT_EQ(hex(e->get_exthdr(IPV6_ROUTE, TCP, data, 0, 1)),
              "0601000100000000"
              "0102030405060708");
    EXPECT_EQ(hex(e->get_exthdr(IPV6_FRAG, UDP, data, 0x1234, 1)), "110091A101020304");
    EXPECT_EQ(hex(e->get_exthdr(IPV6_OPTS, ESP, data, 0, 0)),
              "3201000000000000"
              "0102030405060708");
    EXPECT_EQ(hex(e->get_exthdr(IPV6_OPTS, ESP, empty, 0, 0)), "3200000000000000");
    EXPECT_EQ(e->get_status(), 0u);
    EXPECT_EQ(hex(e->get_exthdr(TCP, ESP, data, 0, 0)), "0000000000000000");
    EXPECT_TRUE(status_matches(e->get_status(), make_status(IPSEC, 5, 0)));
    engine_of v4(ipv4_record());
    EXPECT_EQ(hex(v4->get_exthdr(JUMBOGRAM, ESP, data, 0, 0)), "0000000000000000");
    EXPECT_TRUE(status_matches(v4->get_status(), make_status(IPSEC, 5, 0)));
}

TEST(IpsecSetup, EngineWithoutRecordRefusesInsteadOfCrashing) {
    engine_of e(ipv4_record());
    std::shared_ptr<qipsecsa> empty;
    // Exchanging in a null pointer leaves the engine with no record. Reads then return UINT64_MAX
    // with SITE_NO_RECORD, set_field returns, and to_xml writes nothing.
    e->get_security(empty);
    EXPECT_EQ(e->get_field(SEQNUM), UINT64_MAX);
    EXPECT_EQ(e->get_status(), make_status(IPSEC, 5, qipsec::SITE_NO_RECORD));
    e->set_field(SEQNUM, 1);
    tinyxml2::XMLPrinter printer;
    e->to_xml(printer, ENCAP);
    EXPECT_STREQ(printer.CStr(), "");
}
