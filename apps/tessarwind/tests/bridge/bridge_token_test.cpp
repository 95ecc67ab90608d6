/*
 * Checks LaunchCodes against a clock the tests set themselves. A minted code has 64 characters and
 * can be redeemed at most once, and only before its lifetime ends. Only a string exactly equal to
 * a handed-out code is taken. Minting one code past kMaxLive live codes voids the oldest.
 */
#include <gtest/gtest.h>

#include <set>

#include "bridge/bridge_token.hpp"

namespace tessarwind::bridge {
namespace {

using namespace std::chrono_literals;
using Clock = LaunchCodes::Clock;

TEST(LaunchCodes, ACodeIsGoodOnceWithinItsLifetime) {
    const Clock::time_point t0{};  // the clock is the test's
    const struct {
        const char* what;
        std::chrono::milliseconds lifetime;
        std::chrono::milliseconds used_after;
        bool accepted;
    } cases[] = {
        {"at once", 30s, 0ms, true},
        {"just before the end", 30s, 29999ms, true},
        {"at the end", 30s, 30s, false},
        {"long after", 30s, 1h, false},
        {"no lifetime", 0ms, 0ms, false},
    };
    // The lifetime's end is exclusive: a use 29999 ms after minting is taken, one at 30 s is not,
    // and a zero lifetime refuses even a use at the minting instant.
    for (const auto& c : cases) {
        LaunchCodes codes(c.lifetime);
        auto code = codes.mint(t0);
        ASSERT_TRUE(code) << c.what;
        EXPECT_EQ(code->size(), 64u) << c.what;
        EXPECT_EQ(codes.redeem(*code, t0 + c.used_after), c.accepted) << c.what;
        // Whatever the first use gave, a second one gives nothing.
        EXPECT_FALSE(codes.redeem(*code, t0 + c.used_after)) << c.what;
    }
}

TEST(LaunchCodes, OnlyCodesHandedOutAreTaken) {
    LaunchCodes codes(30s);
    const Clock::time_point t0{};
    auto a = codes.mint(t0);
    auto b = codes.mint(t0 + 1s);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    // An empty string, a string of 64 '0' characters, a code one character short and a code one
    // character long are all refused, and these refusals do not spend a or b.
    for (const std::string& wrong : {std::string(), std::string(64, '0'), a->substr(0, 63), *a + "0"})
        EXPECT_FALSE(codes.redeem(wrong, t0 + 2s)) << wrong;
    // Either may be used first; each once.
    EXPECT_TRUE(codes.redeem(*b, t0 + 2s));
    EXPECT_TRUE(codes.redeem(*a, t0 + 2s));
    EXPECT_FALSE(codes.redeem(*a, t0 + 2s));
}

TEST(LaunchCodes, ANewCodeBeyondTheLiveOnesVoidsTheOldest) {
    LaunchCodes codes(30s);
    const Clock::time_point t0{};
    std::vector<std::string> made;
    // Mints kMaxLive + 1 codes at one instant, so the last pushes out the first; the set check
    // shows that every minted code differs from the others.
    for (std::size_t i = 0; i <= LaunchCodes::kMaxLive; ++i) {
        auto code = codes.mint(t0);
        ASSERT_TRUE(code) << i;
        made.push_back(std::move(*code));
    }
    EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), made.size());
    EXPECT_FALSE(codes.redeem(made.front(), t0));
    for (std::size_t i = 1; i < made.size(); ++i) EXPECT_TRUE(codes.redeem(made[i], t0)) << i;
}

}  // namespace
}  // namespace tessarwind::bridge
