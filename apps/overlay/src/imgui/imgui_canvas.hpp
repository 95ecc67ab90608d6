// The Canvas of one panel body in the current ImGui window: coordinates are
// points from the cursor position at construction (the content's corner).
#pragma once

#include <vector>

#include "panels/canvas.hpp"

namespace overlay {

class ImGuiCanvas final : public Canvas {
public:
    // Its measures at scale 1 come from the font in use now (the default
    // one); the panel may then draw with a font made for its scale.
    ImGuiCanvas();

    CanvasStyle style() const override { return style_; }
    Vec2 measure(std::string_view text, float size) override;
    void text(Vec2 pos, std::string_view text, Colour c, float size) override;
    void fill_rect(Rect r, Colour c, float rounding) override;
    void fill_circle(Vec2 centre, float radius, Colour c) override;
    void stroke_circle(Vec2 centre, float radius, Colour c, float width) override;
    void fill_triangle(Vec2 a, Vec2 b, Vec2 c, Colour col) override;
    void image(TextureId texture, Rect r, Colour tint) override;
    void push_clip(Rect r) override;
    void pop_clip() override;
    bool selectable(Rect r, std::string_view label, bool selected, float size) override;
    bool button(Rect r, std::string_view label, float size) override;
    bool link(Rect r, std::string_view label, Colour c, float size) override;
    void tooltip(Rect area, std::string_view text) override;
    std::optional<Vec2> pointer_over(Rect area) override;
    void extent(Vec2 size) override;
    Vec2 origin_in_window() const override { return in_window_; }

private:
    // Runs a widget at `r` with its text at `size` points.
    template <class F>
    bool widget(Rect r, float size, F&& draw);

    CanvasStyle style_;
    Vec2 origin_;      // screen position of the content's corner
    Vec2 in_window_;   // the same, relative to the window
    int next_id_ = 0;
};

}  // namespace overlay
