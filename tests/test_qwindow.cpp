// Anti-replay frame of the windowed engines: the window on a record (a fresh
// one written back), the injected condition of the sending side with the draws
// it takes, and the receiving side's verdicts for what the sender numbered.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drawcount.h"
#include "qwindow.h"
#include "stderr_capture.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;
using window32 = qwindow<uint32_t, uint32_t>;

bytes make(std::vector<uint8_t> v) { return bytes(v.data(), uint32_t(v.size()), BIG); }

// A record with the four window fields and nothing else.
struct record {
    uint32_t number = 0, extension = 0, bits = 0;
    bytes bitmap;
    template <class T>
    T get_field(field_t f);
    template <class T>
    void set_field(field_t f, T v);
};
template <>
uint32_t record::get_field<uint32_t>(field_t f) {
    return f == PN ? number : f == XPN ? extension : bits;
}
template <>
bytes record::get_field<bytes>(field_t) {
    return bitmap;
}
template <>
void record::set_field<bytes>(field_t, bytes v) {
    bitmap = v;
}

const window_fields fields{PN, XPN, ARLEN, ARWIN};

}  // namespace

TEST(Qwindow, WindowOnARecordWritesAFreshBitmapBack) {
    struct row {
        uint32_t bits;
        bytes given, stored;
    };
    const row rows[] = {
        {64, {}, make({0, 0, 0, 0, 0, 0, 0, 1})},
        {65, {}, make({0, 0, 0, 0, 0, 0, 0, 0, 1})},
        {0, {}, {}},
        // A record that already holds a window keeps it as it is.
        {32, make({0x80, 0, 0, 3}), make({0x80, 0, 0, 3})},
        {16, make({1, 2, 3}), make({1, 2, 3})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.bits);
        record rec;
        rec.number = 100;
        rec.bits = r.bits;
        rec.bitmap = r.given;
        auto rand = std::make_shared<qrand>(3);
        auto w = window32::on_record(rand, MACSEC, rec, fields, false);
        EXPECT_EQ(rec.bitmap, r.stored);
        EXPECT_EQ(w->draws(), r.bits != 0);
        EXPECT_EQ(w->top(), 100u);
        EXPECT_TRUE(qvtest::advanced_by(*rand, 3, 0));
    }
}

// A list without a colon is one name and takes no random number; a list draws
// one name, and only the conditions that need amounts draw more.
TEST(Qwindow, ASingleNameDrawsNothing) {
    struct row {
        const char* name;
        replay_t condition;
        uint32_t low, high;  // the one amount the condition draws (none when high is 0)
    };
    const row rows[] = {{"NORMAL", NORMAL, 0, 0}, {"REPLAY", REPLAY, 1, 32}, {"SHIFT", SHIFT, 1, 31}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto rand = std::make_shared<qrand>(11);
        window32 w(rand, MACSEC, 40, 0, false, 64, bytes());
        qvtest::refdraws ref(11);
        if (r.high) ref.range(r.low, r.high);
        EXPECT_EQ(w.inject(r.name, 40, 0, "test").condition, r.condition);
        EXPECT_TRUE(qvtest::advanced_by(*rand, 11, ref.count()));
    }
    auto rand = std::make_shared<qrand>(11);
    window32 w(rand, MACSEC, 40, 0, false, 64, bytes());
    qvtest::refdraws ref(11);
    const std::string name = ref.pick("NORMAL:SHIFT");
    const auto c = w.inject("NORMAL:SHIFT", 40, 0, "test");
    if (name == "SHIFT") ref.range(1, 31);
    EXPECT_EQ(c.condition, name == "SHIFT" ? SHIFT : NORMAL);
    EXPECT_TRUE(qvtest::advanced_by(*rand, 11, ref.count()));
}

// The conditions whose verdict is fixed: a number behind the window is late, one
// that was received is a replay, the plain ones are accepted.
TEST(Qwindow, InjectedConditionsCarryTheReceiversVerdict) {
    const std::map<std::string, uint32_t> expected = {
        {"NORMAL", 0}, {"SHIFT", 0}, {"LATE", 1}, {"REPLAY", 2}};
    for (const auto& [name, error] : expected) {
        for (uint64_t seed : {1, 2, 3}) {
            SCOPED_TRACE(name + " seed " + std::to_string(seed));
            auto rand = std::make_shared<qrand>(seed);
            window32 sender(rand, MACSEC, 1000, 0, false, 64, bytes());
            window32 receiver(rand, MACSEC, 1000, 0, false, 64, bytes());
            uint32_t number = 1000;
            for (int i = 0; i < 5; ++i) {
                const auto c = sender.inject("NORMAL", number, 0, "test");
                uint32_t x = 0;
                ASSERT_EQ(receiver.check(c.number, x), 0u);
                receiver.commit(c.number, x);
                number = c.number;
            }
            const auto c = sender.inject(name, number, 0, "test");
            EXPECT_EQ(c.error, error);
            uint32_t x = 0;
            EXPECT_EQ(receiver.check(c.number, x), error);
        }
    }
}

// Over long mixed runs, with and without the extension, near the top of the
// range and across it: what the sender says of each number is exactly what a
// receiver that got the same packets reports, and the receiver's window follows
// the sender's.
TEST(Qwindow, SenderAndReceiverAgreeOnEveryNumber) {
    struct start {
        uint32_t number, extension;
        bool extended;
        uint32_t bits;
    };
    const start starts[] = {{1000, 0, false, 64},
                            {0xFFFFFFF0u, 7, true, 32},
                            {200, 3, true, 128},
                            {50, 0, false, 13},
                            {0xFEFFFFF0u, 0, false, 64}};
    const std::string all = "NORMAL:SHIFT:WINDOW:REPLAY:LATE:ROLLOVER:ROLLUNDER";
    for (const start& s : starts) {
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::to_string(s.number) + " seed " + std::to_string(seed));
            auto rand = std::make_shared<qrand>(seed);
            window32 sender(rand, MACSEC, s.number, s.extension, s.extended, s.bits, bytes());
            window32 receiver(rand, MACSEC, s.number, s.extension, s.extended, s.bits, bytes());
            uint32_t number = s.number, extension = s.extension;
            for (int i = 0; i < 60; ++i) {
                const auto c = sender.inject(i % 3 ? all : "NORMAL", number, extension, "test");
                uint32_t x = extension;
                const uint32_t verdict = receiver.check(c.number, x);
                ASSERT_EQ(verdict, c.error) << EnumString<replay_t>::From(c.condition);
                if (verdict == 0) receiver.commit(c.number, x);
                // The sender's record follows the accepted numbers that grew.
                const bool grew = s.extended ? (uint64_t(c.extension) << 32 | c.number) >
                                                   (uint64_t(extension) << 32 | number)
                                             : c.number > number;
                if (c.error == 0 && grew) number = c.number, extension = c.extension;
                ASSERT_EQ(receiver.bitmap(), sender.bitmap());
                ASSERT_EQ(receiver.top(), sender.top());
            }
        }
    }
}

TEST(Qwindow, AWordThatIsNoConditionIsNumberedPlainly) {
    auto rand = std::make_shared<qrand>(5);
    window32 w(rand, MACSEC, 9, 0, false, 32, bytes());
    qvtest::stderr_capture captured;
    const auto c = w.inject("FOO", 9, 0, "qmacsec::encap_packet()");
    const std::string err = captured.text();
    EXPECT_EQ(err, "In qmacsec::encap_packet(), unknown replay scenario \"FOO\", NORMAL used\n");
    EXPECT_EQ(c.condition, NORMAL);
    EXPECT_EQ(c.number, 10u);
    EXPECT_EQ(c.error, 0u);
}

// check leaves the window alone; only commit moves it.
TEST(Qwindow, CheckThenCommit) {
    auto rand = std::make_shared<qrand>(5);
    window32 w(rand, MACSEC, 9, 0, false, 32, bytes());
    uint32_t x = 0;
    EXPECT_EQ(w.check(12, x), 0u);
    EXPECT_EQ(w.top(), 9u);
    EXPECT_EQ(w.bitmap(), make({0, 0, 0, 1}));
    w.commit(12, x);
    EXPECT_EQ(w.top(), 12u);
    EXPECT_EQ(w.bitmap(), make({0, 0, 0, 9}));
    EXPECT_EQ(w.check(12, x), 2u);
    EXPECT_EQ(w.check(9, x), 2u);
    EXPECT_EQ(w.check(10, x), 0u);
}
