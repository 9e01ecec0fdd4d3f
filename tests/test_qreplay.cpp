// Anti-replay window: construction, the receiving-side check with its
// extension rules for every form, check-then-commit, the scenario steps of the
// sending side with the draws they take, and the printed window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qreplay.h"

using namespace Quorvex;

namespace {

qarray<uint8_t> bytes(std::vector<uint8_t> v) { return qarray<uint8_t>(v.data(), uint32_t(v.size()), BIG); }

// Positions of the received numbers, read from the bit string (top last).
std::vector<uint32_t> received(const std::string& bits) {
    std::vector<uint32_t> out;
    for (uint32_t p = 0; p < bits.size(); ++p)
        if (bits[bits.size() - 1 - p] == '1') out.push_back(p);
    return out;
}

using Positions = std::vector<uint32_t>;

template <typename T1, typename T2>
std::shared_ptr<qreplay<T1, T2>> window(protocol_t proto, uint64_t top, uint64_t ext, bool extended,
                                        uint32_t width, qarray<uint8_t> bitmap = {},
                                        std::shared_ptr<qrand> rand = nullptr) {
    if (!rand) rand = std::make_shared<qrand>(1);
    return std::make_shared<qreplay<T1, T2>>(rand, proto, T1(top), T2(ext), extended, width, bitmap);
}

std::shared_ptr<qrand> seeded(uint64_t seed) { return std::make_shared<qrand>(seed); }

}  // namespace

TEST(Qreplay, Construction) {
    auto w = window<uint32_t, uint32_t>(IPSEC, 9, 0, false, 32);
    EXPECT_EQ(w->arwin, bytes({0, 0, 0, 1}));
    w = window<uint32_t, uint32_t>(IPSEC, 9, 0, false, 32, bytes({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(w->arwin, bytes({3, 4, 5, 7}));
    w = window<uint32_t, uint32_t>(IPSEC, 9, 0, false, 20, bytes({0x80}));
    EXPECT_EQ(w->arwin, bytes({0, 0, 0x81}));
    w = window<uint32_t, uint32_t>(IPSEC, 9, 0, false, 0, bytes({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(w->arwin, bytes({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(w->seqnum, 9u);
    // An absurd width is narrowed instead of allocating half a gigabyte.
    w = window<uint32_t, uint32_t>(IPSEC, 9, 0, false, 0xFFFFFFFFu);
    EXPECT_EQ(w->arlen, (qreplay<uint32_t, uint32_t>::max_width));
    EXPECT_EQ(w->arwin.get_size(), w->arlen / 8);
}

// The receiving side, one table for all forms. Each step gives the received
// number with the caller's extension, the verdict and the extension handed back.
namespace {

enum Form { U32, SRTP16, TLS64, WIFI64 };

struct Step {
    uint64_t n, ext;
    int result;
    uint64_t ext_out;
};

struct Case {
    const char* name;
    Form form;
    protocol_t proto;
    bool extended;
    uint32_t width;
    uint64_t top, ext;
    std::vector<Step> steps;
    uint64_t end_top, end_ext;
    Positions end_received;
};

template <typename T1, typename T2>
void run_case(const Case& c) {
    auto w = window<T1, T2>(c.proto, c.top, c.ext, c.extended, c.width);
    int i = 0;
    for (const Step& s : c.steps) {
        T2 ext = T2(s.ext);
        EXPECT_EQ(w->antireplay(T1(s.n), ext), s.result) << "step " << i;
        EXPECT_EQ(ext, T2(s.ext_out)) << "step " << i;
        ++i;
    }
    EXPECT_EQ(w->seqnum, T1(c.end_top));
    EXPECT_EQ(w->extnum, T2(c.end_ext));
    EXPECT_EQ(received(w->print(false, 0)), c.end_received);
}

}  // namespace

TEST(Qreplay, ReceivingSide) {
    // clang-format off
    const Case cases[] = {
        // name, form, protocol, extended, width, top, extension,
        //   steps {received, caller's extension, verdict, extension handed back},
        //   top, extension and received positions afterwards
        {"width 64: replay, older once, edge of window", U32, IPSEC, false, 64, 100, 0,
         {{100, 0, 2, 0}, {99, 0, 0, 0}, {99, 0, 2, 0}, {37, 0, 0, 0}, {36, 0, 1, 0}}, 100, 0, {0, 1, 63}},
        {"shift within the window", U32, IPSEC, false, 64, 100, 0,
         {{101, 0, 0, 0}}, 101, 0, {0, 1}},
        {"shift beyond the window", U32, IPSEC, false, 64, 100, 0,
         {{99, 0, 0, 0}, {164, 0, 0, 0}}, 164, 0, {0}},
        {"width 30: positions past the width are dropped", U32, MACSEC, false, 30, 100, 0,
         {{71, 0, 0, 0}, {70, 0, 1, 0}, {101, 0, 0, 0}}, 101, 0, {0, 1}},
        {"distance 2^31 is late", U32, IPSEC, false, 64, 0x90000000u, 0,
         {{0x10000000u, 0, 1, 0}}, 0x90000000u, 0, {0}},
        {"rollover without extension", U32, IPSEC, false, 64, 0xFFF00005u, 0,
         {{0x00000003u, 0, 3, 0}, {0, 0, 3, 0}}, 0xFFF00005u, 0, {0}},
        {"rollunder without extension", U32, LTE, false, 64, 5, 0,
         {{0xFFFFFFF0u, 0, 4, 0}, {0, 0, 4, 0}}, 5, 0, {0}},
        {"32-bit extension moves forward across the wrap", U32, IPSEC, true, 64, 0xFF000010u, 7,
         {{0x00000004u, 7, 0, 8}}, 4, 8, {0}},
        {"32-bit extension moves back across the wrap", U32, IPSEC, true, 64, 0x00000010u, 8,
         {{0xFF000000u, 8, 1, 7}}, 0x10, 8, {0}},
        {"64-bit index rollover", U32, MACSEC, true, 64, 0x100, 0xFFF00000u,
         {{0x200, 0, 3, 0}}, 0x100, 0xFFF00000u, {0}},
        {"SRTP roll-over counter", SRTP16, SRTP, true, 64, 0xFFF0, 2,
         {{0x0003, 2, 0, 3}}, 0x0003, 3, {0, 19}},
        {"SRTP counter moves back", SRTP16, SRTP, true, 64, 0x0005, 3,
         {{0xFFFE, 3, 0, 2}}, 0x0005, 3, {0, 7}},
        {"SRTP index is 48 bits: ROC's low half 0xFFFF carries on", SRTP16, SRTP, true, 64, 0xFFFF, 0xFFFF,
         {{0x0000, 0xFFFF, 0, 0x10000}}, 0x0000, 0x10000, {0, 1}},
        {"SRTP index runs out only at ROC 0xFFFFFFFF", SRTP16, SRTP, true, 64, 0xFFFF, 0xFFFFFFFFu,
         {{0x0000, 0xFFFFFFFFu, 3, 0}}, 0xFFFF, 0xFFFFFFFFu, {0}},
        {"TLS: the window's top counts as received", TLS64, TLS, true, 64, 0, 1,
         {{0, 1, 2, 1}, {1, 1, 0, 1}, {1, 1, 2, 1}}, 1, 1, {0, 1}},
        {"TLS: a new top arrives once", TLS64, TLS, true, 64, 5, 1,
         {{9, 1, 0, 1}, {9, 1, 2, 1}, {8, 1, 0, 1}, {8, 1, 2, 1}, {10, 1, 0, 1}, {10, 1, 2, 1}}, 10, 1,
         {0, 1, 2, 5}},
        {"TLS: number 0 of epoch 0", TLS64, TLS, true, 64, 0, 0,
         {{0, 0, 4, 0}}, 0, 0, {0}},
        {"TLS: epoch moves across the 48-bit wrap", TLS64, TLS, true, 64, 0xFFFF00000000ull, 3,
         {{0x000000000010ull, 3, 0, 4}}, 0x10, 4, {0, 16}},
        {"TLS: the 48-bit number wrapping is a rollover even with the epoch moved", TLS64, TLS, true, 64,
         0xFFFFFFFFFFF0ull, 3, {{0x000000000002ull, 3, 3, 4}}, 0xFFFFFFFFFFF0ull, 3, {0}},
        {"TLS: and wrapping back below 0 a rollunder", TLS64, TLS, true, 64, 5, 3,
         {{0xFFFFFFFFFFF0ull, 3, 4, 2}}, 5, 3, {0}},
        // The 48-bit counters pass 2^32 as any other number: the top moves on,
        // and numbers behind it across the boundary are in the window.
        {"TLS: 2^32 follows 2^32 - 1", TLS64, TLS, true, 64, 0xFFFFFFFFull, 3,
         {{0x100000000ull, 3, 0, 3}, {0xFFFFFFFEull, 3, 0, 3}, {0x100000001ull, 3, 0, 3},
          {0xFFFFFFFFull, 3, 2, 3}},
         0x100000001ull, 3, {0, 1, 2, 3}},
        {"TLS: behind a top just past 2^32, across it", TLS64, TLS, true, 64, 0x300000005ull, 9,
         {{0x2FFFFFFF0ull, 9, 0, 9}, {0x2FFFFFFB0ull, 9, 1, 9}}, 0x300000005ull, 9, {0, 21}},
        {"WiFi without extension", WIFI64, WIFI, false, 64, 100, 100,
         {{101, 101, 0, 101}}, 101, 100, {0, 1}},
        {"WiFi: 2^32 follows 2^32 - 1", WIFI64, WIFI, false, 64, 0xFFFFFFFEull, 0,
         {{0xFFFFFFFFull, 0, 0, 0}, {0x100000000ull, 0, 0, 0}, {0x100000000ull, 0, 2, 0},
          {0x100000003ull, 0, 0, 0}},
         0x100000003ull, 0, {0, 3, 4, 5}},
        {"WiFi: behind a top just past 2^32, across it", WIFI64, WIFI, false, 64, 0x100000005ull, 0,
         {{0xFFFFFFF0ull, 0, 0, 0}, {0x0FFFFFFF0ull, 0, 2, 0}}, 0x100000005ull, 0, {0, 21}},
        {"WiFi: the 48-bit PN wrapping is a rollover", WIFI64, WIFI, false, 64, 0xFFFFFFFFFFF0ull, 0,
         {{3, 0, 3, 0}, {0, 0, 3, 0}}, 0xFFFFFFFFFFF0ull, 0, {0}},
        {"WiFi: and back below 0 a rollunder", WIFI64, WIFI, false, 64, 5, 0,
         {{0xFFFFFFFFFFF0ull, 0, 4, 0}, {0, 0, 4, 0}}, 5, 0, {0}},
        // The 32-bit counters keep their wrap at 2^32, with and without an extension.
        {"32-bit counters still wrap at 2^32", U32, WIMAX, false, 64, 0xFFFFFFF0u, 0,
         {{2, 0, 3, 0}}, 0xFFFFFFF0u, 0, {0}},
        {"32-bit extended counters too", U32, MACSEC, true, 64, 0xFFFFFFF0u, 4,
         {{2, 4, 3, 5}}, 0xFFFFFFF0u, 4, {0}},
        {"WiFi with extension is refused", WIFI64, WIFI, true, 64, 100, 7,
         {{101, 7, 5, 7}}, 100, 7, {0}},
        {"width 0 accepts everything and moves nothing", U32, IPSEC, false, 0, 100, 0,
         {{5, 0, 0, 0}, {100, 0, 0, 0}, {0, 0, 0, 0}}, 100, 0, {}},
        {"width 0 still estimates the extension", SRTP16, SRTP, true, 0, 0xFFF0, 2,
         {{3, 2, 0, 3}}, 0xFFF0, 2, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.form) {
            case U32:
                run_case<uint32_t, uint32_t>(c);
                break;
            case SRTP16:
                run_case<uint16_t, uint32_t>(c);
                break;
            case TLS64:
                run_case<uint64_t, uint16_t>(c);
                break;
            case WIFI64:
                run_case<uint64_t, uint64_t>(c);
                break;
        }
    }
}

// A new top d ahead moves every position by d: the same as d single-bit shifts,
// with positions at the width or beyond dropped.
TEST(Qreplay, ShiftMatchesSingleSteps) {
    qrand fill(11);
    for (uint32_t d : {1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 98u, 99u, 100u, 101u, 5000u}) {
        SCOPED_TRACE(d);
        auto w = window<uint32_t, uint32_t>(IPSEC, 1000, 0, false, 100, fill.getbyte(13u));
        std::string want = w->print(false, 0);
        for (uint32_t i = 0; i < d; ++i) want = want.substr(1) + "0";
        want.back() = '1';
        uint32_t x = 0;
        ASSERT_EQ(w->antireplay(1000 + d, x), 0);
        EXPECT_EQ(w->print(false, 0), want);
        EXPECT_EQ(w->arwin[0] & 0xF0, 0);  // the first byte holds positions 96 to 99 only
        EXPECT_EQ(w->seqnum, 1000 + d);
    }
}

// check() gives antireplay's verdict and extension without moving anything;
// commit() then moves the window exactly as antireplay would have.
TEST(Qreplay, CheckThenCommit) {
    const std::vector<std::pair<uint32_t, uint32_t>> packets = {
        {0xFF000020u, 7}, {0xFF000018u, 7}, {0xFF000018u, 7}, {0x00000003u, 7}, {0xFF000030u, 8},
        {0x00000001u, 8}, {0xFEFFFF00u, 8}, {0x00000010u, 8}, {0x00000003u, 8}};
    auto a = window<uint32_t, uint32_t>(IPSEC, 0xFF000010u, 7, true, 64);
    auto b = window<uint32_t, uint32_t>(IPSEC, 0xFF000010u, 7, true, 64);
    for (auto [n, x] : packets) {
        SCOPED_TRACE(n);
        const std::string before = a->print(false, 0);
        const uint32_t top = a->seqnum, ext = a->extnum;
        uint32_t xa = x, xb = x;
        const int verdict = a->check(n, xa);
        EXPECT_EQ(a->print(false, 0), before);
        EXPECT_EQ(a->seqnum, top);
        EXPECT_EQ(a->extnum, ext);
        EXPECT_EQ(verdict, b->antireplay(n, xb));
        EXPECT_EQ(xa, xb);
        EXPECT_EQ(a->commit(n, xa), verdict);
        EXPECT_EQ(a->print(false, 0), b->print(false, 0));
        EXPECT_EQ(a->seqnum, b->seqnum);
        EXPECT_EQ(a->extnum, b->extnum);
    }
    // A refused number commits nothing.
    const std::string before = a->print(false, 0);
    EXPECT_EQ(a->commit(a->seqnum, a->extnum), 2);
    EXPECT_EQ(a->print(false, 0), before);
}

// The sending side: each scenario's step, the one draw it takes (none for
// NORMAL), and what the sender's own window records.
TEST(Qreplay, ScenarioSteps) {
    const uint64_t seed = 2024;
    const auto all_received = bytes(std::vector<uint8_t>(8, 0xFF));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        qrand twin(seed + round);

        auto rand = seeded(seed + round);
        auto w = window<uint32_t, uint32_t>(IPSEC, 1000, 0, false, 64, {}, rand);
        EXPECT_EQ(w->next(1000, 0, NORMAL), 1);
        EXPECT_EQ(w->seqnum, 1001u);
        EXPECT_EQ(w->next(1001, 0, replay_t(9)), 1);

        int k = w->next(1002, 0, SHIFT);
        EXPECT_EQ(k, twin.get_int("1..31"));
        EXPECT_EQ(w->seqnum, 1002u + k);

        const uint32_t top = w->seqnum;
        const std::string bits = w->print(false, 0);
        EXPECT_EQ(w->next(top, 0, LATE), -(64 + twin.get_int("1..50")));
        EXPECT_EQ(w->print(false, 0), bits);

        k = w->next(top, 0, ROLLOVER);
        EXPECT_EQ(uint32_t(top + k), 0xFFFFFFFFu - uint32_t(twin.get_int("1..5")));
        EXPECT_EQ(w->print(false, 0), bits);  // a rollunder for the sender's window too
        EXPECT_EQ(w->seqnum, top);

        // Behind a window that has received everything: a replay, nothing moves.
        auto full = window<uint32_t, uint32_t>(IPSEC, 1000, 0, false, 64, all_received, rand);
        k = full->next(1000, 0, ROLLUNDER);
        EXPECT_EQ(k, -twin.get_int("1..5"));
        uint32_t x = 0;
        EXPECT_EQ(full->check(1000 + k, x), 2);

        const int g = twin.get_int("1..32");
        EXPECT_EQ(full->next(1000, 0, REPLAY), -(56 - 8 * (g / 8)));
        twin.get_int("1..32");
        EXPECT_EQ(full->next(1000, 0, WINDOW), 1);
        EXPECT_EQ(full->seqnum, 1001u);

        // In step with the twin: exactly one draw per scenario but NORMAL.
        EXPECT_EQ(rand->get_u32(), twin.get_u32());
    }
}

TEST(Qreplay, ScenarioEdges) {
    // ROLLUNDER from 3 by up to 5 wraps below zero: a rollunder for the window.
    for (uint64_t seed = 1; seed < 40; ++seed) {
        auto w = window<uint32_t, uint32_t>(IPSEC, 3, 0, false, 64, {}, seeded(seed));
        const int k = w->next(3, 0, ROLLUNDER);
        uint32_t x = 0;
        if (k < -3) {
            EXPECT_EQ(w->check(uint32_t(3 + k), x), 4);
        }
    }
    // WINDOW on a window holding only its top finds the position drawn.
    qrand twin(5);
    auto w = window<uint32_t, uint32_t>(IPSEC, 100, 0, false, 64, {}, seeded(5));
    const int g = twin.get_int("1..32");
    const int k = w->next(100, 0, WINDOW);
    EXPECT_EQ(k, -(56 - 8 * (g / 8)));
    EXPECT_EQ(received(w->print(false, 0)), (Positions{0, uint32_t(-k)}));

    // Width 1: one draw over "1..0", and the scan stays inside the one byte.
    auto narrow = window<uint32_t, uint32_t>(IPSEC, 100, 0, false, 1, {}, seeded(9));
    qrand twin9(9);
    EXPECT_EQ(narrow->next(100, 0, REPLAY), 0);
    EXPECT_EQ(narrow->next(100, 0, WINDOW), 1);
    twin9.get_int("1..0");
    twin9.get_int("1..0");
    EXPECT_EQ(narrow->rand->get_u32(), twin9.get_u32());
    EXPECT_EQ(narrow->seqnum, 101u);

    // REPLAY on a TLS window holding only its top sends the top again: the
    // sender's window refuses it as a receiver's would, and stays.
    auto tls = window<uint64_t, uint16_t>(TLS, 100, 1, true, 8, {}, seeded(9));
    EXPECT_EQ(tls->next(100, 1, REPLAY), 0);
    EXPECT_EQ(tls->seqnum, 100u);
    EXPECT_EQ(received(tls->print(false, 0)), (Positions{0}));
    uint16_t epoch = 1;
    EXPECT_EQ(tls->check(100, epoch), 2);

    // 64-bit numbers with a 64-bit extension: refused, nothing drawn.
    auto wifi = window<uint64_t, uint64_t>(WIFI, 100, 1, true, 64, {}, seeded(9));
    EXPECT_EQ(wifi->next(100, 1, SHIFT), 5);
    qrand fresh(9);
    EXPECT_EQ(wifi->rand->get_u32(), fresh.get_u32());
}

// A 48-bit sender numbers on across 2^32 and records each number, as its
// receiver does: the window refuses none of them.
TEST(Qreplay, FortyEightBitSendersPassTwoToTheThirtyTwo) {
    auto tls = window<uint64_t, uint16_t>(TLS, 0xFFFFFFFEull, 7, true, 64);
    auto wifi = window<uint64_t, uint64_t>(WIFI, 0xFFFFFFFEull, 0, false, 64);
    for (uint64_t s = 0xFFFFFFFEull; s < 0x100000004ull; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(tls->next(s, 7, NORMAL), 1);
        EXPECT_EQ(tls->seqnum, s + 1);
        EXPECT_EQ(tls->extnum, 7u);
        EXPECT_EQ(wifi->next(s, s, NORMAL), 1);
        EXPECT_EQ(wifi->seqnum, s + 1);
    }
    EXPECT_EQ(received(wifi->print(false, 0)), (Positions{0, 1, 2, 3, 4, 5, 6}));
}

// Extensions on the sending side move once across the wrap they cross.
TEST(Qreplay, ScenarioExtensions) {
    auto srtp = window<uint16_t, uint32_t>(SRTP, 0xFFFF, 5, true, 64);
    EXPECT_EQ(srtp->next(0xFFFF, 5, NORMAL), 1);
    EXPECT_EQ(srtp->seqnum, 0);
    EXPECT_EQ(srtp->extnum, 6u);

    // A 32-bit number wrapping to 0 is a rollover for the window, whatever the
    // extension: the sender's window stays where it was.
    auto esp = window<uint32_t, uint32_t>(IPSEC, 0xFFFFFFFFu, 2, true, 64);
    EXPECT_EQ(esp->next(0xFFFFFFFFu, 2, NORMAL), 1);
    EXPECT_EQ(esp->seqnum, 0xFFFFFFFFu);
    EXPECT_EQ(esp->extnum, 2u);

    // ROLLOVER on SRTP puts the sequence number 1 to 5 below the wrap.
    qrand twin(3);
    auto s2 = window<uint16_t, uint32_t>(SRTP, 0x0010, 1, true, 64, {}, seeded(3));
    const int k = s2->next(0x0010, 1, ROLLOVER);
    EXPECT_EQ(uint16_t(0x0010 + k), 0xFFFF - twin.get_int("1..5"));
}

TEST(Qreplay, Print) {
    auto w8 = window<uint32_t, uint32_t>(IPSEC, 1, 0, false, 8);
    EXPECT_EQ(w8->print(false, 0), "00000001");
    auto w0 = window<uint32_t, uint32_t>(IPSEC, 1, 0, false, 0);
    EXPECT_EQ(w0->print(true, 3), "\n   ");
    EXPECT_EQ(w0->print(false, 3), "");

    auto w = window<uint32_t, uint32_t>(IPSEC, 100, 0, false, 32);
    uint32_t x = 0;
    ASSERT_EQ(w->antireplay(70, x), 0);  // position 30
    ASSERT_EQ(w->antireplay(99, x), 0);  // position 1
    const std::string D = "  " + std::string(97, '-') + "\n";
    const std::string want =
        "\n"
        "                               Anti-replay window (size=32)\n" +
        D +
        "  | 23  22  21  20  19  18  17  16  15  14  13  12  11  10  9   8   7   6   5   4   3   2   1   C "
        "|\n"
        "  | *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   u "
        "|\n"
        "  | P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   r "
        "|\n"
        "  | r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r "
        "|\n"
        "  | e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e "
        "|\n"
        "  | v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   n "
        "|\n"
        "  | i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   t "
        "|\n"
        "  | o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   | "
        "|\n"
        "  | u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   | "
        "|\n"
        "  | s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   V "
        "|\n" +
        D +
        "  | oldest                                     <-----                                 most recent "
        "|\n" +
        D +
        "  | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 1 | 1 | "
        "* 0\n" +
        D +
        "  | X | X | X | X | X | X | X | X | X | X | X | X | X | X | X | X | 0 | 1 | 0 | 0 | 0 | 0 | 0 | 0 | "
        "* 24\n" +
        D;
    EXPECT_EQ(w->print(true, 2), want);
    EXPECT_EQ(w->print(false, 0), "01000000000000000000000000000011");

    // A width that fills its rows exactly: two rows, the text ends with the ruler.
    const std::string p48 = window<uint32_t, uint32_t>(IPSEC, 1, 0, false, 48)->print(true, 1);
    EXPECT_NE(p48.find(" * 24\n " + std::string(97, '-') + "\n"), std::string::npos);
    EXPECT_EQ(p48.find(" * 48"), std::string::npos);
    EXPECT_EQ(p48.size() - p48.rfind(" * 24\n"), std::string(" * 24\n ").size() + 98);
}
