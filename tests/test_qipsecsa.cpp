// IPsec record: default XML, copy invariants, typed accessors and their refusals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hex.h"
#include "qipsecsa.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::hex;
using qvtest::xml_of;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// A shared-pointer form of hex(), for the setters that take std::shared_ptr<qarray<uint8_t>>.
bytes_ptr ptr(const std::string& text) { return std::make_shared<bytes>(hex(text)); }

// Builds a record through the params constructor with every value set, so only the algorithm pair
// and the four arrays vary between calls. The lambda is called at once so that params is filled
// before the constructor runs.
qipsecsa full(cipher_t cipher, auth_t auth, bytes key, bytes authkey, bytes iv, bytes salt) {
    return qipsecsa([&] {
        qipsecsa::params p;
        p.direction = ENCAP;
        p.version = IPV6;
        p.mode = TRANSPORT;
        p.spi = 7;
        p.seqnum = 1;
        p.extseqnum = 2;
        p.arlen = 64;
        p.cipher = cipher;
        p.cipherkey = key;
        p.auth = auth;
        p.akeylen = 20;
        p.authkey = authkey;
        p.ivlen = 8;
        p.iv = iv;
        p.saltlen = 4;
        p.salt = salt;
        p.lifetime = 100;
        p.ttl = 64;
        p.nh = IPV4;
        p.icvlen = 16;
        p.hdrlen = 40;
        p.auditlog = "a.log";
        return p;
    }());
}

}  // namespace

TEST(IpsecRecord, DefaultXml) {
    qipsecsa sa;
    // Default keys and IVs print as zero bytes: 16 bytes give 32 hex digits and 32 bytes give 64.
    const std::string zeros16(32, '0'), zeros32(64, '0');
    // This string also pins defaults that other tests rely on: IPV4, TUNNEL, AES_CBC with a
    // 16-byte key, HMAC_SHA2_256 with a 32-byte key, a 16-byte IV, HDRLEN 20, ID 1, FLAGS 2, TTL
    // 255, and a lifetime of UINT64_MAX (18446744073709551615).
    EXPECT_EQ(
        xml_of(sa, DECAP),
        "<security name=\"ipsecsa\" dir=\"DECAP\" ver=\"IPV4\" mode=\"TUNNEL\" spi=\"0\" seqnum=\"0\" "
        "extseqnum=\"0\" arlen=\"0\" arwin=\"\" cipher=\"AES_CBC\" ckeylen=\"16\" cipherkey=\"" +
            zeros16 + "\" auth=\"HMAC_SHA2_256\" akeylen=\"32\" authkey=\"" + zeros32 +
            "\" ivlen=\"16\" iv=\"" + zeros16 +
            "\" saltlen=\"0\" salt=\"\" bytecnt=\"0\" lifetime=\"18446744073709551615\" "
            "seqnumovrflw=\"false\" statefulfrag=\"false\" bypassdf=\"false\" bypassdscp=\"false\" "
            "nat=\"false\" nchk=\"false\" natsrc=\"0\" natdst=\"0\" dsecn=\"0\" ttl=\"255\" flags=\"2\" "
            "id=\"1\" label=\"0\" fragoff=\"0\" mtu=\"1500\" src=\"\" dst=\"\" exthdr=\"\" nh=\"ESP\" "
            "icvlen=\"32\" hdrlen=\"20\" tfclen=\"0\" usext=\"true\" randiv=\"false\" "
            "jumbogram=\"true\" audit=\"false\" auditlog=\"./ipsec_audit.log\"/>\n");
    // The direction given to to_xml is written and kept.
    EXPECT_NE(xml_of(sa, ENCAP).find("dir=\"ENCAP\""), std::string::npos);
    // Writing XML for ENCAP stores ENCAP in DIRECTION, so to_xml changes the record it prints.
    EXPECT_EQ(sa.get_field<direction_t>(DIRECTION), ENCAP);
}

TEST(IpsecRecord, XmlHidesWhatTheAlgorithmsDoNotUse) {
    qipsecsa sa;
    // With NULL_CIPHER and NONE_AUTH, both key lengths print as 0 and both key texts as empty;
    // with RANDIV set, the IV text is empty as well.
    sa.set_field<bool>(RANDIV, true);
    sa.set_field<cipher_t>(CIPHER, NULL_CIPHER);
    sa.set_field<auth_t>(AUTH, NONE_AUTH);
    const std::string text = xml_of(sa, ENCAP);
    for (const char* attr : {"iv=\"\"", "ckeylen=\"0\"", "cipherkey=\"\"", "akeylen=\"0\"", "authkey=\"\""})
        EXPECT_NE(text.find(attr), std::string::npos) << attr;
    EXPECT_EQ(sa.get_field<bytes>(AUTHKEY).get_size(), 32u);  // only the text is empty
}

TEST(IpsecRecord, ConstructorsKeepInvariants) {
    // NULL_CIPHER: a key and IV given are dropped.
    auto none = full(NULL_CIPHER, HMAC_SHA1, hex("0A0B"), hex("0102"), hex("0C0D"), hex("01020304"));
    EXPECT_TRUE(none.get_field<bytes>(CIPHERKEY).empty());
    EXPECT_TRUE(none.get_field<bytes>(IV).empty());
    // NULL_CIPHER keeps the salt. The cbc case below, AES_CBC with NULL_AUTH, drops both the salt
    // and the authentication key.
    EXPECT_EQ(none.get_field<bytes>(SALT), hex("01020304"));
    // AES_GCM keeps its 4-byte salt as given.
    auto gcm = full(AES_GCM, NONE_AUTH, hex("00112233445566778899AABBCCDDEEFF"), hex("AA"),
                    hex("0001020304050607"), hex("CAFEBABE"));
    EXPECT_EQ(gcm.get_field<bytes>(SALT), hex("CAFEBABE"));
    auto cbc = full(AES_CBC, NULL_AUTH, hex("00112233445566778899AABBCCDDEEFF"), hex("AA"), hex("00"),
                    hex("CAFEBABE"));
    EXPECT_TRUE(cbc.get_field<bytes>(SALT).empty());
    EXPECT_TRUE(cbc.get_field<bytes>(AUTHKEY).empty());

    // Copies decide on the source's CIPHER and AUTH, whatever its arrays hold.
    auto src = std::make_shared<qipsecsa>();
    src->set_field<auth_t>(AUTH, NULL_AUTH);
    src->set_field<bytes>(SALT, hex("01020304"));
    src->set_field<uint32_t>(SPI, 0x1234);
    // The copy by reference and the copy through the shared pointer must both satisfy the checks
    // in the loop.
    qipsecsa by_ref(*src);
    qipsecsa by_ptr(src);
    for (qipsecsa* copy : {&by_ref, &by_ptr}) {
        EXPECT_TRUE(copy->get_field<bytes>(AUTHKEY).empty());
        EXPECT_TRUE(copy->get_field<bytes>(SALT).empty());
        EXPECT_EQ(copy->get_field<uint32_t>(SPI), 0x1234u);
        // The source's AES_CBC keeps its default 16-byte cipher key in each copy but, as in the
        // cbc case, no salt. NULL_AUTH leaves no authentication key.
        EXPECT_EQ(copy->get_field<bytes>(CIPHERKEY).get_size(), 16u);
    }
    EXPECT_EQ(src->get_field<bytes>(AUTHKEY).get_size(), 32u);  // the source is untouched
    std::shared_ptr<qipsecsa> empty;
    // A null shared pointer yields a record with the defaults, such as HDRLEN 20, instead of
    // failing.
    qipsecsa from_nothing(empty);
    EXPECT_EQ(from_nothing.get_field<uint32_t>(HDRLEN), 20u);
}

TEST(IpsecRecord, ArraysAreCopiesTaggedBig) {
    qipsecsa sa;
    // The array is tagged LITTLE and holds 0A000001. The getter returns the same bytes in the same
    // order, tagged BIG.
    bytes little(hex("0A000001"));
    little.set_endian(LITTLE);
    sa.set_field<bytes>(SOURCE, little);
    auto out = sa.get_field<bytes>(SOURCE);
    EXPECT_EQ(out, hex("0A000001"));
    EXPECT_EQ(out.get_endian(), BIG);
    // Writing to the returned copy must not reach the stored SOURCE, as the check below confirms.
    out[0] = 0xFF;
    // The shared-pointer getter also hands out a copy: changing its first byte leaves the record's
    // IV at sixteen zero bytes.
    auto shared = sa.get_field<bytes_ptr>(IV);
    (*shared)[0] = 0xFF;
    EXPECT_EQ(sa.get_field<bytes>(SOURCE), hex("0A000001"));
    EXPECT_EQ(sa.get_field<bytes>(IV), bytes(16));
    // The shared-pointer setter stores the bytes it points to, and the plain getter returns them.
    sa.set_field<bytes_ptr>(SALT, ptr("01020304"));
    EXPECT_EQ(sa.get_field<bytes>(SALT), hex("01020304"));
}

TEST(IpsecRecord, EveryFieldRoundTrips) {
    qipsecsa sa;
    // Each flag is set to the opposite of its default, so the check fails if set_field ignores the
    // value.
    for (field_t f : {SEQNUMOVRFLW, STATEFULFRAG, BYPASSDF, BYPASSDSCP, NAT, NCHK, MOREFRAG, USEXT, RANDIV,
                      NODEJUMBO, AUDIT}) {
        bool v = !sa.get_field<bool>(f);
        sa.set_field<bool>(f, v);
        EXPECT_EQ(sa.get_field<bool>(f), v) << field_name(f);
    }
    // n counts up from 100 across the loops, so each field gets a value no other field has:
    // uint32_t fields get 101 to 114, uint16_t fields 115 to 118, and uint8_t fields 119 to 121.
    uint32_t n = 100;
    for (field_t f : {SPI, SEQNUM, EXTSEQNUM, ARLEN, CKEYLEN, AKEYLEN, IVLEN, SALTLEN, LABEL, FRAGID, MTU,
                      ICVLEN, HDRLEN, TFCLEN}) {
        sa.set_field<uint32_t>(f, ++n);
        EXPECT_EQ(sa.get_field<uint32_t>(f), n) << field_name(f);
    }
    for (field_t f : {NATSRC, NATDST, ID, FRAGOFFSET}) {
        sa.set_field<uint16_t>(f, static_cast<uint16_t>(++n));
        EXPECT_EQ(sa.get_field<uint16_t>(f), n) << field_name(f);
    }
    for (field_t f : {DSECN, TTLHOP, FLAGS}) {
        sa.set_field<uint8_t>(f, static_cast<uint8_t>(++n));
        // The cast gives the expected value the field's uint8_t type; every value here stays below
        // 256, so nothing is cut.
        EXPECT_EQ(sa.get_field<uint8_t>(f), static_cast<uint8_t>(n)) << field_name(f);
    }
    sa.set_field<uint64_t>(BYTECNT, 1ull << 40);
    EXPECT_EQ(sa.get_field<uint64_t>(BYTECNT), 1ull << 40);
    sa.set_field<iana_t>(NH, UDP);
    EXPECT_EQ(sa.get_field<iana_t>(NH), UDP);
    sa.set_field<std::string>(AUDITLOG, "x.log");
    EXPECT_EQ(sa.get_field<std::string>(AUDITLOG), "x.log");
}

TEST(IpsecRecord, UnknownFieldsAreRefused) {
    qipsecsa sa;
    struct refusal {
        std::string line;
        std::function<bool()> call;  // true when the fallback came back
    };
    // Each row pairs a wrong type or unknown field with the exact line it must print and the
    // fallback it must return. Lines are compared byte for byte, so their wording matters:
    // "get_field()" against "get_field(field)", and the setters name their value type.
    const std::vector<refusal> table = {
        {"In qipsecsa::get_field(), unknown uint32_t field requested : AADLEN\n",
         [&] { return sa.get_field<uint32_t>(AADLEN) == 0; }},
        {"In qipsecsa::get_field(field), unknown cipher_t field requested : SPI\n",
         [&] { return sa.get_field<cipher_t>(SPI) == AES_CBC; }},
        {"In qipsecsa::get_field(field), unknown iana_t field requested : MODE\n",
         [&] { return sa.get_field<iana_t>(MODE) == ESP; }},
        {"In qipsecsa::get_field(field), unknown direction_t field requested : SPI\n",
         [&] { return sa.get_field<direction_t>(SPI) == ENCAP; }},
        {"In qipsecsa::get_field(), unknown boolean field requested : SPI\n",
         [&] { return sa.get_field<bool>(SPI) == false; }},
        {"In qipsecsa::get_field(field), unknown std::string field requested : SPI\n",
         [&] { return sa.get_field<std::string>(SPI).empty(); }},
        {"In qipsecsa::get_field(), unknown std::shared_ptr<qarray<uint8_t>> field requested : SOURCE\n",
         [&] {
             auto p = sa.get_field<bytes_ptr>(SOURCE);
             return p && p->empty();
         }},
        {"In qipsecsa::set_field(field, uint16_t), unknown uint16_t field requested : SPI\n",
         [&] {
             sa.set_field<uint16_t>(SPI, 9);
             // The refused uint16_t write leaves SPI at its default of 0.
             return sa.get_field<uint32_t>(SPI) == 0;
         }},
        {"In qipsecsa::set_field(field, std::shared_ptr<qarray<uint8_t>>), unknown "
         "std::shared_ptr<qarray<uint8_t>> field requested : ARWIN\n",
         [&] {
             sa.set_field<bytes_ptr>(ARWIN, ptr("01"));
             // ARWIN takes no shared-pointer write, so the bitmap stays empty.
             return sa.get_field<bytes>(ARWIN).empty();
         }},
        {"In qipsecsa::set_field(field, qarray<uint8_t>), unknown qarray<uint8_t> field requested : AADLEN\n",
         [&] {
             sa.set_field<bytes>(AADLEN, hex("01"));
             // Only the printed line is checked for this row; there is no fallback value to
             // compare.
             return true;
         }},
    };
    for (const auto& r : table) {
        // A new capture is made for each row, so each row's line is compared on its own.
        qvtest::stderr_capture captured;
        bool fallback = r.call();
        EXPECT_EQ(captured.text(), r.line);
        EXPECT_TRUE(fallback) << r.line;
    }
}

TEST(IpsecRecord, UnknownFieldLinesOfEveryType) {
    qipsecsa sa;
    struct refusal {
        std::string line;
        std::function<bool()> call;  // true when the fallback came back
    };
    // Fallbacks here are TUNNEL for ipmode_t, HMAC_SHA2_256 for auth_t and 0 for the integers.
    // Setters given a field of another width, such as uint8_t for ID or uint32_t for NATSRC, must
    // print the line and return.
    const std::vector<refusal> table = {
        {"In qipsecsa::get_field(field), unknown ipmode_t field requested : SPI\n",
         [&] { return sa.get_field<ipmode_t>(SPI) == TUNNEL; }},
        {"In qipsecsa::get_field(field), unknown auth_t field requested : CIPHER\n",
         [&] { return sa.get_field<auth_t>(CIPHER) == HMAC_SHA2_256; }},
        {"In qipsecsa::get_field(), unknown uint8_t field requested : SPI\n",
         [&] { return sa.get_field<uint8_t>(SPI) == 0; }},
        {"In qipsecsa::get_field(), unknown uint16_t field requested : TTLHOP\n",
         [&] { return sa.get_field<uint16_t>(TTLHOP) == 0; }},
        {"In qipsecsa::get_field(), unknown uint64_t field requested : SPI\n",
         [&] { return sa.get_field<uint64_t>(SPI) == 0; }},
        {"In qipsecsa::get_field(), unknown qarray<uint8_t> field requested : SPI\n",
         [&] { return sa.get_field<bytes>(SPI).empty(); }},
        {"In qipsecsa::set_field(field, direction_t), unknown direction_t field requested : CIPHER\n",
         [&] {
             sa.set_field<direction_t>(CIPHER, ENCAP);
             return true;
         }},
        {"In qipsecsa::set_field(field, iana_t), unknown iana_t field requested : MODE\n",
         [&] {
             sa.set_field<iana_t>(MODE, UDP);
             return true;
         }},
        {"In qipsecsa::set_field(field, ipmode_t), unknown ipmode_t field requested : VERSION\n",
         [&] {
             sa.set_field<ipmode_t>(VERSION, TRANSPORT);
             return true;
         }},
        {"In qipsecsa::set_field(field, cipher_t), unknown cipher_t field requested : AUTH\n",
         [&] {
             sa.set_field<cipher_t>(AUTH, NULL_CIPHER);
             return true;
         }},
        {"In qipsecsa::set_field(field, auth_t), unknown auth_t field requested : CIPHER\n",
         [&] {
             sa.set_field<auth_t>(CIPHER, NULL_AUTH);
             return true;
         }},
        {"In qipsecsa::set_field(field, bool), unknown bool field requested : SPI\n",
         [&] {
             sa.set_field<bool>(SPI, true);
             return true;
         }},
        {"In qipsecsa::set_field(field, uint8_t), unknown uint8_t field requested : ID\n",
         [&] {
             sa.set_field<uint8_t>(ID, 7);
             return true;
         }},
        {"In qipsecsa::set_field(field, uint32_t), unknown uint32_t field requested : NATSRC\n",
         [&] {
             sa.set_field<uint32_t>(NATSRC, 7);
             return true;
         }},
        {"In qipsecsa::set_field(field, uint64_t), unknown uint64_t field requested : SPI\n",
         [&] {
             sa.set_field<uint64_t>(SPI, 7);
             return true;
         }},
        {"In qipsecsa::set_field(field, std::string), unknown std::string field requested : SPI\n",
         [&] {
             sa.set_field<std::string>(SPI, "x");
             return true;
         }},
    };
    for (const auto& r : table) {
        bool fallback = false;
        // stderr_of runs the call and yields what it printed, so each row's line is checked as in
        // the test above.
        EXPECT_EQ(qvtest::stderr_of([&] { fallback = r.call(); }), r.line);
        EXPECT_TRUE(fallback) << r.line;
    }
    // The refused setters changed nothing.
    qipsecsa fresh;
    // Comparing the XML of the used record with that of a fresh one covers every printed field at
    // once. Both are written for DECAP, because to_xml stores the direction it is given.
    EXPECT_EQ(xml_of(sa, DECAP), xml_of(fresh, DECAP));
}

TEST(IpsecRecord, ArraysTaggedLittleAreHandedOutInTheirStoredOrder) {
    qipsecsa sa;
    bytes little(hex("00112233"));
    little.set_endian(LITTLE);
    // The key is stored in the order given; the LITTLE tag causes no reversal on the way in or
    // out.
    sa.set_field<bytes>(CIPHERKEY, little);
    // Both getter forms and copies retag the stored elements BIG without reversing them.
    auto shared = sa.get_field<bytes_ptr>(CIPHERKEY);
    EXPECT_EQ(*shared, hex("00112233"));
    EXPECT_EQ(shared->get_endian(), BIG);
    qipsecsa copy(sa);
    auto copied = copy.get_field<bytes>(CIPHERKEY);
    EXPECT_EQ(copied, hex("00112233"));
    EXPECT_EQ(copied.get_endian(), BIG);
    // The copy's XML equals the source's, and the key prints as 00112233, in stored order.
    EXPECT_EQ(xml_of(copy, ENCAP), xml_of(sa, ENCAP));
    EXPECT_NE(xml_of(sa, ENCAP).find("cipherkey=\"00112233\""), std::string::npos);
}
