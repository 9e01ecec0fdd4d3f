// WiMAX record: defaults, unknown-field lines, the key written with or without EC,
// copies and the XML element.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "field_reach_sweep.h"
#include "qwimaxsa.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::compact_xml_of;

namespace {

using bytes = qarray<uint8_t>;

// Sets every field away from its default, with EC chosen by the caller. The two records built here
// differ only in ec; both hold the 16-byte key and an 8-byte window with arlen 64.
std::shared_ptr<qwimaxsa> full(bool ec) {
    auto key = std::make_shared<bytes>(std::string("00112233445566778899AABBCCDDEEFF"));
    return std::make_shared<qwimaxsa>([&] {
        qwimaxsa::params p;
        p.mode = OFDMA;
        p.cipher = SM4_CCM;
        p.type = uint8_t{0x2A};
        p.eks = uint8_t{2};
        p.fid = uint8_t{5};
        p.cid = uint16_t{0x1234};
        p.pn = 7u;
        p.cipherkey = *key;
        p.arlen = 64u;
        p.arwin = bytes(std::string("0000000000000001"));
        p.eh = true;
        p.ec = ec;
        p.esf = true;
        p.ci = false;
        return p;
    }());
}

}  // namespace

TEST(Qwimaxsa, DefaultRecordWritesItsDefaults) {
    qwimaxsa r;
    // Defaults include fid 1, EC and CI on, ckeylen 16, and an empty window with arlen 0.
    EXPECT_EQ(
        compact_xml_of(r, ENCAP),
        "<security name=\"wimaxsa\" dir=\"ENCAP\" mode=\"OFDM\" cipher=\"AES_CCM\" type=\"0\" eks=\"0\" "
        "fid=\"1\" cid=\"0\" pn=\"0\" eh=\"false\" ht=\"false\" ec=\"true\" esf=\"false\" ci=\"true\" "
        "ckeylen=\"16\" cipherkey=\"00000000000000000000000000000000\" arlen=\"0\" arwin=\"\"/>\n");
}

// An authentication-only record is written with its key as well: its PDUs
// carry an ICV, so the record read back from a file must still hold the key.
TEST(Qwimaxsa, KeyIsWrittenWithAndWithoutEncryption) {
    auto on = full(true), off = full(false);
    // Numbers are written in decimal: type 0x2A as 42 and cid 0x1234 as 4660.
    EXPECT_EQ(
        compact_xml_of(*on, DECAP),
        "<security name=\"wimaxsa\" dir=\"DECAP\" mode=\"OFDMA\" cipher=\"SM4_CCM\" type=\"42\" eks=\"2\" "
        "fid=\"5\" cid=\"4660\" pn=\"7\" eh=\"true\" ht=\"false\" ec=\"true\" esf=\"true\" ci=\"false\" "
        "ckeylen=\"16\" cipherkey=\"00112233445566778899AABBCCDDEEFF\" arlen=\"64\" "
        "arwin=\"0000000000000001\"/>\n");
    EXPECT_EQ(on->get_field<direction_t>(DIRECTION), DECAP);
    const std::string s = compact_xml_of(*off, ENCAP);
    EXPECT_NE(
        s.find("ec=\"false\" esf=\"true\" ci=\"false\" ckeylen=\"16\" "
               "cipherkey=\"00112233445566778899AABBCCDDEEFF\" arlen=\"64\" arwin=\"0000000000000001\""),
        std::string::npos)
        << s;
}

TEST(Qwimaxsa, UnknownFieldsAreReportedAndChangeNothing) {
    qwimaxsa r;
    const std::string err = qvtest::stderr_of([&] {
        // An accessor whose type reaches no such field prints a line with the type but not the
        // field name. It returns a fallback: AES_GCM for cipher_t, and 0 for uint32_t on CID.
        EXPECT_EQ(r.get_field<cipher_t>(PN), AES_GCM);
        EXPECT_EQ(r.get_field<uint32_t>(CID), 0u);
        // PN takes uint32_t and the shared form does not reach ARWIN, so both sets are refused.
        // The shared getter's line for ARWIN has a prefix unlike the others.
        r.set_field<uint16_t>(PN, 9);
        r.set_field<std::shared_ptr<bytes>>(ARWIN, std::make_shared<bytes>(std::string("FF")));
        EXPECT_TRUE(r.get_field<std::shared_ptr<bytes>>(ARWIN)->empty());
        r.set_field<bytes>(CID, bytes(2));
    });
    EXPECT_EQ(err,
              "In qwimaxsa::qwimaxsa::get_field(field), unknown cipher_t field requested\n"
              "In qwimaxsa::qwimaxsa::get_field(field), unknown uint32_t field requested\n"
              "In qwimaxsa::qwimaxsa::set_field(field, uint16_t), unknown uint16_t field requested\n"
              "In qwimaxsa::qwimaxsa::set_field(field, std::shared_ptr<qarray<uint8_t>>), unknown "
              "std::shared_ptr<qarray<uint8_t>> field requested\n"
              "In qwimaxsa::get_field(field), unknown std::shared_ptr<qarray<uint8_t>> field requested\n"
              "In qwimaxsa::set_field(field, qarray<uint8_t>), unknown qarray<uint8_t> field requested\n");
    // Nothing refused was stored: PN is still 0, and the window is still empty despite the FF
    // given through the shared setter.
    EXPECT_EQ(r.get_field<uint32_t>(PN), 0u);
    EXPECT_EQ(r.get_field<bytes>(ARWIN).get_size(), 0u);
}

TEST(Qwimaxsa, FieldsAndKeyThroughBothSetters) {
    qwimaxsa r;
    r.set_field<uint8_t>(FID, 0x1F);
    EXPECT_EQ(r.get_field<uint8_t>(FID), 0x1F);
    // Both key setters store what they receive whatever its length, 2 or 3 bytes here, and each
    // getter form returns it.
    r.set_field<bytes>(CIPHERKEY, bytes(std::string("0102")));
    EXPECT_EQ(r.get_field<bytes>(CIPHERKEY), bytes(std::string("0102")));
    r.set_field<std::shared_ptr<bytes>>(CIPHERKEY, std::make_shared<bytes>(std::string("030405")));
    EXPECT_EQ(*r.get_field<std::shared_ptr<bytes>>(CIPHERKEY), bytes(std::string("030405")));
    // Each flag is flipped from its default, so EH goes from false to true and EC from true to
    // false.
    for (field_t f : {EH, HT, EC, ESF, CI}) {
        r.set_field<bool>(f, !r.get_field<bool>(f));
    }
    EXPECT_TRUE(r.get_field<bool>(EH));
    EXPECT_FALSE(r.get_field<bool>(EC));
}

TEST(Qwimaxsa, CopiesAreIndependent) {
    auto a = full(true);
    // Constructing from the shared pointer gives a separate record. Later writes to b's PN, key
    // and window leave a's values intact.
    auto b = std::make_shared<qwimaxsa>(a);
    EXPECT_EQ(compact_xml_of(*a, ENCAP), compact_xml_of(*b, ENCAP));
    b->set_field<uint32_t>(PN, 99);
    b->set_field<bytes>(CIPHERKEY, bytes(16));
    b->set_field<bytes>(ARWIN, bytes(8));
    EXPECT_EQ(a->get_field<uint32_t>(PN), 7u);
    EXPECT_EQ(a->get_field<bytes>(CIPHERKEY), bytes(std::string("00112233445566778899AABBCCDDEEFF")));
    EXPECT_EQ(a->get_field<bytes>(ARWIN), bytes(std::string("0000000000000001")));
    // A window given tagged LITTLE is stored in its BIG form.
    bytes little(std::string("0100000000000000"));
    little.set_endian(LITTLE);
    qwimaxsa c([&] {
        qwimaxsa::params p;
        p.cipherkey = {};
        p.arlen = 64;
        p.arwin = little;
        return p;
    }());
    // The little-endian 0100000000000000 comes back reversed as 0000000000000001.
    EXPECT_EQ(c.get_field<bytes>(ARWIN), bytes(std::string("0000000000000001")));
}

TEST(Qwimaxsa, AnUnservedSharedArrayIsANewEmptyArrayEachTime) {
    qvtest::expect_fresh_shared_fallback<qwimaxsa>(ARWIN, PN);
}
