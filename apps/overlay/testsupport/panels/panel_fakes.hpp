// Fakes for the panels: a canvas that records what is drawn, where and in
// which colour (with fixed text measures and a scripted pointer), and a
// texture store that counts uploads and releases.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "panels/canvas.hpp"
#include "panels/tiles.hpp"

namespace overlay::fakes {

struct DrawOp {
    enum class Kind { Text, FillRect, FillCircle, StrokeCircle, Triangle, Image, Selectable, Button, Link, Tooltip };
    Kind kind = Kind::Text;
    Rect rect;            // text, widgets, images, rectangles: where; circles: the bounding square
    Vec2 a, b, c;         // triangle corners; a: circle centre
    float radius = 0;
    float width = 0;      // outline width
    float size = 0;       // text size
    float rounding = 0;
    Colour colour;
    std::string text;     // text, widget label, tooltip
    TextureId texture = 0;
    bool selected = false;
    std::optional<Rect> clip;  // the clip in force
};

class RecordingCanvas : public Canvas {
public:
    CanvasStyle canvas_style;
    Vec2 origin{8, 8};
    std::optional<Vec2> pointer;   // over every area that contains it
    std::optional<Vec2> click;     // a primary click at this point this frame
    std::vector<DrawOp> ops;
    std::optional<Vec2> extent_size;

    // Text is 0.55 × size wide per character and `size` high.
    static Vec2 text_size(std::string_view text, float size);

    CanvasStyle style() const override { return canvas_style; }
    Vec2 measure(std::string_view text, float size) override { return text_size(text, size); }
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
    void extent(Vec2 size) override { extent_size = size; }
    Vec2 origin_in_window() const override { return origin; }

    // Queries.
    std::vector<const DrawOp*> of(DrawOp::Kind kind) const;
    // The first text (or widget label) containing `part`.
    const DrawOp* find_text(std::string_view part) const;
    std::vector<std::string> texts() const;
    void clear() { ops.clear(); }

private:
    void add(DrawOp op);
    bool clicked(Rect r) const;
    std::vector<Rect> clips_;
};

class FakeTextureStore : public TextureStore {
public:
    std::optional<TextureId> upload(const RgbaImage& image, std::string_view name) override;
    void release(TextureId texture) override;

    std::map<TextureId, std::string> live;    // uploaded and not released, with their names
    std::vector<std::string> uploads;         // names, in order
    std::vector<TextureId> released;
    std::map<TextureId, std::array<std::uint8_t, 4>> centre_pixel;  // of each upload

private:
    TextureId next_ = 1;
};

}  // namespace overlay::fakes
