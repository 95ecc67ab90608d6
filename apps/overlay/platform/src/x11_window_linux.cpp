/*
 * Gives GLFW windows overlay behaviour on X11: no keyboard focus, kept above others, left off the
 * taskbar and pager, typed as a utility window. It also switches pointer click-through through the
 * Shape extension and reads the pointer and a window's origin in root-window coordinates.
 */
#include "x11_window.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace overlay::x11 {

namespace {

// False: the atom is created when the server does not know it yet.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

}  // namespace

WindowId window_id(GLFWwindow* w) { return static_cast<WindowId>(glfwGetX11Window(w)); }

void make_overlay_window(GLFWwindow* w) {
    Display* d = glfwGetX11Display();
    const Window xw = glfwGetX11Window(w);
    // Without an X display or native window nothing is changed.
    if (!d || !xw) return;

    // Existing hints are kept; input False asks the window manager never to give keyboard focus.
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
    // Replaces the whole state list; format 32 and count 3 match the array.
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
    // False tells the caller click-through could not be set.
    if (!XShapeQueryExtension(d, &event_base, &error_base)) return false;
    const Window xw = static_cast<Window>(w);
    if (through) {
        // An empty input shape takes no pointer events, so clicks reach the window below.
        XShapeCombineRectangles(d, xw, ShapeInput, 0, 0, nullptr, 0, ShapeSet, YXBanded);
    } else {
        // Mask None restores the default input shape, the whole window.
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
    // Root-relative coordinates, which are screen coordinates.
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
    return IVec2{rx, ry};
}

std::optional<IVec2> window_origin(WindowId w) {
    Display* d = glfwGetX11Display();
    if (!d || !w) return std::nullopt;
    Window child = 0;
    int x = 0, y = 0;
    // Window point (0, 0) translated to root coordinates is its top-left corner.
    if (!XTranslateCoordinates(d, static_cast<Window>(w), DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    return IVec2{x, y};
}

}  // namespace overlay::x11
