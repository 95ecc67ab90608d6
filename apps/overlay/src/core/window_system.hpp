// The frame loop's view of the native windows. The platform layer implements
// it (GLFW + X11 on Linux, Win32 + WGL on Windows); tests and
// tools/overlay-host use fakes. Everything here is called on the frame loop's
// thread, inside OverlayApp::run_frame.
//
// Windows: the dps panel lives in the root window, which exists from start to
// end (it is collapsed to 1 × 1 points while the panel is hidden, never
// closed); personagens and mascotes each get a window of their own while they
// are shown.
#pragma once

#include <cstdint>
#include <optional>

#include "core/geometry.hpp"
#include "core/panel.hpp"

namespace overlay {

struct OverlayApp;

// A native window handle (HWND, X11 window id), opaque to the core.
using WindowId = std::uintptr_t;

// How a panel's own window is declared for a frame.
struct PanelWindowSpec {
    Panel panel = Panel::personagens;
    std::string_view title;   // panel_title(panel)
    Vec2 inner_size;          // panel_initial_size(panel)
    Vec2 initial_pos;         // outer top-left corner when the window is created
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // ---- native handles and styles ----------------------------------
    // The root window's native handle, once the root window exists.
    virtual std::optional<WindowId> root_window() = 0;
    // True when the window lies wholly off every monitor.
    virtual bool on_no_monitor(WindowId w) = 0;
    // Makes a window an overlay window: never activated, not in the task
    // bar, frameless, click-through when asked (and keeps it so).
    virtual void apply_overlay_style(WindowId w, bool click_through) = 0;
    // Switches only the click-through state of an overlay window.
    virtual void set_click_through(WindowId w, bool on) = 0;
    // The cursor on the screen, in pixels: one reading (on X11 a round trip
    // to the server); nullopt when it cannot be read.
    virtual std::optional<IVec2> cursor() = 0;
    // That cursor in the window's points (cursor minus the window's top-left
    // corner, divided by the pixels per point), with the window's place as
    // last seen (it is seen again on every painted frame and when the window
    // moves); nullopt when the window's place is not known.
    virtual std::optional<Vec2> cursor_in_window(WindowId w, IVec2 cursor) = 0;

    // ---- commands to a panel's window (the root window for dps) -------
    // Both apply to the window as it is now; to a panel window that is not
    // shown they do nothing.
    virtual void set_outer_position(Panel p, Vec2 points) = 0;
    virtual void set_inner_size(Panel p, Vec2 points) = 0;
    // Closes the root window: the loop ends after this frame and
    // OverlayApp::shutdown runs.
    virtual void close_root() = 0;

    // ---- the panels of this frame ----------------------------------------
    // personagens or mascotes is shown this frame: open its window at
    // wanted.initial_pos if it is not open, then run the window's step for this
    // frame (styling once its handle is known, dragging, the frame around the
    // content, the size, the position into app.positions), which paints the
    // content with app.painter (PanelPainter::paint). Returns once the panel
    // has been painted, so its `interactive` list is filled.
    virtual void show_panel(OverlayApp& app, const PanelWindowSpec& wanted) = 0;
    // personagens or mascotes is not shown this frame: its window closes.
    virtual void hide_panel(Panel p) = 0;
    // The dps panel's step in the root window (as show_panel does for the
    // other two).
    virtual void place_root_panel(OverlayApp& app) = 0;
};

}  // namespace overlay
