// One GUI context per native window. The toolkit's own platform back ends
// assume a single context, so each window gathers its mouse input here
// (from the window system's events) and feeds it to its own context at the
// start of each frame. All contexts share one font atlas; their GL objects
// live in one share group (the root window's GL context shares with every
// other), so textures uploaded in any window can be drawn in all.
#pragma once

#include <cstdint>
#include <memory>

#include "overlay/geometry.hpp"

struct ImGuiContext;
struct ImFontAtlas;
struct ImDrawData;

namespace overlay {

// The fonts of every window: DejaVu Sans, rasterised for the pixel density
// of the screen (13 points tall by default).
class GuiFonts {
public:
    // `pixels_per_point`: the display's scale (1 on a 96 dpi screen).
    explicit GuiFonts(float pixels_per_point);
    ~GuiFonts();
    GuiFonts(const GuiFonts&) = delete;
    GuiFonts& operator=(const GuiFonts&) = delete;
    ImFontAtlas* atlas() { return atlas_.get(); }

private:
    std::unique_ptr<ImFontAtlas> atlas_;
};

// The mouse as one window saw it since its last frame, in points relative
// to the window's top-left corner.
struct MouseInput {
    Vec2 pos;
    bool inside = false;
    bool down[3] = {false, false, false};
    // A press seen since the last frame: the frame sees the button down even
    // when it was released again before the frame ran (the release then
    // shows in the next frame).
    bool pressed[3] = {false, false, false};
    float wheel_x = 0;
    float wheel_y = 0;

    void button(int b, bool is_down);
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

private:
    ImGuiContext* ctx_ = nullptr;
    MouseInput mouse_;
    bool renderer_ready_ = false;
    std::uint64_t digest_ = 0;
    bool have_digest_ = false;
};

// A digest of what a frame draws (FNV-1a over its vertices, indices and
// commands, and the framebuffer's size).
std::uint64_t draw_digest(const ImDrawData* data);

}  // namespace overlay
