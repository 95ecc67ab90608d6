#include "overlay/gui_colour.hpp"

#include <gtest/gtest.h>

#include "overlay/panel_frame.hpp"

namespace overlay {
namespace {

// What the framebuffer holds after the toolkit blends a straight colour over
// transparent black: each channel × alpha ÷ 255.
std::uint32_t blended(Rgba8 s) {
    auto mul = [a = s.a](std::uint8_t c) { return static_cast<std::uint32_t>((c * a + 127) / 255); };
    return mul(s.r) << 24 | mul(s.g) << 16 | mul(s.b) << 8 | s.a;
}

TEST(GuiColour, PremultipliedColoursComeOutOfTheFramebufferAsWritten) {
    struct Case {
        std::uint32_t premultiplied;
        Rgba8 straight;
    };
    const Case cases[] = {
        {0xffffffff, {255, 255, 255, 255}}, {0xa0a0a0ff, {160, 160, 160, 255}}, {0x3370b0cc, {64, 140, 220, 204}},
        {0x484858cc, {90, 90, 110, 204}},   {0x0d0e13cc, {16, 18, 24, 204}},    {0x00000000, {0, 0, 0, 0}},
        {0x80808000, {0, 0, 0, 0}},  // not premultiplied at all: nothing shows
        {0xff000080, {255, 0, 0, 128}},  // a channel above its alpha is cut at 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.premultiplied);
        EXPECT_EQ(straight_colour(c.premultiplied), c.straight);
        if (c.straight.a != 0 && c.premultiplied != 0xff000080) {
            EXPECT_EQ(blended(c.straight), c.premultiplied);
        }
    }
    for (int o = 0; o <= 100; ++o) {
        const std::uint32_t fill = frame_fill(static_cast<std::uint8_t>(o));
        if (fill & 0xff) {
            EXPECT_EQ(blended(straight_colour(fill)), fill) << o;
        }
    }
}

TEST(GuiColour, PackedForTheToolkitRedLowAlphaHigh) {
    EXPECT_EQ(gui_colour(0x3370b0cc), 0xccdc8c40u);
    EXPECT_EQ(gui_colour(0xffffffff), 0xffffffffu);
    EXPECT_EQ(gui_colour(0), 0u);
}

}  // namespace
}  // namespace overlay
