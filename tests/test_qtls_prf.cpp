// TLS key derivation: RFC 5869 HKDF and the TLS 1.2 PRF known answers through
// suites of each hash, the RFC 8448 key schedule on top of HKDF-Expand, the
// choice of function by suite name, and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "byte_arrays.h"
#include "qtls.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::arr;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// The string's characters as bytes, in the form the PRF labels need for the known answers to
// match.
bytes text(const std::string& t) { return bytes(t, BIG, true); }
bytes_ptr ptr(const bytes& b) { return std::make_shared<bytes>(b); }

// out starts empty. A missing output fails the test and is returned as an empty array, so
// comparisons still run.
bytes prf(tls_ciphersuite_t suite, const bytes& secret, const bytes& label, const bytes& seed, uint32_t n) {
    bytes_ptr out;
    qtls::get_prf(suite, secret, label, seed, out, n);
    EXPECT_TRUE(out) << EnumString<tls_ciphersuite_t>::From(suite);
    return out ? *out : bytes();
}

// Extract, then expand with the PRK it produced; a missing PRK or OKM fails the test.
bytes hkdf(tls_ciphersuite_t suite, bytes salt, bytes ikm, const bytes& info, uint32_t n) {
    bytes_ptr prk, okm, i = ptr(info);
    qtls::hkdf_extract(suite, salt, ikm, prk);
    EXPECT_TRUE(prk);
    qtls::hkdf_expand(suite, n, prk, i, okm);
    EXPECT_TRUE(okm);
    return okm ? *okm : bytes();
}

// HKDF-Expand-Label of RFC 8446 section 7.1, with an empty context.
bytes expand_label(tls_ciphersuite_t suite, const bytes& secret, const std::string& label, uint16_t n) {
    // The HkdfLabel is a two-byte big-endian length, a one-byte length of "tls13 " plus the label,
    // that text, and a zero byte for the empty context. For "key" and 16 bytes it is 00 10 09
    // "tls13 key" 00.
    bytes info(2);
    info[0] = uint8_t(n >> 8);
    info[1] = uint8_t(n);
    const std::string full = "tls13 " + label;
    bytes len(1);
    len[0] = uint8_t(full.size());
    info.append(len);
    info.append(text(full));
    info.append(bytes(1));  // empty context
    // The traffic secret is used directly as the PRK, with no extract step.
    bytes_ptr prk = ptr(secret), i = ptr(info), okm;
    qtls::hkdf_expand(suite, n, prk, i, okm);
    return okm ? *okm : bytes();
}

// The hex inside "(ASCII, ...)" of a label entry, or the quoted text.
bytes label_of(const qvtest::VectorBlock& b) {
    // The offset 8 is the length of "(ASCII, ". Otherwise the label is the text between the first
    // character and the last quote.
    const std::string& t = b.text("label");
    const auto open = t.find("(ASCII, ");
    if (open != std::string::npos) return arr(qvtest::from_hex(t.substr(open + 8, t.find(')') - open - 8)));
    return text(t.substr(1, t.rfind('"') - 1));
}

}  // namespace

// Each RFC 5869 block runs through suites whose names end in its hash: two TLS 1.3 suites for
// SHA-256 and a TLS 1.2 CBC_SHA suite for the SHA-1 blocks.
TEST(TlsHkdf, Rfc5869CasesThroughSuitesOfTheirHash) {
    const auto blocks = qvtest::load_vectors("hkdf.txt");
    ASSERT_EQ(qvtest::select(blocks, "hash", "SHA-256").size(), 3u);
    ASSERT_FALSE(qvtest::select(blocks, "hash", "SHA-1").empty());
    for (const auto& b : blocks) {
        const bool sha256 = b.text("hash") == "SHA-256";
        for (tls_ciphersuite_t suite :
             sha256 ? std::vector<tls_ciphersuite_t>{TLS_AES_128_GCM_SHA256, TLS_CHACHA20_POLY1305_SHA256}
                    : std::vector<tls_ciphersuite_t>{TLS_RSA_WITH_AES_128_CBC_SHA}) {
            EXPECT_EQ(hkdf(suite, arr(b.bytes("salt")), arr(b.bytes("ikm")), arr(b.bytes("info")),
                           uint32_t(b.num("L"))),
                      arr(b.bytes("okm")))
                << b.where() << " " << EnumString<tls_ciphersuite_t>::From(suite);
        }
    }
}

TEST(TlsHkdf, ExtractLengthsAndTheEmptySalt) {
    bytes ikm = text("input keying material"), empty, zeros(32);
    bytes_ptr a, b;
    // An empty salt must give the same PRK as 32 zero bytes. The PRK is as long as the suite's
    // hash: 32, 48 and 20 bytes.
    qtls::hkdf_extract(TLS_AES_128_GCM_SHA256, empty, ikm, a);
    qtls::hkdf_extract(TLS_AES_128_GCM_SHA256, zeros, ikm, b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->get_size(), 32u);
    qtls::hkdf_extract(TLS_AES_256_GCM_SHA384, empty, ikm, a);
    EXPECT_EQ(a->get_size(), 48u);
    qtls::hkdf_extract(TLS_RSA_WITH_AES_128_CBC_SHA, empty, ikm, a);
    EXPECT_EQ(a->get_size(), 20u);
}

TEST(TlsHkdf, LengthZeroRefusalsAndUnsupportedNames) {
    bytes_ptr prk = ptr(bytes(32)), info = ptr(text("info")), okm;
    // A length of zero gives an empty array, not a missing one.
    qtls::hkdf_expand(TLS_AES_128_GCM_SHA256, 0, prk, info, okm);
    ASSERT_TRUE(okm);
    EXPECT_EQ(okm->get_size(), 0u);

    // The counter is one byte: 255 blocks at most, one more is refused.
    qtls::hkdf_expand(TLS_AES_128_GCM_SHA256, 255 * 32, prk, info, okm);
    ASSERT_TRUE(okm);
    EXPECT_EQ(okm->get_size(), 255u * 32);
    // The refused lengths must leave okm pointing at the same array, and each refusal prints a
    // line containing "refused".
    const bytes_ptr kept = okm;
    const std::string err = qvtest::stderr_of([&] {
        qtls::hkdf_expand(TLS_AES_128_GCM_SHA256, 255 * 32 + 1, prk, info, okm);
        qtls::hkdf_expand(TLS_AES_128_GCM_SHA256, 0xFFFFFFFF, prk, info, okm);
    });
    EXPECT_NE(err.find("refused"), std::string::npos);
    EXPECT_EQ(okm, kept);

    // No "_SHA" in the name: one line each, outputs untouched.
    bytes salt(4), ikm(4);
    // prk2 starts at kept so that an untouched output can be recognised.
    bytes_ptr prk2 = kept;
    const std::string printed = qvtest::stderr_of([&] {
        qtls::hkdf_extract(TLS_RSA_WITH_AES_128_CCM, salt, ikm, prk2);
        qtls::hkdf_expand(TLS_NULL_WITH_NULL_NULL, 16, prk, info, okm);
    });
    EXPECT_EQ(printed,
              "In qtls::get_prf() unsupported HKDF mode for ciphersuite : TLS_RSA_WITH_AES_128_CCM\n"
              "In qtls::get_prf() unsupported PRF mode for ciphersuite : TLS_NULL_WITH_NULL_NULL\n");
    EXPECT_EQ(prk2, kept);
    EXPECT_EQ(okm, kept);
}

TEST(TlsHkdf, Rfc8448ServerHandshakeKeyAndIv) {
    const auto blocks =
        qvtest::select(qvtest::load_vectors("tls13-rfc8448.txt"), "case", "rfc8448-3-server-handshake-keys");
    ASSERT_EQ(blocks.size(), 1u);
    const auto& b = blocks[0];
    const bytes secret = arr(b.bytes("traffic_secret"));
    EXPECT_EQ(expand_label(TLS_AES_128_GCM_SHA256, secret, "key", 16), arr(b.bytes("key")));
    EXPECT_EQ(expand_label(TLS_AES_128_GCM_SHA256, secret, "iv", 12), arr(b.bytes("iv")));
}

// Blocks without an output are skipped, and SHA384 blocks run through a SHA384 suite. Exactly two
// known answers must be checked.
TEST(TlsPrf, Tls12KnownAnswersThroughSuitesOfTheirHash) {
    const auto blocks = qvtest::load_vectors("tls12-prf.txt");
    int checked = 0;
    for (const auto& b : blocks) {
        if (!b.has("output")) continue;
        const tls_ciphersuite_t suite =
            b.text("hash") == "SHA384" ? TLS_RSA_WITH_AES_256_GCM_SHA384 : TLS_RSA_WITH_AES_128_GCM_SHA256;
        EXPECT_EQ(
            prf(suite, arr(b.bytes("secret")), label_of(b), arr(b.bytes("seed")), uint32_t(b.num("out_len"))),
            arr(b.bytes("output")))
            << b.where();
        ++checked;
    }
    EXPECT_EQ(checked, 2);
    const auto ms = qvtest::select(blocks, "case", "tls12-master-secret");
    ASSERT_EQ(ms.size(), 1u);
    // The seed is the client random followed by the server random, giving a 48-byte master secret.
    bytes seed = arr(ms[0].bytes("client_random"));
    seed.append(arr(ms[0].bytes("server_random")));
    EXPECT_EQ(prf(TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, arr(ms[0].bytes("pre_master_secret")),
                  text("master secret"), seed, 48),
              arr(ms[0].bytes("master_secret")));
}

// The function follows the suite's name; lengths that are not whole blocks are
// prefixes of the longer outputs.
TEST(TlsPrf, FunctionChosenByNameAndCutToLength) {
    const bytes secret = text("0123456789abcdef0123456789ABCDEF"), label = text("key expansion"),
                seed = text("seed");
    const bytes sha256 = prf(TLS_RSA_WITH_AES_128_GCM_SHA256, secret, label, seed, 128);
    EXPECT_EQ(prf(TLS_AES_128_CCM_SHA256, secret, label, seed, 128), sha256);  // "_SHA256" before "_CCM"
    EXPECT_EQ(prf(TLS_RSA_WITH_AES_128_GCM_SHA256, secret, label, seed, 100), sha256.extract(0, 100));
    EXPECT_NE(prf(TLS_RSA_WITH_AES_256_GCM_SHA384, secret, label, seed, 128), sha256);
    // A suite ending in _SHA and one ending in _MD5 must give the same 64 bytes.
    const bytes split = prf(TLS_RSA_WITH_AES_128_CBC_SHA, secret, label, seed, 64);
    EXPECT_EQ(prf(TLS_RSA_WITH_RC4_128_MD5, secret, label, seed, 64), split);  // one TLS 1.0 function
    // The two CCM suites without a hash in their names share one function, whose output differs
    // from the TLS 1.0 one.
    const bytes cmac = prf(TLS_RSA_WITH_AES_128_CCM, secret, label, seed, 40);
    EXPECT_EQ(prf(TLS_PSK_WITH_AES_128_CCM_8, secret, label, seed, 40), cmac);
    EXPECT_NE(cmac, split.extract(0, 40));
    // The null suite yields zero bytes of the requested length.
    EXPECT_EQ(prf(TLS_NULL_WITH_NULL_NULL, secret, label, seed, 12), bytes(12));

    // A length of zero gives an empty output for every family of function.
    for (tls_ciphersuite_t s :
         {TLS_RSA_WITH_AES_128_GCM_SHA256, TLS_RSA_WITH_AES_256_GCM_SHA384, TLS_RSA_WITH_AES_128_CBC_SHA,
          TLS_RSA_WITH_AES_128_CCM, TLS_NULL_WITH_NULL_NULL})
        EXPECT_EQ(prf(s, secret, label, seed, 0).get_size(), 0u) << EnumString<tls_ciphersuite_t>::From(s);

    // A name that selects nothing leaves the output as it was, silently.
    bytes_ptr out = ptr(text("kept")), kept = out;
    const std::string err =
        qvtest::stderr_of([&] { qtls::get_prf(TLS_NO_CIPHERSUITE, secret, label, seed, out, 16); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, kept);
}

// An AES-CMAC needs an AES key: any other secret length is refused with a line
// instead of zero blocks passed off as key material.
TEST(TlsPrf, CmacFunctionRefusesSecretsThatAreNoAesKey) {
    bytes_ptr out, kept = ptr(text("kept"));
    // 16-, 24- and 32-byte secrets each give a new 20-byte output. The other lengths print a line
    // containing "no AES key" and leave out unchanged.
    for (uint32_t n : {16u, 24u, 32u}) {
        out = kept;
        qtls::get_prf(TLS_RSA_WITH_AES_256_CCM, bytes(n), text("l"), text("s"), out, 20);
        ASSERT_NE(out, kept);
        EXPECT_EQ(out->get_size(), 20u);
    }
    for (uint32_t n : {0u, 15u, 48u}) {
        out = kept;
        const std::string err = qvtest::stderr_of(
            [&] { qtls::get_prf(TLS_RSA_WITH_AES_256_CCM, bytes(n), text("l"), text("s"), out, 20); });
        EXPECT_NE(err.find("no AES key"), std::string::npos) << n;
        EXPECT_EQ(out, kept) << n;
    }
}
