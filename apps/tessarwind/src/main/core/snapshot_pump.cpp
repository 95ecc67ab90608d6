#include "main/core/snapshot_pump.hpp"

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "main/core/snapshot_record.hpp"

namespace tessarwind {

namespace {

// How often a wait for the UI thread makes sure its loop still runs.
constexpr std::chrono::milliseconds kLoopCheck{100};

struct WindowAnswer {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<MainWindowState> state;
    bool dropped = false;  // the question was thrown away unanswered
};

// Held by the question's closure: when the closure goes (run or thrown
// away), the waiting side is told.
struct AnswerSlot {
    explicit AnswerSlot(std::shared_ptr<WindowAnswer> a) : answer(std::move(a)) {}
    AnswerSlot(const AnswerSlot&) = delete;
    AnswerSlot& operator=(const AnswerSlot&) = delete;
    std::shared_ptr<WindowAnswer> answer;
    ~AnswerSlot() {
        std::lock_guard l(answer->mu);
        answer->dropped = true;
        answer->cv.notify_all();
    }
};

}  // namespace

MainWindowState window_state_on_ui(ShellServices& shell) {
    auto answer = std::make_shared<WindowAnswer>();
    {
        auto slot = std::make_shared<AnswerSlot>(answer);
        const bool posted = shell.run_on_ui([&shell, slot] {
            const MainWindowState s = shell.main_window_state();
            std::lock_guard l(slot->answer->mu);
            slot->answer->state = s;
            slot->answer->cv.notify_all();
        });
        if (!posted) return {};
    }
    std::unique_lock l(answer->mu);
    while (!answer->state && !answer->dropped) {
        if (answer->cv.wait_for(l, kLoopCheck) == std::cv_status::no_timeout) continue;
        // A loop that has ended may keep the question queued without ever
        // running or dropping it: stop waiting once it refuses new work.
        l.unlock();
        const bool running = shell.run_on_ui([] {});
        l.lock();
        if (!running) break;
    }
    return answer->state.value_or(MainWindowState{});
}

bool SnapshotPump::pass() {
    ShellServices& shell = app_->shell();
    const auto start = app_->sleeper().now();
    const MainWindowState w = window_state_on_ui(shell);
    const bool shown = w.exists && w.visible && !w.minimized;

    if (shown != last_shown_) {
        last_shown_ = shown;
        if (w.exists) {
            const bool posted =
                shell.run_on_ui([app = app_, suspend = !shown] { app->shell().set_webview_suspended(suspend); });
            if (!posted) std::fprintf(stderr, "tessarwind: WebView: o laço de eventos terminou\n");
        }
    }
    if (!shown) return false;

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
