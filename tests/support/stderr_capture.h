// Standard error captured around a piece of test code.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qvtest {

// What fn printed on standard error.
template <class Fn>
std::string stderr_of(Fn&& fn) {
    ::testing::internal::CaptureStderr();
    fn();
    return ::testing::internal::GetCapturedStderr();
}

// Standard error captured from construction until text(), for a stretch of
// test code that declares what the test looks at afterwards or may leave
// early (a failed ASSERT): the capture ends with the scope at the latest, so
// a later capture can start.
class stderr_capture {
public:
    stderr_capture() { ::testing::internal::CaptureStderr(); }
    ~stderr_capture() {
        if (open_) ::testing::internal::GetCapturedStderr();
    }
    stderr_capture(const stderr_capture&) = delete;
    stderr_capture& operator=(const stderr_capture&) = delete;

    // What was printed since construction; ends the capture.
    std::string text() {
        open_ = false;
        return ::testing::internal::GetCapturedStderr();
    }

private:
    bool open_ = true;
};

}  // namespace qvtest
