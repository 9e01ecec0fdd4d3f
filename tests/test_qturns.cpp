// A flow's turns: packets run in the order their tickets were taken, a
// withdrawn ticket holds nobody up, and a waiter whose owner stops gives up.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qturns.h"

using Quorvex::qturns;

TEST(Qturns, PacketsRunInTicketOrderWhicheverThreadHoldsThem) {
    // Eight threads hold one packet each, started in reverse issue order; two
    // packets are withdrawn without running. The others run in issue order.
    qturns turns;
    constexpr int kPackets = 8;
    for (int k = 0; k < kPackets; ++k) turns.take(0x1000 + k);
    const std::atomic<bool> go_on{true};
    std::mutex m;
    std::vector<int> ran;
    std::vector<std::thread> threads;
    for (int k = kPackets - 1; k >= 0; --k) {
        threads.emplace_back([&, k] {
            if (k == 2 || k == 5) {
                turns.release(0x1000 + k);  // answered without running
                return;
            }
            ASSERT_TRUE(turns.wait(0x1000 + k, go_on));
            {
                std::lock_guard<std::mutex> hold(m);
                ran.push_back(k);
            }
            turns.release(0x1000 + k);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 3, 4, 6, 7}));
    EXPECT_EQ(turns.pending(), 0u);
}

TEST(Qturns, AWaiterWhoseOwnerStopsGivesUpAndKeepsItsTicket) {
    qturns turns;
    turns.take(1);
    turns.take(2);
    std::atomic<bool> go_on{true};
    std::thread waiter([&] { EXPECT_FALSE(turns.wait(2, go_on)); });
    go_on.store(false);  // packet 1 never comes back: teardown ends the wait
    waiter.join();
    EXPECT_EQ(turns.pending(), 2u);
    turns.release(2);
    turns.release(1);
    EXPECT_EQ(turns.pending(), 0u);
}

TEST(Qturns, KeysWithoutATicketAndTicketsTakenTwice) {
    qturns turns;
    const std::atomic<bool> stopped{false};
    EXPECT_TRUE(turns.wait(9, stopped)) << "a packet without a ticket waits for nobody";
    turns.release(9);  // nothing to release
    turns.take(9);
    EXPECT_THROW(turns.take(9), std::invalid_argument);
    EXPECT_TRUE(turns.wait(9, stopped)) << "the oldest ticket's turn has come, stopped or not";
    turns.release(9);
    turns.take(9);  // the key is free again once released
    EXPECT_EQ(turns.pending(), 1u);
}
