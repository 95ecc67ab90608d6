// What the desktop application's core asks of its window shell: the GTK +
// WebKitGTK window on Linux, the Edge app window on Windows, the window-less
// host of the page tests, or a test fake.
//
// Threads: `emit`, `exit`, `run_on_ui`, `run_on_ui_after`, the tray texts and tooltip and the
// two window queries may be called from any thread; the shell moves the work
// to its event-loop (UI) thread itself. The operations marked "UI thread"
// are called only there (start-up's `setup`, the tray and window handlers,
// and closures given to `run_on_ui`).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tessarwind {

// A channel that the page registered (the snapshot channel of "assinar", the
// progress channel of an update): the host pushes JSON values on it.
class PageChannel {
public:
    virtual ~PageChannel() = default;
    // Queues one JSON text for the page; false once the page end has gone
    // (or cannot keep up), after which every send fails.
    virtual bool send(std::string json) = 0;
};

// Window "main" as the shell sees it now.
struct MainWindowState {
    bool exists = false;     // the shell has the window (Windows: an Edge app window is up)
    bool visible = false;    // shown (not hidden to the tray)
    bool minimized = false;  // iconified
};

// The page's own window operations.
enum class WindowAction { Minimize, ToggleMaximize, Hide, Drag };

// The tray icon "principal" with its two-item menu.
struct TraySpec {
    struct Item {
        std::string id;    // "abrir", "sair"
        std::string text;  // in the settings language
    };
    std::string id = "principal";
    std::string tooltip = "Tessarwind";
    std::vector<Item> items;                           // in menu order
    std::function<void(const std::string&)> on_menu;  // a menu item was chosen (UI thread)
    std::function<void()> on_left_click;               // released left click on the icon (UI thread)
};

class ShellServices {
public:
    virtual ~ShellServices() = default;

    // ---- any thread ------------------------------------------------------
    // Sends the page event `name` with a JSON payload to every listener.
    virtual support::Result<void, std::string> emit(std::string_view name, std::string payload_json) = 0;
    // Asks the event loop to end; the shell's run then gives `code` as the
    // process's exit code. Returns at once.
    virtual void exit(int code) = 0;
    // Runs `fn` on the UI thread, after what was posted before it; false
    // (and `fn` dropped) once the loop has ended.
    virtual bool run_on_ui(std::function<void()> fn) = 0;
    // Runs `fn` on the UI thread once `delay` has passed (a timer of the
    // event loop); false (and `fn` dropped) once the loop has ended. A timer
    // still pending when the loop ends is dropped then, unrun.
    virtual bool run_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // New texts for the tray menu's two items, in menu order; an error
    // before the tray exists.
    virtual support::Result<void, std::string> set_tray_texts(std::string_view open_text, std::string_view quit_text) = 0;
    // The tooltip of the tray icon "principal".
    virtual support::Result<void, std::string> set_tray_tooltip(std::string_view text) = 0;
    virtual MainWindowState main_window_state() = 0;
    // The process that owns the on-screen window of "main" (this process,
    // or the web browser's on Windows); none while there is no such window.
    virtual std::optional<unsigned long> main_window_process() = 0;
    // The window that a system prompt started now (an elevation's consent)
    // should belong to: "main" while it is in front (see prompt_owner), as a
    // window handle value; 0 for none, and always 0 where prompts have no
    // owner window. Any thread.
    virtual std::uintptr_t prompt_owner_window() { return 0; }

    // ---- UI thread -------------------------------------------------------
    // Builds the tray icon and registers it; the shell keeps it until the
    // process ends. Fails with "ícone padrão ausente no bundle" when the
    // program's icon is missing, or with the system's error.
    virtual support::Result<void, std::string> create_tray(TraySpec tray) = 0;
    // Un-minimises, shows and focuses "main", in this order; a failing step
    // is ignored, and nothing happens without the window.
    virtual void show_main_window() = 0;
    // Hides "main" (it stays in the tray); failures are ignored.
    virtual void hide_main_window() = 0;
    // The page's window operations.
    virtual void window_action(WindowAction action) = 0;
    // Hides and suspends the page while "main" is hidden or minimised
    // (true), shows it again (false). Failures are printed, never returned.
    virtual void set_webview_suspended(bool suspend) = 0;
};

}  // namespace tessarwind
