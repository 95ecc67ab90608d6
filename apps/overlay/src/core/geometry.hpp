// Points and rectangles of the panel windows, in points (the GUI's logical
// units) unless a name says pixels.
#pragma once

#include <cstdint>

namespace overlay {

struct Vec2 {
    float x = 0;
    float y = 0;
    bool operator==(const Vec2&) const = default;
};

// Screen pixels (cursor and window positions of the native window system).
struct IVec2 {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const IVec2&) const = default;
};

// An axis-aligned rectangle relative to a window's top-left corner; the
// edges belong to it.
struct Rect {
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;
    bool contains(Vec2 p) const { return p.x >= min_x && p.x <= max_x && p.y >= min_y && p.y <= max_y; }
    bool operator==(const Rect&) const = default;
};

}  // namespace overlay
