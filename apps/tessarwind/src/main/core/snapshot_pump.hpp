// The snapshot pump: five times a second it looks at window "main", hides
// and suspends the page while the window is hidden or minimised (one request
// per change), and while it is shown builds a snapshot from LiveState and
// sends it on the channel the page registered with "assinar".
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "main/core/app.hpp"

namespace tessarwind {

inline constexpr std::chrono::milliseconds kSnapshotPeriod{200};

class SnapshotPump {
public:
    explicit SnapshotPump(AppHandle app) : app_(std::move(app)) {}

    // One pass, without its pause. Returns whether a snapshot was sent.
    bool pass();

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

// The thread body: a pause of 200 ms, then a pass, until App.stop_threads
// is set (never in the program).
void snapshot_thread(AppHandle app);

}  // namespace tessarwind
