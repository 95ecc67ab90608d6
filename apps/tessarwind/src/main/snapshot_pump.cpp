/*
 * Each pass looks at window "main" and, when its shown state changes, asks the shell's UI thread
 * to suspend or resume the web view. Only while the window is shown and a page channel exists does
 * it build a snapshot of the live state under its lock and send it as JSON. snapshot_thread runs
 * one pass every kSnapshotPeriod until stop_threads is set, and checks the flag again after each
 * sleep so that no pass starts after a stop.
 */
#include "main/snapshot_pump.hpp"

#include <cstdio>

#include "main/snapshot_record.hpp"

namespace tessarwind {

bool SnapshotPump::pass() {
    ShellServices& shell = app_->shell();
    const auto start = app_->sleeper().now();
    const MainWindowState w = shell.main_window_state();
    const bool shown = w.exists && w.visible && !w.minimized;

    if (shown != last_shown_) {
        last_shown_ = shown;
        // With no window there is no suspension call, but last_shown_ still takes the new value,
        // so the call is not retried until the next change.
        if (w.exists) {
            const bool posted =
                shell.run_on_ui([app = app_, suspend = !shown] { app->shell().set_webview_suspended(suspend); });
            if (!posted) std::fprintf(stderr, "tessarwind: WebView: o laço de eventos terminou\n");
        }
    }
    if (!shown) return false;

    // A copy of the shared channel, so that send runs without holding the subscriber lock.
    std::shared_ptr<PageChannel> channel = app_->subscriber.copy();
    if (!channel) return false;

    Snapshot snapshot;
    {
        auto live = app_->live->lock();
        snapshot = build_snapshot(*live, app_->sleeper().now());
    }
    std::string text = snapshot_json(snapshot);
    if (!channel->send(std::move(text))) {
        // Only the channel that failed goes: a page that registered a new one
        // meanwhile keeps it.
        auto sub = app_->subscriber.lock();
        if (*sub == channel) sub->reset();
        return false;
    }
    if (on_sent) on_sent(start, app_->sleeper().now());
    return true;
}

void snapshot_thread(AppHandle app) {
    SnapshotPump pump(app);
    while (!app->stop_threads.load()) {
        app->sleeper().sleep_for(kSnapshotPeriod);
        if (app->stop_threads.load()) return;
        pump.pass();
    }
}

}  // namespace tessarwind
