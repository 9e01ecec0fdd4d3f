// SRTP record: defaults, storing rules of the constructors and copies,
// unknown-field lines and the XML element.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "field_reach_sweep.h"
#include "hex.h"
#include "qsrtpsa.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::compact_xml_of;
using qvtest::hex_ptr;

namespace {

using bytes = qarray<uint8_t>;
using words = qarray<uint32_t>;

// Builds a record with every field set. The hex strings give a 16-byte cipher key, a 20-byte auth
// key, a 16-byte salt, an 8-byte extension header and 4 bytes of MKI data. Only the profile and
// the two flags vary, so the storing rules can be seen in isolation. The salt is 16 bytes while
// saltlen is 14, which shows that length fields are kept as given.
std::shared_ptr<qsrtpsa> full(srtpcipher_t cipher, bool ext, bool mki) {
    auto csrc = std::make_shared<words>(2);
    (*csrc)[0] = 0x01020304;
    (*csrc)[1] = 0xA0B0C0D0;
    // The lambda fills one params value and is called at once, so the record comes from the params
    // constructor. It captures csrc by reference; that is fine because the call ends before full
    // returns.
    return std::make_shared<qsrtpsa>([&] {
        qsrtpsa::params p;
        p.cipher = cipher;
        p.icvlen = 10u;
        p.seqnum = uint16_t{7};
        p.roc = 3u;
        p.ssrc = 0x11223344u;
        p.type = uint8_t{96};
        p.extension = ext;
        p.exthdr = *hex_ptr("BEDE0001CAFEF00D");
        p.marker = true;
        p.mki = mki;
        p.cipherkey = *hex_ptr("000102030405060708090A0B0C0D0E0F");
        p.authkey = *hex_ptr("0114FD6145CCCB367C4061F380B82FE9DF243067");
        p.saltlen = 14u;
        p.salt = *hex_ptr("0F0E0D0C0B0A09080706050403020100");
        p.mkilen = 4u;
        p.mkidata = *hex_ptr("DEADBEEF");
        p.cc = 2u;
        p.csrc = *csrc;
        p.arlen = 64u;
        // The window is built from the string "0000000000000001", and the XML test below expects
        // it written back as the same hex.
        p.arwin = bytes(std::string("0000000000000001"));
        return p;
    }());
}

}  // namespace

// A default record sets icvlen 20, ver 128 and the AES_CTR_SHA1 profile. It holds zeroed keys of
// 16 and 20 bytes and a 4-byte salt. No blksize is written because pad is false.
TEST(Qsrtpsa, DefaultRecordWritesItsDefaults) {
    qsrtpsa r;
    EXPECT_EQ(
        compact_xml_of(r, ENCAP),
        "<security name=\"srtpsa\" dir=\"ENCAP\" mode=\"SRTP\" icvlen=\"20\" seqnum=\"0\" roc=\"0\" "
        "ssrc=\"0\" "
        "ver=\"128\" type=\"0\" pad=\"false\" exthdr=\"\" ext=\"false\" marker=\"false\" "
        "cipher=\"AES_CTR_SHA1\" ckeylen=\"16\" cipherkey=\"00000000000000000000000000000000\" "
        "akeylen=\"20\" "
        "authkey=\"0000000000000000000000000000000000000000\" saltlen=\"4\" salt=\"00000000\" mki=\"false\" "
        "mkilen=\"0\" mkidata=\"\" cc=\"0\" csrc=\"\" arlen=\"0\" arwin=\"\"/>\n");
}

// Which arrays a profile and the two flags let the record keep; the length
// fields stay as given.
TEST(Qsrtpsa, StoringRulesOfTheConstructorsAndCopies) {
    // Each row gives a profile, the two flags, the expected stored sizes of the five arrays and an
    // XML fragment. In the GCM row the auth key is dropped. In the NULL_SRTP row the key and salt
    // are dropped, but the MKI data is kept because mki is true.
    struct row {
        srtpcipher_t cipher;
        bool ext, mki;
        uint32_t key, auth, salt, exthdr, mkidata;
        const char* keys_xml;
    } rows[] = {
        {AES_CTR_SHA1, true, true, 16, 20, 16, 8, 4,
         "ckeylen=\"16\" cipherkey=\"000102030405060708090A0B0C0D0E0F\" akeylen=\"20\" "
         "authkey=\"0114FD6145CCCB367C4061F380B82FE9DF243067\" saltlen=\"14\" "
         "salt=\"0F0E0D0C0B0A09080706050403020100\" mki=\"true\" mkilen=\"4\" mkidata=\"DEADBEEF\""},
        {AEAD_AES_128_GCM, false, false, 16, 0, 16, 0, 0,
         "ckeylen=\"16\" cipherkey=\"000102030405060708090A0B0C0D0E0F\" akeylen=\"0\" authkey=\"\" "
         "saltlen=\"14\" "
         "salt=\"0F0E0D0C0B0A09080706050403020100\" mki=\"false\" mkilen=\"4\" mkidata=\"\""},
        {NULL_SRTP, false, true, 0, 0, 0, 0, 4,
         "ckeylen=\"0\" cipherkey=\"\" akeylen=\"0\" authkey=\"\" saltlen=\"0\" salt=\"\" mki=\"true\" "
         "mkilen=\"4\" "
         "mkidata=\"DEADBEEF\""},
    };
    // Each row is checked twice: on the record built from params, and on a copy built from its
    // shared pointer. Both ways of building must keep the same arrays.
    for (const row& r : rows) {
        auto a = full(r.cipher, r.ext, r.mki);
        qsrtpsa b(a);
        for (qsrtpsa* s : {a.get(), &b}) {
            SCOPED_TRACE(EnumString<srtpcipher_t>::From(r.cipher));
            EXPECT_EQ(s->get_field<bytes>(CIPHERKEY).get_size(), r.key);
            EXPECT_EQ(s->get_field<bytes>(AUTHKEY).get_size(), r.auth);
            EXPECT_EQ(s->get_field<bytes>(SALT).get_size(), r.salt);
            EXPECT_EQ(s->get_field<bytes>(EXTHDR).get_size(), r.exthdr);
            EXPECT_EQ(s->get_field<bytes>(MKIDATA).get_size(), r.mkidata);
            // The length getters return 16, 20 and 14 even where the array was dropped. The XML
            // fragments above still show zero lengths for dropped keys.
            EXPECT_EQ(s->get_field<uint32_t>(CKEYLEN), 16u);
            EXPECT_EQ(s->get_field<uint32_t>(AKEYLEN), 20u);
            EXPECT_EQ(s->get_field<uint32_t>(SALTLEN), 14u);
            const std::string text = compact_xml_of(*s, ENCAP);
            // The whole XML text is streamed on failure, so a mismatch shows which attribute
            // differs.
            EXPECT_NE(text.find(r.keys_xml), std::string::npos) << text;
            EXPECT_NE(
                text.find(r.ext ? "exthdr=\"BEDE0001CAFEF00D\" ext=\"true\"" : "exthdr=\"\" ext=\"false\""),
                std::string::npos)
                << text;
        }
    }
    // A copy made after a flag is cleared drops the array the flag guarded.
    auto a = full(AES_CTR_SHA1, true, true);
    // Clearing the flag and switching to a GCM profile on the source only changes those fields.
    // The source keeps its arrays, but the copy made next applies the rules and drops the
    // extension header and auth key.
    a->set_field<bool>(EXTENSION, false);
    a->set_field<srtpcipher_t>(CIPHER, AEAD_AES_256_GCM);
    qsrtpsa c(a);
    EXPECT_TRUE(c.get_field<bytes>(EXTHDR).empty());
    EXPECT_TRUE(c.get_field<bytes>(AUTHKEY).empty());
    // The source still holds its 20-byte auth key, so set_field never prunes arrays; only building
    // a copy does.
    EXPECT_EQ(a->get_field<bytes>(AUTHKEY).get_size(), 20u);
}

TEST(Qsrtpsa, WordsXmlDirectionAndOwnArrays) {
    auto a = full(AES_CTR_SHA1, false, false);
    // Writing with DECAP also stores that direction in the record, as the next check reads it back
    // through get_field.
    const std::string text = compact_xml_of(*a, DECAP);
    EXPECT_EQ(a->get_field<direction_t>(DIRECTION), DECAP);
    EXPECT_NE(text.find("dir=\"DECAP\""), std::string::npos);
    // Each CSRC word is written as eight hex digits, in array order.
    EXPECT_NE(text.find("cc=\"2\" csrc=\"01020304A0B0C0D0\" arlen=\"64\" arwin=\"0000000000000001\""),
              std::string::npos)
        << text;
    // The ssrc 0x11223344 is written in decimal as 287454020.
    EXPECT_NE(text.find("seqnum=\"7\" roc=\"3\" ssrc=\"287454020\" ver=\"128\" type=\"96\""),
              std::string::npos);
    // Snapshots: changing what a getter returned leaves the record.
    auto key = a->get_field<std::shared_ptr<bytes>>(CIPHERKEY);
    (*key)[0] = 0xFF;
    // The shared-pointer getters hand out a copy, so writing through key or csrc must not reach
    // the record.
    auto csrc = a->get_field<std::shared_ptr<words>>(CSRC);
    (*csrc)[0] = 0;
    EXPECT_EQ(a->get_field<bytes>(CIPHERKEY)[0], 0x00);
    EXPECT_EQ(a->get_field<words>(CSRC)[0], 0x01020304u);
    // Setters copy out of the caller's array.
    auto mine = hex_ptr("AABB");
    // The setter copies the caller's bytes, so zeroing mine afterwards leaves the stored salt
    // starting with 0xAA.
    a->set_field<std::shared_ptr<bytes>>(SALT, mine);
    (*mine)[0] = 0;
    EXPECT_EQ(a->get_field<bytes>(SALT)[0], 0xAA);
}

// Each call uses an accessor type that does not serve the named field. Each call writes one stderr
// line naming the accessor, the type and the field, and leaves the record unchanged.
TEST(Qsrtpsa, UnknownFieldsLeaveTheRecord) {
    qsrtpsa r;
    qvtest::stderr_capture captured;
    auto p = r.get_field<std::shared_ptr<bytes>>(ARWIN);
    const srtpcipher_t c = r.get_field<srtpcipher_t>(SEQNUM);
    r.set_field<uint16_t>(ROC, 9);
    const protocol_t m = r.get_field<protocol_t>(CIPHER);
    auto w = r.get_field<std::shared_ptr<words>>(SSRC);
    EXPECT_EQ(
        captured.text(),
        "In qsrtpsa::get_field(field), unknown std::shared_ptr<qarray<uint8_t>> field requested : ARWIN\n"
        "In qsrtpsa::get_field(field), unknown srtpcipher_t field requested : SEQNUM\n"
        "In qsrtpsa::set_field(field, uint16_t), unknown field requested : ROC\n"
        "In qsrtpsa::get_field(field), unknown protocol_t field requested : CIPHER\n"
        "In qsrtpsa::get_field(field), unknown std::shared_ptr<qarray<uint32_t>> field requested : SSRC\n");
    // ASSERT stops the test before dereferencing a null fallback pointer. The fallback is expected
    // to be a non-null empty array.
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->empty());
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->empty());
    // The fallbacks for enum types are AES_CTR_SHA1 and SRTP, which are the same values a default
    // record holds.
    EXPECT_EQ(c, AES_CTR_SHA1);
    EXPECT_EQ(m, SRTP);
    // The uint16_t write to ROC was refused, so ROC keeps its default of 0.
    EXPECT_EQ(r.get_field<uint32_t>(ROC), 0u);
    EXPECT_EQ(r.get_field<bytes>(ARWIN).get_size(), 0u);
}

// A record that pads carries its block size right after the flag; one that
// does not pad never reads it and writes no block size.
TEST(Qsrtpsa, APaddingRecordWritesItsBlockSize) {
    auto a = full(AEAD_AES_128_GCM, false, false);
    EXPECT_NE(compact_xml_of(*a, ENCAP).find("pad=\"false\" exthdr=\"\""), std::string::npos);
    a->set_field<bool>(PADDING, true);
    // A block size of 0 is still written, so only the pad flag decides whether blksize appears.
    a->set_field<uint32_t>(BLKSIZE, 0);
    EXPECT_NE(compact_xml_of(*a, ENCAP).find("pad=\"true\" blksize=\"0\" exthdr=\"\""), std::string::npos);
    a->set_field<uint32_t>(BLKSIZE, 24);
    EXPECT_NE(compact_xml_of(*a, ENCAP).find("pad=\"true\" blksize=\"24\" exthdr=\"\""), std::string::npos);
}

// Every record's field table hands out its fallback array anew: an array one
// caller fills never shows up in another record's answer.
TEST(Qsrtpsa, AnUnservedSharedArrayIsANewEmptyArrayEachTime) {
    qvtest::expect_fresh_shared_fallback<qsrtpsa>(PN, PN);
}

// Which fields each accessor type reaches (the window not in the shared
// form), with every other identifier's line and fallback; copies hand their
// arrays on tagged BIG.
TEST(Qsrtpsa, EveryAccessorReachesItsFieldsAndReportsEveryOther) {
    using qvtest::expect_reach;
    using bytes_ptr = std::shared_ptr<bytes>;
    using words_ptr = std::shared_ptr<words>;
    // PADDING is set so that blksize shows up in the XML, letting a change to BLKSIZE be seen
    // there.
    auto a = full(AES_CTR_SHA1, true, true);
    a->set_field<bool>(PADDING, true);
    qsrtpsa& r = *a;
    // Rewrites the record's XML on every call, so each expect_reach can compare the text before
    // and after its accesses.
    const auto x = [&] { return compact_xml_of(r, ENCAP); };
    // Builds the two expected message prefixes: the getter line names the requested type g, and
    // the setter line names the value type t.
    const auto texts = [](std::string t, std::string g) -> qvtest::accessor_texts {
        return {"In qsrtpsa::get_field(field), unknown " + g + " field requested : ",
                "In qsrtpsa::set_field(field, " + t + "), unknown field requested : "};
    };
    const auto same = [&](std::string t) { return texts(t, t); };
    // Each call passes the fields the getter serves, the fields the setter serves, the message
    // prefixes and the fallback that every other field must return.
    expect_reach<direction_t>(r, {DIRECTION}, {DIRECTION}, same("direction_t"), ENCAP, x);
    expect_reach<protocol_t>(r, {MODE}, {MODE}, same("protocol_t"), SRTP, x);
    expect_reach<srtpcipher_t>(r, {CIPHER}, {CIPHER}, same("srtpcipher_t"), AES_CTR_SHA1, x);
    expect_reach<bool>(r, {EXTENSION, PADDING, MARKER, MKI}, {EXTENSION, PADDING, MARKER, MKI}, same("bool"),
                       false, x);
    expect_reach<uint8_t>(r, {VERSION, TYPE}, {VERSION, TYPE}, same("uint8_t"), uint8_t{0}, x);
    expect_reach<uint16_t>(r, {SEQNUM}, {SEQNUM}, same("uint16_t"), uint16_t{0}, x);
    const std::set<field_t> u32 = {ARLEN, CKEYLEN, AKEYLEN, SALTLEN, ICVLEN, CC, ROC, SSRC, BLKSIZE, MKILEN};
    expect_reach<uint32_t>(r, u32, u32, same("uint32_t"), 0u, x);
    const std::set<field_t> arrays = {ARWIN, CIPHERKEY, AUTHKEY, SALT, EXTHDR, MKIDATA};
    // ARWIN is reachable as a plain byte array but is left out of the shared set below.
    expect_reach<bytes>(r, arrays, arrays, same("qarray<uint8_t>"), bytes(), x);
    const std::set<field_t> shared = {CIPHERKEY, AUTHKEY, SALT, EXTHDR, MKIDATA};
    expect_reach<bytes_ptr>(r, shared, shared, same("std::shared_ptr<qarray<uint8_t>>"), bytes_ptr(), x);
    expect_reach<words>(r, {CSRC}, {CSRC}, same("qarray<uint32_t>"), words(), x);
    expect_reach<words_ptr>(r, {CSRC}, {CSRC}, same("std::shared_ptr<qarray<uint32_t>>"), words_ptr(), x);

    // An array tagged LITTLE keeps its tag in the record (the shared form reads
    // it back in order); a copy holds the same bytes tagged BIG.
    for (field_t f : shared) r.set_field<bytes>(f, bytes(std::string("0102"), LITTLE));
    words csrc(2, LITTLE), as_given(2);
    as_given[0] = csrc[0] = 0x01020304;
    as_given[1] = csrc[1] = 0x05060708;
    r.set_field<words>(CSRC, csrc);
    // The copy is made after the LITTLE arrays are stored, so it shows how copying carries the
    // tag.
    qsrtpsa copy(a);
    std::string written = x();
    // The record writes its LITTLE CSRC with the bytes reversed, while the copy writes them in
    // order. Apart from that, the two XML texts must match exactly.
    const std::string reversed = "csrc=\"0807060504030201\"", in_order = "csrc=\"0102030405060708\"";
    ASSERT_NE(written.find(reversed), std::string::npos) << written;
    EXPECT_EQ(compact_xml_of(copy, ENCAP),
              written.replace(written.find(reversed), reversed.size(), in_order));
    for (field_t f : shared) {
        // The record's shared form reads the bytes back as "0102", while the copy's, tagged BIG,
        // reads "0201".
        EXPECT_EQ(r.get_field<bytes_ptr>(f)->to_string(false, 0, false), "0102");
        EXPECT_EQ(copy.get_field<bytes_ptr>(f)->to_string(false, 0, false), "0201");
    }
    // The record's CSRC differs from the same words tagged BIG, while the copy's equals them.
    EXPECT_NE(*r.get_field<words_ptr>(CSRC), as_given);
    EXPECT_EQ(*copy.get_field<words_ptr>(CSRC), as_given);
}
