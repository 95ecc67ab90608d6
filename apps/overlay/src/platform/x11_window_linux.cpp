/*
 * Carries out the X11 calls behind the panel windows on the display GLFW opened: marking a window
 * as an unfocusable, always-on-top utility window, switching its input region between empty and
 * default, reading pointer and window positions in root coordinates, and blocking the loop on the
 * X connection plus a wake descriptor. Each function fetches the display from GLFW itself and
 * returns early when there is none, so nothing is kept between calls. Calls that change the server
 * end with XFlush, so the requests go out without waiting for the next event read.
 */
#include "platform/x11_window.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace overlay::x11 {

namespace {

// Passing False lets the server create the atom when it does not know the name yet.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

}  // namespace

WindowId window_id(GLFWwindow* w) { return static_cast<WindowId>(glfwGetX11Window(w)); }

void make_overlay_window(GLFWwindow* w) {
    Display* d = glfwGetX11Display();
    const Window xw = glfwGetX11Window(w);
    if (!d || !xw) return;

    // Existing hints are read first so that only the input field changes and flags already set on
    // the window are kept; a window without hints gets a freshly allocated set.
    XWMHints* hints = XGetWMHints(d, xw);
    if (!hints) hints = XAllocWMHints();
    if (hints) {
        hints->flags |= InputHint;
        hints->input = False;
        XSetWMHints(d, xw, hints);
        XFree(hints);
    }

    const Atom states[] = {atom(d, "_NET_WM_STATE_ABOVE"), atom(d, "_NET_WM_STATE_SKIP_TASKBAR"),
                           atom(d, "_NET_WM_STATE_SKIP_PAGER")};
    // PropModeReplace writes all three states at once, replacing any _NET_WM_STATE already on the
    // window.
    XChangeProperty(d, xw, atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 3);
    const Atom type = atom(d, "_NET_WM_WINDOW_TYPE_UTILITY");
    XChangeProperty(d, xw, atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    XFlush(d);
}

bool set_click_through(WindowId w, bool through) {
    Display* d = glfwGetX11Display();
    if (!d || !w) return false;
    int event_base = 0, error_base = 0;
    // Checked on every call; without SHAPE the input region cannot change, and the caller learns
    // so from false.
    if (!XShapeQueryExtension(d, &event_base, &error_base)) return false;
    const Window xw = static_cast<Window>(w);
    if (through) {
        // Setting zero rectangles leaves an empty input region, so pointer events fall through to
        // the windows below.
        XShapeCombineRectangles(d, xw, ShapeInput, 0, 0, nullptr, 0, ShapeSet, YXBanded);
    } else {
        // Setting the mask to None restores the default input region.
        XShapeCombineMask(d, xw, ShapeInput, 0, 0, None, ShapeSet);
    }
    XFlush(d);
    return true;
}

std::optional<IVec2> pointer() {
    Display* d = glfwGetX11Display();
    if (!d) return std::nullopt;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
    return IVec2{rx, ry};
}

std::optional<IVec2> window_origin(WindowId w) {
    Display* d = glfwGetX11Display();
    if (!d || !w) return std::nullopt;
    Window child = 0;
    int x = 0, y = 0;
    // Translating point (0, 0) of the window into root coordinates gives its top-left corner in
    // screen pixels.
    if (!XTranslateCoordinates(d, static_cast<Window>(w), DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    return IVec2{x, y};
}

bool wait_for_events(int wake_fd, std::optional<std::chrono::nanoseconds> timeout) {
    Display* d = glfwGetX11Display();
    if (!d) return true;
    // Sends what is buffered, and takes in events that came with the last
    // reply (they are read from the connection already: polling it would
    // not see them).
    if (XEventsQueued(d, QueuedAfterFlush) > 0) return true;
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    timespec ts{};
    if (timeout) {
        // A negative timeout is clamped to zero, so ppoll returns at once; 2.5 s becomes tv_sec 2
        // and tv_nsec 500000000.
        const auto ns = std::max<std::int64_t>(0, timeout->count());
        ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    // A null timespec makes ppoll wait with no limit; the null signal mask leaves the thread's
    // mask as it is.
    const int n = ::ppoll(fds, 2, timeout ? &ts : nullptr, nullptr);
    // An interrupted wait gives false, as a timeout does; any other error gives true.
    if (n < 0) return errno != EINTR;  // a failed wait: let GLFW look
    // The eventfd's counter is read out so the next wait does not wake again on the same write.
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        (void)!::read(wake_fd, &count, sizeof count);
    }
    // Any revents on the connection, error or hang-up included, count as events so GLFW gets to
    // see them.
    return fds[0].revents != 0;
}

}  // namespace overlay::x11
