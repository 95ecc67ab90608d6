// How often a client of the event pipe may open it again.
//
// A client reopens the pipe at once when a connection ends cleanly between
// two frames (the collector closed it; a new one may be waiting). A server
// that accepts and closes again straight away would turn that into a busy
// loop, so one rule holds for every link: after a connection that ended
// before its first frame, the next open comes at least `kMinReopenGap` after
// the open of that connection. A connection that delivered a frame is
// reopened at once.
#pragma once

#include <chrono>

namespace messages {

class ReconnectPacing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kMinReopenGap{1};

    // A connection was opened at `now`.
    void opened(Clock::time_point now) {
        last_open_ = now;
        any_open_ = true;
        got_frame_ = false;
    }

    // A frame (header and payload) arrived on the current connection.
    void frame_received() { got_frame_ = true; }

    // How long to wait, from `now`, before the next open after the current
    // connection ended cleanly: zero when it delivered a frame.
    Clock::duration wait_after_clean_end(Clock::time_point now) const {
        if (!any_open_ || got_frame_) return Clock::duration::zero();
        const auto due = last_open_ + kMinReopenGap;
        return due > now ? due - now : Clock::duration::zero();
    }

private:
    Clock::time_point last_open_{};
    bool any_open_ = false;
    bool got_frame_ = false;
};

}  // namespace messages
