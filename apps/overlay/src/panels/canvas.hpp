// The drawing surface of one panel body: a small facade over the GUI toolkit
// that the panels draw through. Coordinates are points relative to the top-
// left corner of the panel's content (inside the frame's margin); the panel
// code lays everything out itself, so the same calls can be recorded
// (testsupport: RecordingCanvas) and checked without pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/geometry.hpp"

namespace overlay {

// A colour as the panels give it: rrggbbaa with premultiplied alpha.
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    constexpr std::uint32_t rrggbbaa() const {
        return (std::uint32_t(r) << 24) | (std::uint32_t(g) << 16) | (std::uint32_t(b) << 8) | a;
    }
    bool operator==(const Colour&) const = default;
};

constexpr Colour colour(std::uint32_t rrggbbaa) {
    return {static_cast<std::uint8_t>(rrggbbaa >> 24), static_cast<std::uint8_t>(rrggbbaa >> 16),
            static_cast<std::uint8_t>(rrggbbaa >> 8), static_cast<std::uint8_t>(rrggbbaa)};
}

// An uploaded image (a map tile), as the texture store names it.
using TextureId = std::uint64_t;

// The toolkit's measures at scale 1 (the panels multiply them by their scale).
struct CanvasStyle {
    float body_size = 13;          // text of labels, buttons, grids
    float small_size = 10.5f;      // the small text style
    Vec2 item_spacing{8, 4};       // between items of a row, and between rows
    Vec2 button_padding{4, 3};     // around a button's text
    Colour text = colour(0xffffffff);        // a button's or selectable's text
    Colour faint_background = colour(0x1d1d1d26);  // every second grid row
};

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual CanvasStyle style() const = 0;

    // The size of `text` on one line at `size` points.
    virtual Vec2 measure(std::string_view text, float size) = 0;

    // ---- painting --------------------------------------------------------
    // `text` on one line, its top-left corner at `pos`.
    virtual void text(Vec2 pos, std::string_view text, Colour c, float size) = 0;
    virtual void fill_rect(Rect r, Colour c, float rounding) = 0;
    virtual void fill_circle(Vec2 centre, float radius, Colour c) = 0;
    virtual void stroke_circle(Vec2 centre, float radius, Colour c, float width) = 0;
    virtual void fill_triangle(Vec2 a, Vec2 b, Vec2 c, Colour col) = 0;
    // The whole texture stretched over `r`, tinted.
    virtual void image(TextureId texture, Rect r, Colour tint) = 0;
    // Painting is clipped to `r` (within the current clip) until pop_clip.
    virtual void push_clip(Rect r) = 0;
    virtual void pop_clip() = 0;

    // ---- interaction: true when clicked with the primary button this frame
    // A label drawn as selected or not, filling `r`.
    virtual bool selectable(Rect r, std::string_view label, bool selected, float size) = 0;
    // A standard button filling `r`.
    virtual bool button(Rect r, std::string_view label, float size) = 0;
    // A hyperlink: its text at `r`'s corner, underlined while hovered.
    virtual bool link(Rect r, std::string_view label, Colour c, float size) = 0;
    // The toolkit's hover tooltip with `text` while the pointer is over `area`.
    virtual void tooltip(Rect area, std::string_view text) = 0;
    // The pointer, when it is over `area` (and nothing stands above it).
    virtual std::optional<Vec2> pointer_over(Rect area) = 0;

    // ---- the body's extent ------------------------------------------------
    // The content covers (0, 0) to `size`: the window follows it.
    virtual void extent(Vec2 size) = 0;
    // Where the content's origin lies in its window (the frame's margin).
    virtual Vec2 origin_in_window() const = 0;
};

}  // namespace overlay
