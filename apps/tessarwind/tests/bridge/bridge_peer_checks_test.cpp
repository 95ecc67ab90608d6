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

// Connections named by their peer's port. Ports in `own` pass their check;
// the check of a port in `held` waits until the test lets it go. Every Done
// is written down in the order it ran: "port:yes", "port:no" or
// "port:dropped".
class Checks {
public:
    explicit Checks(std::set<std::uint16_t> own, PeerCheckLimits limits = PeerCheckLimits())
        : own_(std::move(own)), checks_([this](const TcpEndpoint& peer, const TcpEndpoint&) { return check(peer.port); }, limits) {}
    ~Checks() { checks_.stop(); }

    void hold(std::uint16_t port) {
        std::lock_guard lock(mu_);
        held_.insert(port);
    }
    void wait_entered(std::uint16_t port) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return entered_.count(port) > 0; });
    }
    void release(std::uint16_t port) {
        std::lock_guard lock(mu_);
        held_.erase(port);
        cv_.notify_all();
    }
    void submit(std::uint16_t port) {
        ASSERT_TRUE(checks_.submit(ipv4_endpoint({127, 0, 0, 1}, port), ipv4_endpoint({127, 0, 0, 1}, 80),
                                   [this, port](std::optional<PeerChecks::Verdict> v) {
                                       std::lock_guard lock(mu_);
                                       done_.push_back(std::to_string(port) + ":" +
                                                       (!v ? "dropped" : (*v && **v) ? "yes" : "no"));
                                       cv_.notify_all();
                                   }));
    }
    // The Done calls so far, once there are `n`.
    std::vector<std::string> done(std::size_t n) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return done_.size() >= n; });
        return done_;
    }

private:
    PeerChecks::Verdict check(std::uint16_t port) {
        std::unique_lock lock(mu_);
        entered_.insert(port);
        cv_.notify_all();
        cv_.wait(lock, [&] { return held_.count(port) == 0; });
        return own_.count(port) > 0;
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

TEST(PeerChecks, RefusalsPutOffPastTheirBoundAreCarriedOutBeforeMoreChecks) {
    // At most two refusals wait: once three do, the oldest are carried out
    // before the next connection (4, the page's) is checked.
    Checks c({4}, PeerCheckLimits{1024, 2});
    c.hold(1);
    c.hold(2);
    c.submit(1);
    c.wait_entered(1);
    c.submit(2);
    c.submit(3);
    c.release(1);
    c.wait_entered(2);
    c.submit(4);
    c.release(2);
    EXPECT_EQ(c.done(4), (Done{"1:no", "2:no", "4:yes", "3:no"}));
}

TEST(PeerChecks, PastTheWaitingBoundTheOneThatWaitedLongestIsDroppedUnchecked) {
    Checks c({2, 3, 4}, PeerCheckLimits{2, 256});
    c.hold(1);
    c.submit(1);
    c.wait_entered(1);
    for (std::uint16_t port : {2, 3, 4}) c.submit(port);
    EXPECT_EQ(c.done(1), (Done{"2:dropped"}));
    c.release(1);
    EXPECT_EQ(c.done(4), (Done{"2:dropped", "3:yes", "4:yes", "1:no"}));
}

}  // namespace
}  // namespace tessarwind::bridge
