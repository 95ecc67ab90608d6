// The snapshot pump: five times a second it looks at window "main", hides
// and suspends the page while the window is hidden or minimised (one request
// per change), and while it is shown builds a snapshot from LiveState and
// sends it on the channel the page registered with "assinar". While the
// window is hidden or minimised the looks are timers of the UI thread and
// the pump's thread sleeps until one of them finds the window shown.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "core/app.hpp"

namespace tessarwind {

inline constexpr std::chrono::milliseconds kSnapshotPeriod{200};

class SnapshotPump {
public:
    explicit SnapshotPump(AppHandle app) : app_(std::move(app)) {}

    // One pass, without its pause. Returns whether a snapshot was sent.
    bool pass();
    // Whether the last pass found window "main" shown (before the first
    // pass: true).
    bool shown() const { return last_shown_; }

    // Called after each send with the pass's start and the send's end
    // (the benchmark's timing).
    std::function<void(Sleeper::Clock::time_point start, Sleeper::Clock::time_point sent)> on_sent;

private:
    AppHandle app_;
    bool last_shown_ = true;  // so that a window hidden at start-up is suspended in the first pass
};

// Window "main" as the UI thread sees it: the question waits for the UI
// thread's answer. Once the event loop has ended (or ends before it
// answers) the question is refused and the window reads as missing, so the
// caller never waits for a loop that is gone.
MainWindowState window_state_on_ui(ShellServices& shell);

// Until window "main" is shown: it is looked at every 200 ms by timers of the
// UI thread, while the calling thread sleeps. True once a look found it
// shown; false when no look could be set up or one was dropped unrun (the
// event loop has ended).
bool wait_until_shown(const AppHandle& app);

// The thread body: a pause of 200 ms, then a pass, until App.stop_threads
// is set (never in the program). After a pass that found the window hidden,
// wait_until_shown instead of the pause (the pause when it gives false).
void snapshot_thread(AppHandle app);

}  // namespace tessarwind
