// The system's request that the overlay end: on Linux SIGINT, SIGTERM, SIGHUP
// or SIGQUIT; on Windows Ctrl+C, Ctrl+Break and the console's close, log-off
// and shut-down events. A request only wakes the frame loop; its next frame
// applies what the worker threads sent and closes the root window, so the
// overlay ends the way every other end does: the loop ends, and
// OverlayApp::shutdown writes the pending position and pet progress saves
// before the process exits with 0.
//
// Threads: the platform's signal thread or console handler requests; the
// frame loop attaches, reads and reports its shutdown.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/repaint.hpp"

namespace overlay {

class EndRequest {
public:
    // Asks for the end (any thread; never from inside a signal handler).
    // Returns false when it had been asked before.
    bool request();
    bool requested() const { return requested_.load(std::memory_order_acquire); }

    // The frame loop to wake; a request made before wakes it at once.
    void attach(std::shared_ptr<RepaintScheduler> repaint);

    // The app has shut down: its saves are on disk. Wakes wait_shut_down.
    void shut_down();
    // Waits until shut_down or until `wait` has passed; whether it came.
    bool wait_shut_down(std::chrono::milliseconds wait);

private:
    std::atomic<bool> requested_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    std::shared_ptr<RepaintScheduler> repaint_;
    bool shut_down_ = false;
};

// The process's one request, which the platform's listener fills.
EndRequest& process_end_request();

// How long a Windows console close, log-off or shut-down waits for the
// saves before it lets the system end the process (the system allows 5 s).
inline constexpr std::chrono::milliseconds kEndWait{4500};

}  // namespace overlay
