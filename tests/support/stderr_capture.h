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

}  // namespace qvtest
