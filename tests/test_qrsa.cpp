// RSA record and engine: the record's XML, accessors, report-only validation
// and copies; the engine's signatures, encryption with byte-exact decryption,
// and the status word of every failure.
#include <crypto++/filters.h>
#include <crypto++/rsa.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pk_records.h"
#include "qrsa.h"
#include "qrsasa.h"
#include "vectors.h"

using namespace Quorvex;
using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using qvtest::attr;
using qvtest::attrs_of;
using qvtest::of;
using qvtest::stderr_of;
using qvtest::to_bytes;

namespace {

// One 1024-bit key pair for the whole file: key generation is the slow part.
std::shared_ptr<qrsasa> keyed(keymode_t mode, rsapadtype_t pad, rsaenc_t enc) {
    // The key pair is generated once, on the first call, by a static initializer: an engine built
    // with a null logger and PKCS15 padding makes a 1024-bit pair, and the record it fills is kept
    // for the rest of the run.
    static std::shared_ptr<qrsasa> pair = [] {
        std::shared_ptr<InterfaceVx::qlogger> none;
        qrsa engine(1024, PKCS15, none);
        std::shared_ptr<qrsasa> sa;
        engine.get_security(sa);
        return sa;
    }();
    // Each caller gets its own copy of the shared record, so the mode, padding and encoding set
    // below stay in that copy. The copy is deep, as CopiesAreDeepAndWriteTheSameElement checks,
    // and the stored pair is never changed.
    auto sa = std::make_shared<qrsasa>(pair);
    sa->set_key_mode(mode);
    sa->set_field<rsapadtype_t>(RSAPAD, pad);
    sa->set_field<rsaenc_t>(RSAENC, enc);
    return sa;
}

// Verifies on a fresh engine built from the record and returns that engine's status word, so no
// status left by an earlier call on another engine can show up in the result.
uint32_t status_after_verify(std::shared_ptr<qrsasa> sa, bytes_ptr signed_msg) {
    qrsa engine(sa);
    engine.verify(signed_msg);
    return engine.get_status();
}

}  // namespace

// A default-built record must write the same attribute list in both directions, in this order.
// Both key attributes are empty because the default mode is GENKEYPAIR, and keys are written only
// outside that mode.
TEST(QrsasaTest, DefaultRecordWritesItsDefaultsInOrder) {
    qrsasa sa;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"name", "rsasa"}, {"bitsize", "3078"}, {"mode", "GENKEYPAIR"}, {"padtype", "PKCS15"},
        {"enc", "PKCS"},   {"prvkey", ""},      {"pubkey", ""}};
    for (direction_t dir : {ENCAP, DECAP}) EXPECT_EQ(attrs_of(sa, dir), expected);
}

// A getter or setter asked for a field of another type prints exactly one line on standard error,
// naming the accessor, the requested type and the field. The getter then returns a fallback: 0,
// PKCS15, or a key whose modulus is 0.
TEST(QrsasaTest, AccessorsRefuseOtherFieldsWithOneLine) {
    qrsasa sa(2048, PKISIGN, PSS, OAEP_SHA);
    // Crypto++ defines RSA::PrivateKey as InvertibleRSAFunction and RSA::PublicKey as RSAFunction,
    // so the lines name the key types by those aliases.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { EXPECT_EQ(sa.get_field<int>(MODE), 0); },
         "In qrsasa::get_field(), unknown field requested for int : MODE\n"},
        {[&] { sa.set_field<keymode_t>(BITSIZE, PKIVERIFY); },
         "In qrsasa::set_field(), unknown field requested for keymode_t : BITSIZE\n"},
        {[&] { EXPECT_EQ(sa.get_field<rsapadtype_t>(RSAENC), PKCS15); },
         "In qrsasa::get_field(), unknown field requested for rsapadtype_t : RSAENC\n"},
        {[&] { EXPECT_EQ(sa.get_field<CryptoPP::InvertibleRSAFunction>(PUBKEY).GetModulus(), 0); },
         "In qrsasa::get_field(), unknown field requested for CryptoPP::RSA::PrivateKey : PUBKEY\n"},
    };
    // stderr_of runs the call and returns what it wrote to standard error. Comparing against the
    // whole line also rules out any extra output.
    for (auto& [call, line] : cases) EXPECT_EQ(stderr_of(call), line);
    // After the refusals, the values given to the constructor (2048, PKISIGN, OAEP_SHA) still read
    // back through their own types.
    EXPECT_EQ(sa.get_field<int>(BITSIZE), 2048);
    EXPECT_EQ(sa.get_field<keymode_t>(MODE), PKISIGN);
    EXPECT_EQ(sa.get_field<rsaenc_t>(RSAENC), OAEP_SHA);
}

// Every accessor type, on a field it does not reach: one line naming the
// type, the getter's fallback, and a record the setter left as it was.
TEST(QrsasaTest, EveryAccessorTypeRefusesTheOtherFields) {
    qrsasa sa(2048, PKISIGN, PSS, OAEP_SHA);
    // This snapshot of the written attributes is compared at the end, to show that no refused
    // setter changed the record.
    const auto before = attrs_of(sa);
    const std::string get = "In qrsasa::get_field(), unknown field requested for ";
    const std::string set = "In qrsasa::set_field(), unknown field requested for ";
    // Each accessor type appears once as a getter and once as a setter, each time on a field of
    // another type. The getter fallbacks are 0, GENKEYPAIR, PKCS15, PKCS and a key with modulus 0.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { EXPECT_EQ(sa.get_field<int>(PRVKEY), 0); }, get + "int : PRVKEY\n"},
        {[&] { sa.set_field<int>(MODE, 7); }, set + "int : MODE\n"},
        {[&] { EXPECT_EQ(sa.get_field<keymode_t>(BITSIZE), GENKEYPAIR); }, get + "keymode_t : BITSIZE\n"},
        {[&] { sa.set_field<keymode_t>(RSAPAD, RSADECRYPT); }, set + "keymode_t : RSAPAD\n"},
        {[&] { EXPECT_EQ(sa.get_field<rsapadtype_t>(MODE), PKCS15); }, get + "rsapadtype_t : MODE\n"},
        {[&] { sa.set_field<rsapadtype_t>(RSAENC, PKCS15); }, set + "rsapadtype_t : RSAENC\n"},
        {[&] { EXPECT_EQ(sa.get_field<rsaenc_t>(RSAPAD), PKCS); }, get + "rsaenc_t : RSAPAD\n"},
        {[&] { sa.set_field<rsaenc_t>(PUBKEY, PKCS); }, set + "rsaenc_t : PUBKEY\n"},
        {[&] { EXPECT_EQ(sa.get_field<CryptoPP::InvertibleRSAFunction>(BITSIZE).GetModulus(), 0); },
         get + "CryptoPP::RSA::PrivateKey : BITSIZE\n"},
        {[&] { sa.set_field<CryptoPP::InvertibleRSAFunction>(PUBKEY, {}); },
         set + "CryptoPP::RSA::PrivateKey : PUBKEY\n"},
        {[&] { EXPECT_EQ(sa.get_field<CryptoPP::RSAFunction>(PRVKEY).GetModulus(), 0); },
         get + "CryptoPP::RSA::PublicKey : PRVKEY\n"},
        {[&] { sa.set_field<CryptoPP::RSAFunction>(PRVKEY, {}); },
         set + "CryptoPP::RSA::PublicKey : PRVKEY\n"},
    };
    for (auto& [call, line] : cases) EXPECT_EQ(stderr_of(call), line);
    EXPECT_EQ(attrs_of(sa), before);
    // RSAPAD still holds PSS even though a set_field<rsapadtype_t> was tried against RSAENC.
    EXPECT_EQ(sa.get_field<rsapadtype_t>(RSAPAD), PSS);
}

// A copy takes every field and the verdict on the private key, without
// validating again.
TEST(QrsasaTest, CopiesKeepTheVerdictOnThePrivateKey) {
    // The record starts from the shared valid pair, with PKISIGN mode so the keys are in use.
    auto good = keyed(PKISIGN, PSS, OAEP_SHA);
    auto broken = good->get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY);
    // Raising the private exponent by 2 gives a key that no longer matches its modulus and public
    // exponent, so the record must judge it unusable.
    broken.SetPrivateExponent(broken.GetPrivateExponent() + 2);
    auto bad = std::make_shared<qrsasa>(good);
    // The setter's report on the bad key goes to standard error and is swallowed here. Only the
    // silence of the copies below is under test.
    stderr_of([&] { bad->set_field<CryptoPP::InvertibleRSAFunction>(PRVKEY, broken); });
    std::shared_ptr<qrsasa> good_copy, bad_copy;
    // Copying prints nothing: a copy takes the stored verdict instead of validating the key again.
    EXPECT_EQ(stderr_of([&] {
                  good_copy = std::make_shared<qrsasa>(good);
                  bad_copy = std::make_shared<qrsasa>(bad);
              }),
              "");
    EXPECT_TRUE(good_copy->prvkey_usable());
    EXPECT_FALSE(bad_copy->prvkey_usable());
    EXPECT_EQ(attrs_of(*bad_copy), attrs_of(*bad));
    // The invalid key is stored exactly as given, not replaced. Only the usability verdict marks
    // it.
    EXPECT_EQ(bad_copy->get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY).GetPrivateExponent(),
              broken.GetPrivateExponent());
    EXPECT_EQ(good_copy->get_field<int>(BITSIZE), good->get_field<int>(BITSIZE));
    EXPECT_EQ(good_copy->get_field<rsaenc_t>(RSAENC), OAEP_SHA);
}

TEST(QrsasaTest, KeysAreWrittenOutsideKeyGenerationAsDerThatReadsBack) {
    // The pair is read first in GENKEYPAIR mode, where neither key attribute is written.
    auto sa = keyed(GENKEYPAIR, PKCS15, PKCS);
    EXPECT_EQ(attr(*sa, "prvkey"), "");
    EXPECT_EQ(attr(*sa, "pubkey"), "");
    // Leaving GENKEYPAIR makes both key attributes appear in the written element.
    sa->set_key_mode(PKISIGN);
    const std::string prv = attr(*sa, "prvkey"), pub = attr(*sa, "pubkey");
    ASSERT_FALSE(prv.empty());
    // Keys are written as uppercase hexadecimal digits only, with no separators or prefix.
    EXPECT_EQ(prv.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    CryptoPP::InvertibleRSAFunction prvkey;
    CryptoPP::RSAFunction pubkey;
    const auto prv_der = qvtest::from_hex(prv), pub_der = qvtest::from_hex(pub);
    // StringSource with pumpAll true pushes every byte at once, so BERDecode below reads the whole
    // DER structure.
    CryptoPP::StringSource prv_src(prv_der.data(), prv_der.size(), true);
    CryptoPP::StringSource pub_src(pub_der.data(), pub_der.size(), true);
    prvkey.BERDecode(prv_src);
    pubkey.BERDecode(pub_src);
    // The decoded keys must equal the record's own fields: the same modulus, private exponent and
    // public exponent. That makes the hex text a faithful DER encoding.
    EXPECT_EQ(prvkey.GetModulus(), sa->get_field<CryptoPP::RSAFunction>(PUBKEY).GetModulus());
    EXPECT_EQ(prvkey.GetPrivateExponent(),
              sa->get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY).GetPrivateExponent());
    EXPECT_EQ(pubkey.GetPublicExponent(), prvkey.GetPublicExponent());
}

// A record copied through its shared pointer writes the same element as the source, but its state
// is its own.
TEST(QrsasaTest, CopiesAreDeepAndWriteTheSameElement) {
    auto sa = keyed(PKIVERIFY, PSS, OAEP_SHA);
    qrsasa copy(sa);
    EXPECT_EQ(attrs_of(copy), attrs_of(*sa));
    // Changing the copy's mode leaves the source's mode at PKIVERIFY.
    copy.set_key_mode(RSADECRYPT);
    EXPECT_EQ(sa->key_mode(), PKIVERIFY);
}

TEST(QrsasaTest, AnInvalidKeyIsReportedStoredAndRefusedForSigningAndDecryption) {
    qrsasa sa(1024, PKISIGN, PKCS15, PKCS);
    CryptoPP::RSAFunction even;
    // A modulus of 1000 is even, so this public key cannot pass validation. The setter reports it,
    // but still stores it, as the modulus read back afterwards shows.
    even.Initialize(CryptoPP::Integer(1000), CryptoPP::Integer(3));
    EXPECT_EQ(stderr_of([&] { sa.set_field<CryptoPP::RSAFunction>(PUBKEY, even); }),
              "In qrsasa::set_field(), invalid key for CryptoPP::RSA::PublicKey\n");
    EXPECT_EQ(sa.get_field<CryptoPP::RSAFunction>(PUBKEY).GetModulus(), 1000);

    auto good = keyed(PKISIGN, PKCS15, PKCS);
    auto broken = good->get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY);
    // The same exponent-plus-2 corruption as in the copy test gives a private key the record marks
    // as unusable.
    broken.SetPrivateExponent(broken.GetPrivateExponent() + 2);
    auto bad = std::make_shared<qrsasa>(good);
    EXPECT_NE(stderr_of([&] { bad->set_field<CryptoPP::InvertibleRSAFunction>(PRVKEY, broken); }), "");
    qrsa engine(bad);
    // The output starts non-empty, so the test can see that a refused operation empties it.
    bytes_ptr out = to_bytes({1, 2, 3});
    auto msg = to_bytes({0x41});
    engine.sign(msg, out);
    // Signing with the unusable key fails with error 49, the error that verification failures
    // carry below. Only the error part of the status word is checked here, not the site.
    EXPECT_EQ(status_error(engine.get_status()), 49u);
    EXPECT_TRUE(out->empty());
    // The 128-byte ciphertext matches the size of a 1024-bit modulus. The expected status names
    // the key site, not a length site.
    auto ct = std::make_shared<bytes>(128);
    engine.decrypt(ct, out);
    EXPECT_EQ(engine.get_status(), make_status(RSA, 5, qrsa::SITE_DECRYPT_KEY));
    EXPECT_TRUE(out->empty());
}

TEST(QrsaTest, KeyGeneratingConstructorFillsItsRecord) {
    std::shared_ptr<InterfaceVx::qlogger> none;
    // Each padding is paired with the encoding the constructor is expected to pick for it: PSS
    // with OAEP_SHA, and PKCS15 with PKCS.
    for (auto [pad, enc] : {std::pair{PSS, OAEP_SHA}, std::pair{PKCS15, PKCS}}) {
        qrsa engine(1024, pad, none);
        EXPECT_EQ(engine.get_status(), 0u);
        std::shared_ptr<qrsasa> sa;
        engine.get_security(sa);
        EXPECT_EQ(sa->get_field<int>(BITSIZE), 1024);
        EXPECT_EQ(sa->key_mode(), GENKEYPAIR);
        EXPECT_EQ(sa->get_field<rsapadtype_t>(RSAPAD), pad);
        EXPECT_EQ(sa->get_field<rsaenc_t>(RSAENC), enc);
        // The generated modulus has exactly the requested 1024 bits.
        EXPECT_EQ(sa->get_field<CryptoPP::RSAFunction>(PUBKEY).GetModulus().BitCount(), 1024u);
        EXPECT_TRUE(sa->prvkey_usable());
    }
}

TEST(QrsaTest, SignaturesVerifyAndAChangedByteOrAShortInputFailsEvenAfterAFailure) {
    // The message starts with 0x00 and ends with 0xFF, so a dropped leading zero or a mishandled
    // top byte would change what is signed.
    const std::vector<uint8_t> message = {0x00, 0x41, 0x42, 0x43, 0xFF};
    // Each padding has its own failure site, and the expected failure status is built from it.
    for (auto [pad, failure] :
         {std::pair{PKCS15, qrsa::SITE_VERIFY_PKCS15}, std::pair{PSS, qrsa::SITE_VERIFY_PSS}}) {
        auto sa = keyed(PKISIGN, pad, PKCS);
        qrsa signer(sa);
        bytes_ptr sig;
        auto msg = to_bytes(message);
        signer.sign(msg, sig);
        ASSERT_EQ(signer.get_status(), 0u);
        // With a 1024-bit modulus the signature is 128 bytes.
        ASSERT_EQ(sig->get_size(), 128u);
        auto good = to_bytes(message);
        // Verify takes one array: the message followed by its signature.
        good->append(*sig);
        // The bad copy differs only in the lowest bit of the signature's last byte.
        auto bad = std::make_shared<bytes>(*good);
        (*bad)[bad->get_size() - 1] ^= 1;
        const uint32_t fail = make_status(RSA, 49, failure);
        // A single verifier handles the whole sequence, so a stale status from one call would show
        // in the next.
        qrsa verifier(sa);
        // One engine: each call reports its own outcome.
        for (auto [input, status] : std::vector<std::pair<bytes_ptr, uint32_t>>{{good, 0},
                                                                                {bad, fail},
                                                                                {good, 0},
                                                                                {to_bytes({1, 2, 3}), fail},
                                                                                {bytes_ptr(), fail},
                                                                                {good, 0}}) {
            // The inputs include 3 bytes (shorter than any signature) and a null pointer. Both
            // fail with the same status, and the good input verifies with status 0 again after
            // each failure.
            verifier.verify(input);
            EXPECT_EQ(verifier.get_status(), status) << pad;
        }
    }
}

TEST(QrsaTest, DecryptionGivesThePlaintextByteForByte) {
    // The plaintexts include the empty one, a lone zero byte and values with leading 0x00 bytes.
    // Each must come back with its exact length and bytes, not as a shorter number.
    const std::vector<std::vector<uint8_t>> plaintexts = {
        {}, {0x00, 0x00, 0x41}, {0x41}, {0xAB, 0xCD}, {0x0B, 0xCD}, {0x00, 0x05}, {0x00, 0x00, 0x7F}, {0x00}};
    for (rsaenc_t enc : {PKCS, OAEP_SHA}) {
        auto sa = keyed(RSAENCRYPT, PKCS15, enc);
        qrsa engine(sa);
        for (const auto& plain : plaintexts) {
            // The output is sized to the ciphertext whatever `out` held before.
            for (bytes_ptr out : {bytes_ptr(), std::make_shared<bytes>(), std::make_shared<bytes>(300)}) {
                auto in = to_bytes(plain);
                engine.encrypt(in, out);
                ASSERT_EQ(engine.get_status(), 0u);
                ASSERT_EQ(out->get_size(), 128u);
                // This buffer starts as {9,9}, so leftover bytes would show in the comparison.
                bytes_ptr back = to_bytes({9, 9});
                engine.decrypt(out, back);
                EXPECT_EQ(engine.get_status(), 0u);
                EXPECT_EQ(of(back), plain) << enc;
            }
        }
    }
}

TEST(QrsaTest, EveryFailureIsAStatusWithEmptyOutput) {
    // what labels the failure, enc picks the record's encoding, input derives the bad input from a
    // good ciphertext, status is the expected word, and encrypt chooses which call gets the input.
    struct Case {
        const char* what;
        rsaenc_t enc;
        std::function<bytes_ptr(bytes_ptr ciphertext)> input;
        uint32_t status;
        bool encrypt;
    };
    // The flip works on a copy, so the good ciphertext stays intact for the decryption that
    // follows each failure.
    auto flipped = [](bytes_ptr c) {
        auto b = std::make_shared<bytes>(*c);
        (*b)[5] ^= 0x80;
        return b;
    };
    // Drops the last byte: 127 bytes against a 128-byte modulus.
    auto shortened = [](bytes_ptr c) { return std::make_shared<bytes>(c->get_ptr(), c->get_size() - 1); };
    // Appends a one-byte array, giving 129 bytes.
    auto longer = [](bytes_ptr c) {
        auto b = std::make_shared<bytes>(*c);
        b->append(bytes(1));
        return b;
    };
    // The argument is ignored: a fixed 118-byte plaintext, which both encodings must refuse to
    // encrypt under a 1024-bit key.
    auto too_long = [](bytes_ptr) { return std::make_shared<bytes>(118); };
    // The decryption failures are given as whole status words. The encryption ones are built with
    // make_status from the length site.
    const std::vector<Case> cases = {
        {"tampered PKCS", PKCS, flipped, 0x152F00BF, false},
        {"tampered OAEP", OAEP_SHA, flipped, 0x152F00D5, false},
        {"short PKCS", PKCS, shortened, 0x153000C5, false},
        {"long OAEP", OAEP_SHA, longer, 0x153000DB, false},
        {"OAEP plaintext too long", OAEP_SHA, too_long, make_status(RSA, 48, qrsa::SITE_ENCRYPT_LENGTH),
         true},
        {"PKCS plaintext too long", PKCS, too_long, make_status(RSA, 48, qrsa::SITE_ENCRYPT_LENGTH), true},
    };
    for (const auto& c : cases) {
        // The record is in RSADECRYPT mode, yet the same engine also encrypts the good ciphertext
        // first.
        auto sa = keyed(RSADECRYPT, PKCS15, c.enc);
        qrsa engine(sa);
        bytes_ptr ct;
        auto plain = to_bytes({0x00, 0x00, 0x41});
        engine.encrypt(plain, ct);
        ASSERT_EQ(engine.get_status(), 0u);
        auto in = c.input(ct);
        // The output starts non-empty and must be an empty array after the failure, not a null
        // pointer.
        bytes_ptr out = to_bytes({1});
        if (c.encrypt)
            engine.encrypt(in, out);
        else
            engine.decrypt(in, out);
        EXPECT_EQ(engine.get_status(), c.status) << c.what;
        ASSERT_TRUE(out) << c.what;
        EXPECT_TRUE(out->empty()) << c.what;
        // The next good decryption clears the status.
        engine.decrypt(ct, out);
        EXPECT_EQ(engine.get_status(), 0u) << c.what;
        EXPECT_EQ(of(out), of(plain)) << c.what;
    }
}

TEST(QrsaTest, TypedAccessorsSetTheirStatusAndReturnTheKeyAllTheSame) {
    auto sa = keyed(PKIVERIFY, PKCS15, PKCS);
    // The modulus each key-returning case must still produce.
    const CryptoPP::Integer n = sa->get_field<CryptoPP::RSAFunction>(PUBKEY).GetModulus();
    struct Case {
        std::function<bool(qrsa&)> call;
        uint32_t status;
    };
    // A mismatched field still yields a value (the GENKEYPAIR fallback, or the stored key under
    // the other key type), but sets a nonzero status word. The matching call keeps status 0.
    const std::vector<Case> cases = {
        {[](qrsa& e) { return e.get_field<keymode_t>(MODE) == PKIVERIFY; }, 0},
        {[](qrsa& e) { return e.get_field<keymode_t>(BITSIZE) == GENKEYPAIR; }, 0x150501CA},
        {[&](qrsa& e) { return e.get_field<CryptoPP::InvertibleRSAFunction>(PUBKEY).GetModulus() == n; },
         0x150501EA},
        {[&](qrsa& e) { return e.get_field<CryptoPP::RSAFunction>(PRVKEY).GetModulus() == n; }, 0x150501FA},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh engine, so each status starts at 0 and shows only that one call.
        qrsa engine(sa);
        EXPECT_TRUE(c.call(engine));
        EXPECT_EQ(engine.get_status(), c.status);
    }
}

TEST(QrsaTest, PacketStubsOnlyLog) {
    auto sa = keyed(PKISIGN, PKCS15, PKCS);
    qrsa engine(sa);
    auto in = to_bytes({1}), out = to_bytes({2});
    // The packet calls leave the output as {2}, write no header, keep status 0 and leave the mode
    // as it was.
    engine.encap_packet(in, out);
    engine.decap_packet(in, out);
    EXPECT_EQ(of(out), std::vector<uint8_t>{2});
    EXPECT_TRUE(engine.get_hdr().empty());
    EXPECT_EQ(engine.get_status(), 0u);
    EXPECT_EQ(engine.key_mode(), PKISIGN);
}
