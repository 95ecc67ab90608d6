/*
 * Specifies ReconnectPacing through cases. After a connection that ends cleanly without delivering
 * a frame, the next attempt waits out the rest of one second counted from the open. A received
 * frame, or no open at all yet, means no wait. Each open clears what the previous connection
 * received.
 */
#include "collector_messages/reconnect_pacing.hpp"

#include <gtest/gtest.h>

namespace messages {
namespace {

using namespace std::chrono_literals;
using Clock = ReconnectPacing::Clock;

TEST(ReconnectPacing, WaitAfterCleanEnd) {
    const Clock::time_point t0{100s};
    struct Case {
        const char* what;
        bool frame;
        Clock::duration end_after_open;
        Clock::duration want;
    };
    const Case cases[] = {
        {"closed at once, no frame", false, 0ms, 1000ms},
        {"closed after 300 ms, no frame", false, 300ms, 700ms},
        {"closed after exactly 1 s, no frame", false, 1000ms, 0ms},
        {"closed after 5 s, no frame", false, 5s, 0ms},
        {"closed at once after a frame", true, 0ms, 0ms},
        {"closed later after a frame", true, 400ms, 0ms},
    };
    // A new pacing object per case, so no case inherits a frame or an open time. For example, a
    // close after 300 ms with no frame waits 700 ms.
    for (const auto& c : cases) {
        ReconnectPacing p;
        p.opened(t0);
        if (c.frame) p.frame_received();
        EXPECT_EQ(p.wait_after_clean_end(t0 + c.end_after_open), c.want) << c.what;
    }
}

TEST(ReconnectPacing, EachOpenStartsAfreshAndNothingBeforeTheFirst) {
    ReconnectPacing p;
    EXPECT_EQ(p.wait_after_clean_end(Clock::time_point{5s}), Clock::duration::zero());

    // A connection with frames, then one without: the frame of the first
    // does not excuse the second.
    p.opened(Clock::time_point{10s});
    p.frame_received();
    EXPECT_EQ(p.wait_after_clean_end(Clock::time_point{12s}), Clock::duration::zero());
    p.opened(Clock::time_point{12s});
    EXPECT_EQ(p.wait_after_clean_end(Clock::time_point{12s} + 250ms), 750ms);

    // A server that accepts and closes at once: opens end up 1 s apart.
    Clock::time_point now{20s};
    // Each round opens, closes after 10 ms and waits 990 ms, so opens land exactly one second
    // apart: 20 s, 21 s, 22 s, and the clock ends at 23 s.
    for (int i = 0; i < 3; ++i) {
        p.opened(now);
        const auto wait = p.wait_after_clean_end(now + 10ms);
        EXPECT_EQ(wait, 990ms);
        now += 10ms + wait;
    }
    EXPECT_EQ(now, Clock::time_point{23s});
}

}  // namespace
}  // namespace messages
