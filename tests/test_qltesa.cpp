// LTE record: defaults, the MAC-I length rule, the key rule of the full
// constructor and of copies, unknown-field lines and the XML element.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "field_reach_sweep.h"
#include "qltesa.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::compact_xml_of;

namespace {

using bytes = qarray<uint8_t>;

// Distinct values in every field, so that a swapped argument shows.
std::shared_ptr<qltesa> full(cipher_t cipher, auth_t auth, uint32_t icvlen) {
    // The two keys are the same bytes in reverse order, so a cipher key and auth key swapped
    // anywhere in construction or XML output would show up as a mismatch.
    auto ck = std::make_shared<bytes>(std::string("00112233445566778899AABBCCDDEEFF"));
    auto ak = std::make_shared<bytes>(std::string("FFEEDDCCBBAA99887766554433221100"));
    // The params are filled inside an immediately invoked lambda, so the record is built in one
    // expression; capture by reference lets the lambda read ck and ak.
    return std::make_shared<qltesa>([&] {
        qltesa::params p;
        p.direction = UPLINK;
        p.type = RLC;
        p.cipher = cipher;
        p.auth = auth;
        p.snlen = 12;
        p.datactrl = false;
        p.pollbit = true;
        p.extension = false;
        p.rsn = true;
        p.pdutype = uint8_t{2};
        p.hdrext = uint8_t{1};
        p.pgkindex = uint8_t{3};
        p.sdutype = uint8_t{4};
        p.bearer = uint8_t{5};
        p.lengthind = uint16_t{6};
        p.ptkindent = uint16_t{7};
        p.kdid = uint16_t{8};
        p.seqnum = 9u;
        p.hfni = 10u;
        p.fms = 11u;
        p.nmp = 12u;
        p.hrw = 13u;
        p.fresh = 14u;
        p.icvlen = icvlen;
        p.akeylen = 32u;
        p.bitmaplen = 64u;
        p.sufi = bytes(std::string("AABB"));
        p.bitmap = bytes(std::string("F00F"));
        p.cipherkey = *ck;
        p.authkey = *ak;
        return p;
    }());
}

}  // namespace

// A default record has HFNI 1048575, a 16-byte zero auth key, SNOWE/SNOWA, type LTE and icvlen 4;
// the XML's dir comes from the argument to compact_xml_of, not from the record.
TEST(Qltesa, DefaultRecordWritesItsDefaults) {
    qltesa r;
    EXPECT_EQ(r.get_field<uint32_t>(HFNI), 1048575u);
    EXPECT_EQ(r.get_field<bytes>(AUTHKEY), bytes(16));
    EXPECT_EQ(
        compact_xml_of(r, DOWNLINK),
        "<security name=\"ltesa\" type=\"LTE\" dir=\"DOWNLINK\" cipher=\"SNOWE\" ckeylen=\"16\" "
        "cipherkey=\"00000000000000000000000000000000\" auth=\"SNOWA\" akeylen=\"16\" "
        "authkey=\"00000000000000000000000000000000\" datctrl=\"1\" pdutype=\"0\" poll=\"0\" ext=\"1\" "
        "rsn=\"0\" snlen=\"7\" hdrext=\"0\" lenind=\"0\" seqnum=\"0\" hfni=\"1048575\" sufi=\"\" fms=\"0\" "
        "pgkindex=\"0\" ptkident=\"0\" sdutype=\"0\" kdid=\"0\" nmp=\"0\" hrw=\"0\" bearer=\"0\" "
        "fresh=\"0\" icvlen=\"4\" bitmaplen=\"0\" bitmap=\"\"/>\n");
}

// Each constructor argument lands in its own field (fresh, icvlen and hrw are
// all uint32_t: a swap would be silent).
TEST(Qltesa, FullConstructorStoresEachArgumentInItsField) {
    // The expected XML shows icvlen 8, so the full constructor stores the requested length here.
    auto r = full(AES_CTR, SNOWVA, 8);
    EXPECT_EQ(compact_xml_of(*r, UPLINK),
              "<security name=\"ltesa\" type=\"RLC\" dir=\"UPLINK\" cipher=\"AES_CTR\" ckeylen=\"16\" "
              "cipherkey=\"00112233445566778899AABBCCDDEEFF\" auth=\"SNOWVA\" akeylen=\"32\" "
              "authkey=\"FFEEDDCCBBAA99887766554433221100\" datctrl=\"0\" pdutype=\"2\" poll=\"1\" ext=\"0\" "
              "rsn=\"1\" snlen=\"12\" hdrext=\"1\" lenind=\"6\" seqnum=\"9\" hfni=\"10\" sufi=\"AABB\" "
              "fms=\"11\" pgkindex=\"3\" ptkident=\"7\" sdutype=\"4\" kdid=\"8\" nmp=\"12\" hrw=\"13\" "
              "bearer=\"5\" fresh=\"14\" icvlen=\"8\" bitmaplen=\"64\" bitmap=\"F00F\"/>\n");
    // The copy is made from the shared pointer and must reproduce every attribute of the source's
    // XML.
    qltesa copy(r);
    EXPECT_EQ(compact_xml_of(copy, UPLINK), compact_xml_of(*r, UPLINK));
}

// Cipher key kept unless the cipher is NULL_CIPHER; auth key kept for SNOWA and AES_CMAC and
// dropped for SNOWVA and NULL_AUTH. For example, the SNOWV_GCM/SNOWVA row keeps only the cipher
// key.
TEST(Qltesa, KeysFollowTheAlgorithms) {
    struct row {
        cipher_t cipher;
        auth_t auth;
        bool cipherkey, authkey;
    };
    for (const row& c : {row{NULL_CIPHER, SNOWA, false, true}, row{SNOWV_GCM, SNOWVA, true, false},
                         row{ZUCE, NULL_AUTH, true, false}, row{AES_CTR, AES_CMAC, true, true}}) {
        auto r = full(c.cipher, c.auth, 4);
        // Streaming c.cipher or c.auth on failure names the row that broke.
        EXPECT_EQ(r->get_field<bytes>(CIPHERKEY).empty(), !c.cipherkey) << c.cipher;
        EXPECT_EQ(r->get_field<bytes>(AUTHKEY).empty(), !c.authkey) << c.auth;
        // A copy keeps keys by the source's algorithms, whatever the key fields hold.
        r->set_field<bytes>(CIPHERKEY, bytes(std::string("0102")));
        r->set_field<bytes>(AUTHKEY, bytes(std::string("0304")));
        qltesa copy(r);
        EXPECT_EQ(copy.get_field<bytes>(CIPHERKEY).empty(), !c.cipherkey);
        EXPECT_EQ(copy.get_field<bytes>(AUTHKEY).empty(), !c.authkey);
    }
    // With both algorithms null, the XML shows ckeylen and akeylen as 0 and both keys as empty
    // strings.
    auto plain = full(NULL_CIPHER, NULL_AUTH, 4);
    const std::string s = compact_xml_of(*plain, DOWNLINK);
    EXPECT_NE(s.find("cipher=\"NULL_CIPHER\" ckeylen=\"0\" cipherkey=\"\" auth=\"NULL_AUTH\" akeylen=\"0\" "
                     "authkey=\"\""),
              std::string::npos)
        << s;
}

TEST(Qltesa, MacLengthRuleRefusesAndReports) {
    qltesa r;
    // On a default SNOWE/SNOWA record, 8 is refused through set_field: one stderr line is printed
    // and ICVLEN stays at 4.
    const std::string err = qvtest::stderr_of([&] { r.set_field<uint32_t>(ICVLEN, 8); });
    EXPECT_EQ(err, "In qltesa::qltesa::set_field(field, uint32_t), for field: ICVLEN, incorrect length: 8\n");
    EXPECT_EQ(r.get_field<uint32_t>(ICVLEN), 4u);
    // Unary + turns each captureless lambda into a function pointer, so both share one type in the
    // initializer list. Either SNOWVA auth or a SNOWV_GCM cipher lets 16 through but still refuses
    // 12.
    for (auto setup : {+[](qltesa& x) { x.set_field<auth_t>(AUTH, SNOWVA); },
                       +[](qltesa& x) { x.set_field<cipher_t>(CIPHER, SNOWV_GCM); }}) {
        qltesa s;
        setup(s);
        s.set_field<uint32_t>(ICVLEN, 16);
        EXPECT_EQ(s.get_field<uint32_t>(ICVLEN), 16u);
        // stderr_of is used only to swallow the refusal line.
        qvtest::stderr_of([&] { s.set_field<uint32_t>(ICVLEN, 12); });
        EXPECT_EQ(s.get_field<uint32_t>(ICVLEN), 16u);
    }
    // The capture is opened before full() runs, so it catches the constructor's report. Unlike
    // set_field, the constructor reports length 12 but keeps it.
    qvtest::stderr_capture captured;
    auto kept = full(SNOWE, SNOWA, 12);
    EXPECT_EQ(captured.text(), "In qltesa::qltesa(), for field ICVLEN incorrect length: 12\n");
    EXPECT_EQ(kept->get_field<uint32_t>(ICVLEN), 12u);
}

TEST(Qltesa, UnknownFieldsAreReportedAndChangeNothing) {
    qltesa r;
    const std::string err = qvtest::stderr_of([&] {
        // The wrong-type getters print their line and return a fallback: SNOWE for cipher_t and
        // DOWNLINK for direction_t.
        EXPECT_EQ(r.get_field<cipher_t>(SNLEN), SNOWE);
        EXPECT_EQ(r.get_field<direction_t>(SNLEN), DOWNLINK);
        r.set_field<uint16_t>(SEQNUM, 5);
        // The shared-pointer getter reaches only the two keys. For SUFI it still returns a
        // non-null pointer to an empty array, because get_size is called on it.
        EXPECT_EQ(r.get_field<std::shared_ptr<bytes>>(SUFI)->get_size(), 0u);
    });
    EXPECT_EQ(err,
              "In qltesa::qltesa::get_field(field), unknown cipher_t field requested : SNLEN\n"
              "In qltesa::qltesa::get_field(field), unknown direction_t field requested : SNLEN\n"
              "In qltesa::qltesa::set_field(field, uint16_t), unknown field requested : SEQNUM\n"
              "In qltesa::qltesa::get_field(field, qarray<uint8_t>), unknown field requested : SUFI\n");
    EXPECT_EQ(r.get_field<uint32_t>(SEQNUM), 0u);
}

// Which fields each accessor type reaches (ICVLEN set only to a length the
// algorithms take), with every other identifier's line and fallback; copies
// hand the keys on as held.
TEST(Qltesa, EveryAccessorReachesItsFieldsAndReportsEveryOther) {
    using qvtest::expect_reach;
    using bytes_ptr = std::shared_ptr<bytes>;
    // AES_CTR with AES_CMAC keeps both keys, so the key fields start non-empty. x re-renders the
    // XML after each accessor call.
    auto a = full(AES_CTR, AES_CMAC, 4);
    qltesa& r = *a;
    const auto x = [&] { return compact_xml_of(r, UPLINK); };
    // For t = "int", same builds "In qltesa::qltesa::get_field(field), unknown int field requested
    // : " and the matching set_field prefix; the field name is appended after these.
    const auto same = [](std::string t) -> qvtest::accessor_texts {
        return {"In qltesa::qltesa::get_field(field), unknown " + t + " field requested : ",
                "In qltesa::qltesa::set_field(field, " + t + "), unknown field requested : "};
    };
    expect_reach<direction_t>(r, {DIRECTION}, {DIRECTION}, same("direction_t"), DOWNLINK, x);
    expect_reach<protocol_t>(r, {TYPE}, {TYPE}, same("protocol_t"), LTE, x);
    expect_reach<cipher_t>(r, {CIPHER}, {CIPHER}, same("cipher_t"), SNOWE, x);
    expect_reach<auth_t>(r, {AUTH}, {AUTH}, same("auth_t"), SNOWA, x);
    expect_reach<int>(r, {SNLEN}, {SNLEN}, same("int"), 0, x);
    // Each set lists the fields one accessor type reaches for get and set. CKEYLEN and AKEYLEN are
    // reached as uint32_t.
    const std::set<field_t> flags = {DATACTRL, POLLBIT, EXTENSION, RSN},
                            u8 = {PDUTYPE, HDREXT, PGKINDEX, SDUTYPE, BEARER},
                            u16 = {LENGTHIND, PTKINDENT, KDID},
                            u32 = {SEQNUM, CKEYLEN, AKEYLEN, ICVLEN, HFNI, FMS, BITMAPLEN, NMP, HRW, FRESH},
                            arrays = {SUFI, BITMAP, CIPHERKEY, AUTHKEY};
    expect_reach<bool>(r, flags, flags, same("bool"), false, x);
    expect_reach<uint8_t>(r, u8, u8, same("uint8_t"), uint8_t{0}, x);
    expect_reach<uint16_t>(r, u16, u16, same("uint16_t"), uint16_t{0}, x);
    expect_reach<uint32_t>(r, u32, u32, same("uint32_t"), 0u, x);
    expect_reach<bytes>(r, arrays, arrays, same("qarray<uint8_t>"), bytes(), x);
    // The shared-pointer accessor reaches only CIPHERKEY and AUTHKEY, and its messages name
    // qarray<uint8_t> rather than the pointer type.
    expect_reach<bytes_ptr>(
        r, {CIPHERKEY, AUTHKEY}, {CIPHERKEY, AUTHKEY},
        {"In qltesa::qltesa::get_field(field, qarray<uint8_t>), unknown field requested : ",
         "In qltesa::qltesa::set_field(field, qarray<uint8_t>), unknown field requested : "},
        bytes_ptr(), x);

    // Keys tagged LITTLE keep their tag in the record (the shared form reads
    // them back in order), in a copy too.
    for (field_t f : arrays) r.set_field<bytes>(f, bytes(std::string("0102"), LITTLE));
    // The copy is taken after every array field is tagged LITTLE, and its XML must equal the
    // source's.
    qltesa copy(a);
    EXPECT_EQ(compact_xml_of(copy, UPLINK), x());
    // Read through the shared form with to_string(false, 0, false), each "0102" key comes back as
    // "0102" in both the record and the copy.
    for (field_t f : {CIPHERKEY, AUTHKEY}) {
        EXPECT_EQ(r.get_field<bytes_ptr>(f)->to_string(false, 0, false), "0102");
        EXPECT_EQ(copy.get_field<bytes_ptr>(f)->to_string(false, 0, false), "0102");
    }
}
