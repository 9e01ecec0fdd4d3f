// Seeded random source: the generator, the exact outputs each operation
// consumes, the byte layouts of the array draws and the random specifications,
// all checked against an independent std::mt19937 that counts its outputs.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qrand.h"

using namespace Quorvex;

namespace {

// The reference: a plain MT19937 that counts the outputs taken from it.
struct Mirror {
    explicit Mirror(uint32_t seed) : mt(seed) {}
    uint32_t out() {
        ++used;
        return static_cast<uint32_t>(mt());
    }
    // Uniform selection over [low, high]: equal-sized buckets, rejecting the
    // outputs above the last whole bucket; a full span takes one output as is.
    uint32_t range(uint32_t low, uint32_t high) {
        uint32_t span = high - low;
        if (span == 0xFFFFFFFFu) return low + out();
        uint64_t buckets = uint64_t(span) + 1, scale = 0xFFFFFFFFull / buckets;
        for (;;) {
            uint64_t v = out();
            if (v < buckets * scale) return static_cast<uint32_t>(low + v / scale);
        }
    }
    std::mt19937 mt;
    int used = 0;
};

const uint64_t kSeed = 0x1234567890ABCDEFull;

// The source and the mirror stand at the same output when their next outputs
// agree; ten in a row rule out chance.
void expect_in_step(qrand& q, Mirror& m) {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(q.get_u32(), static_cast<uint32_t>(m.mt())) << "output " << i;
}

}  // namespace

TEST(Qrand, GeneratorAndSeeds) {
    qrand a, b(5489);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.get_u32(), b.get_u32());

    qrand fresh;
    uint32_t v = 0;
    for (int i = 0; i < 10000; ++i) v = fresh.get_u32();
    EXPECT_EQ(v, 4123659995u);

    // Only the low 32 bits of a seed count.
    qrand lo(0x00000000DEADBEEFull), hi(0xFFFFFFFFDEADBEEFull);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(lo.get_u32(), hi.get_u32());

    // seed() restarts: same sequence as a new instance.
    qrand r(77);
    r.getbyte(37);
    r.seed(0x500000000ull + 99);
    qrand n(99);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(r.get_u32(), n.get_u32());
}

TEST(Qrand, ScalarDraws) {
    qrand q(kSeed);
    Mirror m(static_cast<uint32_t>(kSeed));
    EXPECT_EQ(q.getbool(), (m.out() >> 31) == 1);
    EXPECT_EQ(q.get_int(), static_cast<int32_t>(m.out()));
    EXPECT_EQ(q.get_u8(), static_cast<uint8_t>(m.out()));
    EXPECT_EQ(q.get_u16(), static_cast<uint16_t>(m.out()));
    EXPECT_EQ(q.get_u32(), m.out());
    uint64_t high = m.out();
    EXPECT_EQ(q.get_u64(), high << 32 | m.out());
    expect_in_step(q, m);
}

// Array draws: bytes are outputs most significant byte first, words are read
// big-endian from them, and a draw never keeps the unused part of an output.
TEST(Qrand, ArrayLayouts) {
    qrand q(kSeed);
    Mirror m(static_cast<uint32_t>(kSeed));

    qarray<uint8_t> b = q.getbyte(5);
    uint32_t o0 = m.out(), o1 = m.out();
    ASSERT_EQ(b.get_size(), 5u);
    EXPECT_EQ(b.get_endian(), BIG);
    const uint8_t want[5] = {uint8_t(o0 >> 24), uint8_t(o0 >> 16), uint8_t(o0 >> 8), uint8_t(o0),
                             uint8_t(o1 >> 24)};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(b[i], want[i]) << i;

    qarray<char> c = q.getchar(5);
    o0 = m.out(), o1 = m.out();
    ASSERT_EQ(c.get_size(), 5u);
    EXPECT_EQ(uint8_t(c[0]), uint8_t(o0 >> 24));
    EXPECT_EQ(uint8_t(c[4]), uint8_t(o1 >> 24));

    qarray<uint16_t> w16 = q.getu16(3);
    o0 = m.out(), o1 = m.out();
    ASSERT_EQ(w16.get_size(), 3u);
    EXPECT_EQ(w16[0], o0 >> 16);
    EXPECT_EQ(w16[1], o0 & 0xFFFF);
    EXPECT_EQ(w16[2], o1 >> 16);

    qarray<uint32_t> w32 = q.getword(2);
    o0 = m.out(), o1 = m.out();
    ASSERT_EQ(w32.get_size(), 2u);
    EXPECT_EQ(w32[0], o0);
    EXPECT_EQ(w32[1], o1);

    qarray<uint64_t> w64 = q.getdouble(1);
    o0 = m.out(), o1 = m.out();
    ASSERT_EQ(w64.get_size(), 1u);
    EXPECT_EQ(w64[0], uint64_t(o0) << 32 | o1);
    EXPECT_EQ(w64.get_endian(), BIG);

    EXPECT_EQ(q.getbyte(0u).get_size(), 0u);
    EXPECT_EQ(q.get_data(4).get_size(), 4u);
    m.out();
    expect_in_step(q, m);
}

// Random specifications: value and outputs consumed, against the mirror.
TEST(Qrand, SpecificationTable) {
    enum Op { INT, UINT, STR };
    struct Row {
        const char* spec;
        Op op;
        int outputs;  // outputs consumed (before a failure, for the failing rows)
        std::function<std::string(Mirror&)> want;  // "!" + exception text for a failure
    };
    auto num = [](int64_t v) { return [v](Mirror&) { return std::to_string(v); }; };
    auto item = [](std::vector<std::string> items) {
        return [items](Mirror& m) { return items[m.range(0, uint32_t(items.size() - 1))]; };
    };
    auto fails = [](const char* what) { return [what](Mirror&) { return std::string("!") + what; }; };
    const std::vector<Row> rows = {
        {"7", INT, 0, num(7)},
        {"-5", INT, 0, num(-5)},
        {" 12", INT, 0, num(12)},
        {"0x10", INT, 0, num(0)},
        {"+9 rest", UINT, 0, num(9)},
        {"-1", UINT, 0, num(0xFFFFFFFFll)},
        {"-1", INT, 0, num(-1)},
        {"1..3", INT, 1, [](Mirror& m) { return std::to_string(m.range(1, 3)); }},
        {"3..3", INT, 1, [](Mirror& m) { return std::to_string(m.range(3, 3)); }},
        {"1..3:5", INT, 1, [](Mirror& m) { return std::to_string(m.range(1, 3)); }},
        {"-3..-1", INT, 1,
         [](Mirror& m) { return std::to_string(int32_t(m.range(uint32_t(-3), uint32_t(-1)))); }},
        {"0..4294967295", UINT, 1, [](Mirror& m) { return std::to_string(m.out()); }},
        {"5..3", INT, 1, [](Mirror& m) { return std::to_string(int32_t(5 + m.out())); }},
        {"10:20:30", UINT, 1, item({"10", "20", "30"})},
        {"::4::", INT, 1, item({"4"})},
        {"AES", STR, 0, [](Mirror&) { return std::string("AES"); }},
        {"1..5", STR, 0, [](Mirror&) { return std::string("1..5"); }},
        {"AES:DES", STR, 1, item({"AES", "DES"})},
        {"A::B:", STR, 1, item({"A", "B"})},
        {"A: B", STR, 1, item({"A", " B"})},
        {"3: 4", UINT, 1, item({"3", "4"})},
        {"a:b:c", INT, 1,
         [](Mirror& m) {
             m.range(0, 2);
             return std::string("!stoul");
         }},
        {"..5", INT, 0, fails("stoi")},
        {"5..", INT, 0, fails("stoi")},
        {"1..x", UINT, 0, fails("stoul")},
        {"x", INT, 0, fails("stoul")},
        {"", UINT, 0, fails("stoul")},
        {"-", UINT, 0, fails("stoul")},
        {"2147483648..2147483649", INT, 0, fails("stoi")},
        {"-2147483648..-2147483648", INT, 1,
         [](Mirror& m) { return std::to_string(int32_t(m.range(0x80000000u, 0x80000000u))); }},
        {"4294967296", UINT, 0, fails("stoul")},
        {"99999999999999999999999", UINT, 0, fails("stoul")},
        {":::", INT, 0, fails("qrand: random list without items: \":::\"")},
        {"::", STR, 0, fails("qrand: random list without items: \"::\"")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("spec \"") + row.spec + "\"");
        qrand q(kSeed);
        Mirror m(static_cast<uint32_t>(kSeed));
        std::string got;
        try {
            got = row.op == STR   ? q.getstr(row.spec)
                  : row.op == INT ? std::to_string(q.get_int(row.spec))
                                  : std::to_string(q.get_uint(row.spec));
        } catch (const std::invalid_argument& e) {
            got = std::string("!") + e.what();
        } catch (const std::out_of_range& e) {
            got = std::string("!") + e.what();
        }
        EXPECT_EQ(got, row.want(m));
        EXPECT_EQ(m.used, row.outputs);
        expect_in_step(q, m);
    }
    qrand q;
    EXPECT_THROW(q.get_int(nullptr), std::logic_error);
    EXPECT_THROW(q.getstr(nullptr), std::logic_error);
}

// A span that rejects about half of the outputs: every rejected output is consumed.
TEST(Qrand, RangeRejectsOutputsAboveLastBucket) {
    int most = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        qrand q(seed);
        Mirror m(seed);
        ASSERT_EQ(q.get_uint("0..2147483648"), m.range(0, 0x80000000u));
        most = std::max(most, m.used);
        expect_in_step(q, m);
    }
    EXPECT_GE(most, 3);
}

TEST(Qrand, CountSpecifications) {
    struct Row {
        const char* spec;
        uint32_t multiple;
        uint32_t size;
    };
    for (const Row& r :
         {Row{"17", 16, 32}, Row{"48", 16, 48}, Row{"20", 0, 20}, Row{"0", 16, 0}, Row{"5:5", 4, 8}}) {
        SCOPED_TRACE(r.spec);
        qrand q(kSeed);
        Mirror m(static_cast<uint32_t>(kSeed));
        qarray<uint8_t> a = q.getbyte(r.spec, r.multiple);
        if (std::string(r.spec).find(':') != std::string::npos) m.range(0, 1);
        EXPECT_EQ(a.get_size(), r.size);
        for (uint32_t k = 0; k < r.size; k += 4) {
            uint32_t o = m.out();
            EXPECT_EQ(a[k], uint8_t(o >> 24));
        }
        expect_in_step(q, m);
    }
    // A drawn count, then the array draw.
    qrand q(kSeed);
    Mirror m(static_cast<uint32_t>(kSeed));
    uint32_t n = m.range(16, 64);
    uint32_t rounded = (n + 15) / 16 * 16;
    EXPECT_EQ(q.getbyte("16..64", 16).get_size(), rounded);
    for (uint32_t k = 0; k < rounded; k += 4) m.out();
    n = m.range(1, 3);
    EXPECT_EQ(q.getu16("1..3").get_size(), n);
    for (uint32_t k = 0; k < n; k += 2) m.out();
    EXPECT_EQ(q.getword("2").get_size(), 2u);
    m.out(), m.out();
    EXPECT_EQ(q.getdouble("1").get_size(), 1u);
    m.out(), m.out();
    expect_in_step(q, m);
}

// Negative and absurd counts fail before anything is allocated, including
// counts whose byte size or rounding would wrap around in 32 bits.
TEST(Qrand, AbsurdCountsAreRefused) {
    qrand q;
    EXPECT_THROW(q.getbyte("-1", 0), std::out_of_range);
    EXPECT_THROW(q.getbyte("4294967295", 16), std::out_of_range);
    EXPECT_THROW(q.getbyte("1", 0x80000000u), std::out_of_range);
    EXPECT_THROW(q.getword(0x40000001u), std::out_of_range);
    EXPECT_THROW(q.getu16(0x80000001u), std::out_of_range);
    EXPECT_THROW(q.getdouble("-3"), std::out_of_range);
    EXPECT_THROW(q.getname(0xFFFFFFFFu), std::out_of_range);
    EXPECT_THROW(q.get_crypto(0xFFFFFFFFu), std::out_of_range);
    EXPECT_EQ(q.getbyte(qrand::max_bytes).get_size(), qrand::max_bytes);
}

TEST(Qrand, Names) {
    qrand q(kSeed);
    Mirror m(static_cast<uint32_t>(kSeed));
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    EXPECT_EQ(q.getname(0), "");
    expect_in_step(q, m);
    for (uint32_t len : {1u, 12u}) {
        std::string want;
        for (uint32_t i = 0; i < len; ++i) {
            uint32_t idx = m.range(0, 61);
            if (i == 0) idx = m.range(0, 51);
            want += alphabet[idx];
        }
        std::string got = q.getname(len);
        EXPECT_EQ(got, want);
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(got[0])));
    }
    EXPECT_EQ(m.used, 2 + 13);
    expect_in_step(q, m);
}

TEST(Qrand, Tokenizer) {
    using V = std::vector<std::string>;
    EXPECT_EQ(qrand::tokenizer("AES_CBC:AES_CTR", ":"), (V{"AES_CBC", "AES_CTR"}));
    EXPECT_EQ(qrand::tokenizer("::a:::b c::", ":"), (V{"a", "b c"}));
    EXPECT_EQ(qrand::tokenizer("a, b;c", ",; "), (V{"a", "b", "c"}));
    EXPECT_EQ(qrand::tokenizer(":::", ":"), V{});
    EXPECT_EQ(qrand::tokenizer("", ":"), V{});
    EXPECT_EQ(qrand::tokenizer("whole", ""), V{"whole"});
}

TEST(Qrand, DeviceBytesLeaveTheGeneratorAlone) {
    qrand q(kSeed);
    Mirror m(static_cast<uint32_t>(kSeed));
    EXPECT_EQ(q.get_crypto(0).get_size(), 0u);
    qarray<uint8_t> d = q.get_crypto(6);
    EXPECT_EQ(d.get_size(), 6u);
    EXPECT_EQ(d.get_endian(), BIG);
    expect_in_step(q, m);
}

// The device is one for the process: sources on several threads draw from it
// at once, each getting its own bytes, and their generators stay in step.
TEST(Qrand, DeviceSharedBySourcesOnSeveralThreads) {
    constexpr int kThreads = 4;
    std::vector<std::vector<uint8_t>> drawn(kThreads);
    std::vector<int> in_step(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &drawn, &in_step] {
            qrand q(kSeed + t);
            Mirror m(static_cast<uint32_t>(kSeed + t));
            for (int i = 0; i < 50; ++i) {
                qarray<uint8_t> d = q.get_crypto(32);
                drawn[t].insert(drawn[t].end(), d.begin(), d.end());
            }
            int same = 0;
            for (int i = 0; i < 100; ++i) same += q.get_u32() == static_cast<uint32_t>(m.mt());
            in_step[t] = same;
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(drawn[t].size(), 50u * 32u);
        EXPECT_EQ(in_step[t], 100);
        for (int u = 0; u < t; ++u) EXPECT_NE(drawn[t], drawn[u]);
    }
}

// The generator is set up at the first output, from the seed last given.
TEST(Qrand, SeedGivenBeforeTheFirstOutputCounts) {
    qrand q(1);
    q.seed(kSeed);
    Mirror m(static_cast<uint32_t>(kSeed));
    expect_in_step(q, m);
}
