// The monotonic clock and the pauses of the core's threads (collector link,
// overlay stop, focus watcher), behind an interface so that tests never sleep.
#pragma once

#include <chrono>
#include <memory>

namespace tessarwind {

class Sleeper {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~Sleeper() = default;
    virtual Clock::time_point now() = 0;
    virtual void sleep_for(Clock::duration d) = 0;
};

// The real clock and std::this_thread::sleep_for.
std::shared_ptr<Sleeper> system_sleeper();

}  // namespace tessarwind
