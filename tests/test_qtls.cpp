// The SSL/TLS/DTLS record and engine: the record's defaults, storage rules,
// 48-bit DTLS numbers and XML; the engine's header template, record layouts,
// round trips over cipher families, MAC orders, IV forms and versions, forged
// records, the DTLS window, clear CCS and alert records and short inputs.
#include <crypto++/aes.h>
#include <crypto++/des.h>
#include <crypto++/modes.h>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hex.h"
#include "qtls.h"
#include "qtlsa.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::hex;
using qvtest::xml_of;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using record_ptr = std::shared_ptr<qtlsa>;

// Wraps a copy of `b` in a new shared array, so the engine can write into or keep the buffer it is
// handed without ever touching the caller's value.
bytes_ptr ptr(const bytes& b) { return std::make_shared<bytes>(b); }
// Builds a deterministic pattern in which element i is first + 7·i, wrapping at 256; for example,
// fill(3, 0x40) gives 40 47 4E. The distinct first bytes used in make() let tests rebuild a
// record's IV or key exactly, as the CBC check does with fill(ckeylen, 0x11).
bytes fill(uint32_t n, uint8_t first) {
    bytes a(n);
    for (uint32_t i = 0; i < n; ++i) a[i] = uint8_t(first + 7 * i);
    return a;
}

// Returns the value of the first ` name="…"` attribute in the XML text, or "<absent>" when there
// is none, so an attribute written empty still differs from a missing one. The leading space
// matters: without it, `iv="` would also match inside `randiv="`.
std::string attr(const std::string& x, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const size_t at = x.find(key);
    if (at == std::string::npos) return "<absent>";
    const size_t from = at + key.size();
    return x.substr(from, x.find('"', from) - from);
}

// The field order is part of the tests: several of them brace-initialise by position as {suite,
// ver, icvlen, ivlen, ckeylen, akeylen, saltlen, randiv, ivex, etm}. So {GCM, DTLS, 16, 8, 16, 0,
// 4} means a 16-byte ICV, an 8-byte IV, a 16-byte key, no MAC key and a 4-byte salt. Reordering
// these members would silently change those tests.
struct params {
    tls_ciphersuite_t suite;
    tlsver_t ver = TLS12;
    uint32_t icvlen = 20, ivlen = 16, ckeylen = 16, akeylen = 20, saltlen = 0;
    bool randiv = false, ivex = true, etm = false;
    // The default is wider than 48 bits, so DTLS round trips mask it down before use.
    uint64_t seq = 0x1122334455667788ull;
    uint16_t epoch = 3;
    uint32_t arlen = 0;
    bytes arwin = bytes();
    tlstype_t type = APPLICATION;
};

// Each array is filled to exactly the length given with it, and the same params always yield the
// same keys, IV and salt. That is what lets a sender and a receiver built from one params talk to
// each other. The MTU is fixed at 1500.
record_ptr make(const params& p) {
    // The lambda is called at once, while `p` is still alive, so capturing by reference is sound.
    return std::make_shared<qtlsa>([&] {
        qtlsa::params v;
        v.suite = p.suite;
        v.version = p.ver;
        v.type = p.type;
        v.epoch = p.epoch;
        v.seqnum = p.seq;
        v.icvlen = p.icvlen;
        v.ivlen = p.ivlen;
        v.iv = fill(p.ivlen, 0x40);
        v.ckeylen = p.ckeylen;
        v.cipherkey = fill(p.ckeylen, 0x11);
        v.akeylen = p.akeylen;
        v.authkey = fill(p.akeylen, 0x23);
        v.saltlen = p.saltlen;
        v.salt = fill(p.saltlen, 0x35);
        v.arlen = p.arlen;
        v.arwin = p.arwin;
        v.mtu = 1500;
        v.randiv = p.randiv;
        v.ivex = p.ivex;
        v.encthenmac = p.etm;
        return v;
    }());
}

// The engine holds the same record object as the caller, so the sequence number and window it
// advances can be read back through `r`. Each call seeds a fresh generator, by default with 1, so
// engines built the same way draw the same values. `list` is passed through as is; the tests use
// NORMAL, REPLAY, LATE and SHIFT.
std::shared_ptr<qtls> engine(record_ptr& r, std::string list = "NORMAL", uint64_t seed = 1) {
    auto rand = std::make_shared<qrand>(seed);
    return std::make_shared<qtls>(rand, r, list);
}

struct result {
    bytes out;
    uint32_t status;
};
// A fresh empty output for each call; the status is read straight after, so it belongs to this
// call.
result encap(qtls& e, const bytes& in) {
    bytes_ptr i = ptr(in), o = std::make_shared<bytes>();
    e.encap_packet(i, o);
    return {*o, e.get_status()};
}
result decap(qtls& e, const bytes& in) {
    bytes_ptr i = ptr(in), o = std::make_shared<bytes>();
    e.decap_packet(i, o);
    return {*o, e.get_status()};
}

// Reads every field of `ids` through T and writes it back: what that prints.
template <class T>
std::string round_trip(qtlsa& r, std::initializer_list<field_t> ids) {
    // An empty result means every listed field is served by T without any diagnostic; any unserved
    // field prints its line.
    return qvtest::stderr_of([&] {
        for (field_t f : ids) r.set_field<T>(f, r.get_field<T>(f));
    });
}

}  // namespace

// ---- record ----

TEST(TlsRecord, DefaultRecordXml) {
    // A default-constructed record with no suite given.
    qtlsa sa;
    const std::string x = xml_of(sa, ENCAP);
    EXPECT_EQ(attr(x, "name"), "tlsa");
    EXPECT_EQ(attr(x, "ver"), "TLS12");
    EXPECT_EQ(attr(x, "epoch"), "0");
    EXPECT_EQ(attr(x, "ckeylen"), "16");
    // Arrays are written as hex, two characters per byte: a 16-byte key gives 32 zeros, a 12-byte
    // IV 24, a 32-byte MAC key 64 and a 4-byte salt 8.
    EXPECT_EQ(attr(x, "cipherkey"), std::string(32, '0'));
    EXPECT_EQ(attr(x, "ivlen"), "12");
    EXPECT_EQ(attr(x, "iv"), std::string(24, '0'));
    EXPECT_EQ(attr(x, "akeylen"), "32");
    EXPECT_EQ(attr(x, "authkey"), std::string(64, '0'));
    EXPECT_EQ(attr(x, "saltlen"), "4");
    EXPECT_EQ(attr(x, "salt"), std::string(8, '0'));
    EXPECT_EQ(attr(x, "randiv"), "false");
    EXPECT_EQ(attr(x, "ivex"), "true");
    EXPECT_EQ(attr(x, "encthenmac"), "false");
}

TEST(TlsRecord, StorageRulesBySuiteName) {
    // Which of IV, cipher key, MAC key and salt a suite keeps, and what its XML says.
    const struct {
        tls_ciphersuite_t suite;
        bool randiv;
        bool iv, ckey, akey, salt;
        const char *ckeylen, *ivlen, *akeylen, *saltlen;
    } rows[] = {
        {TLS_RSA_WITH_NULL_SHA, false, false, false, true, false, "0", "0", "20", "0"},
        {TLS_NULL_WITH_NULL_NULL, false, false, false, false, false, "0", "0", "0", "0"},
        {TLS_RSA_WITH_RC4_128_SHA, false, false, true, true, false, "16", "0", "20", "0"},
        {TLS_AES_128_GCM_SHA256, false, true, true, true, true, "16", "16", "20", "4"},
        {TLS_RSA_WITH_AES_128_CBC_SHA, true, true, true, true, false, "16", "16", "20", "0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(EnumString<tls_ciphersuite_t>::From(r.suite));
        // Every row is offered a 4-byte salt; only the GCM row keeps it, which is what the salt
        // column checks.
        params p{r.suite};
        p.saltlen = 4;
        p.randiv = r.randiv;
        record_ptr sa = make(p);
        // The copy is built from the shared pointer, and the loop below checks that it follows the
        // same storage rules as the original.
        record_ptr copy = std::make_shared<qtlsa>(sa);
        for (qtlsa* rec : {sa.get(), copy.get()}) {
            EXPECT_EQ(!rec->get_field<bytes>(IV).empty(), r.iv);
            EXPECT_EQ(!rec->get_field<bytes>(CIPHERKEY).empty(), r.ckey);
            EXPECT_EQ(!rec->get_field<bytes>(AUTHKEY).empty(), r.akey);
            EXPECT_EQ(!rec->get_field<bytes>(SALT).empty(), r.salt);
            EXPECT_EQ(rec->get_field<uint32_t>(CKEYLEN), 16u);  // lengths kept as passed
        }
        // The XML lengths follow the suite, not the stored fields. The NULL_SHA row writes ckeylen
        // "0" although CKEYLEN reads back 16.
        const std::string x = xml_of(*sa, ENCAP);
        EXPECT_EQ(attr(x, "ckeylen"), r.ckeylen);
        EXPECT_EQ(attr(x, "ivlen"), r.ivlen);
        EXPECT_EQ(attr(x, "akeylen"), r.akeylen);
        EXPECT_EQ(attr(x, "saltlen"), r.saltlen);
        // Because attr returns "<absent>" for a missing attribute, this requires iv to be present
        // but empty. The CBC row with randiv writes an empty iv even though the record keeps one.
        EXPECT_EQ(attr(x, "iv").empty(), !r.iv || r.randiv);
        EXPECT_EQ(attr(x, "salt").empty(), !r.salt);
    }
    // The setters ignore the rules; the XML still writes no salt for CBC.
    record_ptr cbc = make(params{TLS_RSA_WITH_AES_128_CBC_SHA});
    // Set after construction, the salt is stored whatever the suite.
    cbc->set_field<bytes>(SALT, hex("01020304"));
    EXPECT_EQ(cbc->get_field<bytes>(SALT), hex("01020304"));
    EXPECT_EQ(attr(xml_of(*cbc, ENCAP), "saltlen"), "0");
}

TEST(TlsRecord, DtlsKeepsFortyEightBitSequenceNumbers) {
    params p{TLS_RSA_WITH_AES_128_CBC_SHA};
    p.ver = DTLS;
    p.seq = (1ull << 48) + 9;
    record_ptr d = make(p);
    EXPECT_EQ(d->get_field<uint64_t>(SEQNUM), (1ull << 48) + 9);  // the constructor stores it whole
    // Under DTLS the setter keeps only the low 48 bits: 2^48 + 5 is stored as 5.
    d->set_field<uint64_t>(SEQNUM, (1ull << 48) + 5);
    EXPECT_EQ(d->get_field<uint64_t>(SEQNUM), 5u);
    p.ver = TLS12;
    record_ptr t = make(p);
    // Under TLS 1.2 the setter stores the full 64 bits.
    t->set_field<uint64_t>(SEQNUM, (1ull << 48) + 5);
    EXPECT_EQ(t->get_field<uint64_t>(SEQNUM), (1ull << 48) + 5);
}

TEST(TlsRecord, UnknownFieldsReportAndFallBack) {
    qtlsa sa;
    qvtest::stderr_capture captured;
    // Asking for a field the type does not serve returns a fallback value, here TLS10, and prints
    // a line.
    EXPECT_EQ(sa.get_field<tlsver_t>(SEQNUM), TLS10);
    // The fallback for a shared array is a non-null, empty array that is not stored in the record.
    // Appending to it leaves the next read empty.
    const bytes_ptr w = sa.get_field<bytes_ptr>(ARWIN);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->empty());
    w->append(hex("01"));
    EXPECT_TRUE(sa.get_field<bytes_ptr>(ARWIN)->empty());
    const std::string err = captured.text();
    // The lines are matched as substrings of everything captured, so other output around them does
    // not matter.
    EXPECT_NE(err.find("In qtlsa::qtlsa::get_field(field), unknown tlsver_t field requested : SEQNUM"),
              std::string::npos);
    EXPECT_NE(err.find("In qtlsa::get_field(field), unknown std::shared_ptr<qarray<uint8_t>> field "
                       "requested : ARWIN"),
              std::string::npos);
}

TEST(TlsRecord, FieldsEachTypeServesAndTheLinesOfTheOthers) {
    qtlsa sa;
    // Each type is read and written back only for the fields it serves; ARWIN goes through bytes
    // but not through bytes_ptr.
    EXPECT_EQ(round_trip<direction_t>(sa, {DIRECTION}), "");
    EXPECT_EQ(round_trip<tls_ciphersuite_t>(sa, {CIPHERSUITE}), "");
    EXPECT_EQ(round_trip<tlsver_t>(sa, {VERSION}), "");
    EXPECT_EQ(round_trip<tlstype_t>(sa, {TYPE}), "");
    EXPECT_EQ(round_trip<bool>(sa, {RANDIV, IVEX, ENCTHENMAC}), "");
    EXPECT_EQ(round_trip<uint16_t>(sa, {EPOCH}), "");
    EXPECT_EQ(round_trip<uint32_t>(sa, {ARLEN, CKEYLEN, AKEYLEN, IVLEN, SALTLEN, MTU, ICVLEN}), "");
    EXPECT_EQ(round_trip<uint64_t>(sa, {SEQNUM}), "");
    EXPECT_EQ(round_trip<bytes>(sa, {ARWIN, CIPHERKEY, AUTHKEY, IV, SALT}), "");
    EXPECT_EQ(round_trip<bytes_ptr>(sa, {CIPHERKEY, AUTHKEY, IV, SALT}), "");

    // A snapshot taken before the wrong-type calls; comparing the XML at the end shows that none
    // of those calls changed the record.
    const std::string before = xml_of(sa, ENCAP);
    auto get = [](const std::string& type, const char* field) {
        return "In qtlsa::qtlsa::get_field(field), unknown " + type + " field requested : " + field + "\n";
    };
    auto set = [](const std::string& type, const char* field) {
        return "In qtlsa::qtlsa::set_field(field, " + type + "), unknown " + type +
               " field requested : " + field + "\n";
    };
    struct line_case {
        std::function<void()> call;
        std::string line;
    };
    // Each case pairs a call with the exact single line it must print. Getter cases also check the
    // fallback value, for example ENCAP for direction_t and TLS_DH_DSS_WITH_AES_128_CBC_SHA for
    // the suite.
    const line_case cases[] = {
        {[&] { EXPECT_EQ(sa.get_field<direction_t>(CIPHER), ENCAP); }, get("direction_t", "CIPHER")},
        {[&] { sa.set_field<direction_t>(CIPHER, DECAP); }, set("direction_t", "CIPHER")},
        {[&] { EXPECT_EQ(sa.get_field<tls_ciphersuite_t>(TYPE), TLS_DH_DSS_WITH_AES_128_CBC_SHA); },
         get("tls_ciphersuite_t", "TYPE")},
        {[&] { sa.set_field<tls_ciphersuite_t>(TYPE, TLS_RSA_WITH_NULL_SHA); },
         set("tls_ciphersuite_t", "TYPE")},
        {[&] { EXPECT_EQ(sa.get_field<tlsver_t>(SEQNUM), TLS10); }, get("tlsver_t", "SEQNUM")},
        {[&] { sa.set_field<tlsver_t>(SEQNUM, DTLS); }, set("tlsver_t", "SEQNUM")},
        {[&] { EXPECT_EQ(sa.get_field<tlstype_t>(VERSION), APPLICATION); }, get("tlstype_t", "VERSION")},
        {[&] { sa.set_field<tlstype_t>(VERSION, HANDSHAKE); }, set("tlstype_t", "VERSION")},
        {[&] { EXPECT_FALSE(sa.get_field<bool>(MTU)); }, get("bool", "MTU")},
        {[&] { sa.set_field<bool>(MTU, true); }, set("bool", "MTU")},
        {[&] { EXPECT_EQ(sa.get_field<uint16_t>(SEQNUM), 0u); }, get("uint16_t", "SEQNUM")},
        {[&] { sa.set_field<uint16_t>(SEQNUM, 1); }, set("uint16_t", "SEQNUM")},
        {[&] { EXPECT_EQ(sa.get_field<uint32_t>(EPOCH), 0u); }, get("uint32_t", "EPOCH")},
        {[&] { sa.set_field<uint32_t>(EPOCH, 1); }, set("uint32_t", "EPOCH")},
        {[&] { EXPECT_EQ(sa.get_field<uint64_t>(ARLEN), 0u); }, get("uint64_t", "ARLEN")},
        {[&] { sa.set_field<uint64_t>(ARLEN, 1); }, set("uint64_t", "ARLEN")},
        {[&] { EXPECT_TRUE(sa.get_field<bytes>(SPI).empty()); }, get("qarray<uint8_t>", "SPI")},
        {[&] { sa.set_field<bytes>(SPI, hex("01")); }, set("qarray<uint8_t>", "SPI")},
        {[&] { EXPECT_TRUE(sa.get_field<bytes_ptr>(ARWIN)->empty()); },
         "In qtlsa::get_field(field), unknown std::shared_ptr<qarray<uint8_t>> field requested : ARWIN\n"},
        {[&] { sa.set_field<bytes_ptr>(ARWIN, ptr(hex("01"))); },
         "In qtlsa::set_field(field, std::shared_ptr<qarray<uint8_t>>), unknown "
         "std::shared_ptr<qarray<uint8_t>> "
         "field requested : ARWIN\n"},
    };
    // Each call is captured on its own, so every case must print exactly its line and nothing
    // more.
    for (const auto& c : cases) EXPECT_EQ(qvtest::stderr_of(c.call), c.line);
    EXPECT_EQ(xml_of(sa, ENCAP), before);
}

TEST(TlsRecord, CopiesTakeEveryFieldWithArraysTaggedBig) {
    params p{TLS_AES_128_GCM_SHA256};
    p.saltlen = 4;
    p.arlen = 32;
    // The window holds arlen bits: 32 bits take 4 bytes, just as a 64-bit window takes 8 in the
    // header test.
    p.arwin = hex("0F000000");
    record_ptr sa = make(p);
    bytes little = hex("010203");
    // A LITTLE-tagged array goes into IV, so the copy's handling of the tag can be seen.
    little.set_endian(LITTLE);
    sa->set_field<bytes>(IV, little);
    sa->set_field<uint32_t>(MTU, 900);  // not written, copied all the same
    qtlsa copy(sa);
    // The XML of both records is the same, so the tag does not show in what is written.
    EXPECT_EQ(xml_of(copy, DECAP), xml_of(*sa, DECAP));
    EXPECT_EQ(copy.get_field<uint32_t>(MTU), 900u);
    EXPECT_EQ(copy.get_field<bytes>(ARWIN), hex("0F000000"));
    // The original's IV compares equal to the reversed literal, while the copy's compares equal to
    // the bytes as given. The copy therefore does not keep the LITTLE tag.
    EXPECT_EQ(*sa->get_field<bytes_ptr>(IV), hex("030201"));  // the tagged copy of a LITTLE array
    EXPECT_EQ(*copy.get_field<bytes_ptr>(IV), hex("010203"));
}

// ---- engine: construction and header ----

TEST(TlsEngine, HeaderTemplateAndDtlsWindow) {
    params p{TLS_RSA_WITH_AES_128_CBC_SHA};
    record_ptr t = make(p);
    // The TLS template is five bytes: the type byte, two version bytes and a two-byte length left
    // at zero.
    EXPECT_EQ(engine(t)->get_hdr(), hex("1703030000"));
    p.ver = DTLS;
    p.epoch = 1;
    p.seq = 5;
    p.arlen = 64;
    record_ptr d = make(p);
    auto e = engine(d);
    // The DTLS template is thirteen bytes: type, version, a two-byte epoch (0001), a six-byte
    // sequence number (000000000005) and a zero length. This is the layout numbers_in reads.
    EXPECT_EQ(e->get_hdr(), hex("17FFFE00010000000000050000"));
    // make() passes an empty window, so building the engine is what writes this 8-byte (64-bit)
    // window, with only its lowest bit set, into the record.
    EXPECT_EQ(d->get_field<bytes>(ARWIN), hex("0000000000000001"));
    // A header template copy is the caller's own.
    bytes h = e->get_hdr();
    h[0] = 0;
    EXPECT_EQ(e->get_hdr()[0], 0x17);
    // set_field(VERSION) keeps the DTLS template's size; an unknown version is refused.
    e->set_field(VERSION, 0x0302);
    EXPECT_EQ(d->get_field<tlsver_t>(VERSION), TLS11);
    EXPECT_EQ(e->get_hdr().get_size(), 13u);
    // An unknown version value sets a status and leaves the record's version as it was.
    e->set_field(VERSION, 5);
    EXPECT_EQ(e->get_status(), 0x0805038Du);
    EXPECT_EQ(d->get_field<tlsver_t>(VERSION), TLS11);
    // EPOCH only under DTLS.
    auto te = engine(t);
    // Setting EPOCH on a TLS engine is refused with a status.
    te->set_field(EPOCH, 1);
    EXPECT_EQ(te->get_status(), 0x080503B4u);
}

TEST(TlsEngine, SuiteDecodingAndSetUpChecks) {
    const struct {
        tls_ciphersuite_t suite;
        uint32_t keylen, icvlen, saltlen;
        cipher_t cipher;
        auth_t auth;
        uint32_t block, status;
    } rows[] = {
        {TLS_RSA_EXPORT_WITH_DES40_CBC_SHA, 8, 20, 0, DES_CBC, HMAC_SHA1, 8, 0},
        {TLS_RSA_WITH_RC4_128_MD5, 16, 16, 0, ARC4, HMAC_MD5, 0, 0},
        {TLS_NULL_WITH_NULL_NULL, 16, 0, 0, NULL_CIPHER, NULL_AUTH, 0, 0},
        {TLS_RSA_WITH_NULL_SHA256, 16, 32, 0, NULL_CIPHER, HMAC_SHA2_256, 0, 0},
        {TLS_PSK_WITH_AES_128_CCM_8, 16, 8, 3, AES_CCM, NONE_AUTH, 0, 0},
        {TLS_PSK_WITH_AES_128_CCM_8, 16, 16, 3, AES_CCM, NONE_AUTH, 0, 0x081F014E},
        {TLS_RSA_WITH_AES_128_GCM_SHA256, 24, 16, 4, AES_GCM, NONE_AUTH, 0, 0x081B0119},
        {TLS_RSA_WITH_AES_128_GCM_SHA256, 16, 16, 3, AES_GCM, NONE_AUTH, 0, 0x081E0122},
        {TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256, 16, 16, 0, CHACHA20_POLY1305, NONE_AUTH, 0, 0x081B0166},
        {TLS_NO_CIPHERSUITE, 16, 16, 0, AES_GCM, NONE_AUTH, 0, 0x0805019F},
        // The suite's own cipher: a key the cipher layer would run as another
        // AES, Camellia or DES is refused; an HMAC cut longer than its digest,
        // or an ICV without a MAC, likewise.
        {TLS_RSA_WITH_AES_128_GCM_SHA256, 32, 16, 4, AES_GCM, NONE_AUTH, 0, 0x081B0119},
        {TLS_RSA_WITH_AES_256_GCM_SHA384, 16, 16, 4, AES_GCM, NONE_AUTH, 0, 0x081B0119},
        {TLS_RSA_WITH_AES_128_CBC_SHA256, 32, 16, 0, AES_CBC, HMAC_SHA2_256, 16, 0x081B0901},
        {TLS_RSA_WITH_AES_256_CBC_SHA256, 32, 16, 0, AES_CBC, HMAC_SHA2_256, 16, 0},
        {TLS_RSA_WITH_CAMELLIA_128_CBC_SHA, 24, 20, 0, CAMELLIA_CBC, HMAC_SHA1, 16, 0x081B0901},
        {TLS_RSA_WITH_3DES_EDE_CBC_SHA, 16, 20, 0, TDES_CBC, HMAC_SHA1, 8, 0x081B0901},
        {TLS_RSA_WITH_RC4_128_MD5, 5, 16, 0, ARC4, HMAC_MD5, 0, 0x081B0901},
        {TLS_RSA_WITH_AES_128_CBC_SHA, 16, 21, 0, AES_CBC, HMAC_SHA1, 16, 0x081F0902},
        {TLS_RSA_WITH_AES_128_CBC_SHA256, 16, 32, 0, AES_CBC, HMAC_SHA2_256, 16, 0},
        {TLS_NULL_WITH_NULL_NULL, 16, 8, 0, NULL_CIPHER, NULL_AUTH, 0, 0x081F0902},
    };
    // The same suite can pass or fail by size alone. CCM_8 takes an 8-byte ICV but not 16; GCM
    // takes a 4-byte salt but not 3. An HMAC-SHA256 suite takes a 16-byte ICV, while a SHA-1 suite
    // refuses 21.
    for (const auto& r : rows) {
        SCOPED_TRACE(EnumString<tls_ciphersuite_t>::From(r.suite));
        params p{r.suite};
        p.ckeylen = r.keylen;
        p.icvlen = r.icvlen;
        p.saltlen = r.saltlen;
        record_ptr sa = make(p);
        auto e = engine(sa);
        EXPECT_EQ(e->get_cipher(), r.cipher);
        // The auth kind is compared only where set-up passed and for the no-suite row; for the
        // other failing rows the test makes no claim about it.
        if (r.status == 0 || r.suite == TLS_NO_CIPHERSUITE) {
            EXPECT_EQ(e->get_auth(), r.auth);
        }
        // The block size is 8 for DES and 3DES, 16 for AES and Camellia CBC, and 0 for stream,
        // AEAD and null ciphers.
        EXPECT_EQ(e->get_blocksize(), r.block);
        EXPECT_EQ(e->get_status(), r.status);
    }
}

// An engine whose record has sizes the suite does not take builds and opens
// no protected record: each carries the set-up's status and no bytes, sending
// and receiving alike; records in clear keep going out.
TEST(TlsEngine, SizesTheSuiteDoesNotTakeMakeNoProtectedRecord) {
    const struct {
        tls_ciphersuite_t suite;
        uint32_t ckeylen, icvlen, saltlen, status;
    } rows[] = {
        {TLS_RSA_WITH_AES_128_CBC_SHA256, 32, 16, 0, 0x081B0901},
        {TLS_RSA_WITH_AES_128_GCM_SHA256, 32, 16, 4, 0x081B0119},
        {TLS_RSA_WITH_AES_128_GCM_SHA256, 16, 12, 4, 0x081F012B},
        {TLS_RSA_WITH_AES_128_GCM_SHA256, 16, 16, 3, 0x081E0122},
        {TLS_RSA_WITH_AES_128_CBC_SHA, 16, 32, 0, 0x081F0902},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(EnumString<tls_ciphersuite_t>::From(r.suite) + " ckeylen " + std::to_string(r.ckeylen));
        params p{r.suite};
        p.ckeylen = r.ckeylen;
        p.icvlen = r.icvlen;
        p.saltlen = r.saltlen;
        // Salted AEAD rows use an 8-byte IV; the others use 16.
        p.ivlen = r.saltlen != 0 ? 8 : 16;
        record_ptr tx = make(p), rx = make(p);
        auto sender = engine(tx), receiver = engine(rx);
        // Two attempts show that the refusal does not wear off after the first record.
        for (int round = 0; round < 2; ++round) {
            const result sent = encap(*sender, fill(20, 1));
            EXPECT_EQ(sent.status, r.status) << std::hex << sent.status;
            EXPECT_TRUE(sent.out.empty());
        }
        // No record was built, so the sequence number has not moved.
        EXPECT_EQ(tx->get_field<uint64_t>(SEQNUM), p.seq);
        // A record the suite's sizes would make is not opened either.
        params good{r.suite};
        // The known-good sender uses the suite's own key length, a 16-byte ICV for the AEAD rows
        // (including the ICV-12 GCM row), 20 for the CBC rows, and a 4-byte salt only where the
        // row had one. For the CBC_SHA256 row that is a 16-byte key and a 20-byte ICV.
        good.ckeylen = qtls::key_length(r.suite);
        good.icvlen = r.saltlen != 0 || r.icvlen == 12 ? 16 : 20;
        good.saltlen = r.saltlen != 0 ? 4 : 0;
        good.ivlen = p.ivlen;
        record_ptr g = make(good);
        const result record = encap(*engine(g), fill(20, 1));
        ASSERT_EQ(record.status, 0u) << std::hex << record.status;
        // The receiver, built with the rejected sizes, answers a well-formed record with its own
        // set-up status and leaves its sequence number alone.
        const result opened = decap(*receiver, record.out);
        EXPECT_EQ(opened.status, r.status) << std::hex << opened.status;
        EXPECT_TRUE(opened.out.empty());
        EXPECT_EQ(rx->get_field<uint64_t>(SEQNUM), p.seq);
    }
}

// The key bytes of each cipher a suite's name gives, not the hash's size.
TEST(TlsEngine, KeyLengthIsTheSuitesCipher) {
    const struct {
        tls_ciphersuite_t suite;
        uint32_t bytes;
    } rows[] = {
        {TLS_RSA_WITH_AES_128_CBC_SHA256, 16},
        {TLS_RSA_WITH_AES_256_CBC_SHA, 32},
        {TLS_RSA_WITH_AES_128_GCM_SHA256, 16},
        {TLS_RSA_WITH_AES_256_CCM_8, 32},
        {TLS_RSA_WITH_CAMELLIA_128_CBC_SHA256, 16},
        {TLS_RSA_WITH_ARIA_256_GCM_SHA384, 32},
        {TLS_RSA_WITH_3DES_EDE_CBC_SHA, 24},
        {TLS_RSA_EXPORT_WITH_DES40_CBC_SHA, 8},
        {TLS_RSA_WITH_DES_CBC_SHA, 8},
        {TLS_RSA_WITH_RC4_128_MD5, 16},
        {TLS_RSA_WITH_SEED_CBC_SHA, 16},
        {TLS_PSK_WITH_CHACHA20_POLY1305_SHA256, 32},
        {TLS_AES_128_CCM_SHA256, 16},
        {TLS_RSA_WITH_NULL_SHA256, 0},
        {TLS_NULL_WITH_NULL_NULL, 0},
    };
    // A static lookup that needs no record or engine; null ciphers give 0 whatever the MAC.
    for (const auto& r : rows)
        EXPECT_EQ(qtls::key_length(r.suite), r.bytes) << EnumString<tls_ciphersuite_t>::From(r.suite);
}

TEST(TlsEngine, RecordLayoutsAndLengths) {
    const struct {
        tls_ciphersuite_t suite;
        bool etm;
        uint32_t icvlen, ivlen, ckeylen, saltlen, payload;
        uint32_t length, total;
    } rows[] = {
        {TLS_RSA_WITH_AES_128_CBC_SHA, false, 20, 16, 16, 0, 16, 48, 5 + 16 + 48},
        {TLS_RSA_WITH_AES_128_CBC_SHA, true, 20, 16, 16, 0, 16, 52, 5 + 16 + 32 + 20},
        {TLS_RSA_WITH_AES_128_CBC_SHA, false, 16, 16, 16, 0, 16, 48, 5 + 16 + 48},  // 16 bytes of value 16
        {TLS_RSA_WITH_AES_128_GCM_SHA256, false, 16, 8, 16, 4, 100, 116, 5 + 8 + 116},
        {TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256, false, 16, 12, 32, 0, 10, 26, 5 + 12 + 26},
    };
    // In every row the length read back is total − 5 − ivlen, the body after the explicit IV. For
    // example, CBC MAC-then-encrypt: 16 + 20 MAC = 36, padded to 48. Encrypt-then-MAC: 16 padded
    // to 32, plus a 20-byte MAC outside = 52. GCM: 100 + 16-byte tag = 116.
    for (const auto& r : rows) {
        SCOPED_TRACE(EnumString<tls_ciphersuite_t>::From(r.suite));
        params p{r.suite};
        p.etm = r.etm;
        p.icvlen = r.icvlen;
        p.ivlen = r.ivlen;
        p.ckeylen = r.ckeylen;
        p.saltlen = r.saltlen;
        record_ptr sa = make(p);
        auto e = engine(sa);
        const result s = encap(*e, fill(r.payload, 1));
        ASSERT_EQ(s.status, 0u);
        EXPECT_EQ(s.out.get_size(), r.total);
        EXPECT_EQ(e->get_field(LENGTH, const_cast<bytes&>(s.out)), r.length);
        // With randiv off, the explicit IV that is sent is the record's own IV.
        EXPECT_EQ(s.out.extract(5, r.ivlen), fill(r.ivlen, 0x40));  // the explicit IV
        // A successful encap moves the shared record's sequence number on by one.
        EXPECT_EQ(sa->get_field<uint64_t>(SEQNUM), p.seq + 1);
    }
}

// The record's 16-bit length field holds its body: at the largest body the
// record is sent, one byte beyond the sender refuses with no record and the
// sequence number unmoved.
TEST(TlsEngine, ABodyBeyondTheLengthFieldIsRefused) {
    params p{TLS_RSA_WITH_AES_128_GCM_SHA256};
    p.icvlen = 16;
    p.ivlen = 8;
    p.saltlen = 4;
    record_ptr sa = make(p);
    auto e = engine(sa);
    // 0xFFFF − 16 bytes plus the 16-byte tag make a body of exactly 0xFFFF, the largest the length
    // field holds.
    const result largest = encap(*e, fill(0xFFFF - 16, 1));
    ASSERT_EQ(largest.status, 0u) << str_status(largest.status);
    EXPECT_EQ(e->get_field(LENGTH, const_cast<bytes&>(largest.out)), 0xFFFFu);
    EXPECT_EQ(sa->get_field<uint64_t>(SEQNUM), p.seq + 1);
    // 0xFFFF − 15 makes a body of 0x10000, one past the limit; 70000 is far past it.
    for (uint32_t payload : {0xFFFFu - 15, 70000u}) {
        const result beyond = encap(*e, fill(payload, 1));
        EXPECT_EQ(beyond.status, make_status(TLS, ERR_PROGRAMMING, qtls::SITE_TX_TOO_LONG));
        EXPECT_TRUE(beyond.out.empty());
        EXPECT_EQ(sa->get_field<uint64_t>(SEQNUM), p.seq + 1);
    }
}

TEST(TlsEngine, TheOutputIsTheRecordAlone) {
    // An output array longer than the record keeps none of its old bytes, and a
    // missing one is made.
    record_ptr a = make(params{TLS_RSA_WITH_AES_128_CBC_SHA}), b = make(params{TLS_RSA_WITH_AES_128_CBC_SHA});
    auto first = engine(a), second = engine(b);
    const bytes payload = fill(10, 3);
    // `none` is a null pointer and the engine must allocate the output; `longer` starts with 500
    // bytes of 0xEE.
    bytes_ptr in = ptr(payload), longer = ptr(fill(500, 0xEE)), none;
    first->encap_packet(in, longer);
    second->encap_packet(in, none);
    ASSERT_TRUE(none);
    // 10 bytes plus a 20-byte MAC is 30, padded to 32, with a 16-byte IV and a 5-byte header in
    // front.
    EXPECT_EQ(longer->get_size(), 5u + 16 + 32);
    // The two engines have identical records and seeds, so their records match byte for byte.
    EXPECT_EQ(*longer, *none);
}

TEST(TlsEngine, ChaChaNonceFollowsTheSequenceNumberAndNeedsATwelveByteIv) {
    params p{TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256};
    p.ckeylen = 32;
    p.icvlen = 16;
    p.ivlen = 12;
    // No explicit IV, so the receiver must derive the nonce and the record carries none.
    p.ivex = false;
    record_ptr sa = make(p);
    auto e = engine(sa);
    const bytes payload = fill(20, 9);
    const result a = encap(*e, payload), b = encap(*e, payload);
    ASSERT_EQ(a.out.get_size(), 5u + 20 + 16);  // no explicit IV
    // The same payload encrypts differently in the next record because the nonce follows the
    // sequence number, which has moved on.
    EXPECT_NE(a.out.extract(5, 20), b.out.extract(5, 20));
    // A 16-byte IV cannot be mixed into the 12-byte nonce: no record.
    sa->set_field<bytes>(IV, fill(16, 1));
    const uint64_t seq = sa->get_field<uint64_t>(SEQNUM);
    const result c = encap(*e, payload);
    EXPECT_EQ(c.status, make_status(TLS, 29, qtls::SITE_TX_IV));
    EXPECT_TRUE(c.out.empty());
    // A refused record leaves the sequence number where it was.
    EXPECT_EQ(sa->get_field<uint64_t>(SEQNUM), seq);
}

// ---- round trips ----

namespace {

struct family {
    tls_ciphersuite_t suite;
    uint32_t icvlen, ivlen, ckeylen, saltlen;
};
// Salted rows are AEAD suites: GCM uses a 4-byte salt and CCM a 3-byte one. ChaCha instead uses a
// 12-byte IV with no salt, and the null suite has no ICV.
const family kFamilies[] = {
    {TLS_RSA_WITH_AES_128_CBC_SHA, 20, 16, 16, 0},
    {TLS_RSA_WITH_3DES_EDE_CBC_SHA, 12, 8, 24, 0},
    {TLS_RSA_WITH_CAMELLIA_256_CBC_SHA256, 16, 16, 32, 0},
    {TLS_RSA_WITH_SEED_CBC_SHA, 8, 16, 16, 0},
    {TLS_RSA_WITH_ARIA_128_CBC_SHA256, 16, 16, 16, 0},
    {TLS_RSA_WITH_RC4_128_MD5, 16, 0, 16, 0},
    {TLS_RSA_WITH_NULL_SHA256, 16, 0, 16, 0},
    {TLS_NULL_WITH_NULL_NULL, 0, 0, 16, 0},
    {TLS_RSA_WITH_AES_256_GCM_SHA384, 16, 8, 32, 4},
    {TLS_RSA_WITH_CAMELLIA_128_GCM_SHA256, 16, 8, 16, 4},
    {TLS_RSA_WITH_ARIA_256_GCM_SHA384, 16, 8, 32, 4},
    {TLS_RSA_WITH_AES_128_CCM, 16, 8, 16, 3},
    {TLS_RSA_WITH_AES_256_CCM_8, 8, 8, 32, 3},
    {TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256, 16, 12, 32, 0},
};

// family, encrypt-then-MAC, explicit IV, random IV, version
using trip = std::tuple<family, bool, bool, bool, tlsver_t>;

class TlsRoundTrip : public testing::TestWithParam<trip> {};

}  // namespace

TEST_P(TlsRoundTrip, OpensWhatWasSentAndRefusesForgeries) {
    // Every round trip uses a 20-byte MAC key; families without an HMAC simply carry it unused.
    const auto [f, etm, ivex, randiv, ver] = GetParam();
    params p{f.suite, ver, f.icvlen, f.ivlen, f.ckeylen, 20, f.saltlen, randiv, ivex, etm};
    // For DTLS the default 0x1122334455667788 becomes 0x334455667788, which fits the 48-bit field.
    if (ver == DTLS) p.seq &= 0xFFFFFFFFFFFFull;
    record_ptr tx = make(p), rx = make(p);
    rx->set_field<direction_t>(DIRECTION, DECAP);
    auto sender = engine(tx), receiver = engine(rx);
    // The lengths cover empty input, one byte, either side of a 16-byte block, and several blocks.
    for (uint32_t len : {0u, 1u, 15u, 16u, 33u, 200u}) {
        SCOPED_TRACE(len);
        const bytes payload = fill(len, uint8_t(len));
        const result s = encap(*sender, payload);
        ASSERT_EQ(s.status, 0u);
        // Flip the last byte (ICV, tag or padded block) and a header length bit;
        // the null suite has nothing that could notice.
        for (uint32_t at : {s.out.get_size() - 1, sender->get_hdr().get_size() - 1}) {
            // The null suite has no ICV, so neither forgery is tried.
            if (f.icvlen == 0) break;
            bytes forged = s.out;
            forged[at] ^= 0x01;
            const uint64_t seq = rx->get_field<uint64_t>(SEQNUM);
            const result bad = decap(*receiver, forged);
            // Only bits 16 to 23 are compared; the low 16 bits name where the check failed, and
            // that differs between the two forgeries.
            EXPECT_EQ((bad.status >> 16) & 0xFF, 6u) << std::hex << bad.status;
            EXPECT_TRUE(bad.out.empty());
            // A refused forgery must not advance the receiver, or the genuine record below would
            // no longer open.
            EXPECT_EQ(rx->get_field<uint64_t>(SEQNUM), seq);
        }
        const result r = decap(*receiver, s.out);
        ASSERT_EQ(r.status, 0u) << std::hex << r.status;
        EXPECT_EQ(r.out, payload);
    }
    // Outside DTLS, both records must have moved on in step, once per record.
    if (ver != DTLS) {
        EXPECT_EQ(rx->get_field<uint64_t>(SEQNUM), tx->get_field<uint64_t>(SEQNUM));
    }
}

namespace {
// Every combination but the AEAD records whose random IV does not travel,
// which no receiver can open.
std::vector<trip> trips() {
    std::vector<trip> out;
    // 14 families × 2 × 2 × 2 × 3 versions = 336 combinations. The six families that are salted or
    // use a 12-byte IV each lose their 6 random-IV, no-explicit-IV cases, leaving 300.
    for (const family& f : kFamilies)
        for (bool etm : {false, true})
            for (bool ivex : {false, true})
                for (bool randiv : {false, true})
                    for (tlsver_t ver : {SSL30, TLS12, DTLS})
                        if (!(randiv && !ivex && (f.saltlen != 0 || f.ivlen == 12)))
                            out.emplace_back(f, etm, ivex, randiv, ver);
    return out;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(FamiliesOrdersIvsVersions, TlsRoundTrip, testing::ValuesIn(trips()));

TEST(TlsEngine, ACbcRecordWithoutExplicitIvHasOneCipherBlockInFront) {
    // Whatever IVLEN says, the random first block is one block of the cipher:
    // 3DES (8-byte blocks) with a 16-byte IV and AES (16) with an 8-byte one,
    // the IV the record's or drawn per record. The record is opened by the
    // library's own CBC decryption (any IV: only the first block depends on it)
    // and by the engine.
    const struct {
        tls_ciphersuite_t suite;
        uint32_t ckeylen, ivlen, block;
    } rows[] = {{TLS_RSA_WITH_3DES_EDE_CBC_SHA, 24, 16, 8}, {TLS_RSA_WITH_AES_128_CBC_SHA, 16, 8, 16}};
    const bytes payload = fill(33, 5);
    for (const auto& row : rows)
        for (bool randiv : {false, true})
            for (bool etm : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << row.block << "-byte blocks, randiv " << randiv << ", etm " << etm);
                // Positional fields: a 20-byte ICV, the row's IV length, its key, a 20-byte MAC
                // key, no salt, the row's randiv, no explicit IV and the row's etm setting.
                params p{row.suite, TLS12, 20, row.ivlen, row.ckeylen, 20, 0, randiv, false, etm};
                record_ptr tx = make(p), rx = make(p);
                rx->set_field<direction_t>(DIRECTION, DECAP);
                auto sender = engine(tx), receiver = engine(rx);
                const result s = encap(*sender, payload);
                ASSERT_EQ(s.status, 0u);
                // The expression always adds one whole block, so at least one padding byte is
                // present. 3DES MAC-then-encrypt: 33 + 20 = 53 → 48 + 8 = 56. AES
                // encrypt-then-MAC: 33 → 32 + 16 = 48.
                const uint32_t text = (etm ? 33 : 33 + 20) / row.block * row.block + row.block;
                ASSERT_EQ(s.out.get_size(), 5 + row.block + text + (etm ? 20 : 0));
                // The body includes the random first block, which the CBC decryption below
                // consumes.
                bytes body = s.out.extract(5, row.block + text);
                const bytes key = fill(row.ckeylen, 0x11);
                // A zero IV of one block: a wrong IV spoils only the first plaintext block, which
                // is discarded, so the payload after it is still readable.
                const bytes iv(row.block);
                if (row.block == 8)
                    CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>::Decryption(key.get_ptr(), key.get_size(),
                                                                       iv.get_ptr())
                        .ProcessData(body.get_ptr(), body.get_ptr(), body.get_size());
                else
                    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption(key.get_ptr(), key.get_size(), iv.get_ptr())
                        .ProcessData(body.get_ptr(), body.get_ptr(), body.get_size());
                // The payload starts right after the first block; in MAC-then-encrypt the MAC and
                // padding follow it.
                EXPECT_EQ(body.extract(row.block, 33), payload);
                const result r = decap(*receiver, s.out);
                EXPECT_EQ(r.status, 0u);
                EXPECT_EQ(r.out, payload);
            }
}

TEST(TlsEngine, ReceiverOutOfStepFailsEveryRecord) {
    params p{TLS_RSA_WITH_AES_128_CBC_SHA};
    record_ptr tx = make(p);
    p.seq += 1;
    // The receiver expects a number one higher than the sender uses, so the record does not open.
    record_ptr rx = make(p);
    auto sender = engine(tx), receiver = engine(rx);
    const result s = encap(*sender, fill(30, 2));
    EXPECT_EQ(decap(*receiver, s.out).status, 0x0806083Eu);
}

// ---- DTLS window ----

TEST(TlsEngine, DtlsReplayAndLateRecordsAndForgeriesLeaveTheWindow) {
    // Positional fields: a 16-byte ICV, an 8-byte IV, a 16-byte key, no MAC key and a 4-byte salt.
    params p{TLS_RSA_WITH_AES_128_GCM_SHA256, DTLS, 16, 8, 16, 0, 4};
    p.seq = 1000;
    p.arlen = 32;
    record_ptr tx = make(p), rx = make(p);
    auto sender = engine(tx), receiver = engine(rx);
    std::vector<bytes> sent;
    // With a window, each record carries the number after the one stored, so sent[i] carries 1001
    // + i.
    for (int i = 0; i < 40; ++i) {
        const result s = encap(*sender, fill(10, uint8_t(i)));
        ASSERT_EQ(s.status, 0u);
        sent.push_back(s.out);
    }
    // sent[0] is held back; after the others the highest number taken is 1040.
    for (uint32_t i = 1; i < sent.size(); ++i) ASSERT_EQ(decap(*receiver, sent[i]).status, 0u) << i;
    EXPECT_EQ(rx->get_field<uint64_t>(SEQNUM), tx->get_field<uint64_t>(SEQNUM));
    const bytes win = rx->get_field<bytes>(ARWIN);
    const uint64_t seq = rx->get_field<uint64_t>(SEQNUM);

    // sent[20] carries 1021, inside the 32-wide window and already taken, so it is reported with
    // 2.
    const result replay = decap(*receiver, sent[20]);
    EXPECT_EQ(replay.status, make_status(TLS, 2, qtls::SITE_RX_WINDOW));
    EXPECT_TRUE(replay.out.empty());
    // sent[0] carries 1001, 39 behind 1040 and outside the window, so it is reported with 1 even
    // though it was never seen.
    EXPECT_EQ(decap(*receiver, sent[0]).status, make_status(TLS, 1, qtls::SITE_RX_WINDOW));

    // A forged record numbered ahead of the window moves nothing.
    const result next = encap(*sender, fill(10, 0x77));
    bytes forged = next.out;
    // The forgery carries a number ahead of the window but a damaged tag.
    forged[forged.get_size() - 1] ^= 0x80;
    EXPECT_EQ(decap(*receiver, forged).status, 0x08060781u);
    EXPECT_EQ(rx->get_field<bytes>(ARWIN), win);
    EXPECT_EQ(rx->get_field<uint64_t>(SEQNUM), seq);
    EXPECT_EQ(decap(*receiver, next.out).status, 0u);
    EXPECT_GT(rx->get_field<uint64_t>(SEQNUM), seq);

    // A receiver rebuilt from the updated record continues the same window.
    auto rebuilt = engine(rx);
    EXPECT_EQ(decap(*rebuilt, next.out).status, make_status(TLS, 2, qtls::SITE_RX_WINDOW));
}

TEST(TlsEngine, InjectedConditionsAreWhatTheReceiverReports) {
    for (const char* list : {"REPLAY", "LATE"}) {
        SCOPED_TRACE(list);
        params p{TLS_RSA_WITH_AES_128_CBC_SHA, DTLS};
        p.seq = 5000;
        p.arlen = 64;
        for (bool etm : {false, true}) {
            p.etm = etm;
            record_ptr tx = make(p), rx = make(p);
            // Ten normal records fill the receiver's window first.
            auto sender = engine(tx, "NORMAL"), receiver = engine(rx);
            for (int i = 0; i < 10; ++i)
                ASSERT_EQ(decap(*receiver, encap(*sender, fill(8, 1)).out).status, 0u);
            // A second engine over the same sending record, built with the injection list.
            auto injecting = engine(tx, list);
            const uint64_t seq = tx->get_field<uint64_t>(SEQNUM);
            const result s = encap(*injecting, fill(8, 2));
            // The injecting sender reports a nonzero status yet still hands out a record, and it
            // does not advance the shared sequence number.
            EXPECT_NE(s.status, 0u);
            EXPECT_FALSE(s.out.empty());
            EXPECT_EQ(tx->get_field<uint64_t>(SEQNUM), seq);
            const result r = decap(*receiver, s.out);
            // The receiver reports the same upper 16 bits as the sender, with its own site in the
            // low 16, which depends on encrypt-then-MAC.
            EXPECT_EQ(r.status,
                      (s.status & 0xFFFF0000u) | (etm ? qtls::SITE_RX_ETM_WINDOW : qtls::SITE_RX_WINDOW));
            // The sender's low 16 bits name which injection ran and under which MAC order.
            EXPECT_EQ(s.status & 0xFFFF, std::string(list) == "REPLAY"
                                             ? (etm ? qtls::SITE_ETM_REPLAY : qtls::SITE_MTE_REPLAY)
                                             : (etm ? qtls::SITE_ETM_LATE : qtls::SITE_MTE_LATE));
        }
    }
}

// The (epoch, sequence number) a DTLS record carries, read from its header.
std::pair<uint16_t, uint64_t> numbers_in(const bytes& record) {
    // Bytes 3–4 are the epoch and bytes 5–10 a big-endian 48-bit number; the header 17FFFE 0002
    // 000000000009 0010 gives (2, 9).
    uint64_t seq = 0;
    for (uint32_t i = 5; i < 11; ++i) seq = seq << 8 | record[i];
    return {uint16_t(record[3] << 8 | record[4]), seq};
}

// A DTLS record carries 48 bits of sequence number: a sender never sends one
// (epoch, number) pair twice nor goes back, in any epoch. Without a window the
// record keeps the next number to use and the sender sends up to 2^48 - 2; with
// one it keeps the number just sent and sends up to 2^48 - 1. From there it
// sends nothing (error 3, no record, number and epoch as they were). A record
// holding a wider number is past its last one. A receiver takes every record sent.
TEST(TlsEngine, DtlsSenderStopsAtTheLastSequenceNumberOfEveryEpoch) {
    const uint64_t last = 0xFFFFFFFFFFFFull;
    params cbc{TLS_RSA_WITH_AES_128_CBC_SHA, DTLS};
    params etm = cbc;
    etm.etm = true;
    params gcm{TLS_RSA_WITH_AES_128_GCM_SHA256, DTLS, 16, 8, 16, 0, 4};
    for (params q : {cbc, etm, gcm})
        for (uint16_t epoch : {uint16_t{7}, uint16_t{0xFFFF}})
            for (uint32_t arlen : {0u, 32u})
                for (uint64_t start : {last - 3, last - 1, last, ~uint64_t{0}}) {
                    SCOPED_TRACE("etm " + std::to_string(q.etm) + " epoch " + std::to_string(epoch) +
                                 " arlen " + std::to_string(arlen) + " seqnum " + std::to_string(start));
                    q.epoch = epoch;
                    q.arlen = arlen;
                    q.seq = start;
                    record_ptr tx = make(q), rx = make(q);
                    rx->set_field<direction_t>(DIRECTION, DECAP);
                    auto sender = engine(tx), receiver = engine(rx);
                    std::vector<uint64_t> numbers;
                    // Worked example for start = last − 3: without a window the sender sends last
                    // − 3, last − 2 and last − 1; with one it sends last − 2, last − 1 and last.
                    // For start = last, both lists are empty.
                    if (start <= last)
                        for (uint64_t n = arlen ? start + 1 : start; n <= (arlen ? last : last - 1); ++n)
                            numbers.push_back(n);
                    // The GCM record runs with etm false, so a windowed GCM sender expects the
                    // MAC-then-encrypt wrap site.
                    const uint32_t site = arlen == 0 ? qtls::SITE_TX_EXHAUSTED
                                          : q.etm    ? qtls::SITE_ETM_WRAP
                                                     : qtls::SITE_MTE_WRAP;
                    // Two attempts past the list show the refusal repeats without moving anything.
                    for (size_t i = 0; i < numbers.size() + 2; ++i) {
                        const uint64_t seq_before = tx->get_field<uint64_t>(SEQNUM);
                        const result s = encap(*sender, fill(6, uint8_t(i)));
                        if (i < numbers.size()) {
                            ASSERT_EQ(s.status, 0u);
                            EXPECT_EQ(numbers_in(s.out), std::make_pair(epoch, numbers[i]));
                            const result r = decap(*receiver, s.out);
                            EXPECT_EQ(r.status, 0u);
                            EXPECT_EQ(r.out, fill(6, uint8_t(i)));
                        } else {
                            EXPECT_EQ(s.status, make_status(TLS, 3, site));
                            EXPECT_TRUE(s.out.empty());
                            EXPECT_EQ(tx->get_field<uint64_t>(SEQNUM), seq_before);
                            EXPECT_EQ(tx->get_field<uint16_t>(EPOCH), epoch);
                        }
                    }
                }
}

// With a window, a drawn step forward past 2^48 - 1 is refused like the last
// number, the sender's window as it was: the records sent keep rising within
// their epoch and a receiver holding the same window takes each. The step
// into the next epoch is no way on: that receiver refuses it as a rollover.
TEST(TlsEngine, DtlsShiftPastTheLastSequenceNumberSendsNothing) {
    const uint64_t last = 0xFFFFFFFFFFFFull;
    params p{TLS_RSA_WITH_AES_128_GCM_SHA256, DTLS, 16, 8, 16, 0, 4};
    p.epoch = 9;
    p.seq = last - 40;
    p.arlen = 64;
    record_ptr tx = make(p), rx = make(p);
    rx->set_field<direction_t>(DIRECTION, DECAP);
    // The SHIFT list moves the number forward by drawn steps; with seed 1 both sent and refused
    // records occur within forty attempts from 40 below the last number.
    auto sender = engine(tx, "SHIFT"), receiver = engine(rx);
    uint64_t previous = p.seq;
    int sent = 0, refused = 0;
    for (int i = 0; i < 40; ++i) {
        const result s = encap(*sender, fill(6, uint8_t(i)));
        if (s.status == 0) {
            ++sent;
            const auto n = numbers_in(s.out);
            EXPECT_EQ(n.first, 9u);
            EXPECT_GT(n.second, previous);
            EXPECT_LE(n.second, last);
            previous = n.second;
            EXPECT_EQ(decap(*receiver, s.out).status, 0u);
        } else {
            ++refused;
            EXPECT_EQ(s.status, make_status(TLS, 3, qtls::SITE_MTE_WRAP));
            EXPECT_TRUE(s.out.empty());
            // In window mode the record keeps the number just sent, so a refusal leaves it at the
            // previous record's number.
            EXPECT_EQ(tx->get_field<uint64_t>(SEQNUM), previous);
        }
    }
    EXPECT_GT(sent, 0);
    EXPECT_GT(refused, 0);

    // (10, 0) after (9, 2^48 - 1): refused by the receiver's window.
    params next = p;
    next.epoch = 10;
    next.seq = 0;
    // A windowless sender starting a new epoch at 0.
    next.arlen = 0;
    record_ptr after = make(next);
    auto into_next_epoch = engine(after);
    // The receiver's record is set to the last number and a fresh engine is built over it, which
    // then answers with code 3 at the window site.
    rx->set_field<uint64_t>(SEQNUM, last);
    auto at_last = engine(rx);
    EXPECT_EQ(decap(*at_last, encap(*into_next_epoch, fill(6, 1)).out).status,
              make_status(TLS, 3, qtls::SITE_RX_WINDOW));
}

// A TLS sender cannot count past 2^64 - 1: the record before it goes out, and
// at that number it refuses (rollover, no record) instead of sending every
// further record under one repeated number.
TEST(TlsEngine, TlsSenderStopsAtTheLastSequenceNumber) {
    params cbc{TLS_RSA_WITH_AES_128_CBC_SHA};
    // Positional fields: a 16-byte ICV, an 8-byte IV, a 16-byte key, a 20-byte MAC key and a
    // 4-byte salt.
    params gcm{TLS_RSA_WITH_AES_128_GCM_SHA256, TLS12, 16, 8, 16, 20, 4};
    for (params q : {cbc, gcm}) {
        // One below the last 64-bit number: the single record that goes out leaves the record at
        // 2^64 − 1.
        q.seq = ~0ull - 1;
        record_ptr t = make(q);
        auto rx = make(q);
        rx->set_field<direction_t>(DIRECTION, DECAP);
        auto te = engine(t);
        auto re = engine(rx);
        const result first = encap(*te, fill(4, 1));
        ASSERT_EQ(first.status, 0u);
        EXPECT_EQ(t->get_field<uint64_t>(SEQNUM), ~0ull);
        EXPECT_EQ(decap(*re, first.out).out, fill(4, 1));
        for (int i = 0; i < 2; ++i) {
            const result refused = encap(*te, fill(4, 1));
            EXPECT_EQ(refused.status, make_status(TLS, 3, qtls::SITE_TX_EXHAUSTED));
            EXPECT_TRUE(refused.out.empty());
            EXPECT_EQ(t->get_field<uint64_t>(SEQNUM), ~0ull);
        }
    }
}

// ---- clear records, refusals ----

TEST(TlsEngine, ClearRecordsShortInputsAndShortRecords) {
    params p{TLS_RSA_WITH_AES_128_CBC_SHA};
    p.type = CHG_CIPHER_SPEC;
    record_ptr ccs = make(p);
    auto e = engine(ccs);
    // Although the suite is CBC, the CCS record goes out in clear: a 5-byte header and the byte
    // unchanged.
    EXPECT_EQ(encap(*e, hex("01")).out, hex("140303000101"));
    EXPECT_EQ(decap(*e, hex("140303000101")).out, hex("01"));
    // An empty CCS payload is refused with no record.
    const result short_ccs = encap(*e, bytes());
    EXPECT_EQ(short_ccs.status, make_status(TLS, 33, qtls::SITE_TX_SHORT));
    EXPECT_TRUE(short_ccs.out.empty());
    p.type = ALERT;
    record_ptr alert = make(p);
    auto a = engine(alert);
    EXPECT_EQ(encap(*a, hex("0228")).out, hex("15030300020228"));
    EXPECT_EQ(decap(*a, hex("15030300020228")).out, hex("0228"));
    // A one-byte alert is refused as too short.
    EXPECT_EQ(encap(*a, hex("02")).status, make_status(TLS, 33, qtls::SITE_TX_SHORT));
    // Three bytes cannot hold the 5-byte header.
    EXPECT_EQ(decap(*a, hex("150303")).status, make_status(TLS, 33, qtls::SITE_RX_SHORT));
    // The type byte of this record differs from the alert engine's type.
    EXPECT_EQ(decap(*a, hex("19030300010101")).status, 0x08050207u);
    p.type = tlstype_t(25);
    record_ptr odd = make(p);
    auto o = engine(odd);
    bytes_ptr in = ptr(hex("01")), out = ptr(hex("AABB"));
    // An engine built for type value 25 reports a status and leaves the caller's output untouched
    // (AABB), unlike the CBC case above, where the output was replaced.
    o->encap_packet(in, out);
    EXPECT_EQ(o->get_status(), 0x080501D3u);
    EXPECT_EQ(*out, hex("AABB"));
    p.type = HEARTBEAT;
    record_ptr hb = make(p);
    auto h = engine(hb);
    // A heartbeat gives an empty output with zero status.
    EXPECT_TRUE(encap(*h, hex("01020304")).out.empty());
    EXPECT_EQ(h->get_status(), 0u);
    // A device hands the engine a buffer of the input's size: a heartbeat
    // leaves none of it.
    bytes_ptr hin = ptr(hex("01020304")), hout = ptr(fill(4, 0xAA));
    h->encap_packet(hin, hout);
    EXPECT_TRUE(hout->empty());

    // Protected records too short for header, IV, blocks or ICV, and padding
    // longer than the data: refused, empty output, nothing read past the end.
    params g{TLS_RSA_WITH_AES_128_GCM_SHA256, TLS12, 16, 8, 16, 0, 4};
    record_ptr gcm = make(g);
    auto ge = engine(gcm);
    // Too short in turn for a header, for its claimed 16-byte body, and for the 8-byte IV plus
    // 16-byte tag (15 bytes).
    for (const char* rec : {"17", "1703030010", "17030300100102030405060708090A0B0C0D0E0F"}) {
        const result r = decap(*ge, hex(rec));
        EXPECT_EQ(r.status, make_status(TLS, 33, qtls::SITE_RX_SHORT)) << rec;
        EXPECT_TRUE(r.out.empty());
    }
    record_ptr cbc = make(params{TLS_RSA_WITH_AES_128_CBC_SHA});
    auto ce = engine(cbc);
    // The header claims 32 bytes, but only a 16-byte IV and 5 more follow, so the body is not a
    // whole number of blocks; it gets the same status as the out-of-step receiver above.
    bytes header = hex("1703030020");
    header.append(fill(16, 0x40));
    header.append(fill(5, 0));  // not a whole block
    EXPECT_EQ(decap(*ce, header).status, 0x0806083Eu);
    params etm{TLS_RSA_WITH_AES_128_CBC_SHA};
    etm.etm = true;
    record_ptr em = make(etm);
    auto ee = engine(em);
    const result sent = encap(*ee, fill(3, 1));
    // 25 bytes leave no room for an IV, a ciphertext block and a 20-byte MAC.
    EXPECT_EQ(decap(*ee, sent.out.extract(0, 5 + 16 + 4)).status, make_status(TLS, 33, qtls::SITE_RX_SHORT));
}

// Each record in clear reports what the engine's construction left, never
// what an earlier record of the same engine left: one engine making a stream
// expects what a fresh engine per record returns.
TEST(TlsEngine, ARecordInClearStartsFromTheStatusOfConstruction) {
    struct row {
        tls_ciphersuite_t suite;
        uint32_t ckeylen, saltlen, icvlen;
        uint32_t built;  // the status construction leaves
    };
    const row rows[] = {
        {TLS_RSA_WITH_AES_128_CBC_SHA, 16, 0, 20, 0},
        {TLS_RSA_WITH_AES_128_GCM_SHA256, 20, 4, 16, make_status(TLS, 27, 281)},
    };
    for (const row& r : rows)
        for (tlstype_t type : {CHG_CIPHER_SPEC, ALERT}) {
            SCOPED_TRACE(std::to_string(r.suite) + " type " + std::to_string(type));
            // Positional fields: the row's ICV, an 8-byte IV, the row's key, no MAC key and the
            // row's salt.
            params p{r.suite, TLS12, r.icvlen, 8, r.ckeylen, 0, r.saltlen};
            p.type = type;
            record_ptr rec = make(p);
            auto e = engine(rec);
            EXPECT_EQ(e->get_status(), r.built);
            // An empty payload is refused first; the next clear record must not report this
            // refusal.
            const result refused = encap(*e, bytes());
            EXPECT_EQ(refused.status, make_status(TLS, 33, qtls::SITE_TX_SHORT));
            const result sent = encap(*e, hex("0228"));
            EXPECT_EQ(sent.status, r.built);
            // The CCS record carries one byte of the two given (6 = 5 + 1), and the alert carries
            // both (7).
            EXPECT_EQ(sent.out.get_size(), type == ALERT ? 7u : 6u);
            EXPECT_EQ(decap(*e, hex("15")).status, make_status(TLS, 33, qtls::SITE_RX_SHORT));
            // Opening its own clear record again reports the construction status, not the
            // short-input refusal just before it.
            EXPECT_EQ(decap(*e, sent.out).status, r.built);
        }
}

TEST(TlsEngine, HeaderReaderChecksTheLengthFirst) {
    params p{TLS_RSA_WITH_AES_128_CBC_SHA, DTLS};
    record_ptr d = make(p);
    auto e = engine(d);
    // Epoch 2, sequence number 9, body length 16.
    bytes full = hex("17FFFE00020000000000090010");
    EXPECT_EQ(e->get_field(SEQNUM, full), 9u);
    EXPECT_EQ(e->get_field(EPOCH, full), 2u);
    EXPECT_EQ(e->get_field(LENGTH, full), 16u);
    // Twelve bytes are one short of the 13-byte DTLS header, so LENGTH reads 0 with a status
    // instead of using the bytes that are present.
    bytes shorter = full.extract(0, 12);
    EXPECT_EQ(e->get_field(LENGTH, shorter), 0u);
    EXPECT_EQ(e->get_status(), make_status(TLS, 5, qtls::SITE_GET_HEADER));
    record_ptr t = make(params{TLS_RSA_WITH_AES_128_CBC_SHA});
    auto te = engine(t);
    bytes three = hex("170303");
    // The version bytes are present, but three bytes are short of the 5-byte header, so the length
    // check wins and the result is 0.
    EXPECT_EQ(te->get_field(VERSION, three), 0u);
    EXPECT_EQ(te->get_status(), 0x08050403u);
    // A three-byte template grows to hold what is written into it.
    te->set_hdr(three);
    EXPECT_EQ(te->get_hdr().get_size(), 3u);
    // A record is still built with zero status from the three-byte template.
    EXPECT_EQ(encap(*te, fill(3, 1)).status, 0u);
}
