/*
 * Checks the colour conversions: straight_colour turns a premultiplied 0xRRGGBBAA value into
 * straight Rgba8, and gui_colour packs the result with red in the low byte and alpha in the high
 * one. The fake blend round-trips the straight colour back to the premultiplied value.
 */
#include "core/gui_colour.hpp"

#include <gtest/gtest.h>

#include "framebuffer_blend.hpp"

namespace overlay {
namespace {

using fakes::blended;

TEST(GuiColour, PremultipliedColoursComeOutOfTheFramebufferAsWritten) {
    struct Case {
        std::uint32_t premultiplied;
        Rgba8 straight;
    };
    // Each channel is scaled by 255/alpha and rounded. For 0x3370b0cc, alpha 204: 0x33 = 51 gives
    // 51*255/204 = 63.75, which rounds to 64; 112 gives 140; 176 gives 220.
    const Case cases[] = {
        {0xffffffff, {255, 255, 255, 255}}, {0xa0a0a0ff, {160, 160, 160, 255}}, {0x3370b0cc, {64, 140, 220, 204}},
        {0x484858cc, {90, 90, 110, 204}},   {0x0d0e13cc, {16, 18, 24, 204}},    {0x00000000, {0, 0, 0, 0}},
        {0x80808000, {0, 0, 0, 0}},  // not premultiplied at all: nothing shows
        {0xff000080, {255, 0, 0, 128}},  // a channel above its alpha is cut at 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.premultiplied);
        EXPECT_EQ(straight_colour(c.premultiplied), c.straight);
        // The round trip is skipped where the straight colour cannot give the input back: alpha 0,
        // and the red channel that was clipped from 508 to 255.
        if (c.straight.a != 0 && c.premultiplied != 0xff000080) {
            EXPECT_EQ(blended(c.straight), c.premultiplied);
        }
    }
}

TEST(GuiColour, PackedForTheToolkitRedLowAlphaHigh) {
    // Straight {64,140,220,204} packed from the high byte down as alpha, blue, green, red: cc dc
    // 8c 40.
    EXPECT_EQ(gui_colour(0x3370b0cc), 0xccdc8c40u);
    EXPECT_EQ(gui_colour(0xffffffff), 0xffffffffu);
    EXPECT_EQ(gui_colour(0), 0u);
}

}  // namespace
}  // namespace overlay
