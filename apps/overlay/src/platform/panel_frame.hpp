// The arithmetic of a panel window: the translucent frame around the panel's
// content, the window's drag, its size following the content, and the
// conversions between points and the window system's integer pixels.
// Single precision with halves rounded away from zero throughout, as the
// panels have always been measured.
#pragma once

#include <cstdint>

#include "core/geometry.hpp"

namespace overlay {

// Opacity percent → frame alpha: round(opacidade × 2.55) in single
// precision, within 0..255 (50 % → 128, 80 % → 204).
std::uint8_t frame_alpha(std::uint8_t opacidade);

// The frame's fill, rgb(16, 18, 24) at frame_alpha, premultiplied, as
// rrggbbaa (80 % → 0d0e13cc, 100 % → 101218ff).
std::uint32_t frame_fill(std::uint8_t opacidade);

// round(6 × escala) within 0..255, and round(8 × escala) within -128..127.
std::uint8_t frame_radius(float escala);
std::int8_t frame_margin(float escala);

// The window's new top-left corner while it is dragged: where it was when
// the drag started, moved by how far the cursor went since then; each
// coordinate saturated to [lo, hi] (the window system's range).
IVec2 drag_position(IVec2 origin, IVec2 start_cursor, IVec2 cursor, std::int32_t lo, std::int32_t hi);

// The content's size in whole points (each edge rounded up).
Vec2 content_size(float right, float bottom);

// Whether a window must be resized to `want`: more than half a point away
// from the size last sent.
bool size_differs(Vec2 want, Vec2 last);

// A coordinate in points → window-system pixels: points × scale, rounded and
// saturated to [lo, hi]; NaN gives 0. Never an out-of-range conversion.
std::int32_t to_pixels(float points, float scale, std::int32_t lo, std::int32_t hi);

// X11 window coordinates are signed 16-bit; sizes are at least 1 pixel.
inline constexpr std::int32_t kX11CoordMin = -32768;
inline constexpr std::int32_t kX11CoordMax = 32767;

}  // namespace overlay
