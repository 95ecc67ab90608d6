#include "stop_notice.hpp"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace collector {

namespace {

struct Notice {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<const std::function<void()>*> wakers;
};

// Never destroyed: detached threads may notify while the process exits.
Notice& notice() {
    static auto* n = new Notice;
    return *n;
}

}  // namespace

void notify_stop() {
    auto& n = notice();
    // Taking the lock orders this after a sleeper's check of the flags: the
    // sleeper is then either waiting (and woken) or has not checked yet.
    {
        std::lock_guard lock(n.mu);
        for (const auto* wake : n.wakers) (*wake)();
    }
    n.cv.notify_all();
}

StopWaker::StopWaker(std::function<void()> wake) : wake_(std::move(wake)) {
    auto& n = notice();
    std::lock_guard lock(n.mu);
    n.wakers.push_back(&wake_);
}

StopWaker::~StopWaker() {
    auto& n = notice();
    std::lock_guard lock(n.mu);
    std::erase(n.wakers, &wake_);
}

void sleep_unless_stopped(std::chrono::steady_clock::time_point until, const std::function<bool()>& stopped) {
    auto& n = notice();
    std::unique_lock lock(n.mu);
    n.cv.wait_until(lock, until, [&] { return stopped(); });
}

}  // namespace collector
