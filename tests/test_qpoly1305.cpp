// Poly1305, the ChaCha20 state and ChaCha20-Poly1305 against RFC 8439, with the
// dependency's Poly1305TLS and ChaCha20Poly1305 as independent implementations.
#include <crypto++/chachapoly.h>
#include <crypto++/poly1305.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "chacha20.h"
#include "chapoly_aead.h"
#include "qpoly1305.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using Bytes = std::vector<uint8_t>;

namespace {

// Each byte is the low eight bits of one draw, so a fixed seed gives the same inputs on every run
// and any failure can be reproduced.
Bytes random_bytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& v : b) v = uint8_t(rng());
    return b;
}

// Feeds msg in pieces of chunk bytes (0: all at once) and returns the tag.
Bytes poly_tag(const Bytes& key, const Bytes& msg, size_t chunk = 0) {
    qpoly1305 p(key.data(), unsigned(key.size()));
    // With a chunk one larger than the message, the min below always picks the remaining size, so
    // the loop feeds everything in one call; an empty message runs no call at all and the tag
    // covers no data.
    if (chunk == 0) chunk = msg.size() + 1;
    // The last piece may be shorter: 34 bytes in chunks of 16 go in as 16, 16 and 2.
    for (size_t off = 0; off < msg.size(); off += chunk)
        p.ProcessData(msg.data() + off, unsigned(std::min(chunk, msg.size() - off)));
    Bytes tag(16);
    p.result(tag.data(), 16);
    return tag;
}

Bytes aead(chapoly_aead::dir_t dir, const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& in,
           Bytes* tag) {
    chapoly_aead c(dir, key.data(), unsigned(key.size()), nonce.data(), unsigned(nonce.size()), 16);
    Bytes out(in.size());
    c.ProcessData(in.data(), out.data(), unsigned(in.size()), aad.data(), unsigned(aad.size()));
    // The tag is sized to 16 bytes before result() writes into it, so the caller's vector may
    // start empty.
    tag->assign(16, 0);
    c.result(tag->data(), 16);
    return out;
}

}  // namespace

TEST(Poly1305, RfcVectorsWholeAndInChunks) {
    const auto blocks = qvtest::load_vectors("poly1305.txt");
    // The count guards against a truncated vector file, which would otherwise pass with fewer
    // cases.
    ASSERT_EQ(blocks.size(), 12u);
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.text("case") + " at " + b.where());
        // Pieces of 1, 15, 16 and 17 bytes fall below, on and past the 16-byte block, so partial
        // blocks are buffered and joined across calls; 0 feeds the whole message at once.
        for (size_t chunk : {0, 1, 15, 16, 17})
            EXPECT_EQ(qvtest::to_hex(poly_tag(b.bytes("key"), b.bytes("msg"), chunk)), b.text("tag"))
                << "chunk " << chunk;
    }
}

TEST(Poly1305, AgreesWithTheDependencyOnRandomInput) {
    std::mt19937 rng(1305);
    for (size_t len = 0; len < 140; ++len) {
        const Bytes key = random_bytes(rng, 32), msg = random_bytes(rng, len);
        CryptoPP::Poly1305TLS ref(key.data(), key.size());
        ref.Update(msg.data(), msg.size());
        Bytes want(16);
        ref.Final(want.data());
        // Lengths 0 to 139 cover the empty message and several blocks, and the piece size of 1 to
        // 20 is drawn afresh for each length.
        ASSERT_EQ(poly_tag(key, msg, 1 + rng() % 20), want) << "length " << len;
    }
}

TEST(Poly1305, StateImageRoundTrip) {
    const auto blocks = qvtest::load_vectors("poly1305.txt");
    for (const char* name : {"2.5.2", "A.3#4"}) {
        const auto b = qvtest::select(blocks, "case", name).at(0);
        const Bytes key = b.bytes("key"), msg = b.bytes("msg");
        // The cuts leave the image with nothing processed, a partial first block, a block plus
        // four buffered bytes, an exact two blocks, and the whole message.
        for (size_t cut : {size_t(0), size_t(15), size_t(20), size_t(32), msg.size()}) {
            qpoly1305 first(key.data(), 32);
            first.ProcessData(msg.data(), unsigned(cut));
            Bytes image(qpoly1305::CONTEXT_SIZE);
            first.context(image.data(), unsigned(image.size()));
            // The restored object gets no key, so the image alone must carry the key halves, the
            // accumulator and any buffered bytes for the tag to come out right.
            qpoly1305 restored(image.data());
            restored.ProcessData(msg.data() + cut, unsigned(msg.size() - cut));
            Bytes tag(16);
            restored.result(tag.data(), 16);
            EXPECT_EQ(qvtest::to_hex(tag), b.text("tag")) << name << " cut at " << cut;
        }
    }
}

TEST(Poly1305, ImageLayoutAndForgedImages) {
    const Bytes key = qvtest::load_vectors("poly1305.txt").front().bytes("key");
    qpoly1305 p(key.data(), 32);
    p.ProcessData(key.data(), 3);
    Bytes image(qpoly1305::CONTEXT_SIZE);
    p.context(image.data(), unsigned(image.size()));
    // After three bytes the image holds s (the key's second half) at 40 to 55, the fill count at
    // 56 and the buffered bytes from 60.
    EXPECT_EQ(Bytes(image.begin() + 40, image.begin() + 56), Bytes(key.begin() + 16, key.end()));  // s
    EXPECT_EQ(image[56], 3);                                                                       // buffered
    EXPECT_EQ(Bytes(image.begin() + 60, image.begin() + 63), Bytes(key.begin(), key.begin() + 3));
    // Every byte from 77 to the end of the image is expected to be zero.
    EXPECT_EQ(Bytes(image.begin() + 77, image.end()), Bytes(image.size() - 77, 0));

    Bytes forged = image;
    // The test expects a fill count of 16 to be refused when the image is loaded.
    forged[56] = 16;  // a fill count past the buffer
    qvtest::stderr_capture captured;
    qpoly1305 refused(forged.data());
    // The refusal shows up only as text on stderr; the refused object then writes an all-zero
    // image over the 0xFF fill.
    EXPECT_NE(captured.text(), "");
    Bytes again(qpoly1305::CONTEXT_SIZE, 0xFF);
    refused.context(again.data(), unsigned(again.size()));
    EXPECT_EQ(again, Bytes(again.size(), 0));
}

TEST(Poly1305, WrongLengthsAreReportedAndWriteNothing) {
    const auto b = qvtest::load_vectors("poly1305.txt").front();
    const Bytes key = b.bytes("key"), msg = b.bytes("msg");
    const std::string err = qvtest::stderr_of([&] { qpoly1305 shortkey(key.data(), 16); });
    EXPECT_EQ(err, "In poly1305(), key length must be 32 but is 16\n");

    qpoly1305 p(key.data(), 32);
    p.ProcessData(msg.data(), unsigned(msg.size()));
    // The 0xEE fill shows any write; the buffer is 144 bytes, so even the 100-byte context call
    // would have had room had it written.
    Bytes out(144, 0xEE);
    const std::string printed = qvtest::stderr_of([&] {
        p.result(out.data(), 12);
        p.context(out.data(), 100);
    });
    EXPECT_EQ(printed,
              "In poly1305::result(), length must be 16 but is 12\n"
              "In poly1305::context(), length must be 144 but is 100\n");
    EXPECT_EQ(out, Bytes(144, 0xEE));
    // The refused calls leave the state untouched, so a correct-length result still yields the RFC
    // tag.
    p.result(out.data(), 16);  // still usable
    EXPECT_EQ(qvtest::to_hex(out.data(), 16), b.text("tag"));
}

TEST(ChaCha20State, InitialStateOfRfc8439Section232) {
    Bytes key(32);
    for (int i = 0; i < 32; ++i) key[i] = uint8_t(i);
    const Bytes nonce = qvtest::from_hex("000000090000004a00000000");
    chacha20 c(key.data(), nonce.data(), 1);
    // Words 0 to 3 are the constants, 4 to 11 the key read little-endian (bytes 00 01 02 03 give
    // 0x03020100), 12 the counter 1, and 13 to 15 the nonce (00 00 00 09 gives 0x09000000).
    const uint32_t want[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
                               0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                               0x00000001, 0x09000000, 0x4a000000, 0x00000000};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.get_state()[i], want[i]) << "word " << i;

    // the serialized block of the same section
    Bytes block(64);
    c.keystream(block.data(), 64);
    EXPECT_EQ(qvtest::to_hex(block),
              "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
              "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
    // Producing one 64-byte block moves the counter from 1 to 2.
    EXPECT_EQ(c.get_state()[12], 2u);

    // Word 12 keeps only the low 32 bits of 2^32 + 2, which is 2, and the nonce words stay as they
    // were, so the high part does not spill into them.
    c.set_counter((1ul << 32) + 2);
    EXPECT_EQ(c.get_state()[12], 2u);
    for (int i = 13; i < 16; ++i) EXPECT_EQ(c.get_state()[i], want[i]);
}

TEST(ChaCha20Poly1305, RfcVectorsBothDirectionsAndInPlace) {
    for (const auto& b : qvtest::load_vectors("chacha20-poly1305.txt")) {
        SCOPED_TRACE(b.text("case") + " at " + b.where());
        const Bytes key = b.bytes("key"), nonce = b.bytes("nonce"), aad = b.bytes("aad");
        const Bytes pt = b.bytes("pt"), ct = b.bytes("ct"), tag = b.bytes("tag");
        Bytes t;
        EXPECT_EQ(aead(chapoly_aead::DIR_ENCRYPT, key, nonce, aad, pt, &t), ct);
        EXPECT_EQ(t, tag);
        for (auto dir :
             {chapoly_aead::DIR_DECRYPT, chapoly_aead::dir_t(7)}) {  // every non-zero value decrypts
            // On decryption the tag covers the ciphertext it is given, so it must equal the
            // encryption tag.
            chapoly_aead c(dir, key.data(), 32, nonce.data(), 12, 16);
            Bytes buf = ct;
            // The same buffer serves as input and output, checking in-place use.
            c.ProcessData(buf.data(), buf.data(), unsigned(buf.size()), aad.data(), unsigned(aad.size()));
            EXPECT_EQ(buf, pt);
            Bytes got(16);
            c.result(got.data(), 16);
            EXPECT_EQ(got, tag);
        }
    }
}

TEST(ChaCha20Poly1305, AgreesWithTheDependencyAndDetectsTampering) {
    std::mt19937 rng(8439);
    // Steps of 1 to 9 bytes give lengths at and around block boundaries up to 149.
    for (size_t len = 0; len < 150; len += 1 + rng() % 9) {
        const Bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 12);
        const Bytes aad = random_bytes(rng, rng() % 40), pt = random_bytes(rng, len);
        CryptoPP::ChaCha20Poly1305::Encryption ref;
        ref.SetKeyWithIV(key.data(), 32, nonce.data(), 12);
        Bytes want(len), want_tag(16);
        ref.EncryptAndAuthenticate(want.data(), want_tag.data(), 16, nonce.data(), 12, aad.data(), aad.size(),
                                   pt.data(), len);
        Bytes tag;
        const Bytes ct = aead(chapoly_aead::DIR_ENCRYPT, key, nonce, aad, pt, &tag);
        ASSERT_EQ(ct, want) << "length " << len;
        ASSERT_EQ(tag, want_tag) << "length " << len;

        Bytes bad_tag, ct2 = ct, aad2 = aad, nonce2 = nonce;
        nonce2[5] ^= 1;
        // The comma expression runs the decryption for its tag and then compares that tag; a nonce
        // differing in one bit must give a different tag.
        EXPECT_NE((aead(chapoly_aead::DIR_DECRYPT, key, nonce2, aad, ct, &bad_tag), bad_tag), tag);
        // An empty ciphertext has no byte to flip, and the same holds for the additional data
        // below.
        if (!ct2.empty()) {
            ct2[rng() % ct2.size()] ^= 0x80;
            EXPECT_NE((aead(chapoly_aead::DIR_DECRYPT, key, nonce, aad, ct2, &bad_tag), bad_tag), tag);
        }
        if (!aad2.empty()) {
            aad2[0] ^= 0x01;
            EXPECT_NE((aead(chapoly_aead::DIR_DECRYPT, key, nonce, aad2, ct, &bad_tag), bad_tag), tag);
        }
    }
}

TEST(ChaCha20Poly1305, EmptyMessageAuthenticatesOnlyTheLengthBlock) {
    const auto b = qvtest::load_vectors("chacha20-poly1305.txt").front();
    const Bytes key = b.bytes("key"), nonce = b.bytes("nonce");
    Bytes otk(32), want(16);
    // The one-time key is the first 32 keystream bytes at counter 0. With no additional data and
    // no ciphertext, no padding is added and the MAC input is only the length block, two zero
    // 64-bit lengths, which is 16 zero bytes.
    chacha20(key.data(), nonce.data(), 0).keystream(otk.data(), 32);
    qpoly1305 p(otk.data(), 32);
    const Bytes zeros(16, 0);
    p.ProcessData(zeros.data(), 16);
    p.result(want.data(), 16);
    Bytes tag;
    EXPECT_TRUE(aead(chapoly_aead::DIR_ENCRYPT, key, nonce, {}, {}, &tag).empty());
    EXPECT_EQ(tag, want);
}

TEST(ChaCha20Poly1305, ResultIsStableShortTagsAndRefusals) {
    const auto b = qvtest::load_vectors("chacha20-poly1305.txt").front();
    const Bytes key = b.bytes("key"), nonce = b.bytes("nonce"), aad = b.bytes("aad"), pt = b.bytes("pt");
    // Constructed with a tag length of 12, yet result() below also accepts 16 and returns the full
    // RFC tag.
    chapoly_aead c(chapoly_aead::DIR_ENCRYPT, key.data(), 32, nonce.data(), 12, 12);
    Bytes ct(pt.size());
    c.ProcessData(pt.data(), ct.data(), unsigned(pt.size()), aad.data(), unsigned(aad.size()));
    Bytes t12(16, 0xEE), t16(16), again(16);
    c.result(t12.data(), 12);
    c.result(t16.data(), 16);
    c.result(again.data(), 16);
    EXPECT_EQ(qvtest::to_hex(t16), b.text("tag"));
    EXPECT_EQ(again, t16);
    EXPECT_EQ(Bytes(t12.begin(), t12.begin() + 12), Bytes(t16.begin(), t16.begin() + 12));
    // A 12-byte request writes only the first 12 bytes of the same tag, leaving byte 12 at its
    // fill.
    EXPECT_EQ(t12[12], 0xEE);
    Bytes big(17, 0xEE);
    // A 17-byte request is reported and leaves the buffer unwritten.
    const std::string err = qvtest::stderr_of([&] { c.result(big.data(), 17); });
    EXPECT_NE(err, "");
    EXPECT_EQ(big, Bytes(17, 0xEE));

    // A 16-byte key or an 8-byte nonce is reported at construction; the object then gives all-zero
    // output and an all-zero tag instead of processing.
    for (auto [klen, nlen] : {std::pair<unsigned, unsigned>{16, 12}, {32, 8}}) {
        qvtest::stderr_capture captured;
        chapoly_aead bad(chapoly_aead::DIR_ENCRYPT, key.data(), klen, nonce.data(), nlen, 16);
        EXPECT_NE(captured.text(), "");
        Bytes out(pt.size(), 0xEE), tag(16, 0xEE);
        qvtest::stderr_of([&] {
            bad.ProcessData(pt.data(), out.data(), unsigned(pt.size()), aad.data(), unsigned(aad.size()));
        });
        bad.result(tag.data(), 16);
        EXPECT_EQ(out, Bytes(pt.size(), 0));
        EXPECT_EQ(tag, Bytes(16, 0));
    }
}
