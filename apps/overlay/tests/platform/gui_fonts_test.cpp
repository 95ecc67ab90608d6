#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <cmath>

#include "platform/gui_window.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;

// A GUI context over the fonts' atlas, as every window has one.
struct Context {
    explicit Context(GuiFonts& fonts) : ctx(ImGui::CreateContext(fonts.atlas())) {}
    ~Context() { ImGui::DestroyContext(ctx); }
    ImGuiContext* ctx;
};

TEST(GuiFonts, OneFontPerScaleInUseRasterisedAtItsOwnSize) {
    const struct {
        float ppp;               // the screen's pixels per point
        std::set<int> percents;  // the shown panels' scales
    } cases[] = {
        {1.0f, {50, 150, 200}},
        {1.0f, {100}},
        {1.5f, {75, 200}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "ppp " << k.ppp);
        GuiFonts fonts(k.ppp);
        const auto t0 = model::Instant{} + 1h;
        std::set<int> want = k.percents;
        want.insert(100);
        EXPECT_FALSE(fonts.settle(k.percents, t0).rebuilt);
        // Only 100 %: the atlas already holds it.
        EXPECT_EQ(fonts.settle(k.percents, t0 + GuiFonts::kSettle).rebuilt, want.size() > 1);
        EXPECT_EQ(fonts.built(), want);
        Context c(fonts);
        ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, static_cast<int>(want.size()));
        // The default font (tooltips) is the 100 % one.
        EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 13 * k.ppp);
        for (int p : want) {
            SCOPED_TRACE(p);
            const ImFont* f = font_for_scale(static_cast<float>(p) / 100.0f);
            ASSERT_NE(f, nullptr);
            // Glyphs made at the pixel size they are drawn at; sizes in points.
            EXPECT_FLOAT_EQ(f->FontSize, 13.0f * static_cast<float>(p) / 100.0f * k.ppp);
            EXPECT_FLOAT_EQ(f->FontSize * f->Scale, 13.0f * static_cast<float>(p) / 100.0f);
            EXPECT_NE(f->FindGlyphNoFallback(0x2026), nullptr);  // "…"
        }
    }
}

TEST(GuiFonts, RebuiltOnlyOnceTheScalesStandStill) {
    GuiFonts fonts(1.0f);
    auto t = model::Instant{} + 1h;
    int rebuilds = 0;
    // A slider dragged from 100 % to 200 % in steps of 5, 50 ms apart.
    for (int p = 105; p <= 200; p += 5) {
        const auto s = fonts.settle({p}, t);
        rebuilds += s.rebuilt;
        ASSERT_TRUE(s.again);
        EXPECT_EQ(*s.again, t + GuiFonts::kSettle);
        t += 50ms;
    }
    EXPECT_EQ(rebuilds, 0);
    EXPECT_EQ(fonts.built(), (std::set<int>{100}));
    // Let go: nothing new until the scale has stood still long enough.
    const auto last = t - 50ms;
    EXPECT_FALSE(fonts.settle({200}, last + GuiFonts::kSettle - 1ms).rebuilt);
    EXPECT_TRUE(fonts.settle({200}, last + GuiFonts::kSettle).rebuilt);
    EXPECT_EQ(fonts.built(), (std::set<int>{100, 200}));
    // Standing still: no further rebuild, nothing to look at again.
    const auto same = fonts.settle({200}, last + 10s);
    EXPECT_FALSE(same.rebuilt);
    EXPECT_FALSE(same.again);
    // The panel hidden: its font goes once the change has settled.
    EXPECT_FALSE(fonts.settle({}, last + 20s).rebuilt);
    EXPECT_TRUE(fonts.settle({}, last + 20s + GuiFonts::kSettle).rebuilt);
    EXPECT_EQ(fonts.built(), (std::set<int>{100}));
}

TEST(GuiFonts, AScaleWithoutItsFontDrawsWithTheNearest) {
    GuiFonts fonts(1.0f);
    const auto t0 = model::Instant{} + 1h;
    fonts.settle({150}, t0);
    ASSERT_TRUE(fonts.settle({150}, t0 + GuiFonts::kSettle).rebuilt);
    Context c(fonts);
    const struct {
        float escala;
        float points;
    } cases[] = {{1.6f, 19.5f}, {1.2f, 13.0f}, {1.3f, 19.5f}, {0.5f, 13.0f}, {3.0f, 19.5f}};
    for (const auto& k : cases) {
        const ImFont* f = font_for_scale(k.escala);
        ASSERT_NE(f, nullptr) << k.escala;
        EXPECT_FLOAT_EQ(f->FontSize * f->Scale, k.points) << k.escala;
    }
}

TEST(GuiFonts, ScalePercentIsWholeAndWithinTheSlidersRange) {
    const std::pair<float, int> cases[] = {{1.0f, 100}, {1.5f, 150}, {0.75f, 75}, {0.3f, 50},
                                           {2.5f, 200}, {1.254f, 125}, {std::nanf(""), 100}};
    for (const auto& [escala, percent] : cases) EXPECT_EQ(scale_percent(escala), percent) << escala;
}

}  // namespace
}  // namespace overlay
