/*
 * Converts a physical-pixel work area to device-independent pixels, rounding inwards, and centres
 * a size clamped to it.
 */
#include "shell/window_placement.hpp"

#include <algorithm>

namespace tessarwind {

namespace {

// Physical pixels to device-independent ones, rounded down or up.
long floor_dip(long px, long dpi) {
    const long scaled = px * 96;
    // Division rounds toward zero, so negative values are rounded down by hand. Example:
    // floor_dip(-1, 144): scaled is -96, giving -((96 + 143) / 144) = -1.
    return scaled >= 0 ? scaled / dpi : -((-scaled + dpi - 1) / dpi);
}
long ceil_dip(long px, long dpi) { return -floor_dip(-px, dpi); }

}  // namespace

WindowPlacement centred_placement(PixelRect work_area, unsigned dpi, long width, long height) {
    const long d = dpi == 0 ? 96 : static_cast<long>(dpi);
    // Example at 144 dpi: a left edge of 1 px gives ceil_dip(1, 144) = 1, since 96 / 144 rounds
    // up.
    const long left = ceil_dip(work_area.left, d), top = ceil_dip(work_area.top, d);
    const long area_width = std::max(0L, floor_dip(work_area.right, d) - left);
    const long area_height = std::max(0L, floor_dip(work_area.bottom, d) - top);
    WindowPlacement p;
    p.width = std::clamp(width, 0L, area_width);
    p.height = std::clamp(height, 0L, area_height);
    p.x = left + (area_width - p.width) / 2;
    p.y = top + (area_height - p.height) / 2;
    return p;
}

}  // namespace tessarwind
