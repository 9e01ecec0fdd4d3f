// MACsec record: defaults, the enable rule, the direction-gated enable flags,
// unknown-field lines, copies and the XML element.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "field_reach_sweep.h"
#include "qmacsecsa.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::compact_xml_of;

namespace {

using bytes = qarray<uint8_t>;

// Builds a record with every field set through the params constructor, so each test varies only
// direction, mode, usext and the two enable flags. The key string's 32 hex digits give the 16-byte
// SAKEY and the salt's 24 give the 12-byte SALT that later checks measure.
std::shared_ptr<qmacsecsa> full(direction_t dir, macsecmode_t mode, bool usext, bool enreceive,
                                bool entransmit) {
    auto key = std::make_shared<bytes>(std::string("00112233445566778899AABBCCDDEEFF"));
    auto salt = std::make_shared<bytes>(std::string("0102030405060708090A0B0C"));
    // The immediately invoked lambda fills a params value in one expression, so the record comes
    // from a single constructor call, which is where the enable rule is checked and reported.
    return std::make_shared<qmacsecsa>([&] {
        qmacsecsa::params p;
        p.direction = dir;
        p.mode = mode;
        p.usext = usext;
        p.enreceive = enreceive;
        p.entransmit = entransmit;
        p.tcian = uint8_t{0x2C};
        p.sl = uint8_t{7};
        p.vlantag1 = 0x81000064u;
        p.pn = 5u;
        p.xpn = 6u;
        p.ssci = 9u;
        p.arlen = 64u;
        p.source = 1ull;
        p.destination = 2ull;
        p.sci = 3ull;
        p.arwin = bytes(std::string("00000001"));
        p.sakey = *key;
        p.salt = *salt;
        return p;
    }());
}

}  // namespace

// A default-constructed record written as ENCAP has a 16-byte all-zero key, entransmit true and
// enreceive false. It writes no ssci, xpn or salt attributes; the extended record below adds
// those.
TEST(Qmacsecsa, DefaultRecordWritesItsDefaults) {
    qmacsecsa r;
    EXPECT_EQ(
        compact_xml_of(r, ENCAP),
        "<security name=\"macsecsa\" dir=\"ENCAP\" mode=\"AES_GCM_128\" src=\"0\" dst=\"0\" sci=\"0\" "
        "pn=\"0\" "
        "ethtype=\"35045\" vlantag1=\"0\" vlantag2=\"0\" tcian=\"12\" sl=\"0\" icvlen=\"16\" usext=\"false\" "
        "inuse=\"true\" enreceive=\"false\" entransmit=\"true\" protectframes=\"true\" keylen=\"16\" "
        "sakey=\"00000000000000000000000000000000\" arlen=\"0\" arwin=\"\"/>\n");
}

// Each row gives a direction, the two flags passed in, whether the record ends up in use, and the
// exact line the constructor writes. Sending directions (ENCAP, ENC, UPLINK) are accepted with
// entransmit true and enreceive false. Receiving ones (DECAP, DEC, DOWNLINK) are accepted the
// other way round. NODIR with both flags set is refused.
TEST(Qmacsecsa, EnableRuleOfTheFullConstructor) {
    struct row {
        direction_t dir;
        bool enreceive, entransmit, inuse;
        const char* message;
    } rows[] = {
        {ENCAP, false, true, true, ""},
        {DECAP, true, false, true, ""},
        {DECAP, false, true, false,
         "In qmacsecsa::qmacsecsa(...), direction : DECAP and enable : 0 incorrect\n"},
        {ENCAP, true, false, false,
         "In qmacsecsa::qmacsecsa(...), direction : ENCAP and enable : 0 incorrect\n"},
        // The sending names of the other kinds transmit, the receiving ones receive.
        {ENC, false, true, true, ""},
        {UPLINK, false, true, true, ""},
        {DEC, true, false, true, ""},
        {DOWNLINK, true, false, true, ""},
        {UPLINK, true, false, false,
         "In qmacsecsa::qmacsecsa(...), direction : UPLINK and enable : 0 incorrect\n"},
        {DEC, false, true, false, "In qmacsecsa::qmacsecsa(...), direction : DEC and enable : 0 incorrect\n"},
        {NODIR, true, true, false, "In qmacsecsa::qmacsecsa(...), direction : NODIR and enable : 1 incorrect\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(EnumString<direction_t>::From(r.dir));
        // The capture opens before the record is built, because the refusal line is written by the
        // constructor itself.
        qvtest::stderr_capture captured;
        auto sa = full(r.dir, AES_GCM_128, false, r.enreceive, r.entransmit);
        EXPECT_EQ(captured.text(), r.message);
        // A refused record is not in use and holds neither key nor salt, so their sizes drop from
        // 16 and 12 to zero.
        EXPECT_EQ(sa->get_field<bool>(INUSE), r.inuse);
        EXPECT_EQ(sa->get_field<bytes>(SAKEY).get_size(), r.inuse ? 16u : 0u);
        EXPECT_EQ(sa->get_field<bytes>(SALT).get_size(), r.inuse ? 12u : 0u);
    }
}

// ENRECEIVE only while DECAP, ENTRANSMIT only while ENCAP; each sets INUSE too.
TEST(Qmacsecsa, EnableFlagsFollowTheDirection) {
    // A DECAP record takes only the receive flag, and clearing it clears INUSE as well.
    auto rx = full(DECAP, AES_GCM_128, false, true, false);
    rx->set_field<bool>(ENRECEIVE, false);
    EXPECT_FALSE(rx->get_field<bool>(ENRECEIVE));
    EXPECT_FALSE(rx->get_field<bool>(INUSE));
    // ENTRANSMIT is foreign to a receiving record and INUSE cannot be set directly, so both calls
    // only write a line naming the direction and leave both flags false.
    const std::string err = qvtest::stderr_of([&] {
        rx->set_field<bool>(ENTRANSMIT, true);
        rx->set_field<bool>(INUSE, true);
    });
    EXPECT_EQ(err,
              "In qmacsecsa::set_field(field, bool), unknown field requested : ENTRANSMIT, DIR : DECAP\n"
              "In qmacsecsa::set_field(field, bool), unknown field requested : INUSE, DIR : DECAP\n");
    EXPECT_FALSE(rx->get_field<bool>(ENTRANSMIT));
    EXPECT_FALSE(rx->get_field<bool>(INUSE));
    // On an ENCAP record ENTRANSMIT drives INUSE both ways: setting it false and then true turns
    // the record off and back on.
    auto tx = full(ENCAP, AES_GCM_128, false, false, true);
    tx->set_field<bool>(ENTRANSMIT, false);
    EXPECT_FALSE(tx->get_field<bool>(INUSE));
    tx->set_field<bool>(ENTRANSMIT, true);
    EXPECT_TRUE(tx->get_field<bool>(INUSE));
    // So do the other kinds' names: ENTRANSMIT while UPLINK, ENRECEIVE while DOWNLINK.
    auto up = full(UPLINK, AES_GCM_128, false, false, true);
    up->set_field<bool>(ENTRANSMIT, false);
    EXPECT_FALSE(up->get_field<bool>(INUSE));
    auto down = full(DOWNLINK, AES_GCM_128, false, true, false);
    down->set_field<bool>(ENRECEIVE, false);
    EXPECT_FALSE(down->get_field<bool>(INUSE));
}

// Each wrong-type or unknown access on a default record writes one line and returns a fallback.
// The std::string accessor calls its fields "time" in that line.
TEST(Qmacsecsa, UnknownFieldsLeaveTheRecord) {
    qmacsecsa r;
    qvtest::stderr_capture captured;
    auto p = r.get_field<std::shared_ptr<bytes>>(PN);
    r.set_field<uint32_t>(CIPHER, 5);
    (void)r.get_field<std::string>(PN);
    EXPECT_EQ(
        captured.text(),
        "In qmacsecsa::get_field(field), unknown std::shared_ptr<qarray<uint8_t>> field requested : PN\n"
        "In qmacsecsa::set_field(field, uint32_t), unknown field requested : CIPHER\n"
        "In qmacsecsa::get_field(field), unknown time field requested : PN\n");
    // The shared-pointer fallback is an empty array, not a null pointer, so it can be
    // dereferenced.
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->empty());
}

TEST(Qmacsecsa, XmlOfExtendedAndNullMacsecRecords) {
    auto x = full(ENCAP, AES_GCM_XPN_128, true, false, true);
    // Writing the XML under DECAP also stores DECAP as the record's direction, as the check after
    // it shows.
    const std::string text = compact_xml_of(*x, DECAP);
    EXPECT_NE(text.find("dir=\"DECAP\""), std::string::npos);
    EXPECT_EQ(x->get_field<direction_t>(DIRECTION), DECAP);
    // In the XPN record with usext set, ssci, xpn and salt sit between sakey and arlen, with the
    // salt written as its 12 bytes in hex.
    EXPECT_NE(text.find("keylen=\"16\" sakey=\"00112233445566778899AABBCCDDEEFF\" ssci=\"9\" xpn=\"6\" "
                        "salt=\"0102030405060708090A0B0C\" arlen=\"64\" arwin=\"00000001\""),
              std::string::npos)
        << text;
    // NULL_MACSEC frames are still protected under the key (integrity only
    // unless the TCI/AN says otherwise): the record carries it like any other.
    auto n = full(ENCAP, NULL_MACSEC, false, false, true);
    // The NULL_MACSEC record goes straight from sakey to arlen, with no ssci, xpn or salt in this
    // non-extended form.
    EXPECT_NE(
        compact_xml_of(*n, ENCAP).find("keylen=\"16\" sakey=\"00112233445566778899AABBCCDDEEFF\" arlen"),
        std::string::npos)
        << compact_xml_of(*n, ENCAP);
}

// Copying from the shared pointer carries every value, the start time included, but gives the copy
// its own arrays. Overwriting b's SAKEY with one byte leaves a's at 16 bytes.
TEST(Qmacsecsa, CopiesHoldEqualValuesAndTheirOwnArrays) {
    auto a = full(ENCAP, AES_GCM_XPN_128, true, false, true);
    a->set_field<std::string>(STARTTIME, "2026-12-14.10:00:00");
    qmacsecsa b(a);
    EXPECT_EQ(compact_xml_of(*a, ENCAP), compact_xml_of(b, ENCAP));
    EXPECT_EQ(b.get_field<std::string>(STARTTIME), "2026-12-14.10:00:00");
    b.set_field<bytes>(SAKEY, bytes(std::string("FF")));
    EXPECT_EQ(a->get_field<bytes>(SAKEY).get_size(), 16u);
    EXPECT_EQ(b.get_field<uint32_t>(VLANTAG1), 0x81000064u);
}

// Which fields each accessor type reaches (INUSE read only, ENRECEIVE set only
// while DECAP, ENTRANSMIT only while ENCAP), with every other identifier's
// line (the truth-value lines naming the direction) and fallback; copies hand
// their arrays on tagged BIG.
TEST(Qmacsecsa, EveryAccessorReachesItsFieldsAndReportsEveryOther) {
    using qvtest::expect_reach;
    using bytes_ptr = std::shared_ptr<bytes>;
    // Both directions are swept, and each record is built with only its own enable flag set so the
    // constructor accepts it.
    for (direction_t dir : {ENCAP, DECAP}) {
        SCOPED_TRACE(EnumString<direction_t>::From(dir));
        auto a = full(dir, AES_GCM_XPN_256, true, dir == DECAP, dir == ENCAP);
        qmacsecsa& r = *a;
        r.set_field<std::string>(STARTTIME, "12:00");
        // Writing the XML under the loop's direction keeps DIRECTION at dir, since XML output
        // stores the direction it is given.
        const auto x = [&] { return compact_xml_of(r, dir); };
        // The get and set lines can name the type differently: time fields read as "time" but
        // write as "std::string". same() uses one name for both.
        const auto texts = [](std::string t, std::string g) -> qvtest::accessor_texts {
            return {"In qmacsecsa::get_field(field), unknown " + g + " field requested : ",
                    "In qmacsecsa::set_field(field, " + t + "), unknown field requested : "};
        };
        const auto same = [&](std::string t) { return texts(t, t); };
        expect_reach<direction_t>(r, {DIRECTION}, {DIRECTION}, same("direction_t"), ENCAP, x);
        expect_reach<macsecmode_t>(r, {MODE}, {MODE}, same("macsecmode_t"), AES_GCM_128, x);
        const std::set<field_t> times = {CREATETIME, STARTTIME, STOPTIME};
        expect_reach<std::string>(r, times, times, texts("std::string", "time"), std::string(), x);
        const std::string with_dir = ", DIR : " + EnumString<direction_t>::From(dir) + "\n";
        // The first set lists the fields read and the second those set. INUSE is read only, and
        // only the direction's own enable flag can be set. So on DECAP, ENTRANSMIT gets the
        // unknown-field line, with ", DIR : " and the direction appended.
        expect_reach<bool>(
            r, {USEXT, INUSE, ENRECEIVE, ENTRANSMIT, PROTECTFRAMES},
            {USEXT, dir == DECAP ? ENRECEIVE : ENTRANSMIT, PROTECTFRAMES}, same("bool"), false, x,
            [&](const std::string& text, field_t f) { return text + field_name(f) + with_dir; });
        expect_reach<uint8_t>(r, {TCIAN, SL}, {TCIAN, SL}, same("uint8_t"), uint8_t{0}, x);
        expect_reach<uint16_t>(r, {ETHERTYPE}, {ETHERTYPE}, same("uint16_t"), uint16_t{0}, x);
        // Lengths, counters and tags go through uint32_t; the three identifiers go through
        // uint64_t.
        const std::set<field_t> u32 = {ARLEN, CKEYLEN, ICVLEN, PN, XPN, SSCI, VLANTAG1, VLANTAG2},
                                u64 = {SOURCE, DESTINATION, SCI};
        expect_reach<uint32_t>(r, u32, u32, same("uint32_t"), 0u, x);
        expect_reach<uint64_t>(r, u64, u64, same("uint64_t"), uint64_t{0}, x);
        expect_reach<bytes>(r, {ARWIN, SAKEY, SALT}, {ARWIN, SAKEY, SALT}, same("qarray<uint8_t>"), bytes(),
                            x);
        // The shared-pointer form reaches only the key and salt; ARWIN is reached through the
        // plain array accessor alone.
        expect_reach<bytes_ptr>(r, {SAKEY, SALT}, {SAKEY, SALT}, same("std::shared_ptr<qarray<uint8_t>>"),
                                bytes_ptr(), x);

        // An array tagged LITTLE keeps its tag in the record (the shared form
        // reads it back in order); a copy holds the same bytes tagged BIG.
        for (field_t f : {SAKEY, SALT}) r.set_field<bytes>(f, bytes(std::string("0102"), LITTLE));
        // The copy's XML matches the original's, yet its arrays differ in byte order from the
        // LITTLE-tagged originals: "0102" reads back as "0201".
        qmacsecsa copy(a);
        EXPECT_EQ(compact_xml_of(copy, dir), x());
        EXPECT_EQ(copy.get_field<std::string>(STARTTIME), "12:00");
        for (field_t f : {SAKEY, SALT}) {
            EXPECT_EQ(r.get_field<bytes_ptr>(f)->to_string(false, 0, false), "0102");
            EXPECT_EQ(copy.get_field<bytes_ptr>(f)->to_string(false, 0, false), "0201");
        }
    }
}
