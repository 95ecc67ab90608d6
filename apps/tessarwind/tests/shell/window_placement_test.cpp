// The app window's placement at the monitor's scale: the browser reads it in
// device-independent pixels, the work area comes in physical ones.
#include "shell/window_placement.hpp"

#include <gtest/gtest.h>

namespace tessarwind {
namespace {

// The window asks for 1280 by 800 device-independent pixels, centred and shrunk to fit the work
// area converted at dpi/96. With the taskbar on the left at 150 %, the area spans 48 to about 1707
// units, so x is 48 plus (1659 − 1280) / 2, truncated to 237.
TEST(WindowPlacement, CentredInTheWorkAreaAtEveryScale) {
    const struct {
        const char* what;
        PixelRect area;
        unsigned dpi;
        WindowPlacement placement;
    } cases[] = {
        {"1080p at 100 %", {0, 0, 1920, 1040}, 96, {320, 120, 1280, 800}},
        {"1080p at 125 %", {0, 0, 1920, 1032}, 120, {128, 12, 1280, 800}},
        {"1080p at 150 %: clamped to the height", {0, 0, 1920, 1020}, 144, {0, 0, 1280, 680}},
        {"1080p at 200 %: clamped both ways", {0, 0, 1920, 1000}, 192, {0, 0, 960, 500}},
        {"4K at 150 %", {0, 0, 3840, 2100}, 144, {640, 300, 1280, 800}},
        {"4K at 200 %", {0, 0, 3840, 2080}, 192, {320, 120, 1280, 800}},
        {"a small screen at 100 %", {0, 0, 1024, 728}, 96, {0, 0, 1024, 728}},
        {"the taskbar on the left at 150 %", {72, 0, 2560, 1440}, 144, {237, 80, 1280, 800}},
        {"the taskbar at the top at 125 % (rounded inwards)", {0, 61, 1920, 1080}, 120, {128, 56, 1280, 800}},
        {"an unknown scale counts as 100 %", {0, 0, 1920, 1040}, 0, {320, 120, 1280, 800}},
        {"an empty work area", {0, 0, 0, 0}, 96, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const WindowPlacement p = centred_placement(c.area, c.dpi, 1280, 800);
        EXPECT_EQ(p.x, c.placement.x) << c.what;
        EXPECT_EQ(p.y, c.placement.y) << c.what;
        EXPECT_EQ(p.width, c.placement.width) << c.what;
        EXPECT_EQ(p.height, c.placement.height) << c.what;
        // The window, back in physical pixels, lies inside the work area.
        const unsigned dpi = c.dpi == 0 ? 96 : c.dpi;
        // Converting back multiplies by the scale before dividing, in long, and takes 96 for a
        // zero dpi as the unknown-scale case expects. At 125 % the 1080p case maps y 12 to 15 and
        // the right edge 1408 to 1760, both inside the area.
        EXPECT_GE(p.x * long(dpi) / 96, c.area.left) << c.what;
        EXPECT_GE(p.y * long(dpi) / 96, c.area.top) << c.what;
        EXPECT_LE((p.x + p.width) * long(dpi) / 96, c.area.right) << c.what;
        EXPECT_LE((p.y + p.height) * long(dpi) / 96, c.area.bottom) << c.what;
    }
}

}  // namespace
}  // namespace tessarwind
