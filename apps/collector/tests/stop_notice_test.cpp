// The main thread's waits end when a stop cause is notified, not only at
// their end.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "stop_notice.hpp"

using namespace collector;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(StopNotice, AWaitEndsWhenAStopIsNotifiedAndOnlyThen) {
    std::atomic<bool> stop{false};
    auto stopped = [&] { return stop.load(); };

    // Already stopped: no wait at all.
    stop = true;
    auto t0 = Clock::now();
    sleep_unless_stopped(t0 + 60s, stopped);
    EXPECT_LT(Clock::now() - t0, 30s);

    // A notify without a stop flag does not end the wait; the flag with its notify does.
    stop = false;
    std::thread other([&] {
        notify_stop();
        std::this_thread::sleep_for(50ms);
        stop = true;
        notify_stop();
    });
    t0 = Clock::now();
    sleep_unless_stopped(t0 + 60s, stopped);
    EXPECT_TRUE(stop.load());
    EXPECT_LT(Clock::now() - t0, 30s);
    other.join();

    // Without a stop the wait lasts until its end.
    stop = false;
    t0 = Clock::now();
    sleep_unless_stopped(t0 + 30ms, stopped);
    EXPECT_GE(Clock::now() - t0, 30ms);
}
