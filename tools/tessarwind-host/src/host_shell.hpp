// A window shell without a window: the UI thread is a task loop on the
// thread that calls run(), window "main" is a state that the page's window
// operations and the host's standard input change, and the tray is a record.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "shell/shell_window.hpp"

namespace tessarwind::host {

class HostShell final : public WindowShell {
public:
    explicit HostShell(bool start_hidden);

    // Prints the page's address as the first line on standard output; each
    // "endereco" on standard input prints a new one.
    void open_page(PageSource page) override;
    // A new address of the page, printed on standard output (UI thread).
    void print_address();
    // Runs the UI loop until exit(); gives the code asked for.
    int run() override;

    void exit(int code) override;
    bool run_on_ui(std::function<void()> fn) override;
    bool run_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    support::Result<void, std::string> set_tray_texts(std::string_view open_text, std::string_view quit_text) override;
    support::Result<void, std::string> set_tray_tooltip(std::string_view text) override;
    MainWindowState main_window_state() override;
    std::optional<unsigned long> main_window_process() override;
    support::Result<void, std::string> create_tray(TraySpec tray) override;
    void show_main_window() override;
    void hide_main_window() override;
    void window_action(WindowAction action) override;
    void set_webview_suspended(bool suspend) override;

private:
    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;  // by when they are due
    std::optional<int> exit_code_;
    bool ended_ = false;

    std::mutex window_mu_;
    MainWindowState window_;
    std::optional<TraySpec> tray_;
    PageSource page_;
};

}  // namespace tessarwind::host
