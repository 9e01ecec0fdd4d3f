// IKEv2 SK payload protection: integrity known answers (RFC 2202, 4231, 3566,
// 4493/4494) through every integrity transform, padding and lengths of every
// encryption transform, round trips, the refusals (false, empty output), a log
// that never shows a key, salt or nonce, and the random source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "byte_arrays.h"
#include "ciphers.h"
#include "ike_transforms.h"
#include "qikencrypt.h"
#include "vectors.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using qlogger = InterfaceVx::qlogger;

using qvtest::arr;
using qvtest::cat;
using qvtest::fill;

using encr_case = qvtest::ike_encr;
const auto& encr_cases = qvtest::ike_encr_table;
bool combined(const encr_case& c) { return c.combined(); }
std::string name(encr_id_t id) { return EnumString<encr_id_t>::From(id); }
std::string name(integ_id_t id) { return EnumString<integ_id_t>::From(id); }

// One object on a logger that writes everything to a file of the test's own.
class IkeEncrypt : public testing::Test {
protected:
    void SetUp() override {
        path = std::string("test_qikencrypt_") +
               testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        logger = std::make_shared<qlogger>(path, false, 4);
        rand = std::make_shared<qrand>(7296);
        ike = std::make_unique<qikencrypt>(logger, rand);
    }
    std::string log() const {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A record whose initiator and responder keys are the same, so that DECAP
    // opens what ENCAP made.
    static std::shared_ptr<qikev2sa> record(encr_id_t encr, bytes key, bytes salt,
                                            integ_id_t integ = AUTH_NONE, bytes akey = bytes()) {
        auto sa = std::make_shared<qikev2sa>();
        sa->set_field<encr_id_t>(CIPHER, encr);
        sa->set_field<bytes>(SKei, key);
        sa->set_field<bytes>(SKer, key);
        sa->set_field<bytes>(SKsi, salt);
        sa->set_field<bytes>(SKsr, salt);
        sa->set_field<integ_id_t>(INTEG, integ);
        sa->set_field<bytes>(SKai, akey);
        sa->set_field<bytes>(SKar, akey);
        return sa;
    }
    static std::shared_ptr<qikev2sa> record(const encr_case& c) {
        return record(c.id, fill(c.keylen, 0x11), fill(c.saltlen, 0xC0));
    }

    std::string path;
    std::shared_ptr<qlogger> logger;
    std::shared_ptr<qrand> rand;
    std::unique_ptr<qikencrypt> ike;
};

// The ICV that integrity computes (ENCAP), or null when it refuses.
bytes_ptr icv_of(qikencrypt& ike, integ_id_t integ, const bytes& key, bytes msg) {
    auto sa = std::make_shared<qikev2sa>();
    sa->set_field<integ_id_t>(INTEG, integ);
    sa->set_field<bytes>(SKai, key);
    sa->set_field<bytes>(SKar, key);
    bytes_ptr icv;
    if (!ike.integrity(ENCAP, sa, msg, icv)) return nullptr;
    return icv;
}

struct integ_case {
    integ_id_t id;
    const char* file;
    const char* key;  // the entry that selects the file's blocks for the transform, and its value
    const char* value;
    uint32_t icvlen;
};
const integ_case integ_cases[] = {
    {AUTH_HMAC_MD5_96, "hmac.txt", "auth", "HMAC_MD5", 12},
    {AUTH_HMAC_MD5_128, "hmac.txt", "auth", "HMAC_MD5", 16},
    {AUTH_HMAC_SHA1_96, "hmac.txt", "auth", "HMAC_SHA1", 12},
    {AUTH_HMAC_SHA1_160, "hmac.txt", "auth", "HMAC_SHA1", 20},
    {AUTH_HMAC_SHA2_256_128, "hmac.txt", "auth", "HMAC_SHA2_256", 16},
    {AUTH_HMAC_SHA2_384_192, "hmac.txt", "auth", "HMAC_SHA2_384", 24},
    {AUTH_HMAC_SHA2_512_256, "hmac.txt", "auth", "HMAC_SHA2_512", 32},
    {AUTH_HMAC_SHA2_256_128, "ikev2-integ-rfc4868.txt", "integ", "AUTH_HMAC_SHA2_256_128", 16},
    {AUTH_HMAC_SHA2_384_192, "ikev2-integ-rfc4868.txt", "integ", "AUTH_HMAC_SHA2_384_192", 24},
    {AUTH_HMAC_SHA2_512_256, "ikev2-integ-rfc4868.txt", "integ", "AUTH_HMAC_SHA2_512_256", 32},
    {AUTH_AES_XCBC_96, "aes-xcbc-mac.txt", nullptr, nullptr, 12},
    {AUTH_AES_CMAC_96, "aes-cmac.txt", nullptr, nullptr, 12},
};

}  // namespace

// Public MACs (RFC 2202, RFC 4231, the RFC 4868 inputs with full-length keys,
// RFC 3566, RFC 4493 truncated as RFC 4494 does), truncated to the transform's ICV, through ENCAP; DECAP
// accepts the message followed by that ICV (and takes the ICV off) and refuses it with one bit flipped. HMAC
// keys longer than the hash block never occur in IKE (the integrity keys are as long as the MAC) and are left
// out.
TEST_F(IkeEncrypt, IntegrityKnownAnswersForEveryTransform) {
    for (const integ_case& c : integ_cases) {
        auto blocks = qvtest::load_vectors(c.file);
        if (c.key) blocks = qvtest::select(blocks, c.key, c.value);
        const bool hmac = c.id != AUTH_AES_XCBC_96 && c.id != AUTH_AES_CMAC_96;
        const uint32_t block = c.icvlen >= 24 ? 128 : 64;
        int checked = 0;
        for (const auto& b : blocks) {
            const bytes key = arr(b.bytes("key")), msg = arr(b.bytes("msg"));
            if (!b.has("mac96") && !b.has("mac")) continue;  // the RFC 4434 prf cases
            const bytes mac = arr(b.bytes(b.has("mac96") ? "mac96" : "mac"));
            if (mac.get_size() < c.icvlen || (hmac && key.get_size() > block)) continue;
            const bytes want = mac.extract(0, c.icvlen);
            bytes_ptr icv = icv_of(*ike, c.id, key, msg);
            ASSERT_TRUE(icv) << name(c.id) << " " << b.where();
            EXPECT_EQ(*icv, want) << name(c.id) << " " << b.where();

            auto sa = record(ENCR_AES_CBC, bytes(), bytes(), c.id, key);
            bytes received = cat(msg, want);
            bytes_ptr computed;
            EXPECT_TRUE(ike->integrity(DECAP, sa, received, computed)) << name(c.id) << " " << b.where();
            EXPECT_EQ(received, msg);
            EXPECT_EQ(*computed, want);
            bytes flipped = cat(msg, want);
            flipped[flipped.get_size() - 1] ^= 0x01;
            EXPECT_FALSE(ike->integrity(DECAP, sa, flipped, computed)) << name(c.id) << " " << b.where();
            ++checked;
        }
        EXPECT_GE(checked, 3) << name(c.id);
    }
}

// ENCAP checks under the initiator's key and DECAP under the responder's.
TEST_F(IkeEncrypt, IntegrityKeysFollowTheDirection) {
    auto sa = record(ENCR_AES_CBC, bytes(), bytes(), AUTH_HMAC_SHA2_256_128, fill(32, 1));
    sa->set_field<bytes>(SKar, fill(32, 2));
    bytes msg = fill(40, 3);
    bytes_ptr icv;
    ASSERT_TRUE(ike->integrity(ENCAP, sa, msg, icv));
    EXPECT_EQ(msg, fill(40, 3));
    EXPECT_EQ(*icv, *icv_of(*ike, AUTH_HMAC_SHA2_256_128, fill(32, 1), fill(40, 3)));
    bytes received = cat(fill(40, 3), *icv_of(*ike, AUTH_HMAC_SHA2_256_128, fill(32, 2), fill(40, 3)));
    EXPECT_TRUE(ike->integrity(DECAP, sa, received, icv));
    bytes wrong = cat(fill(40, 3), *icv_of(*ike, AUTH_HMAC_SHA2_256_128, fill(32, 1), fill(40, 3)));
    EXPECT_FALSE(ike->integrity(DECAP, sa, wrong, icv));
}

TEST_F(IkeEncrypt, IntegrityWithoutTransformChangesNothing) {
    auto sa = record(ENCR_AES_CBC, bytes(), bytes(), AUTH_NONE);
    bytes msg = fill(20, 5);
    auto icv = std::make_shared<bytes>(fill(3, 9));
    for (direction_t d : {ENCAP, DECAP}) {
        EXPECT_TRUE(ike->integrity(d, sa, msg, icv));
        EXPECT_EQ(msg, fill(20, 5));
        EXPECT_EQ(*icv, fill(3, 9));
    }
}

// Padding to the alignment of the transform: p random bytes and the byte p, so
// that the padded payload fills whole blocks (CBC) or 4-byte words (CTR); the
// combined modes append only the byte 0. The IV is new and of the transform's
// length; the combined modes move the additional data out of the input and
// append the ICV to the ciphertext.
TEST_F(IkeEncrypt, EncapPadsToTheTransformsAlignment) {
    for (const encr_case& c : encr_cases)
        for (uint32_t n : {0u, 1u, 3u, 10u, 15u, 16u, 20u, 32u, 47u}) {
            auto sa = record(c);
            const bytes payload = fill(n, 0x40);
            const bytes aad = fill(combined(c) ? 32 : 0, 0x80);
            bytes input = cat(aad, payload);
            auto out = std::make_shared<bytes>(fill(5, 1));
            auto iv = std::make_shared<bytes>(fill(2, 1));
            ASSERT_TRUE(ike->encrypt(ENCAP, sa, input, out, iv)) << name(c.id) << " " << n;
            const uint32_t pad = c.align ? c.align - 1 - n % c.align : 0;
            ASSERT_EQ(input.get_size(), n + pad + 1) << name(c.id) << " " << n;
            EXPECT_EQ(input.extract(0, n), payload);
            EXPECT_EQ(input[n + pad], pad);
            EXPECT_EQ(out->get_size(), n + pad + 1 + c.icvlen) << name(c.id) << " " << n;
            EXPECT_EQ(iv->get_size(), c.ivlen);
            if (c.align) {
                EXPECT_EQ((n + pad + 1) % c.align, 0u);
            }
        }
}

TEST_F(IkeEncrypt, PaddingOfTheNamedCases) {
    // AES-CBC: 32 bytes take 15 random bytes and the byte 15, 47 bytes only the byte 0.
    for (auto [n, pad] : {std::pair<uint32_t, uint32_t>{32, 15}, {47, 0}}) {
        auto sa = record(ENCR_AES_CBC, fill(16, 1), bytes());
        bytes input = fill(n, 2);
        bytes_ptr out = std::make_shared<bytes>(), iv;
        ASSERT_TRUE(ike->encrypt(ENCAP, sa, input, out, iv));
        EXPECT_EQ(out->get_size(), 48u);
        EXPECT_EQ(input[47], pad);
        EXPECT_EQ(iv->get_size(), 16u);
    }
    // AES-CTR: 10 bytes take one random byte and the byte 1; the first key stream
    // block is AES(key, salt | IV | 00 00 00 01).
    auto sa = record(ENCR_AES_CTR, fill(16, 1), fill(4, 0xC0));
    bytes input = fill(10, 2);
    bytes_ptr out = std::make_shared<bytes>(), iv;
    ASSERT_TRUE(ike->encrypt(ENCAP, sa, input, out, iv));
    ASSERT_EQ(out->get_size(), 12u);
    EXPECT_EQ(input[11], 1);
    bytes counter = cat(cat(fill(4, 0xC0), *iv), bytes(std::string("00000001")));
    bytes key = fill(16, 1), stream(16);
    ciphers::get_cipher(qmodes::AES, qmodes::ENCRYPT, qmodes::ECB, key.get_ptr(), 16, nullptr, 0, 0, 0, 0)
        ->ProcessData(counter.get_ptr(), stream.get_ptr(), 16, nullptr, 0, nullptr, 0);
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ((*out)[i], input[i] ^ stream[i]) << i;
    // AES-GCM-16: 32 header and 20 payload bytes give 21 bytes of ciphertext and
    // 16 of ICV; the caller's input keeps the 21 plaintext bytes.
    sa = record(ENCR_AES_GCM_16, fill(32, 1), fill(4, 0xC0));
    input = cat(fill(32, 0x80), fill(20, 2));
    ASSERT_TRUE(ike->encrypt(ENCAP, sa, input, out, iv));
    EXPECT_EQ(out->get_size(), 37u);
    EXPECT_EQ(input, cat(fill(20, 2), bytes(1)));
}

// DECAP with the ENCAP output, the IV and (combined modes) the same header
// gives the payload back, in every transform; the combined modes' input loses
// its header and ICV.
TEST_F(IkeEncrypt, DecapOpensWhatEncapMade) {
    for (const encr_case& c : encr_cases)
        for (uint32_t n : {0u, 1u, 20u, 47u, 100u}) {
            auto sa = record(c);
            const bytes aad = fill(combined(c) ? 32 : 0, 0x80);
            bytes input = cat(aad, fill(n, 0x40));
            bytes_ptr out = std::make_shared<bytes>(), iv;
            ASSERT_TRUE(ike->encrypt(ENCAP, sa, input, out, iv)) << name(c.id);
            bytes received = cat(aad, *out);
            bytes_ptr payload = std::make_shared<bytes>(fill(3, 3));
            ASSERT_TRUE(ike->encrypt(DECAP, sa, received, payload, iv)) << name(c.id) << " " << n;
            EXPECT_EQ(*payload, fill(n, 0x40)) << name(c.id) << " " << n;
            if (combined(c)) {
                EXPECT_EQ(received.get_size(), out->get_size() - c.icvlen);
            }
        }
}

// ENCAP encrypts under SKei and SKsi, DECAP decrypts under SKer and SKsr.
TEST_F(IkeEncrypt, EncryptionKeysFollowTheDirection) {
    for (const encr_case& c : encr_cases) {
        auto tx = record(c);
        auto rx = record(c);
        rx->set_field<bytes>(SKei, fill(c.keylen, 0x99));
        rx->set_field<bytes>(SKsi, fill(c.saltlen, 0x98));
        const bytes aad = fill(combined(c) ? 32 : 0, 0x80);
        bytes input = cat(aad, fill(33, 0x40));
        bytes_ptr out = std::make_shared<bytes>(), iv, payload = std::make_shared<bytes>();
        ASSERT_TRUE(ike->encrypt(ENCAP, tx, input, out, iv));
        bytes received = cat(aad, *out);
        ASSERT_TRUE(ike->encrypt(DECAP, rx, received, payload, iv)) << name(c.id);
        EXPECT_EQ(*payload, fill(33, 0x40));
        rx->set_field<bytes>(SKer, fill(c.keylen, 0x99));
        received = cat(aad, *out);
        const bool opened = ike->encrypt(DECAP, rx, received, payload, iv);
        if (combined(c)) {
            EXPECT_FALSE(opened) << name(c.id);
        }
        if (opened) {
            EXPECT_NE(*payload, fill(33, 0x40)) << name(c.id);
        }
    }
}

// IVs and padding are draws of the shared random source: the same seed gives
// the same SK payload.
TEST_F(IkeEncrypt, SameSeedSamePayload) {
    auto encap = [](uint64_t seed) {
        auto log = std::make_shared<qlogger>("test_qikencrypt_seed.log", false, 0);
        auto r = std::make_shared<qrand>(seed);
        qikencrypt e(log, r);
        auto sa = record(ENCR_AES_CBC, fill(16, 1), bytes());
        bytes input = fill(21, 2);
        bytes_ptr out = std::make_shared<bytes>(), iv;
        e.encrypt(ENCAP, sa, input, out, iv);
        return cat(*iv, cat(input, *out));
    };
    EXPECT_EQ(encap(11), encap(11));
    EXPECT_NE(encap(11), encap(12));
}

// Every refusal: false, an empty output, one ERROR line. The table holds each
// malformed or unsupported case; a mismatching ICV of a combined mode is silent.
TEST_F(IkeEncrypt, RefusalsLeaveAnEmptyOutput) {
    struct refusal {
        const char* what;
        direction_t dir;
        encr_case c;
        std::function<void(qikev2sa&, bytes& input, bytes_ptr& iv)> spoil;
        bool error_line;
    };
    const encr_case cbc{ENCR_AES_CBC, 16, 0, 16, 0, 16}, ctr{ENCR_AES_CTR, 16, 4, 8, 0, 4},
        ccm{ENCR_AES_CCM_16, 16, 3, 8, 16, 0}, gcm{ENCR_AES_GCM_8, 16, 4, 8, 8, 0},
        chacha{ENCR_CHACHA20_POLY1305, 32, 4, 8, 16, 0};
    auto none = [](qikev2sa&, bytes&, bytes_ptr&) {};
    auto transform = [](encr_id_t id) {
        return [id](qikev2sa& sa, bytes&, bytes_ptr&) { sa.set_field<encr_id_t>(CIPHER, id); };
    };
    auto flip_last = [](qikev2sa&, bytes& input, bytes_ptr&) { input[input.get_size() - 1] ^= 0x01; };
    auto cut_to = [](uint32_t n) { return [n](qikev2sa&, bytes& input, bytes_ptr&) { input.resize(n); }; };
    const std::vector<refusal> table = {
        {"encryption transform outside the table", DECAP, chacha, transform(ENCR_NULL), true},
        {"encryption transform without a name", DECAP, chacha, transform(encr_id_t(0)), true},
        {"encryption transform above the table", ENCAP, chacha, transform(encr_id_t(99)), true},
        {"ChaCha20 IV of 12 bytes", DECAP, chacha,
         [](qikev2sa&, bytes&, bytes_ptr& iv) { iv->append(bytes(4)); }, true},
        {"GCM IV of 4 bytes", DECAP, gcm, [](qikev2sa&, bytes&, bytes_ptr& iv) { iv->resize(4); }, true},
        {"CBC IV of 8 bytes", DECAP, cbc, [](qikev2sa&, bytes&, bytes_ptr& iv) { iv->resize(8); }, true},
        {"no IV", DECAP, cbc, [](qikev2sa&, bytes&, bytes_ptr& iv) { iv.reset(); }, true},
        {"CCM ICV mismatch", DECAP, ccm, flip_last, false},
        {"GCM ICV mismatch", DECAP, gcm, flip_last, false},
        {"ChaCha20-Poly1305 ICV mismatch", DECAP, chacha, flip_last, false},
        {"ChaCha20-Poly1305 ICV of FF bytes", DECAP, chacha,
         [](qikev2sa&, bytes& input, bytes_ptr&) {
             for (uint32_t i = input.get_size() - 16; i < input.get_size(); ++i) input[i] = 0xFF;
         },
         false},
        {"combined input of header and ICV only", DECAP, ccm, cut_to(48), true},
        {"combined input shorter than its header", DECAP, gcm, cut_to(20), true},
        {"combined ENCAP input shorter than its header", ENCAP, gcm, cut_to(31), true},
        {"empty CTR input", DECAP, ctr, cut_to(0), true},
        {"empty CBC input", DECAP, cbc, cut_to(0), true},
        {"CBC input not in whole blocks", DECAP, cbc, cut_to(31), true},
        {"pad length beyond the data", DECAP, ctr,
         [](qikev2sa&, bytes& input, bytes_ptr&) { input[input.get_size() - 1] ^= 0xF0; }, true},
        {"salt of 4 bytes for CCM", DECAP, ccm,
         [](qikev2sa& sa, bytes&, bytes_ptr&) { sa.set_field(SKsr, fill(4, 1)); }, true},
        {"CTR without salt", ENCAP, ctr,
         [](qikev2sa& sa, bytes&, bytes_ptr&) { sa.set_field(SKsi, bytes()); }, true},
        {"AES key of 17 bytes", ENCAP, cbc,
         [](qikev2sa& sa, bytes&, bytes_ptr&) { sa.set_field(SKei, fill(17, 1)); }, true},
        {"ChaCha20 key of 16 bytes", DECAP, chacha,
         [](qikev2sa& sa, bytes&, bytes_ptr&) { sa.set_field(SKer, fill(16, 1)); }, true},
        {"direction ENC", ENC, cbc, none, true},
        {"direction NODIR", NODIR, cbc, none, true},
    };
    for (const refusal& r : table) {
        auto sa = record(r.c);
        // A valid SK payload first: the 32 header bytes (combined modes), the
        // ciphertext and the ICV, as ENCAP makes them.
        const bytes aad = fill(combined(r.c) ? 32 : 0, 0x80);
        bytes input = cat(aad, fill(10, 0x40));
        bytes_ptr out = std::make_shared<bytes>(), iv;
        ASSERT_TRUE(ike->encrypt(ENCAP, sa, input, out, iv)) << r.what;
        bytes received = r.dir == ENCAP ? cat(aad, fill(10, 0x40)) : cat(aad, *out);
        r.spoil(*sa, received, iv);
        const std::string before = log();
        auto output = std::make_shared<bytes>(fill(7, 7));
        EXPECT_FALSE(ike->encrypt(r.dir, sa, received, output, iv)) << r.what;
        EXPECT_TRUE(output->empty()) << r.what;
        const std::string added = log().substr(before.size());
        EXPECT_EQ(added.find("<ERROR>") != std::string::npos, r.error_line) << r.what << "\n" << added;
    }
}

// Refused integrity transforms, directions, keys and short inputs: false, an
// empty ICV and the input as it was.
TEST_F(IkeEncrypt, IntegrityRefusalsLeaveAnEmptyIcv) {
    struct refusal {
        integ_id_t id;
        uint32_t keylen;
        direction_t dir;
        uint32_t msglen;
        const char* line;
    };
    const refusal table[] = {
        {AUTH_DES_MAC, 8, ENCAP, 40, "unsupported algorithm : AUTH_DES_MAC"},
        {AUTH_DES_MAC, 8, DECAP, 40, "unsupported algorithm : AUTH_DES_MAC"},
        {AUTH_KPDK_MD5, 16, DECAP, 40, "unsupported algorithm : AUTH_KPDK_MD5"},
        {AUTH_AES_128_GMAC, 16, DECAP, 40,
         "exception caught Invalid authentication type requested : AUTH_AES_128_GMAC"},
        {AUTH_AES_256_GMAC, 32, ENCAP, 40,
         "exception caught Invalid authentication type requested : AUTH_AES_256_GMAC"},
        {integ_id_t(15), 16, DECAP, 40, "unsupported algorithm : \n"},
        {integ_id_t(200), 16, ENCAP, 40, "exception caught Invalid authentication type requested : \n"},
        {AUTH_HMAC_SHA2_256_128, 32, DECAP, 15, "input of 15 bytes, shorter than the 16-byte ICV"},
        {AUTH_AES_XCBC_96, 0, DECAP, 11, "input of 11 bytes"},
        {AUTH_AES_XCBC_96, 20, ENCAP, 40, "AUTH_AES_XCBC_96 refused the key of 20 bytes"},
        {AUTH_HMAC_SHA1_96, 20, DEC, 40, "unsupported direction : DEC"},
    };
    for (const refusal& r : table) {
        auto sa = record(ENCR_AES_CBC, bytes(), bytes(), r.id, fill(r.keylen, 1));
        bytes msg = fill(r.msglen, 2);
        auto icv = std::make_shared<bytes>(fill(4, 4));
        const std::string before = log();
        EXPECT_FALSE(ike->integrity(r.dir, sa, msg, icv)) << name(r.id);
        ASSERT_TRUE(icv) << name(r.id);
        EXPECT_TRUE(icv->empty()) << name(r.id);
        EXPECT_EQ(msg, fill(r.msglen, 2)) << name(r.id);
        const std::string added = log().substr(before.size());
        EXPECT_NE(added.find(r.line), std::string::npos) << name(r.id) << "\n" << added;
    }
}

// Every operation traces its work, but keys, salts and nonces only by their
// length: none of their bytes reaches the log, in any form.
TEST_F(IkeEncrypt, LogNeverHoldsKeysSaltsOrNonces) {
    std::vector<bytes> secrets;
    qrand draw(4306);  // random secrets: no pattern of the logged payloads can repeat them
    for (const encr_case& c : encr_cases) {
        auto sa = record(c.id, draw.getbyte(c.keylen), draw.getbyte(c.saltlen), AUTH_HMAC_SHA2_512_256,
                         draw.getbyte(64));
        sa->set_field<bytes>(SKer, draw.getbyte(c.keylen));
        secrets.push_back(sa->get_field<bytes>(SKei));
        secrets.push_back(sa->get_field<bytes>(SKer));
        secrets.push_back(sa->get_field<bytes>(SKai));
        if (c.saltlen) secrets.push_back(sa->get_field<bytes>(SKsi));
        const bytes aad = fill(combined(c) ? 32 : 0, 0x80);
        bytes input = cat(aad, fill(24, 0x40));
        bytes_ptr out = std::make_shared<bytes>(), iv, icv;
        ASSERT_TRUE(ike->encrypt(ENCAP, sa, input, out, iv));
        if (c.saltlen) secrets.push_back(cat(sa->get_field<bytes>(SKsi), *iv));
        bytes received = cat(aad, *out);
        ike->encrypt(DECAP, sa, received, out, iv);
        bytes msg = fill(50, 3);
        ASSERT_TRUE(ike->integrity(ENCAP, sa, msg, icv));
        ike->integrity(DECAP, sa, msg, icv);
    }
    std::string text;
    for (char ch : log())
        if (std::isxdigit(static_cast<unsigned char>(ch)))
            text += char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_NE(log().find("In qikev2::encrypt(), KEY : "), std::string::npos);
    EXPECT_NE(log().find("In qikev2::integrity(), KEY : 64 bytes"), std::string::npos);
    for (const bytes& s : secrets) {
        const std::string hex = s.to_string(false, 0, false);
        EXPECT_EQ(text.find(hex), std::string::npos) << "found in the log: " << hex;
    }
}

TEST_F(IkeEncrypt, RandomBytes) {
    uint8_t buffer[8] = {0};
    EXPECT_EQ(ike->get_random(nullptr, 8), -22);
    EXPECT_EQ(ike->get_random(buffer, 0), -22);
    EXPECT_NE(log().find("In qikencrypt::get_random(), No output buffer provided"), std::string::npos);
    EXPECT_EQ(ike->get_random(buffer, 8), 8);
    EXPECT_NE(log().find("In qikencrypt::get_random(), RNG returned 8 bytes of data"), std::string::npos);
    qrand same(7296);
    EXPECT_EQ(bytes(buffer, 8), same.getbyte(8));
    // More than any source supplies in one draw: refused, nothing written.
    uint8_t guard[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ike->get_random(guard, qrand::max_bytes + 1), -22);
    EXPECT_EQ(bytes(guard, 8), bytes(std::string("0102030405060708")));
}
