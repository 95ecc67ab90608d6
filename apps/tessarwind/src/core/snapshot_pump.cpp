#include "core/snapshot_pump.hpp"

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "core/snapshot_record.hpp"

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

// The hidden pump's wait: opened by the look that finds the window shown,
// or by a look that goes unrun.
struct ShownGate {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<bool> shown;

    void open(bool s) {
        {
            std::lock_guard l(mu);
            if (!shown) shown = s;
        }
        cv.notify_all();
    }
};

// Held by one look's closure: a look that is dropped before it ran opens the
// gate unanswered.
struct LookSlot {
    explicit LookSlot(std::shared_ptr<ShownGate> g) : gate(std::move(g)) {}
    LookSlot(const LookSlot&) = delete;
    LookSlot& operator=(const LookSlot&) = delete;
    std::shared_ptr<ShownGate> gate;
    bool ran = false;
    ~LookSlot() {
        if (!ran) gate->open(false);
    }
};

bool is_shown(const MainWindowState& w) { return w.exists && w.visible && !w.minimized; }

// The next look, in 200 ms on the UI thread; it sets up the one after it
// while the window stays hidden.
void look_later(const AppHandle& app, const std::shared_ptr<ShownGate>& gate) {
    auto slot = std::make_shared<LookSlot>(gate);
    const bool set = app->shell().run_on_ui_after(kSnapshotPeriod, [app, slot] {
        slot->ran = true;
        if (is_shown(app->shell().main_window_state())) {
            slot->gate->open(true);
        } else {
            look_later(app, slot->gate);
        }
    });
    if (!set) slot->gate->open(false);
}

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
    const bool shown = is_shown(w);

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

bool wait_until_shown(const AppHandle& app) {
    auto gate = std::make_shared<ShownGate>();
    look_later(app, gate);
    std::unique_lock l(gate->mu);
    gate->cv.wait(l, [&] { return gate->shown.has_value(); });
    return *gate->shown;
}

void snapshot_thread(AppHandle app) {
    SnapshotPump pump(app);
    while (!app->stop_threads.load()) {
        // Hidden: nothing to send, so no pause of its own; the pass runs as
        // soon as the UI thread sees the window shown.
        if (pump.shown() || !wait_until_shown(app)) app->sleeper().sleep_for(kSnapshotPeriod);
        if (app->stop_threads.load()) return;
        pump.pass();
    }
}

}  // namespace tessarwind
