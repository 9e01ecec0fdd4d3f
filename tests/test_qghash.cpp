// GHASH: both engines against the multiply one bit at a time, over random keys,
// starting values and lengths (whole and partial last blocks).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qghash.h"

using Quorvex::gf128_mul_reference;
using Quorvex::qghash;
using bytes = std::vector<uint8_t>;

namespace {

bytes random_bytes(std::mt19937& rng, size_t n) {
    bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// GHASH as GCM defines it, with the reference multiply.
bytes reference_ghash(const bytes& H, bytes X, const bytes& data) {
    for (size_t off = 0; off < data.size(); off += 16) {
        for (size_t i = 0; i < 16 && off + i < data.size(); ++i) X[i] ^= data[off + i];
        gf128_mul_reference(X.data(), H.data(), X.data());
    }
    return X;
}

std::vector<qghash::engine_t> engines() {
    std::vector<qghash::engine_t> e = {qghash::TABLE};
    if (qghash::clmul_available()) e.push_back(qghash::CLMUL);
    return e;
}

}  // namespace

TEST(Qghash, ReferenceMultiplyKnownAnswers) {
    // The GCM specification's test case 2 (zero key, zero 12-byte IV, one zero
    // block of plain text): H = E(K, 0), and GHASH(H, {}, C) over C and the
    // length block is the published tag ab6e47d42cec13bdf53a67b21257bddf
    // XOR E(K, J0) = 58e2fccefa7e3061367f1d57a4e7455a.
    const bytes H = {0x66, 0xe9, 0x4b, 0xd4, 0xef, 0x8a, 0x2c, 0x3b,
                     0x88, 0x4c, 0xfa, 0x59, 0xca, 0x34, 0x2b, 0x2e};
    const bytes C = {0x03, 0x88, 0xda, 0xce, 0x60, 0xb6, 0xa3, 0x92, 0xf3, 0x28, 0xc2,
                     0xb9, 0x71, 0xb2, 0xfe, 0x78, 0,    0,    0,    0,    0,    0,
                     0,    0,    0,    0,    0,    0,    0,    0,    0,    0x80};
    const bytes expect = {0xf3, 0x8c, 0xbb, 0x1a, 0xd6, 0x92, 0x23, 0xdc,
                          0xc3, 0x45, 0x7a, 0xe5, 0xb6, 0xb0, 0xf8, 0x85};
    EXPECT_EQ(reference_ghash(H, bytes(16), C), expect);
    for (qghash::engine_t e : engines()) {
        bytes X(16);
        qghash(H.data(), e).update(X.data(), C.data(), C.size());
        EXPECT_EQ(X, expect) << "engine " << e;
    }
    // The unit element (bit 0 set) leaves a factor as it is.
    bytes one(16), Z(16);
    one[0] = 0x80;
    gf128_mul_reference(one.data(), H.data(), Z.data());
    EXPECT_EQ(Z, H);
}

TEST(Qghash, EnginesAgreeWithTheReferenceOverRandomKeysAndLengths) {
    std::mt19937 rng(0x47484153);
    const std::vector<qghash::engine_t> all = engines();
    for (int round = 0; round < 300; ++round) {
        const bytes H = random_bytes(rng, 16), X0 = random_bytes(rng, 16);
        // Lengths around the four-block stride and beyond, partial tails included.
        const size_t len = round < 100 ? static_cast<size_t>(round) : rng() % 1600;
        const bytes data = random_bytes(rng, len), expect = reference_ghash(H, X0, data);
        for (qghash::engine_t e : all) {
            SCOPED_TRACE("engine " + std::to_string(e) + " length " + std::to_string(len));
            const qghash g(H.data(), e);
            EXPECT_EQ(g.engine(), e);
            bytes X = X0;
            g.update(X.data(), data.data(), data.size());
            EXPECT_EQ(X, expect);
            // Split at a random point on a block boundary: the same as in one call.
            const size_t cut = len ? (rng() % (len / 16 + 1)) * 16 : 0;
            bytes Y = X0;
            g.update(Y.data(), data.data(), cut);
            g.update(Y.data(), data.data() + cut, len - cut);
            EXPECT_EQ(Y, expect);
        }
    }
}

TEST(Qghash, AutomaticTakesTheInstructionWhereThereIsOne) {
    const bytes H(16, 0x5A);
    EXPECT_EQ(qghash(H.data()).engine(), qghash::clmul_available() ? qghash::CLMUL : qghash::TABLE);
    EXPECT_EQ(qghash(H.data(), qghash::TABLE).engine(), qghash::TABLE);
}
