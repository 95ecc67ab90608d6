// The Win32 side of the panel windows: the window class with the overlay
// rules in its window procedure, the styles, and the OpenGL context of each
// window. Kept apart from the loop so that <windows.h> stays in few files.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/geometry.hpp"
#include "platform/gui_window.hpp"
#include "platform/window_rules.hpp"

namespace overlay::win32 {

// What the window procedure reports to the loop.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void input() = 0;          // mouse, size or paint: a frame is wanted
    virtual void close_requested() = 0;
    // The session ends (log-off, shut-down): the process is ended once the
    // message is answered, so the saves are written before that.
    virtual void session_ending() = 0;
};

// One native window: its handle, device context, GL context and the mouse
// as its messages report it.
struct NativeWindow {
    HWND hwnd = nullptr;
    HDC dc = nullptr;
    HGLRC gl = nullptr;
    float scale = 1.0f;              // pixels per point of its monitor
    MouseInput* mouse = nullptr;     // fed by the window procedure
    WindowEvents* events = nullptr;
    bool root = false;
};

// Registers the window class, named after the program, once; false when it
// cannot be registered.
bool register_window_class(std::string_view app_name);

// A hidden overlay window of the class (WS_POPUP, overlay extended style,
// topmost) at `pos` with the inner size `size`, both in pixels, with a GL
// context of its own that shares its objects with `share` (null: the first
// context). `w` must outlive the window. False when the window or its GL
// context cannot be made; the text says why.
bool create_window(NativeWindow& w, const wchar_t* title, IVec2 pos, IVec2 size, HGLRC share, std::string& error);

// Shows the window without activating it.
void show(NativeWindow& w);

// Destroys the window and its GL context (`current` is made current instead
// when it was this one's).
void destroy(NativeWindow& w, NativeWindow* current);

// Makes a window an overlay window: click-through flag, extended style by
// the rule, layered at full alpha, no DWM border, frame recalculated, no
// non-client rendering.
void apply_overlay_style(HWND w, bool click_through);

// Only the click-through state: the flag, then the extended style.
void set_click_through(HWND w, bool on);

// The scale of the monitor nearest to a point in pixels, and of a window.
float scale_at(IVec2 p);
float scale_of(HWND w);

}  // namespace overlay::win32
