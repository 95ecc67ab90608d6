// The GUI loop on Linux: GLFW windows with OpenGL contexts that share their
// objects, made overlay windows through X11 (see x11_window_linux.cpp).
#include "platform/gui_runner.hpp"

#include <GLFW/glfw3.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/console_io.hpp"
#include "platform/gui_frames.hpp"
#include "platform/gui_window.hpp"
#include "platform/panel_frame.hpp"
#include "platform/panel_window.hpp"
#include "platform/window_rules.hpp"
#include "platform/x11_window.hpp"

namespace overlay {

namespace {

constexpr const char* kGlslVersion = "#version 130";

// GLFW reports errors through a callback; the last text is what a failed
// start shows.
std::mutex g_error_mu;
std::string g_last_error;

void on_glfw_error(int, const char* text) {
    std::lock_guard lock(g_error_mu);
    g_last_error = text ? text : "";
}

std::string last_glfw_error(std::string_view fallback) {
    std::lock_guard lock(g_error_mu);
    return g_last_error.empty() ? std::string(fallback) : g_last_error;
}

// Wakes the loop's wait from any other thread, until the loop has ended,
// through an eventfd the wait polls beside the X connection (GLFW's own
// wake, an empty event, only when that descriptor could not be made). The
// loop's own thread (a frame, an input callback) is never waiting while it
// asks: the loop reads the deadline before it waits, so nothing is written
// for it.
class GlfwWaker : public Waker {
public:
    GlfwWaker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~GlfwWaker() override {
        if (fd_ >= 0) ::close(fd_);
    }
    GlfwWaker(const GlfwWaker&) = delete;
    GlfwWaker& operator=(const GlfwWaker&) = delete;

    void wake() override {
        if (std::this_thread::get_id() == loop_) return;
        std::lock_guard lock(mu_);
        if (!alive_) return;
        if (fd_ < 0) {
            glfwPostEmptyEvent();
            return;
        }
        const std::uint64_t one = 1;
        (void)!::write(fd_, &one, sizeof one);
    }
    void stop() {
        std::lock_guard lock(mu_);
        alive_ = false;
    }

    // Waits for input, a wake or the timeout (none: no limit), and hands
    // GLFW what the X server sent. A wait that ends by a wake or the timeout
    // alone leaves GLFW's event processing out: on a locked panel's quiet
    // poll it would only find nothing, at the price of a dozen reads.
    void wait(std::optional<std::chrono::nanoseconds> timeout) const {
        if (fd_ < 0) {
            if (!timeout) {
                glfwWaitEvents();
            } else if (*timeout > std::chrono::nanoseconds::zero()) {
                glfwWaitEventsTimeout(std::chrono::duration<double>(*timeout).count());
            } else {
                glfwPollEvents();
            }
            return;
        }
        if (x11::wait_for_events(fd_, timeout)) glfwPollEvents();
    }

private:
    const std::thread::id loop_ = std::this_thread::get_id();  // made by the loop's thread
    const int fd_;
    std::mutex mu_;
    bool alive_ = true;
};

class GlfwGui;

// One panel's native window and its GUI context (which outlives the window
// while the panel is hidden).
struct Slot {
    GlfwGui* owner = nullptr;
    Panel panel = Panel::dps;
    GLFWwindow* window = nullptr;
    WindowId id = 0;
    std::unique_ptr<GuiWindow> gui;
    std::optional<Instant> last_frame;
    bool cleared = false;  // the root window was cleared while collapsed
    // The window's top-left corner on the screen in pixels, as last seen (by
    // a painted frame or a move the server reported).
    std::optional<IVec2> origin;
};

class GlfwGui final : public GuiRunner, public WindowSystem, private GuiFrameHost {
public:
    explicit GlfwGui(PainterFactory painter) : painter_(std::move(painter)) {
        for (Panel p : kPanels) {
            slots_[index_of(p)].owner = this;
            slots_[index_of(p)].panel = p;
        }
    }

    support::Result<void, std::string> run(std::string_view app_name, const RootWindowOptions& root,
                                           const AppFactory& create) override;

    // WindowSystem.
    std::optional<WindowId> root_window() override;
    bool on_no_monitor(WindowId w) override;
    void apply_overlay_style(WindowId w, bool click_through) override;
    void set_click_through(WindowId w, bool on) override;
    std::optional<IVec2> cursor() override { return x11::pointer(); }
    std::optional<Vec2> cursor_in_window(WindowId w, IVec2 cursor) override;
    void set_outer_position(Panel p, Vec2 points) override;
    void set_inner_size(Panel p, Vec2 points) override;
    void close_root() override { close_ = true; }
    void show_panel(OverlayApp& app, const PanelWindowSpec& wanted) override;
    void hide_panel(Panel p) override;
    void place_root_panel(OverlayApp& app) override;

    void input() {
        if (step_) step_->input();
    }
    float scale() const { return scale_; }

private:
    // FrameHost.
    void wait(std::optional<std::chrono::nanoseconds> timeout) override { waker_->wait(timeout); }
    void poll() override { glfwPollEvents(); }
    bool closing() const override { return close_; }
    void show_root() override;
    // GuiFrameHost.
    std::array<GuiWindow*, kPanels.size()> gui_windows() override;
    void make_root_current() override { glfwMakeContextCurrent(slot(Panel::dps).window); }
    void clear_root() override;

    Slot& slot(Panel p) { return slots_[index_of(p)]; }
    Slot* slot_of(WindowId w);
    GLFWwindow* create_window(Slot& s, std::string_view title, Vec2 size, Vec2 pos, bool visible);
    void paint(Slot& s, OverlayApp& app);
    std::int32_t px(float points) const { return to_pixels(points, scale_, kX11CoordMin, kX11CoordMax); }
    std::int32_t px_size(float points) const { return std::max(1, to_pixels(points, scale_, 1, kX11CoordMax)); }

    PainterFactory painter_;
    std::string app_name_;  // WM_CLASS of every window
    std::array<Slot, 3> slots_;
    std::shared_ptr<RepaintScheduler> repaint_;
    std::shared_ptr<GlfwWaker> waker_;
    float scale_ = 1.0f;
    bool close_ = false;
    bool shape_warned_ = false;
};

// The native window of one slot, for the panel window step.
class SlotNative final : public NativePanelWindow {
public:
    SlotNative(Slot& s, float scale) : s_(s), scale_(scale) {}
    std::optional<IVec2> cursor_pixels() override { return x11::pointer(); }
    std::optional<IVec2> origin_pixels() override { return x11::window_origin(s_.id); }
    void move_to_pixels(IVec2 p) override { glfwSetWindowPos(s_.window, p.x, p.y); }
    void set_inner_size(Vec2 points) override { s_.owner->set_inner_size(s_.panel, points); }
    std::optional<Vec2> outer_position() override {
        int x = 0, y = 0;
        glfwGetWindowPos(s_.window, &x, &y);
        s_.origin = IVec2{x, y};
        return Vec2{static_cast<float>(x) / scale_, static_cast<float>(y) / scale_};
    }
    std::int32_t coord_min() const override { return kX11CoordMin; }
    std::int32_t coord_max() const override { return kX11CoordMax; }

private:
    Slot& s_;
    float scale_;
};

Slot& slot_from(GLFWwindow* w) { return *static_cast<Slot*>(glfwGetWindowUserPointer(w)); }

void on_cursor(GLFWwindow* w, double x, double y) {
    Slot& s = slot_from(w);
    if (!s.gui) return;
    MouseInput& m = s.gui->mouse();
    m.pos = Vec2{static_cast<float>(x) / s.owner->scale(), static_cast<float>(y) / s.owner->scale()};
    m.inside = true;
    s.owner->input();
}

void on_enter(GLFWwindow* w, int entered) {
    Slot& s = slot_from(w);
    if (!s.gui) return;
    MouseInput& m = s.gui->mouse();
    // While a button is held the window keeps the pointer (a drag).
    if (entered || !(m.down[0] || m.down[1] || m.down[2])) m.inside = entered != 0;
    s.owner->input();
}

void on_button(GLFWwindow* w, int button, int action, int) {
    Slot& s = slot_from(w);
    if (!s.gui) return;
    const int b = button == GLFW_MOUSE_BUTTON_LEFT ? 0 : button == GLFW_MOUSE_BUTTON_RIGHT ? 1
                  : button == GLFW_MOUSE_BUTTON_MIDDLE ? 2 : -1;
    s.gui->mouse().button(b, action == GLFW_PRESS);
    s.owner->input();
}

void on_scroll(GLFWwindow* w, double dx, double dy) {
    Slot& s = slot_from(w);
    if (!s.gui) return;
    s.gui->mouse().wheel_x += static_cast<float>(dx);
    s.gui->mouse().wheel_y += static_cast<float>(dy);
    s.owner->input();
}

void on_framebuffer(GLFWwindow* w, int, int) { slot_from(w).owner->input(); }

// Moved (by the panel's own drag, a command, or the window manager): its
// new place is recorded by the frame this asks for.
void on_moved(GLFWwindow* w, int x, int y) {
    Slot& s = slot_from(w);
    s.origin = IVec2{x, y};
    s.owner->input();
}

void on_close(GLFWwindow* w) {
    Slot& s = slot_from(w);
    if (s.panel == Panel::dps) {
        s.owner->close_root();
    } else {
        glfwSetWindowShouldClose(w, GLFW_FALSE);  // panels close only when hidden
    }
}

GLFWwindow* GlfwGui::create_window(Slot& s, std::string_view title, Vec2 size, Vec2 pos, bool visible) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    // The program's name, not the window title, names it to the window
    // system (WM_CLASS: instance and class).
    glfwWindowHintString(GLFW_X11_CLASS_NAME, app_name_.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_name_.c_str());
    const std::string t(title);
    GLFWwindow* share = slot(Panel::dps).window;
    GLFWwindow* w = glfwCreateWindow(px_size(size.x), px_size(size.y), t.c_str(), nullptr, share);
    if (!w) return nullptr;
    if (!glfwGetWindowAttrib(w, GLFW_TRANSPARENT_FRAMEBUFFER) && !shape_warned_) {
        shape_warned_ = true;
        write_error_line("overlay: o servidor X não oferece janelas transparentes; os painéis ficam opacos");
    }
    s.window = w;
    s.id = x11::window_id(w);
    glfwSetWindowUserPointer(w, &s);
    x11::make_overlay_window(w);
    glfwSetWindowPos(w, px(pos.x), px(pos.y));
    glfwSetCursorPosCallback(w, on_cursor);
    glfwSetCursorEnterCallback(w, on_enter);
    glfwSetMouseButtonCallback(w, on_button);
    glfwSetScrollCallback(w, on_scroll);
    glfwSetFramebufferSizeCallback(w, on_framebuffer);
    glfwSetWindowPosCallback(w, on_moved);
    glfwSetWindowCloseCallback(w, on_close);
    glfwMakeContextCurrent(w);
    glfwSwapInterval(0);  // three windows would wait for three blanks
    if (visible) glfwShowWindow(w);
    return w;
}

support::Result<void, std::string> GlfwGui::run(std::string_view app_name, const RootWindowOptions& root,
                                                const AppFactory& create) {
    app_name_ = std::string(app_name);
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return support::err(last_glfw_error("GLFW não iniciou"));

    Slot& r = slot(Panel::dps);
    if (!create_window(r, root.title, root.inner_size, root.position, false)) {
        const std::string e = last_glfw_error("a janela não pôde ser criada");
        glfwTerminate();
        return support::err(e);
    }
    float sx = 1, sy = 1;
    glfwGetWindowContentScale(r.window, &sx, &sy);
    if (std::isfinite(sx) && sx > 0 && std::abs(sx - 1.0f) > 1e-3f) {
        // The window was made before the scale was known: give it its size
        // and place in pixels now.
        scale_ = sx;
        glfwSetWindowSize(r.window, px_size(root.inner_size.x), px_size(root.inner_size.y));
        glfwSetWindowPos(r.window, px(root.position.x), px(root.position.y));
    }

    glfwMakeContextCurrent(r.window);
    fonts_ = std::make_unique<GuiFonts>(scale_);
    for (Slot& s : slots_) s.gui = std::make_unique<GuiWindow>(*fonts_, kGlslVersion);

    waker_ = std::make_shared<GlfwWaker>();
    repaint_ = std::make_shared<RepaintScheduler>(waker_);
    auto app = run_app(create, *this, repaint_, painter_);

    app->shutdown();
    app_ = nullptr;
    waker_->stop();
    // The GL objects go while a context that shares them is current: first
    // the app's (the painter's tile textures), then the GUI renderers'; only
    // then the windows and their contexts.
    glfwMakeContextCurrent(r.window);
    app.reset();
    for (Slot& s : slots_) s.gui.reset();
    glfwMakeContextCurrent(nullptr);
    for (Slot& s : slots_) {
        if (s.window) {
            ClickThroughFlags::process().remove(s.id);
            glfwDestroyWindow(s.window);
            s.window = nullptr;
        }
    }
    fonts_.reset();
    // GLFW stays initialised: the process ends now, and unloading the GL
    // driver (which glfwTerminate does) leaves some of its memory behind.
    return {};
}

Slot* GlfwGui::slot_of(WindowId w) {
    for (Slot& s : slots_) {
        if (s.window && s.id == w) return &s;
    }
    return nullptr;
}

std::optional<WindowId> GlfwGui::root_window() {
    const Slot& r = slot(Panel::dps);
    return r.window ? std::optional<WindowId>(r.id) : std::nullopt;
}

bool GlfwGui::on_no_monitor(WindowId w) {
    Slot* s = slot_of(w);
    if (!s) return false;
    const auto origin = x11::window_origin(w);
    if (!origin) return false;
    int width = 0, height = 0;
    glfwGetWindowSize(s->window, &width, &height);
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    std::vector<PixelRect> rects;
    for (int i = 0; i < count; ++i) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        if (!mode) continue;
        int mx = 0, my = 0;
        glfwGetMonitorPos(monitors[i], &mx, &my);
        rects.push_back({mx, my, mode->width, mode->height});
    }
    if (rects.empty()) return false;  // nothing to compare with: leave it
    return meets_no_monitor({origin->x, origin->y, width, height}, rects);
}

void GlfwGui::apply_overlay_style(WindowId w, bool click_through) {
    // The window's type, state and focus hints were set before it was first
    // shown; what changes later is its input region.
    set_click_through(w, click_through);
}

void GlfwGui::set_click_through(WindowId w, bool on) {
    ClickThroughFlags::process().set(w, on);
    if (!x11::set_click_through(w, on) && !shape_warned_) {
        shape_warned_ = true;
        write_error_line("overlay: o servidor X não tem a extensão SHAPE; os painéis travados não deixam passar cliques");
    }
}

std::optional<Vec2> GlfwGui::cursor_in_window(WindowId w, IVec2 c) {
    Slot* s = slot_of(w);
    if (!s) return std::nullopt;
    if (!s->origin) s->origin = x11::window_origin(w);
    if (!s->origin) return std::nullopt;
    const IVec2 o = *s->origin;
    return Vec2{static_cast<float>(c.x - o.x) / scale_, static_cast<float>(c.y - o.y) / scale_};
}

void GlfwGui::set_outer_position(Panel p, Vec2 points) {
    Slot& s = slot(p);
    if (!s.window) return;
    glfwSetWindowPos(s.window, px(points.x), px(points.y));
}

void GlfwGui::set_inner_size(Panel p, Vec2 points) {
    Slot& s = slot(p);
    if (!s.window) return;
    glfwSetWindowSize(s.window, px_size(points.x), px_size(points.y));
    // The content was cut to the old size: draw it again at the new one.
    if (step_) step_->repaint_all();
}

void GlfwGui::show_panel(OverlayApp& app, const PanelWindowSpec& wanted) {
    Slot& s = slot(wanted.panel);
    if (!s.window) {
        if (!create_window(s, wanted.title, wanted.inner_size, wanted.initial_pos, true)) return;  // next frame again
        s.gui->invalidate();
        s.gui->mouse() = MouseInput{};
    }
    // Styled once its handle is known; brought back when it lies off every
    // monitor.
    PanelWindow& pw = app.window(wanted.panel);
    if (!pw.hwnd) {
        apply_overlay_style(s.id, app.panel(wanted.panel).travado);
        pw.hwnd = s.id;
        if (on_no_monitor(s.id)) set_outer_position(wanted.panel, panel_default_position(wanted.panel));
    }
    paint(s, app);
}

void GlfwGui::hide_panel(Panel p) {
    Slot& s = slot(p);
    if (!s.window) return;
    ClickThroughFlags::process().remove(s.id);
    glfwDestroyWindow(s.window);
    s.window = nullptr;
    s.id = 0;
    s.last_frame.reset();
    s.origin.reset();
    glfwMakeContextCurrent(slot(Panel::dps).window);
}

void GlfwGui::place_root_panel(OverlayApp& app) {
    Slot& r = slot(Panel::dps);
    r.cleared = false;
    paint(r, app);
}

void GlfwGui::paint(Slot& s, OverlayApp& app) {
    glfwMakeContextCurrent(s.window);
    int fbw = 0, fbh = 0;
    glfwGetFramebufferSize(s.window, &fbw, &fbh);
    const Vec2 display{static_cast<float>(fbw) / scale_, static_cast<float>(fbh) / scale_};
    const double seconds =
        s.last_frame ? std::chrono::duration<double>(app.now - *s.last_frame).count() : 1.0 / 60.0;
    s.last_frame = app.now;

    s.gui->begin_frame(display, scale_, seconds);
    SlotNative native(s, scale_);
    place_panel_window(app, s.panel, native, display);
    bool changed = false;
    ImDrawData* data = s.gui->end_frame(changed);
    if (!changed) return;  // the window already shows this frame
    glViewport(0, 0, fbw, fbh);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    s.gui->render(data);
    glfwSwapBuffers(s.window);
}

void GlfwGui::show_root() {
    Slot& r = slot(Panel::dps);
    glfwShowWindow(r.window);
    // Painted before it was mapped: it is painted again now that it shows.
    r.gui->invalidate();
    r.cleared = false;
}

std::array<GuiWindow*, kPanels.size()> GlfwGui::gui_windows() {
    return {slots_[0].gui.get(), slots_[1].gui.get(), slots_[2].gui.get()};
}

void GlfwGui::clear_root() {
    Slot& r = slot(Panel::dps);
    if (r.cleared || !r.window) return;
    r.cleared = true;
    glfwMakeContextCurrent(r.window);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(r.window);
    r.gui->invalidate();
}

}  // namespace

std::unique_ptr<GuiRunner> make_gui_runner(PainterFactory painter) {
    return std::make_unique<GlfwGui>(std::move(painter));
}

}  // namespace overlay
