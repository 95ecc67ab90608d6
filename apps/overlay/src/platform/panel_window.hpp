// The window step of one shown panel, run inside the panel window's GUI
// frame: the drag of an unlocked panel, the translucent frame around the
// panel's content (painted by the app's painter), the window's size
// following the content, and the window's position into the positions store.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "core/app.hpp"
#include "core/geometry.hpp"

namespace overlay {

// What the step needs of the native window it runs in.
class NativePanelWindow {
public:
    virtual ~NativePanelWindow() = default;
    // The cursor on the screen, in pixels (GetCursorPos).
    virtual std::optional<IVec2> cursor_pixels() = 0;
    // The window's top-left corner on the screen, in pixels (GetWindowRect).
    virtual std::optional<IVec2> origin_pixels() = 0;
    // Moves the window's top-left corner (SetWindowPos, size and stacking
    // kept, never activated).
    virtual void move_to_pixels(IVec2 p) = 0;
    // Resizes the window's inner area.
    virtual void set_inner_size(Vec2 points) = 0;
    // The window's outer top-left corner in points, when known.
    virtual std::optional<Vec2> outer_position() = 0;
    // The window system's range of window coordinates.
    virtual std::int32_t coord_min() const = 0;
    virtual std::int32_t coord_max() const = 0;
};

// Runs the step for `panel` in the current GUI frame, whose display is
// `display` points large (the window's inner size).
void place_panel_window(OverlayApp& app, Panel panel, NativePanelWindow& native, Vec2 display);

// The scales of the shown panels, in whole percent (the fonts made for them).
std::set<int> scales_in_use(const OverlayApp& app);

}  // namespace overlay
