/*
 * Holds the Win32 window class and its procedure, plus the setup and teardown of each overlay
 * window's GL context. The NativeWindow passed to CreateWindowExW is stored in the window's user
 * data at WM_NCCREATE and cleared at WM_NCDESTROY. In between, the procedure turns mouse messages
 * into the window's MouseInput in points and reports frames wanted, close and session end through
 * WindowEvents. Click-through state lives in the process-wide ClickThroughFlags. The procedure
 * uses it to rewrite any extended-style change, so style setters store the flag first and then
 * change the style.
 */
#include "platform/win32_window.hpp"

#include <dwmapi.h>
#include <windowsx.h>
#include <GL/gl.h>

#include <backends/imgui_impl_win32.h>

#include <string>

#include "support/wide_text.hpp"

namespace overlay::win32 {

namespace {

// The class every overlay window is made of: the program's name.
std::wstring g_class_name;
constexpr DWORD kDwmaBorderColor = 34;          // DWMWA_BORDER_COLOR
constexpr DWORD kDwmColorNone = 0xFFFFFFFE;     // DWMWA_COLOR_NONE
constexpr UINT kFrameChanged = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;

// Null for the messages that arrive before WM_NCCREATE and after WM_NCDESTROY, which is why the
// procedure checks w before using it.
NativeWindow* native_of(HWND h) { return reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA)); }

// The handle's value is the key into ClickThroughFlags.
WindowId id_of(HWND h) { return reinterpret_cast<WindowId>(h); }

// SetWindowLongPtrW sends WM_STYLECHANGING, so the value written here passes through the
// procedure's rewrite once more.
void set_ex_style(HWND w, bool click_through) {
    const LONG_PTR old = GetWindowLongPtrW(w, GWL_EXSTYLE);
    SetWindowLongPtrW(w, GWL_EXSTYLE,
                      static_cast<LONG_PTR>(overlay_ex_style(static_cast<std::uint64_t>(old), click_through)));
}

Vec2 mouse_points(LPARAM lp, float scale) {
    // GET_X_LPARAM keeps the sign for positions left of or above the window; at scale 1.5, pixel
    // 300 becomes 200 points.
    return {static_cast<float>(GET_X_LPARAM(lp)) / scale, static_cast<float>(GET_Y_LPARAM(lp)) / scale};
}

LRESULT CALLBACK window_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        // lpCreateParams is the NativeWindow handed to CreateWindowExW in create_window.
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    NativeWindow* w = native_of(h);
    switch (msg) {
        // The whole window is client area: no frame.
        case WM_NCCALCSIZE:
            // Returning 0 when wp is set makes the whole window rectangle client area.
            if (wp != 0) return 0;
            break;
        // Whoever changes the extended style, the overlay bits stay and
        // click-through follows the window's flag (once it was styled).
        case WM_STYLECHANGING:
            if (static_cast<int>(wp) == GWL_EXSTYLE && lp != 0) {
                // Windows absent from the registry (not yet styled) keep whatever style is
                // requested.
                if (const auto through = ClickThroughFlags::process().find(id_of(h))) {
                    auto* ss = reinterpret_cast<STYLESTRUCT*>(lp);
                    ss->styleNew = static_cast<DWORD>(overlay_ex_style(ss->styleNew, *through));
                    return 0;
                }
            }
            break;
        case WM_NCDESTROY:
            ClickThroughFlags::process().remove(id_of(h));
            // Cleared so any message after destruction finds no NativeWindow.
            SetWindowLongPtrW(h, GWLP_USERDATA, 0);
            break;
        case WM_MOUSEACTIVATE:
            // Clicks do not activate the overlay, so the focused program keeps focus.
            return MA_NOACTIVATE;
        case WM_ERASEBKGND:
            // Claims the erase as done; the GL frame covers the background.
            return 1;
        case WM_PAINT:
            // Validating stops repeated WM_PAINT; the drawing itself happens in the frame that
            // input() asks for.
            ValidateRect(h, nullptr);
            if (w && w->events) w->events->input();
            return 0;
        case WM_SIZE:
        case WM_MOVE:  // its new place is recorded by the frame this asks for
            if (w && w->events) w->events->input();
            break;
        case WM_MOUSEMOVE:
            if (w && w->mouse) {
                if (!w->mouse->inside) {
                    // Asks for WM_MOUSELEAVE once per entry into the window.
                    TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
                    TrackMouseEvent(&t);
                }
                w->mouse->pos = mouse_points(lp, w->scale);
                w->mouse->inside = true;
                w->events->input();
            }
            return 0;
        case WM_MOUSELEAVE:
            if (w && w->mouse) {
                // With a button still down (the mouse is captured), leaving does not mark the
                // pointer outside, so a drag keeps its hover.
                if (!(w->mouse->down[0] || w->mouse->down[1] || w->mouse->down[2])) w->mouse->inside = false;
                w->events->input();
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            if (w && w->mouse) {
                const bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
                // Button index: left 0, right 1, middle 2.
                const int b = (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP)   ? 0
                              : (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP) ? 1
                                                                               : 2;
                w->mouse->pos = mouse_points(lp, w->scale);
                w->mouse->inside = true;
                w->mouse->button(b, down);
                if (down) {
                    // Capture keeps mouse messages coming when the pointer leaves the window
                    // mid-drag; it is released only when no button is down.
                    SetCapture(h);
                } else if (!(w->mouse->down[0] || w->mouse->down[1] || w->mouse->down[2])) {
                    ReleaseCapture();
                }
                w->events->input();
            }
            return 0;
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
            if (w && w->mouse) {
                // One notch of 120 adds 1.0, and deltas add up until the input is consumed.
                const float d = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wp)) / WHEEL_DELTA;
                (msg == WM_MOUSEWHEEL ? w->mouse->wheel_y : w->mouse->wheel_x) += d;
                w->events->input();
            }
            return 0;
        case WM_DPICHANGED:
            if (w) {
                // HIWORD is the new vertical DPI: 144 gives a scale of 1.5.
                w->scale = static_cast<float>(HIWORD(wp)) / 96.0f;
                w->events->input();
            }
            break;
        case WM_CLOSE:
            if (w && w->root && w->events) w->events->close_requested();
            // Returning without DefWindowProcW keeps WM_CLOSE from destroying the window.
            return 0;  // panel windows close only when hidden
        // A program with windows is told of the end of the session here, not
        // by its console handler.
        case WM_ENDSESSION:
            // A zero wp means the session goes on, so nothing is saved then.
            if (wp && w && w->root && w->events) w->events->session_ending();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

bool register_window_class(std::string_view app_name) {
    // Runs only once per process: later calls return the first result and ignore their app_name.
    // g_class_name stays alive for the class.
    static const bool ok = [app_name] {
        g_class_name = support::widen(app_name);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // An own device context per window, so the DC taken in create_window stays the one the
        // pixel format is set on.
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = g_class_name.c_str();
        return RegisterClassExW(&wc) != 0;
    }();
    return ok;
}

bool create_window(NativeWindow& w, const wchar_t* title, IVec2 pos, IVec2 size, HGLRC share, std::string& error) {
    // Starts from an empty style with click-through off, plus topmost; apply_overlay_style sets
    // the click-through state later.
    const DWORD ex = static_cast<DWORD>(overlay_ex_style(0, false)) | WS_EX_TOPMOST;
    w.hwnd = CreateWindowExW(ex, g_class_name.c_str(), title, WS_POPUP, pos.x, pos.y, size.x, size.y, nullptr, nullptr,
                             GetModuleHandleW(nullptr), &w);
    if (!w.hwnd) {
        error = "CreateWindowExW falhou com código " + std::to_string(GetLastError());
        return false;
    }
    w.dc = GetDC(w.hwnd);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SUPPORT_COMPOSITION;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(w.dc, &pfd);
    // ChoosePixelFormat returns 0 when nothing matches, and that is treated like a failed
    // SetPixelFormat.
    if (format == 0 || !SetPixelFormat(w.dc, format, &pfd)) {
        error = "SetPixelFormat falhou com código " + std::to_string(GetLastError());
        // destroy releases the DC and window made so far and nulls the handles, so w is left empty
        // on every failure.
        destroy(w, nullptr);
        return false;
    }
    w.gl = wglCreateContext(w.dc);
    if (!w.gl) {
        error = "wglCreateContext falhou com código " + std::to_string(GetLastError());
        destroy(w, nullptr);
        return false;
    }
    // Objects of any window are seen by all: textures are uploaded once.
    if (share) wglShareLists(share, w.gl);
    // Per-pixel alpha of the GL framebuffer through the compositor.
    DWM_BLURBEHIND bb{};
    bb.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    bb.fEnable = TRUE;
    // A degenerate region, so no area is blurred while blur-behind still lets the compositor use
    // the framebuffer's alpha.
    bb.hRgnBlur = CreateRectRgn(0, 0, -1, -1);
    DwmEnableBlurBehindWindow(w.hwnd, &bb);
    // The region is deleted right after the call.
    if (bb.hRgnBlur) DeleteObject(bb.hRgnBlur);
    // The new context is left current on the calling thread, replacing whatever was current.
    wglMakeCurrent(w.dc, w.gl);
    return true;
}

void show(NativeWindow& w) { ShowWindow(w.hwnd, SW_SHOWNOACTIVATE); }

void destroy(NativeWindow& w, NativeWindow* current) {
    if (w.gl) {
        // A context must not be current while it is deleted: current takes over when it has a
        // context, and otherwise none is current.
        if (wglGetCurrentContext() == w.gl) {
            if (current && current->gl) {
                wglMakeCurrent(current->dc, current->gl);
            } else {
                wglMakeCurrent(nullptr, nullptr);
            }
        }
        wglDeleteContext(w.gl);
    }
    if (w.dc) ReleaseDC(w.hwnd, w.dc);
    if (w.hwnd) DestroyWindow(w.hwnd);
    // Nulling the handles makes a second destroy do nothing.
    w.hwnd = nullptr;
    w.dc = nullptr;
    w.gl = nullptr;
}

void apply_overlay_style(HWND w, bool click_through) {
    // The flag is stored before the style changes, so the procedure's WM_STYLECHANGING rewrite
    // uses the new value.
    ClickThroughFlags::process().set(id_of(w), click_through);
    set_ex_style(w, click_through);
    // Layered at full constant alpha; visible translucency comes only from the GL framebuffer's
    // own alpha.
    SetLayeredWindowAttributes(w, 0, 255, LWA_ALPHA);
    const DWORD no_border = kDwmColorNone;
    DwmSetWindowAttribute(w, kDwmaBorderColor, &no_border, sizeof no_border);
    // SWP_FRAMECHANGED sends WM_NCCALCSIZE again, so the frameless client area applies to the
    // window as it now is.
    SetWindowPos(w, nullptr, 0, 0, 0, 0, kFrameChanged);
    const DWORD disabled = DWMNCRP_DISABLED;
    DwmSetWindowAttribute(w, DWMWA_NCRENDERING_POLICY, &disabled, sizeof disabled);
}

void set_click_through(HWND w, bool on) {
    ClickThroughFlags::process().set(id_of(w), on);
    set_ex_style(w, on);
}

float scale_at(IVec2 p) {
    const HMONITOR m = MonitorFromPoint(POINT{p.x, p.y}, MONITOR_DEFAULTTONEAREST);
    const float s = ImGui_ImplWin32_GetDpiScaleForMonitor(m);
    // A non-positive scale from the backend falls back to 1.
    return s > 0 ? s : 1.0f;
}

float scale_of(HWND w) {
    const float s = ImGui_ImplWin32_GetDpiScaleForHwnd(w);
    return s > 0 ? s : 1.0f;
}

}  // namespace overlay::win32
