// Standard error muted per thread: a muted thread's lines go nowhere, every
// other thread's lines pass whole, also while they write at the same time and
// while a capture hands std::cerr other buffers; a buffer handed in later is
// muted only behind in_front_of().
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qstderr.h"
#include "stderr_capture.h"

using Quorvex::qstderr::muted;

namespace {

size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(Qstderr, AMutedThreadIsSilentWhileAnotherThreadsLinesAllPass) {
    constexpr int lines = 500;
    const std::string err = qvtest::stderr_of([] {
        std::thread quiet([] {
            muted m;
            EXPECT_TRUE(Quorvex::qstderr::here());
            for (int i = 0; i < lines; ++i) std::cerr << "muted line " << i << std::endl;
        });
        std::thread loud([] {
            EXPECT_FALSE(Quorvex::qstderr::here());
            for (int i = 0; i < lines; ++i) std::cerr << "open line " << i << std::endl;
        });
        quiet.join();
        loud.join();
    });
    EXPECT_EQ(count_of(err, "muted line"), 0u);
    EXPECT_EQ(count_of(err, "open line "), size_t{lines});
    for (int i = 0; i < lines; ++i)
        EXPECT_NE(err.find("open line " + std::to_string(i) + "\n"), std::string::npos) << i;
}

TEST(Qstderr, MutesNestAndEnd) {
    const std::string err = qvtest::stderr_of([] {
        {
            muted outer;
            {
                muted inner;
                std::cerr << "inner" << std::endl;
            }
            std::cerr << "outer" << std::endl;
        }
        EXPECT_FALSE(Quorvex::qstderr::here());
        std::cerr << "after" << std::endl;
    });
    EXPECT_EQ(err, "after\n");
}

// What std::cerr holds from start-up drops a muted thread's lines; a buffer
// handed to std::cerr later is not muted unless it is handed behind
// in_front_of(). Giving back the start-up buffer mutes again.
TEST(Qstderr, ABufferHandedLaterIsMutedOnlyBehindInFrontOf) {
    const std::string err = qvtest::stderr_of([] {
        std::ostringstream plain, behind;
        std::streambuf* const start = std::cerr.rdbuf(plain.rdbuf());
        {
            muted m;
            std::cerr << "plain muted" << std::endl;
            std::cerr.rdbuf(Quorvex::qstderr::in_front_of(behind.rdbuf()));
            std::cerr << "behind muted" << std::endl;
            std::cerr.rdbuf(start);
            std::cerr << "start muted" << std::endl;
        }
        std::cerr.rdbuf(Quorvex::qstderr::in_front_of(behind.rdbuf()));
        std::cerr << "behind open" << std::endl;
        std::cerr.rdbuf(start);
        EXPECT_EQ(plain.str(), "plain muted\n");
        EXPECT_EQ(behind.str(), "behind open\n");
    });
    EXPECT_EQ(err, "");
}

// A capture that swaps std::cerr's buffer while a muted and an open thread
// write and a third one mutes (every access to std::cerr under the capture's
// own lock, as a capture must): a mute touches std::cerr nowhere, so the
// thread sanitizer has nothing to report, every open line lands exactly once,
// and a muted line only in a plain buffer handed in while it wrote.
TEST(Qstderr, SwappingTheBufferWhileOtherThreadsWriteStaysDefined) {
    constexpr int lines = 300, swaps = 150;
    std::mutex lock;
    std::vector<std::unique_ptr<std::stringbuf>> plain, behind;
    std::atomic<bool> done{false};
    std::atomic<int> written{0};
    const std::string err = qvtest::stderr_of([&] {
        std::thread quiet([&] {
            muted m;
            for (int i = 0; i < lines; ++i) {
                std::lock_guard<std::mutex> hold(lock);
                std::cerr << "muted line " << i << std::endl;
            }
        });
        // Mutes without writing, as a thread that runs quiet work does.
        std::thread muter([&] {
            while (!done) {
                muted m;
                std::this_thread::yield();
            }
        });
        std::thread loud([&] {
            for (int i = 0; i < lines; ++i) {
                std::lock_guard<std::mutex> hold(lock);
                std::cerr << "open line " << i << std::endl;
                ++written;
            }
        });
        std::streambuf* start = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock);
            start = std::cerr.rdbuf();
        }
        for (int k = 0; k < swaps; ++k) {
            // Every buffer a new one: each is a buffer std::cerr has not held before.
            std::streambuf* next = start;
            if (k % 3 == 0) {
                plain.push_back(std::make_unique<std::stringbuf>());
                next = plain.back().get();
            } else if (k % 3 == 1) {
                behind.push_back(std::make_unique<std::stringbuf>());
                next = Quorvex::qstderr::in_front_of(behind.back().get());
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                std::cerr.rdbuf(next);
            }
            // Each buffer written through before the next.
            for (const int seen = written; written == seen && written < lines;) std::this_thread::yield();
        }
        quiet.join();
        loud.join();
        done = true;
        muter.join();
        std::cerr.rdbuf(start);
    });
    std::string all = err;
    for (const auto& b : behind) {
        EXPECT_EQ(count_of(b->str(), "muted line"), 0u);
        all += b->str();
    }
    for (const auto& b : plain) all += b->str();
    EXPECT_EQ(err.find("ThreadSanitizer"), std::string::npos) << err;
    EXPECT_EQ(count_of(err, "muted line"), 0u);
    EXPECT_EQ(count_of(all, "open line "), size_t{lines});
    for (int i = 0; i < lines; ++i)
        EXPECT_EQ(count_of(all, "open line " + std::to_string(i) + "\n"), 1u) << i;
}
