/*
 * Tests RepaintScheduler with a fake clock and a waker that counts its calls. A table of steps
 * moves the clock, may request a repaint after a delay, then checks the pending deadline, whether
 * take_due reports a frame, and the running count of wakes. The table shows three rules: the
 * earliest pending request sets the deadline, a request that moves the deadline earlier wakes the
 * loop while a later one does not, and take_due empties the slot once the deadline has come. A
 * second test checks that an enormous delay still gives a future deadline rather than wrapping
 * round.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/repaint.hpp"
#include "overlay_fakes.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;

// Counts wake() calls atomically so the test can read the total after each step; it is handed to
// the scheduler as a shared_ptr.
struct CountingWaker : Waker {
    std::atomic<int> wakes{0};
    void wake() override { ++wakes; }
};

// Each step: move the clock, request (or not), then look at the slot (before
// taking) and at whether a frame is due (taking empties the slot).
struct Step {
    const char* what;
    std::chrono::milliseconds advance;
    std::optional<std::chrono::milliseconds> request;  // request_after(...)
    std::optional<std::chrono::milliseconds> expect_in;  // deadline - now, nullopt: nothing requested
    bool due;                                          // take_due(now)
    int wakes;                                         // total wakes so far
};

TEST(RepaintScheduler, EarliestRequestWinsAndNothingRequestedMeansNoFrame) {
    const Step steps[] = {
        {"idle: no deadline, no frame", 0ms, std::nullopt, std::nullopt, false, 0},
        {"a message asks within 250 ms", 0ms, 250ms, 250ms, false, 1},
        {"a later request does not move it", 0ms, 900ms, 250ms, false, 1},
        {"an earlier one does, and wakes the loop", 0ms, 80ms, 80ms, false, 2},
        {"not yet due", 79ms, std::nullopt, 1ms, false, 2},
        {"due at the requested instant, slot emptied", 1ms, std::nullopt, 0ms, true, 2},
        {"after the frame: idle again", 5000ms, std::nullopt, std::nullopt, false, 2},
        {"an immediate request is due at once", 0ms, 0ms, 0ms, true, 3},
        {"a negative delay counts as now", 0ms, -5ms, 0ms, true, 4},
    };
    fakes::FakeClock clock;
    auto waker = std::make_shared<CountingWaker>();
    // Time comes from the fake clock, so the advance in each step is the only time that passes
    // between checks.
    RepaintScheduler s(waker, clock.fn());
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        clock.advance(st.advance);
        if (st.request) s.request_after(*st.request);
        // The deadline is read before take_due because taking a due frame clears it: in the step
        // that is due, 0 ms remain here, and in the next step nothing remains.
        const auto d = s.deadline();
        if (st.expect_in) {
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(*d - clock.now(), *st.expect_in);
        } else {
            EXPECT_FALSE(d.has_value());
        }
        // Worked case: requests of 250 ms and then 80 ms at t=0 leave the deadline at 80 ms; after
        // 79 ms, 1 ms is left and no frame is due; one more millisecond makes the deadline equal
        // to now, so take_due returns true.
        EXPECT_EQ(s.take_due(clock.now()), st.due);
        EXPECT_EQ(waker->wakes.load(), st.wakes);
    }
}

TEST(RepaintScheduler, HugeDelaySaturatesInsteadOfWrapping) {
    fakes::FakeClock clock;
    // The scheduler is built with no waker, so this request must work without waking anything.
    RepaintScheduler s(nullptr, clock.fn());
    // Adding nanoseconds::max to the clock's now would overflow; the expectations require a
    // far-future deadline that is not yet due.
    s.request_after(std::chrono::nanoseconds::max());
    ASSERT_TRUE(s.deadline());
    EXPECT_GT(*s.deadline(), clock.now());
    EXPECT_FALSE(s.take_due(clock.now()));
}

}  // namespace
}  // namespace overlay
