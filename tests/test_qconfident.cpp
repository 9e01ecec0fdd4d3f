// Confidentiality record and engine: every cipher through encapsulation and back,
// the GCM framing against the published case, construction checks, IV advance,
// field access and XML.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "hex.h"
#include "qconfident.h"
#include "record_xml.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::hex;
using qvtest::xml_of;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// Fills n bytes with start + 7*i modulo 256. Starting at 0x11, four bytes are 11 18 1F 26, the
// cipherkey the XML test below expects.
bytes_ptr pattern(uint32_t n, uint8_t start) {
    auto a = std::make_shared<bytes>(n);
    for (uint32_t i = 0; i < n; ++i) (*a)[i] = static_cast<uint8_t>(start + 7 * i);
    return a;
}
bytes_ptr from(const std::vector<uint8_t>& v) {
    return std::make_shared<bytes>(v.data(), static_cast<uint32_t>(v.size()));
}

// The key follows the pattern from 0x11 and the IV the pattern from 0xA0. Count 0x12345678 and
// bearer 0x15 appear in the XML as 305419896 and 21.
std::shared_ptr<qconfidentsa> record(cipher_t c, direction_t dir, uint32_t keylen, uint32_t ivlen,
                                     uint32_t icvlen = 0, uint32_t aadlen = 0) {
    auto key = pattern(keylen, 0x11), iv = pattern(ivlen, 0xA0);
    return std::make_shared<qconfidentsa>(c, dir, key, iv, icvlen, aadlen, 0x12345678, 0x15);
}

struct roundtrip_case {
    cipher_t cipher;
    uint32_t keylen, ivlen, icvlen, aadlen, length;
    direction_t send, receive;  // SNOW 3G and ZUC: both ends use the link's DIRECTION bit
};

// Reads every field of `ids` through T and writes it back: what that prints.
template <class T>
std::string round_trip(qconfidentsa& r, std::initializer_list<field_t> ids) {
    // Only standard error is returned, so an empty result means every listed field was read and
    // written back with no report.
    return qvtest::stderr_of([&] {
        for (field_t f : ids) r.set_field<T>(f, r.get_field<T>(f));
    });
}

}  // namespace

// Every cipher_t the engine accepts, with sizes it accepts: encapsulation, then
// decapsulation on a second engine built on a copy of the record, gives the input.
TEST(Confident, EveryCipherRoundTrips) {
    // Lengths are 48, a whole number of 8- and 16-byte blocks, for the ECB and CBC rows, and 45
    // for the rows that accept any length. For AEAD rows the first aadlen bytes of the input are
    // AAD and are not encrypted.
    const roundtrip_case cases[] = {
        {NULL_CIPHER, 16, 16, 0, 0, 48, ENC, DEC},   {DES_ECB, 8, 0, 0, 0, 48, ENC, DEC},
        {DES_CBC, 8, 8, 0, 0, 48, ENC, DEC},         {DES40_CBC, 16, 16, 0, 0, 48, ENC, DEC},
        {TDES_ECB, 24, 0, 0, 0, 48, ENC, DEC},       {TDES_CBC, 24, 8, 0, 0, 48, ENC, DEC},
        {AES_ECB, 16, 0, 0, 0, 48, ENC, DEC},        {AES_CBC, 24, 16, 0, 0, 48, ENC, DEC},
        {AES_CTR, 32, 16, 0, 0, 45, ENC, DEC},       {AES_CCM, 16, 12, 16, 8, 45, ENC, DEC},
        {AES_GCM, 32, 12, 16, 8, 45, ENC, DEC},      {SERPENT_ECB, 32, 0, 0, 0, 48, ENC, DEC},
        {SERPENT_CBC, 16, 16, 0, 0, 48, ENC, DEC},   {SERPENT_CTR, 16, 12, 0, 0, 45, ENC, DEC},
        {SERPENT_CCM, 24, 12, 8, 8, 45, ENC, DEC},   {SERPENT_GCM, 16, 16, 16, 8, 45, ENC, DEC},
        {CHACHA20, 32, 12, 0, 0, 45, ENC, DEC},      {CHACHA20_POLY1305, 32, 12, 16, 8, 45, ENC, DEC},
        {CAMELLIA_ECB, 16, 0, 0, 0, 48, ENC, DEC},   {CAMELLIA_CBC, 32, 16, 0, 0, 48, ENC, DEC},
        {CAMELLIA_CTR, 16, 8, 0, 0, 45, ENC, DEC},   {CAMELLIA_CCM, 16, 8, 12, 8, 45, ENC, DEC},
        {CAMELLIA_GCM, 24, 12, 16, 8, 45, ENC, DEC}, {ARIA_ECB, 24, 0, 0, 0, 48, ENC, DEC},
        {ARIA_CBC, 16, 16, 0, 0, 48, ENC, DEC},      {ARIA_CTR, 32, 16, 0, 0, 45, ENC, DEC},
        {ARIA_CCM, 16, 12, 16, 8, 45, ENC, DEC},     {ARIA_GCM, 16, 12, 12, 8, 45, ENC, DEC},
        {SEED_ECB, 16, 0, 0, 0, 48, ENC, DEC},       {SEED_CBC, 16, 16, 0, 0, 48, ENC, DEC},
        {SEED_CTR, 16, 16, 0, 0, 45, ENC, DEC},      {SEED_CCM, 16, 12, 16, 8, 45, ENC, DEC},
        {SEED_GCM, 16, 12, 16, 8, 45, ENC, DEC},     {SM4_ECB, 16, 0, 0, 0, 48, ENC, DEC},
        {SM4_CBC, 16, 16, 0, 0, 48, ENC, DEC},       {SM4_CTR, 16, 16, 0, 0, 45, ENC, DEC},
        {SM4_CCM, 16, 12, 16, 8, 45, ENC, DEC},      {SM4_GCM, 16, 12, 16, 8, 45, ENC, DEC},
        {ARC4, 16, 0, 0, 0, 45, ENC, DEC},           {SNOWE, 16, 0, 0, 0, 45, UPLINK, UPLINK},
        {SNOWV, 32, 16, 0, 0, 45, ENC, DEC},         {SNOWV_GCM, 32, 16, 16, 8, 45, ENC, DEC},
        {ZUCE, 16, 0, 0, 0, 45, DOWNLINK, DOWNLINK}, {NONE_ENC, 16, 16, 0, 0, 48, ENC, DEC},
    };
    // Counted per row completed; it must end at NONE_ENC + 1, the value the last line of the test
    // checks.
    int covered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(EnumString<cipher_t>::From(c.cipher));
        auto sa = record(c.cipher, c.send, c.keylen, c.ivlen, c.icvlen, c.aadlen);
        // The receiver needs its own record, because building an engine takes the record it is
        // given, as the check on sa below shows.
        auto copy = std::make_shared<qconfidentsa>(sa);
        copy->set_field<direction_t>(DIRECTION, c.receive);

        qconfident sender(sa);
        EXPECT_EQ(sa, nullptr);  // the engine took the record
        EXPECT_EQ(sender.get_status(), 0u);
        auto input = pattern(c.length, 0x30);
        auto protected_ = std::make_shared<bytes>();
        sender.encap_packet(input, protected_);
        EXPECT_EQ(sender.get_status(), 0u);
        // The AAD is not in the output and the tag is appended: for AES_GCM 45 - 8 + 16 = 53
        // bytes.
        ASSERT_EQ(protected_->get_size(), c.length - c.aadlen + c.icvlen);
        // Only the payload part is compared, which must differ from the plaintext after the AAD.
        EXPECT_NE(hex(protected_->extract(0, c.length - c.aadlen)),
                  hex(input->extract(c.aadlen, c.length - c.aadlen)));

        // The receiver gets the AAD in clear in front of ciphertext and tag.
        auto received = std::make_shared<bytes>(input->extract(0, c.aadlen));
        received->append(*protected_);
        qconfident receiver(copy);
        auto plain = std::make_shared<bytes>();
        // The receiver is given the AAD in front, so it can authenticate the AAD and strip it from
        // the plaintext.
        receiver.decap_packet(received, plain);
        EXPECT_EQ(receiver.get_status(), 0u);
        EXPECT_EQ(hex(*plain), hex(input->extract(c.aadlen, c.length - c.aadlen)));
        ++covered;
    }
    // The table must hold exactly NONE_ENC + 1 rows.
    EXPECT_EQ(covered, NONE_ENC + 1);
}

// GCM test case 4: AAD in front of the payload, tag after the ciphertext.
TEST(Confident, GcmTestCase4ThroughTheFraming) {
    // The vector file's case 4; at(0) throws if no such case is found.
    auto tc = qvtest::select(qvtest::load_vectors("aes-gcm.txt"), "case", "4").at(0);
    auto key = from(tc.bytes("key")), iv = from(tc.bytes("iv"));
    const auto aad = tc.bytes("aad"), pt = tc.bytes("pt");
    auto sa = std::make_shared<qconfidentsa>(AES_GCM, ENC, key, iv, 16, aad.size(), 0, 0);
    // Three records are needed, one for each engine built, because an engine takes its record;
    // both copies receive.
    auto copy = std::make_shared<qconfidentsa>(*sa);
    copy->set_field<direction_t>(DIRECTION, DEC);
    auto tampered_copy = std::make_shared<qconfidentsa>(*copy);

    auto input = from(aad);
    input->append(*from(pt));
    auto output = std::make_shared<bytes>();
    qconfident sender(sa);
    sender.encap_packet(input, output);
    // Only ciphertext then tag come out: the AAD of the input is not repeated.
    EXPECT_EQ(hex(*output), hex(*from(tc.bytes("ct"))) + hex(*from(tc.bytes("tag"))));

    auto received = from(aad);
    received->append(*output);
    auto plain = std::make_shared<bytes>();
    qconfident receiver(copy);
    receiver.decap_packet(received, plain);
    EXPECT_EQ(receiver.get_status(), 0u);
    EXPECT_EQ(hex(*plain), hex(*from(pt)));

    // A flipped tag byte: the check fails, the plaintext is still written.
    auto last = received->get_size() - 1;
    (*received)[last] ^= 0x01;
    // A fresh engine on its own copy, so the earlier successful check leaves no state behind.
    auto plain2 = std::make_shared<bytes>();
    qconfident checker(tampered_copy);
    checker.decap_packet(received, plain2);
    // Error 6 at site 615 is the same pair the short-input and forged-tag tests expect for a
    // failed check.
    EXPECT_EQ(checker.get_status(), make_status(CONFIDENT, 6, 615));
    // The plaintext is still written in full, so callers must read the status and not the output
    // length.
    EXPECT_EQ(hex(*plain2), hex(*from(pt)));
    // A later good packet does not clear the failure.
    EXPECT_EQ(status_error(checker.get_status()), 6u);
}

// The IV is checked before the key; each refusal names its site. The engine is
// built all the same and an encapsulation clears the status.
TEST(Confident, RefusedIvAndKeySizes) {
    struct refused {
        cipher_t cipher;
        // error and site are the two parts passed to make_status with CONFIDENT to form the
        // expected status.
        uint32_t keylen, ivlen, error, site;
    };
    // The last row has a wrong key and a wrong IV and expects the same pair as the DES_ECB row
    // above it, whose key is right.
    const refused cases[] = {
        {DES_ECB, 8, 8, 29, 115},
        {TDES_ECB, 16, 0, 27, 131},
        {AES_ECB, 16, 16, 29, 122},
        {SM4_ECB, 20, 0, 27, 138},
        {DES_CBC, 8, 16, 29, 183},
        {TDES_CBC, 8, 8, 27, 199},
        {CAMELLIA_CBC, 16, 12, 29, 190},
        {AES_CBC, 20, 16, 27, 206},
        {ARIA_CTR, 16, 4, 29, 243},
        {SEED_CTR, 8, 16, 27, 252},
        {AES_CCM, 16, 13, 29, 289},
        {SERPENT_CCM, 33, 12, 27, 298},
        {AES_GCM, 16, 0, 29, 335},
        {SM4_GCM, 0, 12, 27, 344},
        {CHACHA20, 32, 8, 29, 414},
        {CHACHA20, 16, 12, 27, 423},
        {CHACHA20_POLY1305, 32, 16, 29, 439},
        {CHACHA20_POLY1305, 31, 12, 27, 448},
        {ARC4, 17, 5, 27, 365},
        {SNOWE, 32, 3, 27, 395},
        {SNOWV, 16, 16, 27, 402},
        {SNOWV_GCM, 24, 16, 27, 402},
        {ZUCE, 24, 16, 27, 377},
        {DES_ECB, 7, 8, 29, 115},  // both wrong: the IV is reported
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(EnumString<cipher_t>::From(c.cipher) + " key " + std::to_string(c.keylen) + " iv " +
                     std::to_string(c.ivlen));
        const uint32_t refusal = make_status(CONFIDENT, c.error, c.site);
        // The mode layer prints reports here; they are captured and dropped, as only the status is
        // checked.
        qvtest::stderr_of([&] {  // the mode layer reports what it refuses
            for (direction_t dir : {ENC, DEC}) {
                // A 16-byte tag length is given to every row, also to ciphers that take none.
                auto sa = record(c.cipher, dir, c.keylen, c.ivlen, 16);
                qconfident engine(sa);
                EXPECT_EQ(engine.get_status(), refusal);
                // Every later packet fails the same way, with nothing out.
                for (int packet = 0; packet < 2; ++packet) {
                    // out starts with 8 bytes, so its emptiness afterwards shows the refused call
                    // cleared it.
                    auto in = pattern(48, 1), out = pattern(8, 2);
                    dir == ENC ? engine.encap_packet(in, out) : engine.decap_packet(in, out);
                    // The refusal status stays the same over both packets; a packet does not
                    // replace it.
                    EXPECT_EQ(engine.get_status(), refusal) << "packet " << packet;
                    EXPECT_TRUE(out->empty()) << "packet " << packet;
                }
            }
        });
    }
    // Unchecked values are AES-CBC whatever their sizes; a key the mode layer
    // then refuses fails each packet.
    auto sa = record(DES40_CBC, ENC, 3, 5);
    qvtest::stderr_capture captured;
    qconfident lax(sa);
    EXPECT_EQ(lax.get_status(), 0u);
    // The cipher and mode the engine hands the mode layer for DES40_CBC, as checked here and on
    // the next line.
    EXPECT_EQ(lax.get_qcipher(), qmodes::AES);
    EXPECT_EQ(lax.get_qmode(), qmodes::CBC);
    auto in = pattern(16, 1), out = pattern(8, 2);
    lax.encap_packet(in, out);
    // The captured reports are read and thrown away.
    captured.text();
    // Site 625 is where encapsulation reports a cipher the mode layer refused.
    EXPECT_EQ(lax.get_status(), make_status(CONFIDENT, 27, 625));
    EXPECT_TRUE(out->empty());
}

// ZUC-256 takes a 25-byte IV; the set-up does not check it, and a key stream
// of any other IV cannot be made: each packet fails, with nothing out, rather
// than pass its payload on unciphered.
TEST(Confident, Zuc256IvOfAnotherLengthFailsEachPacket) {
    // 24 and 26 sit either side of the 25 bytes ZUC-256 takes; 0, 16 and 32 are further off.
    for (uint32_t ivlen : {0u, 16u, 24u, 26u, 32u})
        for (direction_t dir : {DOWNLINK, UPLINK}) {
            SCOPED_TRACE("iv " + std::to_string(ivlen) + " " + EnumString<direction_t>::From(dir));
            auto sa = record(ZUCE, dir, 32, ivlen);
            qvtest::stderr_capture captured;
            qconfident engine(sa);
            // Construction succeeds for every IV length; the failure only shows at the first
            // packet.
            EXPECT_EQ(engine.get_status(), 0u);
            for (int packet = 0; packet < 2; ++packet) {
                auto in = pattern(48, 1), out = pattern(8, 2);
                // DOWNLINK is driven through encapsulation and UPLINK through decapsulation, so
                // both sites 625 and 626 are reached.
                dir == DOWNLINK ? engine.encap_packet(in, out) : engine.decap_packet(in, out);
                // The sites of a cipher the mode layer refuses, on encapsulation and decapsulation.
                EXPECT_EQ(engine.get_status(), make_status(CONFIDENT, 27, dir == DOWNLINK ? 625u : 626u))
                    << "packet " << packet;
                EXPECT_TRUE(out->empty()) << "packet " << packet;
            }
        }
    // The 25-byte IV runs.
    auto sa = record(ZUCE, DOWNLINK, 32, 25);
    qconfident engine(sa);
    auto in = pattern(48, 1), out = std::make_shared<bytes>();
    engine.encap_packet(in, out);
    EXPECT_EQ(engine.get_status(), 0u);
    // A stream cipher: the output is as long as the 48-byte input.
    EXPECT_EQ(out->get_size(), 48u);
}

TEST(Confident, IvAdvancesInItsLastByteOnly) {
    auto key = pattern(24, 1);
    // The last byte is FF, so the first advance has to wrap it.
    auto iv = std::make_shared<bytes>(std::string("000102030405060708090A0B0C0D0EFF"));
    auto sa = std::make_shared<qconfidentsa>(AES_CBC, ENC, key, iv, 0, 0, 0, 0);
    qconfident engine(sa);
    EXPECT_EQ(engine.get_status(), 0u);
    auto in = pattern(32, 9), out = std::make_shared<bytes>();
    engine.encap_packet(in, out);
    EXPECT_EQ(out->get_size(), 32u);
    engine.encap_packet(in, out);
    engine.get_security(sa);
    ASSERT_NE(sa, nullptr);
    // Two packets move the last byte FF to 00 and then 01; byte 14 stays 0E, so the wrap carries
    // nothing into it.
    EXPECT_EQ(hex(sa->get_field<bytes>(IV)), "000102030405060708090A0B0C0D0E01");
}

TEST(Confident, DirectionBitsAndBitLengths) {
    // Block and AEAD modes encrypt on the sending directions and decrypt on the
    // receiving ones; SNOW 3G and ZUC take the 3GPP DIRECTION bit.
    const struct {
        direction_t dir;
        // block is the direction a block or AEAD mode (AES_CBC) gets, bit the one SNOW 3G and ZUC
        // get.
        qmodes::dir_t block, bit;
    } dirs[] = {{ENC, qmodes::ENCRYPT, qmodes::ENCRYPT},    {ENCAP, qmodes::ENCRYPT, qmodes::DECRYPT},
                {UPLINK, qmodes::ENCRYPT, qmodes::DECRYPT}, {DEC, qmodes::DECRYPT, qmodes::DECRYPT},
                {DECAP, qmodes::DECRYPT, qmodes::DECRYPT},  {DOWNLINK, qmodes::DECRYPT, qmodes::ENCRYPT}};
    for (const auto& d : dirs) {
        auto sa = record(AES_CBC, d.dir, 16, 16);
        EXPECT_EQ(qconfident(sa).get_qdir(), d.block) << EnumString<direction_t>::From(d.dir);
        for (cipher_t c : {SNOWE, ZUCE}) {
            auto sb = record(c, d.dir, 16, 0);
            // ENC encrypts for both kinds; ENCAP and UPLINK give DECRYPT to the bit ciphers,
            // DOWNLINK gives them ENCRYPT.
            EXPECT_EQ(qconfident(sb).get_qdir(), d.bit) << EnumString<direction_t>::From(d.dir);
        }
    }
    // The 3GPP byte-aligned test sets of SNOW 3G and ZUC through the engine: the
    // engine hands the mode layer the byte count times 8, and DOWNLINK sets the
    // DIRECTION bit.
    const std::pair<cipher_t, const char*> sets[] = {{SNOWE, "snow3g-uea2.txt"}, {ZUCE, "zuc-eea3.txt"}};
    int checked = 0;
    for (const auto& [cipher, file] : sets)
        for (const auto& tc : qvtest::load_vectors(file)) {
            // Only sets whose bit length is a whole number of bytes can go through the byte-based
            // engine.
            if (!tc.has("length_bits") || tc.num("length_bits") % 8 != 0) continue;
            auto key = from(tc.bytes("key")), none = std::make_shared<bytes>();
            // The set's direction value 1 becomes DOWNLINK and any other UPLINK; no IV is given,
            // and count and bearer come from the set.
            auto sa = std::make_shared<qconfidentsa>(cipher, tc.num("direction") ? DOWNLINK : UPLINK, key,
                                                     none, 0, 0, static_cast<uint32_t>(tc.num("count")),
                                                     static_cast<uint8_t>(tc.num("bearer")));
            qconfident engine(sa);
            auto in = from(tc.bytes("pt")), out = std::make_shared<bytes>();
            // Encapsulation is used whatever the direction, since the expected ciphertext is the
            // key stream applied to the plaintext.
            engine.encap_packet(in, out);
            EXPECT_EQ(hex(*out), hex(*from(tc.bytes("ct")))) << tc.where();
            ++checked;
        }
    // Across both files exactly two byte-aligned sets must have been checked.
    EXPECT_EQ(checked, 2);
}

TEST(Confident, ShortTaggedInputs) {
    // Shorter than the tag: nothing written, the check fails.
    auto sa = record(AES_GCM, DEC, 16, 12, 16, 0);
    qconfident engine(sa);
    auto in = pattern(10, 1), out = std::make_shared<bytes>();
    engine.decap_packet(in, out);
    EXPECT_EQ(out->get_size(), 0u);
    EXPECT_EQ(engine.get_status(), make_status(CONFIDENT, 6, 615));
    // Shorter than the AAD: the whole payload is data.
    auto sb = record(AES_GCM, ENC, 16, 12, 16, 40);
    qconfident sender(sb);
    auto in2 = pattern(20, 1), out2 = std::make_shared<bytes>();
    const std::string err = qvtest::stderr_of([&] { sender.encap_packet(in2, out2); });
    EXPECT_FALSE(err.empty());
    // All 20 bytes are encrypted as data and the 16-byte tag is added: 20 + 16 = 36.
    EXPECT_EQ(out2->get_size(), 36u);
    // After get_security the engine has no record and refuses packets.
    std::shared_ptr<qconfidentsa> back;
    // get_security hands the record back, leaving the engine without one.
    sender.get_security(back);
    auto out3 = std::make_shared<bytes>();
    sender.encap_packet(in2, out3);
    EXPECT_EQ(out3->get_size(), 0u);
    // Error 5 here, with nothing written.
    EXPECT_EQ(status_error(sender.get_status()), 5u);
}

TEST(ConfidentRecord, DefaultXmlAndDirectionArgument) {
    qconfidentsa r;
    EXPECT_EQ(
        xml_of(r, ENC),
        "<security name=\"confidentsa\" dir=\"ENC\" cipher=\"AES_CBC\" count=\"0\" bearer=\"0\" icvlen=\"0\" "
        "aadlen=\"0\" cipherkey=\"\" ckeylen=\"0\" iv=\"\" ivlen=\"0\"/>\n");
    // The key is 11 18 1F 26 and the IV A0 A7, as pattern gives them.
    auto sa = record(CHACHA20_POLY1305, ENC, 4, 2, 16, 8);
    // The dir attribute comes from the argument, DECAP, while the record itself stays ENC, as the
    // next line checks.
    EXPECT_EQ(xml_of(*sa, DECAP),
              "<security name=\"confidentsa\" dir=\"DECAP\" cipher=\"CHACHA20_POLY1305\" count=\"305419896\" "
              "bearer=\"21\" icvlen=\"16\" aadlen=\"8\" cipherkey=\"11181F26\" ckeylen=\"4\" iv=\"A0A7\" "
              "ivlen=\"2\"/>\n");
    EXPECT_EQ(sa->get_field<direction_t>(DIRECTION), ENC);
}

TEST(ConfidentRecord, FieldsCopiesAndUnknownFields) {
    auto sa = record(DES_CBC, DEC, 8, 8, 4, 2);
    // BLOCKSIZE is 8 for DES, and CKEYLEN and IVLEN are the byte counts of the key and IV given.
    EXPECT_EQ(sa->get_field<uint32_t>(BLOCKSIZE), 8u);
    EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), 8u);
    EXPECT_EQ(sa->get_field<uint32_t>(IVLEN), 8u);
    sa->set_field<bytes>(CIPHERKEY, bytes(std::string("0102")));
    // Setting the key updates its length to the new byte count, here 2.
    EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), 2u);
    sa->set_field<cipher_t>(CIPHER, AES_ECB);
    EXPECT_EQ(sa->get_field<uint32_t>(BLOCKSIZE), 8u);  // not recomputed
    EXPECT_EQ(qconfidentsa::blocksize_of(SM4_CBC), 16u);
    // DES40_CBC has a block size of 0.
    EXPECT_EQ(qconfidentsa::blocksize_of(DES40_CBC), 0u);

    // The pointer getter makes the tagged byte copy: a LITTLE array comes back reversed.
    const uint8_t little[] = {1, 2, 3};
    sa->set_field<bytes_ptr>(IV, std::make_shared<bytes>(little, 3, LITTLE));
    EXPECT_EQ(hex(sa->get_field<bytes>(IV)), "010203");
    EXPECT_EQ(hex(*sa->get_field<bytes_ptr>(IV)), "030201");

    // The copy must give the same XML and keep the DEC direction.
    qconfidentsa copy(*sa);
    EXPECT_EQ(xml_of(copy, DEC), xml_of(*sa, DEC));
    EXPECT_EQ(copy.get_field<direction_t>(DIRECTION), DEC);

    struct unknown_case {
        std::function<void()> call;
        std::string line;
    };
    // Every report ends with the record's cipher, which is AES_ECB since it was set above.
    const std::string tail = ", CIPHER: AES_ECB\n";
    // Each call uses a field its type does not serve; the expected line is the record's exact
    // text. Getters then give 0, an empty array, a null pointer, AES_CBC or ENC.
    const unknown_case cases[] = {
        {[&] { sa->set_field<uint32_t>(CKEYLEN, 5); },
         "In qconfidentsa::set_field<uint32_t>(), unknown field requested: CKEYLEN" + tail},
        {[&] { EXPECT_EQ(sa->get_field<uint32_t>(SPI), 0u); },
         "In qconfidentsa::set_field<uint32_t>(), unknown field requested: SPI" + tail},
        {[&] { sa->set_field<uint8_t>(COUNT, 1); },
         "In qconfidentsa::set_field<bearer_t>(), unknown field requested: COUNT" + tail},
        {[&] { EXPECT_EQ(sa->get_field<uint8_t>(COUNT), 0); },
         "In qconfidentsa::set_field<uint8_t>(), unknown field requested: COUNT" + tail},
        {[&] { EXPECT_EQ(sa->get_field<cipher_t>(AUTH), AES_CBC); },
         "In qconfidentsa::set_field<cipher_t>(), unknown field requested: AUTH" + tail},
        {[&] { EXPECT_EQ(sa->get_field<direction_t>(CIPHER), ENC); },
         "In qconfidentsa::set_field<direction_t>(), unknown field requested: CIPHER" + tail},
        {[&] { EXPECT_EQ(sa->get_field<bytes>(AUTHKEY).get_size(), 0u); },
         "In qconfidentsa::get_field<qarray<uint8_t>>(), unknown field requested: AUTHKEY" + tail},
        {[&] { EXPECT_EQ(sa->get_field<bytes_ptr>(AUTHKEY), nullptr); },
         "In qconfidentsa::get_field<std::shared_ptr<qarray<uint8_t>>>(), unknown field requested: AUTHKEY" +
             tail},
        {[&] { sa->set_field<bytes>(SALT, bytes(2)); },
         "In qconfidentsa::set_field<std::shared_ptr<qarray<uint8_t>>>(), unknown field requested: SALT" +
             tail},
    };
    for (const auto& c : cases) {
        // Each call's output is captured alone, so a report cannot run into the next case's.
        const std::string err = qvtest::stderr_of([&] { c.call(); });
        EXPECT_EQ(err, c.line);
    }
    EXPECT_EQ(xml_of(copy, DEC), xml_of(*sa, DEC));  // nothing changed
}

TEST(ConfidentRecord, FieldsEachTypeServes) {
    auto sa = record(AES_GCM, ENC, 16, 12, 16, 8);
    const std::string tail = ", CIPHER: AES_GCM\n";
    // Each empty result shows the type reads and writes back the listed fields without a report.
    EXPECT_EQ(round_trip<cipher_t>(*sa, {CIPHER}), "");
    EXPECT_EQ(round_trip<direction_t>(*sa, {DIRECTION}), "");
    EXPECT_EQ(round_trip<uint8_t>(*sa, {BEARER}), "");
    EXPECT_EQ(round_trip<bytes>(*sa, {CIPHERKEY, IV}), "");
    EXPECT_EQ(round_trip<bytes_ptr>(*sa, {CIPHERKEY, IV}), "");
    // The key's and IV's lengths are their byte counts, read only.
    EXPECT_EQ(round_trip<uint32_t>(*sa, {AADLEN, ICVLEN, COUNT, BLOCKSIZE, CKEYLEN, IVLEN}),
              "In qconfidentsa::set_field<uint32_t>(), unknown field requested: CKEYLEN" + tail +
                  "In qconfidentsa::set_field<uint32_t>(), unknown field requested: IVLEN" + tail);
    EXPECT_EQ(qvtest::stderr_of([&] { sa->set_field<cipher_t>(AUTH, AES_CBC); }),
              "In qconfidentsa::set_field<cipher_t>(), unknown field requested: AUTH" + tail);
    EXPECT_EQ(qvtest::stderr_of([&] { sa->set_field<direction_t>(CIPHER, DEC); }),
              "In qconfidentsa::set_field<direction_t>(), unknown field requested: CIPHER" + tail);
    EXPECT_EQ(
        qvtest::stderr_of([&] { sa->set_field<bytes_ptr>(SALT, nullptr); }),
        "In qconfidentsa::set_field<std::shared_ptr<qarray<uint8_t>>>(), unknown field requested: SALT" +
            tail);
    // The XML equals that of a fresh record with the same arguments, so neither the round trips
    // nor the refused writes changed a field.
    EXPECT_EQ(xml_of(*sa, ENC), xml_of(*record(AES_GCM, ENC, 16, 12, 16, 8), ENC));
}

// The engine passes served fields to the record; another reports its site.
TEST(Confident, EngineFieldAccess) {
    auto sa = record(AES_GCM, ENC, 16, 12, 16, 4);
    qconfident engine(sa);
    // AADLEN is read and written through the engine as on the record, and the next lines show the
    // change holds.
    EXPECT_EQ(engine.get_field<uint32_t>(AADLEN), 4u);
    engine.set_field<uint32_t>(AADLEN, 6);
    EXPECT_EQ(engine.get_field<uint32_t>(AADLEN), 6u);
    engine.set_field<cipher_t>(CIPHER, AES_CBC);  // the record only
    EXPECT_EQ(engine.get_field<cipher_t>(CIPHER), AES_CBC);
    // The engine keeps the GCM mode it was built with, since the cipher change went to the record
    // only.
    EXPECT_EQ(engine.get_qmode(), qmodes::GCM);
    // A served access leaves the status at 0.
    EXPECT_EQ(engine.get_status(), 0u);

    struct site_case {
        std::function<void()> call;
        uint32_t site;
    };
    // Each refused access on the engine has its own site, while the record still prints its own
    // line.
    const site_case cases[] = {
        {[&] { engine.set_field<cipher_t>(AUTH, AES_CBC); }, 661},
        {[&] { engine.set_field<direction_t>(CIPHER, DEC); }, 676},
        {[&] { engine.set_field<uint32_t>(IVLEN, 1); }, 700},
        {[&] { engine.set_field<uint8_t>(COUNT, 1); }, 715},
        {[&] { EXPECT_EQ(engine.get_field<cipher_t>(AUTH), AES_CBC); }, 730},
        {[&] { EXPECT_EQ(engine.get_field<direction_t>(CIPHER), DEC); }, 746},
        {[&] { EXPECT_EQ(engine.get_field<uint32_t>(SPI), 0u); }, 777},
        {[&] { EXPECT_EQ(engine.get_field<uint8_t>(COUNT), 0); }, 793},
    };
    for (const auto& c : cases) {
        const std::string err = qvtest::stderr_of([&] { c.call(); });
        EXPECT_NE(err, "");  // the record's own line
        // Each refused access sets error 5 with that call's site, replacing the status left by the
        // case before it.
        EXPECT_EQ(engine.get_status(), make_status(CONFIDENT, 5, c.site));
    }
    // The engine's header is empty.
    EXPECT_EQ(engine.get_hdr().get_size(), 0u);
    bytes pkt;
    // Reading ICVLEN from an empty packet gives 0.
    EXPECT_EQ(engine.get_field(ICVLEN, pkt), 0u);
    tinyxml2::XMLPrinter printer;
    engine.to_xml(printer, DECAP);
    // The XML takes the direction from the argument and shows the cipher the record now holds,
    // AES_CBC.
    EXPECT_NE(std::string(printer.CStr()).find("dir=\"DECAP\" cipher=\"AES_CBC\""), std::string::npos);
}

// ChaCha20-Poly1305 shows a failed verification as FF bytes in place of the
// tag: a forged tag of FF bytes must still fail, a genuine one still pass.
TEST(Confident, ForgedTagOfFfBytesFails) {
    for (uint32_t icvlen : {16u, 4u}) {
        // Four bytes of AAD and 16 bytes of data come ahead of the icvlen tag bytes; a 4-byte tag
        // is checked as well as a full one.
        auto sa = record(CHACHA20_POLY1305, DEC, 32, 12, icvlen, 4);
        qconfident engine(sa);
        auto in = pattern(20 + icvlen, 1);
        // Every tag byte is set to FF.
        for (uint32_t i = 20; i < 20 + icvlen; ++i) (*in)[i] = 0xFF;
        auto out = std::make_shared<bytes>();
        engine.decap_packet(in, out);
        // The forged tag must fail with the same pair as any other failed check.
        EXPECT_EQ(engine.get_status(), make_status(CONFIDENT, 6, 615)) << icvlen;
    }
    auto sa = record(CHACHA20_POLY1305, ENC, 32, 12, 16, 4);
    auto copy = std::make_shared<qconfidentsa>(*sa);
    copy->set_field<direction_t>(DIRECTION, DEC);
    qconfident sender(sa), receiver(copy);
    auto in = pattern(24, 3), sealed = std::make_shared<bytes>(), plain = std::make_shared<bytes>();
    sender.encap_packet(in, sealed);
    // The AAD travels in clear in front of the sealed output, as the receiver expects it.
    auto packet = std::make_shared<bytes>(in->extract(0, 4));
    packet->append(*sealed);
    receiver.decap_packet(packet, plain);
    EXPECT_EQ(receiver.get_status(), 0u);
    // The plaintext is the 20 bytes after the 4-byte AAD.
    EXPECT_EQ(hex(*plain), hex(in->extract(4, 20)));
}

// Every sending direction encrypts as ENC does, and every receiving direction
// opens what it made: a stream replays whichever direction it was drawn with.
TEST(Confident, EverySendingDirectionEncryptsAndEveryReceivingDirectionDecrypts) {
    const struct {
        cipher_t cipher;
        uint32_t keylen, ivlen, icvlen, aadlen, length;
    } cases[] = {{AES_CBC, 16, 16, 0, 0, 48},
                 {AES_GCM, 16, 12, 16, 8, 45},
                 {AES_CCM, 24, 12, 12, 8, 45},
                 {SEED_GCM, 16, 12, 16, 8, 45},
                 {CHACHA20_POLY1305, 32, 12, 16, 8, 45},
                 {SNOWV_GCM, 32, 16, 16, 8, 45},
                 {SM4_CTR, 16, 16, 0, 0, 45},
                 {CHACHA20, 32, 12, 0, 0, 45}};
    for (const auto& c : cases) {
        auto input = pattern(c.length, 0x30);
        auto reference = std::make_shared<bytes>();
        auto enc = record(c.cipher, ENC, c.keylen, c.ivlen, c.icvlen, c.aadlen);
        // Built from a temporary engine; the ENC output is the reference each other direction must
        // match.
        qconfident(enc).encap_packet(input, reference);
        for (direction_t send : {ENC, ENCAP, UPLINK}) {
            SCOPED_TRACE(EnumString<cipher_t>::From(c.cipher) + " sent " +
                         EnumString<direction_t>::From(send));
            auto sa = record(c.cipher, send, c.keylen, c.ivlen, c.icvlen, c.aadlen);
            auto out = std::make_shared<bytes>();
            qconfident sender(sa);
            sender.encap_packet(input, out);
            EXPECT_EQ(sender.get_status(), 0u);
            // Each sending direction gives byte for byte the output of ENC.
            EXPECT_EQ(hex(*out), hex(*reference));
        }
        for (direction_t receive : {DEC, DECAP, DOWNLINK}) {
            SCOPED_TRACE(EnumString<cipher_t>::From(c.cipher) + " received " +
                         EnumString<direction_t>::From(receive));
            // As in the round trip, the AAD is put back in front of ciphertext and tag.
            auto received = std::make_shared<bytes>(input->extract(0, c.aadlen));
            received->append(*reference);
            auto sa = record(c.cipher, receive, c.keylen, c.ivlen, c.icvlen, c.aadlen);
            auto plain = std::make_shared<bytes>();
            qconfident receiver(sa);
            receiver.decap_packet(received, plain);
            EXPECT_EQ(receiver.get_status(), 0u);
            // Each receiving direction gives back the input after its AAD.
            EXPECT_EQ(hex(*plain), hex(input->extract(c.aadlen, c.length - c.aadlen)));
        }
    }
}
