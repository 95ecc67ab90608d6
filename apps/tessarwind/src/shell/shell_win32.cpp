// The window shell on Windows: a message loop on the main thread around a
// hidden window of ours, which carries the tray's icon (tray_win32.cpp) and
// drives window "main", an app window of the installed Microsoft Edge
// (edge_window_win32.cpp). The shell is the glue: the loop, the closures run
// on it, and the page's window operations on Edge's window.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "shell/edge_window_win32.hpp"
#include "shell/prompt_owner.hpp"
#include "shell/shell_window.hpp"
#include "shell/tray_win32.hpp"

namespace tessarwind {

namespace {

// run_on_ui posts this to wake the loop; one message may run several queued closures, because proc
// empties the whole queue each time it sees one.
constexpr UINT kRunMessage = WM_APP + 1;
// exit posts this instead of calling PostQuitMessage, which ends only the calling thread's loop;
// proc then calls it on the UI thread, whichever thread asked to exit.
constexpr UINT kQuitMessage = WM_APP + 2;
constexpr UINT kTrayMessage = WM_APP + 3;
// Its wParam carries a DWORD, which proc hands to edge_.on_ended.
constexpr UINT kEdgeEnded = WM_APP + 4;
constexpr UINT_PTR kEdgeTimer = 1;
// Starting at 16 keeps these ids apart from kEdgeTimer, which is 1; proc sends only ids of 16 and
// up to take_timer. The first call gets 16, the next 17, and so on.
constexpr UINT_PTR kFirstTaskTimer = 16;  // run_on_ui_after's timers count up from here
constexpr wchar_t kClassName[] = L"TessarwindShell";

// The hidden window hwnd_ is the loop's target. tasks_ and timers_ are shared with other threads
// under mu_, and ended_ turns true once, after the loop stops, so later requests are refused.
class Win32Shell final : public WindowShell {
public:
    explicit Win32Shell(const WindowShellConfig& config) : config_(config) {}

    support::Result<void, std::string> build() {
        HINSTANCE inst = GetModuleHandleW(nullptr);
        HICON icon = load_small_icon(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Win32Shell::proc;
        wc.hInstance = inst;
        wc.hIcon = icon;
        wc.lpszClassName = kClassName;
        if (!RegisterClassExW(&wc)) return support::err(std::string("RegisterClassExW falhou"));
        // The window has no size and is never shown. `this` goes in as the create parameter so
        // proc can store it at WM_NCCREATE, before the messages that follow need it.
        hwnd_ = CreateWindowExW(0, kClassName, L"Tessarwind", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, inst, this);
        if (!hwnd_) return support::err(std::string("CreateWindowExW falhou"));
        // The tray is given this shell's run_on_ui, so it can queue its work on this loop.
        tray_.attach(hwnd_, kTrayMessage, icon, [this](std::function<void()> fn) { return run_on_ui(std::move(fn)); });
        // Set here, before any other thread exists, and never changed: the
        // window queries of other threads read only the job.
        return edge_.build({hwnd_, kEdgeTimer, kEdgeEnded}, config_.web_data_folder / "edge",
                           [this] { close_requested(); });
    }

    // ---- any thread ------------------------------------------------------

    void exit(int code) override {
        // The code is recorded before the post, and only the first one counts; the loop ends
        // later, when proc handles the message.
        record_exit(code);
        PostMessageW(hwnd_, kQuitMessage, 0, 0);
    }

    bool run_on_ui(std::function<void()> fn) override {
        if (ended_.load()) return false;
        {
            std::lock_guard l(mu_);
            tasks_.push_back(std::move(fn));
        }
        // Gives false when the message cannot be posted.
        return PostMessageW(hwnd_, kRunMessage, 0, 0) != 0;
    }

    bool run_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        UINT_PTR id = 0;
        {
            std::lock_guard l(mu_);
            // This is checked under mu_, the lock run() holds while it takes timers_. An entry is
            // therefore either taken by run() or refused here, never left behind.
            if (ended_.load()) return false;
            id = next_timer_++;
            timers_.emplace(id, std::move(fn));
        }
        // A timer belongs to its window's thread: it is set there.
        const auto ms = static_cast<UINT>(std::clamp<std::int64_t>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
        const bool posted = run_on_ui([this, id, ms] {
            // When SetTimer fails, the closure is removed so it can never run.
            if (!SetTimer(hwnd_, id, ms, nullptr)) take_timer(id);  // dropped, unrun
        });
        // When the loop has already ended, the closure is taken out here, unrun.
        if (!posted) take_timer(id);
        return posted;
    }

    support::Result<void, std::string> set_tray_texts(std::string_view open_text, std::string_view quit_text) override {
        return tray_.set_texts(open_text, quit_text);
    }

    support::Result<void, std::string> set_tray_tooltip(std::string_view text) override {
        return tray_.set_tooltip(text);
    }

    // With no Edge window, all three fields are false.
    MainWindowState main_window_state() override {
        HWND w = edge_.window();
        if (!w) return {false, false, false};
        return {true, IsWindowVisible(w) != FALSE, IsIconic(w) != FALSE};
    }

    std::optional<unsigned long> main_window_process() override {
        HWND w = edge_.window();
        if (!w) return std::nullopt;
        return EdgeWindow::window_process(w);
    }

    // This runs on any thread and reads only window state. Without a foreground window,
    // scene.foreground stays empty; without Edge's window, scene.main stays empty and both flags
    // stay false.
    std::uintptr_t prompt_owner_window() override {
        PromptScene scene;
        if (HWND f = GetForegroundWindow())
            scene.foreground = SeenWindow{reinterpret_cast<std::uintptr_t>(f), EdgeWindow::window_process(f)};
        if (HWND w = edge_.window()) {
            scene.main = SeenWindow{reinterpret_cast<std::uintptr_t>(w), EdgeWindow::window_process(w)};
            scene.main_visible = IsWindowVisible(w) != FALSE;
            scene.main_minimized = IsIconic(w) != FALSE;
        }
        return prompt_owner(scene);
    }

    // ---- UI thread -------------------------------------------------------

    support::Result<void, std::string> create_tray(TraySpec tray) override { return tray_.create(std::move(tray)); }

    void show_main_window() override { edge_.show(); }

    void hide_main_window() override { edge_.hide(); }

    // ShowWindowAsync changes the show state without waiting for the thread that owns Edge's
    // window, which belongs to another process.
    void window_action(WindowAction action) override {
        HWND w = edge_.window();
        if (!w) return;
        switch (action) {
            case WindowAction::Minimize: ShowWindowAsync(w, SW_MINIMIZE); break;
            case WindowAction::ToggleMaximize: ShowWindowAsync(w, IsZoomed(w) ? SW_RESTORE : SW_MAXIMIZE); break;
            case WindowAction::Hide: ShowWindowAsync(w, SW_HIDE); break;
            case WindowAction::Drag: break;  // Edge draws the title bar: the user drags that
        }
    }

    // Chromium itself treats the page of a hidden or minimised window as
    // hidden (no drawing, no animation frames, slowed timers).
    void set_webview_suspended(bool) override {}

    // Each start of Edge takes a new address: the one before is spent.
    void open_page(PageSource page) override { edge_.set_address(std::move(page.address)); }

    int run() override {
        MSG msg;
        // GetMessageW gives 0 on WM_QUIT and -1 on an error; either one ends the loop.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::map<UINT_PTR, std::function<void()>> dropped;
        {
            std::lock_guard l(mu_);
            ended_ = true;
            dropped = std::move(timers_);  // never due now
        }
        // The closures are moved out under mu_ and destroyed here, after the lock is released, so
        // their destructors run without it.
        dropped.clear();
        tray_.remove();
        edge_.close();
        return exit_code();
    }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        // Messages that come before WM_NCCREATE find no pointer stored yet and go to
        // DefWindowProcW.
        Win32Shell* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_NCCREATE) {
            self = static_cast<Win32Shell*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
        switch (msg) {
            case kRunMessage: {
                // Each closure runs outside the lock, so it may call run_on_ui itself. Closures
                // queued while the queue drains run in this same pass, and the extra kRunMessage
                // they post later finds the queue empty.
                for (;;) {
                    std::function<void()> fn;
                    {
                        std::lock_guard l(self->mu_);
                        if (self->tasks_.empty()) break;
                        fn = std::move(self->tasks_.front());
                        self->tasks_.pop_front();
                    }
                    fn();
                }
                return 0;
            }
            case kQuitMessage: PostQuitMessage(0); return 0;
            case kTrayMessage: self->tray_.on_message(wp, lp); return 0;
            case kEdgeEnded: self->edge_.on_ended(static_cast<DWORD>(wp)); return 0;
            case WM_TIMER:
                if (wp == kEdgeTimer) {
                    self->edge_.on_timer();
                } else if (wp >= kFirstTaskTimer) {
                    // A Win32 timer repeats until it is killed. Killing it first makes each
                    // run_on_ui_after closure run at most once.
                    KillTimer(hwnd, wp);
                    // After run() has taken the closures, take_timer finds nothing and no closure
                    // runs.
                    if (auto fn = self->take_timer(wp)) fn();
                }
                return 0;
            default:
                // Every message not handled above is shown to the tray before DefWindowProcW
                // handles it.
                self->tray_.on_taskbar_message(msg);
                return DefWindowProcW(hwnd, msg, wp, lp);
        }
    }

    // The closure of a timer, taken out (empty when it is gone).
    std::function<void()> take_timer(UINT_PTR id) {
        std::lock_guard l(mu_);
        const auto it = timers_.find(id);
        if (it == timers_.end()) return {};
        auto fn = std::move(it->second);
        timers_.erase(it);
        return fn;
    }

    WindowShellConfig config_;
    HWND hwnd_ = nullptr;
    Win32Tray tray_;
    EdgeWindow edge_;

    std::mutex mu_;
    std::deque<std::function<void()>> tasks_;
    std::map<UINT_PTR, std::function<void()>> timers_;  // run_on_ui_after's, by timer id
    UINT_PTR next_timer_ = kFirstTaskTimer;
    std::atomic<bool> ended_{false};
};

}  // namespace

support::Result<std::unique_ptr<WindowShell>, std::string> make_window_shell(const WindowShellConfig& config) {
    auto shell = std::make_unique<Win32Shell>(config);
    if (auto r = shell->build(); !r) return support::err(std::move(r.error()));
    return std::unique_ptr<WindowShell>(std::move(shell));
}

// call lives on this thread's stack. That is sound only because the wait below lasts until the new
// thread has ended.
bool run_on_big_stack(const std::function<void()>& fn) {
    struct Call {
        const std::function<void()>* fn;
    } call{&fn};
    // With STACK_SIZE_PARAM_IS_A_RESERVATION, the 8 MiB is the stack's reserved size rather than
    // memory committed up front.
    HANDLE t = CreateThread(
        nullptr, 8 * 1024 * 1024,
        [](LPVOID p) -> DWORD {
            (*static_cast<Call*>(p)->fn)();
            return 0;
        },
        &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // Gives false when the thread could not be made; in that case fn never runs.
    if (!t) return false;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return true;
}

}  // namespace tessarwind
