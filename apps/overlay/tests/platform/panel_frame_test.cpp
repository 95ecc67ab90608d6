/*
 * Checks the panel frame's arithmetic: opacity to alpha and fill colour, scale to corner radius
 * and margin, drag offsets, content size and when it counts as changed, and points to pixels.
 * Every conversion saturates at the ends of its range instead of wrapping, and NaN maps to zero
 * where tested. The fill test also runs each fill through the test blend to show that the
 * framebuffer ends up holding the same value. The drag and pixel tests pass the range in
 * explicitly, so the same functions serve the X11 coordinate bounds and the full int32 range.
 */
#include "platform/panel_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/gui_colour.hpp"
#include "framebuffer_blend.hpp"

namespace overlay {
namespace {

TEST(PanelFrame, AlphaAndFillInSinglePrecision) {
    struct Case {
        std::uint8_t opacidade, alpha;
        std::uint32_t fill;
    };
    // Rows with opacity 100 and 255 share alpha and fill, so values above 100 act like 100.
    const Case cases[] = {
        {0, 0, 0x00000000},    {20, 51, 0x03040533},   {30, 77, 0x0505074d},  {50, 128, 0x08090c80},
        {80, 204, 0x0d0e13cc}, {100, 255, 0x101218ff}, {255, 255, 0x101218ff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.opacidade));
        EXPECT_EQ(frame_alpha(c.opacidade), c.alpha);
        EXPECT_EQ(frame_fill(c.opacidade), c.fill);
    }
    // The same product in double precision falls on the other side of the half.
    EXPECT_EQ(std::lround(50 * 2.55), 127);
}

// The frame's fill, handed to the toolkit as a straight colour, comes out of
// the framebuffer as written at every opacity.
TEST(PanelFrame, FillComesOutOfTheFramebufferAsWritten) {
    for (int o = 0; o <= 100; ++o) {
        const std::uint32_t fill = frame_fill(static_cast<std::uint8_t>(o));
        // The low byte is the alpha, and fills with zero alpha are skipped.
        if (fill & 0xff) {
            EXPECT_EQ(fakes::blended(straight_colour(fill)), fill) << o;
        }
    }
}

TEST(PanelFrame, RadiusAndMarginFollowTheScale) {
    struct Case {
        float escala;
        std::uint8_t radius;
        std::int8_t margin;
    };
    // Halves round up, so 0.75 gives a radius of 4.5 → 5 and a margin of exactly 6. Scale 100
    // saturates the radius at 255 and the margin at 127, and scale -1 clamps the unsigned radius
    // to 0 while the signed margin keeps -8.
    const Case cases[] = {{1.0f, 6, 8}, {0.5f, 3, 4}, {0.75f, 5, 6}, {2.0f, 12, 16}, {100.0f, 255, 127}, {-1.0f, 0, -8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escala);
        EXPECT_EQ(frame_radius(c.escala), c.radius);
        EXPECT_EQ(frame_margin(c.escala), c.margin);
    }
    EXPECT_EQ(frame_radius(std::numeric_limits<float>::infinity()), 255);
    EXPECT_EQ(frame_margin(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(PanelFrame, DragMovesByTheCursorsWayWithinTheRange) {
    // The new origin is the origin plus how far the cursor moved since the press: 100 + (180 −
    // 150) = 130 and 200 + (190 − 210) = 180. The next case, 32000 + 5000, clamps to 32767, and
    // the int32 extremes clamp without overflowing.
    EXPECT_EQ(drag_position({100, 200}, {150, 210}, {180, 190}, kX11CoordMin, kX11CoordMax), (IVec2{130, 180}));
    EXPECT_EQ(drag_position({32000, -32000}, {0, 0}, {5000, -5000}, kX11CoordMin, kX11CoordMax),
              (IVec2{32767, -32768}));
    EXPECT_EQ(drag_position({INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, INT32_MIN, INT32_MAX),
              (IVec2{INT32_MAX, INT32_MIN}));
}

TEST(PanelFrame, SizeFollowsContentBeyondHalfAPoint) {
    // Width 416.2 rounds up to 417.
    EXPECT_EQ(content_size(416.2f, 59.0f), (Vec2{417, 59}));
    EXPECT_FALSE(size_differs({400.4f, 60}, {400, 60}));
    EXPECT_TRUE(size_differs({401, 60}, {400, 60}));
    // Changes are measured as a distance: 0.3 on both axes is about 0.42, which is under half a
    // point and not a change.
    EXPECT_FALSE(size_differs({400.3f, 60.3f}, {400, 60}));  // hypot 0.42
    EXPECT_TRUE(size_differs({400.4f, 60.4f}, {400, 60}));   // hypot 0.57
    EXPECT_TRUE(size_differs({16, 16}, {0, 0}));
}

TEST(PanelFrame, PointsToPixelsSaturate) {
    EXPECT_EQ(to_pixels(40, 1.0f, kX11CoordMin, kX11CoordMax), 40);
    EXPECT_EQ(to_pixels(40, 1.5f, kX11CoordMin, kX11CoordMax), 60);
    EXPECT_EQ(to_pixels(-0.5f, 1.0f, kX11CoordMin, kX11CoordMax), -1);  // half away from zero
    EXPECT_EQ(to_pixels(1e30f, 1.0f, kX11CoordMin, kX11CoordMax), kX11CoordMax);
    EXPECT_EQ(to_pixels(-1e30f, 2.0f, kX11CoordMin, kX11CoordMax), kX11CoordMin);
    EXPECT_EQ(to_pixels(std::numeric_limits<float>::infinity(), 1.0f, INT32_MIN, INT32_MAX), INT32_MAX);
    EXPECT_EQ(to_pixels(std::numeric_limits<float>::quiet_NaN(), 1.0f, kX11CoordMin, kX11CoordMax), 0);
    // 3e9 is beyond int32 and saturates to INT32_MAX.
    EXPECT_EQ(to_pixels(3e9f, 1.0f, INT32_MIN, INT32_MAX), INT32_MAX);
}

}  // namespace
}  // namespace overlay
