// When the next frame runs. The overlay paints nothing unless something asks
// for a frame: every rule that wants one (a worker thread's message, a
// command, a pending deadline, a position waiting to be saved, a locked panel
// polling the cursor, a stale-distance hint) requests it here, at once or
// after a delay. The scheduler keeps one slot, the earliest requested instant;
// with nothing requested there is no frame at all.
//
// Threads: any thread may request; the frame loop's thread waits and takes.
//
// The platform's event loop uses it like this:
//   for (;;) {
//       auto when = repaint.deadline();          // nullopt: wait for input or a wake
//       wait_for_events_until(when);             // e.g. glfwWaitEventsTimeout
//       if (repaint.take_due(clock()) || had_input) run one frame;
//   }
// and hands a Waker whose wake() interrupts that wait (glfwPostEmptyEvent,
// a posted thread message); wake() is called whenever a request makes the
// deadline earlier, from whatever thread made the request.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "varo_model/clock.hpp"

namespace overlay {

using model::Instant;

class Waker {
public:
    virtual ~Waker() = default;
    // Interrupts the frame loop's wait; callable from any thread.
    virtual void wake() = 0;
};

class RepaintScheduler {
public:
    using ClockFn = std::function<Instant()>;

    // `clock` reads the monotonic clock (tests pass a fake one); `waker` may
    // be null (nothing to wake, e.g. a loop that polls the deadline).
    explicit RepaintScheduler(std::shared_ptr<Waker> waker = nullptr, ClockFn clock = nullptr);

    // A frame as soon as possible.
    void request_now();
    // A frame no later than `delay` from now.
    void request_after(std::chrono::nanoseconds delay);
    // A frame no later than `when`.
    void request_at(Instant when);

    // The earliest requested instant; nullopt when nothing is requested.
    std::optional<Instant> deadline() const;

    // True when a frame is due at `now` (the requested instant has come);
    // the slot is then emptied. Requests made during the frame fill it again.
    bool take_due(Instant now);

    // Empties the slot whatever it holds (a frame is running anyway).
    void clear();

    Instant now() const;

    // Replaces the waker (the platform makes its loop after the scheduler).
    void set_waker(std::shared_ptr<Waker> waker);

private:
    mutable std::mutex mu_;
    std::optional<Instant> due_;
    std::shared_ptr<Waker> waker_;
    ClockFn clock_;
};

}  // namespace overlay
