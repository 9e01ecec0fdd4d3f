// IKEv2 prf and prf+: RFC 2202, 4231, 4434 and 4615 known answers through every
// PRF transform, the prf+ chain rebuilt from prf, refusals, and what reaches
// standard output when a key is reduced.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "byte_arrays.h"
#include "hex.h"
#include "qikeprf.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

using qvtest::arr;
using qvtest::cat;
using qvtest::fill;
using qvtest::hex;

bytes prf(prf_id_t id, bytes key, bytes data) {
    bytes_ptr out;
    qikeprf().get_prf(id, key, data, out);
    return out ? *out : bytes();
}

bytes prfplus(prf_id_t id, bytes key, bytes seed, uint32_t length) {
    bytes_ptr out;
    qikeprf().get_prfplus(id, key, seed, out, length);
    EXPECT_TRUE(out);
    return out ? *out : bytes();
}

}  // namespace

TEST(IkePrf, PublicVectorsForEveryTransform) {
    const auto blocks = qvtest::load_vectors("ikev2-prf.txt");
    ASSERT_EQ(blocks.size(), 41u);
    for (const prf_id_t id : {PRF_HMAC_MD5, PRF_HMAC_SHA1, PRF_AES128_XCBC, PRF_HMAC_SHA2_256,
                              PRF_HMAC_SHA2_384, PRF_HMAC_SHA2_512, PRF_AES128_CMAC})
        EXPECT_FALSE(qvtest::select(blocks, "prf", EnumString<prf_id_t>::From(id)).empty());
    testing::internal::CaptureStdout();  // long keys report their lengths
    for (const auto& b : blocks) {
        prf_id_t id = PRF_HMAC_MD5;
        ASSERT_TRUE(EnumString<prf_id_t>::To(id, b.text("prf"))) << b.where();
        EXPECT_EQ(prf(id, arr(b.bytes("key")), arr(b.bytes("msg"))), arr(b.bytes("out"))) << b.where();
    }
    testing::internal::GetCapturedStdout();
}

TEST(IkePrf, AesKeyAdjustments) {
    const bytes msg = fill(20, 0);
    const bytes zero(16);
    // XCBC: short keys are zero-padded, long ones MACed under the zero key.
    EXPECT_EQ(prf(PRF_AES128_XCBC, fill(10, 3), msg), prf(PRF_AES128_XCBC, cat(fill(10, 3), bytes(6)), msg));
    EXPECT_EQ(prf(PRF_AES128_XCBC, fill(20, 3), msg),
              prf(PRF_AES128_XCBC, prf(PRF_AES128_XCBC, zero, fill(20, 3)), msg));
    // CMAC: any length but 16 is MACed under the zero key, the empty key too.
    for (uint32_t n : {0u, 10u, 32u})
        EXPECT_EQ(prf(PRF_AES128_CMAC, fill(n, 5), msg),
                  prf(PRF_AES128_CMAC, prf(PRF_AES128_CMAC, zero, fill(n, 5)), msg))
            << n;
}

TEST(IkePrfPlus, ChainOfPrfBlocks) {
    const bytes key = fill(20, 1), seed = fill(33, 9);
    // Three SHA-1 blocks, the third over T2 | S | 0x03; the first 50 bytes are kept.
    const bytes t1 = prf(PRF_HMAC_SHA1, key, cat(seed, hex("01")));
    const bytes t2 = prf(PRF_HMAC_SHA1, key, cat(cat(t1, seed), hex("02")));
    const bytes t3 = prf(PRF_HMAC_SHA1, key, cat(cat(t2, seed), hex("03")));
    EXPECT_EQ(prfplus(PRF_HMAC_SHA1, key, seed, 50), cat(cat(t1, t2), t3).extract(0, 50));
    EXPECT_TRUE(prfplus(PRF_HMAC_SHA1, key, seed, 0).empty());

    // A 16-byte AES key: the first block is the prf itself; a 32-byte one keys
    // AES-256 directly, where the prf would first reduce it to 16 bytes.
    for (prf_id_t id : {PRF_AES128_CMAC, PRF_AES128_XCBC}) {
        EXPECT_EQ(prfplus(id, fill(16, 2), seed, 16), prf(id, fill(16, 2), cat(seed, hex("01"))));
        EXPECT_NE(prfplus(id, fill(32, 2), seed, 16), prf(id, fill(32, 2), cat(seed, hex("01"))));
    }
}

TEST(IkePrfPlus, AtMost255Blocks) {
    const bytes key = fill(32, 4), seed = fill(8, 6);
    EXPECT_EQ(prfplus(PRF_HMAC_SHA2_256, key, seed, 255 * 32).get_size(), 255u * 32);
    // One byte more needs a 256th block, whose counter byte would wrap.
    auto before = std::make_shared<bytes>(hex("AA"));
    bytes_ptr out = before;
    bytes k = key, s = seed;
    const std::string err =
        qvtest::stderr_of([&] { qikeprf().get_prfplus(PRF_HMAC_SHA2_256, k, s, out, 255 * 32 + 1); });
    EXPECT_EQ(out, before);
    EXPECT_EQ(*out, hex("AA"));
    EXPECT_NE(err.find("In qikev2::get_prfplus(), 8161 bytes need 256 blocks"), std::string::npos) << err;
}

TEST(IkePrf, UnsupportedTransformsLeaveTheResultAlone) {
    bytes key = fill(16, 0), data = fill(4, 0);
    for (int id : {int(PRF_HMAC_TIGER), 0, 9}) {
        bytes_ptr none;
        auto held = std::make_shared<bytes>(hex("0102"));
        bytes_ptr out = held;
        const std::string err = qvtest::stderr_of([&] {
            qikeprf().get_prf(prf_id_t(id), key, data, none);
            qikeprf().get_prfplus(prf_id_t(id), key, data, out, 32);
        });
        const std::string name = EnumString<prf_id_t>::From(prf_id_t(id));
        EXPECT_EQ(err, "In qikev2::get_prf(), unsupported PRF mode : " + name +
                           "\nIn qikev2::get_prfplus(), unsupported PRF mode : " + name + "\n");
        EXPECT_FALSE(none);
        EXPECT_EQ(out, held);
    }
}

TEST(IkePrf, ResultIsANewArray) {
    auto held = std::make_shared<bytes>(hex("0102"));
    bytes_ptr out = held;
    bytes key = fill(16, 0), data = fill(4, 0);
    qikeprf().get_prf(PRF_HMAC_MD5, key, data, out);
    EXPECT_NE(out, held);
    EXPECT_EQ(*held, hex("0102"));
    EXPECT_EQ(out->get_size(), 16u);
}

TEST(IkePrf, ReducedKeysReportLengthsNeverBytes) {
    struct Case {
        prf_id_t id = PRF_HMAC_MD5;
        uint32_t keylen;
        std::string said;
    };
    const std::vector<Case> cases = {
        {PRF_HMAC_SHA2_512, 129,
         "In qikev2::get_prf(), OLD KEY : 129 bytes\nIn qikev2::get_prf(), NEW KEY : 64 bytes\n"},
        {PRF_HMAC_SHA2_512, 128,
         "In qikev2::get_prf(), OLD KEY : 128 bytes\nIn qikev2::get_prf(), NEW KEY : 128 bytes\n"},
        {PRF_HMAC_SHA2_256, 40,
         "In qikev2::get_prf(), OLD KEY : 40 bytes\nIn qikev2::get_prf(), NEW KEY : 40 bytes\n"},
        {PRF_HMAC_MD5, 16, ""},
        {PRF_AES128_XCBC, 40, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        qvtest::stderr_capture captured;
        const bytes out = prf(c.id, fill(c.keylen, 0xA5), fill(10, 0));
        const std::string said = testing::internal::GetCapturedStdout();
        const std::string err = captured.text();
        EXPECT_EQ(said, c.said) << c.keylen;
        EXPECT_EQ(err, "");
        EXPECT_FALSE(out.empty());
    }
    // Nothing on either stream from prf+.
    testing::internal::CaptureStdout();
    prfplus(PRF_HMAC_SHA2_512, fill(128, 1), fill(64, 2), 1000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(IkePrf, LittleArraysReadInTagOrder) {
    bytes key = fill(20, 3), seed = fill(12, 8);
    bytes rkey(key, LITTLE), rseed(seed, LITTLE);  // reversed bytes, tagged LITTLE
    EXPECT_EQ(prf(PRF_HMAC_SHA1, rkey, rseed), prf(PRF_HMAC_SHA1, key, seed));
    EXPECT_EQ(prfplus(PRF_HMAC_SHA1, rkey, rseed, 70), prfplus(PRF_HMAC_SHA1, key, seed, 70));
}
