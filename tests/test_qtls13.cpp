// The TLS 1.3 record and engine: defaults, null-suite rule and XML of the
// record; the engine's set-up checks, records of every suite both ways, the
// RFC 8448 ciphertext, refusals (tags, short records, the last sequence number,
// a failed set-up) and the clear CCS and alert records.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "byte_arrays.h"
#include "hex.h"
#include "qtls13.h"
#include "qtlsa13.h"
#include "record_xml.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::arr;
using qvtest::hex;
using qvtest::xml_of;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using record_ptr = std::shared_ptr<qtlsa13>;

// Wraps b in a new shared array, the form that encap_packet, decap_packet and the HKDF calls take.
bytes_ptr ptr(const bytes& b) { return std::make_shared<bytes>(b); }
// Byte i is first + 3*i, wrapping modulo 256; for example, fill(3, 0x40) gives 40 43 46. Keys, IVs
// and payloads differ only by their first byte and length.
bytes fill(uint32_t n, uint8_t first) {
    bytes a(n);
    for (uint32_t i = 0; i < n; ++i) a[i] = uint8_t(first + 3 * i);
    return a;
}

// The key starts at 0x11 and the IV at 0x40, and the MTU is 1500. ivlen is the declared IV length
// and ivbytes the number of IV bytes supplied, so the two can disagree when a set-up refusal is
// tested.
record_ptr make(tls_ciphersuite_t suite, uint32_t keylen, uint32_t icvlen, tlstype_t type = APPLICATION,
                uint64_t seq = 5, uint32_t ivlen = 12, uint32_t ivbytes = 12) {
    // An immediately invoked lambda fills the params. It captures the arguments by reference,
    // which works because it runs before make returns.
    return std::make_shared<qtlsa13>([&] {
        qtlsa13::params p;
        p.suite = suite;
        p.type = type;
        p.seqnum = seq;
        p.icvlen = icvlen;
        p.ivlen = ivlen;
        p.iv = fill(ivbytes, 0x40);
        p.ckeylen = keylen;
        p.cipherkey = fill(keylen, 0x11);
        p.mtu = 1500;
        return p;
    }());
}

// Every engine gets a qrand seeded with 1 and the list "NORMAL". Any set-up refusal is left in the
// engine's status rather than thrown.
std::shared_ptr<qtls13> engine(record_ptr& r) {
    auto rand = std::make_shared<qrand>(1);
    std::string list = "NORMAL";
    return std::make_shared<qtls13>(rand, r, list);
}

// Output bytes paired with the engine status read straight after the call.
struct result {
    bytes out;
    uint32_t status;
};
// The status is read right after encap_packet, so it shows the outcome of this record, or an error
// the engine still holds.
result encap(qtls13& e, const bytes& in) {
    bytes_ptr i = ptr(in), o = std::make_shared<bytes>();
    e.encap_packet(i, o);
    return {*o, e.get_status()};
}
result decap(qtls13& e, const bytes& in) {
    bytes_ptr i = ptr(in), o = std::make_shared<bytes>();
    e.decap_packet(i, o);
    return {*o, e.get_status()};
}

// The error code sits in bits 16 to 23 of a status; the set-up and clear-record tests compare only
// this part.
uint32_t error_of(uint32_t status) { return (status >> 16) & 0xFF; }

// The key and tag lengths each suite is built with, and the cipher get_cipher must report for it.
struct suite_row {
    tls_ciphersuite_t suite;
    uint32_t keylen, icvlen;
    cipher_t cipher;
};
// The null suite keeps 16/16 here, although its record stores no key or IV; its records carry no
// type byte and no tag.
const suite_row kSuites[] = {
    {TLS_AES_128_GCM_SHA256, 16, 16, AES_GCM},
    {TLS_AES_256_GCM_SHA384, 32, 16, AES_GCM},
    {TLS_AES_128_CCM_SHA256, 16, 16, AES_CCM},
    {TLS_AES_128_CCM_8_SHA256, 16, 8, AES_CCM},
    {TLS_CHACHA20_POLY1305_SHA256, 32, 16, CHACHA20_POLY1305},
    {TLS_NULL_WITH_NULL_NULL, 16, 16, NULL_CIPHER},
};

// Reads every field of `ids` through T and writes it back: what that prints.
template <class T>
std::string round_trip(qtlsa13& r, std::initializer_list<field_t> ids) {
    // Each field is read and then written back with the same value. The only observable effect is
    // therefore the line printed for a field the setter of that type refuses.
    return qvtest::stderr_of([&] {
        for (field_t f : ids) r.set_field<T>(f, r.get_field<T>(f));
    });
}

}  // namespace

// ---- record ----

TEST(Tls13Record, DefaultRecordAndItsXml) {
    // A default record shows the defaults its XML prints: the AES-128-GCM suite, APPLICATION,
    // sequence 0, a 16-byte zero key and a 12-byte zero IV.
    qtlsa13 sa;
    EXPECT_EQ(
        xml_of(sa, ENCAP),
        "<security name=\"tlsa13\" dir=\"ENCAP\" ciphersuite=\"TLS_AES_128_GCM_SHA256\" type=\"APPLICATION\" "
        "seqnum=\"0\" icvlen=\"16\" ckeylen=\"16\" cipherkey=\"00000000000000000000000000000000\" "
        "ivlen=\"12\" iv=\"000000000000000000000000\" akeylen=\"0\" authkey=\"\" arlen=\"0\" arwin=\"\"/>\n");
    // The MTU defaults to 0 and does not appear in the XML.
    EXPECT_EQ(sa.get_field<uint32_t>(MTU), 0u);
    // Writing the XML with DECAP leaves the record's direction at DECAP, as the next check reads
    // back.
    xml_of(sa, DECAP);
    EXPECT_EQ(sa.get_field<direction_t>(DIRECTION), DECAP);
}

TEST(Tls13Record, NullSuiteStoresNoKeyAndNoIv) {
    qtlsa13 sa([&] {
        qtlsa13::params p;
        p.suite = TLS_NULL_WITH_NULL_NULL;
        p.type = HANDSHAKE;
        // The largest 64-bit sequence number is kept and printed in full.
        p.seqnum = 18446744073709551615ull;
        p.iv = fill(12, 1);
        p.cipherkey = fill(16, 2);
        p.mtu = 9;
        return p;
    }());
    // The 16 key bytes and 12 IV bytes given in the params are dropped for the null suite.
    EXPECT_TRUE(sa.get_field<bytes>(CIPHERKEY).empty());
    EXPECT_TRUE(sa.get_field<bytes>(IV).empty());
    // The getters still return the declared lengths, while the XML reports ckeylen and ivlen as 0.
    EXPECT_EQ(sa.get_field<uint32_t>(CKEYLEN), 16u);
    EXPECT_EQ(sa.get_field<uint32_t>(IVLEN), 12u);
    const std::string x = xml_of(sa, ENCAP);
    EXPECT_NE(
        x.find(
            "seqnum=\"18446744073709551615\" icvlen=\"16\" ckeylen=\"0\" cipherkey=\"\" ivlen=\"0\" iv=\"\""),
        std::string::npos)
        << x;
    // Building a record from a shared pointer to the null record also yields no key.
    auto shared = std::make_shared<qtlsa13>(sa);
    qtlsa13 copy(shared);
    EXPECT_TRUE(copy.get_field<bytes>(CIPHERKEY).empty());
}

TEST(Tls13Record, UnknownFieldsCopiesAndTags) {
    bytes window = hex("0102");
    // A little-endian window is read back reversed: 0102 comes back as 0201.
    window.set_endian(LITTLE);
    auto record = [](const bytes& arwin, uint32_t mtu) {
        qtlsa13::params p;
        p.direction = DECAP;
        p.suite = TLS_AES_128_CCM_8_SHA256;
        p.type = HANDSHAKE;
        p.seqnum = 7;
        p.icvlen = 8;
        p.iv = fill(12, 1);
        p.cipherkey = fill(16, 2);
        p.arlen = 16;
        p.arwin = arwin;
        p.mtu = mtu;
        return std::make_shared<qtlsa13>(std::move(p));
    };
    auto sa = record(window, 100);
    EXPECT_EQ(sa->get_field<bytes>(ARWIN), hex("0201"));
    // Asking for a field through the wrong type prints one line and returns a value without
    // failing. TYPE read as a ciphersuite gives TLS_DH_DSS_WITH_AES_128_CBC_SHA, and SEQNUM read
    // as a tlstype_t gives APPLICATION.
    const std::string err = qvtest::stderr_of([&] {
        EXPECT_EQ(sa->get_field<tls_ciphersuite_t>(TYPE), TLS_DH_DSS_WITH_AES_128_CBC_SHA);
        EXPECT_EQ(sa->get_field<tlstype_t>(SEQNUM), APPLICATION);
        sa->set_field<uint64_t>(ICVLEN, 8);
    });
    EXPECT_EQ(err,
              "In qtlsa13::get_field(field), unknown tls_ciphersuite_t field requested : TYPE\n"
              "In qtlsa13::get_field(field), unknown tlstype_t field requested : SEQNUM\n"
              "In qtlsa13::set_field(field, uint64_t), unknown uint64_t field requested : ICVLEN\n");
    // The refused uint64_t write left ICVLEN at 8.
    EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), 8u);

    // Changing the returned key does not change the key the record holds.
    bytes key = sa->get_field<bytes>(CIPHERKEY);
    key[0] ^= 0xFF;
    EXPECT_EQ(sa->get_field<bytes>(CIPHERKEY), fill(16, 2));
    // The copy keeps its own sequence number (7 after the original moves to 99) and carries the
    // MTU of 100.
    qtlsa13 copy(sa);
    sa->set_field<uint64_t>(SEQNUM, 99);
    EXPECT_EQ(copy.get_field<uint64_t>(SEQNUM), 7u);
    EXPECT_EQ(copy.get_field<uint32_t>(MTU), 100u);
    // The copy's XML matches that of a record built with the window already in big-endian order
    // and MTU 0, since neither the MTU nor the window's endianness shows in the XML.
    EXPECT_EQ(xml_of(copy, DECAP), xml_of(*record(hex("0201"), 0), DECAP));
}

TEST(Tls13Record, FieldsEachTypeServesAndTheLinesOfTheOthers) {
    record_ptr sa = make(TLS_AES_128_GCM_SHA256, 16, 16);
    // The exact lines get_field and set_field print for a field they do not serve; the setter line
    // also names the type it was called with.
    auto get = [](const std::string& type, const char* field) {
        return "In qtlsa13::get_field(field), unknown " + type + " field requested : " + field + "\n";
    };
    auto set = [](const std::string& type, const char* field) {
        return "In qtlsa13::set_field(field, " + type + "), unknown " + type + " field requested : " + field +
               "\n";
    };
    // Only DIRECTION and SEQNUM are written; the others are read only.
    EXPECT_EQ(round_trip<direction_t>(*sa, {DIRECTION}), "");
    EXPECT_EQ(round_trip<uint64_t>(*sa, {SEQNUM}), "");
    // The suite, type, lengths, key, IV and window are read only, so each one prints exactly one
    // setter line.
    EXPECT_EQ(round_trip<tls_ciphersuite_t>(*sa, {CIPHERSUITE}), set("tls_ciphersuite_t", "CIPHERSUITE"));
    EXPECT_EQ(round_trip<tlstype_t>(*sa, {TYPE}), set("tlstype_t", "TYPE"));
    EXPECT_EQ(round_trip<uint32_t>(*sa, {ARLEN, CKEYLEN, IVLEN, MTU, ICVLEN}),
              set("uint32_t", "ARLEN") + set("uint32_t", "CKEYLEN") + set("uint32_t", "IVLEN") +
                  set("uint32_t", "MTU") + set("uint32_t", "ICVLEN"));
    // Byte fields are named qarray<uint8_t> in these lines.
    EXPECT_EQ(
        round_trip<bytes>(*sa, {ARWIN, CIPHERKEY, IV}),
        set("qarray<uint8_t>", "ARWIN") + set("qarray<uint8_t>", "CIPHERKEY") + set("qarray<uint8_t>", "IV"));

    // A snapshot taken so that the refused calls below can be shown to leave the record unchanged.
    const std::string before = xml_of(*sa, ENCAP);
    struct line_case {
        std::function<void()> call;
        std::string line;
    };
    // Each case reads or writes a field of the wrong type. A read returns ENCAP, 0 or empty.
    const line_case cases[] = {
        {[&] { EXPECT_EQ(sa->get_field<direction_t>(CIPHER), ENCAP); }, get("direction_t", "CIPHER")},
        {[&] { sa->set_field<direction_t>(CIPHER, DECAP); }, set("direction_t", "CIPHER")},
        {[&] { EXPECT_EQ(sa->get_field<uint32_t>(SEQNUM), 0u); }, get("uint32_t", "SEQNUM")},
        {[&] { EXPECT_EQ(sa->get_field<uint64_t>(MTU), 0u); }, get("uint64_t", "MTU")},
        {[&] { EXPECT_TRUE(sa->get_field<bytes>(SALT).empty()); }, get("qarray<uint8_t>", "SALT")},
        {[&] { sa->set_field<bytes>(SALT, hex("01")); }, set("qarray<uint8_t>", "SALT")},
    };
    // Each call is captured on its own, so it must print exactly its own line and nothing else.
    for (const auto& c : cases) EXPECT_EQ(qvtest::stderr_of(c.call), c.line);
    EXPECT_EQ(xml_of(*sa, ENCAP), before);
    EXPECT_EQ(sa->get_field<uint32_t>(MTU), 1500u);  // held, not written
    // Absence of "mtu" in the XML is why MTU is checked only through its getter.
    EXPECT_EQ(before.find("mtu"), std::string::npos);
}

// ---- engine ----

TEST(Tls13Engine, ApplicationRecordHeaderAndSequenceNumber) {
    record_ptr r = make(TLS_AES_128_GCM_SHA256, 16, 16);
    auto e = engine(r);
    EXPECT_EQ(e->get_status(), 0u);
    // Before any record, the header template is type 0x17, wire version 0303 and length 0.
    EXPECT_EQ(e->get_hdr(), hex("1703030000"));
    // A 20-byte payload plus 1 type byte plus a 16-byte tag makes a 37 (0x25) byte body, so the
    // record is 5 + 37 = 42 bytes.
    const result rec = encap(*e, fill(20, 9));
    EXPECT_EQ(rec.status, 0u);
    ASSERT_EQ(rec.out.get_size(), 42u);
    EXPECT_EQ(rec.out.extract(0, 5), hex("1703030025"));
    // Sending one record moves the sequence number from 5 to 6.
    EXPECT_EQ(r->get_field<uint64_t>(SEQNUM), 6u);
    bytes h = rec.out.extract(0, 5);
    // Without a header VERSION reports 0x0304, while the record's header carries 0x0303.
    EXPECT_EQ(e->get_field(VERSION), 0x0304u);
    EXPECT_EQ(e->get_field(VERSION, h), 0x0303u);
    EXPECT_EQ(e->get_field(LENGTH, h), 0x25u);
    EXPECT_EQ(e->get_field(TYPE, h), 0x17u);
    EXPECT_EQ(e->get_field(MTU), 1500u);
    // LENGTH writes bytes 3 and 4 of the engine's header, big-endian.
    e->set_field(LENGTH, 0x1234);
    EXPECT_EQ(e->get_hdr().extract(3, 2), hex("1234"));
    // IV is not a header field, so setting it records error 5 at SITE_SET in the status.
    e->set_field(IV, 1);
    EXPECT_EQ(e->get_status(), make_status(TLS13, 5, qtls13::SITE_SET));
}

// The additional data deliberately carries the sequence number, so only the
// ciphertext of the RFC 8448 record reproduces; its tag does not.
TEST(Tls13Engine, Rfc8448CiphertextWithTheSequenceNumberInTheAad) {
    const auto blocks = qvtest::select(qvtest::load_vectors("tls13-rfc8448.txt"), "case",
                                       "rfc8448-3-client-application-data-record");
    ASSERT_EQ(blocks.size(), 1u);
    const auto& b = blocks[0];
    // Only the sequence number, IV and key come from the vector; the suite and type keep their
    // defaults, AES-128-GCM and APPLICATION.
    auto r = std::make_shared<qtlsa13>([&] {
        qtlsa13::params p;
        p.seqnum = b.num("seq");
        p.iv = arr(b.bytes("iv"));
        p.cipherkey = arr(b.bytes("key"));
        return p;
    }());
    auto e = engine(r);
    const bytes payload = arr(b.bytes("payload")), want = arr(b.bytes("record"));
    const result rec = encap(*e, payload);
    ASSERT_EQ(rec.status, 0u);
    ASSERT_EQ(rec.out.get_size(), want.get_size());
    // The inner plaintext is the payload plus one content-type byte. The header and that many
    // ciphertext bytes must match, and the 16 tag bytes after them must differ.
    const uint32_t inner = payload.get_size() + 1;
    EXPECT_EQ(rec.out.extract(0, 5 + inner), want.extract(0, 5 + inner));
    EXPECT_NE(rec.out.extract(5 + inner, 16), want.extract(5 + inner, 16));
}

TEST(Tls13Engine, EverySuiteBothWaysAndEveryFlippedByteRefused) {
    // Lengths 0, 1 and 33 cover an empty payload, a single byte and a payload longer than two AES
    // blocks.
    for (const suite_row& s : kSuites) {
        SCOPED_TRACE(EnumString<tls_ciphersuite_t>::From(s.suite));
        for (uint32_t len : {0u, 1u, 33u}) {
            // The sender is built as HANDSHAKE and the receiver as APPLICATION. The receiver still
            // opens the record, so it does not require its own type in the header.
            record_ptr tx = make(s.suite, s.keylen, s.icvlen, HANDSHAKE),
                       rx = make(s.suite, s.keylen, s.icvlen);
            auto sender = engine(tx), receiver = engine(rx);
            ASSERT_EQ(sender->get_status(), 0u);
            EXPECT_EQ(sender->get_cipher(), s.cipher);
            const bytes payload = fill(len, 0x70);
            const result rec = encap(*sender, payload);
            ASSERT_EQ(rec.status, 0u);
            const bool aead = s.cipher != NULL_CIPHER;
            // For an AEAD suite, for example CCM_8 with 33 bytes, the record is 5 + 33 + 1 + 8 =
            // 47 bytes; the null suite sends the payload alone.
            EXPECT_EQ(rec.out.get_size(), 5 + len + (aead ? 1 + s.icvlen : 0));
            EXPECT_EQ(rec.out[0], HANDSHAKE);
            // Only body bytes from offset 5 onward are flipped. Each flipped record must be
            // refused with empty output and the receiver's sequence number left at 5.
            if (aead)
                for (uint32_t i = 5; i < rec.out.get_size(); ++i) {
                    bytes bad = rec.out;
                    bad[i] ^= 0x01;
                    const result refused = decap(*receiver, bad);
                    EXPECT_EQ(refused.status, make_status(TLS13, 6, qtls13::SITE_ICV_CHECK)) << i;
                    EXPECT_TRUE(refused.out.empty());
                    EXPECT_EQ(rx->get_field<uint64_t>(SEQNUM), 5u);
                }
            // After all those refusals the untouched record still opens, so a refusal does not
            // move the sequence number.
            const result back = decap(*receiver, rec.out);
            EXPECT_EQ(back.status, 0u);
            EXPECT_EQ(back.out, payload);
            EXPECT_EQ(rx->get_field<uint64_t>(SEQNUM), 6u);
        }
    }
}

// The ChaCha20-Poly1305 decryption reports a tag that does not verify as FF
// bytes; a record whose tag is exactly that must still be refused.
TEST(Tls13Engine, ChaChaTagOfAllOnesIsRefused) {
    record_ptr tx = make(TLS_CHACHA20_POLY1305_SHA256, 32, 16),
               rx = make(TLS_CHACHA20_POLY1305_SHA256, 32, 16);
    auto sender = engine(tx), receiver = engine(rx);
    bytes rec = encap(*sender, fill(24, 3)).out;
    // The last 16 bytes, the tag, are overwritten with FF.
    for (uint32_t i = rec.get_size() - 16; i < rec.get_size(); ++i) rec[i] = 0xFF;
    const result refused = decap(*receiver, rec);
    EXPECT_EQ(refused.status, make_status(TLS13, 6, qtls13::SITE_ICV_CHECK));
    EXPECT_TRUE(refused.out.empty());
}

// ivlen is the declared IV length and ivbytes the number of IV bytes supplied; error is the code
// expected in bits 16 to 23.
struct init_row {
    tls_ciphersuite_t suite;
    uint32_t keylen, icvlen, ivlen, ivbytes;
    uint32_t error;
};

// A refused set-up is reported on every protected record, sent or received,
// with an empty output and no sequence number moved.
TEST(Tls13Engine, SetUpRefusalsAreReportedOnEveryProtectedRecord) {
    // Keys of the wrong length for the suite expect 27, tags of the wrong length 31, an IV length
    // or IV byte count of 8 expects 29, and suites outside TLS 1.3 expect 5.
    const init_row rows[] = {
        {TLS_AES_128_GCM_SHA256, 32, 16, 12, 12, 27},      {TLS_AES_256_GCM_SHA384, 16, 16, 12, 12, 27},
        {TLS_AES_128_GCM_SHA256, 16, 12, 12, 12, 31},      {TLS_AES_128_CCM_8_SHA256, 16, 16, 12, 12, 31},
        {TLS_AES_128_CCM_SHA256, 16, 8, 12, 12, 31},       {TLS_CHACHA20_POLY1305_SHA256, 16, 16, 12, 12, 27},
        {TLS_AES_128_GCM_SHA256, 16, 16, 8, 12, 29},       {TLS_AES_128_GCM_SHA256, 16, 16, 12, 8, 29},
        {TLS_RSA_WITH_AES_128_CBC_SHA, 16, 16, 12, 12, 5}, {TLS_RSA_WITH_NULL_SHA256, 16, 16, 12, 12, 5},
    };
    record_ptr good = make(TLS_AES_128_GCM_SHA256, 16, 16);
    // A well-formed record from a correctly built engine, so that decap is refused for the set-up
    // error and not for its input.
    const bytes valid = encap(*engine(good), fill(10, 1)).out;
    for (const init_row& row : rows) {
        SCOPED_TRACE(EnumString<tls_ciphersuite_t>::From(row.suite) + " error " + std::to_string(row.error));
        record_ptr r = make(row.suite, row.keylen, row.icvlen, APPLICATION, 5, row.ivlen, row.ivbytes);
        auto e = engine(r);
        const uint32_t status = e->get_status();
        EXPECT_EQ(error_of(status), row.error);
        // Two rounds show that the refusal persists and is not cleared by being reported once.
        for (int i = 0; i < 2; ++i) {
            result sent = encap(*e, fill(10, 1));
            EXPECT_EQ(sent.status, status);
            EXPECT_TRUE(sent.out.empty());
            result opened = decap(*e, valid);
            EXPECT_EQ(opened.status, status);
            EXPECT_TRUE(opened.out.empty());
        }
        EXPECT_EQ(r->get_field<uint64_t>(SEQNUM), 5u);
    }
}

TEST(Tls13Engine, TheLastSequenceNumberIsNeverUsed) {
    const uint64_t last = std::numeric_limits<uint64_t>::max();
    record_ptr r = make(TLS_AES_128_GCM_SHA256, 16, 16, APPLICATION, last);
    auto e = engine(r);
    // At the largest sequence number the engine refuses to send and leaves the number where it is.
    result sent = encap(*e, fill(10, 1));
    EXPECT_EQ(sent.status, make_status(TLS13, 3, qtls13::SITE_EXHAUSTED));
    EXPECT_TRUE(sent.out.empty());
    EXPECT_EQ(r->get_field<uint64_t>(SEQNUM), last);

    // The number just below the maximum still sends, and the sender then reaches the maximum
    // itself.
    record_ptr before = make(TLS_AES_128_GCM_SHA256, 16, 16, APPLICATION, last - 1);
    auto ok = engine(before);
    const bytes rec = encap(*ok, fill(10, 1)).out;
    EXPECT_EQ(before->get_field<uint64_t>(SEQNUM), last);
    // The engine at the maximum also refuses to open a valid record.
    result opened = decap(*e, rec);
    EXPECT_EQ(opened.status, make_status(TLS13, 3, qtls13::SITE_EXHAUSTED));
    EXPECT_TRUE(opened.out.empty());
    EXPECT_EQ(r->get_field<uint64_t>(SEQNUM), last);
}

// The record's 16-bit length field holds its body (payload, type byte and
// tag): at the largest body the record is sent, one byte beyond the sender
// refuses with no record and the sequence number unmoved.
TEST(Tls13Engine, ABodyBeyondTheLengthFieldIsRefused) {
    record_ptr r = make(TLS_AES_128_GCM_SHA256, 16, 16);
    auto e = engine(r);
    // 0xFFFF - 17 payload bytes plus 1 type byte plus a 16-byte tag make exactly 0xFFFF body
    // bytes.
    const result largest = encap(*e, fill(0xFFFF - 17, 1));
    ASSERT_EQ(largest.status, 0u) << str_status(largest.status);
    EXPECT_EQ(largest.out.get_size(), 5u + 0xFFFF);
    EXPECT_EQ(r->get_field<uint64_t>(SEQNUM), 6u);
    // 0xFFFF - 16 gives a 0x10000-byte body, one past the limit; 70000 is well past it.
    for (uint32_t payload : {0xFFFFu - 16, 70000u}) {
        const result beyond = encap(*e, fill(payload, 1));
        EXPECT_EQ(beyond.status, make_status(TLS13, ERR_PROGRAMMING, qtls13::SITE_TOO_LONG));
        EXPECT_TRUE(beyond.out.empty());
        EXPECT_EQ(r->get_field<uint64_t>(SEQNUM), 6u);
    }
}

TEST(Tls13Engine, ShortRecordsAreRefused) {
    for (const suite_row& s : kSuites) {
        SCOPED_TRACE(EnumString<tls_ciphersuite_t>::From(s.suite));
        record_ptr r = make(s.suite, s.keylen, s.icvlen);
        auto e = engine(r);
        // The shortest record is the header plus a type byte and a tag for an AEAD suite, or the
        // header alone for the null suite. For CCM_8 that is 5 + 1 + 8 = 14, so lengths 1 to 13
        // are refused.
        const uint32_t shortest = 5 + (s.cipher == NULL_CIPHER ? 0 : 1 + s.icvlen);
        for (uint32_t n = 1; n < shortest; ++n) {
            bytes rec = fill(n, 0);
            // The type byte is made valid so that only the length causes the refusal.
            rec[0] = APPLICATION;
            const result refused = decap(*e, rec);
            EXPECT_EQ(refused.status, make_status(TLS13, 33, qtls13::SITE_SHORT)) << n;
            EXPECT_TRUE(refused.out.empty());
        }
        EXPECT_EQ(r->get_field<uint64_t>(SEQNUM), 5u);
    }
}

TEST(Tls13Engine, ChangeCipherSpecAndAlertInClear) {
    record_ptr alert = make(TLS_AES_128_GCM_SHA256, 16, 16, ALERT);
    auto a = engine(alert);
    // In clear, the input's first two bytes become the header's length field and the rest is the
    // body. A 1-byte input has no room for that length and is refused.
    result sent = encap(*a, hex("00020228"));
    EXPECT_EQ(sent.out, hex("15030300020228"));
    EXPECT_EQ(sent.status, 0u);
    sent = encap(*a, hex("00"));
    EXPECT_TRUE(sent.out.empty());
    EXPECT_EQ(sent.status, make_status(TLS13, 33, qtls13::SITE_SHORT));
    // Clear records do not move the sequence number.
    EXPECT_EQ(alert->get_field<uint64_t>(SEQNUM), 5u);

    record_ptr ccs = make(TLS_AES_128_GCM_SHA256, 16, 16, CHG_CIPHER_SPEC);
    auto c = engine(ccs);
    EXPECT_EQ(encap(*c, hex("000101")).out, hex("140303000101"));
    // Opening a clear record returns its body without the length. An engine built for CCS also
    // opens an alert.
    EXPECT_EQ(decap(*c, hex("140303000101")).out, hex("01"));
    EXPECT_EQ(decap(*c, hex("15030300020228")).out, hex("0228"));
    // A length of 1 with no body byte, or of 2 with one byte, is refused as short.
    const result shortccs = decap(*c, hex("1403030001"));
    EXPECT_EQ(shortccs.status, make_status(TLS13, 33, qtls13::SITE_SHORT));
    EXPECT_TRUE(shortccs.out.empty());
    EXPECT_EQ(error_of(decap(*c, hex("150303000202")).status), 33u);

    // Type 0x19 is refused, and so is an empty input, which has no type byte.
    EXPECT_EQ(decap(*c, hex("1903030000")).status, make_status(TLS13, 5, qtls13::SITE_TYPE));
    EXPECT_EQ(decap(*c, bytes()).status, make_status(TLS13, 5, qtls13::SITE_TYPE));
    record_ptr hb = make(TLS_AES_128_GCM_SHA256, 16, 16, HEARTBEAT);
    auto h = engine(hb);
    // A heartbeat record produces no output and no error.
    EXPECT_TRUE(encap(*h, hex("01020304")).out.empty());
    EXPECT_EQ(h->get_status(), 0u);
    // A record in clear after a refused one reports what construction left.
    EXPECT_EQ(encap(*c, hex("00")).status, make_status(TLS13, 33, qtls13::SITE_SHORT));
    EXPECT_EQ(encap(*c, hex("000101")).status, 0u);
    EXPECT_EQ(decap(*c, hex("1403030001")).status, make_status(TLS13, 33, qtls13::SITE_SHORT));
    EXPECT_EQ(decap(*c, hex("140303000101")).status, 0u);
    // A 20-byte key fails set-up with 27. A short clear alert still reports 33, and a well-formed
    // one reports the construction status.
    record_ptr badkey = make(TLS_AES_128_GCM_SHA256, 20, 16, ALERT);
    auto b = engine(badkey);
    const uint32_t built = b->get_status();
    EXPECT_EQ(error_of(built), 27u);
    EXPECT_EQ(error_of(encap(*b, hex("00")).status), 33u);
    EXPECT_EQ(encap(*b, hex("00020228")).status, built);
    // A type outside the content types is refused and leaves the output alone.
    record_ptr odd = make(TLS_AES_128_GCM_SHA256, 16, 16, tlstype_t(25));
    auto o = engine(odd);
    // The output starts as AABB to show that a refused type leaves it untouched.
    bytes_ptr in = ptr(hex("01")), out = ptr(hex("AABB"));
    o->encap_packet(in, out);
    EXPECT_EQ(o->get_status(), make_status(TLS13, 5, qtls13::SITE_TYPE));
    EXPECT_EQ(*out, hex("AABB"));
}

TEST(Tls13Engine, HkdfOfTheEngineIsTheTlsOne) {
    // The engine's static HKDF calls: extract must produce a PRK, and expand must give exactly the
    // 42 bytes asked for.
    bytes salt = fill(13, 0), ikm = fill(22, 0x0b);
    bytes_ptr prk, okm, info = ptr(fill(10, 0xf0));
    qtls13::hkdf_extract(TLS_AES_128_GCM_SHA256, salt, ikm, prk);
    ASSERT_TRUE(prk);
    qtls13::hkdf_expand(TLS_AES_128_GCM_SHA256, 42, prk, info, okm);
    ASSERT_TRUE(okm);
    EXPECT_EQ(okm->get_size(), 42u);
    // A TLS 1.2 CCM suite is refused by the engine's get_prf with one line.
    const std::string err =
        qvtest::stderr_of([&] { qtls13::hkdf_expand(TLS_RSA_WITH_AES_128_CCM, 42, prk, info, okm); });
    EXPECT_EQ(err, "In qtls13::get_prf() unsupported PRF mode for ciphersuite : TLS_RSA_WITH_AES_128_CCM\n");
}

// Without a record (an empty pointer, or after get_security handed it out) the
// engine refuses every record instead of reaching for it.
TEST(Tls13Engine, WithoutARecordEveryRecordIsRefused) {
    // An engine built with an empty record pointer reports SITE_NO_RECORD at once and sends
    // nothing.
    record_ptr none;
    auto e = engine(none);
    EXPECT_EQ(e->get_status(), make_status(TLS13, 5, qtls13::SITE_NO_RECORD));
    EXPECT_TRUE(encap(*e, fill(4, 1)).out.empty());
    record_ptr r = make(TLS_AES_128_GCM_SHA256, 16, 16);
    auto f = engine(r);
    const bytes rec = encap(*f, fill(4, 1)).out;
    record_ptr out;
    // get_security hands out the engine's record, the same pointer as r. Afterwards the engine
    // refuses to open the record it sent, and SEQNUM reads 0.
    f->get_security(out);
    EXPECT_EQ(out, r);
    result refused = decap(*f, rec);
    EXPECT_EQ(refused.status, make_status(TLS13, 5, qtls13::SITE_NO_RECORD));
    EXPECT_TRUE(refused.out.empty());
    EXPECT_EQ(f->get_field(SEQNUM), 0u);
}

// The engine writes bytes 0..4 of its header and reads bytes 0..4 of a given
// one: shorter headers are refused rather than read or written past.
TEST(Tls13Engine, ShortHeadersAreRefused) {
    record_ptr r = make(TLS_AES_128_GCM_SHA256, 16, 16);
    auto e = engine(r);
    bytes three = hex("170303");
    // A 3-byte header is refused and the 5-byte template kept, so records are still built: 5 + 3 +
    // 1 + 16 = 25 bytes.
    e->set_hdr(three);
    EXPECT_EQ(e->get_status(), make_status(TLS13, 5, qtls13::SITE_SET));
    EXPECT_EQ(e->get_hdr(), hex("1703030000"));
    EXPECT_EQ(encap(*e, fill(3, 1)).out.get_size(), 5u + 3 + 1 + 16);
    for (field_t f : {TYPE, VERSION, LENGTH}) {
        // The status is reset first so that each field's refusal is seen on its own.
        e->update_status(0);
        EXPECT_EQ(e->get_field(f, three), 0u);
        EXPECT_EQ(e->get_status(), make_status(TLS13, 5, qtls13::SITE_GET_HEADER));
    }
    // A header longer than 5 bytes is accepted and kept whole.
    bytes six = hex("160303001122");
    e->set_hdr(six);
    EXPECT_EQ(e->get_hdr(), six);
}
