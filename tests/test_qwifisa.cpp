// 802.11 record: defaults and the element it writes, the cipher/auth warning
// lines, unknown-field lines with the getters' fallbacks, copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "field_reach_sweep.h"
#include "qwifisa.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::compact_xml_of;

namespace {

using bytes = qarray<uint8_t>;

// Builds a record with every parameter away from its default, so the XML and the getters can tell
// each one apart. Cipher and auth come from the caller because the constructor checks that pair.
// The params are filled in an immediately invoked lambda and passed to the constructor in one
// expression.
std::shared_ptr<qwifisa> full(cipher_t cipher, auth_t auth, bytes arwin = bytes()) {
    auto key = std::make_shared<bytes>(std::string("00112233445566778899AABBCCDDEEFF"));
    return std::make_shared<qwifisa>([&] {
        qwifisa::params p;
        p.direction = DECAP;
        p.mode = WIGIG;
        p.cipher = cipher;
        p.auth = auth;
        p.kdfalg = HMAC_SHA1;
        p.addr1 = 0x0A0B0C0D0E0Full;
        p.addr2 = 2ull;
        p.addr3 = 3ull;
        p.addr4 = 4ull;
        p.pn = 77ull;
        p.framectl = uint16_t{0x11C1};
        p.ctlext = SSW;
        p.id = uint16_t{5};
        p.seqctl = uint16_t{6};
        p.qosctl = uint16_t{7};
        p.htctl = 8u;
        p.keyid = uint8_t{2};
        p.icvlen = 16u;
        p.cipherkey = *key;
        p.arlen = 16u;
        p.arwin = arwin;
        p.extiv = false;
        p.fcs = false;
        p.sppcap = true;
        return p;
    }());
}

}  // namespace

TEST(Qwifisa, DefaultRecordWritesItsDefaults) {
    qwifisa r;
    EXPECT_EQ(
        compact_xml_of(r, ENCAP),
        "<security name=\"wifisa\" mode=\"WIFI\" dir=\"ENCAP\" addr1=\"0\" addr2=\"0\" addr3=\"0\" "
        "addr4=\"0\" pn=\"0\" framectl=\"0\" ctlext=\"POLL\" id=\"0\" seqctl=\"0\" qosctl=\"0\" htctl=\"0\" "
        "keyid=\"0\" icvlen=\"8\" kdfalg=\"HMAC_SHA2_256\" cipher=\"AES_CCM\" auth=\"NULL_AUTH\" "
        "ckeylen=\"16\" cipherkey=\"00000000000000000000000000000000\" arlen=\"0\" arwin=\"\" "
        "extiv=\"true\" fcs=\"true\" sppcap=\"false\"/>\n");
    // Enum and flag defaults are checked through the getters as well. KDFALG is read with the
    // auth_t accessor, which is the type that reaches it.
    EXPECT_EQ(r.get_field<wifictlext_t>(CTLEXT), POLL);
    EXPECT_EQ(r.get_field<auth_t>(KDFALG), HMAC_SHA2_256);
    EXPECT_TRUE(r.get_field<bool>(EXTIV));
    EXPECT_TRUE(r.get_field<bool>(FCS));
}

TEST(Qwifisa, InconsistentCipherAndAuthAreWarnedAboutAndKept) {
    const std::string hints =
        "Correct ciphers are AES_CCM, AES_GCM, SM4_CCM, or SM4_GCM with auth set to NULL_AUTH\n"
        "Correct authentication for BIP mode are AES_CMAC or AES_GMAC with the cipherkey set and cipher set "
        "to "
        "NULL_CIPHER\n";
    // Each row pairs a cipher/auth combination with the exact stderr text. The two inconsistent
    // pairs (both set, both NULL) give one warning line plus the two hint lines; the two
    // consistent pairs print nothing.
    const struct {
        cipher_t cipher;
        auth_t auth;
        std::string lines;
    } cases[] = {
        {AES_GCM, AES_CMAC,
         "In qwifi::qwifi, cipher and auth cannot both be set at the same time, cipher: AES_GCM, auth: "
         "AES_CMAC\n" +
             hints},
        {NULL_CIPHER, NULL_AUTH,
         "In qwifi::qwifi, cipher and auth cannot both be set to NULL at the same time, cipher: NULL_CIPHER, "
         "auth: NULL_AUTH\n" +
             hints},
        {NULL_CIPHER, AES_GMAC, ""},
        {SM4_GCM, NULL_AUTH, ""},
    };
    for (const auto& c : cases) {
        // The capture starts before the record is built, so the lines compared are the ones the
        // constructor prints.
        qvtest::stderr_capture captured;
        auto r = full(c.cipher, c.auth);
        EXPECT_EQ(captured.text(), c.lines);
        // Whatever was warned about, the record keeps the cipher and auth it was given.
        EXPECT_EQ(r->get_field<cipher_t>(CIPHER), c.cipher);
        EXPECT_EQ(r->get_field<auth_t>(AUTH), c.auth);
        // The copy checks again.
        const std::string err = qvtest::stderr_of([&] { qwifisa copy(r); });
        EXPECT_EQ(err, c.lines);
    }
}

TEST(Qwifisa, UnknownFieldsAreReportedWithTheirNameAndFallBack) {
    qwifisa r;
    const std::string err = qvtest::stderr_of([&] {
        // An accessor of the wrong type for a field prints a line naming the requested type and
        // field, then returns that type's fallback. The fallbacks are AES_CCM for cipher_t (even
        // though AUTH holds NULL_AUTH), WIFI for protocol_t, 0 for uint64_t and an empty shared
        // array.
        EXPECT_EQ(r.get_field<cipher_t>(AUTH), AES_CCM);
        EXPECT_EQ(r.get_field<protocol_t>(PN), WIFI);
        EXPECT_EQ(r.get_field<uint64_t>(FRAMECTL), 0u);
        EXPECT_TRUE(r.get_field<std::shared_ptr<bytes>>(ARWIN)->empty());
        // PN takes only uint64_t and direction_t reaches only DIRECTION, so both setters report
        // the field and change nothing, as the reads after the capture show.
        r.set_field<uint16_t>(PN, 9);
        r.set_field<direction_t>(MODE, DECAP);
    });
    EXPECT_EQ(
        err,
        "In qwifisa::get_field(field), unknown cipher_t field requested : AUTH\n"
        "In qwifisa::get_field(field), unknown protocol_t field requested : PN\n"
        "In qwifisa::get_field(field), unknown uint64_t field requested : FRAMECTL\n"
        "In qwifisa::get_field(field), unknown std::shared_ptr<qarray<uint8_t>> field requested : ARWIN\n"
        "In qwifisa::set_field(field, uint16_t), unknown field requested : PN\n"
        "In qwifisa::set_field(field, direction_t), unknown field requested : MODE\n");
    // PN stays 0, DIRECTION keeps its ENCAP default despite the DECAP written to MODE, and AUTH
    // still holds NULL_AUTH.
    EXPECT_EQ(r.get_field<uint64_t>(PN), 0u);
    EXPECT_EQ(r.get_field<direction_t>(DIRECTION), ENCAP);
    EXPECT_EQ(r.get_field<auth_t>(AUTH), NULL_AUTH);
}

TEST(Qwifisa, FieldsAndCopiesKeepEveryValue) {
    bytes window(std::string("0102"));
    window.set_endian(LITTLE);
    auto r = full(AES_GCM, NULL_AUTH, window);
    // A window tagged little-endian is stored reversed, tagged BIG.
    EXPECT_EQ(r->get_field<bytes>(ARWIN), bytes(std::string("0201")));
    // ADDR4 is changed after construction, so the copy has to carry a value set through set_field
    // and not only one from params.
    r->set_field<uint64_t>(ADDR4, 0x0000FFEEDDCCBBAAull);
    qwifisa copy(r);
    // The copy's XML must equal the original's in full. The two finds then pin the values, which
    // are written in decimal: framectl 0x11C1 appears as 4545 and addr1 0x0A0B0C0D0E0F as
    // 11042563100175.
    const std::string s = compact_xml_of(copy, DECAP);
    EXPECT_EQ(s, compact_xml_of(*r, DECAP));
    EXPECT_NE(
        s.find("mode=\"WIGIG\" dir=\"DECAP\" addr1=\"11042563100175\" addr2=\"2\" addr3=\"3\" "
               "addr4=\"281401388481450\" pn=\"77\" framectl=\"4545\" ctlext=\"SSW\" id=\"5\" seqctl=\"6\" "
               "qosctl=\"7\" htctl=\"8\" keyid=\"2\" icvlen=\"16\" kdfalg=\"HMAC_SHA1\" cipher=\"AES_GCM\""),
        std::string::npos)
        << s;
    EXPECT_NE(
        s.find("cipherkey=\"00112233445566778899AABBCCDDEEFF\" arlen=\"16\" arwin=\"0201\" extiv=\"false\" "
               "fcs=\"false\" sppcap=\"true\""),
        std::string::npos)
        << s;
}

TEST(Qwifisa, AnUnservedSharedArrayIsANewEmptyArrayEachTime) {
    qvtest::expect_fresh_shared_fallback<qwifisa>(ARWIN, PN);
}

// Which fields each accessor type reaches (MODE, CIPHER, AUTH and KDFALG read
// only, the key alone in the shared form), with every other identifier's line
// and fallback; copies hand their arrays on tagged BIG.
TEST(Qwifisa, EveryAccessorReachesItsFieldsAndReportsEveryOther) {
    using qvtest::expect_reach;
    using bytes_ptr = std::shared_ptr<bytes>;
    // The window starts non-empty as 00000003, and AES_GCM with NULL_AUTH is a pair that prints no
    // warning.
    auto a = full(AES_GCM, NULL_AUTH, bytes(std::string("00000003")));
    qwifisa& r = *a;
    // Captures r by reference, so each call renders the record as it stands at that moment. Every
    // expect_reach call receives it.
    const auto x = [&] { return compact_xml_of(r, DECAP); };
    // Builds the two prefixes the sweep expects: the getter's, naming the requested type, and the
    // setter's, naming its parameter type. The field name follows each prefix.
    const auto texts = [](std::string t, std::string s) -> qvtest::accessor_texts {
        return {"In qwifisa::get_field(field), unknown " + t + " field requested : ",
                "In qwifisa::set_field(field, " + s + "), unknown field requested : "};
    };
    const auto same = [&](std::string t) { return texts(t, t); };
    // Argument order is: readable fields, writable fields, message prefixes, fallback value, then
    // the XML lambda.
    expect_reach<direction_t>(r, {DIRECTION}, {DIRECTION}, same("direction_t"), ENCAP, x);
    expect_reach<protocol_t>(r, {MODE}, {}, same("protocol_t"), WIFI, x);
    expect_reach<cipher_t>(r, {CIPHER}, {}, same("cipher_t"), AES_CCM, x);
    expect_reach<auth_t>(r, {AUTH, KDFALG}, {}, same("auth_t"), NULL_AUTH, x);
    // The wifictlext_t setter names its parameter ctlext_t in its line, so the two prefixes differ
    // here.
    expect_reach<wifictlext_t>(r, {CTLEXT}, {CTLEXT}, texts("wifictlext_t", "ctlext_t"), POLL, x);
    expect_reach<bool>(r, {EXTIV, FCS, SPPCAP}, {EXTIV, FCS, SPPCAP}, same("bool"), false, x);
    expect_reach<uint8_t>(r, {KEYID}, {KEYID}, same("uint8_t"), uint8_t{0}, x);
    // Fields are grouped by the width of the accessor that reaches them. For example, PN needs
    // uint64_t and ICVLEN needs uint32_t.
    const std::set<field_t> u16 = {ID, FRAMECTL, SEQCTL, QOSCTL}, u32 = {ARLEN, CKEYLEN, ICVLEN, HTCTL},
                            u64 = {PN, ADDR1, ADDR2, ADDR3, ADDR4};
    expect_reach<uint16_t>(r, u16, u16, same("uint16_t"), uint16_t{0}, x);
    expect_reach<uint32_t>(r, u32, u32, same("uint32_t"), 0u, x);
    expect_reach<uint64_t>(r, u64, u64, same("uint64_t"), uint64_t{0}, x);
    expect_reach<bytes>(r, {ARWIN, CIPHERKEY}, {ARWIN, CIPHERKEY}, same("qarray<uint8_t>"), bytes(), x);
    expect_reach<bytes_ptr>(r, {CIPHERKEY}, {CIPHERKEY}, same("std::shared_ptr<qarray<uint8_t>>"),
                            bytes_ptr(), x);

    // An array tagged LITTLE keeps its tag in the record (the shared form reads
    // it back in order); a copy holds the same bytes tagged BIG.
    r.set_field<bytes>(CIPHERKEY, bytes(std::string("0102"), LITTLE));
    qwifisa copy(a);
    // The copy's XML equals the original's, so the XML does not show the differing tag; only the
    // shared-form reads below do.
    EXPECT_EQ(compact_xml_of(copy, DECAP), x());
    EXPECT_EQ(r.get_field<bytes_ptr>(CIPHERKEY)->to_string(false, 0, false), "0102");
    EXPECT_EQ(copy.get_field<bytes_ptr>(CIPHERKEY)->to_string(false, 0, false), "0201");
}
