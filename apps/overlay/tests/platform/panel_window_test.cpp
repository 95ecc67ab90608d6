// The window step of a panel in a GUI context without a renderer: drag,
// frame, size and position, with a fake native window.
#include "platform/panel_window.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "overlay_fakes.hpp"
#include "platform/gui_window.hpp"
#include "platform/panel_frame.hpp"

namespace overlay {
namespace {

struct FakeNative : NativePanelWindow {
    std::optional<IVec2> cursor = IVec2{500, 500};
    std::optional<IVec2> origin = IVec2{40, 440};
    std::optional<Vec2> outer = Vec2{40, 440};
    std::vector<IVec2> moves;
    std::vector<Vec2> sizes;
    std::optional<IVec2> cursor_pixels() override { return cursor; }
    std::optional<IVec2> origin_pixels() override { return origin; }
    void move_to_pixels(IVec2 p) override { moves.push_back(p); }
    void set_inner_size(Vec2 s) override { sizes.push_back(s); }
    std::optional<Vec2> outer_position() override { return outer; }
    std::int32_t coord_min() const override { return kX11CoordMin; }
    std::int32_t coord_max() const override { return kX11CoordMax; }
};

// Paints a block of content and, when asked, a button at its top left.
struct BlockPainter : PanelPainter {
    Vec2 size{400, 50};
    bool button = false;
    bool clicked = false;
    int clicks = 0;
    void paint(OverlayApp&, Panel, float escala) override {
        if (button && ImGui::Button("filtro", ImVec2(60, 20))) {
            clicked = true;
            ++clicks;
        }
        ImGui::Dummy(ImVec2(size.x * escala, size.y * escala));
    }
};

std::filesystem::path temp_positions_file() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::filesystem::path(::testing::TempDir()) /
           (std::string("kx-step-") + info->name() + "-" + std::to_string(std::random_device{}()) + ".json");
}

struct StepFixture : ::testing::Test {
    std::filesystem::path file = temp_positions_file();
    fakes::FakeOverlay overlay{OverlayOptions{}, std::nullopt, PanelPositions(file)};
    GuiFonts fonts{1.0f};
    GuiWindow gui{fonts, nullptr};
    FakeNative native;
    BlockPainter* painter = nullptr;

    void TearDown() override { std::filesystem::remove(file); }

    void SetUp() override {
        auto p = std::make_unique<BlockPainter>();
        painter = p.get();
        overlay.app->painter = std::move(p);
        overlay.app->window(Panel::dps).hwnd = 1;
        overlay.app->positions.set("dps", {40, 440}, overlay.clock.now());
        overlay.app->positions.save(overlay.clock.now(), true);
    }

    // One frame of the dps panel's window with the mouse at `pos` (window points).
    void frame(std::optional<Vec2> pos = std::nullopt, std::optional<bool> down = std::nullopt) {
        MouseInput& m = gui.mouse();
        m.inside = pos.has_value();
        if (pos) m.pos = *pos;
        if (down) m.button(0, *down);
        step();
    }

    // One frame with the mouse as it was left.
    void step() {
        overlay.clock.advance(std::chrono::milliseconds(16));
        overlay.app->now = overlay.clock.now();
        gui.begin_frame({416, 200}, 1.0f, 0.016);
        place_panel_window(*overlay.app, Panel::dps, native, {416, 200});
        bool changed = false;
        gui.end_frame(changed);
    }
};

TEST_F(StepFixture, TheWindowFollowsItsContentBeyondHalfAPoint) {
    painter->size = {399.5f, 50};
    frame();
    // Content 399.5 × 50 inside a margin of 8 points, rounded up.
    ASSERT_EQ(native.sizes, (std::vector<Vec2>{{416, 66}}));
    frame();
    EXPECT_EQ(native.sizes.size(), 1u);
    painter->size = {399.9f, 50};
    frame();
    EXPECT_EQ(native.sizes.size(), 1u);  // grew by 0.4 point
    painter->size = {400.9f, 50};
    frame();
    EXPECT_EQ(native.sizes.back(), (Vec2{417, 66}));
    overlay.app->panel(Panel::dps).escala = 0.5f;  // margin 4
    frame();
    EXPECT_EQ(native.sizes.back(), (Vec2{209, 33}));
    EXPECT_FLOAT_EQ(overlay.app->panel_scale, 0.5f);
}

TEST_F(StepFixture, AnUnlockedPanelIsDraggedByTheCursorsWay) {
    frame();
    frame(Vec2{200, 30}, true);  // press on the panel: the drag starts
    EXPECT_TRUE(overlay.app->window(Panel::dps).dragging);
    ASSERT_EQ(native.moves, (std::vector<IVec2>{{40, 440}}));
    native.cursor = IVec2{530, 510};
    native.origin = IVec2{70, 450};  // where the window went
    frame(Vec2{200, 30});
    EXPECT_EQ(native.moves.back(), (IVec2{70, 450}));
    native.cursor = IVec2{400, 100000};
    frame(Vec2{200, 30});
    EXPECT_EQ(native.moves.back(), (IVec2{-60, kX11CoordMax}));
    frame(Vec2{200, 30}, false);  // released
    EXPECT_FALSE(overlay.app->window(Panel::dps).dragging);
    const auto n = native.moves.size();
    native.cursor = IVec2{600, 600};
    frame(Vec2{200, 30});
    EXPECT_EQ(native.moves.size(), n);
}

TEST_F(StepFixture, LockedPanelsAndControlsDoNotDrag) {
    painter->button = true;
    frame();
    // A press on the panel's own button is the button's.
    frame(Vec2{20, 15});
    frame(Vec2{20, 15}, true);
    frame(Vec2{20, 15}, false);
    frame(Vec2{20, 15});
    EXPECT_TRUE(painter->clicked);
    EXPECT_TRUE(native.moves.empty());
    EXPECT_FALSE(overlay.app->window(Panel::dps).dragging);

    overlay.app->panel(Panel::dps).travado = true;
    frame(Vec2{200, 40}, true);
    frame(Vec2{250, 40});
    frame(Vec2{250, 40}, false);
    EXPECT_TRUE(native.moves.empty());

    // Unlocking during a press has no effect until a new drag starts.
    frame(Vec2{200, 40}, true);
    overlay.app->panel(Panel::dps).travado = false;
    frame(Vec2{220, 40});
    EXPECT_TRUE(native.moves.empty());
    frame(Vec2{220, 40}, false);
    frame(Vec2{220, 40}, true);
    EXPECT_EQ(native.moves.size(), 1u);
}

// The input between two frames, each letter one event: D a press and U a
// release of the left button on the panel's button, M a move off it, L the
// pointer leaving the window (a quick click, then the pointer going away).
// Whatever came between two frames, every click made on the button counts,
// and then the loop stops asking for frames.
TEST_F(StepFixture, EveryQuickClickCountsHoweverTheFramesFall) {
    const struct {
        std::vector<std::string> between_frames;
        int clicks;
    } cases[] = {
        {{"DU", "DU"}, 2},
        {{"DUDU"}, 2},
        {{"D", "UDU"}, 2},
        {{"DUD", "U"}, 2},
        {{"D", "UD", "U"}, 2},
        {{"DUDUDU"}, 3},
        {{"DUM"}, 1},
        {{"DUML"}, 1},
        {{"DMU"}, 0},
    };
    painter->button = true;
    frame();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.between_frames));
        painter->clicks = 0;
        MouseInput& m = gui.mouse();
        m.inside = true;
        m.pos = {20, 15};
        step();
        for (const std::string& events : c.between_frames) {
            for (char e : events) {
                if (e == 'D' || e == 'U') m.button(0, e == 'D');
                if (e == 'M') m.pos = {250, 40};
                if (e == 'L') m.inside = false;
            }
            step();
        }
        int frames = 0;
        while (gui.take_more_input() && frames < 20) {
            step();
            ++frames;
        }
        EXPECT_EQ(painter->clicks, c.clicks);
        EXPECT_LT(frames, 20) << "the mouse always has more to show";
        EXPECT_FALSE(gui.mouse().pending());
        EXPECT_TRUE(native.moves.empty());
    }
}

TEST_F(StepFixture, OnlyAMovedWindowDirtiesThePositions) {
    frame();
    frame();
    EXPECT_FALSE(overlay.app->positions.pending());
    native.outer = Vec2{41, 440};
    frame();
    EXPECT_TRUE(overlay.app->positions.pending());
    EXPECT_EQ(overlay.app->positions.position("dps"), (Vec2{41, 440}));
    native.outer.reset();  // not known: nothing recorded
    overlay.app->positions.save(overlay.clock.now(), true);
    frame();
    EXPECT_FALSE(overlay.app->positions.pending());
}

}  // namespace
}  // namespace overlay
