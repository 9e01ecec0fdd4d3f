// Integrity record and engine: every algorithm on RFC 4231 test case 2 through
// the engine and back, a tampered ICV, the 3GPP MACs' inputs, field access and XML.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hex.h"
#include "qintegrity.h"
#include "record_xml.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::hex;
using qvtest::xml_of;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

bytes_ptr from(const std::vector<uint8_t>& v) {
    return std::make_shared<bytes>(v.data(), static_cast<uint32_t>(v.size()));
}

std::shared_ptr<qintegritysa> record_of(const qvtest::VectorBlock& tc, direction_t dir) {
    auth_t auth = NONE_AUTH;
    EXPECT_TRUE(EnumString<auth_t>::To(auth, tc.text("auth")));
    if (tc.has("polynomial")) {
        auto sa = std::make_shared<qintegritysa>(
            auth, static_cast<uint32_t>(tc.num("polynomial")), static_cast<uint32_t>(tc.num("width")),
            tc.num("zeroinit") != 0, tc.num("swapin") != 0, tc.num("swapout") != 0, tc.num("compout") != 0);
        sa->set_field<direction_t>(DIRECTION, dir);
        return sa;
    }
    auto key = from(tc.bytes("key")), iv = from(tc.bytes("iv"));
    return std::make_shared<qintegritysa>(auth, key, iv, dir, static_cast<uint32_t>(tc.num("icvlen")), 0, 0);
}

// Reads every field of `ids` through T and writes it back: what that prints.
template <class T>
std::string round_trip(qintegritysa& r, std::initializer_list<field_t> ids) {
    return qvtest::stderr_of([&] {
        for (field_t f : ids) r.set_field<T>(f, r.get_field<T>(f));
    });
}

// Sends data, then receives data followed by the ICV and the same with one ICV
// byte flipped; returns the sent ICV. The 3GPP MACs receive on the link
// direction they were sent on.
std::string check_both_ways(const std::shared_ptr<qintegritysa>& proto, const bytes_ptr& data,
                            direction_t receive = DEC) {
    auto send = std::make_shared<qintegritysa>(*proto);
    qintegrity sender(send);
    EXPECT_EQ(send, nullptr);  // the engine took the record
    auto icv = std::make_shared<bytes>();
    auto in = std::make_shared<bytes>(*data);
    sender.encap_packet(in, icv);
    EXPECT_EQ(sender.get_status(), 0u);
    const uint32_t icvlen = proto->get_field<uint32_t>(ICVLEN);
    EXPECT_EQ(icv->get_size(), icvlen);

    auto packet = std::make_shared<bytes>(*data);
    packet->append(*icv);
    auto recv = std::make_shared<qintegritysa>(*proto);
    recv->set_field<direction_t>(DIRECTION, receive);
    qintegrity receiver(recv);
    auto out = std::make_shared<bytes>();
    receiver.decap_packet(packet, out);
    EXPECT_EQ(receiver.get_status(), 0u);
    EXPECT_EQ(hex(*out), hex(*icv));

    if (icvlen != 0) {
        (*packet)[packet->get_size() - 1] ^= 0x01;
        out = std::make_shared<bytes>(
            bytes(std::string("AABBCCDDEEFF00112233445566778899AABBCCDDEEFF0011223344556677")));
        receiver.decap_packet(packet, out);
        EXPECT_EQ(receiver.get_status(), make_status(INTEGRITY, 6, 276));
        EXPECT_EQ(hex(*out), hex(bytes(icvlen)));  // the whole output replaced by zeros
    }
    return hex(*icv);
}

}  // namespace

// Every algorithm over the data of RFC 4231 test case 2 (the SHA-2 HMACs give
// the RFC's values), encapsulated, decapsulated and tampered with.
TEST(Integrity, EveryAlgorithmOnTestCase2) {
    std::set<int> seen;
    qvtest::stderr_of([&] {  // the mode layer reports the kinds it has no authenticator for
        for (const auto& tc : qvtest::load_vectors("integrity-tc2.txt")) {
            SCOPED_TRACE(tc.where() + " " + tc.text("auth"));
            auto sa = record_of(tc, ENC);
            EXPECT_EQ(check_both_ways(sa, from(tc.bytes("data"))), hex(*from(tc.bytes("icv"))));
            seen.insert(sa->get_field<auth_t>(AUTH));
        }
    });
    // The 3GPP MACs take their own inputs: below.
    seen.insert(SNOWA);
    seen.insert(ZUCA);
    EXPECT_EQ(seen.size(), static_cast<size_t>(NONE_AUTH + 1));
}

// SNOW 3G UIA2 test set 4 (byte-aligned): COUNT, FRESH, the DIRECTION bit of
// DOWNLINK and the length in bits reach the MAC.
TEST(Integrity, SnowAThroughTheEngine) {
    auto tc = qvtest::select(qvtest::load_vectors("snow3g-uia2.txt"), "test_set", "4").at(0);
    ASSERT_EQ(tc.num("length_bits"), 384u);
    ASSERT_EQ(tc.num("direction"), 1u);
    auto key = from(tc.bytes("key")), none = std::make_shared<bytes>();
    auto sa =
        std::make_shared<qintegritysa>(SNOWA, key, none, DOWNLINK, 4, static_cast<uint32_t>(tc.num("count")),
                                       static_cast<uint32_t>(tc.num("fresh")));
    EXPECT_EQ(check_both_ways(sa, from(tc.bytes("msg")), DOWNLINK), hex(*from(tc.bytes("mac"))));
    // UPLINK gives DIRECTION 0 and so another MAC.
    sa->set_field<direction_t>(DIRECTION, UPLINK);
    EXPECT_NE(check_both_ways(sa, from(tc.bytes("msg")), UPLINK), hex(*from(tc.bytes("mac"))));
}

// ZUC integrity: the engine hands over COUNT, FRESH (the bearer), the DIRECTION
// bit and the bit count exactly as a direct EIA3 object gets them.
TEST(Integrity, ZucAInputs) {
    auto key = std::make_shared<bytes>(std::string("C9E6CEC4607C72DB000AEFA88385AB0A"));
    auto none = std::make_shared<bytes>();
    auto data = std::make_shared<bytes>(
        std::string("983B41D47D780C9E1AD11D7EB70391B1DE0B35DA2DC62F83E7B78D6306CA0EA0"));
    for (direction_t dir : {DOWNLINK, UPLINK}) {
        auto sa = std::make_shared<qintegritysa>(ZUCA, key, none, dir, 4, 0xA94059DA, 0x0A);
        const std::string icv = check_both_ways(sa, data, dir);
        qmodes direct(ZUCA, key->get_ptr(), 16, dir == DOWNLINK ? qmodes::ENCRYPT : qmodes::DECRYPT,
                      0xA94059DA, 0x0A);
        direct.ProcessData(data->get_ptr(), data->get_size() * 8);
        bytes mac(4);
        direct.result(mac.get_ptr(), 4);
        EXPECT_EQ(icv, hex(mac));
    }
}

TEST(Integrity, ShortInputAndNoRecord) {
    auto key = std::make_shared<bytes>(std::string("0102")), none = std::make_shared<bytes>();
    auto sa = std::make_shared<qintegritysa>(HMAC_SHA2_256, key, none, DEC, 16, 0, 0);
    qintegrity engine(sa);
    auto in = std::make_shared<bytes>(std::string("010203")), out = std::make_shared<bytes>();
    engine.decap_packet(in, out);
    EXPECT_EQ(engine.get_status(), make_status(INTEGRITY, 6, 276));
    EXPECT_EQ(hex(*out), hex(bytes(16)));
    // Nothing clears a mismatch but the next encapsulation.
    auto good = std::make_shared<bytes>();
    engine.encap_packet(in, good);
    EXPECT_EQ(engine.get_status(), 0u);
    EXPECT_EQ(good->get_size(), 16u);
    // A per-type record without ICV length: nothing written.
    auto sha = std::make_shared<qintegritysa>(SHA256);
    qintegrity hasher(sha);
    auto keep = std::make_shared<bytes>(std::string("AA"));
    hasher.encap_packet(in, keep);
    EXPECT_EQ(hex(*keep), "AA");
    // After get_security the engine has no record and refuses packets.
    std::shared_ptr<qintegritysa> back;
    engine.get_security(back);
    ASSERT_NE(back, nullptr);
    auto none_out = std::make_shared<bytes>();
    engine.encap_packet(in, none_out);
    EXPECT_EQ(none_out->get_size(), 0u);
    EXPECT_EQ(status_error(engine.get_status()), 5u);
}

TEST(IntegrityRecord, DefaultXmlAndConstructors) {
    qintegritysa r;
    EXPECT_EQ(xml_of(r, ENC),
              "<security name=\"integritysa\" dir=\"ENC\" auth=\"SHA1\" polynomial=\"0\" zeroinit=\"false\" "
              "swapin=\"false\" swapout=\"false\" compout=\"false\" count=\"0\" fresh=\"0\" icvlen=\"16\" "
              "authkey=\"\" akeylen=\"0\" iv=\"\" ivlen=\"0\"/>\n");

    qintegritysa crc(CRC32_IEEE);
    EXPECT_EQ(crc.get_field<uint32_t>(POLYNOMIAL), 0x04C11DB7u);
    EXPECT_EQ(crc.get_field<uint32_t>(AKEYLEN), 32u);
    EXPECT_EQ(crc.get_field<uint32_t>(ICVLEN), 4u);
    EXPECT_FALSE(crc.get_field<bool>(ZEROINIT));
    EXPECT_TRUE(crc.get_field<bool>(SWAPIN) && crc.get_field<bool>(SWAPOUT) && crc.get_field<bool>(COMPOUT));
    EXPECT_EQ(qintegritysa(SHA256).get_field<uint32_t>(ICVLEN), 0u);

    struct icvlen_case {
        auth_t auth;
        uint32_t width, icvlen;
    };
    for (const auto& c :
         {icvlen_case{CRC_POLY, 16, 2}, icvlen_case{CRC_POLY, 5, 1}, icvlen_case{CRC_POLY, 17, 3},
          icvlen_case{CRC16, 5, 2}, icvlen_case{CRC24, 8, 3}, icvlen_case{CRC7, 32, 1}}) {
        qintegritysa r2(c.auth, 0x1021, c.width, true, false, false, false);
        EXPECT_EQ(r2.get_field<uint32_t>(ICVLEN), c.icvlen)
            << EnumString<auth_t>::From(c.auth) << " " << c.width;
        EXPECT_EQ(r2.get_field<uint32_t>(AKEYLEN), c.width);
    }

    auto key = std::make_shared<bytes>(20), iv = std::make_shared<bytes>(std::string("0A0B"));
    qintegritysa keyed(AES_GMAC, key, iv, DECAP, 12, 7, 9);
    EXPECT_EQ(keyed.get_field<uint32_t>(AKEYLEN), 20u);
    EXPECT_EQ(keyed.get_field<uint32_t>(IVLEN), 2u);
    keyed.set_field<bytes_ptr>(AUTHKEY, std::make_shared<bytes>(32));
    EXPECT_EQ(keyed.get_field<uint32_t>(AKEYLEN), 20u);  // set by the constructors only
    const std::string xml = xml_of(keyed, ENCAP);
    EXPECT_NE(xml.find("dir=\"ENCAP\" auth=\"AES_GMAC\""), std::string::npos);
    EXPECT_NE(xml.find("akeylen=\"32\" iv=\"0A0B\" ivlen=\"2\""), std::string::npos);
    EXPECT_EQ(keyed.get_field<direction_t>(DIRECTION), DECAP);

    qintegritysa copy(keyed);
    EXPECT_EQ(xml_of(copy, DEC), xml_of(keyed, DEC));
    EXPECT_EQ(copy.get_field<uint32_t>(AKEYLEN), 20u);
}

TEST(IntegrityRecord, UnknownFieldLines) {
    qintegritysa r(HMAC_SHA2_256);
    const std::string before = xml_of(r, ENC);
    struct unknown_case {
        std::function<void()> call;
        std::string line;
    };
    const unknown_case cases[] = {
        {[&] { r.set_field<bool>(ICVLEN, true); },
         "For qintegritysa::get_field<direction_t>(), for auth: HMAC_SHA2_256 incorrect field used: "
         "ICVLEN\n"},
        {[&] { EXPECT_FALSE(r.get_field<bool>(ICVLEN)); },
         "For qintegritysa::get_field<bool>(), for auth: HMAC_SHA2_256 incorrect field used: ICVLEN\n"},
        {[&] { r.set_field<uint32_t>(AKEYLEN, 3); },
         "For qintegritysa::set_field<uint32_t>(), for auth: HMAC_SHA2_256 incorrect field used: AKEYLEN\n"},
        {[&] { EXPECT_EQ(r.get_field<uint32_t>(CKEYLEN), 0u); },
         "For qintegritysa::get_field<uin32_t>(), for auth: HMAC_SHA2_256 incorrect field used: CKEYLEN\n"},
        {[&] { EXPECT_EQ(r.get_field<auth_t>(CIPHER), SHA1); },
         "For qintegritysa::get_field<auth_t>(), for auth: HMAC_SHA2_256 incorrect field used: CIPHER\n"},
        {[&] { r.set_field<auth_t>(CIPHER, SHA1); },
         "For qintegritysa::set_field<auth_t>(), for auth: HMAC_SHA2_256 incorrect field used: CIPHER\n"},
        {[&] { EXPECT_EQ(r.get_field<direction_t>(AUTH), ENC); },
         "For qintegritysa::get_field<direction_t>(), for auth: HMAC_SHA2_256 incorrect field used: AUTH\n"},
        {[&] { r.set_field<direction_t>(AUTH, DEC); },
         "For qintegritysa::set_field<direction_t>(), for auth: HMAC_SHA2_256 incorrect field used: AUTH\n"},
        {[&] { EXPECT_EQ(r.get_field<bytes>(CIPHERKEY).get_size(), 0u); },
         "For qintegritysa::get_field<std::shared_ptr<qarray<uint8_t>>>(), for auth: HMAC_SHA2_256 incorrect "
         "field "
         "used: CIPHERKEY\n"},
        {[&] { EXPECT_EQ(r.get_field<bytes_ptr>(CIPHERKEY), nullptr); },
         "For qintegritysa::get_field<std::shared_ptr<qarray<uint8_t>>>(), for auth: HMAC_SHA2_256 incorrect "
         "field "
         "used: CIPHERKEY\n"},
        {[&] { r.set_field<bytes>(SALT, bytes(1)); },
         "For qintegritysa::set_field<qarray<uint8_t>>(), for auth: HMAC_SHA2_256 incorrect field used: "
         "SALT\n"},
        {[&] { r.set_field<bytes_ptr>(SALT, nullptr); },
         "For qintegritysa::set_field<std::shared_ptr<qarray<uint8_t>>>(), for auth: HMAC_SHA2_256 incorrect "
         "field used: SALT\n"},
    };
    for (const auto& c : cases) {
        const std::string err = qvtest::stderr_of([&] { c.call(); });
        EXPECT_EQ(err, c.line);
    }
    EXPECT_EQ(xml_of(r, ENC), before);
}

TEST(IntegrityRecord, FieldsEachTypeServesAndCopiesTagArraysBig) {
    auto key = std::make_shared<bytes>(std::string("0102030405")), iv = std::make_shared<bytes>(2);
    qintegritysa sa(AES_GMAC, key, iv, DECAP, 12, 7, 9);
    EXPECT_EQ(round_trip<auth_t>(sa, {AUTH}), "");
    EXPECT_EQ(round_trip<direction_t>(sa, {DIRECTION}), "");
    EXPECT_EQ(round_trip<bool>(sa, {ZEROINIT, SWAPIN, SWAPOUT, COMPOUT}), "");
    EXPECT_EQ(round_trip<bytes>(sa, {AUTHKEY, IV}), "");
    EXPECT_EQ(round_trip<bytes_ptr>(sa, {AUTHKEY, IV}), "");
    // AKEYLEN is held but set by the constructors only; IVLEN is the IV's byte count.
    EXPECT_EQ(round_trip<uint32_t>(sa, {ICVLEN, FRESH, COUNT, POLYNOMIAL, AKEYLEN, IVLEN}),
              "For qintegritysa::set_field<uint32_t>(), for auth: AES_GMAC incorrect field used: AKEYLEN\n"
              "For qintegritysa::set_field<uint32_t>(), for auth: AES_GMAC incorrect field used: IVLEN\n");

    const uint8_t little[] = {1, 2, 3};
    sa.set_field<bytes>(AUTHKEY, bytes(little, 3, LITTLE));
    qintegritysa copy(sa);
    EXPECT_EQ(xml_of(copy, DEC), xml_of(sa, DEC));
    EXPECT_EQ(hex(*sa.get_field<bytes_ptr>(AUTHKEY)), "030201");  // the tagged copy of a LITTLE array
    EXPECT_EQ(hex(*copy.get_field<bytes_ptr>(AUTHKEY)), "010203");
    EXPECT_EQ(copy.get_field<uint32_t>(FRESH), 9u);
    EXPECT_EQ(copy.get_field<direction_t>(DIRECTION), DECAP);
}

TEST(Integrity, EngineFieldAccess) {
    auto sa = std::make_shared<qintegritysa>(CRC_POLY, 0x1021, 16, true, false, false, false);
    qintegrity engine(sa);
    EXPECT_EQ(engine.get_field<uint32_t>(AKEYLEN), 16u);
    engine.set_field<uint32_t>(COUNT, 5);
    EXPECT_EQ(engine.get_field<uint32_t>(COUNT), 5u);
    engine.set_field<auth_t>(AUTH, SHA1);  // the record only
    EXPECT_EQ(engine.get_field<auth_t>(AUTH), SHA1);

    struct line_case {
        std::function<void()> call;
        std::string line;
    };
    const line_case cases[] = {
        {[&] { engine.set_field<direction_t>(AUTH, DEC); },
         "In qintegrity::set_field<direction_t>(), unknown field requested: AUTH\n"},
        {[&] { engine.set_field<auth_t>(CIPHER, SHA1); },
         "In qintegrity::set_field<auth_t>(), unknown field requested: CIPHER\n"},
        {[&] { engine.set_field<uint32_t>(AKEYLEN, 1); },
         "In qintegrity::set_field<uint32_t>(), unknown field requested: AKEYLEN\n"},
        // IVLEN is passed on, and the record refuses it.
        {[&] { engine.set_field<uint32_t>(IVLEN, 1); },
         "For qintegritysa::set_field<uint32_t>(), for auth: SHA1 incorrect field used: IVLEN\n"},
        {[&] { EXPECT_EQ(engine.get_field<direction_t>(AUTH), DEC); },
         "In qintegrity::get_field<direction_t>(), unknown field requested: AUTH\n"},
        {[&] { EXPECT_EQ(engine.get_field<auth_t>(CIPHER), SHA1); },
         "In qintegrity::get_field<auth_t>(), unknown field requested: CIPHER\n"},
        {[&] { EXPECT_EQ(engine.get_field<uint32_t>(IVLEN), 0u); },
         "In qintegrity::get_field<uint32_t>(), unknown field requested: IVLEN\n"},
    };
    for (const auto& c : cases) {
        const std::string err = qvtest::stderr_of([&] { c.call(); });
        EXPECT_EQ(err, c.line);
    }
    EXPECT_EQ(engine.get_status(), 0u);
    // The engine keeps the algorithm of its construction: still the CRC.
    auto data = std::make_shared<bytes>(std::string("313233343536373839")), out = std::make_shared<bytes>();
    engine.encap_packet(data, out);
    EXPECT_EQ(hex(*out), "31C3");  // CRC-16/XMODEM check value
    tinyxml2::XMLPrinter printer;
    engine.to_xml(printer, DECAP);
    EXPECT_NE(std::string(printer.CStr()).find("name=\"integritysa\" dir=\"DECAP\" auth=\"SHA1\""),
              std::string::npos);
}

// AKEYLEN is the key length handed over even when the key set later is shorter:
// the key is read zero-extended, never past its end. HMAC pads its key with
// zeros anyway, so "Jefe" read as 32 bytes still gives RFC 4231 test case 2.
TEST(Integrity, ShortKeyReadZeroExtended) {
    auto key = std::make_shared<bytes>(32), none = std::make_shared<bytes>();
    auto sa = std::make_shared<qintegritysa>(HMAC_SHA2_256, key, none, ENC, 32, 0, 0);
    sa->set_field<bytes>(AUTHKEY, bytes(std::string("4A656665")));
    ASSERT_EQ(sa->get_field<uint32_t>(AKEYLEN), 32u);
    qintegrity engine(sa);
    auto data =
        std::make_shared<bytes>(std::string("7768617420646f2079612077616e7420666f72206e6f7468696e673f"));
    auto icv = std::make_shared<bytes>();
    engine.encap_packet(data, icv);
    EXPECT_EQ(hex(*icv), "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843");
}

// A key the mode layer refuses leaves no authenticator: every packet
// fails with no output, and nothing (not even data followed by zero bytes) is
// accepted.
TEST(Integrity, RefusedKeyOrIvFailsEveryPacket) {
    struct refused {
        auth_t auth;
        uint32_t keylen, ivlen;
    } cases[] = {
        {AES_CMAC, 10, 0},
        {AES_XCBC_MAC, 20, 0},
        {AES_GMAC, 20, 12},
        {POLY1305, 16, 0},
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(EnumString<auth_t>::From(c.auth));
        for (direction_t dir : {ENC, DEC}) {
            auto key = std::make_shared<bytes>(c.keylen), iv = std::make_shared<bytes>(c.ivlen);
            auto sa = std::make_shared<qintegritysa>(c.auth, key, iv, dir, 16, 0, 0);
            qintegrity engine(sa);
            for (int packet = 0; packet < 2; ++packet) {
                auto in = std::make_shared<bytes>(48), out = std::make_shared<bytes>(4);
                qvtest::stderr_of(
                    [&] { dir == ENC ? engine.encap_packet(in, out) : engine.decap_packet(in, out); });
                EXPECT_EQ(engine.get_status(), make_status(INTEGRITY, 28, dir == ENC ? 283u : 284u))
                    << "packet " << packet;
                EXPECT_TRUE(out->empty()) << "packet " << packet;
            }
        }
    }
}

namespace {

const auth_t kNamedCrcs[] = {CRC5,  CRC7,        CRC8,  CRC11,      CRC12,
                             CRC16, CRC16_CCITT, CRC24, CRC32_IETF, CRC32_IEEE};

// A CRC_POLY record with the parameters a CRC record carries.
std::shared_ptr<qintegritysa> as_crc_poly(qintegritysa& r) {
    return std::make_shared<qintegritysa>(CRC_POLY, r.get_field<uint32_t>(POLYNOMIAL),
                                          r.get_field<uint32_t>(AKEYLEN), r.get_field<bool>(ZEROINIT),
                                          r.get_field<bool>(SWAPIN), r.get_field<bool>(SWAPOUT),
                                          r.get_field<bool>(COMPOUT));
}

}  // namespace

// The named CRCs whose record parameters are a catalogued CRC: the record
// carries the catalogue's parameters and the engine gives its check value over
// "123456789" (a reflected CRC least significant byte first), and takes it back.
TEST(IntegrityCrc, NamedKindsGiveTheCatalogueCheckValue) {
    const auto catalogue = qvtest::load_vectors("crc-catalogue.txt");
    const auto kinds = qvtest::load_vectors("crc-named-kinds.txt");
    ASSERT_EQ(kinds.size(), 5u);
    const auto digits = std::make_shared<bytes>(std::string("313233343536373839"));
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.text("kind") + " as " + k.text("catalogue"));
        const qvtest::VectorBlock* entry = nullptr;
        for (const auto& c : catalogue)
            if (c.text("name") == k.text("catalogue")) entry = &c;
        ASSERT_NE(entry, nullptr);
        auth_t kind = NONE_AUTH;
        ASSERT_TRUE(EnumString<auth_t>::To(kind, k.text("kind")));
        auto sa = std::make_shared<qintegritysa>(kind);
        const uint32_t width = entry->num("width");
        const uint64_t mask = (uint64_t(1) << width) - 1;
        EXPECT_EQ(sa->get_field<uint32_t>(POLYNOMIAL), entry->num("poly"));
        EXPECT_EQ(sa->get_field<uint32_t>(AKEYLEN), width);
        EXPECT_EQ(sa->get_field<bool>(ZEROINIT), entry->num("init") == 0);
        EXPECT_EQ(sa->get_field<bool>(SWAPIN), entry->num("refin") == 1);
        EXPECT_EQ(sa->get_field<bool>(SWAPOUT), entry->num("refout") == 1);
        EXPECT_EQ(sa->get_field<bool>(COMPOUT), entry->num("xorout") == mask);

        bytes expected(width / 8);
        for (uint32_t i = 0; i < width / 8; ++i)
            expected[i] = uint8_t(entry->num("check") >> 8 * (entry->num("refout") ? i : width / 8 - 1 - i));
        EXPECT_EQ(check_both_ways(sa, digits), hex(expected));
    }
}

// Every named CRC computes what CRC_POLY computes with the parameters its
// record carries, sending and receiving, and refuses a tampered CRC: with the
// kind's own parameters and with others of the kind's width.
TEST(IntegrityCrc, EveryNamedKindIsCrcPolyWithItsRecordsParameters) {
    std::vector<bytes_ptr> payloads;
    for (uint32_t n : {0u, 1u, 9u, 33u, 200u}) {
        auto p = std::make_shared<bytes>(n);
        for (uint32_t i = 0; i < n; ++i) (*p)[i] = uint8_t(i * 37 + n);
        payloads.push_back(p);
    }
    for (auth_t kind : kNamedCrcs) {
        SCOPED_TRACE(EnumString<auth_t>::From(kind));
        const uint32_t width = qintegritysa(kind).get_field<uint32_t>(AKEYLEN);
        const std::shared_ptr<qintegritysa> records[] = {
            std::make_shared<qintegritysa>(kind),
            std::make_shared<qintegritysa>(kind, 0x2F5A3B1Du & ((uint64_t(1) << width) - 1), width, true,
                                           false, true, false),
        };
        for (const auto& named : records) {
            SCOPED_TRACE(xml_of(*named, ENC));
            for (const auto& p : payloads) {
                std::string got, want;
                const std::string err = qvtest::stderr_of([&] {
                    got = check_both_ways(named, p);
                    want = check_both_ways(as_crc_poly(*named), p);
                });
                EXPECT_EQ(got, want) << "payload of " << p->get_size();
                EXPECT_EQ(err, "");
            }
        }
    }
}

// What the record of a named CRC says: the kind's polynomial, its width as
// akeylen, and the flags the kind computes with (CRC5, CRC7 and CRC8 from
// zero without reflection or complement; CRC11, CRC12 and CRC16_CCITT without
// reflection or complement), also when other flags were given.
TEST(IntegrityCrc, RecordsSayWhatTheKindComputes) {
    struct row {
        auth_t kind;
        const char* says;
    } rows[] = {
        {CRC5, "polynomial=\"7\" zeroinit=\"true\" swapin=\"false\" swapout=\"false\" compout=\"false\""},
        {CRC7, "polynomial=\"7\" zeroinit=\"true\" swapin=\"false\" swapout=\"false\" compout=\"false\""},
        {CRC8, "polynomial=\"7\" zeroinit=\"true\" swapin=\"false\" swapout=\"false\" compout=\"false\""},
        {CRC11, "polynomial=\"7\" zeroinit=\"false\" swapin=\"false\" swapout=\"false\" compout=\"false\""},
        {CRC12, "polynomial=\"7\" zeroinit=\"false\" swapin=\"false\" swapout=\"false\" compout=\"false\""},
        {CRC16, "polynomial=\"32773\" zeroinit=\"false\" swapin=\"true\" swapout=\"true\" compout=\"true\""},
        {CRC16_CCITT,
         "polynomial=\"4129\" zeroinit=\"false\" swapin=\"false\" swapout=\"false\" compout=\"false\""},
        {CRC24,
         "polynomial=\"8801531\" zeroinit=\"false\" swapin=\"true\" swapout=\"true\" compout=\"true\""},
        {CRC32_IETF,
         "polynomial=\"517762881\" zeroinit=\"false\" swapin=\"true\" swapout=\"true\" compout=\"true\""},
        {CRC32_IEEE,
         "polynomial=\"79764919\" zeroinit=\"false\" swapin=\"true\" swapout=\"true\" compout=\"true\""},
    };
    for (const row& r : rows) {
        qintegritysa sa(r.kind);
        const std::string xml = xml_of(sa, ENC);
        EXPECT_NE(xml.find(r.says), std::string::npos) << xml;
        const std::string width = "akeylen=\"" + std::to_string(sa.get_field<uint32_t>(AKEYLEN)) + "\"";
        EXPECT_NE(xml.find(width), std::string::npos) << xml;
    }
    // Flags given to a kind that does not take them are not what the record says.
    qintegritysa given(CRC8, 0x31, 8, false, true, true, true);
    EXPECT_NE(
        xml_of(given, ENC).find("zeroinit=\"true\" swapin=\"false\" swapout=\"false\" compout=\"false\""),
        std::string::npos);
    qintegritysa ccitt(CRC16_CCITT, 0x1021, 16, true, true, true, true);
    EXPECT_NE(
        xml_of(ccitt, ENC).find("zeroinit=\"true\" swapin=\"false\" swapout=\"false\" compout=\"false\""),
        std::string::npos);
}

// A CRC record whose width the engine cannot take fails every packet, sending
// and receiving, with no output, and says why on standard error.
TEST(IntegrityCrc, WidthsTheEngineCannotTakeFailEveryPacket) {
    struct refused {
        std::shared_ptr<qintegritysa> sa;
        const char* line;
    } cases[] = {
        {std::make_shared<qintegritysa>(CRC16, 0x8005, 33, false, true, true, true),
         "In qmodes::qmodes, for CRC: CRC16 invalid key length : 33\n"},
        {std::make_shared<qintegritysa>(CRC_POLY, 0x07, 0, true, false, false, false),
         "In qmodes::qmodes, for CRC: CRC_POLY invalid key length : 0\n"},
        {std::make_shared<qintegritysa>(CRC_POLY, 0x07, 40, true, false, false, false),
         "In qmodes::qmodes, for CRC: CRC_POLY invalid key length : 40\n"},
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.line);
        for (direction_t dir : {ENC, DEC}) {
            auto sa = std::make_shared<qintegritysa>(*c.sa);
            sa->set_field<direction_t>(DIRECTION, dir);
            qintegrity engine(sa);
            for (int packet = 0; packet < 2; ++packet) {
                auto in = std::make_shared<bytes>(12), out = std::make_shared<bytes>(4);
                const std::string err = qvtest::stderr_of(
                    [&] { dir == ENC ? engine.encap_packet(in, out) : engine.decap_packet(in, out); });
                EXPECT_EQ(err, c.line);
                EXPECT_EQ(engine.get_status(), make_status(INTEGRITY, 28, dir == ENC ? 283u : 284u));
                EXPECT_TRUE(out->empty());
            }
        }
    }
}
