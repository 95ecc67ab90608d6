/*
 * Pure arithmetic for panel windows, with no window-system calls. Every float-to-integer
 * conversion goes through one rounding helper, which saturates before it casts. The frame's
 * colour, corner radius and margin come from a panel's opacity and scale, and drag, resize and
 * pixel conversion share the same rounding and clamping.
 */
#include "platform/panel_frame.hpp"

#include <algorithm>
#include <cmath>

namespace overlay {

namespace {

// A single-precision value rounded half away from zero, within [lo, hi].
std::int32_t round_clamped(float v, std::int32_t lo, std::int32_t hi) {
    // NaN would fail both comparisons below and reach the cast, so it is turned into 0, itself
    // pulled into [lo, hi].
    if (std::isnan(v)) return std::clamp(0, lo, hi);
    const float r = std::round(v);
    // Comparing in float before the cast keeps the conversion in range: with hi = INT32_MAX the
    // float bound is 2147483648.0f, and anything at or above it returns hi.
    if (r <= static_cast<float>(lo)) return lo;
    if (r >= static_cast<float>(hi)) return hi;
    return static_cast<std::int32_t>(r);
}

}  // namespace

std::uint8_t frame_alpha(std::uint8_t opacidade) {
    const float v = static_cast<float>(opacidade) * 2.55f;
    return static_cast<std::uint8_t>(round_clamped(v, 0, 255));
}

std::uint32_t frame_fill(std::uint8_t opacidade) {
    const std::uint32_t a = frame_alpha(opacidade);
    // Premultiplies one colour channel by the alpha: at 80 % a = 204, and 16 × 204 / 255 = 12.8
    // rounds to 13 (0x0d).
    auto channel = [a](std::uint32_t c) {
        const float v = static_cast<float>(c) * static_cast<float>(a) / 255.0f;
        return static_cast<std::uint32_t>(round_clamped(v, 0, 255));
    };
    return channel(16) << 24 | channel(18) << 16 | channel(24) << 8 | a;
}

// At escala 1.25 the radius is round(7.5) = 8 and the margin is 10.
std::uint8_t frame_radius(float escala) { return static_cast<std::uint8_t>(round_clamped(6.0f * escala, 0, 255)); }

std::int8_t frame_margin(float escala) { return static_cast<std::int8_t>(round_clamped(8.0f * escala, -128, 127)); }

IVec2 drag_position(IVec2 origin, IVec2 start_cursor, IVec2 cursor, std::int32_t lo, std::int32_t hi) {
    // Sums in 64 bits, so o + c − s cannot overflow before the clamp: origin 100, drag start 500
    // and cursor 530 give 130.
    auto axis = [lo, hi](std::int64_t o, std::int64_t s, std::int64_t c) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(o + c - s, lo, hi));
    };
    return {axis(origin.x, start_cursor.x, cursor.x), axis(origin.y, start_cursor.y, cursor.y)};
}

Vec2 content_size(float right, float bottom) { return {std::ceil(right), std::ceil(bottom)}; }

// Uses the distance between the two sizes, so drift on both edges adds up: 0.4 on each edge is
// 0.57 and resizes, while 0.4 on one edge does not.
bool size_differs(Vec2 want, Vec2 last) { return std::hypot(want.x - last.x, want.y - last.y) > 0.5f; }

std::int32_t to_pixels(float points, float scale, std::int32_t lo, std::int32_t hi) {
    return round_clamped(points * scale, lo, hi);
}

}  // namespace overlay
