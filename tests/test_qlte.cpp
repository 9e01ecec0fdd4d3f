// LTE engine (PDCP and RLC): the header examples and the field reader, a build and
// read-back round trip over every layout, the 3GPP ciphering known answers
// through the engine, the MAC-I against the mode-layer primitive, COUNT across
// a sequence-number wrap, and the receiving side's refusals (nothing moves).
#include <cryptopp/aes.h>
#include <cryptopp/cmac.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ciphers.h"
#include "hex.h"
#include "qlte.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::hex;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using rec_ptr = std::shared_ptr<qltesa>;

constexpr uint32_t error_of(uint32_t status) { return (status >> 16) & 0xFF; }
constexpr uint32_t proto_of(uint32_t status) { return status >> 24; }

bytes from(const std::vector<uint8_t>& v) { return bytes(v.data(), static_cast<uint32_t>(v.size())); }

// A PDCP record with both algorithms off unless the test sets them.
rec_ptr plain(int snlen, uint32_t seqnum, bool data = true, uint8_t pdutype = 0) {
    auto r = std::make_shared<qltesa>();
    r->set_field<cipher_t>(CIPHER, NULL_CIPHER);
    r->set_field<auth_t>(AUTH, NULL_AUTH);
    r->set_field<int>(SNLEN, snlen);
    r->set_field<uint32_t>(SEQNUM, seqnum);
    r->set_field<uint32_t>(HFNI, 0);
    r->set_field<bool>(DATACTRL, data);
    r->set_field<uint8_t>(PDUTYPE, pdutype);
    return r;
}

rec_ptr keyed(cipher_t c, auth_t a, int snlen, uint32_t seqnum) {
    auto r = plain(snlen, seqnum);
    r->set_field<cipher_t>(CIPHER, c);
    r->set_field<auth_t>(AUTH, a);
    r->set_field<bytes>(CIPHERKEY,
                        hex(c == SNOWV || c == SNOWV_GCM ? std::string(64, 'A') : std::string(32, 'B')));
    r->set_field<bytes>(AUTHKEY, hex(a == SNOWVA ? std::string(64, 'C') : std::string(32, 'D')));
    r->set_field<uint8_t>(BEARER, 0x0B);
    r->set_field<uint32_t>(FRESH, 0x12345678);
    r->set_field<uint32_t>(HFNI, 0x21);
    return r;
}

struct result {
    uint32_t status;
    bytes out;
};

result run(rec_ptr& r, bool encap, const bytes& in, const std::string& conditions = "NORMAL") {
    auto rand = std::make_shared<qrand>(3);
    std::string c = conditions;
    qlte e(rand, r, c);
    auto i = std::make_shared<bytes>(in), o = std::make_shared<bytes>();
    if (encap)
        e.encap_packet(i, o);
    else
        e.decap_packet(i, o);
    return {e.get_status(), *o};
}

uint64_t read(rec_ptr& r, field_t f, bytes pdu, uint32_t* status = nullptr) {
    auto rand = std::make_shared<qrand>(3);
    std::string c = "NORMAL";
    qlte e(rand, r, c);
    const uint64_t v = e.get_field(f, pdu);
    if (status) *status = e.get_status();
    return v;
}

}  // namespace

// The PDCP layouts by example: the header a record builds, and the fields the
// reader gives back from it.
TEST(QltePdcp, HeaderExamples) {
    struct row {
        const char* name;
        std::function<rec_ptr()> make;
        std::string header;
        std::vector<std::pair<field_t, uint64_t>> fields;
    };
    const std::vector<row> rows = {
        {"12-bit data", [] { return plain(12, 0xABB); }, "8ABC", {{SEQNUM, 0xABC}, {DATACTRL, 1}}},
        {"15-bit data", [] { return plain(15, 0x1233); }, "9234", {{SEQNUM, 0x1234}}},
        {"18-bit data", [] { return plain(18, 0x2ABCC); }, "82ABCD", {{SEQNUM, 0x2ABCD}}},
        {"5-bit data", [] { return plain(5, 2); }, "03", {{SEQNUM, 3}}},
        {"16-bit sidelink",
         [] {
             auto r = plain(16, 0x5677);
             r->set_field<uint8_t>(PGKINDEX, 1);
             r->set_field<uint16_t>(PTKINDENT, 0x1234);
             return r;
         },
         "0112345678",
         {{SEQNUM, 0x5678}, {PGKINDEX, 1}, {PTKINDENT, 0x1234}}},
        {"status report",
         [] {
             auto r = plain(15, 0x0101, false, 0);
             r->set_field<bytes>(BITMAP, hex("F00F"));
             return r;
         },
         "000102F00F",
         {{FMS, 0x0102}, {BITMAPLEN, 0xF00F}, {PDUTYPE, 0}, {DATACTRL, 0}}},
        {"WLAN status report",
         [] {
             auto r = plain(12, 0x122, false, 2);
             r->set_field<uint32_t>(HRW, 0x456);
             r->set_field<uint32_t>(NMP, 0x789);
             return r;
         },
         "2123456789",
         {{FMS, 0x123}, {NMP, 0x789}, {HRW, 0x456}, {PDUTYPE, 2}}},
        {"end marker", [] { return plain(12, 0x1FE, false, 3); }, "FF", {}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        rec_ptr r = c.make();
        const result sent = run(r, true, hex("C0FFEE"));
        ASSERT_EQ(sent.status, 0u);
        const bytes want = hex(c.header);
        ASSERT_GE(sent.out.get_size(), want.get_size());
        EXPECT_EQ(sent.out.extract(0, want.get_size()).to_string(), want.to_string());
        for (const auto& [field, value] : c.fields) {
            uint32_t status = 1;
            rec_ptr reader = c.make();
            EXPECT_EQ(read(reader, field, want, &status), value) << field_name(field);
            EXPECT_EQ(status, 0u);
            if (field == HRW) {
                EXPECT_EQ(reader->get_field<uint32_t>(HRW), value);
            }
        }
    }
    // A status report is all header: its receiver hands back nothing; the
    // 5-bit data PDU comes back whole.
    rec_ptr report = plain(15, 0x0101, false, 0), rx = plain(15, 0x0101, false, 0);
    EXPECT_EQ(run(rx, false, run(report, true, hex("C0FFEE")).out).out.get_size(), 0u);
    rec_ptr five = plain(5, 2), five_rx = plain(5, 2);
    const result back = run(five_rx, false, run(five, true, hex("C0FFEE")).out);
    EXPECT_EQ(back.status, 0u);
    EXPECT_EQ(back.out.to_string(), "C0FFEE");

    // An end marker carries only the low 8 bits of its number and the
    // interspersed feedback none: their receiver takes the number after the
    // last one, so that ciphering and MAC-I agree with the sender's.
    for (uint8_t type : {3, 1}) {
        rec_ptr tx = keyed(SNOWE, type == 1 ? NULL_AUTH : SNOWA, 12, 0x1FE);
        tx->set_field<bool>(DATACTRL, false);
        tx->set_field<uint8_t>(PDUTYPE, type);
        rec_ptr rx = std::make_shared<qltesa>(tx);
        const result sent = run(tx, true, hex("C0FFEE"));
        ASSERT_EQ(sent.status, 0u);
        const result got = run(rx, false, sent.out);
        EXPECT_EQ(got.status, 0u) << int(type);
        EXPECT_EQ(got.out.to_string(), "C0FFEE") << int(type);
        EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), 0x1FFu) << int(type);
    }
}

// Every PDCP sequence-number length with data and control PDUs of every type:
// the reader gives back what the builder wrote, and a receiver holding the
// same record gets the payload back (none for the all-header status reports).
TEST(QltePdcp, BuildAndReadBackRoundTrip) {
    for (int snlen : {5, 7, 12, 15, 16, 18})
        for (bool data : {true, false})
            for (uint8_t type : {0, 1, 2, 3}) {
                SCOPED_TRACE("snlen " + std::to_string(snlen) + (data ? " data" : " control") + " type " +
                             std::to_string(type));
                const uint32_t mask = (1u << snlen) - 1, seqnum = 0x15 & mask;
                rec_ptr tx = plain(snlen, seqnum, data, type), rx = plain(snlen, seqnum, data, type);
                tx->set_field<uint32_t>(HRW, 0x0A & mask);
                tx->set_field<uint32_t>(NMP, 0x0C & mask);
                const bytes payload = hex("0102030405");
                const result sent = run(tx, true, payload);
                ASSERT_EQ(sent.status, 0u);
                const uint32_t sn = seqnum + 1;
                EXPECT_EQ(tx->get_field<uint32_t>(SEQNUM), sn);
                // Status reports have layouts for 12, 15 and 18 bits; a 16-bit
                // (sidelink) receiver reads every PDU as data.
                const bool framed =
                    data ||
                    (snlen != 16 && (type == 1 || type == 3 || snlen == 12 || snlen == 15 || snlen == 18));
                if (!framed) continue;
                if (data) {
                    EXPECT_EQ(read(rx, SEQNUM, sent.out), sn);
                } else if (type == 0 || type == 2) {
                    EXPECT_EQ(read(rx, FMS, sent.out), sn);
                    EXPECT_EQ(read(rx, PDUTYPE, sent.out), type);
                    if (type == 2) {
                        EXPECT_EQ(read(rx, HRW, sent.out), 0x0Au & mask);
                        EXPECT_EQ(read(rx, NMP, sent.out), 0x0Cu & mask);
                    }
                }
                const result got = run(rx, false, sent.out);
                EXPECT_EQ(got.status, 0u);
                const bool all_header = !data && (type == 0 || type == 2) && snlen != 5 && snlen != 16;
                EXPECT_EQ(got.out.to_string(), all_header ? std::string() : payload.to_string());
            }
}

// 3GPP ciphering known answers through the engine: the record's HFNI and
// SEQNUM make the PDU's COUNT the vector's, bearer and direction are the
// vector's, and the PDU carries the vector's whole ciphertext bytes.
struct cipher_case {
    const char* file;
    cipher_t cipher;
};
class QlteKnownAnswer : public testing::TestWithParam<cipher_case> {};

TEST_P(QlteKnownAnswer, CipheredPayloadIsTheVectors) {
    int checked = 0;
    for (const auto& v : qvtest::load_vectors(GetParam().file)) {
        if (!v.has("pt") || !v.has("count")) continue;
        SCOPED_TRACE(v.where());
        const uint32_t count = static_cast<uint32_t>(v.num("count")),
                       n = static_cast<uint32_t>(v.num("length_bits")) / 8;
        for (int snlen : {7, 12, 18}) {
            const uint32_t mask = (1u << snlen) - 1, sn = count & mask;
            auto r = plain(snlen, sn == 0 ? mask : sn - 1);
            r->set_field<uint32_t>(HFNI, (count >> snlen) - (sn == 0 ? 1 : 0));
            r->set_field<cipher_t>(CIPHER, GetParam().cipher);
            r->set_field<bytes>(CIPHERKEY, from(v.bytes("key")));
            r->set_field<uint8_t>(BEARER, static_cast<uint8_t>(v.num("bearer")));
            r->set_field<direction_t>(DIRECTION, v.num("direction") ? DOWNLINK : UPLINK);
            const bytes pt = from(v.bytes("pt")).extract(0, n), ct = from(v.bytes("ct")).extract(0, n);
            const result sent = run(r, true, pt);
            ASSERT_EQ(sent.status, 0u);
            const uint32_t h = snlen == 7 ? 1 : snlen == 12 ? 2 : 3;
            EXPECT_EQ(sent.out.extract(h, n).to_string(), ct.to_string()) << "snlen " << snlen;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Eea, QlteKnownAnswer,
                         testing::Values(cipher_case{"lte-eea2-eia2.txt", AES_CTR},
                                         cipher_case{"snow3g-uea2.txt", SNOWE},
                                         cipher_case{"zuc-eea3.txt", ZUCE}),
                         [](const testing::TestParamInfo<cipher_case>& i) {
                             return std::string(EnumString<cipher_t>::From(i.param.cipher));
                         });

// The integrity primitives underneath give the 3GPP MACs, and the engine's
// MAC-I is that primitive over header and ciphertext with the record's COUNT,
// FRESH (EIA1) or bearer (EIA3); EIA2 is AES-CMAC under the ciphering key over
// the PDU alone.
TEST(QlteMacI, IsThePrimitiveOverHeaderAndCiphertext) {
    struct prim {
        const char* file;
        auth_t auth;
        const char* extra;
    };
    for (const prim& p : {prim{"snow3g-uia2.txt", SNOWA, "fresh"}, prim{"zuc-eia3.txt", ZUCA, "bearer"}})
        for (const auto& v : qvtest::load_vectors(p.file)) {
            if (!v.has("mac")) continue;
            bytes key = from(v.bytes("key")), msg = from(v.bytes("msg"));
            auto m = ciphers::get_auth(
                p.auth, key.get_ptr(), key.get_size(), v.num("direction") ? qmodes::ENCRYPT : qmodes::DECRYPT,
                static_cast<uint32_t>(v.num("count")), static_cast<uint32_t>(v.num(p.extra)));
            m->ProcessData(msg.get_ptr(), static_cast<uint32_t>(v.num("length_bits")));
            bytes mac(4);
            m->result(mac.get_ptr(), 4);
            EXPECT_EQ(mac.to_string(), from(v.bytes("mac")).to_string()) << v.where();
        }

    for (auth_t a : {SNOWA, ZUCA, AES_CMAC})
        for (direction_t dir : {UPLINK, DOWNLINK}) {
            SCOPED_TRACE(EnumString<auth_t>::From(a));
            rec_ptr r = keyed(a == AES_CMAC ? AES_CTR : a == SNOWA ? SNOWE : ZUCE, a, 12, 0x7FF);
            r->set_field<direction_t>(DIRECTION, dir);
            const result sent = run(r, true, hex("000102030405060708090A0B0C0D0E0F10"));
            ASSERT_EQ(sent.status, 0u);
            bytes pdu = sent.out.extract(0, sent.out.get_size() - 4), mac(4);
            const uint32_t count = 0x21u << 12 | 0x800;
            const qmodes::dir_t bit = dir == DOWNLINK ? qmodes::ENCRYPT : qmodes::DECRYPT;
            std::shared_ptr<qmodes> m;
            if (a == AES_CMAC) {
                bytes key = r->get_field<bytes>(CIPHERKEY);
                m = ciphers::get_cipher(qmodes::AES, qmodes::ENCRYPT, qmodes::CMAC, key.get_ptr(), 16,
                                        nullptr, 0, 16, 0, 0);
                m->ProcessData(pdu.get_ptr(), nullptr, pdu.get_size(), nullptr, 0, nullptr, 0);
            } else {
                bytes key = r->get_field<bytes>(AUTHKEY);
                m = ciphers::get_auth(a, key.get_ptr(), 16, bit, count, a == SNOWA ? 0x12345678u : 0x0Bu);
                m->ProcessData(pdu.get_ptr(), pdu.get_size() * 8);
            }
            m->result(mac.get_ptr(), 4);
            EXPECT_EQ(sent.out.extract(pdu.get_size(), 4).to_string(), mac.to_string());
        }
}

// Every cipher and integrity pair: the receiver holding the sender's record
// opens the PDU, and a PDU with any byte changed is refused with error 6.
TEST(QlteEngine, EveryAlgorithmPairRoundTripsAndRefusesATamperedPdu) {
    struct pair {
        cipher_t c;
        auth_t a;
        uint32_t icvlen;
    };
    for (const pair& p : {pair{SNOWE, SNOWA, 4}, pair{ZUCE, ZUCA, 4}, pair{AES_CTR, AES_CMAC, 4},
                          pair{SNOWV, SNOWVA, 16}, pair{SNOWV_GCM, NULL_AUTH, 8}, pair{NULL_CIPHER, ZUCA, 4}})
        for (int snlen : {7, 12, 15, 16, 18}) {
            SCOPED_TRACE(EnumString<cipher_t>::From(p.c) + "/" + EnumString<auth_t>::From(p.a) + " snlen " +
                         std::to_string(snlen));
            rec_ptr tx = keyed(p.c, p.a, snlen, 9), rx = keyed(p.c, p.a, snlen, 9);
            tx->set_field<uint32_t>(ICVLEN, p.icvlen);
            rx->set_field<uint32_t>(ICVLEN, p.icvlen);
            const bytes payload = hex("48656C6C6F2C20504443502021");
            const result sent = run(tx, true, payload);
            ASSERT_EQ(sent.status, 0u);
            EXPECT_NE(sent.out.to_string().find(payload.to_string()) == std::string::npos,
                      p.c == NULL_CIPHER);
            for (uint32_t i = 0; i < sent.out.get_size(); ++i) {  // every byte, header included
                rec_ptr copy = std::make_shared<qltesa>(rx);
                bytes bad = sent.out;
                bad[i] ^= 0x01;
                const result r = run(copy, false, bad);
                EXPECT_NE(r.status, 0u) << "byte " << i << " changed and accepted";
                EXPECT_TRUE(r.out.empty());
                EXPECT_EQ(copy->get_field<uint32_t>(SEQNUM), 9u);
            }
            const result got = run(rx, false, sent.out);
            EXPECT_EQ(got.status, 0u);
            EXPECT_EQ(got.out.to_string(), payload.to_string());
            EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), 10u);
        }
}

// Without ciphering a record holds no ciphering key (its copies drop it), so
// AES-CMAC integrity takes the integrity key there, as SNOW 3G and ZUC
// integrity always do: the PDU travels in clear with a working MAC-I.
TEST(QlteEngine, NullCipherWithCmacIsKeyedWithTheIntegrityKey) {
    for (direction_t dir : {UPLINK, DOWNLINK}) {
        SCOPED_TRACE(EnumString<direction_t>::From(dir));
        rec_ptr drawn = keyed(NULL_CIPHER, AES_CMAC, 12, 9);
        drawn->set_field<direction_t>(DIRECTION, dir);
        rec_ptr tx = std::make_shared<qltesa>(drawn), rx = std::make_shared<qltesa>(drawn);
        ASSERT_TRUE(tx->get_field<bytes>(CIPHERKEY).empty());
        const bytes payload = hex("48656C6C6F2C20504443502021");
        const result sent = run(tx, true, payload);
        ASSERT_EQ(sent.status, 0u);
        ASSERT_EQ(sent.out.get_size(), 2 + payload.get_size() + 4);
        const bytes pdu = sent.out.extract(0, 2 + payload.get_size());
        EXPECT_EQ(pdu.extract(2, payload.get_size()).to_string(), payload.to_string());
        // AES-CMAC of the dependency itself under the integrity key, over header and payload.
        const bytes key = tx->get_field<bytes>(AUTHKEY);
        CryptoPP::CMAC<CryptoPP::AES> cmac(key.get_ptr(), key.get_size());
        cmac.Update(pdu.get_ptr(), pdu.get_size());
        bytes mac(16);
        cmac.Final(mac.get_ptr());
        EXPECT_EQ(sent.out.extract(pdu.get_size(), 4).to_string(), mac.extract(0, 4).to_string());

        rec_ptr copy = std::make_shared<qltesa>(rx);
        bytes bad = sent.out;
        bad[3] ^= 0x01;
        const result refused = run(copy, false, bad);
        EXPECT_EQ(error_of(refused.status), 6u);
        EXPECT_TRUE(refused.out.empty());
        const result got = run(rx, false, sent.out);
        EXPECT_EQ(got.status, 0u);
        EXPECT_EQ(got.out.to_string(), payload.to_string());
    }
}

// COUNT never repeats: across a sequence-number wrap HFNI moves on (sender and
// receiver alike), and the last COUNT is refused.
TEST(QlteEngine, CountGrowsAcrossTheWrapAndIsNeverReused) {
    rec_ptr tx = keyed(AES_CTR, AES_CMAC, 5, 29), rx = keyed(AES_CTR, AES_CMAC, 5, 29);
    uint32_t last = 0x21u << 5 | 29;
    for (int i = 0; i < 6; ++i) {
        const bytes payload = hex("A0A1A2A3");
        const result sent = run(tx, true, payload);
        ASSERT_EQ(sent.status, 0u);
        const uint32_t count = tx->get_field<uint32_t>(HFNI) << 5 | tx->get_field<uint32_t>(SEQNUM);
        EXPECT_GT(count, last) << i;
        last = count;
        const result got = run(rx, false, sent.out);
        EXPECT_EQ(got.status, 0u) << i;
        EXPECT_EQ(got.out.to_string(), payload.to_string()) << i;
    }
    EXPECT_EQ(tx->get_field<uint32_t>(HFNI), 0x22u);
    EXPECT_EQ(rx->get_field<uint32_t>(HFNI), 0x22u);
    EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), tx->get_field<uint32_t>(SEQNUM));

    // The last COUNT of a 12-bit bearer: no further PDU.
    rec_ptr full = keyed(SNOWE, SNOWA, 12, 0xFFF);
    full->set_field<uint32_t>(HFNI, 0xFFFFF);
    const result refused = run(full, true, hex("00"));
    EXPECT_EQ(proto_of(refused.status), uint32_t{LTE});
    EXPECT_EQ(error_of(refused.status), 3u);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_EQ(full->get_field<uint32_t>(SEQNUM), 0xFFFu);
    EXPECT_EQ(full->get_field<uint32_t>(HFNI), 0xFFFFFu);
}

// The receiving side's refusals, each with an empty output and the record as
// it was; a good PDU after a refused one reports 0.
TEST(QlteEngine, RefusalsMoveNothingAndAreNotSticky) {
    rec_ptr tx = keyed(SNOWE, SNOWA, 12, 40);
    tx->set_field<uint32_t>(BITMAPLEN, 32);
    rec_ptr base = std::make_shared<qltesa>(tx);
    const bytes first = run(tx, true, hex("0011223344")).out;
    const bytes second = run(tx, true, hex("5566778899")).out;

    struct row {
        const char* name;
        bytes pdu;
        uint32_t error;
    };
    bytes tampered = second;
    tampered[tampered.get_size() - 1] ^= 0x80;
    const std::vector<row> rows = {
        {"MAC-I changed", tampered, 6},
        {"shorter than the MAC-I", second.extract(0, 3), 33},
        {"only the MAC-I and one header byte", second.extract(0, 1), 33},
        {"empty", bytes(), 33},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        rec_ptr rx = std::make_shared<qltesa>(base);
        const bytes bitmap = rx->get_field<bytes>(BITMAP);
        const result r = run(rx, false, c.pdu);
        EXPECT_EQ(error_of(r.status), c.error);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), 40u);
        EXPECT_EQ(rx->get_field<bytes>(BITMAP), bitmap);
    }
    // One engine: refused, then a good PDU reports 0 and moves the record.
    rec_ptr rx = std::make_shared<qltesa>(base);
    auto rand = std::make_shared<qrand>(3);
    std::string normal = "NORMAL";
    qlte e(rand, rx, normal);
    auto bad = std::make_shared<bytes>(tampered), good = std::make_shared<bytes>(first),
         o = std::make_shared<bytes>();
    e.decap_packet(bad, o);
    EXPECT_EQ(error_of(e.get_status()), 6u);
    e.decap_packet(good, o);
    EXPECT_EQ(e.get_status(), 0u);
    EXPECT_EQ(o->to_string(), "0011223344");
    EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), 41u);
    // The same PDU again is a replay.
    e.decap_packet(good, o);
    EXPECT_EQ(error_of(e.get_status()), 2u);
    EXPECT_TRUE(o->empty());
}

// Refused on encapsulation: an SNLEN without layout, control types 1 (with
// both algorithms) and 4 and above, a MAC-I length the algorithms do not take.
TEST(QlteEngine, EncapsulationRefusals) {
    struct row {
        const char* name;
        std::function<void(qltesa&)> change;
        uint32_t error;
    };
    const std::vector<row> rows = {
        {"SNLEN 9", [](qltesa& r) { r.set_field<int>(SNLEN, 9); }, 5},
        {"SNLEN 40", [](qltesa& r) { r.set_field<int>(SNLEN, 40); }, 5},
        {"feedback with both algorithms",
         [](qltesa& r) {
             r.set_field<bool>(DATACTRL, false);
             r.set_field<uint8_t>(PDUTYPE, 1);
         },
         5},
        {"control type 5",
         [](qltesa& r) {
             r.set_field<bool>(DATACTRL, false);
             r.set_field<uint8_t>(PDUTYPE, 5);
         },
         5},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        rec_ptr r = keyed(SNOWE, SNOWA, 12, 3);
        c.change(*r);
        const result got = run(r, true, hex("0102"));
        EXPECT_EQ(error_of(got.status), c.error);
        EXPECT_TRUE(got.out.empty());
        EXPECT_EQ(r->get_field<uint32_t>(SEQNUM), 3u);
    }
    qvtest::stderr_capture captured;
    auto odd = std::make_shared<qltesa>([&] {
        qltesa::params p;
        p.snlen = 12;
        p.seqnum = 3u;
        p.hfni = 0u;
        p.icvlen = 7u;
        p.cipherkey = bytes(16);
        p.authkey = bytes(16);
        return p;
    }());
    captured.text();
    EXPECT_EQ(error_of(run(odd, true, hex("01")).status), 31u);
    EXPECT_EQ(error_of(run(odd, false, hex("0102030405060708090A")).status), 31u);
}

// Header field reader: fields past the end of the PDU, RLC fields of a PDCP
// record and unknown fields give 0 and error 5.
TEST(QlteEngine, FieldReaderStaysInsideThePdu) {
    rec_ptr r = plain(18, 0);
    struct row {
        field_t field;
        const char* pdu;
    };
    for (const row& c :
         {row{SEQNUM, "82AB"}, row{NMP, "20000000000000"}, row{HRW, "2000"}, row{PTKINDENT, "01"},
          row{HFNI, "10FFFFF0"}, row{SUFI, "00AABBCC"}, row{ICVLEN, "00"}, row{DATACTRL, ""}}) {
        uint32_t status = 0;
        EXPECT_EQ(read(r, c.field, hex(c.pdu), &status), 0u) << field_name(c.field);
        EXPECT_EQ(error_of(status), 5u) << field_name(c.field);
    }
    EXPECT_EQ(r->get_field<uint32_t>(HRW), 0u);
    uint32_t status = 1;
    EXPECT_EQ(read(r, BITMAPLEN, hex("000102AB"), &status), 0xABu);  // fewer bitmap bytes than four
    EXPECT_EQ(status, 0u);
}

// The engine's own field accessors shape values as the record holds them.
TEST(QlteEngine, FieldAccessors) {
    rec_ptr r = plain(12, 0);
    auto rand = std::make_shared<qrand>(3);
    std::string normal = "NORMAL";
    qlte e(rand, r, normal);
    e.set_field(PDUTYPE, 9);
    EXPECT_EQ(r->get_field<uint8_t>(PDUTYPE), 1);
    e.set_field(SEQNUM, 0x12345);
    EXPECT_EQ(r->get_field<uint32_t>(SEQNUM), 0x345u);
    e.set_field(RSN, 1);
    EXPECT_FALSE(r->get_field<bool>(RSN));
    EXPECT_EQ(e.get_field(SNLEN), 12u);
    EXPECT_EQ(e.get_field(DATACTRL), 1u);
    EXPECT_EQ(e.get_status(), 0u);
    e.set_field(CIPHER, 1);
    EXPECT_EQ(error_of(e.get_status()), 5u);
    EXPECT_EQ(e.get_field(ICVLEN), 0u);
}

// An RLC record with both algorithms off unless the test sets them.
rec_ptr rlc(int snlen, uint32_t seqnum, bool data = true, uint8_t pdutype = 0) {
    auto r = plain(snlen, seqnum, data, pdutype);
    r->set_field<protocol_t>(TYPE, RLC);
    return r;
}

// The RLC layouts by example: the header and what follows the SDU, what the
// receiver splits off and hands back, and the fields the reader gives back.
TEST(QlteRlc, HeaderExamples) {
    struct row {
        const char* name;
        std::function<rec_ptr()> make;
        uint32_t length;      // payload bytes
        std::string header;   // expected first bytes of the PDU
        std::string trailer;  // expected last bytes of the PDU
        bool whole_back;      // the receiver returns the payload (else nothing)
        std::vector<std::pair<field_t, uint64_t>> fields;
    };
    auto with = [](rec_ptr r, std::function<void(qltesa&)> f) {
        f(*r);
        return r;
    };
    const std::vector<row> rows = {
        {"7-bit, 125 bytes", [] { return rlc(7, 9); }, 125, "15FA", "", true, {{SEQNUM, 10}}},
        {"7-bit, 126 bytes", [] { return rlc(7, 9); }, 126, "1501FC", "", true, {{SEQNUM, 10}}},
        {"7-bit without length indicator",
         [&] { return with(rlc(7, 9), [](qltesa& r) { r.set_field<bool>(EXTENSION, false); }); },
         20,
         "14",
         "",
         true,
         {{SEQNUM, 10}}},
        {"12-bit, poll with SUFI",
         [&] {
             return with(rlc(12, 0x122), [](qltesa& r) {
                 r.set_field<bool>(POLLBIT, true);
                 r.set_field<bytes>(SUFI, hex("AABB"));
             });
         },
         10,
         "891D14",
         "AABB",
         true,
         {{SEQNUM, 0x123}}},
        {"12-bit, HDREXT 2: no SUFI",
         [&] {
             return with(rlc(12, 0x122), [](qltesa& r) {
                 r.set_field<bool>(POLLBIT, true);
                 r.set_field<uint8_t>(HDREXT, 2);
                 r.set_field<bytes>(SUFI, hex("AABB"));
             });
         },
         10,
         "891E",
         "",
         true,
         {{SEQNUM, 0x123}}},
        {"12-bit, 200 bytes", [] { return rlc(12, 0x122); }, 200, "891803 90", "", true, {{SEQNUM, 0x123}}},
        {"RESET",
         [&] {
             return with(rlc(12, 4, false, 1), [](qltesa& r) {
                 r.set_field<bool>(RSN, true);
                 r.set_field<uint32_t>(HFNI, 0xFFFFF);
             });
         },
         3,
         "18FFFFF0",
         "",
         true,
         {{RSN, 1}, {HFNI, 0xFFFFF}, {PDUTYPE, 1}}},
        {"STATUS",
         [&] { return with(rlc(12, 4, false, 0), [](qltesa& r) { r.set_field<bytes>(SUFI, hex("2FFF")); }); },
         0,
         "002FFF",
         "",
         false,
         {{PDUTYPE, 0}}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        rec_ptr tx = c.make(), rx = c.make();
        bytes payload(c.length);
        for (uint32_t i = 0; i < c.length; ++i) payload[i] = static_cast<uint8_t>(i * 3 + 1);
        const result sent = run(tx, true, payload);
        ASSERT_EQ(sent.status, 0u);
        std::string want_header = c.header;
        want_header.erase(std::remove(want_header.begin(), want_header.end(), ' '), want_header.end());
        const bytes h = hex(want_header), t = hex(c.trailer);
        EXPECT_EQ(sent.out.extract(0, h.get_size()).to_string(), h.to_string());
        EXPECT_EQ(sent.out.get_size(), h.get_size() + payload.get_size() + t.get_size());
        if (!t.empty()) {
            EXPECT_EQ(sent.out.extract(sent.out.get_size() - t.get_size(), t.get_size()).to_string(),
                      t.to_string());
        }
        for (const auto& [field, value] : c.fields) {
            uint32_t status = 1;
            rec_ptr reader = c.make();
            EXPECT_EQ(read(reader, field, sent.out, &status), value) << field_name(field);
            EXPECT_EQ(status, 0u);
        }
        // Both algorithms off: the receiver hands back what follows the header, SUFI included.
        const result got = run(rx, false, sent.out);
        EXPECT_EQ(got.status, 0u);
        bytes back = c.whole_back ? payload : bytes();
        if (c.whole_back) back.append(t);
        EXPECT_EQ(got.out.to_string(), back.to_string());
    }
}

// Every RLC layout with ciphering: the reader gives back the number, and the
// receiver the SDU alone (a SUFI that followed it ciphered is cut off).
TEST(QlteRlc, BuildAndReadBackRoundTrip) {
    for (int snlen : {5, 7, 12})
        for (bool ext : {false, true})
            for (uint8_t hdrext : {0, 1, 2})
                for (bool poll : {false, true})
                    for (int kind : {-1, 0, 1, 2, 3}) {          // data, STATUS, RESET, RESET ACK, end marker
                        if (kind >= 0 && snlen != 12) continue;  // control PDUs need the D/C bit
                        SCOPED_TRACE("snlen " + std::to_string(snlen) + " ext " + std::to_string(ext) +
                                     " hdrext " + std::to_string(hdrext) + " poll " + std::to_string(poll) +
                                     " kind " + std::to_string(kind));
                        auto make = [&] {
                            // The end markers' numbers cross 0x80, where their byte looks like a D/C bit.
                            rec_ptr r = rlc(snlen, kind == 3 ? 0x7D : 3, kind < 0,
                                            static_cast<uint8_t>(kind < 0 ? 0 : kind));
                            r->set_field<cipher_t>(CIPHER, AES_CTR);
                            r->set_field<bytes>(CIPHERKEY, hex(std::string(32, '7')));
                            r->set_field<bool>(EXTENSION, ext);
                            r->set_field<uint8_t>(HDREXT, hdrext);
                            r->set_field<bool>(POLLBIT, poll);
                            r->set_field<bytes>(SUFI, hex("0A0B0C0D"));
                            return r;
                        };
                        rec_ptr tx = make(), rx = make();
                        for (uint32_t n : {0u, 1u, 124u, 125u, 126u, 300u}) {
                            bytes payload(n);
                            for (uint32_t i = 0; i < n; ++i) payload[i] = static_cast<uint8_t>(i ^ 0x5A);
                            const result sent = run(tx, true, payload);
                            ASSERT_EQ(sent.status, 0u) << n;
                            if (kind < 0) {
                                EXPECT_EQ(read(rx, SEQNUM, sent.out), tx->get_field<uint32_t>(SEQNUM));
                            }
                            const result got = run(rx, false, sent.out);
                            EXPECT_EQ(got.status, 0u) << n;
                            const bool none = kind == 0 || kind == 2;  // all header
                            EXPECT_EQ(got.out.to_string(), none ? std::string() : payload.to_string()) << n;
                            EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), tx->get_field<uint32_t>(SEQNUM)) << n;
                        }
                    }
}

// A length indicator beyond the deciphered payload, or announced and missing,
// is refused with error 33 and nothing handed back; an SDU longer than the
// 14-bit indicator carries is not sent.
TEST(QlteRlc, LengthIndicatorRefusals) {
    auto make = [](int snlen) {
        rec_ptr r = rlc(snlen, 3);
        r->set_field<cipher_t>(CIPHER, SNOWE);
        r->set_field<bytes>(CIPHERKEY, hex(std::string(32, '3')));
        return r;
    };
    rec_ptr tx = make(12);
    bytes pdu = run(tx, true, hex("00112233445566778899")).out;
    ASSERT_EQ(pdu[2], 20);  // 10 bytes
    pdu[2] = 100;           // 50 bytes announced
    rec_ptr rx = make(12);
    const result refused = run(rx, false, pdu);
    EXPECT_EQ(error_of(refused.status), 33u);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_EQ(rx->get_field<uint32_t>(SEQNUM), 3u);
    EXPECT_EQ(rx->get_field<uint16_t>(LENGTHIND), 0u);
    for (const char* cut : {"07", "0701"}) {  // E set, the indicator missing or half there
        rec_ptr r7 = make(7);
        EXPECT_EQ(error_of(run(r7, false, hex(cut)).status), 33u) << cut;
    }
    rec_ptr big = make(7);
    const result too_long = run(big, true, bytes(0x4000));
    EXPECT_EQ(error_of(too_long.status), 5u);
    EXPECT_TRUE(too_long.out.empty());
    EXPECT_EQ(big->get_field<uint32_t>(SEQNUM), 3u);
}

// Algorithms the engine does not have (5) and keys the mode layer refuses
// (27 ciphering, 28 integrity) give no PDU and move nothing; an accepted PDU's
// window is written back into the record, so that an engine built afresh on
// it (as the testbench builds one per packet) still knows which were received.
TEST(QlteEngine, RefusedAlgorithmsAndKeysAndTheWindowWrittenBack) {
    struct row {
        const char* name;
        std::function<void(qltesa&)> change;
        uint32_t error;
    };
    const std::vector<row> rows = {
        {"cipher outside the LTE set", [](qltesa& r) { r.set_field<cipher_t>(CIPHER, AES_GCM); }, 5},
        {"short ciphering key", [](qltesa& r) { r.set_field<bytes>(CIPHERKEY, hex("0102")); }, 27},
        {"short integrity key", [](qltesa& r) { r.set_field<bytes>(AUTHKEY, hex("0102")); }, 28},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        rec_ptr r = keyed(SNOWE, SNOWA, 12, 3);
        c.change(*r);
        qvtest::stderr_capture captured;
        const result got = run(r, true, hex("0102"));
        captured.text();
        EXPECT_EQ(error_of(got.status), c.error);
        EXPECT_TRUE(got.out.empty());
        EXPECT_EQ(r->get_field<uint32_t>(SEQNUM), 3u);
    }

    rec_ptr tx = keyed(SNOWE, SNOWA, 12, 40);
    tx->set_field<uint32_t>(BITMAPLEN, 32);
    rec_ptr rx = std::make_shared<qltesa>(tx);
    const bytes first = run(tx, true, hex("AA")).out, second = run(tx, true, hex("BB")).out;
    EXPECT_EQ(run(rx, false, second).status, 0u);
    EXPECT_EQ(run(rx, false, first).status, 0u);  // late, inside the window
    EXPECT_EQ(error_of(run(rx, false, first).status), 2u);
    EXPECT_EQ(error_of(run(rx, false, second).status), 2u);
}
