// Where the browser's app window opens: centred in the primary monitor's work
// area, at most the wanted size. The work area comes in physical pixels (the
// program is aware of the monitors' scales) while the browser reads its
// window size and position in device-independent pixels (96 per inch).
#pragma once

namespace tessarwind {

// A rectangle in pixels: left and top inclusive, right and bottom exclusive.
struct PixelRect {
    long left = 0, top = 0, right = 0, bottom = 0;
};

// A window's position and size in device-independent pixels.
struct WindowPlacement {
    long x = 0, y = 0, width = 0, height = 0;
};

// The placement for a window of `width` × `height` device-independent
// pixels in `work_area` (physical pixels) of a monitor at `dpi` dots per inch
// (96 is 100 %; 0 counts as 96): the area converted (inwards, so that the
// window never runs past it), the size clamped to it, the window centred.
WindowPlacement centred_placement(PixelRect work_area, unsigned dpi, long width, long height);

}  // namespace tessarwind
