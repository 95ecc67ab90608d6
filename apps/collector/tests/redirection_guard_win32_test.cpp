// RedirectionGuard at the start of the Windows collector.
#include <gtest/gtest.h>

#include "redirection_guard.hpp"

using namespace collector;

// Under wine the collector runs elevated; whether wine takes the policy or
// not, the start goes on and says at most one line.
TEST(RedirectionGuardWin32, AnElevatedProcessAsksForTheGuard) {
    const RedirectionGuardStart start = start_redirection_guard();
    EXPECT_TRUE(start.elevated);
    if (const auto line = redirection_guard_notice(start)) {
        EXPECT_EQ(line->rfind("coletor: ", 0), 0u) << *line;
    }
}
