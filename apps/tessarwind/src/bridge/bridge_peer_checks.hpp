// The peer checks of accepted connections, on a thread of their own: a check
// may read the system's tables, and the page's own traffic must never wait
// behind it.
//
// The thread takes every connection waiting at once and checks them in the
// order they came, handing each that passes (or whose owner is not known yet)
// on at once; the refusals (a reset
// and a close each, which cost more than the check) wait until no connection
// waits for its check. A flood of another user's connections thus delays the
// page's next connection by the checks of those accepted before it, not by
// the flood's resets.
//
// Every connection taken holds a descriptor until it is done with, so only a
// bounded number are taken: once that many are held, the server accepts no
// more (the rest wait in the system's queue of the listener, in the order
// they came) until the checks make room. No connection is ever dropped
// unchecked to make room for another. (On Linux a connection that its
// client reset before it was accepted is closed by the server before it is
// offered here: a connect-and-reset flood takes no place.)
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bridge/bridge_peer.hpp"
#include "support/result.hpp"

namespace tessarwind::bridge {

struct PeerCheckLimits {
    // Connections taken and not done with: waiting for their check, under
    // it, or refused and waiting for their reset.
    std::size_t held = 256;
    // Once all are held, room is announced again when this many are free: the
    // connections waiting outside are taken a few at a time, soon enough that
    // the page's waits for few resets.
    std::size_t resume = 8;
};

class PeerChecks {
public:
    using Verdict = support::Result<PeerOwner, std::string>;
    using Check = std::function<Verdict(const TcpEndpoint&, const TcpEndpoint&)>;
    // Runs on the checks' thread; nothing when the checks stopped before it.
    using Done = std::function<void(std::optional<Verdict>)>;
    // Room again after room() found none (on the checks' thread).
    using Room = std::function<void()>;

    // `batch`, when given, runs on the checks' thread before the checks of
    // each batch of connections taken together.
    PeerChecks(Check check, Room room, PeerCheckLimits limits = PeerCheckLimits(), std::function<void()> batch = {});
    ~PeerChecks();
    PeerChecks(const PeerChecks&) = delete;
    PeerChecks& operator=(const PeerChecks&) = delete;

    // How many more connections submit() takes now. None: `room` runs once as
    // soon as `limits.resume` of them are free again (never once stopped).
    std::size_t room();

    enum class Taken {
        Yes,
        Full,     // room() said none
        NoThread, // the checks' thread cannot be had (tried again at the next one)
        Stopped,
    };
    // Done runs unless the connection is not taken.
    Taken submit(const TcpEndpoint& peer, const TcpEndpoint& us, Done done);

    // Ends the thread after the check under way; those waiting are dropped
    // (their Done gets nothing), the refusals already decided are carried out.
    void stop();

private:
    struct Job {
        TcpEndpoint peer, us;
        Done done;
    };
    struct Refusal {
        Done done;
        Verdict verdict;
    };

    void run();
    // One connection done with (mu_ held); whether room is to be announced.
    bool release();

    Check check_;
    Room room_;
    std::function<void()> batch_;
    PeerCheckLimits limits_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    std::size_t held_ = 0;
    bool room_wanted_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tessarwind::bridge
