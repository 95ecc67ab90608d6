/*
 * Flags and a one-shot signal shared between the console handler threads and main. A closing event
 * clears keep_running, sets closing_requested and then blocks until main calls
 * signal_shutdown_done or the wait runs out; Ctrl+C only clears the flag and returns.
 */
#include "console_control.hpp"

#include <condition_variable>
#include <mutex>

#include "stop_notice.hpp"

namespace collector {

namespace {

struct ShutdownSignal {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
};

// Never destroyed: handlers may still run while the process exits.
ShutdownSignal& shutdown_signal() {
    static auto* s = new ShutdownSignal;
    return *s;
}

}  // namespace

std::atomic<bool>& keep_running() {
    static std::atomic<bool> flag{true};
    return flag;
}

void signal_shutdown_done() {
    auto& s = shutdown_signal();
    {
        std::lock_guard lock(s.mu);
        // Set under the lock so a handler that checks the predicate cannot miss it; it stays true,
        // so later closing events return at once.
        s.done = true;
    }
    s.cv.notify_all();
}

std::atomic<bool>& closing_requested() {
    static std::atomic<bool> flag{false};
    return flag;
}

bool on_console_event(bool closing, std::chrono::milliseconds wait) {
    keep_running().exchange(false);
    if (closing) closing_requested().store(true);
    notify_stop();
    if (!closing) return false;
    auto& s = shutdown_signal();
    std::unique_lock lock(s.mu);
    return s.cv.wait_for(lock, wait, [&] { return s.done; });
}

}  // namespace collector
