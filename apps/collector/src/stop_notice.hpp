// Wakes the main thread's waits when a cause to stop is set from another
// thread (a console event, a stop request on the control pipe), so that a
// live run waiting for the game sleeps without waking up to look at the flags.
#pragma once

#include <chrono>
#include <functional>

namespace collector {

// Called after a stop flag has been set.
void notify_stop();

// While it lives, notify_stop also calls `wake` (on the notifying thread;
// never after the destructor has returned). For waits that are not
// sleep_unless_stopped, such as the live capture's.
class StopWaker {
public:
    explicit StopWaker(std::function<void()> wake);
    ~StopWaker();
    StopWaker(const StopWaker&) = delete;
    StopWaker& operator=(const StopWaker&) = delete;

private:
    std::function<void()> wake_;
};

// Waits until `until`, or until `stopped()` holds; `stopped` is checked at the
// start and after every notify_stop.
void sleep_unless_stopped(std::chrono::steady_clock::time_point until, const std::function<bool()>& stopped);

}  // namespace collector
