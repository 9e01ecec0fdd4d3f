// Standard error muted per thread: a muted thread's lines go nowhere, every
// other thread's lines pass whole, also while they write at the same time,
// and a buffer handed to std::cerr later (a capture) is muted alike.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>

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

TEST(Qstderr, ABufferHandedToStandardErrorLaterIsMutedAlike) {
    std::ostringstream kept;
    std::streambuf* before = std::cerr.rdbuf(kept.rdbuf());
    {
        muted m;
        std::cerr << "dropped" << std::endl;
    }
    std::cerr << "kept" << std::endl;
    std::cerr.rdbuf(before);
    EXPECT_EQ(kept.str(), "kept\n");
}
