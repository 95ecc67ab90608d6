#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bridge/bridge_peer_checks.hpp"

namespace tessarwind::bridge {
namespace {

using namespace std::chrono_literals;

// Far longer than any check takes on a loaded machine: a wait this long
// is for something that never comes.
constexpr auto kNever = 60s;

// Connections named by their peer's port. Ports in `own` pass their check;
// the check of a port in `held` waits until the test lets it go. Every Done
// is written down in the order it ran: "port:yes", "port:no" or
// "port:dropped"; so are the announcements of room ("room") and, when asked
// for, the start of each batch ("batch").
class Checks {
public:
    explicit Checks(std::set<std::uint16_t> own, PeerCheckLimits limits = PeerCheckLimits(), bool note_batches = false)
        : own_(std::move(own)),
          checks_([this](const TcpEndpoint& peer, const TcpEndpoint&) { return check(peer.port); }, [this] { note("room"); },
                  limits, note_batches ? std::function<void()>([this] { note("batch"); }) : std::function<void()>()) {}
    ~Checks() { checks_.stop(); }

    void hold(std::uint16_t port) {
        std::lock_guard lock(mu_);
        held_.insert(port);
    }
    void wait_entered(std::uint16_t port) {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, kNever, [&] { return entered_.count(port) > 0; }))
            ADD_FAILURE() << "the check of " << port << " never began";
    }
    void release(std::uint16_t port) {
        std::lock_guard lock(mu_);
        held_.erase(port);
        cv_.notify_all();
    }
    PeerChecks::Taken offer(std::uint16_t port) {
        return checks_.submit(ipv4_endpoint({127, 0, 0, 1}, port), ipv4_endpoint({127, 0, 0, 1}, 80),
                              [this, port](std::optional<PeerChecks::Verdict> v) {
                                  note(std::to_string(port) + ":" + (!v ? "dropped" : (*v && **v == PeerOwner::Own) ? "yes" : "no"));
                              });
    }
    void submit(std::uint16_t port) { ASSERT_EQ(offer(port), PeerChecks::Taken::Yes) << port; }
    std::size_t room() { return checks_.room(); }
    // What was written down so far, once there are `n` (or what there is,
    // if they never come).
    std::vector<std::string> done(std::size_t n) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, kNever, [&] { return done_.size() >= n; });
        return done_;
    }

private:
    PeerChecks::Verdict check(std::uint16_t port) {
        std::unique_lock lock(mu_);
        entered_.insert(port);
        cv_.notify_all();
        cv_.wait(lock, [&] { return held_.count(port) == 0; });
        return own_.count(port) > 0 ? PeerOwner::Own : PeerOwner::Other;
    }
    void note(std::string what) {
        std::lock_guard lock(mu_);
        done_.push_back(std::move(what));
        cv_.notify_all();
    }

    std::set<std::uint16_t> own_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::set<std::uint16_t> held_, entered_;
    std::vector<std::string> done_;
    PeerChecks checks_;  // last: its thread goes before the state it uses
};

using Done = std::vector<std::string>;

TEST(PeerChecks, ThoseThatPassGoOnBeforeTheRefusalsWaitingBesideThem) {
    // 1's check is under way while the rest arrive; then 2 to 5 are checked
    // together and the page's connections (3 and 5) go on before any reset.
    Checks c({3, 5});
    c.hold(1);
    c.submit(1);
    c.wait_entered(1);
    for (std::uint16_t port : {2, 3, 4, 5}) c.submit(port);
    c.release(1);
    EXPECT_EQ(c.done(5), (Done{"3:yes", "5:yes", "1:no", "2:no", "4:no"}));
}

TEST(PeerChecks, OnceAllAreHeldNoneIsTakenAndRoomIsAnnouncedWhenEnoughAreFree) {
    // Three may be held, and room is announced again once two are free: 1's
    // check waits while 2 and 3 arrive, and 4 finds no room. Every one is
    // refused: the refusals wait until no check does, and room is announced
    // once, after the second reset.
    Checks c({}, PeerCheckLimits{3, 2});
    c.hold(1);
    c.submit(1);
    c.wait_entered(1);
    c.submit(2);
    EXPECT_EQ(c.room(), 1u);
    c.submit(3);
    EXPECT_EQ(c.room(), 0u);
    EXPECT_EQ(c.offer(4), PeerChecks::Taken::Full);
    c.release(1);
    EXPECT_EQ(c.done(4), (Done{"1:no", "2:no", "room", "3:no"}));
}

TEST(PeerChecks, NoConnectionIsDroppedUncheckedToMakeRoom) {
    // The page's connection (2) waits behind 1's check with the checks full:
    // the next one is not taken, and 2 is checked and goes on.
    Checks c({2}, PeerCheckLimits{2, 1});
    c.hold(1);
    c.submit(1);
    c.wait_entered(1);
    c.submit(2);
    EXPECT_EQ(c.offer(3), PeerChecks::Taken::Full);
    c.release(1);
    EXPECT_EQ(c.done(2), (Done{"2:yes", "1:no"}));
}

TEST(PeerChecks, TheBatchHookRunsBeforeTheChecksOfEachBatch) {
    // 1 alone, then 2 and 3 together while 1's check waits.
    Checks c({1, 2, 3}, PeerCheckLimits(), true);
    c.hold(1);
    c.submit(1);
    c.wait_entered(1);
    c.submit(2);
    c.submit(3);
    c.release(1);
    EXPECT_EQ(c.done(5), (Done{"batch", "1:yes", "batch", "2:yes", "3:yes"}));
}

}  // namespace
}  // namespace tessarwind::bridge
