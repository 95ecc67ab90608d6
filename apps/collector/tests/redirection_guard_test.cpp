// The line an elevated collector prints, once, where the system does not
// take RedirectionGuard.
#include <gtest/gtest.h>

#include "redirection_guard.hpp"
#include "support/io_error.hpp"

using namespace collector;

TEST(RedirectionGuard, OnlyAnElevatedRunThatLacksTheGuardSaysSo) {
    struct Case {
        const char* what;
        RedirectionGuardStart start;
        bool says;
    };
    const Case cases[] = {
        {"elevated, taken", {true, 0}, false},
        {"elevated, refused", {true, 87}, true},
        {"not elevated, not asked", {false, 0}, false},
        {"not elevated, an error left over", {false, 87}, false},
    };
    for (const Case& c : cases) {
        const auto line = redirection_guard_notice(c.start);
        EXPECT_EQ(line.has_value(), c.says) << c.what;
        if (line) {
            EXPECT_EQ(*line,
                      "coletor: este Windows não oferece a proteção contra junções criadas por usuários "
                      "(RedirectionGuard): " +
                          support::IoError::from_system(87).display() + "; seguindo sem ela")
                << c.what;
        }
    }
}
