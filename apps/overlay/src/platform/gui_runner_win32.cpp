// The GUI loop on Windows: windows of our own class (win32_window_win32.cpp)
// with WGL contexts that share their objects; the loop sleeps in
// MsgWaitForMultipleObjects until a message, a posted wake or the next
// requested frame.
#include "platform/gui_runner.hpp"

#include <windows.h>
#include <GL/gl.h>

#include <backends/imgui_impl_win32.h>

#include <array>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/gui_frames.hpp"
#include "platform/gui_window.hpp"
#include "platform/panel_frame.hpp"
#include "platform/panel_window.hpp"
#include "platform/win32_window.hpp"
#include "support/wide_text.hpp"

namespace overlay {

namespace {

// The GLSL version handed to each GuiWindow's renderer.
constexpr const char* kGlslVersion = "#version 130";
// Posted to the root window only to end MsgWaitForMultipleObjects; pump then dispatches it like
// any other message.
constexpr UINT kWakeMessage = WM_APP + 2;
// Halving leaves room to add a size to a position: INT32_MAX / 2 twice is 2147483646, still within
// int.
constexpr std::int32_t kCoordMin = INT32_MIN / 2;  // SetWindowPos takes ints; stay clear of overflow
constexpr std::int32_t kCoordMax = INT32_MAX / 2;

// Wakes the loop from any other thread with a message to the root window,
// until the loop has ended. The loop's own thread is never waiting while it
// asks: the loop reads the deadline before it waits.
class MessageWaker : public Waker {
public:
    // The loop sets the root window here once it exists, and clears it after the app has run, so
    // later wakes post nothing.
    void set_window(HWND w) {
        std::lock_guard lock(mu_);
        window_ = w;
    }
    void wake() override {
        if (std::this_thread::get_id() == loop_) return;
        std::lock_guard lock(mu_);
        if (window_) PostMessageW(window_, kWakeMessage, 0, 0);
    }

private:
    // Because the thread is captured here, the waker must be made on the loop's thread, as run
    // does.
    const std::thread::id loop_ = std::this_thread::get_id();  // made by the loop's thread
    std::mutex mu_;
    HWND window_ = nullptr;
};

class Win32Gui;

// One panel's native window and GUI context, plus the time of its last painted frame. cleared is
// used only for the root, after it was cleared while collapsed.
struct Slot {
    Panel panel = Panel::dps;
    // A null native.hwnd means the panel's window is not open.
    win32::NativeWindow native;
    std::unique_ptr<GuiWindow> gui;
    std::optional<Instant> last_frame;
    bool cleared = false;
};

class Win32Gui final : public GuiRunner, public WindowSystem, public win32::WindowEvents, private GuiFrameHost {
public:
    explicit Win32Gui(PainterFactory painter) : painter_(std::move(painter)) {
        for (Panel p : kPanels) slots_[index_of(p)].panel = p;
    }

    support::Result<void, std::string> run(std::string_view app_name, const RootWindowOptions& root,
                                           const AppFactory& create) override;

    std::optional<WindowId> root_window() override;
    bool on_no_monitor(WindowId w) override;
    void apply_overlay_style(WindowId w, bool click_through) override;
    void set_click_through(WindowId w, bool on) override;
    std::optional<IVec2> cursor() override;
    std::optional<Vec2> cursor_in_window(WindowId w, IVec2 cursor) override;
    void set_outer_position(Panel p, Vec2 points) override;
    void set_inner_size(Panel p, Vec2 points) override;
    void close_root() override { close_ = true; }
    void show_panel(OverlayApp& app, const PanelWindowSpec& wanted) override;
    void hide_panel(Panel p) override;
    void place_root_panel(OverlayApp& app) override;

    // Window events reach the frame step only once run_app has made it.
    void input() override {
        if (step_) step_->input();
    }
    void close_requested() override { close_ = true; }
    void session_ending() override;

private:
    Slot& slot(Panel p) { return slots_[index_of(p)]; }
    bool open(Slot& s, std::string_view title, Vec2 size, Vec2 pos, std::string& error);
    void paint(Slot& s, OverlayApp& app);
    // Takes every waiting message.
    void pump();

    // FrameHost.
    void wait(std::optional<std::chrono::nanoseconds> timeout) override;
    void poll() override { pump(); }
    bool closing() const override { return close_; }
    void show_root() override;
    // GuiFrameHost.
    std::array<GuiWindow*, kPanels.size()> gui_windows() override;
    void make_root_current() override;
    void clear_root() override;

    PainterFactory painter_;
    std::array<Slot, 3> slots_;
    std::shared_ptr<RepaintScheduler> repaint_;
    bool close_ = false;
    // Set when session_ending has already shut the app down, so run does not do it a second time.
    bool shut_down_ = false;
};

// A WindowId carries the HWND's value; this turns it back.
HWND hwnd_of(WindowId w) { return reinterpret_cast<HWND>(w); }

// The native window of one slot, for the panel window step.
class SlotNative final : public NativePanelWindow {
public:
    SlotNative(Win32Gui& gui, Slot& s) : gui_(gui), s_(s) {}
    std::optional<IVec2> cursor_pixels() override {
        POINT p;
        if (!GetCursorPos(&p)) return std::nullopt;
        return IVec2{p.x, p.y};
    }
    std::optional<IVec2> origin_pixels() override {
        RECT r;
        if (!GetWindowRect(s_.native.hwnd, &r)) return std::nullopt;
        return IVec2{r.left, r.top};
    }
    void move_to_pixels(IVec2 p) override {
        SetWindowPos(s_.native.hwnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void set_inner_size(Vec2 points) override { gui_.set_inner_size(s_.panel, points); }
    std::optional<Vec2> outer_position() override {
        RECT r;
        if (!GetWindowRect(s_.native.hwnd, &r)) return std::nullopt;
        // Pixels are divided by the slot's scale; a left edge of 300 px at scale 1.5 gives 200
        // points.
        return Vec2{static_cast<float>(r.left) / s_.native.scale, static_cast<float>(r.top) / s_.native.scale};
    }
    std::int32_t coord_min() const override { return kCoordMin; }
    std::int32_t coord_max() const override { return kCoordMax; }

private:
    Win32Gui& gui_;
    Slot& s_;
};

bool Win32Gui::open(Slot& s, std::string_view title, Vec2 size, Vec2 pos, std::string& error) {
    // Points become pixels at the scale of the monitor the window opens on.
    const float guess = win32::scale_at({to_pixels(pos.x, 1.0f, kCoordMin, kCoordMax),
                                         to_pixels(pos.y, 1.0f, kCoordMin, kCoordMax)});
    const IVec2 at{to_pixels(pos.x, guess, kCoordMin, kCoordMax), to_pixels(pos.y, guess, kCoordMin, kCoordMax)};
    const IVec2 px{std::max(1, to_pixels(size.x, guess, 1, kCoordMax)), std::max(1, to_pixels(size.y, guess, 1, kCoordMax))};
    s.native.scale = guess;
    // For the root's first open no GUI context exists yet, so the mouse stays null until run fills
    // it in.
    s.native.mouse = s.gui ? &s.gui->mouse() : nullptr;
    s.native.events = this;
    s.native.root = s.panel == Panel::dps;
    // The root's context shares with none; each panel's shares the root's, so GL objects made in
    // one context work in all of them.
    const HGLRC share = s.panel == Panel::dps ? nullptr : slot(Panel::dps).native.gl;
    if (!win32::create_window(s.native, support::widen(title).c_str(), at, px, share, error)) return false;
    s.native.scale = win32::scale_of(s.native.hwnd);
    return true;
}

support::Result<void, std::string> Win32Gui::run(std::string_view app_name, const RootWindowOptions& root,
                                                 const AppFactory& create) {
    // Turned on before any window exists, so window rectangles and sizes are in physical pixels.
    ImGui_ImplWin32_EnableDpiAwareness();
    if (!win32::register_window_class(app_name)) {
        return support::err("RegisterClassExW falhou com código " + std::to_string(GetLastError()));
    }
    Slot& r = slot(Panel::dps);
    std::string error;
    // If the root window cannot be made, run returns its error before any fonts or GUI contexts
    // exist.
    if (!open(r, root.title, root.inner_size, root.position, error)) return support::err(error);
    // The GUI contexts' renderers load their GL functions in the root
    // window's context, current now.
    fonts_ = std::make_unique<GuiFonts>(r.native.scale);
    for (Slot& s : slots_) s.gui = std::make_unique<GuiWindow>(*fonts_, kGlslVersion);
    r.native.mouse = &r.gui->mouse();

    auto waker = std::make_shared<MessageWaker>();
    waker->set_window(r.native.hwnd);
    repaint_ = std::make_shared<RepaintScheduler>(waker);
    auto app = run_app(create, *this, repaint_, painter_);

    // Skipped when session_ending already shut the app down.
    if (!shut_down_) app->shutdown();
    app_ = nullptr;
    // From here a wake from another thread posts nothing, while the windows are being destroyed.
    waker->set_window(nullptr);
    // The GL objects go while a context that shares them is current: first
    // the app's (the painter's tile textures), then the GUI renderers'; only
    // then the windows and their contexts.
    wglMakeCurrent(r.native.dc, r.native.gl);
    app.reset();
    for (Slot& s : slots_) s.gui.reset();
    // The panels go first and the root last, each destroyed with the root's native window passed
    // along.
    for (Panel p : {Panel::personagens, Panel::mascotes, Panel::dps}) win32::destroy(slot(p).native, &r.native);
    fonts_.reset();
    return {};
}

void Win32Gui::session_ending() {
    close_ = true;
    // Messages are taken between frames; a frame that let one through
    // (a nested message loop) ends first and the loop shuts down after it.
    if (!app_ || in_frame_ || shut_down_) return;
    // Set before shutdown so that run, after the loop ends, will not shut down again.
    shut_down_ = true;
    app_->shutdown();
}

std::optional<WindowId> Win32Gui::root_window() {
    const Slot& r = slot(Panel::dps);
    return r.native.hwnd ? std::optional<WindowId>(reinterpret_cast<WindowId>(r.native.hwnd)) : std::nullopt;
}

// MONITOR_DEFAULTTONULL gives null when the window meets no monitor.
bool Win32Gui::on_no_monitor(WindowId w) { return MonitorFromWindow(hwnd_of(w), MONITOR_DEFAULTTONULL) == nullptr; }

void Win32Gui::apply_overlay_style(WindowId w, bool click_through) {
    win32::apply_overlay_style(hwnd_of(w), click_through);
}

void Win32Gui::set_click_through(WindowId w, bool on) { win32::set_click_through(hwnd_of(w), on); }

std::optional<IVec2> Win32Gui::cursor() {
    POINT p;
    if (!GetCursorPos(&p)) return std::nullopt;
    return IVec2{p.x, p.y};
}

// Screen pixels become window-local points at the window's current scale. A cursor at x 900 with
// the left edge at 600 and scale 1.5 gives 200.
std::optional<Vec2> Win32Gui::cursor_in_window(WindowId w, IVec2 c) {
    RECT r;
    if (!GetWindowRect(hwnd_of(w), &r)) return std::nullopt;
    const float s = win32::scale_of(hwnd_of(w));
    return Vec2{static_cast<float>(c.x - r.left) / s, static_cast<float>(c.y - r.top) / s};
}

void Win32Gui::set_outer_position(Panel p, Vec2 points) {
    Slot& s = slot(p);
    if (!s.native.hwnd) return;
    // Uses the scale stored when the slot's window was opened.
    const float sc = s.native.scale;
    SetWindowPos(s.native.hwnd, nullptr, to_pixels(points.x, sc, kCoordMin, kCoordMax),
                 to_pixels(points.y, sc, kCoordMin, kCoordMax), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Gui::set_inner_size(Panel p, Vec2 points) {
    Slot& s = slot(p);
    if (!s.native.hwnd) return;
    const float sc = s.native.scale;
    SetWindowPos(s.native.hwnd, nullptr, 0, 0, std::max(1, to_pixels(points.x, sc, 1, kCoordMax)),
                 std::max(1, to_pixels(points.y, sc, 1, kCoordMax)), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The content was cut to the old size, so every window is drawn again at the new one.
    if (step_) step_->repaint_all();
}

// Opens the panel's window when it is missing and styles it the first time the app sees it. It
// paints the panel on every call.
void Win32Gui::show_panel(OverlayApp& app, const PanelWindowSpec& wanted) {
    Slot& s = slot(wanted.panel);
    if (!s.native.hwnd) {
        std::string error;
        if (!open(s, wanted.title, wanted.inner_size, wanted.initial_pos, error)) return;  // next frame again
        win32::show(s.native);
        s.gui->invalidate();
        // A fresh window starts with an empty mouse state, so a press or position from a window
        // that was closed earlier does not carry over.
        s.gui->mouse() = MouseInput{};
    }
    PanelWindow& pw = app.window(wanted.panel);
    // A null hwnd means the app has not yet seen this window: travado decides the click-through
    // state it starts with.
    if (!pw.hwnd) {
        const WindowId id = reinterpret_cast<WindowId>(s.native.hwnd);
        apply_overlay_style(id, app.panel(wanted.panel).travado);
        pw.hwnd = id;
        // A window that lies off every monitor is moved to the panel's default position.
        if (on_no_monitor(id)) set_outer_position(wanted.panel, panel_default_position(wanted.panel));
    }
    paint(s, app);
}

// Only the window goes; the GUI context stays for the next show.
void Win32Gui::hide_panel(Panel p) {
    Slot& s = slot(p);
    if (!s.native.hwnd) return;
    win32::destroy(s.native, &slot(Panel::dps).native);
    // Forgetting the last frame makes the next paint step by 1/60 s instead of by the time the
    // panel was hidden.
    s.last_frame.reset();
}

void Win32Gui::place_root_panel(OverlayApp& app) {
    Slot& r = slot(Panel::dps);
    r.cleared = false;
    paint(r, app);
}

void Win32Gui::paint(Slot& s, OverlayApp& app) {
    wglMakeCurrent(s.native.dc, s.native.gl);
    RECT rc{};
    GetClientRect(s.native.hwnd, &rc);
    // Each side of the client area is at least 1 px, so the viewport and display size are never
    // zero. A 450×300 client at scale 1.5 gives a 300×200-point display.
    const int fbw = std::max<LONG>(rc.right - rc.left, 1), fbh = std::max<LONG>(rc.bottom - rc.top, 1);
    const float scale = s.native.scale;
    const Vec2 display{static_cast<float>(fbw) / scale, static_cast<float>(fbh) / scale};
    const double seconds =
        s.last_frame ? std::chrono::duration<double>(app.now - *s.last_frame).count() : 1.0 / 60.0;
    s.last_frame = app.now;

    s.gui->begin_frame(display, scale, seconds);
    SlotNative native(*this, s);
    place_panel_window(app, s.panel, native, display);
    bool changed = false;
    ImDrawData* data = s.gui->end_frame(changed);
    // When the draw data did not change there is no clear and no swap, and the window keeps
    // showing its last frame.
    if (!changed) return;
    glViewport(0, 0, fbw, fbh);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    s.gui->render(data);
    SwapBuffers(s.native.dc);
}

// WM_QUIT is addressed to no window, so it is read here as a request to close.
void Win32Gui::pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) close_ = true;
        DispatchMessageW(&msg);
    }
}

void Win32Gui::wait(std::optional<std::chrono::nanoseconds> timeout) {
    DWORD ms = INFINITE;
    if (timeout) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
        ms = static_cast<DWORD>(std::clamp<long long>(left, 0, 0x7fffffff));
    }
    // Returns on any queued input, a posted wake included, or on the timeout; pump runs in every
    // case.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
    pump();
}

void Win32Gui::show_root() {
    Slot& r = slot(Panel::dps);
    win32::show(r.native);
    // Painted before it was mapped: it is painted again now that it shows.
    r.gui->invalidate();
    r.cleared = false;
}

// The array follows the slots' order, which matches index_of.
std::array<GuiWindow*, kPanels.size()> Win32Gui::gui_windows() {
    return {slots_[0].gui.get(), slots_[1].gui.get(), slots_[2].gui.get()};
}

void Win32Gui::make_root_current() {
    const Slot& r = slot(Panel::dps);
    wglMakeCurrent(r.native.dc, r.native.gl);
}

// Clears the root at most once per collapse. invalidate makes the next paint draw it in full
// rather than treat the frame as unchanged.
void Win32Gui::clear_root() {
    Slot& r = slot(Panel::dps);
    if (r.cleared || !r.native.hwnd) return;
    r.cleared = true;
    wglMakeCurrent(r.native.dc, r.native.gl);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    SwapBuffers(r.native.dc);
    r.gui->invalidate();
}

}  // namespace

std::unique_ptr<GuiRunner> make_gui_runner(PainterFactory painter) {
    return std::make_unique<Win32Gui>(std::move(painter));
}

}  // namespace overlay
