// One GUI context per native window. The toolkit's own platform back ends
// assume a single context, so each window gathers its mouse input here
// (from the window system's events) and feeds it to its own context at the
// start of each frame. All contexts share one font atlas; their GL objects
// live in one share group (the root window's GL context shares with every
// other), so textures uploaded in any window can be drawn in all.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "core/frame_step.hpp"
#include "core/geometry.hpp"
#include "varo_model/clock.hpp"

struct ImGuiContext;
struct ImFont;
struct ImFontAtlas;
struct ImDrawData;

namespace overlay {

// The fonts of every window, in one atlas: DejaVu Sans 13 points tall, and
// one more for each other panel scale in use (19.5 points for 150 %), each
// rasterised at its own size for the pixel density of the screen, so that
// text is as sharp at 50 % and 200 % as at 100 %. The 100 % font is the
// default one (tooltips, and every scale while its own font is not built).
class GuiFonts {
public:
    // How long the scales in use stand still before the atlas is made again
    // for them: a slider dragged through many steps costs one rebuild.
    static constexpr std::chrono::milliseconds kSettle{400};

    // `pixels_per_point`: the display's scale (1 on a 96 dpi screen).
    explicit GuiFonts(float pixels_per_point);
    ~GuiFonts();
    GuiFonts(const GuiFonts&) = delete;
    GuiFonts& operator=(const GuiFonts&) = delete;
    ImFontAtlas* atlas() { return atlas_.get(); }

    // The panel scales in use now, in whole percent (100 is always built).
    // `rebuilt`: the atlas was made again for them (between frames only:
    // every window uploads its texture again, GuiWindow::fonts_rebuilt);
    // `again`: they have not stood still long enough yet, look again then.
    using Settled = FontsSettled;
    Settled settle(const std::set<int>& percents, model::Instant now);
    // The scales the atlas holds a font for.
    const std::set<int>& built() const { return built_; }

private:
    void build();

    std::unique_ptr<ImFontAtlas> atlas_;
    float ppp_ = 1.0f;
    std::set<int> built_;
    std::set<int> wanted_;
    model::Instant wanted_since_{};
};

// A panel scale in whole percent, within 50..200.
int scale_percent(float escala);

// The font of the current GUI context's atlas for a panel scale: the one
// rasterised for it, else the one whose size comes nearest.
ImFont* font_for_scale(float escala);

// The mouse as one window's events report it, in points relative to the
// window's top-left corner, and the button changes its frames have still to
// see. The GUI sees a button change only from one frame to the next, so the
// frames take the changes one at a time: a quick double click whose four
// changes came while one frame was drawn, or two clicks that fell between
// the same two frames, are two clicks, each where it was made.
struct MouseInput {
    // The latest state reported.
    Vec2 pos;
    bool inside = false;
    bool down[3] = {false, false, false};
    float wheel_x = 0;
    float wheel_y = 0;

    // A button went down or up with the pointer where `pos` and `inside` say.
    void button(int b, bool is_down);

    // What the next frame sees: the oldest button change not yet seen, with
    // the pointer where it was then; when none is left, the latest state.
    struct Seen {
        Vec2 pos;
        bool inside = false;
        bool down[3] = {false, false, false};
    };
    Seen next_frame();
    // Something reported that no frame has seen yet.
    bool pending() const;

private:
    struct Change {
        int b = 0;
        bool down = false;
        Vec2 pos;
        bool inside = false;
    };
    // Beyond this many unseen changes (frames that stand still) the oldest
    // count as seen.
    static constexpr std::size_t kMaxChanges = 64;
    std::deque<Change> changes_;
    Seen seen_;
};

class GuiWindow {
public:
    // Creates the window's context; the renderer's GL objects are made on
    // its first frame, in whatever GL context is current then. Without a
    // GLSL version there is no renderer (frames are built, never drawn).
    GuiWindow(GuiFonts& fonts, const char* glsl_version);
    ~GuiWindow();
    GuiWindow(const GuiWindow&) = delete;
    GuiWindow& operator=(const GuiWindow&) = delete;

    MouseInput& mouse() { return mouse_; }
    ImGuiContext* context() { return ctx_; }
    // Whether the mouse had more to show when the last frame began (a
    // button change that waits for a frame of its own): asked once after
    // each frame, when the loop then runs another one.
    bool take_more_input() { return std::exchange(more_input_, false); }

    // Makes this window's context current and starts a frame of
    // `size_points`, drawn at `pixels_per_point`, `seconds` after the last.
    void begin_frame(Vec2 size_points, float pixels_per_point, double seconds);
    // Ends the frame: its draw data, and whether it differs from what was
    // last rendered (draw lists, textures, framebuffer size). An unchanged
    // frame need not be rendered or shown again.
    ImDrawData* end_frame(bool& changed);
    // Renders the frame into the current GL context's framebuffer (the
    // caller has cleared it).
    void render(ImDrawData* data);
    // The next frame is rendered whatever it holds (after the window was
    // recreated, or its framebuffer lost).
    void invalidate() { have_digest_ = false; }
    // The shared atlas was made again: its texture is uploaded again (a GL
    // context of the share group is current) and the next frame rendered.
    void fonts_rebuilt();

private:
    ImGuiContext* ctx_ = nullptr;
    MouseInput mouse_;
    bool more_input_ = false;
    bool renderer_ready_ = false;
    bool device_made_ = false;  // the renderer's GL objects exist
    std::uint64_t digest_ = 0;
    bool have_digest_ = false;
};

// A digest of what a frame draws (FNV-1a over its vertices, indices and
// commands, and the framebuffer's size).
std::uint64_t draw_digest(const ImDrawData* data);

}  // namespace overlay
