// ZUC: 128-EEA3 and 128-EIA3 against the 3GPP implementors' test data, the
// ZUC-256 keystream and MAC against the published ZUC-256 vectors (IV fed in
// reverse order), cross-checked bit lengths, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "bits.h"
#include "qzuc.h"
#include "stderr_capture.h"
#include "vectors.h"

using Quorvex::qzuc;
using qvtest::leading_bits;
using qvtest::VectorBlock;

namespace {

using Bytes = std::vector<uint8_t>;

// The vector's numeric direction value is cast straight to the constructor's direction type, with
// no range check.
qzuc::dir_t direction(const VectorBlock& v) { return static_cast<qzuc::dir_t>(v.num("direction")); }

// 128-EEA3 is chosen by an unsigned char BEARER, 128-EIA3 by an unsigned int one.
Bytes eea3(const VectorBlock& v, const Bytes& in, unsigned int bits) {
    Bytes key = v.bytes("key"), out(in.size(), 0);
    qzuc z(direction(v), key.data(), static_cast<unsigned int>(key.size()),
           static_cast<unsigned int>(v.num("count")), static_cast<unsigned char>(v.num("bearer")));
    z.ProcessData(in.data(), out.data(), bits);
    return out;
}

// Builds a fresh object per call, so the same vector block can be hashed twice, as with a flipped
// bit below, without carrying state over. The MAC is four bytes for the 128-bit variant.
std::string eia3(const VectorBlock& v, const Bytes& msg, unsigned int bits) {
    Bytes key = v.bytes("key"), mac(4, 0);
    qzuc z(direction(v), key.data(), static_cast<unsigned int>(key.size()),
           static_cast<unsigned int>(v.num("count")), static_cast<unsigned int>(v.num("bearer")));
    EXPECT_EQ(z.result_size(), 4u);
    // The MAC is taken over the first bits of msg only. result then writes result_size() bytes
    // into mac.
    z.ProcessData(msg.data(), bits);
    z.result(mac.data());
    return qvtest::to_hex(mac);
}

// ZUC-256 objects take the IV back to front: the vectors list iv0..iv24.
Bytes reversed(Bytes iv) {
    std::reverse(iv.begin(), iv.end());
    return iv;
}

// The object is built from the key, the reversed IV and the vector's tag length. Its result size
// must equal that tag length, since result writes exactly that many bytes into mac.
std::string zuc256_mac(const VectorBlock& v, const Bytes& msg) {
    Bytes key = v.bytes("key"), iv = reversed(v.bytes("iv"));
    const auto tag = static_cast<unsigned int>(v.num("tag_bytes"));
    qzuc z(1, key.data(), static_cast<unsigned int>(key.size()), iv.data(),
           static_cast<unsigned int>(iv.size()), tag);
    EXPECT_EQ(z.result_size(), tag);
    z.ProcessData(msg.data(), static_cast<unsigned int>(v.num("length_bits")));
    Bytes mac(tag, 0);
    z.result(mac.data());
    return qvtest::to_hex(mac);
}

// XORing zeros leaves the raw keystream in out. For example, nbytes of 8 asks for 64 bits.
Bytes zuc256_keystream(const VectorBlock& v, size_t nbytes) {
    Bytes key = v.bytes("key"), iv = reversed(v.bytes("iv")), zeros(nbytes, 0), out(nbytes, 0);
    qzuc z(0, key.data(), static_cast<unsigned int>(key.size()), iv.data(),
           static_cast<unsigned int>(iv.size()));
    z.ProcessData(zeros.data(), out.data(), static_cast<unsigned int>(8 * nbytes));
    return out;
}

void check_eea3(const VectorBlock& v) {
    SCOPED_TRACE(v.where());
    // Only the leading bits of the output are compared, because the vectors' ciphertext stops at
    // length_bits and the tail of the last byte is not specified.
    const auto bits = static_cast<unsigned int>(v.num("length_bits"));
    const Bytes pt = v.bytes("pt"), ct = v.bytes("ct");
    const Bytes out = eea3(v, pt, bits);
    EXPECT_EQ(qvtest::to_hex(leading_bits(out, bits)), qvtest::to_hex(ct));
    // Decrypting the ciphertext must give the plaintext back, since both directions XOR the same
    // keystream.
    EXPECT_EQ(qvtest::to_hex(leading_bits(eea3(v, ct, bits), bits)), qvtest::to_hex(pt));
    // Bits past the length are XORed with keystream like the others.
    EXPECT_EQ(out, eea3(v, pt, static_cast<unsigned int>(8 * pt.size())));
}

void check_eia3(const VectorBlock& v) {
    SCOPED_TRACE(v.where());
    const auto bits = static_cast<unsigned int>(v.num("length_bits"));
    const Bytes msg = v.bytes("msg");
    EXPECT_EQ(eia3(v, msg, bits), v.text("mac"));
    Bytes flipped = msg;
    // Flips the last message bit, counting from the top bit of each byte. For 90 bits: byte 89/8 =
    // 11, mask 0x80 >> (89 % 8) = 0x40. For 1 bit: byte 0, mask 0x80. Assumes length_bits is at
    // least 1.
    flipped[(bits - 1) / 8] ^= static_cast<uint8_t>(0x80 >> ((bits - 1) % 8));
    EXPECT_NE(eia3(v, flipped, bits), v.text("mac"));
}

}  // namespace

TEST(Zuc, Eea3TestSets) {
    const auto sets = qvtest::load_vectors("zuc-eea3.txt");
    size_t n = 0;
    // Only blocks tagged test_set are encryption sets; other blocks in the file, such as the
    // keystream tests, are skipped.
    for (const auto& v : sets)
        if (v.has("test_set")) {
            check_eea3(v);
            ++n;
        }
    EXPECT_EQ(n, 5u);
}

TEST(Zuc, KeystreamOfZeroKeyAndIv) {
    // ZUC keystream test 1 (all-zero key and IV) is 128-EEA3 with COUNT, BEARER and DIRECTION 0. Test 2 has
    // an all-ones IV, which no COUNT, BEARER and DIRECTION produce.
    const auto v = qvtest::select(qvtest::load_vectors("zuc-eea3.txt"), "zuc_keystream_test", "1").at(0);
    Bytes key = v.bytes("key"), zeros(8, 0), out(8, 0);
    ASSERT_EQ(v.bytes("iv"), Bytes(16, 0));
    // An unsigned char BEARER picks 128-EEA3. With COUNT, BEARER and direction all 0, its IV is
    // all zero. The 64 bits give the two 32-bit words z1 and z2, joined as hex.
    qzuc z(0, key.data(), 16, 0u, static_cast<unsigned char>(0));
    z.ProcessData(zeros.data(), out.data(), 64u);
    EXPECT_EQ(qvtest::to_hex(out), v.text("z1") + v.text("z2"));
}

TEST(Zuc, Eia3TestSets) {
    const auto sets = qvtest::load_vectors("zuc-eia3.txt");
    // The first set is one bit long, which drives the one-bit edge of the MAC and of the
    // flipped-bit check.
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].num("length_bits"), 1u);
    for (const auto& v : sets) check_eia3(v);
}

TEST(Zuc, Zuc256PublishedKeystream) {
    size_t n = 0;
    for (const auto& v : qvtest::load_vectors("zuc-256.txt")) {
        if (!v.has("keystream_test")) continue;
        SCOPED_TRACE(v.where());
        const Bytes expect = v.bytes("keystream");
        EXPECT_EQ(qvtest::to_hex(zuc256_keystream(v, expect.size())), qvtest::to_hex(expect));
        ++n;
    }
    EXPECT_EQ(n, 2u);
}

TEST(Zuc, Zuc256PublishedMacs) {
    size_t n = 0;
    for (const auto& v : qvtest::load_vectors("zuc-256.txt")) {
        if (!v.has("mac_test")) continue;
        SCOPED_TRACE(v.where());
        // The message is length_bits / 8 bytes, each equal to msg_fill. The whole length_bits is
        // passed to the MAC.
        const Bytes msg(v.num("length_bits") / 8, static_cast<uint8_t>(v.num("msg_fill")));
        EXPECT_EQ(zuc256_mac(v, msg), v.text("mac"));
        ++n;
    }
    EXPECT_EQ(n, 12u);
}

TEST(Zuc, Zuc256IvIsTakenInReverseOrder) {
    const auto v = qvtest::select(qvtest::load_vectors("zuc-256.txt"), "keystream_test", "2").at(0);
    // Passing the IV unreversed must give a different first 8 bytes (16 hex digits), which shows
    // the object takes its IV back to front.
    Bytes key = v.bytes("key"), iv = v.bytes("iv"), zeros(8, 0), out(8, 0);  // iv in the paper's order
    qzuc z(0, key.data(), 32, iv.data(), 25u);
    z.ProcessData(zeros.data(), out.data(), 64u);
    EXPECT_NE(qvtest::to_hex(out), v.text("keystream").substr(0, 16));
}

TEST(Zuc, Zuc256KeystreamContinuesAcrossCalls) {
    const auto v = qvtest::select(qvtest::load_vectors("zuc-256.txt"), "keystream_test", "2").at(0);
    Bytes key = v.bytes("key"), iv = reversed(v.bytes("iv")), zeros(8, 0), a(8), b(8);
    qzuc z(0, key.data(), 32, iv.data(), 25u);
    // Two 64-bit calls on one object must give the first 16 keystream bytes (32 hex digits). The
    // state carries on between calls rather than restarting.
    z.ProcessData(zeros.data(), a.data(), 64u);
    z.ProcessData(zeros.data(), b.data(), 64u);
    EXPECT_EQ(qvtest::to_hex(a) + qvtest::to_hex(b), v.text("keystream").substr(0, 32));
}

TEST(Zuc, CrossCheckedBitLengths) {
    // The file mixes four algorithms selected by name. All four groups together must give 14
    // vectors.
    const auto all = qvtest::load_vectors("snow3g-zuc-crosscheck.txt");
    size_t n = 0;
    for (const auto& v : qvtest::select(all, "algorithm", "eea3")) {
        check_eea3(v);
        ++n;
    }
    for (const auto& v : qvtest::select(all, "algorithm", "eia3")) {
        check_eia3(v);
        ++n;
    }
    for (const auto& v : qvtest::select(all, "algorithm", "zuc256")) {
        SCOPED_TRACE(v.where());
        const Bytes expect = v.bytes("keystream");
        EXPECT_EQ(qvtest::to_hex(zuc256_keystream(v, expect.size())), qvtest::to_hex(expect));
        ++n;
    }
    for (const auto& v : qvtest::select(all, "algorithm", "zuc256mac")) {
        SCOPED_TRACE(v.where());
        EXPECT_EQ(zuc256_mac(v, v.bytes("msg")), v.text("mac"));
        ++n;
    }
    EXPECT_EQ(n, 14u);
}

// Each bad build must print exactly its one line on standard error. The key lengths are 32 for f8,
// 8 for f9, 16 for ZUC-256, and an IV length of 16 for ZUC-256.
TEST(Zuc, RefusalsAndTagSizes) {
    Bytes key16(16, 7), key32(32, 7), iv(25, 1), in(8, 0xAA), out(8, 0x55);
    struct Case {
        std::function<void()> build;
        std::string message;
    } cases[] = {
        {[&] { qzuc z(0, key32.data(), 32, 1u, static_cast<unsigned char>(2)); },
         "In qzuc::f8(), unsupported keylen requested: 32\n"},
        {[&] { qzuc z(0, key16.data(), 8, 1u, static_cast<unsigned int>(2)); },
         "In qzuc::f9(), unsupported keylen requested: 8\n"},
        {[&] { qzuc z(0, key16.data(), 16, iv.data(), 25u); },
         "In qzuc::zuc256(), unsupported keylen: 16and ivlen: 25 requested\n"},
        {[&] { qzuc z(0, key32.data(), 32, iv.data(), 16u, 4u); },
         "In qzuc::zuc256(), unsupported keylen: 32and ivlen: 16 requested\n"},
    };
    for (const auto& c : cases) {
        const std::string err = qvtest::stderr_of([&] { c.build(); });
        EXPECT_EQ(err, c.message);
    }

    // A refused object writes no keystream.
    const std::string printed = qvtest::stderr_of([&] {
        qzuc refused(0, key32.data(), 32, 1u, static_cast<unsigned char>(2));
        // The output buffer was pre-filled with 0x55. It must still be all 0x55 afterwards, and
        // standard error must mention that no keystream was produced.
        refused.ProcessData(in.data(), out.data(), 64u);
    });
    EXPECT_NE(printed.find("no keystream"), std::string::npos);
    EXPECT_EQ(out, Bytes(8, 0x55));

    // A tag of 8 bytes writes exactly 8; an unsupported size is computed with the 16-byte constants but not
    // handed out.
    Bytes mac(20, 0xEE);
    qzuc eight(0, key32.data(), 32, iv.data(), 25u, 8u);
    eight.ProcessData(in.data(), 64u);
    eight.result(mac.data());
    EXPECT_NE(Bytes(mac.begin(), mac.begin() + 8), Bytes(8, 0xEE));
    // Bytes 8 to 19, twelve of them, keep the 0xEE fill. This shows result wrote no further than
    // the 8-byte tag.
    EXPECT_EQ(Bytes(mac.begin() + 8, mac.end()), Bytes(12, 0xEE));

    // The capture starts before construction because the unsupported tag size is reported by the
    // constructor.
    qvtest::stderr_capture captured;
    qzuc five(0, key32.data(), 32, iv.data(), 25u, 5u);
    EXPECT_EQ(captured.text(), "In qzuc::zuc256(), unsupported icvlen: 5\n");
    // result_size still reports the requested 5 even though result will refuse to write it.
    EXPECT_EQ(five.result_size(), 5u);
    five.ProcessData(in.data(), 64u);
    Bytes untouched(20, 0xEE);
    const std::string stderr_text = qvtest::stderr_of([&] { five.result(untouched.data()); });
    EXPECT_EQ(stderr_text, "In qzuc::result(), invalid ICVLEN requested: 5\n");
    // The refused result leaves all 20 bytes at 0xEE.
    EXPECT_EQ(untouched, Bytes(20, 0xEE));

    // One MAC per object.
    qzuc once(0, key16.data(), 16, 1u, static_cast<unsigned int>(2));
    once.ProcessData(in.data(), 64u);
    Bytes first(4), second(4);
    once.result(first.data());
    // Feeding data after result has been taken is refused with a message about one MAC. The second
    // result still matches the first, so the refused call changed nothing.
    const std::string err2 = qvtest::stderr_of([&] { once.ProcessData(in.data(), 32u); });
    EXPECT_NE(err2.find("one MAC"), std::string::npos);
    once.result(second.data());
    EXPECT_EQ(first, second);
}
