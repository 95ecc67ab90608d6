// The monotonic clock of the trackers, views and pet store: positions are
// dated and staleness is measured on it.
#pragma once

#include <chrono>

namespace model {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// Positions older than this are stale.
inline constexpr std::chrono::seconds stale_after{15};

// now - then, or zero when now is the earlier.
inline Clock::duration elapsed_since(Instant then, Instant now) {
    return now > then ? now - then : Clock::duration::zero();
}

}  // namespace model
