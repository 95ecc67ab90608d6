// The peer checks of accepted connections, on a thread of their own: a check
// may read the system's tables, and the page's own traffic must never wait
// behind it.
//
// The thread takes every connection waiting at once and checks them in the
// order they came, handing each that passes on at once; the refusals (a reset
// and a close each, which cost more than the check) wait until no connection
// waits for its check. A flood of another user's connections thus delays the
// page's next connection by the checks of those accepted before it, not by
// the flood's resets.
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
    // Connections waiting for their check; past it the one that has waited
    // longest is dropped unchecked.
    std::size_t waiting = 1024;
    // Refusals put off while checks wait; once this many wait, they are
    // carried out before the next connections taken are checked (those of a
    // batch under way are checked first, so up to one batch more may wait).
    std::size_t deferred_refusals = 256;
};

class PeerChecks {
public:
    using Verdict = support::Result<bool, std::string>;
    using Check = std::function<Verdict(const TcpEndpoint&, const TcpEndpoint&)>;
    // Runs on the checks' thread (or, for a connection dropped unchecked, on
    // the thread that dropped it); nothing when it was dropped unchecked.
    using Done = std::function<void(std::optional<Verdict>)>;

    explicit PeerChecks(Check check, PeerCheckLimits limits = PeerCheckLimits());
    ~PeerChecks();
    PeerChecks(const PeerChecks&) = delete;
    PeerChecks& operator=(const PeerChecks&) = delete;

    // False once stopped (or when the thread cannot be had).
    bool submit(const TcpEndpoint& peer, const TcpEndpoint& us, Done done);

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

    Check check_;
    PeerCheckLimits limits_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tessarwind::bridge
