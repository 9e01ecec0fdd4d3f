// SNOW-V and SNOW-V-GCM against the published test vectors. Every ProcessData
// call draws the GHASH key and the tag mask first, so in plain mode the data
// keystream starts with the third published block.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qsnowv.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using Bytes = std::vector<uint8_t>;

namespace {

qsnowv make(const qvtest::VectorBlock& b, qsnowv::mode_t mode, qsnowv::dir_t dir) {
    const Bytes key = b.bytes("key"), iv = b.bytes("iv");
    // The key and IV lengths are passed from the block, so the constructor can check them; see the
    // length-refusal test.
    return qsnowv(dir, mode, key.data(), unsigned(key.size()), iv.data(), unsigned(iv.size()));
}

// Output is sized like the input. An empty AAD passes its possibly null data() with length 0.
Bytes run(qsnowv& c, const Bytes& in, const Bytes& aad = {}) {
    Bytes out(in.size());
    c.ProcessData(in.data(), aad.data(), int(aad.size()), out.data(), int(in.size()));
    return out;
}

Bytes tag_of(qsnowv& c) {
    Bytes tag(16);
    // Tags are read at 16 bytes; other lengths are refused and leave the buffer untouched.
    c.result(tag.data(), 16);
    return tag;
}

Bytes xored(const Bytes& a, const Bytes& b, size_t off) {
    Bytes out(a);
    // `b` must hold at least off + a.size() bytes. Offset 32 skips the two 16-byte blocks drawn
    // for the GHASH key and the tag mask.
    for (size_t i = 0; i < a.size(); ++i) out[i] ^= b[off + i];
    return out;
}

}  // namespace

TEST(SnowV, KeystreamFromSetupIsThePublishedOne) {
    for (const auto& b : qvtest::load_vectors("snow-v.txt")) {
        SCOPED_TRACE(b.where());
        qsnowv c = make(b, qsnowv::MODE_PLAIN, qsnowv::DIR_ENCRYPT);
        Bytes ks(b.bytes("keystream").size());
        // Each keystream() call writes one 16-byte block, so the loop steps by 16.
        for (size_t off = 0; off < ks.size(); off += 16) c.keystream(ks.data() + off);
        EXPECT_EQ(qvtest::to_hex(ks), b.text("keystream"));
    }
}

TEST(SnowV, PlainModeDataStartsAtTheThirdBlockInEachCall) {
    // A fixed seed makes the random message the same on every run.
    std::mt19937 rng(105);
    for (const auto& b : qvtest::load_vectors("snow-v.txt")) {
        SCOPED_TRACE(b.where());
        const Bytes ks = b.bytes("keystream");
        Bytes msg(96);
        for (auto& v : msg) v = uint8_t(rng());
        for (auto dir : {qsnowv::DIR_ENCRYPT, qsnowv::DIR_DECRYPT}) {
            // Length 20 ends partway through a block and 96 spans six blocks. With the offset of
            // 32, the published keystream must hold at least 128 bytes.
            for (size_t len : {size_t(20), size_t(96)}) {
                qsnowv c = make(b, qsnowv::MODE_PLAIN, dir);
                const Bytes part(msg.begin(), msg.begin() + len);
                EXPECT_EQ(run(c, part), xored(part, ks, 32)) << "length " << len;
                // Plain mode computes no authentication, so its tag reads as all zeros.
                EXPECT_EQ(tag_of(c), Bytes(16, 0));
            }
        }
        // A second call draws two fresh blocks first: 16 bytes at block 3, then at block 6.
        qsnowv c = make(b, qsnowv::MODE_PLAIN, qsnowv::DIR_ENCRYPT);
        const Bytes first(msg.begin(), msg.begin() + 16), second(msg.begin() + 16, msg.begin() + 32);
        EXPECT_EQ(run(c, first), xored(first, ks, 32));
        // The first call uses blocks 1 and 2, then block 3 (bytes 32..47). The second call draws
        // blocks 4 and 5, so its data uses block 6, at byte 5 × 16 = 80.
        EXPECT_EQ(run(c, second), xored(second, ks, 80));
    }
}

TEST(SnowVGcm, PublishedVectorsBothWaysAndInPlace) {
    for (const auto& b : qvtest::load_vectors("snow-v-gcm.txt")) {
        SCOPED_TRACE(b.where());
        const Bytes aad = b.bytes("aad"), pt = b.bytes("pt"), ct = b.bytes("ct"), tag = b.bytes("tag");
        qsnowv enc = make(b, qsnowv::MODE_GCM, qsnowv::DIR_ENCRYPT);
        EXPECT_EQ(run(enc, pt, aad), ct);
        EXPECT_EQ(tag_of(enc), tag);

        qsnowv dec = make(b, qsnowv::MODE_GCM, qsnowv::DIR_DECRYPT);
        Bytes buf = ct;  // in place
        // The same buffer is both input and output. The tag computed while decrypting must equal
        // the encryption tag.
        dec.ProcessData(buf.data(), aad.data(), int(aad.size()), buf.data(), int(buf.size()));
        EXPECT_EQ(buf, pt);
        EXPECT_EQ(tag_of(dec), tag);
    }
}

TEST(SnowVGcm, TamperingChangesTheTag) {
    std::mt19937 rng(1);
    const auto blocks = qvtest::load_vectors("snow-v-gcm.txt");
    // The last vector's key and IV are used with random AAD of 21 bytes and plaintext of 37,
    // neither a multiple of 16.
    const auto& b = blocks.back();
    Bytes aad(21), pt(37);
    for (auto& v : aad) v = uint8_t(rng());
    for (auto& v : pt) v = uint8_t(rng());
    qsnowv enc = make(b, qsnowv::MODE_GCM, qsnowv::DIR_ENCRYPT);
    const Bytes ct = run(enc, pt, aad), tag = tag_of(enc);

    qsnowv dec = make(b, qsnowv::MODE_GCM, qsnowv::DIR_DECRYPT);
    EXPECT_EQ(run(dec, ct, aad), pt);
    EXPECT_EQ(tag_of(dec), tag);
    for (int which = 0; which < 2; ++which) {
        Bytes a = aad, c = ct;
        (which ? a[3] : c[30]) ^= 0x01;
        qsnowv bad = make(b, qsnowv::MODE_GCM, qsnowv::DIR_DECRYPT);
        run(bad, c, a);
        EXPECT_NE(tag_of(bad), tag) << (which ? "aad" : "ciphertext");
    }
}

TEST(SnowVGcm, EmptyMessageTagIsTheMask) {
    const auto b = qvtest::load_vectors("snow-v-gcm.txt").front();
    qsnowv c = make(b, qsnowv::MODE_GCM, qsnowv::DIR_ENCRYPT),
           ref = make(b, qsnowv::MODE_GCM, qsnowv::DIR_ENCRYPT);
    run(c, {});
    Bytes h(16), mask(16);
    ref.keystream(h.data());
    // `ref` draws the same two leading blocks that every ProcessData call draws: first the GHASH
    // key, then the mask.
    ref.keystream(mask.data());
    EXPECT_EQ(tag_of(c), mask);
    EXPECT_EQ(qvtest::to_hex(mask), b.text("tag"));
}

TEST(SnowV, ResultOnlyForSixteenBytes) {
    const auto b = qvtest::load_vectors("snow-v-gcm.txt").back();
    qsnowv c = make(b, qsnowv::MODE_GCM, qsnowv::DIR_ENCRYPT);
    run(c, b.bytes("pt"));
    Bytes out(16, 0xEE);
    // Length 12 is refused, and all 16 bytes keep their 0xEE fill.
    c.result(out.data(), 12);
    EXPECT_EQ(out, Bytes(16, 0xEE));
}

TEST(SnowV, WrongKeyOrIvLengthIsRefusedWithoutReadingPastIt) {
    const Bytes key16(16, 0x11), key32(32, 0x11), iv12(12, 0x22), iv16(16, 0x22);
    struct Case {
        // The members are references to the vectors declared above, which outlive the array.
        const Bytes& key;
        const Bytes& iv;
        const char* message;
    } cases[] = {{key16, iv16, "In qsnowv::qsnowv(), key length must be 32 but is 16\n"},
                 {key32, iv12, "In qsnowv::qsnowv(), IV length must be 16 but is 12\n"}};
    for (const auto& k : cases) {
        // The capture covers the constructor, where the length check prints its message.
        qvtest::stderr_capture captured;
        qsnowv c(qsnowv::DIR_ENCRYPT, qsnowv::MODE_GCM, k.key.data(), unsigned(k.key.size()), k.iv.data(),
                 unsigned(k.iv.size()));
        EXPECT_EQ(captured.text(), k.message);
        EXPECT_FALSE(c.has_engine());
        const Bytes msg(40, 0x5A);
        // A refused object writes zeros over the output and returns a zero tag.
        EXPECT_EQ(run(c, msg, Bytes(3, 1)), Bytes(40, 0));  // no plaintext passed off as ciphertext
        EXPECT_EQ(tag_of(c), Bytes(16, 0));
    }
}

TEST(SnowV, NegativeLengthsAreRefused) {
    const auto b = qvtest::load_vectors("snow-v.txt").front();
    qsnowv c = make(b, qsnowv::MODE_PLAIN, qsnowv::DIR_ENCRYPT);
    Bytes buf(16, 0x77);
    // A negative data length is refused: something is printed, and the buffer keeps its 0x77 fill.
    const std::string err = qvtest::stderr_of([&] { c.ProcessData(buf.data(), nullptr, 0, buf.data(), -1); });
    EXPECT_NE(err, "");
    EXPECT_EQ(buf, Bytes(16, 0x77));
    // nothing was drawn: the next call still starts at block 3
    const Bytes ks = b.bytes("keystream");
    // Bytes 32..47 are block 3, the data block of a first call, which shows the refused call drew
    // no keystream.
    EXPECT_EQ(run(c, Bytes(16, 0)), Bytes(ks.begin() + 32, ks.begin() + 48));
}
