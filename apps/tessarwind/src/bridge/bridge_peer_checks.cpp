#include "bridge/bridge_peer_checks.hpp"

#include <system_error>
#include <utility>

namespace tessarwind::bridge {

PeerChecks::PeerChecks(Check check, PeerCheckLimits limits) : check_(std::move(check)), limits_(limits) {}

PeerChecks::~PeerChecks() { stop(); }

bool PeerChecks::submit(const TcpEndpoint& peer, const TcpEndpoint& us, Done done) {
    Done dropped;
    {
        std::lock_guard lock(mu_);
        if (stopping_) return false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        if (jobs_.size() >= limits_.waiting) {
            dropped = std::move(jobs_.front().done);
            jobs_.pop_front();
        }
        jobs_.push_back({peer, us, std::move(done)});
    }
    cv_.notify_one();
    if (dropped) dropped(std::nullopt);
    return true;
}

void PeerChecks::stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    for (auto& job : dropped) job.done(std::nullopt);
}

void PeerChecks::run() {
    std::deque<Refusal> refused;  // decided; carried out when no check waits
    std::deque<Job> batch;
    std::unique_lock lock(mu_);
    for (;;) {
        if (refused.empty()) cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) break;
        if (jobs_.empty() || refused.size() >= limits_.deferred_refusals) {
            Refusal r = std::move(refused.front());
            refused.pop_front();
            lock.unlock();
            r.done(std::move(r.verdict));
            lock.lock();
            continue;
        }
        batch.swap(jobs_);
        while (!batch.empty() && !stopping_) {
            Job job = std::move(batch.front());
            batch.pop_front();
            lock.unlock();
            Verdict verdict = check_(job.peer, job.us);
            if (verdict && *verdict) job.done(std::move(verdict));
            else refused.push_back({std::move(job.done), std::move(verdict)});
            lock.lock();
        }
    }
    lock.unlock();
    for (auto& job : batch) job.done(std::nullopt);
    for (auto& r : refused) r.done(std::move(r.verdict));
}

}  // namespace tessarwind::bridge
