#pragma once
// Standard error captured for the life of a scope. GoogleTest holds one
// capture at a time and ends the whole program when a second one begins:
// a test that leaves through a failed ASSERT with its capture open would
// take every later capturing test with it. This one ends on every way out.
#include <string>

#include <gtest/gtest.h>

namespace kx_testing {

class CapturedStderr {
public:
    CapturedStderr() { ::testing::internal::CaptureStderr(); }
    ~CapturedStderr() {
        if (!taken_) (void)::testing::internal::GetCapturedStderr();
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // What was written since the capture began; ends it.
    std::string take() {
        taken_ = true;
        return ::testing::internal::GetCapturedStderr();
    }

private:
    bool taken_ = false;
};

}  // namespace kx_testing
