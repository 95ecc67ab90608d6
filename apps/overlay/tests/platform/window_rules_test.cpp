#include "platform/window_rules.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace overlay {
namespace {

TEST(OverlayExStyle, ForcesTheOverlayBitsAndClickThroughOnDemand) {
    struct Case {
        std::uint64_t old;
        bool through;
        std::uint64_t want;
    };
    const Case cases[] = {
        {0, false, kExNoActivate | kExLayered | kExToolWindow},
        {0, true, kExNoActivate | kExLayered | kExToolWindow | kExTransparent},
        // An app window (the windowing layer's default) loses its task bar button.
        {kExAppWindow, false, kExNoActivate | kExLayered | kExToolWindow},
        // Already set bits are not counted twice; transparency is dropped when not asked.
        {kExNoActivate | kExLayered | kExToolWindow | kExTransparent, false, kExNoActivate | kExLayered | kExToolWindow},
        // Other bits (WS_EX_TOPMOST 0x8) stay; the upper half of the stored value is dropped.
        {0xFFFFFFFF00000008ull, true, 0x08 | kExNoActivate | kExLayered | kExToolWindow | kExTransparent},
        {0xFFFFFFFFull, false, 0xFFFFFFFFull & ~std::uint64_t(kExAppWindow | kExTransparent)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old);
        EXPECT_EQ(overlay_ex_style(c.old, c.through), c.want);
    }
}

TEST(ClickThroughFlags, OneFlagPerWindowUntilItIsDestroyed) {
    ClickThroughFlags flags;
    bool* a = flags.flag(10);
    EXPECT_FALSE(*a);
    bool* b = flags.flag(20);
    EXPECT_TRUE(flags.set(10, true));
    EXPECT_TRUE(*a);
    EXPECT_EQ(flags.flag(10), a);
    EXPECT_FALSE(flags.get(20));
    EXPECT_FALSE(flags.get(30));  // no entry made by reading
    EXPECT_EQ(flags.find(30), std::nullopt);
    EXPECT_EQ(flags.find(10), true);
    EXPECT_EQ(flags.size(), 2u);
    flags.remove(10);
    EXPECT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags.flag(20), b);  // the others keep their cells
    EXPECT_FALSE(flags.get(10));
}

TEST(ClickThroughFlags, SafeFromSeveralThreads) {
    ClickThroughFlags flags;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&flags, t] {
            for (int i = 0; i < 500; ++i) {
                flags.set(static_cast<WindowId>(t * 1000 + i % 7), i % 2 == 0);
                if (i % 5 == 0) flags.remove(static_cast<WindowId>(t * 1000 + i % 7));
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_LE(flags.size(), 28u);
}

TEST(MonitorTest, AWindowMeetsNoMonitorOnlyWhenItSharesNoArea) {
    const std::vector<PixelRect> screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    EXPECT_FALSE(meets_no_monitor({40, 440, 416, 60}, screens));
    EXPECT_FALSE(meets_no_monitor({-400, -50, 416, 60}, screens));  // a corner still shows
    EXPECT_FALSE(meets_no_monitor({3000, 1000, 416, 60}, screens));
    EXPECT_TRUE(meets_no_monitor({-416, 440, 416, 60}, screens));   // touches the edge only
    EXPECT_TRUE(meets_no_monitor({3200, 0, 10, 10}, screens));
    EXPECT_TRUE(meets_no_monitor({1920, 1024, 300, 100}, screens));  // below the smaller screen
    EXPECT_TRUE(meets_no_monitor({40, 440, 416, 60}, {}));
}

}  // namespace
}  // namespace overlay
