// The program's window shell: window "main" showing the page, the tray and
// the event loop. Linux: GTK 3 with a WebKitGTK 4.1 web view
// (shell_gtk_linux.cpp) and an ayatana-appindicator or X11 tray
// (tray_gtk_linux.cpp). Windows: a Win32 message loop (shell_win32.cpp), a
// Shell_NotifyIconW tray (tray_win32.cpp) and the page in Microsoft Edge's
// app mode (edge_window_win32.cpp).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/shell_services.hpp"
#include "support/result.hpp"

namespace tessarwind {

struct WindowShellConfig {
    std::filesystem::path program_folder;      // icons/ lies here
    std::filesystem::path web_data_folder;     // the web view's own storage
};

class WindowShell : public ShellServices {
public:
    // Where events for the page go (the page server), set before run().
    using Emitter = std::function<support::Result<void, std::string>(std::string_view name, std::string_view payload)>;
    void set_emitter(Emitter emit) {
        std::lock_guard l(mu_);
        emit_ = std::move(emit);
    }
    // What a close request of "main" does (UI thread); the close itself is
    // always prevented. Set before run().
    void set_close_handler(std::function<void()> on_close) { on_close_ = std::move(on_close); }

    support::Result<void, std::string> emit(std::string_view name, std::string payload_json) final {
        Emitter e;
        {
            std::lock_guard l(mu_);
            e = emit_;
        }
        if (!e) return support::err(std::string("página indisponível"));
        return e(name, payload_json);
    }
    // The page of "main". `address` gives its address with a new launch code
    // in its fragment at each call (a code is spent by the page that loads
    // it): each load of the page takes one. `connected` tells whether a page
    // holds its connection to the page server. `origin` is the one to which
    // navigation is kept.
    struct PageSource {
        std::function<std::string()> address;
        std::function<bool()> connected;
        std::string origin;
    };
    // Loads the page (the window stays hidden).
    virtual void open_page(PageSource page) = 0;
    // Runs the event loop until exit(); gives the code asked for. The page of
    // "main" has ended when it returns: its server stops after it.
    virtual int run() = 0;

protected:
    // The first exit code asked for wins.
    void record_exit(int code) {
        std::lock_guard l(mu_);
        if (!exit_code_) exit_code_ = code;
    }
    int exit_code() {
        std::lock_guard l(mu_);
        return exit_code_.value_or(0);
    }
    void close_requested() {
        if (on_close_) on_close_();
    }

private:
    std::mutex mu_;
    Emitter emit_;
    std::optional<int> exit_code_;
    std::function<void()> on_close_;
};

// Builds the shell; the window "main" exists (hidden) when it returns.
// Errors are texts ("tessarwind: {}" is the caller's).
support::Result<std::unique_ptr<WindowShell>, std::string> make_window_shell(const WindowShellConfig& config);

// Runs `fn` on a new thread with an 8 MiB stack and waits for it; false when
// no such thread could be made.
bool run_on_big_stack(const std::function<void()>& fn);

}  // namespace tessarwind
