/*
 * Keeps the earliest requested frame instant in due_, guarded by mu_. Every request ends in
 * request_at, which only ever moves the slot earlier and then calls the waker outside the lock.
 */
#include "core/repaint.hpp"

namespace overlay {

RepaintScheduler::RepaintScheduler(std::shared_ptr<Waker> waker, ClockFn clock)
    : waker_(std::move(waker)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return model::Clock::now(); };
}

void RepaintScheduler::request_now() { request_at(now()); }

void RepaintScheduler::request_after(std::chrono::nanoseconds delay) {
    // A negative delay is clamped to zero, which means a frame at once.
    if (delay < std::chrono::nanoseconds::zero()) delay = std::chrono::nanoseconds::zero();
    const Instant base = now();
    // A delay beyond the clock's range asks for nothing sooner than the end of time.
    const Instant when = delay > Instant::max() - base ? Instant::max()
                                                       : base + std::chrono::duration_cast<Instant::duration>(delay);
    request_at(when);
}

void RepaintScheduler::request_at(Instant when) {
    std::shared_ptr<Waker> wake;
    {
        std::lock_guard lock(mu_);
        // A request at or after the current slot is already covered, so nothing changes and no one
        // is woken. For example, with the slot at 5 s, a request for 7 s returns here.
        if (due_ && *due_ <= when) return;
        due_ = when;
        // The waker is copied under the lock, so a concurrent set_waker cannot destroy it while
        // wake() runs.
        wake = waker_;
    }
    if (wake) wake->wake();
}

std::optional<Instant> RepaintScheduler::deadline() const {
    std::lock_guard lock(mu_);
    return due_;
}

bool RepaintScheduler::take_due(Instant now) {
    std::lock_guard lock(mu_);
    if (!due_ || *due_ > now) return false;
    due_.reset();
    return true;
}

void RepaintScheduler::clear() {
    std::lock_guard lock(mu_);
    due_.reset();
}

Instant RepaintScheduler::now() const { return clock_(); }

void RepaintScheduler::set_waker(std::shared_ptr<Waker> waker) {
    std::lock_guard lock(mu_);
    waker_ = std::move(waker);
}

}  // namespace overlay
