// Cipher side of the mode layer: block-cipher cores, ECB/CBC/CTR, GCM, CCM,
// CMAC, XCBC, the AEAD constructions and the streams, against published
// vectors and against Crypto++'s own modes.
#include <crypto++/aes.h>
#include <crypto++/aria.h>
#include <crypto++/camellia.h>
#include <crypto++/ccm.h>
#include <crypto++/chachapoly.h>
#include <crypto++/cmac.h>
#include <crypto++/gcm.h>
#include <crypto++/modes.h>
#include <crypto++/sm4.h>
#include <gtest/gtest.h>

#include <random>

#include "ciphers.h"
#include "qmodes.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::stderr_of;
using bytes = std::vector<uint8_t>;

namespace {

// Returns null for an empty vector, so every zero-length key, IV, AAD or tag reaches the mode
// layer as a null pointer with length zero rather than as the data pointer of an empty vector.
unsigned char* P(bytes& b) { return b.empty() ? nullptr : b.data(); }

// Builds a mode object through ciphers::get_cipher, passing each buffer as pointer and size. The
// tests use dir 1 for encryption and 0 for decryption; the ChaCha20-Poly1305 test also passes 2 to
// reach the "any other direction" case. icv is the tag length, and count and bearer are set only
// by the SNOW 3G/ZUC test.
std::shared_ptr<qmodes> make(qmodes::cipher_t c, int dir, qmodes::mode_t m, bytes key, bytes iv = {},
                             unsigned icv = 16, unsigned count = 0, unsigned char bearer = 0) {
    return ciphers::get_cipher(c, static_cast<qmodes::dir_t>(dir), m, P(key), key.size(), P(iv), iv.size(),
                               icv, count, bearer);
}

// Runs one ProcessData; in place when asked.
bytes run(qmodes& q, bytes in, bytes aad = {}, bool in_place = false, bytes tag = {}) {
    // The output is prefilled with 0xEE so a test can tell a call that wrote nothing: refusals,
    // MAC modes and whole-block errors all compare against runs of 0xEE.
    bytes out(in.size(), 0xEE);
    // In place, the destination is the by-value copy `in`, so the caller's vector is untouched and
    // the returned copy carries what the mode wrote over it.
    unsigned char* dst = in_place ? P(in) : P(out);
    // The tag goes in as pointer and length; for AEAD decryption it is the expected tag the
    // receiver checks against.
    q.ProcessData(P(in), dst, in.size(), P(aad), aad.size(), P(tag), tag.size());
    return in_place ? in : out;
}

// Reads n bytes of the finished tag or MAC. The buffer starts zeroed, and result may write fewer
// than n bytes, as ResultWritesAtMostLen shows for GCM.
bytes tag_of(qmodes& q, unsigned n) {
    bytes t(n);
    q.result(t.data(), n);
    return t;
}

}  // namespace

// ---- single-block known answers of every core ---------------------------------

TEST(QmodesVectors, BlockCipherCores) {
    // Each vector file is paired with the cipher its rows are run under by default.
    struct File {
        const char* name;
        qmodes::cipher_t cipher;
    } files[] = {{"aes.txt", qmodes::AES},   {"camellia.txt", qmodes::CAMELLIA},
                 {"aria.txt", qmodes::ARIA}, {"seed.txt", qmodes::SEED},
                 {"sm4.txt", qmodes::SM4},   {"serpent.txt", qmodes::SERPENT},
                 {"des.txt", qmodes::DES}};
    for (const File& f : files) {
        for (const auto& v : qvtest::load_vectors(f.name)) {
            SCOPED_TRACE(v.where());
            qmodes::cipher_t c = f.cipher;
            // A row of des.txt marked "TDES" is run under TDES instead of DES.
            if (v.has("cipher") && v.text("cipher") == "TDES") c = qmodes::TDES;
            // When a row gives an iteration count, the block is encrypted that many times, each
            // output fed back as the next input; otherwise it is encrypted once.
            uint64_t iterations = v.has("iterations") ? v.num("iterations") : 1;
            auto enc = make(c, 1, qmodes::ECB, v.bytes("key"));
            bytes block = v.bytes("pt");
            // Each pass runs in place on the previous pass's output, so after k passes the block
            // holds E applied k times to pt.
            for (uint64_t i = 0; i < iterations; ++i) block = run(*enc, block, {}, true);
            EXPECT_EQ(qvtest::to_hex(block), qvtest::to_hex(v.bytes("ct")));
            // The decryption check is made only for single-pass rows, because an iterated ct is
            // not the direct image of pt.
            if (iterations == 1) {
                auto dec = make(c, 0, qmodes::ECB, v.bytes("key"));
                EXPECT_EQ(qvtest::to_hex(run(*dec, v.bytes("ct"))), qvtest::to_hex(v.bytes("pt")));
            }
        }
    }
}

// ---- SP 800-38A ----------------------------------------------------------------

TEST(QmodesVectors, Sp80038aEcbCbcCtr) {
    for (const auto& v : qvtest::load_vectors("aes-modes.txt")) {
        SCOPED_TRACE(v.where());
        const std::string m = v.text("mode");
        // Any mode text other than "ECB" or "CBC" is taken as CTR.
        qmodes::mode_t mode = m == "ECB" ? qmodes::ECB : m == "CBC" ? qmodes::CBC : qmodes::CTR;
        bytes pt = v.bytes("pt"), ct = v.bytes("ct");
        // Fresh objects are built for each of the two passes, because a used object has already
        // moved its chain or counter on.
        for (bool in_place : {false, true}) {
            auto enc = make(qmodes::AES, 1, mode, v.bytes("key"), v.bytes("iv"));
            auto dec = make(qmodes::AES, 0, mode, v.bytes("key"), v.bytes("iv"));
            EXPECT_EQ(qvtest::to_hex(run(*enc, pt, {}, in_place)), qvtest::to_hex(ct));
            EXPECT_EQ(qvtest::to_hex(run(*dec, ct, {}, in_place)), qvtest::to_hex(pt));
            if (mode == qmodes::CBC) {  // the chain carries the last ciphertext block
                bytes ctx(16);
                // After encryption, context reports the CBC chain value, which must equal the
                // final 16 bytes of the ciphertext.
                enc->context(ctx.data(), 16);
                EXPECT_EQ(qvtest::to_hex(ctx), qvtest::to_hex(bytes(ct.end() - 16, ct.end())));
            }
        }
        // The chain and the counter carry over calls: one block at a time.
        auto enc = make(qmodes::AES, 1, mode, v.bytes("key"), v.bytes("iv"));
        bytes pieces;
        // Feeds the plaintext 16 bytes per call, each piece a full block starting at off.
        for (size_t off = 0; off < pt.size(); off += 16) {
            bytes out = run(*enc, bytes(pt.begin() + off, pt.begin() + off + 16));
            pieces.insert(pieces.end(), out.begin(), out.end());
        }
        // The pieces match the one-shot ciphertext only if the CBC chain and the CTR counter carry
        // from one ProcessData call to the next; ECB has no state and must match anyway.
        EXPECT_EQ(qvtest::to_hex(pieces), qvtest::to_hex(ct));
    }
}

// ---- GCM -----------------------------------------------------------------------

TEST(QmodesVectors, Gcm) {
    // The same check runs over both GCM vector files.
    auto check = [](const qvtest::VectorBlock& v) {
        SCOPED_TRACE(v.where());
        bytes key = v.bytes("key"), iv = v.bytes("iv"), aad = v.bytes("aad"), pt = v.bytes("pt"),
              ct = v.bytes("ct");
        // The tag is kept as hex text and compared with the hex of what result returns.
        const std::string tag = v.text("tag");
        for (bool in_place : {false, true}) {
            auto enc = make(qmodes::AES, 1, qmodes::GCM, key, iv);
            EXPECT_EQ(qvtest::to_hex(run(*enc, pt, aad, in_place)), qvtest::to_hex(ct));
            EXPECT_EQ(qvtest::to_hex(tag_of(*enc, 16)), tag);
            auto dec = make(qmodes::AES, 0, qmodes::GCM, key, iv);
            EXPECT_EQ(qvtest::to_hex(run(*dec, ct, aad, in_place)), qvtest::to_hex(pt));
            // Decryption gets no tag from run, yet result must still give the tag computed over
            // the received text and AAD.
            EXPECT_EQ(qvtest::to_hex(tag_of(*dec, 16)), tag);
        }
        // A changed byte of the text or of the AAD changes the tag the receiver computes.
        auto dec = make(qmodes::AES, 0, qmodes::GCM, key, iv);
        // The tamper step flips the low bit of the first ciphertext byte, or of the first AAD byte
        // when there is no text. A row with neither has nothing to flip, and the lambda returns
        // there.
        bytes bad = ct, bad_aad = aad;
        if (!bad.empty())
            bad[0] ^= 1;
        else if (!bad_aad.empty())
            bad_aad[0] ^= 1;
        else
            return;
        // Runs the receiver over the altered input with no tag, so only the computed tag is
        // compared.
        run(*dec, bad, bad_aad);
        EXPECT_NE(qvtest::to_hex(tag_of(*dec, 16)), tag);
    };
    for (const auto& v : qvtest::load_vectors("aes-gcm.txt")) check(v);
    // J0 ending in ff ff ff fe / ff ff ff ff: the counter wraps inside its last 32 bits.
    for (const auto& v : qvtest::load_vectors("aes-gcm-inc32.txt")) check(v);
}

// ---- CCM -----------------------------------------------------------------------

TEST(QmodesVectors, Ccm) {
    // The tag length of each CCM row is passed as icv, so 4-, 8- or 16-byte tags all come from the
    // vector itself.
    auto check = [](const bytes& key, const bytes& nonce, const bytes& aad, const bytes& pt, const bytes& ct,
                    const bytes& tag) {
        for (bool in_place : {false, true}) {
            auto enc = make(qmodes::AES, 1, qmodes::CCM, key, nonce, tag.size());
            EXPECT_EQ(qvtest::to_hex(run(*enc, pt, aad, in_place)), qvtest::to_hex(ct));
            EXPECT_EQ(qvtest::to_hex(tag_of(*enc, tag.size())), qvtest::to_hex(tag));
            auto dec = make(qmodes::AES, 0, qmodes::CCM, key, nonce, tag.size());
            EXPECT_EQ(qvtest::to_hex(run(*dec, ct, aad, in_place)), qvtest::to_hex(pt));
            EXPECT_EQ(qvtest::to_hex(tag_of(*dec, tag.size())), qvtest::to_hex(tag));
        }
    };
    for (const auto& v : qvtest::load_vectors("aes-ccm.txt")) {
        SCOPED_TRACE(v.where());
        check(v.bytes("key"), v.bytes("nonce"), v.bytes("aad"), v.bytes("pt"), v.bytes("ct"), v.bytes("tag"));
    }
    for (const auto& v : qvtest::load_vectors("aes-ccm-long-aad.txt")) {
        SCOPED_TRACE(v.where());
        // Builds the long AAD by repeating the pattern aad_repeat times; a 4-byte pattern repeated
        // 1000 times gives 4000 bytes of AAD.
        bytes aad, pattern = v.bytes("aad_pattern");
        for (uint64_t i = 0; i < v.num("aad_repeat"); ++i)
            aad.insert(aad.end(), pattern.begin(), pattern.end());
        check(v.bytes("key"), v.bytes("nonce"), aad, v.bytes("pt"), v.bytes("ct"), v.bytes("tag"));
    }
}

// ---- CMAC and XCBC -------------------------------------------------------------

TEST(QmodesVectors, CmacAndXcbc) {
    // `mac` names the field holding the expected value, since the XCBC file stores it as "mac128".
    struct File {
        const char* name;
        qmodes::cipher_t cipher;
        qmodes::mode_t mode;
        const char* mac;
    } files[] = {{"aes-cmac.txt", qmodes::AES, qmodes::CMAC, "mac"},
                 {"tdes-cmac.txt", qmodes::TDES, qmodes::CMAC, "mac"},
                 {"aes-xcbc-mac.txt", qmodes::AES, qmodes::XCBC_MAC, "mac128"}};
    for (const File& f : files) {
        for (const auto& v : qvtest::load_vectors(f.name)) {
            // Rows without that field are skipped.
            if (!v.has(f.mac)) continue;  // the XCBC-PRF cases with other key sizes
            SCOPED_TRACE(v.where());
            auto q = make(f.cipher, 1, f.mode, v.bytes("key"));
            bytes msg = v.bytes("msg"), out(msg.size(), 0xEE);
            // The whole message goes through one call, with no AAD and no tag.
            q->ProcessData(P(msg), P(out), msg.size(), nullptr, 0, nullptr, 0);
            EXPECT_EQ(out, bytes(msg.size(), 0xEE)) << "MAC modes do not write out";
            // The MAC fills the tag buffer; a larger request gets only the block.
            bytes mac = v.bytes(f.mac), got(20, 0xAA);
            q->result(got.data(), 20);
            EXPECT_EQ(qvtest::to_hex(bytes(got.begin(), got.begin() + mac.size())), qvtest::to_hex(mac));
            EXPECT_EQ(bytes(got.begin() + mac.size(), got.end()), bytes(20 - mac.size(), 0xAA));
        }
    }
}

// ---- AEAD ----------------------------------------------------------------------

TEST(QmodesVectors, ChaCha20Poly1305) {
    for (const auto& v : qvtest::load_vectors("chacha20-poly1305.txt")) {
        SCOPED_TRACE(v.where());
        bytes key = v.bytes("key"), nonce = v.bytes("nonce"), aad = v.bytes("aad"), pt = v.bytes("pt"),
              ct = v.bytes("ct"), tag = v.bytes("tag");
        for (bool in_place : {false, true}) {
            auto enc = make(qmodes::CHACHA20, 1, qmodes::AEAD, key, nonce);
            EXPECT_EQ(qvtest::to_hex(run(*enc, pt, aad, in_place)), qvtest::to_hex(ct));
            // Tags are compared as raw bytes here rather than as hex text.
            EXPECT_EQ(tag_of(*enc, 16), tag);
            auto dec = make(qmodes::CHACHA20, 0, qmodes::AEAD, key, nonce);
            // The expected tag is handed to decryption, which checks it against the tag it
            // computes.
            EXPECT_EQ(qvtest::to_hex(run(*dec, ct, aad, in_place, tag)), qvtest::to_hex(pt));
            EXPECT_EQ(tag_of(*dec, 16), tag);
        }
        // A wrong tag: the text is still decrypted, the tag buffer turns to FF.
        bytes bad = tag;
        // Flips the top bit of the last tag byte so the check fails.
        bad[15] ^= 0x80;
        auto dec = make(qmodes::CHACHA20, 0, qmodes::AEAD, key, nonce);
        // With a wrong tag the plaintext still comes back, and result then returns 16 bytes of
        // 0xFF instead of the tag.
        EXPECT_EQ(run(*dec, ct, aad, false, bad), pt);
        EXPECT_EQ(tag_of(*dec, 16), bytes(16, 0xFF));
        // Only the bytes the caller holds are read: a correct 8-byte prefix
        // verifies, an empty tag never does.
        run(*dec, ct, aad, false, bytes(tag.begin(), tag.begin() + 8));
        EXPECT_EQ(tag_of(*dec, 16), tag);
        // An empty tag reaches ProcessData as null with length zero, and the check fails.
        run(*dec, ct, aad, false, {});
        EXPECT_EQ(tag_of(*dec, 16), bytes(16, 0xFF));
        // Any other direction does nothing.
        auto other = make(qmodes::CHACHA20, 2, qmodes::AEAD, key, nonce);
        // With direction 2 the output buffer keeps its 0xEE fill.
        EXPECT_EQ(run(*other, pt, aad), bytes(pt.size(), 0xEE));
    }
}

TEST(QmodesVectors, SnowVGcm) {
    for (const auto& v : qvtest::load_vectors("snow-v-gcm.txt")) {
        SCOPED_TRACE(v.where());
        bytes key = v.bytes("key"), iv = v.bytes("iv"), aad = v.bytes("aad"), pt = v.bytes("pt"),
              ct = v.bytes("ct");
        // SNOW-V-GCM is reached through the AEAD mode, taking a key and an IV.
        auto enc = make(qmodes::SNOWV_GCM, 1, qmodes::AEAD, key, iv);
        EXPECT_EQ(qvtest::to_hex(run(*enc, pt, aad)), qvtest::to_hex(ct));
        EXPECT_EQ(qvtest::to_hex(tag_of(*enc, 16)), v.text("tag"));
        auto dec = make(qmodes::SNOWV_GCM, 0, qmodes::AEAD, key, iv);
        // Decryption runs in place and without a tag, and must still produce the same tag.
        EXPECT_EQ(qvtest::to_hex(run(*dec, ct, aad, true)), qvtest::to_hex(pt));
        EXPECT_EQ(qvtest::to_hex(tag_of(*dec, 16)), v.text("tag"));
    }
}

// ---- streams -------------------------------------------------------------------

TEST(QmodesVectors, Arc4KeystreamOverCalls) {
    // The keystream continues across calls of uneven sizes.
    for (const auto& v : qvtest::load_vectors("arc4-rfc6229.txt")) {
        SCOPED_TRACE(v.where());
        // ARC4 takes no IV.
        auto q = make(qmodes::ARC4, 1, qmodes::STREAM, v.bytes("key"));
        uint64_t offset = v.num("offset");
        // Moves the keystream on by offset bytes through zeroed input, in place, in uneven chunks
        // of 37 + done % 100 bytes, capped at what remains. From done = 0 the chunks are 37, 74,
        // 48, 96 and so on.
        bytes skip(offset);
        for (size_t done = 0; done < offset;) {
            size_t n = std::min<size_t>(offset - done, 37 + done % 100);
            q->ProcessData(skip.data() + done, skip.data() + done, n, nullptr, 0, nullptr, 0);
            done += n;
        }
        // Sixteen zero bytes run in place then come out as the raw keystream starting at offset.
        EXPECT_EQ(qvtest::to_hex(run(*q, bytes(16), {}, true)), v.text("keystream"));
    }
}

// Checks that ChaCha20 as a plain stream continues its keystream across ProcessData calls, both in
// place and out of place.
TEST(QmodesVectors, ChaCha20Stream) {
    for (const auto& v : qvtest::load_vectors("chacha20-stream.txt")) {
        SCOPED_TRACE(v.where());
        bytes pt = v.bytes("pt");
        for (bool in_place : {false, true}) {
            auto q = make(qmodes::CHACHA20, 1, qmodes::STREAM, v.bytes("key"), v.bytes("nonce"));
            // A ChaCha20 block is 64 bytes, so after 70 bytes the second call starts 6 bytes into
            // the second keystream block.
            bytes first = run(*q, bytes(pt.begin(), pt.begin() + 70), {}, in_place);  // continues mid-block
            bytes rest = run(*q, bytes(pt.begin() + 70, pt.end()), {}, in_place);
            first.insert(first.end(), rest.begin(), rest.end());
            EXPECT_EQ(qvtest::to_hex(first), v.text("ct"));
        }
    }
}

TEST(QmodesVectors, SnowAndZucStreams) {
    // SNOW 3G and ZUC take bit lengths; the bits past the length are compared as zero.
    auto check = [](const char* file, qmodes::cipher_t c) {
        for (const auto& v : qvtest::load_vectors(file)) {
            if (!v.has("length_bits")) continue;  // bare keystream tests
            SCOPED_TRACE(v.where());
            // For SNOW 3G and ZUC the length argument of ProcessData is a count of bits, not
            // bytes.
            unsigned bits = v.num("length_bits");
            bytes pt = v.bytes("pt"), ct = v.bytes("ct");
            bytes key = v.bytes("key");
            // get_cipher is called directly because direction, count and bearer come from each row
            // and no IV is passed.
            auto q = ciphers::get_cipher(c, static_cast<qmodes::dir_t>(v.num("direction")), qmodes::STREAM,
                                         key.data(), key.size(), nullptr, 0, 0, v.num("count"),
                                         static_cast<unsigned char>(v.num("bearer")));
            bytes out(pt.size());
            q->ProcessData(pt.data(), out.data(), bits, nullptr, 0, nullptr, 0);
            // Clears the bits past the length in the last byte. For 253 bits, 253 % 8 = 5 and 0xFF
            // << 3 truncates to 0xF8, keeping the top five bits.
            if (bits % 8) out.back() &= static_cast<uint8_t>(0xFF << (8 - bits % 8));
            EXPECT_EQ(qvtest::to_hex(out), qvtest::to_hex(ct));
        }
    };
    check("snow3g-uea2.txt", qmodes::SNOW3G);
    check("zuc-eea3.txt", qmodes::ZUC);
}

TEST(QmodesVectors, SnowVKeystream) {
    // Plain SNOW-V draws its two GHASH blocks first, as SNOW-V-GCM does, so the
    // text meets the keystream from byte 32 on.
    for (const auto& v : qvtest::load_vectors("snow-v.txt")) {
        SCOPED_TRACE(v.where());
        bytes ks = v.bytes("keystream");
        // Plain SNOW-V in STREAM mode, keyed with key and IV.
        auto q = make(qmodes::SNOWV, 1, qmodes::STREAM, v.bytes("key"), v.bytes("iv"));
        // Zero input of ks.size() - 32 bytes yields the keystream from byte 32 on, matching the
        // vector's keystream minus its first 32 bytes.
        EXPECT_EQ(qvtest::to_hex(run(*q, bytes(ks.size() - 32))),
                  qvtest::to_hex(bytes(ks.begin() + 32, ks.end())));
    }
}

// ---- refusals and their messages ----------------------------------------------

TEST(QmodesMessages, RefusedKeysModesAndIvs) {
    // Each case holds a refused cipher, mode and length combination and the first line it must
    // print on stderr.
    struct Case {
        qmodes::cipher_t cipher;
        qmodes::mode_t mode;
        unsigned keylen, ivlen;
        const char* line;
    } cases[] = {
        {qmodes::AES, qmodes::CBC, 20, 16, "In qmodes::qmodes, for cipher AES invalid key length : 20"},
        {qmodes::DES, qmodes::ECB, 16, 0, "In qmodes::qmodes, for cipher DES invalid key length : 16"},
        {qmodes::TDES, qmodes::CBC, 16, 8, "In qmodes::qmodes, for cipher TDES invalid key length : 16"},
        {qmodes::SM4, qmodes::CBC, 32, 16, "In qmodes::qmodes, for cipher SM4 invalid key length : 32"},
        {qmodes::SNOWV, qmodes::STREAM, 16, 16,
         "In qmodes::qmodes, for cipher SNOWV invalid key length : 16"},
        {qmodes::ARC4, qmodes::STREAM, 17, 0, "In qmodes::qmodes, for cipher ARC4 invalid key length : 17"},
        {qmodes::CHACHA20, qmodes::AEAD, 16, 12,
         "In qmodes::qmodes, for cipher CHACHA20 invalid key length : 16"},
        {qmodes::DES, qmodes::CMAC, 8, 0, "In qmodes::qmodes, for cipher DES invalid mode : CMAC"},
        {qmodes::TDES, qmodes::GCM, 24, 12, "In qmodes::qmodes, for cipher TDES invalid mode : GCM"},
        {qmodes::AES, qmodes::STREAM, 16, 0, "In qmodes::qmodes, for cipher AES invalid mode : STREAM"},
        {qmodes::CAMELLIA, qmodes::XCBC_MAC, 16, 0,
         "In qmodes::qmodes, for cipher Camellia invalid mode : XCBC_MAC"},
        {qmodes::SNOWV_GCM, qmodes::STREAM, 32, 16,
         "In qmodes::qmodes, for cipher SNOWV invalid mode : STREAM"},
        {qmodes::ZUC, qmodes::AEAD, 16, 0, "In qmodes::qmodes, for cipher ZUC invalid mode : AEAD"},
        {qmodes::NO_CIPHER, qmodes::CMAC, 0, 0,
         "In qmodes::qmodes, for cipher CIPHER NOT SUPPORTED invalid mode : CMAC"},
        {qmodes::AES, qmodes::CCM, 16, 6, "In qmodes::qmodes, for cipher AES invalid IV length : 6"},
        {qmodes::AES, qmodes::CCM, 16, 14, "In qmodes::qmodes, for cipher AES invalid IV length : 14"},
        {qmodes::SNOW3G, qmodes::CBC, 16, 16, "In ciphers::get_cipher(), unknown cipher requested: Snow3G"},
        {qmodes::ARC4, qmodes::CTR, 16, 16, "In ciphers::get_cipher(), unknown cipher requested: ARC4"},
        {qmodes::NO_CIPHER, qmodes::ECB, 0, 0,
         "In ciphers::get_cipher(), unknown cipher requested: CIPHER NOT SUPPORTED"},
        // Keys that Crypto++ refuses while keying: no engine at all.
        {qmodes::SEED, qmodes::CBC, 24, 16, "In qmodes::qmodes() exception thrown : "},
        {qmodes::ARC4, qmodes::STREAM, 0, 0, "In qmodes::qmodes() exception thrown : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The key and IV are filled with 0x11 and 0x22; only their lengths matter to these cases.
        bytes key(c.keylen, 0x11), iv(c.ivlen, 0x22);
        std::shared_ptr<qmodes> q;
        // Captures everything written to stderr while the object is built.
        std::string err = stderr_of([&] { q = make(c.cipher, 1, c.mode, key, iv); });
        // A refused combination still yields an object, but without an engine.
        ASSERT_TRUE(q);
        EXPECT_FALSE(q->has_engine());
        // rfind(line, 0) == 0 holds only when err starts with the expected line. This lets the
        // exception cases carry the library's message after "thrown : ".
        EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
        // Exactly one newline means the refusal is reported in a single line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // Nothing happens on such an object, and result writes nothing.
        bytes in(32, 0x33), out(32, 0xEE), tag(16, 0xEE);
        // On an engineless object, ProcessData leaves out untouched, result leaves the tag
        // untouched, and a "no engine" message is printed.
        err = stderr_of([&] {
            q->ProcessData(in.data(), out.data(), 32, nullptr, 0, nullptr, 0);
            q->result(tag.data(), 16);
        });
        EXPECT_EQ(out, bytes(32, 0xEE));
        EXPECT_EQ(tag, bytes(16, 0xEE));
        EXPECT_NE(err.find("In qmodes::result(), no engine"), std::string::npos) << err;
    }
    // Accepted combinations print nothing.
    for (auto m : {qmodes::CBC, qmodes::CMAC, qmodes::GMAC}) {
        // TDES with a 24-byte key and 8-byte IV gets an engine for each of CBC, CMAC and GMAC.
        std::string err =
            stderr_of([&] { EXPECT_TRUE(make(qmodes::TDES, 1, m, bytes(24, 1), bytes(8))->has_engine()); });
        EXPECT_EQ(err, "");
    }
}

TEST(QmodesMessages, EcbAndCbcNeedWholeBlocks) {
    for (auto m : {qmodes::ECB, qmodes::CBC}) {
        auto q = make(qmodes::AES, 1, m, bytes(16, 1), bytes(16));
        bytes out;
        // Twenty bytes is not a multiple of 16, so the call is refused and out keeps its 0xEE
        // fill.
        std::string err = stderr_of([&] { out = run(*q, bytes(20, 5)); });
        EXPECT_EQ(out, bytes(20, 0xEE));
        // The expected message is built from mode_name and from the routine that refuses: ecb_mode
        // or cbc_mode.
        std::string name = qmodes::mode_name(m), routine = m == qmodes::ECB ? "ecb_mode" : "cbc_mode";
        EXPECT_EQ(err,
                  "In qmodes::" + routine + "(), " + name + " mode requires data in multiples of 16 bytes\n");
    }
}

// ---- counters ------------------------------------------------------------------

namespace {
// Encrypts one block with the library's AES directly, giving the keystream block expected for a
// given counter.
bytes ecb(const bytes& key, const bytes& block) {
    bytes out(16);
    CryptoPP::AES::Encryption(key.data(), key.size()).ProcessBlock(block.data(), out.data());
    return out;
}
}  // namespace

TEST(QmodesEdges, CtrCounterCarriesOverItsLastHalf) {
    bytes key(16, 0x2B);
    // ... 00 ff: the carry reaches the byte before; 4100 bytes use 257 counters.
    bytes iv = qvtest::from_hex("f0f1f2f3f4f5f6f7f8f9fafbfcfd00ff");
    auto q = make(qmodes::AES, 1, qmodes::CTR, key, iv);
    // 4100 bytes is 256 full blocks plus 4 bytes, so 257 counters are used and only 4 bytes of the
    // last keystream block appear.
    bytes ks = run(*q, bytes(4100));
    bytes counter = iv;
    for (int b = 0; b < 257; ++b) {
        bytes expect = ecb(key, counter);
        ASSERT_EQ(bytes(ks.begin() + 16 * b, ks.begin() + std::min<size_t>(16 * b + 16, 4100)),
                  bytes(expect.begin(), expect.begin() + (b == 256 ? 4 : 16)))
            << "block " << b;
        // Adds one to the big-endian number in bytes 8..15. Carries move left only while a byte
        // wraps to zero, and the loop stops at byte 8, so the first half never changes.
        for (int i = 15; i >= 8 && ++counter[i] == 0; --i) {
        }
    }
    // The low bytes start at 0x00ff; 0xff + 257 = 0x200, so they end as 02 00.
    EXPECT_EQ(qvtest::to_hex(counter), "f0f1f2f3f4f5f6f7f8f9fafbfcfd0200");
    bytes ctx(16);
    // After the run, context reports the next unused counter block.
    q->context(ctx.data(), 16);
    EXPECT_EQ(ctx, counter);
    // All ones in the last half wraps to zero there and leaves the first half alone.
    auto w = make(qmodes::AES, 1, qmodes::CTR, key, qvtest::from_hex("0001020304050607ffffffffffffffff"));
    // The second block's counter is the first counter plus one. Its low half wraps from all ones
    // to zero while bytes 0..7 stay 0001020304050607.
    bytes two = run(*w, bytes(32));
    EXPECT_EQ(bytes(two.begin() + 16, two.end()),
              ecb(key, qvtest::from_hex("00010203040506070000000000000000")));
}

TEST(QmodesEdges, CtrContinuesOverCallsAndPadsShortIvs) {
    bytes key(16, 0x2B), iv = qvtest::from_hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    auto whole = make(qmodes::AES, 1, qmodes::CTR, key, iv);
    bytes ks = run(*whole, bytes(48));
    // 20 bytes consume two counters, so the next 12 start at the third.
    auto split = make(qmodes::AES, 1, qmodes::CTR, key, iv);
    // Twenty bytes use the first counter fully and 4 bytes of the second. The other 12 bytes of
    // the second keystream block are dropped, so b matches ks from byte 32.
    bytes a = run(*split, bytes(20)), b = run(*split, bytes(12));
    EXPECT_EQ(a, bytes(ks.begin(), ks.begin() + 20));
    EXPECT_EQ(b, bytes(ks.begin() + 32, ks.begin() + 44));
    // An 8- or 12-byte IV is the front of a zero-filled counter block.
    for (unsigned n : {8u, 12u}) {
        bytes shortiv(iv.begin(), iv.begin() + n), full = shortiv;
        // full is the short IV followed by zero bytes up to 16.
        full.resize(16, 0);
        auto s = make(qmodes::AES, 1, qmodes::CTR, key, shortiv);
        auto f = make(qmodes::AES, 1, qmodes::CTR, key, full);
        EXPECT_EQ(run(*s, bytes(40)), run(*f, bytes(40)));
        bytes ctx(16, 0xEE);
        s->context(ctx.data(), 16);  // at most the IV length
        // context writes only n bytes for an n-byte IV, so the rest of ctx keeps 0xEE.
        EXPECT_EQ(bytes(ctx.begin() + n, ctx.end()), bytes(16 - n, 0xEE));
    }
}

TEST(QmodesEdges, ResultWritesAtMostLen) {
    // GCM with an all-zero 16-byte key and a 12-byte IV.
    auto q = make(qmodes::AES, 1, qmodes::GCM, bytes(16), bytes(12));
    run(*q, bytes(10));
    bytes t(20, 0xAA);
    // A 4-byte request writes 4 bytes; the other 16 of the 0xAA fill stay.
    q->result(t.data(), 4);
    EXPECT_EQ(bytes(t.begin() + 4, t.end()), bytes(16, 0xAA));
    q->result(t.data(), 20);  // the tag has 16 bytes
    EXPECT_EQ(bytes(t.begin() + 16, t.end()), bytes(4, 0xAA));
}

// ---- randomised cross-check against Crypto++'s own modes ------------------------

namespace {

template <class BC>
void cross_check(std::mt19937& rng, const std::vector<unsigned>& keylens, qmodes::cipher_t cipher,
                 const std::vector<unsigned>& lengths) {
    // Draws n bytes from the shared generator, one byte per draw.
    auto rnd = [&](size_t n) {
        bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        return b;
    };
    for (unsigned keylen : keylens) {
        for (unsigned len : lengths) {
            SCOPED_TRACE("keylen " + std::to_string(keylen) + " len " + std::to_string(len));
            // About a third of the cases get empty AAD; the rest get 0 to 69 bytes.
            bytes key = rnd(keylen), pt = rnd(len), aad = rnd(rng() % 3 == 0 ? 0 : rng() % 70);
            // Odd lengths encrypt in place and even ones not, and each decryption uses the other
            // way, so both buffer forms are crossed.
            bool in_place = len % 2;

            // GCM, IVs of 1..40 bytes with 12 most often.
            bytes iv = rnd(rng() % 2 ? 12 : 1 + rng() % 40);
            typename CryptoPP::GCM<BC>::Encryption ge;
            ge.SetKeyWithIV(key.data(), key.size(), iv.data(), iv.size());
            bytes gct(len + 16);
            // The library writes the ciphertext into the first len bytes of gct and the 16-byte
            // tag after it.
            ge.EncryptAndAuthenticate(gct.data(), gct.data() + len, 16, iv.data(), iv.size(), P(aad),
                                      aad.size(), P(pt), len);
            auto qe = make(cipher, 1, qmodes::GCM, key, iv);
            bytes ct = run(*qe, pt, aad, in_place);
            // Ciphertext followed by tag, laid out as in gct.
            bytes full = ct;
            bytes tag = tag_of(*qe, 16);
            full.insert(full.end(), tag.begin(), tag.end());
            EXPECT_EQ(qvtest::to_hex(full), qvtest::to_hex(gct)) << "GCM encrypt";
            auto qd = make(cipher, 0, qmodes::GCM, key, iv);
            EXPECT_EQ(run(*qd, ct, aad, !in_place), pt) << "GCM decrypt";
            EXPECT_EQ(tag_of(*qd, 16), tag);

            // CCM with nonces of 7..13 bytes and tags of 8 and 16 bytes.
            bytes nonce = rnd(7 + rng() % 7);
            // Takes a library CCM encryptor of the given tag size as a temporary and repeats the
            // encrypt, compare and decrypt steps for that tag length.
            auto ccm = [&](auto&& enc, unsigned taglen) {
                enc.SetKeyWithIV(key.data(), key.size(), nonce.data(), nonce.size());
                bytes cct(len + taglen);
                enc.EncryptAndAuthenticate(cct.data(), cct.data() + len, taglen, nonce.data(), nonce.size(),
                                           P(aad), aad.size(), P(pt), len);
                auto q = make(cipher, 1, qmodes::CCM, key, nonce, taglen);
                bytes c = run(*q, pt, aad, in_place), t = tag_of(*q, taglen);
                bytes mine = c;
                mine.insert(mine.end(), t.begin(), t.end());
                EXPECT_EQ(qvtest::to_hex(mine), qvtest::to_hex(cct)) << "CCM encrypt, tag " << taglen;
                auto d = make(cipher, 0, qmodes::CCM, key, nonce, taglen);
                EXPECT_EQ(run(*d, c, aad, !in_place), pt) << "CCM decrypt";
                EXPECT_EQ(tag_of(*d, taglen), t);
            };
            ccm(typename CryptoPP::CCM<BC, 8>::Encryption(), 8);
            ccm(typename CryptoPP::CCM<BC, 16>::Encryption(), 16);

            // CMAC over the whole length (the mode layer offers it with AES only).
            if (cipher == qmodes::AES) {
                CryptoPP::CMAC<BC> cmac(key.data(), key.size());
                bytes mref(16);
                cmac.CalculateDigest(mref.data(), P(pt), len);
                auto qm = make(cipher, 1, qmodes::CMAC, key);
                run(*qm, pt);
                EXPECT_EQ(qvtest::to_hex(tag_of(*qm, 16)), qvtest::to_hex(mref)) << "CMAC";
            }

            // CTR over the whole length, CBC over the whole blocks of it.
            bytes civ = rnd(16);
            // The library CTR encryptor, started from the same random 16-byte civ that the mode
            // object gets as its IV.
            typename CryptoPP::CTR_Mode<BC>::Encryption ce(key.data(), key.size(), civ.data());
            bytes cref(len);
            ce.ProcessData(P(cref), P(pt), len);
            auto qc = make(cipher, 1, qmodes::CTR, key, civ);
            EXPECT_EQ(run(*qc, pt, {}, in_place), cref) << "CTR";
            auto qcd = make(cipher, 0, qmodes::CTR, key, civ);
            EXPECT_EQ(run(*qcd, cref, {}, !in_place), pt) << "CTR decrypt";

            // Takes only the whole blocks of the plaintext; len = 37 gives 32 bytes, and len < 16
            // gives none.
            bytes blocks(pt.begin(), pt.begin() + len / 16 * 16);
            typename CryptoPP::CBC_Mode<BC>::Encryption be(key.data(), key.size(), civ.data());
            bytes bref(blocks.size());
            be.ProcessData(P(bref), P(blocks), blocks.size());
            auto qb = make(cipher, 1, qmodes::CBC, key, civ);
            EXPECT_EQ(run(*qb, blocks, {}, in_place), bref) << "CBC";
            auto qbd = make(cipher, 0, qmodes::CBC, key, civ);
            EXPECT_EQ(run(*qbd, bref, {}, !in_place), blocks) << "CBC decrypt";
        }
    }
}

}  // namespace

TEST(QmodesCrossCheck, AgainstCryptoppModes) {
    // A fixed seed makes every run draw the same keys, lengths and texts.
    std::mt19937 rng(20261214);
    // Message lengths 0 through 100.
    std::vector<unsigned> upto100(101);
    for (unsigned i = 0; i <= 100; ++i) upto100[i] = i;
    cross_check<CryptoPP::AES>(rng, {16, 24, 32}, qmodes::AES, upto100);
    cross_check<CryptoPP::ARIA>(rng, {16, 32}, qmodes::ARIA, upto100);
    // Camellia is checked with 24-byte keys only.
    cross_check<CryptoPP::Camellia>(rng, {24}, qmodes::CAMELLIA, upto100);
    cross_check<CryptoPP::SM4>(rng, {16}, qmodes::SM4, upto100);
}

// Messages over many blocks: the modes work a batch of blocks per call of the
// cipher, so lengths around and across batch edges, in place or not.
TEST(QmodesCrossCheck, LongMessagesAcrossBatchEdges) {
    std::mt19937 rng(1504);
    const std::vector<unsigned> lengths = {255, 256, 257, 511, 512, 513, 1023, 1400, 1500, 1504, 4099, 9000};
    // Each cipher is checked over lengths that straddle multiples of 256 and 512 bytes and reach
    // 9000.
    cross_check<CryptoPP::AES>(rng, {16, 32}, qmodes::AES, lengths);
    cross_check<CryptoPP::ARIA>(rng, {16}, qmodes::ARIA, lengths);
    cross_check<CryptoPP::SM4>(rng, {16}, qmodes::SM4, lengths);
}

// ChaCha20-Poly1305 in place and out of place, long and short, against
// Crypto++'s own class writing a separate buffer.
TEST(QmodesCrossCheck, ChaCha20Poly1305InPlaceAndNot) {
    std::mt19937 rng(8439);
    // Lengths sit around multiples of the 64-byte ChaCha20 block and reach 20000.
    for (unsigned len : {0u, 1u, 63u, 64u, 65u, 255u, 256u, 257u, 1500u, 9000u, 9216u, 9217u, 20000u}) {
        for (bool in_place : {true, false}) {
            SCOPED_TRACE("len " + std::to_string(len) + (in_place ? " in place" : ""));
            // Key and IV sizes are 32 and 12 bytes; the AAD is 0 to 39 bytes.
            bytes key(32), iv(12), aad(rng() % 40), pt(len);
            for (auto* b : {&key, &iv, &aad, &pt})
                for (auto& x : *b) x = static_cast<uint8_t>(rng());
            CryptoPP::ChaCha20Poly1305::Encryption e;
            e.SetKeyWithIV(key.data(), key.size(), iv.data(), iv.size());
            bytes ref(len + 16);
            e.EncryptAndAuthenticate(ref.data(), ref.data() + len, 16, iv.data(), iv.size(), P(aad),
                                     aad.size(), P(pt), len);
            auto q = make(qmodes::CHACHA20, 1, qmodes::AEAD, key, iv, 16);
            bytes mine = run(*q, pt, aad, in_place), tag = tag_of(*q, 16);
            mine.insert(mine.end(), tag.begin(), tag.end());
            EXPECT_EQ(qvtest::to_hex(mine), qvtest::to_hex(ref));
            auto d = make(qmodes::CHACHA20, 0, qmodes::AEAD, key, iv, 16);
            // Decrypts the ciphertext part of ref with the tag it produced, in the opposite buffer
            // form.
            EXPECT_EQ(run(*d, bytes(ref.begin(), ref.begin() + len), aad, !in_place, tag), pt);
        }
    }
}

TEST(QmodesEdges, ChaCha20OutsideStreamAndAeadHasNoRoutine) {
    // ChaCha20 keyed under CBC does get an engine, unlike the refused cases.
    auto q = make(qmodes::CHACHA20, 1, qmodes::CBC, bytes(32, 1), bytes(12));
    EXPECT_TRUE(q->has_engine());
    bytes out;
    std::string err = stderr_of([&] { out = run(*q, bytes(32, 5)); });
    EXPECT_EQ(out, bytes(32, 0xEE));
    // The call reaches ProcessData and is turned away there, writing nothing.
    EXPECT_EQ(err, "In qmodes::ProcessData(), cipher CHACHA20 has no routine for mode CBC\n");
}

TEST(QmodesEdges, PrintBlock) {
    auto q = make(qmodes::AES, 1, qmodes::ECB, bytes(16));
    bytes data(20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    testing::internal::CaptureStdout();
    // printBlockOfLength prints a 16-byte line in 4-byte groups joined by underscores, then the
    // remaining 4 bytes, then an empty line. printBlock prints one 16-byte line.
    q->printBlockOfLength(data.data(), 20);
    q->printBlock(data.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "00010203_04050607_08090a0b_0c0d0e0f\n10111213\n\n00010203_04050607_08090a0b_0c0d0e0f\n");
}

namespace {

// CTR block by block: E(counter) through the cipher's ECB, the counter a
// big-endian number over the block's last half that wraps within it.
template <class BC>
bytes ctr_reference(const bytes& key, bytes counter, const bytes& in) {
    // Reference CTR built from the library's ECB, one counter block per 16 bytes.
    typename CryptoPP::ECB_Mode<BC>::Encryption ecb(key.data(), key.size());
    bytes out(in.size()), stream(16);
    for (size_t off = 0; off < in.size(); off += 16) {
        ecb.ProcessData(stream.data(), counter.data(), 16);
        // A final short block uses only as many keystream bytes as remain.
        for (size_t i = 0; i < 16 && off + i < in.size(); ++i) out[off + i] = in[off + i] ^ stream[i];
        // Increments bytes 15 down to 8 with carry, stopping at the first byte that does not wrap.
        // An all-ones low half becomes all zeros and byte 7 is untouched.
        for (size_t i = 16; i > 8; --i)
            if (++counter[i - 1] != 0) break;
    }
    return out;
}

template <class BC>
void counters_at_their_edges(qmodes::cipher_t cipher) {
    // A fixed seed gives the same key and texts on each run.
    std::mt19937 rng(2026);
    bytes key(16);
    for (auto& x : key) x = static_cast<uint8_t>(rng());
    // Counters whose last byte, last bytes or whole low half are about to wrap.
    const char* counters[] = {"000102030405060708090A0B0C0D0EFF", "000102030405060708090A0B0C0DFFF0",
                              "0001020304050607FFFFFFFFFFFFFFFE", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                              "00000000000000000000000000000000", "A0A1A2A3A4A5A6A7A8A9AAABACADAE01"};
    for (const char* c : counters) {
        const bytes counter = qvtest::from_hex(c);
        // The lengths are 15 bytes (a partial block), one block, 256 blocks, 257 blocks, and 513
        // blocks plus 7 bytes (8215 bytes).
        for (unsigned len : {15u, 16u, 4096u, 4112u, 16 * 513u + 7}) {
            bytes pt(len);
            for (auto& x : pt) x = static_cast<uint8_t>(rng());
            // The expected output is computed once and serves both the in-place and the
            // separate-buffer run.
            const bytes want = ctr_reference<BC>(key, counter, pt);
            for (bool in_place : {false, true}) {
                SCOPED_TRACE(std::string(c) + " len " + std::to_string(len) + (in_place ? " in place" : ""));
                // The 16-byte counter is passed as the IV, so the mode starts from exactly that
                // counter block.
                auto q = make(cipher, 1, qmodes::CTR, key, counter);
                EXPECT_EQ(qvtest::to_hex(run(*q, pt, {}, in_place)), qvtest::to_hex(want));
            }
        }
    }
}

}  // namespace

// The key stream's counter runs over the last half of the block and wraps
// within it, across the cipher's own runs of blocks, in place or not.
TEST(QmodesCrossCheck, CtrCountersWrapWithinTheirLastHalf) {
    // Each cipher with a 16-byte block is run through the same counter edges.
    counters_at_their_edges<CryptoPP::AES>(qmodes::AES);
    counters_at_their_edges<CryptoPP::ARIA>(qmodes::ARIA);
    counters_at_their_edges<CryptoPP::SM4>(qmodes::SM4);
}
