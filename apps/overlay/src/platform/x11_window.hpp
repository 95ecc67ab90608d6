// The X11 side of the panel windows, kept apart from the GLFW loop so that
// Xlib's macros stay in one file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "core/geometry.hpp"
#include "platform/window_rules.hpp"

struct GLFWwindow;

namespace overlay::x11 {

// The X11 window id of a GLFW window.
WindowId window_id(GLFWwindow* w);

// Before the window is first shown: never takes the keyboard focus (WM_HINTS
// input false), above other windows, neither in the task bar nor in the
// pager, a utility window. Takes effect when the window is mapped.
void make_overlay_window(GLFWwindow* w);

// An empty input region (the pointer passes through to what lies below) or
// the default one. False when the server lacks the SHAPE extension.
bool set_click_through(WindowId w, bool through);

// The pointer on the screen, in pixels.
std::optional<IVec2> pointer();

// The window's top-left corner on the screen, in pixels.
std::optional<IVec2> window_origin(WindowId w);

// Waits until the X server has sent events, `wake_fd` (an eventfd, emptied
// here) is written to, or `timeout` has passed (none: no limit). True when
// events wait to be processed (glfwPollEvents); false after a wake or a
// timeout alone, when processing would only find nothing.
bool wait_for_events(int wake_fd, std::optional<std::chrono::nanoseconds> timeout);

}  // namespace overlay::x11
