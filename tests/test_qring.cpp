// Rings: slot layouts as golden bytes, the N + 1 positions and wrap-around,
// empty and full rings, pop by name, and one producer against four consumers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qring.h"
#include "vectors.h"

using namespace Quorvex::InterfaceVx;
using qvtest::from_hex;
using qvtest::to_hex;

namespace {

// Ring memory of exactly (N + 1) slots, so that a sanitizer sees any access
// past it.
template <typename T>
struct ring_over_memory {
    // The fill byte marks slots no push has written, so tests can tell written bytes from
    // untouched ones. memsize(n) covers n + 1 slots; for example, memsize(2) for ringin is 3 × 40
    // = 120 bytes.
    explicit ring_over_memory(uint32_t n, uint8_t fill = 0)
        : mem(qring<T>::memsize(n), fill), ring(addr(mem.data()), n) {}
    static uint64_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
    // This is the address of a position, computed in 64 bits. Tests compare it with get_wrptr()
    // and get_rdptr(), which report addresses rather than indices.
    uint64_t at(uint32_t position) const { return ring.base + uint64_t{position} * T::slot_size; }
    // These are the raw bytes of one position exactly as they sit in memory, whether or not a push
    // wrote them.
    std::string slot_hex(uint32_t position) const {
        return to_hex(mem.data() + position * T::slot_size, T::slot_size);
    }

    // mem is declared before ring so that it is built first: ring's constructor takes mem.data(),
    // and members are initialized in declaration order.
    std::vector<uint8_t> mem;
    qring<T> ring;
};

// Normalizes a golden string through from_hex and to_hex, so expected bytes can be written in
// groups and compared with slot_hex() output.
std::string hex(const std::string& spaced) { return to_hex(from_hex(spaced)); }

// Compares field by field, so a failure names the field that differs.
void expect_entry(const ringin& e, const ringin& want) {
    EXPECT_EQ(e.inaddr, want.inaddr);
    EXPECT_EQ(e.inlen, want.inlen);
    EXPECT_EQ(e.name, want.name);
    EXPECT_EQ(e.fwd, want.fwd);
    EXPECT_EQ(e.outaddr, want.outaddr);
    EXPECT_EQ(e.outlen, want.outlen);
}

}  // namespace

// ---------------------------------------------------------------- slot layouts

TEST(QringLayout, RingflowSlot) {
    ring_over_memory<ringflow> r(1);
    // A ringflow slot is 24 bytes: an 8-byte address and a 4-byte length, both most significant
    // byte first, then a 12-byte name field.
    ASSERT_TRUE(r.ring.push(ringflow(0x1000, 0x40, "abc")));
    // The bytes behind the name's NUL are written as zeros.
    EXPECT_EQ(r.slot_hex(0),
              hex("00 00 00 00 00 00 10 00  00 00 00 40  61 62 63 00 00 00 00 00 00 00 00 00"));
    ringflow f;
    ASSERT_TRUE(r.ring.pop(f));
    EXPECT_EQ(f.addr, 0x1000u);
    EXPECT_EQ(f.len, 0x40u);
    EXPECT_EQ(f.name, "abc");
}

TEST(QringLayout, SecinSlot) {
    ring_over_memory<secin> r(1);
    // A secin slot is 12 bytes: the address and length alone, each most significant byte first.
    ASSERT_TRUE(r.ring.push(secin(0x0102030405060708, 0x0A0B0C0D)));
    EXPECT_EQ(r.slot_hex(0), hex("01 02 03 04 05 06 07 08  0A 0B 0C 0D"));
    secin e;
    ASSERT_TRUE(r.ring.pop(e));
    EXPECT_EQ(e.addr, 0x0102030405060708u);
    EXPECT_EQ(e.len, 0x0A0B0C0Du);
}

// secout and ringout share one layout; a slot written by the device side pops
// with its three fields.
template <typename T>
void check_result_slot() {
    ring_over_memory<T> r(1);
    // A ring of one entry has two positions, so after this push the read position is 0 and the
    // write position is 1.
    ASSERT_TRUE(r.ring.push(T(0x1111, 0x2222, 0x3333)));  // moves the pointers past position 0
    const auto slot = from_hex("00 00 00 00 00 00 20 00  00 00 00 40  00 12 34 56");
    // Overwriting position 0 after the push plays the device side: pop must decode whatever bytes
    // are in the slot, not what was pushed. The status field 00 12 34 56 gives 0x123456.
    std::memcpy(r.mem.data(), slot.data(), slot.size());
    T e;
    ASSERT_TRUE(r.ring.pop(e));
    EXPECT_EQ(e.addr, 0x2000u);
    EXPECT_EQ(e.len, 64u);
    EXPECT_EQ(e.status, 0x123456u);

    // This lands at position 1. The 16-byte slot shows the address, length and status in that
    // order.
    ASSERT_TRUE(r.ring.push(T(0xA1A2A3A4A5A6A7A8, 0xB1B2B3B4, 0xC1C2C3C4)));
    EXPECT_EQ(r.slot_hex(1), hex("A1A2A3A4A5A6A7A8 B1B2B3B4 C1C2C3C4"));
}

TEST(QringLayout, SecoutSlot) { check_result_slot<secout>(); }
TEST(QringLayout, RingoutSlot) { check_result_slot<ringout>(); }

TEST(QringLayout, RinginSlot) {
    ring_over_memory<ringin> r(1);
    ASSERT_TRUE(r.ring.push(ringin(0x2000, 100, "flowA", 1, 0x3000, 120)));
    // A ringin slot is 40 bytes: address 8, input length 4, name 12, fwd 4, output address 8 and
    // output length 4.
    EXPECT_EQ(r.slot_hex(0), hex("00 00 00 00 00 00 20 00  00 00 00 64  66 6C 6F 77 41 00 00 00 00 00 00 00"
                                 "00 00 00 01  00 00 00 00 00 00 30 00  00 00 00 78"));
    ringin e;
    ASSERT_TRUE(r.ring.pop(e));
    expect_entry(e, ringin(0x2000, 100, "flowA", 1, 0x3000, 120));
}

TEST(QringLayout, NamesThatDoNotFitAreRefused) {
    ring_over_memory<ringin> r(2);
    // Twelve characters leave no room for the NUL, so the push throws instead of storing a
    // truncated name.
    ASSERT_TRUE(r.ring.push(ringin(1, 1, "elevenchars", 0, 2, 2)));  // 11 characters + NUL fill the field
    EXPECT_THROW(r.ring.push(ringin(1, 1, "twelve_chars", 0, 2, 2)), std::length_error);
    // An embedded NUL would end the name at the first character when read back, so this push is
    // refused as well.
    EXPECT_THROW(r.ring.push(ringin(1, 1, std::string("a\0b", 3), 0, 2, 2)), std::length_error);
    // The refused pushes leave the count and the write position where the one accepted push put
    // them.
    EXPECT_EQ(r.ring.held(), 1u);
    EXPECT_EQ(r.ring.get_wrptr(), r.at(1));
    ringin e;
    ASSERT_TRUE(r.ring.pop(e));
    EXPECT_EQ(e.name, "elevenchars");
}

TEST(QringLayout, NameWithoutNulIsReadWithinItsField) {
    // A device that fills the whole name field: the name is the 12 bytes, and
    // nothing behind the field is read.
    ring_over_memory<ringin> r(1);
    ASSERT_TRUE(r.ring.push(ringin(7, 8, "x", 1, 9, 10)));
    // The name field of a ringin slot starts at offset 12, after the address and length. The fwd
    // field at offset 24 is left alone.
    std::memset(r.mem.data() + 12, 'Z', 12);
    ringin e;
    ASSERT_TRUE(r.ring.pop(e));
    EXPECT_EQ(e.name, std::string(12, 'Z'));
    EXPECT_EQ(e.fwd, 1u);
}

// ---------------------------------------------------------------- positions

TEST(QringPositions, ThreeEntriesWrapAtPositionThree) {
    ring_over_memory<ringflow> r(3);
    auto& q = r.ring;
    // freecnt starts at n, not n + 1; the spare position keeps a full ring's write pointer off the
    // read pointer.
    EXPECT_EQ(q.freecnt.load(), 3u);
    ASSERT_TRUE(q.push(ringflow(1, 1, "f1")));
    EXPECT_EQ(q.get_wrptr(), r.at(1));
    ASSERT_TRUE(q.push(ringflow(2, 2, "f2")));
    ASSERT_TRUE(q.push(ringflow(3, 3, "f3")));
    EXPECT_EQ(q.get_wrptr(), r.at(3));
    EXPECT_EQ(q.freecnt.load(), 0u);
    EXPECT_TRUE(q.full());
    // The entry that would not fit must leave position 3, the spare slot, all zeros.
    EXPECT_FALSE(q.push(ringflow(4, 4, "f4")));  // full: refused, nothing written
    EXPECT_EQ(r.slot_hex(3), std::string(48, '0'));

    ringflow f;
    ASSERT_TRUE(q.pop(f));
    EXPECT_EQ(f.name, "f1");
    EXPECT_EQ(q.freecnt.load(), 1u);
    // Once f1 has left, the spare position moves to position 0, so f4 can use position 3 and the
    // write pointer wraps to base.
    ASSERT_TRUE(q.push(ringflow(4, 4, "f4")));  // position 3, bytes 72..95
    EXPECT_EQ(r.slot_hex(3), hex("0000000000000004 00000004 663400000000000000000000"));
    EXPECT_EQ(q.get_wrptr(), q.base);
    EXPECT_TRUE(q.get_wrapped());

    for (const char* want : {"f2", "f3", "f4"}) {
        ASSERT_TRUE(q.pop(f));
        EXPECT_EQ(f.name, want);
    }
    // The wrapped flag clears once the read pointer has also passed the end.
    EXPECT_EQ(q.get_rdptr(), q.base);  // followed the write pointer round
    EXPECT_FALSE(q.get_wrapped());
    EXPECT_TRUE(q.empty());
}

TEST(QringPositions, OneEntryAlternatesBetweenTwoPositions) {
    ring_over_memory<secin> r(1);
    secin e;
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(r.ring.push(secin(i, i)));
        EXPECT_FALSE(r.ring.push(secin(99, 99)));
        // Each push advances by one position modulo 2. For example, i = 0 writes position 0 and
        // leaves the pointer at position 1, and i = 1 brings it back to 0.
        EXPECT_EQ(r.ring.get_wrptr(), r.at((i + 1) % 2));
        ASSERT_TRUE(r.ring.pop(e));
        EXPECT_EQ(e.addr, i);
        EXPECT_EQ(r.ring.get_rdptr(), r.at((i + 1) % 2));
    }
}

TEST(QringPositions, InputRingOfTwoUsesThreeSlots) {
    ring_over_memory<ringin> r(2, 0xEE);
    ringin e;
    for (uint32_t i = 1; i <= 3; ++i) {
        // Entry i carries i in its address, so position p should end up holding p + 1 in the
        // address's lowest byte, byte p × 40 + 7.
        ASSERT_TRUE(r.ring.push(ringin(i, i, "p", 0, i, i)));
        if (i >= 2) {
            ASSERT_TRUE(r.ring.pop(e));
        }
    }
    // Positions 0, 1 and 2 hold the three entries (bytes 0..119), and the write
    // pointer is back at position 0.
    for (uint32_t pos = 0; pos < 3; ++pos) EXPECT_EQ(r.mem[pos * 40 + 7], pos + 1) << pos;
    EXPECT_EQ(r.ring.get_wrptr(), r.ring.base);
    EXPECT_TRUE(r.ring.get_wrapped());
}

TEST(QringPositions, EmptyPopReturnsZeroEntryAndChangesNothing) {
    ring_over_memory<ringin> r(2);
    ASSERT_TRUE(r.ring.push(ringin(1, 2, "a", 1, 3, 4)));
    ringin e;
    ASSERT_TRUE(r.ring.pop(e));
    const uint64_t rd = r.ring.get_rdptr();
    e = ringin(5, 6, "stale", 1, 7, 8);
    EXPECT_FALSE(r.ring.pop(e));
    // A failed pop also clears the stale contents of the output entry, so a caller cannot mistake
    // them for a new entry.
    expect_entry(e, ringin(0, 0, "", 0, 0, 0));
    EXPECT_EQ(r.ring.get_rdptr(), rd);
    EXPECT_EQ(r.ring.freecnt.load(), 2u);

    ring_over_memory<ringout> o(2);
    ringout res(1, 2, 3);
    // Status 0 is what an empty pop leaves, which is why the stress test never numbers an entry 0.
    EXPECT_FALSE(o.ring.pop(res));
    EXPECT_EQ(res.addr, 0u);
    EXPECT_EQ(res.len, 0u);
    EXPECT_EQ(res.status, 0u);
}

TEST(QringPositions, PointersThatDisagreeWithTheCountThrowAndLeaveTheRing) {
    // Pop by name can leave the read position on a slot that was never pushed
    // (here one prepared in memory): a following pop must not read past the
    // write pointer.
    ring_over_memory<ringflow> r(3);
    ringflow stale(9, 9, "old");
    // The slot is planted at position 2 (byte offset 2 × 24), the spot the write pointer will
    // reach after two pushes.
    stale.to_slot(r.mem.data() + 2 * 24);
    ASSERT_TRUE(r.ring.push(ringflow(1, 1, "f0")));
    ASSERT_TRUE(r.ring.push(ringflow(2, 2, "f1")));
    ringflow f;
    ASSERT_TRUE(r.ring.pop("old", f));
    EXPECT_EQ(r.ring.get_rdptr(), r.at(2));
    try {
        // The count still says two entries are held, but the read position already equals the
        // write position.
        r.ring.pop(f);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "In qring<ringflow>::pop(), read pointer passed write pointer");
    }
    // The throw leaves the count and the read position as they were before the call.
    EXPECT_EQ(r.ring.freecnt.load(), 1u);
    EXPECT_EQ(r.ring.get_rdptr(), r.at(2));
    EXPECT_TRUE(r.ring.push(ringflow(3, 3, "f2")));  // the lock was released
}

TEST(QringPositions, RingMemoryMustExist) {
    EXPECT_THROW(qring<ringin>(0, 4), std::invalid_argument);
    // The 5 × 40 bytes of this ring would run past the end of the address space, so the base is
    // refused.
    EXPECT_THROW(qring<ringin>(UINT64_MAX - 64, 4), std::invalid_argument);
    EXPECT_EQ(qring<ringin>::memsize(2), 120u);
    // The n + 1 would wrap to 0 in 32 bits; here the product comes out as 2^32 × 24.
    EXPECT_EQ(qring<ringflow>::memsize(0xFFFFFFFF), 0x100000000ull * 24);  // no 32-bit overflow
}

// ---------------------------------------------------------------- pop by name

TEST(QringByName, FoundStaysInTheRing) {
    ring_over_memory<ringflow> r(3);
    for (auto name : {"f0", "f1", "f2"}) ASSERT_TRUE(r.ring.push(ringflow(0x100, 0x10, name)));
    ringflow f;
    for (int i = 0; i < 2; ++i) {
        // Pop by name copies the entry out but does not free it. The read position moves to where
        // the entry was found, and freecnt stays 0, so a second lookup finds the same entry.
        ASSERT_TRUE(r.ring.pop("f1", f));
        EXPECT_EQ(f.name, "f1");
        EXPECT_EQ(f.addr, 0x100u);
        EXPECT_EQ(f.len, 0x10u);
        EXPECT_EQ(r.ring.get_rdptr(), r.at(1));
        EXPECT_EQ(r.ring.freecnt.load(), 0u);
    }
}

TEST(QringByName, NotFoundAfterOnePass) {
    // The 11- and 12-'x' names below probe the unwritten slots, whose whole name fields are 'x'
    // with no NUL.
    ring_over_memory<ringflow> r(3, 'x');  // unwritten slots hold no NUL at all
    ASSERT_TRUE(r.ring.push(ringflow(1, 1, "f0")));
    ASSERT_TRUE(r.ring.push(ringflow(2, 2, "f1")));
    ringflow f;
    ASSERT_TRUE(r.ring.pop("f1", f));
    // Each failed lookup must leave the output entry, the read position, the wrapped flag and the
    // count untouched.
    for (const std::string& name :
         {std::string("f9"), std::string("f"), std::string(11, 'x'), std::string(), std::string(12, 'x')}) {
        f = ringflow(5, 5, "keep");
        EXPECT_FALSE(r.ring.pop(name, f)) << name;
        EXPECT_EQ(f.name, "keep");
        EXPECT_EQ(r.ring.get_rdptr(), r.at(1));
        EXPECT_FALSE(r.ring.get_wrapped());
        EXPECT_EQ(r.ring.freecnt.load(), 1u);
    }
}

TEST(QringByName, SearchWrapsToPositionZero) {
    ring_over_memory<ringflow> r(3);
    for (auto name : {"f0", "f1", "f2"}) ASSERT_TRUE(r.ring.push(ringflow(0, 0, name)));
    ringflow f;
    ASSERT_TRUE(r.ring.pop("f2", f));
    EXPECT_EQ(r.ring.get_rdptr(), r.at(2));
    // The search runs at most once around all n + 1 positions, starting from the read position.
    ASSERT_TRUE(r.ring.pop("f0", f));  // visits positions 2, 3, then 0
    EXPECT_EQ(f.name, "f0");
    EXPECT_EQ(r.ring.get_rdptr(), r.ring.base);
    EXPECT_FALSE(r.ring.get_wrapped());
}

// ---------------------------------------------------------------- find by address

TEST(QringByAddress, FindsAHeldFlowAndChangesNothing) {
    ring_over_memory<ringflow> r(3);
    // Position 3 was never written: a descriptor address planted there is not
    // a flow of the ring.
    const auto planted = from_hex("00 00 00 00 00 00 50 00 00 00 00 08 7a 00");
    // Position 3 gets address 0x5000, length 8 and name "z". After three pushes it is the write
    // position, which holds no entry.
    std::memcpy(r.mem.data() + 3 * ringflow::slot_size, planted.data(), planted.size());
    const uint64_t addrs[] = {0x1000, 0x2000, 0x3000};
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(r.ring.push(ringflow(addrs[i], 0x40 + i, "f" + std::to_string(i))));
    ringflow f;
    ASSERT_TRUE(r.ring.pop("f0", f));  // read position on position 0
    const std::vector<uint8_t> before = r.mem;
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(r.ring.find(addrs[i], f));
        EXPECT_EQ(f.name, "f" + std::to_string(i));
        EXPECT_EQ(f.len, 0x40 + i);
    }
    // An address of no held entry is not found, even though position 3's bytes carry 0x5000.
    EXPECT_FALSE(r.ring.find(0x5000, f));
    // The address has to match exactly; being inside a held entry's range is not enough.
    EXPECT_FALSE(r.ring.find(0x2001, f));
    EXPECT_EQ(r.mem, before);
    EXPECT_EQ(r.ring.get_rdptr(), r.ring.base);
    EXPECT_EQ(r.ring.get_wrptr(), r.at(3));
    EXPECT_EQ(r.ring.held(), 3u);
}

TEST(QringByAddress, LooksOnlyBehindTheWritePositionAcrossTheWrap) {
    ring_over_memory<ringflow> r(2);
    ringflow f;
    ASSERT_TRUE(r.ring.push(ringflow(0x1000, 1, "a")));  // position 0
    ASSERT_TRUE(r.ring.push(ringflow(0x2000, 2, "b")));  // position 1
    ASSERT_TRUE(r.ring.pop(f));
    ASSERT_TRUE(r.ring.push(ringflow(0x3000, 3, "c")));  // position 2, then wraps
    ASSERT_TRUE(r.ring.pop(f));                          // b leaves; its slot keeps its bytes
    ASSERT_TRUE(r.ring.push(ringflow(0x4000, 4, "d")));  // position 0
    // Slot 1 still carries b's bytes after b was popped, but it lies outside the held span from
    // the read position to the write position.
    EXPECT_FALSE(r.ring.find(0x2000, f));
    EXPECT_FALSE(r.ring.find(0x1000, f));
    ASSERT_TRUE(r.ring.find(0x3000, f));
    EXPECT_EQ(f.name, "c");
    ASSERT_TRUE(r.ring.find(0x4000, f));
    EXPECT_EQ(f.name, "d");
    // An empty ring holds nothing to find.
    ASSERT_TRUE(r.ring.pop(f));
    ASSERT_TRUE(r.ring.pop(f));
    EXPECT_FALSE(r.ring.find(0x4000, f));
}

// ---------------------------------------------------------------- concurrency

// One producer feeds the input ring and drains the output ring; four responders
// move every input entry to the output ring. Small rings keep both full and
// wrapping most of the time. Nothing may be lost, duplicated or torn.
TEST(QringStress, OneProducerFourConsumers) {
    constexpr uint32_t total = 100000;
    constexpr int consumers = 4;
    // Seven and five entries are far fewer than the traffic, so both rings run full and wrap many
    // times.
    ring_over_memory<ringin> in(7);
    ring_over_memory<ringout> out(5);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> torn{0};
    std::vector<uint32_t> served(consumers, 0);

    // Every field of an entry is derived from its number i, so a consumer can detect a slot whose
    // fields come from different pushes.
    auto name_of = [](uint32_t i) { return "flow" + std::to_string(i % 13); };

    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back([&, c] {
            ringin e;
            while (true) {
                if (!in.ring.pop(e)) {
                    if (stop.load()) return;
                    std::this_thread::yield();
                    continue;
                }
                if (e.name != name_of(e.inaddr) || e.outaddr != uint64_t{e.inaddr} << 20 ||
                    e.inlen != e.inaddr || e.outlen != ~e.inlen || e.fwd != (e.inaddr & 1)) {
                    ++torn;
                }
                // The input length travels on as status, so the producer learns which entry came
                // back.
                ringout r(e.outaddr, e.outlen, e.inlen);
                while (!out.ring.push(r)) std::this_thread::yield();
                ++served[c];
            }
        });
    }

    // Indices run from 1 to total, so slot 0 is never counted.
    std::vector<uint8_t> seen(total + 1, 0);
    uint32_t next = 1, received = 0, duplicates = 0, wrong = 0;
    while (received < total) {
        bool progress = false;
        if (next <= total) {
            // Numbering starts at 1 because 0 is what an empty pop leaves in the status.
            ringin e(next, next, name_of(next), next & 1, uint64_t{next} << 20, ~next);
            // next advances only on a successful push, so a refused entry is retried on the next
            // turn.
            if (in.ring.push(e)) ++next, progress = true;
        }
        ringout r;
        // The output ring is drained completely each turn, which frees consumers that are waiting
        // for room to push.
        while (out.ring.pop(r)) {
            progress = true;
            ++received;
            const uint32_t i = r.status;
            if (i == 0 || i > total || r.addr != uint64_t{i} << 20 || r.len != ~i) {
                ++wrong;
                continue;
            }
            // This counts the receipt, and any second receipt of the same number is a duplicate.
            if (seen[i]++) ++duplicates;
        }
        if (!progress) std::this_thread::yield();
    }
    // stop is set only after every entry has come back, and consumers check it only after an empty
    // pop, so no entry is left in either ring.
    stop = true;
    for (auto& t : threads) t.join();

    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(duplicates, 0u);
    uint32_t missing = 0;
    for (uint32_t i = 1; i <= total; ++i) missing += seen[i] == 0;
    EXPECT_EQ(missing, 0u);
    uint32_t sum = 0;
    for (uint32_t s : served) sum += s;
    // Each consumer writes only its own served element, and the threads have been joined, so the
    // counts can be summed without races.
    EXPECT_EQ(sum, total);
    EXPECT_TRUE(in.ring.empty());
    EXPECT_TRUE(out.ring.empty());
}
