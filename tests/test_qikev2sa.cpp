// IKEv2 name tables and the IKEv2 record: table sizes and round trips, default
// XML, the transform-dependent attributes, copies, tags and refused fields.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hex.h"
#include "qenums.h"  // every other table in the same namespace: a clash of names would not compile
#include "qikev2sa.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::hex;
using qvtest::xml_of;

namespace {

using bytes = qarray<uint8_t>;

// A plain substring test; the XML checks below pass a run of several attributes, so a match also
// shows that they sit next to each other in that order.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads every field of `ids` through T and writes it back: what that prints.
template <class T>
std::string round_trip(qikev2sa& r, std::initializer_list<field_t> ids) {
    // An empty capture means every field in ids was accepted by both get_field<T> and set_field<T>
    // for this T.
    return qvtest::stderr_of([&] {
        // Writing back the value just read leaves an accepted field as it was, so later checks on
        // the same record still see its defaults.
        for (field_t f : ids) r.set_field<T>(f, r.get_field<T>(f));
    });
}

// One table seen through int32_t.
struct Table {
    // Label for SCOPED_TRACE, since the lambdas below hide which enum type is under test.
    const char* name;
    // Expected number of distinct names in the enum's map, reserved and unassigned placeholders
    // included.
    size_t size;
    std::vector<std::pair<int32_t, std::string>> rows;  // spot rows, including reserved ones
    // Values whose lookup must give the empty string.
    std::vector<int32_t> unnamed;
    // The three function members erase the enum type, so tables of five different enums fit in one
    // vector and go through one loop.
    std::function<std::string(int32_t)> from;
    std::function<std::map<std::string, int32_t>()> entries;
    std::function<bool(int32_t&, const std::string&)> to;
};

// Wraps EnumString<E> in lambdas that convert through int32_t.
template <class E>
Table table(const char* name, size_t size, std::vector<std::pair<int32_t, std::string>> rows,
            std::vector<int32_t> unnamed) {
    // The function members start null here because aggregate initialisation needs a value for
    // each; they are filled just below.
    Table t{name, size, std::move(rows), std::move(unnamed), nullptr, nullptr, nullptr};
    t.from = [](int32_t v) { return EnumString<E>::From(static_cast<E>(v)); };
    t.entries = [] {
        std::map<std::string, int32_t> m;
        // Copies the map into a std::map keyed by name, where emplace keeps only the first value
        // of a repeated name, so a duplicate would show up as a short size.
        for (const auto& [n, v] : EnumString<E>::GetMap()) m.emplace(n, v);
        return m;
    };
    t.to = [](int32_t& v, const std::string& s) {
        // Seeds e with the caller's value so that v gets back whatever e holds after To, whether
        // or not To wrote it.
        E e = static_cast<E>(v);
        const bool ok = EnumString<E>::To(e, s);
        // v is copied back even when To fails; callers judge success by the returned flag.
        v = e;
        return ok;
    };
    return t;
}

}  // namespace

TEST(IkeTables, SizesRowsAndRoundTrip) {
    // Unnamed values sit just outside or between the named ranges: for payloads, 1, 17 and 32 lie
    // in the gap below PYLD_SA = 33, and 55 is one past PYLD_PS = 54.
    const std::vector<Table> tables = {
        table<ike_pyld_t>("ike_pyld_t", 23,
                          {{0, "PYLD_NONE"}, {33, "PYLD_SA"}, {40, "PYLD_NINR"}, {54, "PYLD_PS"}},
                          {1, 17, 32, 55, 255}),
        table<encr_id_t>("encr_id_t", 31,
                         {{1, "ENCR_DES_IV64"},
                          {10, "ENCR_RSVD1"},
                          {12, "ENCR_AES_CBC"},
                          {17, "ENCR_UNASSIGNED"},
                          {22, "ENCR_RSVD_AES_XTS"},
                          {31, "ENCR_CHACHA20_POLY1305_IIV"}},
                         {0, 32}),
        table<integ_id_t>("integ_id_t", 15,
                          {{0, "AUTH_NONE"}, {5, "AUTH_AES_XCBC_96"}, {14, "AUTH_HMAC_SHA2_512_256"}}, {15}),
        table<dh_id_t>("dh_id_t", 33,
                       {{0, "DH_NONE"},
                        {3, "DH_RSVD3"},
                        {6, "DH_UNASSIGNED6"},
                        {13, "DH_UNASSIGNED13"},
                        {15, "DH_MODP_3072"},
                        {32, "DH_CURVE_448"}},
                       {33}),
        table<auth_method_t>("auth_method_t", 14,
                             {{1, "AUTH_RSA"},
                              {8, "AUTH_UNASSIGNED8"},
                              {11, "AUTH_ECDSA_P512"},
                              {14, "AUTH_DIGITAL_SIGNATURE"}},
                             {0, 15}),
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        // A value lookup first: the table is complete whichever operation comes first.
        for (const auto& [value, name] : t.rows) EXPECT_EQ(t.from(value), name);
        // A value without a name must give the empty string, not a neighbouring name.
        for (int32_t v : t.unnamed) EXPECT_EQ(t.from(v), "") << v;
        const auto all = t.entries();
        // With no duplicates, the size is the count of names; encr_id_t has 31 names for values 1
        // to 31, with 0 and 32 unnamed.
        EXPECT_EQ(all.size(), t.size);
        for (const auto& [name, value] : all) {
            EXPECT_EQ(t.from(value), name);
            // Starts at -1, which no table names, so a to() that returned true without writing
            // would leave -1 and fail the next check.
            int32_t v = -1;
            EXPECT_TRUE(t.to(v, name));
            EXPECT_EQ(v, value);
        }
    }
}

TEST(IkeTables, EveryValueUpToTheLastIsNamedWhereTheRegistryIsDense) {
    // encr 1..31, integ 0..14, dh 0..32, auth 1..14 have no gaps; payloads jump from 0 to 33.
    for (int v = 1; v <= 31; ++v) EXPECT_NE(EnumString<encr_id_t>::From(encr_id_t(v)), "") << v;
    for (int v = 0; v <= 32; ++v) EXPECT_NE(EnumString<dh_id_t>::From(dh_id_t(v)), "") << v;
    // EXPECT_EQ against the empty string is the reverse of the two loops above: here any name is
    // an error.
    for (int v = 1; v <= 32; ++v) EXPECT_EQ(EnumString<ike_pyld_t>::From(ike_pyld_t(v)), "") << v;
}

TEST(IkeRecord, DefaultXml) {
    qikev2sa sa;
    // The expected string pins the attribute order as well as the values; with ENCR_AES_CBC the
    // salt is written as saltlen and salt rather than SKsi and SKsr.
    EXPECT_EQ(
        xml_of(sa, DECAP),
        "<security name=\"ikev2sa\" dir=\"DECAP\" connection=\"NOCONNECTION\" nxtpyld=\"PYLD_SA\" "
        "majorev=\"2\" minorev=\"0\" flags=\"8\" msgid_init=\"0\" msgid_resp=\"0\" SPIi=\"\" SPIr=\"\" "
        "Ni=\"\" Nr=\"\" SKd=\"\" encr=\"ENCR_AES_CBC\" ckeylen=\"16\" SKei=\"\" SKer=\"\" "
        "integ=\"AUTH_NONE\" akeylen=\"0\" SKai=\"\" SKar=\"\" ivlen=\"16\" iv=\"\" saltlen=\"0\" salt=\"\" "
        "prf=\"PRF_HMAC_SHA2_256\" prflen=\"32\" SKpi=\"\" SKpr=\"\" ikeauth=\"AUTH_RSA\" "
        "dh=\"DH_MODP_3072\" icvlen=\"12\" arlen=\"0\"/>\n");
    // The direction written is kept.
    EXPECT_EQ(sa.get_field<direction_t>(DIRECTION), DECAP);
    // The exchange is not among the XML attributes, so its default is checked by reading the
    // field.
    EXPECT_EQ(sa.get_field<exchg_t>(EXCHG), 34);
}

TEST(IkeRecord, AttributesFollowTheTransforms) {
    qikev2sa sa;
    sa.set_field<bytes>(SKei, hex("0102"));
    sa.set_field<bytes>(SKer, hex("0304"));
    sa.set_field<bytes>(SKsi, hex("A1"));
    sa.set_field<bytes>(SKsr, hex("B2"));
    sa.set_field<bytes>(SKai, hex("C3"));
    // Nonzero lengths let the checks below tell a stored length apart from the zero the XML writes
    // for the current transform.
    sa.set_field<uint32_t>(SALTLEN, 4);
    sa.set_field<uint32_t>(AKEYLEN, 20);

    // With ENCR_NULL, ckeylen is written as 0 and the cipher keys as empty even though SKei and
    // SKer hold bytes; under AUTH_NONE the same happens to akeylen 20 and SKai.
    sa.set_field<encr_id_t>(CIPHER, ENCR_NULL);
    std::string text = xml_of(sa, ENCAP);
    EXPECT_TRUE(has(text, "encr=\"ENCR_NULL\" ckeylen=\"0\" SKei=\"\" SKer=\"\""));
    EXPECT_TRUE(has(text, "saltlen=\"4\" SKsi=\"A1\" SKsr=\"B2\""));
    EXPECT_TRUE(has(text, "integ=\"AUTH_NONE\" akeylen=\"0\" SKai=\"\" SKar=\"\""));

    // Switching to AES-GCM-16 and HMAC-SHA1-96 brings back ckeylen 16, both cipher keys, akeylen
    // 20 and SKai, so the XML hides these values but does not clear them.
    sa.set_field<encr_id_t>(CIPHER, ENCR_AES_GCM_16);
    sa.set_field<integ_id_t>(INTEG, AUTH_HMAC_SHA1_96);
    text = xml_of(sa, ENCAP);
    EXPECT_TRUE(has(text, "ckeylen=\"16\" SKei=\"0102\" SKer=\"0304\""));
    EXPECT_TRUE(has(text, "saltlen=\"4\" SKsi=\"A1\" SKsr=\"B2\""));
    // SKar is empty because it was never set.
    EXPECT_TRUE(has(text, "integ=\"AUTH_HMAC_SHA1_96\" akeylen=\"20\" SKai=\"C3\" SKar=\"\""));

    // ENCR_3DES writes saltlen 0 and an empty salt although SALTLEN holds 4, and leaves out SKsi
    // and SKsr.
    sa.set_field<encr_id_t>(CIPHER, ENCR_3DES);
    text = xml_of(sa, ENCAP);
    EXPECT_TRUE(has(text, "saltlen=\"0\" salt=\"\" prf="));
    EXPECT_FALSE(has(text, "SKsi"));

    // A transform without a name: empty attribute, treated as one with a salt.
    sa.set_field<encr_id_t>(CIPHER, encr_id_t(0));
    text = xml_of(sa, ENCAP);
    EXPECT_TRUE(has(text, "encr=\"\" ckeylen=\"16\""));
    EXPECT_TRUE(has(text, "SKsi=\"A1\""));
    // The record still ends with arlen, so a transform without a name does not cut the attribute
    // list short.
    EXPECT_TRUE(has(text, "arlen=\"0\"/>"));
}

TEST(IkeRecord, TagsOfArrays) {
    const bytes little = hex("010203", LITTLE);
    qikev2sa sa;
    sa.set_field<bytes>(Ni, little);
    // get_field gives a BIG-tagged array that compares equal to hex("010203"), while the
    // constructor path below gives 030201 for the same input.
    const bytes got = sa.get_field<bytes>(Ni);
    EXPECT_EQ(got, hex("010203"));
    EXPECT_EQ(got.get_endian(), BIG);

    // The full constructor stores a LITTLE array reversed.
    qikev2sa::params p;
    // Most values differ from the default XML, for example flags 0x20 against 8 and
    // PRF_AES128_CMAC against PRF_HMAC_SHA2_256, so a getter that returned the default would fail.
    p.direction = DECAP;
    p.connection = "cnx";
    p.exchange = EXCHG_IKE_AUTH;
    p.nxtpyld = PYLD_SK;
    p.minor_version = 1;
    p.flags = 0x20;
    p.msgid_init = 5;
    p.msgid_resp = 6;
    p.spi_i = hex("11");
    p.spi_r = hex("22");
    p.nonce_i = little;
    p.cipher = ENCR_AES_GCM_16;
    p.ckeylen = 32;
    p.ivlen = 8;
    p.saltlen = 4;
    p.integ = AUTH_HMAC_SHA2_256_128;
    p.akeylen = 32;
    p.icvlen = 16;
    p.prf = PRF_AES128_CMAC;
    p.prflen = 16;
    p.dh = DH_ECP_256;
    p.ikeauth = AUTH_PSK;
    p.arlen = 64;
    qikev2sa full(p);
    EXPECT_EQ(full.get_field<bytes>(Ni), hex("030201"));
    EXPECT_EQ(full.get_field<std::string>(IKECNXT), "cnx");
    EXPECT_EQ(full.get_field<exchg_t>(EXCHG), EXCHG_IKE_AUTH);
    EXPECT_EQ(full.get_field<uint8_t>(FLAGS), 0x20);
    EXPECT_EQ(full.get_field<uint32_t>(MSGIDRESP), 6u);
    EXPECT_EQ(full.get_field<uint32_t>(IVLEN), 8u);
    EXPECT_EQ(full.get_field<uint32_t>(SALTLEN), 4u);
    EXPECT_EQ(full.get_field<uint32_t>(ICVLEN), 16u);
    EXPECT_EQ(full.get_field<prf_id_t>(PRF), PRF_AES128_CMAC);
    EXPECT_EQ(full.get_field<uint32_t>(ARLEN), 64u);
}

TEST(IkeRecord, CopiesLeaveTheWindowBehind) {
    auto sa = std::make_shared<qikev2sa>();
    // A non-empty window lets both copies be seen to start with an empty one.
    sa->set_field<bytes>(ARWIN, hex("FFFF"));
    sa->set_field<bytes>(SKd, hex("0A0B", LITTLE));
    sa->set_field<dh_id_t>(DH, DH_CURVE_25519);
    sa->set_field<std::string>(IKECNXT, "peer");
    // Covers the copy from a record and the construction from a shared pointer; raw new lets both
    // fit in one initializer list, and each is deleted at the end of its turn.
    for (qikev2sa* copy : {new qikev2sa(*sa), new qikev2sa(sa)}) {
        EXPECT_TRUE(copy->get_field<bytes>(ARWIN).empty());
        // Both copies read SKd back as 0A0B, the byte order set_field was given.
        EXPECT_EQ(copy->get_field<bytes>(SKd), hex("0A0B"));
        EXPECT_EQ(copy->get_field<dh_id_t>(DH), DH_CURVE_25519);
        EXPECT_EQ(copy->get_field<std::string>(IKECNXT), "peer");
        // The XML still matches although the windows differ, so ARWIN is not one of the written
        // attributes.
        EXPECT_EQ(xml_of(*copy, ENCAP), xml_of(*sa, ENCAP));
        delete copy;
    }
}

TEST(IkeRecord, RefusedFields) {
    qikev2sa sa;
    // Snapshot taken before the refused calls; the comparison at the end shows that none of them
    // changed the record.
    const std::string before = xml_of(sa, ENCAP);
    const std::string err = qvtest::stderr_of([&] {
        EXPECT_EQ(sa.get_field<uint32_t>(CIPHER), 0u);
        EXPECT_EQ(sa.get_field<dh_id_t>(PRF), DH_NONE);
        sa.set_field<uint8_t>(ARLEN, 5);
        EXPECT_EQ(sa.get_field<prf_id_t>(DH), PRF_HMAC_MD5);
        EXPECT_EQ(sa.get_field<ike_pyld_t>(FLAGS), PYLD_SA);
        EXPECT_TRUE(sa.get_field<bytes>(IKECNXT).empty());
        sa.set_field<std::string>(SKd, "x");
    });
    // The prefixes vary from call to call ("get_field()", "get_field(field)", "get_field(field,
    // ike_pyld_t)"), so the whole text is compared, and the lines come in call order.
    EXPECT_EQ(err,
              "In qikev2sa::get_field(), unknown uint32_t field requested : CIPHER\n"
              "In qikev2sa::get_field(field), unknown dh_id_t field requested : PRF\n"
              "In qikev2sa::set_field(field, uint8_t), unknown uint8_t field requested : ARLEN\n"
              "In qikev2sa::get_field(field), unknown prf_id_t field requested : DH\n"
              "In qikev2sa::get_field(field, ike_pyld_t), unknown ike_pyld_t field requested : FLAGS\n"
              "In qikev2sa::get_field(), unknown qarray<uint8_t> field requested : IKECNXT\n"
              "In qikev2sa::set_field(field, std::string), unknown std::string field requested : SKd\n");
    EXPECT_EQ(xml_of(sa, ENCAP), before);
}

TEST(IkeRecord, FieldsEachTypeServesAndTheLinesOfTheOthers) {
    qikev2sa sa;
    EXPECT_EQ(round_trip<direction_t>(sa, {DIRECTION}), "");
    EXPECT_EQ(round_trip<exchg_t>(sa, {EXCHG}), "");
    EXPECT_EQ(round_trip<ike_pyld_t>(sa, {NXTPYLD}), "");
    EXPECT_EQ(round_trip<encr_id_t>(sa, {CIPHER}), "");
    EXPECT_EQ(round_trip<integ_id_t>(sa, {INTEG}), "");
    EXPECT_EQ(round_trip<prf_id_t>(sa, {PRF}), "");
    EXPECT_EQ(round_trip<dh_id_t>(sa, {DH}), "");
    EXPECT_EQ(round_trip<auth_method_t>(sa, {IKEAUTH}), "");
    EXPECT_EQ(round_trip<uint8_t>(sa, {MAJOR_VERSION, MINOR_VERSION, FLAGS}), "");
    EXPECT_EQ(round_trip<uint32_t>(
                  sa, {ARLEN, CKEYLEN, AKEYLEN, PRFLEN, IVLEN, SALTLEN, ICVLEN, MSGIDINIT, MSGIDRESP}),
              "");
    EXPECT_EQ(round_trip<std::string>(sa, {IKECNXT}), "");
    // ARWIN is served as bytes even though the XML does not show it.
    EXPECT_EQ(round_trip<bytes>(
                  sa, {SPIi, SPIr, Ni, Nr, SKd, SKei, SKer, IV, SKsi, SKsr, SKai, SKar, SKpi, SKpr, ARWIN}),
              "");

    const std::string before = xml_of(sa, ENCAP);
    // The uint8_t getter case below prints the prefix "get_field()" instead, so its line is
    // spelled out in full.
    auto get = [](const std::string& type, const char* field) {
        return "In qikev2sa::get_field(field), unknown " + type + " field requested : " + field + "\n";
    };
    auto set = [](const std::string& type, const char* field) {
        return "In qikev2sa::set_field(field, " + type + "), unknown " + type +
               " field requested : " + field + "\n";
    };
    // Each case pairs a call that uses a field through the wrong type with the exact line it must
    // print.
    struct line_case {
        std::function<void()> call;
        std::string line;
    };
    // Refused getters still return fixed values (ENCAP, EXCHG_IKE_SA_INIT, ENCR_AES_CBC,
    // AUTH_NONE, AUTH_RSA, 0, an empty string), checked inside each call so that a failure points
    // at its case.
    const line_case cases[] = {
        {[&] { EXPECT_EQ(sa.get_field<direction_t>(EXCHG), ENCAP); }, get("direction_t", "EXCHG")},
        {[&] { sa.set_field<direction_t>(EXCHG, DECAP); }, set("direction_t", "EXCHG")},
        {[&] { EXPECT_EQ(sa.get_field<exchg_t>(DIRECTION), EXCHG_IKE_SA_INIT); },
         get("exchg_t", "DIRECTION")},
        {[&] { sa.set_field<exchg_t>(DIRECTION, EXCHG_IKE_AUTH); }, set("exchg_t", "DIRECTION")},
        {[&] { sa.set_field<ike_pyld_t>(FLAGS, PYLD_SK); }, set("ike_pyld_t", "FLAGS")},
        {[&] { EXPECT_EQ(sa.get_field<encr_id_t>(INTEG), ENCR_AES_CBC); }, get("encr_id_t", "INTEG")},
        {[&] { sa.set_field<encr_id_t>(INTEG, ENCR_NULL); }, set("encr_id_t", "INTEG")},
        {[&] { EXPECT_EQ(sa.get_field<integ_id_t>(CIPHER), AUTH_NONE); }, get("integ_id_t", "CIPHER")},
        {[&] { sa.set_field<integ_id_t>(CIPHER, AUTH_HMAC_SHA1_96); }, set("integ_id_t", "CIPHER")},
        {[&] { sa.set_field<prf_id_t>(DH, PRF_AES128_CMAC); }, set("prf_id_t", "DH")},
        {[&] { sa.set_field<dh_id_t>(PRF, DH_ECP_256); }, set("dh_id_t", "PRF")},
        {[&] { EXPECT_EQ(sa.get_field<auth_method_t>(DH), AUTH_RSA); }, get("auth_method_t", "DH")},
        {[&] { sa.set_field<auth_method_t>(DH, AUTH_PSK); }, set("auth_method_t", "DH")},
        {[&] { EXPECT_EQ(sa.get_field<uint8_t>(ARLEN), 0); },
         "In qikev2sa::get_field(), unknown uint8_t field requested : ARLEN\n"},
        {[&] { sa.set_field<uint32_t>(FLAGS, 1); }, set("uint32_t", "FLAGS")},
        {[&] { EXPECT_EQ(sa.get_field<std::string>(SKd), ""); }, get("std::string", "SKd")},
        {[&] { sa.set_field<bytes>(IKECNXT, hex("01")); }, set("qarray<uint8_t>", "IKECNXT")},
    };
    // Each call is captured on its own, so a case that printed nothing or two lines fails by
    // itself.
    for (const auto& c : cases) EXPECT_EQ(qvtest::stderr_of(c.call), c.line);
    // None of the refused setters, such as set_field<encr_id_t>(INTEG, ENCR_NULL), changed what
    // the XML shows.
    EXPECT_EQ(xml_of(sa, ENCAP), before);
}
