// SNOW 3G: f8 (UEA2) and f9 (UIA2) against the 3GPP implementors' test data
// and an independent implementation, context save and restore, refusals.
#include <gtest/gtest.h>

#include <vector>

#include "bits.h"
#include "qsnow3g.h"
#include "stderr_capture.h"
#include "vectors.h"

using Quorvex::qsnow3g;
using qvtest::leading_bits;
using qvtest::VectorBlock;

namespace {

using Bytes = std::vector<uint8_t>;

// The f8 form is chosen by an unsigned char BEARER, the f9 form by an unsigned int FRESH.
Bytes f8(const VectorBlock& v, const Bytes& in, int bits) {
    // Builds an f8 object from the block's key, direction, COUNT and BEARER, then encrypts `bits`
    // bits of `in` into a zeroed buffer the size of `in`. Encryption and decryption are the same
    // XOR with keystream, so this helper serves for both.
    Bytes key = v.bytes("key"), out(in.size(), 0);
    qsnow3g g(static_cast<qsnow3g::dir_t>(v.num("direction")), key.data(),
              static_cast<unsigned int>(key.size()), static_cast<unsigned int>(v.num("count")),
              static_cast<unsigned char>(v.num("bearer")));
    g.ProcessData(in.data(), out.data(), bits);
    return out;
}

// Builds an f9 object from the block's key, direction, COUNT and FRESH, feeds it `bits` message
// bits, and then reads the 4-byte MAC-I with result().
Bytes f9(const VectorBlock& v, const Bytes& msg, unsigned long long bits) {
    Bytes key = v.bytes("key"), mac(4, 0);
    qsnow3g g(static_cast<qsnow3g::dir_t>(v.num("direction")), key.data(),
              static_cast<unsigned int>(key.size()), static_cast<unsigned int>(v.num("count")),
              static_cast<unsigned int>(v.num("fresh")));
    g.ProcessData(msg.data(), bits);
    g.result(mac.data());
    return mac;
}

void check_f8(const VectorBlock& v) {
    SCOPED_TRACE(v.where());
    const int bits = static_cast<int>(v.num("length_bits"));
    const Bytes pt = v.bytes("pt"), ct = v.bytes("ct");
    const Bytes out = f8(v, pt, bits);
    // The vector's byte strings must hold exactly ceil(bits/8) bytes: 9 bits need 2 bytes, and 16
    // bits need 2.
    ASSERT_EQ(out.size(), (bits + 7u) / 8);
    // Only the first `bits` bits are compared, because the vector's last byte may carry bits past
    // the length. The second check decrypts the expected ciphertext and must give back the
    // plaintext.
    EXPECT_EQ(qvtest::to_hex(leading_bits(out, bits)), qvtest::to_hex(ct));
    EXPECT_EQ(qvtest::to_hex(leading_bits(f8(v, ct, bits), bits)), qvtest::to_hex(pt));
    // Bits past the length are XORed with keystream, not cleared: the output
    // equals that of the whole last byte, and applying f8 again restores them.
    EXPECT_EQ(out, f8(v, pt, static_cast<int>(8 * pt.size())));
    EXPECT_EQ(f8(v, out, bits), pt);
}

void check_f9(const VectorBlock& v) {
    SCOPED_TRACE(v.where());
    const unsigned long long bits = v.num("length_bits");
    Bytes msg = v.bytes("msg");
    EXPECT_EQ(qvtest::to_hex(f9(v, msg, bits)), v.text("mac"));
    // The last message bit counts; bits past the length do not.
    Bytes flipped = msg;
    // Bits are counted from the most significant bit of each byte. With bits = 90, the last
    // message bit is in byte 11 under mask 0x80 >> 1 = 0x40.
    flipped[(bits - 1) / 8] ^= static_cast<uint8_t>(0x80 >> ((bits - 1) % 8));
    EXPECT_NE(qvtest::to_hex(f9(v, flipped, bits)), v.text("mac"));
    if (bits % 8) {
        Bytes tail = msg;
        // This flips every bit after the last message bit in the final byte. With bits = 90 the
        // mask is 0xFF >> 2 = 0x3F in byte 11, which leaves the two message bits (0xC0) as they
        // were.
        tail[bits / 8] ^= static_cast<uint8_t>(0xFF >> (bits % 8));
        EXPECT_EQ(qvtest::to_hex(f9(v, tail, bits)), v.text("mac"));
    }
}

}  // namespace

TEST(Snow3G, Uea2TestSets) {
    const auto sets = qvtest::load_vectors("snow3g-uea2.txt");
    // The exact number of sets checks that the whole file was parsed, so a short read cannot pass
    // with fewer checks.
    ASSERT_EQ(sets.size(), 3u);
    for (const auto& v : sets) check_f8(v);
}

TEST(Snow3G, Uia2TestSets) {
    const auto sets = qvtest::load_vectors("snow3g-uia2.txt");
    ASSERT_EQ(sets.size(), 4u);
    for (const auto& v : sets) check_f9(v);
}

TEST(Snow3G, CrossCheckedBitLengths) {
    const auto all = qvtest::load_vectors("snow3g-zuc-crosscheck.txt");
    const auto f8s = qvtest::select(all, "algorithm", "f8"), f9s = qvtest::select(all, "algorithm", "f9");
    // Without these two asserts, a file with no rows for one algorithm would run an empty loop and
    // pass.
    ASSERT_FALSE(f8s.empty());
    ASSERT_FALSE(f9s.empty());
    for (const auto& v : f8s) check_f8(v);
    for (const auto& v : f9s) check_f9(v);
}

TEST(Snow3G, ContextRoundTrip) {
    const auto v = qvtest::load_vectors("snow3g-uea2.txt").at(1);
    Bytes key = v.bytes("key"), pt = v.bytes("pt");
    // Direction 1 and a 16-byte key are passed directly here and are not read from the block.
    qsnow3g original(1, key.data(), 16, static_cast<unsigned int>(v.num("count")),
                     static_cast<unsigned char>(v.num("bearer")));
    unsigned int ctx[qsnow3g::CONTEXT_WORDS];
    // The state is exported right after setup, before any data has been processed.
    original.context(ctx);

    qsnow3g restored(1, ctx, qsnow3g::CONTEXT_WORDS);
    unsigned int again[qsnow3g::CONTEXT_WORDS];
    restored.context(again);
    // Exporting the restored object gives the same words, so nothing is lost in the round trip.
    EXPECT_TRUE(std::equal(ctx, ctx + qsnow3g::CONTEXT_WORDS, again));

    const int bits = static_cast<int>(v.num("length_bits"));
    Bytes a(pt.size()), b(pt.size());
    original.ProcessData(pt.data(), a.data(), bits);
    restored.ProcessData(pt.data(), b.data(), bits);
    // Both objects start from the same state, so the same input must give the same keystream and
    // the vector's ciphertext.
    EXPECT_EQ(a, b);
    EXPECT_EQ(qvtest::to_hex(leading_bits(b, bits)), v.text("ct"));
}

TEST(Snow3G, RefusalsLeaveOutputsAlone) {
    // The output is prefilled with 0x55 and the MAC with 1..4, so any write by a refused call
    // shows up as a change.
    Bytes key(16, 0x11), in(8, 0xAA), out(8, 0x55);
    unsigned char mac[4] = {1, 2, 3, 4};

    const std::string err = qvtest::stderr_of([&] {
        unsigned int ctx[18] = {};
        qsnow3g short_context(0, ctx, 18);
        short_context.ProcessData(in.data(), out.data(), 64);
    });
    // An rfind at position 0 that returns 0 means stderr begins with this message.
    EXPECT_EQ(err.rfind("In qsnow3g(), invalid context constructor length, should be 19 words\n", 0), 0u);
    EXPECT_EQ(out, Bytes(8, 0x55));

    const std::string printed = qvtest::stderr_of([&] {
        qsnow3g short_key(0, key.data(), 8, 0u, static_cast<unsigned char>(3));
        short_key.ProcessData(in.data(), out.data(), 64);
    });
    EXPECT_NE(printed.find("unsupported keylen requested: 8"), std::string::npos);
    EXPECT_EQ(out, Bytes(8, 0x55));

    // f9 has no block for an empty message, and makes one MAC-I per object.
    qsnow3g mac_obj(0, key.data(), 16, 7u, static_cast<unsigned int>(9));
    const std::string stderr_text = qvtest::stderr_of([&] { mac_obj.ProcessData(in.data(), 0ULL); });
    EXPECT_NE(stderr_text.find("at least 1 bit"), std::string::npos);
    mac_obj.result(mac);
    // The MAC was 1..4 before, so zeros show that result() writes an all-zero MAC-I after the
    // refused empty message.
    EXPECT_EQ(Bytes(mac, mac + 4), Bytes(4, 0));
    mac_obj.ProcessData(in.data(), 64ULL);
    mac_obj.result(mac);
    const Bytes first(mac, mac + 4);
    const std::string err2 = qvtest::stderr_of([&] { mac_obj.ProcessData(in.data(), 32ULL); });
    EXPECT_NE(err2.find("one MAC-I per object"), std::string::npos);
    mac_obj.result(mac);
    // The second message is refused and the first MAC-I stays in place.
    EXPECT_EQ(Bytes(mac, mac + 4), first);

    // The keystream of an f9 object is not handed out as f8 output.
    const std::string err3 = qvtest::stderr_of([&] { mac_obj.ProcessData(in.data(), out.data(), 64); });
    EXPECT_NE(err3.find("no f8 keystream"), std::string::npos);
    EXPECT_EQ(out, Bytes(8, 0x55));
}
