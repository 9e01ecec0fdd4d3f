// Standard error muted per thread: a muted thread's lines go nowhere, every
// other thread's lines pass whole, also while they write at the same time and
// while a capture hands std::cerr other buffers; a buffer handed in later is
// muted only behind in_front_of().
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <map>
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
// own lock, as a capture must). Each writer notes, under that lock, the buffer
// std::cerr holds as it writes each line: it is always one the capture handed
// in (a mute never hands std::cerr another buffer), and every buffer holds
// exactly the lines written to it, whole and in the order written: each open
// line, and a muted line only in a plain buffer (not behind in_front_of, nor
// in the start-up one). The thread-sanitized run of the concurrency tests
// (`make test-tsan`) checks besides that a mute touches std::cerr nowhere.
TEST(Qstderr, SwappingTheBufferWhileOtherThreadsWriteStaysDefined) {
    constexpr int lines = 300, swaps = 150;
    std::mutex lock;
    std::vector<std::unique_ptr<std::stringbuf>> plain, behind;
    struct line {
        std::streambuf* to;  // what std::cerr held
        bool muted;
        std::string text;
    };
    std::vector<line> written_lines;  // in the order written, under the lock
    std::atomic<bool> done{false};
    std::atomic<int> written{0}, mutes{0};
    std::map<std::streambuf*, std::stringbuf*> handed;  // what the capture handed in, and where it writes
    std::streambuf* start = nullptr;
    auto write = [&](bool is_muted, int i) {
        std::lock_guard<std::mutex> hold(lock);
        const std::string text = std::string(is_muted ? "muted" : "open") + " line " + std::to_string(i) + "\n";
        written_lines.push_back({std::cerr.rdbuf(), is_muted, text});
        std::cerr << text << std::flush;
    };
    const std::string err = qvtest::stderr_of([&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            start = std::cerr.rdbuf();
            handed[start] = nullptr;
        }
        std::thread quiet([&] {
            muted m;
            for (int i = 0; i < lines; ++i) write(true, i);
        });
        // Mutes without writing, as a thread that runs quiet work does.
        std::thread muter([&] {
            while (!done) {
                {
                    muted m;
                    std::this_thread::yield();
                }
                ++mutes;
            }
        });
        std::thread loud([&] {
            for (int i = 0; i < lines; ++i) {
                write(false, i);
                ++written;
            }
        });
        for (int k = 0; k < swaps; ++k) {
            // Every buffer a new one: each is a buffer std::cerr has not held before.
            std::streambuf* next = start;
            if (k % 3 == 0) {
                plain.push_back(std::make_unique<std::stringbuf>());
                next = plain.back().get();
                handed[next] = plain.back().get();
            } else if (k % 3 == 1) {
                behind.push_back(std::make_unique<std::stringbuf>());
                next = Quorvex::qstderr::in_front_of(behind.back().get());
                handed[next] = behind.back().get();
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                std::cerr.rdbuf(next);
            }
            // Each buffer written through, and muted over, before the next.
            for (const int seen = written, muted_before = mutes; (written == seen && written < lines) ||
                                                                  mutes < muted_before + 2;)
                std::this_thread::yield();
        }
        quiet.join();
        loud.join();
        done = true;
        muter.join();
        std::cerr.rdbuf(start);
    });
    // What each buffer must hold: the lines written to it (to the buffer
    // behind it), a muted one only where the buffer is plain.
    std::map<std::stringbuf*, std::string> expected;
    std::string expected_err;
    for (const line& l : written_lines) {
        const auto to = handed.find(l.to);
        ASSERT_NE(to, handed.end()) << "std::cerr held a buffer the capture never handed it, for " << l.text;
        const bool plain_buffer = l.to == to->second;
        if (l.muted && !plain_buffer) continue;
        (to->second ? expected[to->second] : expected_err) += l.text;
    }
    EXPECT_EQ(written_lines.size(), size_t{2 * lines});
    EXPECT_EQ(err, expected_err);
    for (const auto& b : plain) EXPECT_EQ(b->str(), expected[b.get()]);
    for (const auto& b : behind) EXPECT_EQ(b->str(), expected[b.get()]);
}
