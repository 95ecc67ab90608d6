// The overlay's GUI loop on this platform (GLFW + OpenGL 3 + X11 on Linux,
// Win32 + WGL on Windows): the root window (the dps panel's) and the panel
// windows with their GL and GUI contexts, the mouse, and the frames that the
// repaint scheduler or the user's input ask for. Nothing is drawn otherwise.
#pragma once

#include <functional>
#include <memory>

#include "core/entry.hpp"
#include "core/hotkeys.hpp"
#include "core/panel_painter.hpp"

namespace overlay {

using PainterFactory = std::function<std::unique_ptr<PanelPainter>()>;

// The GUI runner of this platform; `painter` makes the painter of the panels.
std::unique_ptr<GuiRunner> make_gui_runner(PainterFactory painter);

// Starts this platform's hotkey thread (X11 key grabs on Linux, RegisterHotKey
// on Windows) and waits for its waker.
HotkeyStarter platform_hotkey_starter();

}  // namespace overlay
