// The tray on Windows: the program's icon in the notification area through
// Shell_NotifyIconW (version 4), its tooltip, and its menu. The icon's events
// come to the shell's hidden window as a message of the shell's choosing,
// which hands them here; so does Explorer's "TaskbarCreated" (a restarted
// Explorer, or a new scale), after which the icon is added again at the
// size of the scale now.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/shell_services.hpp"
#include "support/result.hpp"

namespace tessarwind {

// The program's icon at the small-icon size of the current scale: its
// icon resource through LoadIconMetric where comctl32 has it, else the size
// for `window`'s scale (none: the system's scale at start).
HICON load_small_icon(HWND window);

class Win32Tray {
public:
    using Post = std::function<bool(std::function<void()>)>;

    Win32Tray() = default;
    Win32Tray(const Win32Tray&) = delete;
    Win32Tray& operator=(const Win32Tray&) = delete;
    ~Win32Tray();

    // `window` gets `message` for the icon's events; `icon` (the window
    // class's, kept by the caller) is the first one shown; `post` runs a
    // closure on the UI thread. Called once, before create().
    void attach(HWND window, UINT message, HICON icon, Post post);

    // ---- any thread ------------------------------------------------------

    bool ready() const;
    // The menu's two items' texts ("open" and "quit").
    support::Result<void, std::string> set_texts(std::string_view open_text, std::string_view quit_text);
    support::Result<void, std::string> set_tooltip(std::string_view text);

    // ---- UI thread ------------------------------------------------------

    // Adds the icon; with no notification area yet, it comes when that
    // announces itself.
    support::Result<void, std::string> create(TraySpec tray);
    // The window's message for the icon (the event in LOWORD(lp), the anchor in wp).
    void on_message(WPARAM wp, LPARAM lp);
    // Whether `msg` is Explorer's announcement; if so, the icon is shown again.
    bool on_taskbar_message(UINT msg);
    // Removes the icon (the end of the message loop).
    void remove();

private:
    NOTIFYICONDATAW icon_data() const;
    bool add_icon();
    void icon_again();
    void show_menu(int x, int y);

    HWND window_ = nullptr;
    UINT message_ = 0;
    UINT taskbar_created_ = 0;
    HICON icon_ = nullptr;         // at the scale of its last add
    HICON shared_icon_ = nullptr;  // the window class's, never destroyed here
    Post post_;

    mutable std::mutex mu_;
    TraySpec tray_;
    bool ready_ = false;
};

}  // namespace tessarwind
