#pragma once
// A test that needs a program that may be missing (a Debian package's, or one
// of this build's): without it the test is skipped on a developer's machine,
// and fails in CI (CI=true), where scripts/setup.sh installed every program
// the tests start and the whole build was made.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace kx_testing {
inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}
}  // namespace kx_testing

#define KX_NEED_PROGRAM(present, what)                                                         \
    do {                                                                                       \
        if (!(present)) {                                                                      \
            if (::kx_testing::in_ci()) GTEST_FAIL() << (what) << " is missing (CI)";           \
            GTEST_SKIP() << (what) << " is missing";                                           \
        }                                                                                      \
    } while (0)
