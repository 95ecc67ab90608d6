// The program's window shell: window "main" showing the page, the tray and
// the event loop. Linux: GTK 3 with a WebKitGTK 4.1 web view and an
// ayatana-appindicator tray (shell_gtk_linux.cpp). Windows: a Win32 message
// loop, a Shell_NotifyIconW tray and the page in Microsoft Edge's app mode
// (shell_win32.cpp).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "main/shell_services.hpp"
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
    virtual void set_emitter(Emitter emit) = 0;
    // What a close request of "main" does (UI thread); the close itself is
    // always prevented.
    virtual void set_close_handler(std::function<void()> on_close) = 0;
    // The page of "main": its address (with the token in its fragment) and
    // the origin to which navigation is kept. The window stays hidden.
    virtual void open_page(const std::string& url, const std::string& origin) = 0;
    // Runs the event loop until exit(); gives the code asked for.
    virtual int run() = 0;
};

// Builds the shell; the window "main" exists (hidden) when it returns.
// Errors are texts ("tessarwind: {}" is the caller's).
support::Result<std::unique_ptr<WindowShell>, std::string> make_window_shell(const WindowShellConfig& config);

// Runs `fn` on a new thread with an 8 MiB stack and waits for it; false when
// no such thread could be made.
bool run_on_big_stack(const std::function<void()>& fn);

}  // namespace tessarwind
