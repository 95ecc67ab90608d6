/*
 * Implements the windowless shell. run() is a single-threaded loop that drains a FIFO of tasks and
 * a time-ordered map of delayed tasks, both guarded by mu_ and signalled through wake_. Other
 * threads add work with run_on_ui and run_on_ui_after. exit() only records the code, and the loop
 * returns once the queue is empty; after that, ended_ makes further posts fail. Window and tray
 * state sit under a separate mutex, window_mu_, so reading or changing them never waits on the
 * task queue.
 */
#include "host_shell.hpp"

#include <cstdio>

#include "support/app_folders.hpp"

namespace tessarwind::host {

HostShell::HostShell(bool start_hidden) {
    window_.exists = true;
    window_.visible = !start_hidden;
}

int HostShell::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mu_);
            for (;;) {
                // At most one due timer is moved per pass. Once it is moved the queue is no longer
                // empty and the loop breaks, so several due timers run one per outer iteration, in
                // due-time order.
                if (!timers_.empty() && timers_.begin()->first <= std::chrono::steady_clock::now()) {
                    tasks_.push_back(std::move(timers_.begin()->second));  // due: in line with the tasks
                    timers_.erase(timers_.begin());
                }
                // Tasks already queued still run after exit(); the loop ends only when exit has
                // been requested and the queue is empty.
                if (!tasks_.empty() || exit_code_) break;
                if (timers_.empty()) {
                    wake_.wait(lock);
                } else {
                    // The wait can end at the earliest due time, on a notify, or spuriously; in
                    // every case the loop checks everything again.
                    wake_.wait_until(lock, timers_.begin()->first);
                }
            }
            if (tasks_.empty()) {
                ended_ = true;
                // Setting ended_ first makes later posts return false. The leftover timers are
                // destroyed only after the lock is released, so their captured objects are not
                // torn down while mu_ is held.
                auto dropped = std::move(timers_);  // never due now
                lock.unlock();
                dropped.clear();
                return *exit_code_;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The task runs with mu_ released, so it can post further tasks or call exit without
        // deadlocking.
        task();
    }
}

void HostShell::open_page(PageSource page) {
    page_ = std::move(page);
    print_address();
}

void HostShell::print_address() {
    const std::string url = page_.address ? page_.address() : std::string();
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
}

void HostShell::exit(int code) {
    {
        std::lock_guard lock(mu_);
        // Only the first exit code is kept, but later calls still wake the loop.
        if (!exit_code_) exit_code_ = code;
    }
    wake_.notify_all();
}

bool HostShell::run_on_ui(std::function<void()> fn) {
    {
        std::lock_guard lock(mu_);
        if (ended_) return false;
        tasks_.push_back(std::move(fn));
    }
    wake_.notify_all();
    return true;
}

bool HostShell::run_on_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    {
        std::lock_guard lock(mu_);
        if (ended_) return false;
        timers_.emplace(std::chrono::steady_clock::now() + delay, std::move(fn));
    }
    wake_.notify_all();
    return true;
}

support::Result<void, std::string> HostShell::set_tray_texts(std::string_view open_text, std::string_view quit_text) {
    std::lock_guard lock(window_mu_);
    // Requires a tray created with exactly two items: the first is treated as the open entry and
    // the second as quit.
    if (!tray_ || tray_->items.size() != 2) return support::err(std::string("bandeja ainda não existe"));
    tray_->items[0].text = std::string(open_text);
    tray_->items[1].text = std::string(quit_text);
    return {};
}

support::Result<void, std::string> HostShell::set_tray_tooltip(std::string_view text) {
    std::lock_guard lock(window_mu_);
    if (!tray_) return support::err(std::string("bandeja ainda não existe"));
    tray_->tooltip = std::string(text);
    return {};
}

MainWindowState HostShell::main_window_state() {
    std::lock_guard lock(window_mu_);
    return window_;
}

// Gives this process's own id, as the shell has no separate window process.
std::optional<unsigned long> HostShell::main_window_process() { return support::process_id(); }

support::Result<void, std::string> HostShell::create_tray(TraySpec tray) {
    std::lock_guard lock(window_mu_);
    tray_ = std::move(tray);
    return {};
}

void HostShell::show_main_window() {
    std::lock_guard lock(window_mu_);
    window_.minimized = false;
    window_.visible = true;
}

void HostShell::hide_main_window() {
    std::lock_guard lock(window_mu_);
    window_.visible = false;
}

void HostShell::window_action(WindowAction action) {
    std::lock_guard lock(window_mu_);
    switch (action) {
    case WindowAction::Minimize: window_.minimized = true; break;
    case WindowAction::Hide: window_.visible = false; break;
    case WindowAction::ToggleMaximize:
    case WindowAction::Drag: break;  // nothing to see without a window
    }
}

void HostShell::set_webview_suspended(bool suspend) {
    // Only reports the change on standard error; nothing else changes state here.
    std::fprintf(stderr, "tessarwind-host: página %s\n", suspend ? "suspensa" : "retomada");
}

}  // namespace tessarwind::host
