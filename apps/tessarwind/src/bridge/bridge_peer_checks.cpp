/*
 * Runs PeerChecks: submit queues a connection under mu_ and starts the checks' thread when none
 * runs, and run takes every queued job at once, calls the batch hook, then checks them in order.
 * held_ counts a connection from submit until its Done has run, and release turns that count into
 * a room announcement.
 */
#include "bridge/bridge_peer_checks.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tessarwind::bridge {

PeerChecks::PeerChecks(Check check, Room room, PeerCheckLimits limits, std::function<void()> batch)
    : check_(std::move(check)), room_(std::move(room)), batch_(std::move(batch)), limits_(limits) {
    limits_.held = std::max<std::size_t>(limits_.held, 1);
    // With held 256 and resume 0, resume becomes 1, so room is announced as soon as one connection
    // is free.
    limits_.resume = std::clamp<std::size_t>(limits_.resume, 1, limits_.held);
}

PeerChecks::~PeerChecks() { stop(); }

std::size_t PeerChecks::room() {
    std::lock_guard lock(mu_);
    const std::size_t free = held_ < limits_.held ? limits_.held - held_ : 0;
    // Marking the want here is what lets a later release fire room_ exactly once.
    if (free == 0) room_wanted_ = true;
    return free;
}

PeerChecks::Taken PeerChecks::submit(const TcpEndpoint& peer, const TcpEndpoint& us, Done done) {
    {
        std::lock_guard lock(mu_);
        if (stopping_) return Taken::Stopped;
        if (held_ >= limits_.held) return Taken::Full;
        // On a failed start held_ is unchanged, so the next submit tries again.
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return Taken::NoThread;
            }
        }
        ++held_;
        jobs_.push_back({peer, us, std::move(done)});
    }
    cv_.notify_one();
    return Taken::Yes;
}

bool PeerChecks::release() {
    --held_;
    // With held 256 and resume 8, room is announced once held_ falls to 248.
    if (!room_wanted_ || stopping_ || limits_.held - held_ < limits_.resume) return false;
    room_wanted_ = false;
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
    // The dropped jobs' Done runs after the join and outside the lock.
    for (auto& job : dropped) job.done(std::nullopt);
}

void PeerChecks::run() {
    std::deque<Refusal> refused;  // decided; carried out when no check waits
    std::deque<Job> batch;
    std::unique_lock lock(mu_);
    // Runs a Done without the lock, then counts its connection as done with.
    const auto finish = [&](Done& done, std::optional<Verdict> verdict) {
        lock.unlock();
        done(std::move(verdict));
        lock.lock();
        if (!release() || !room_) return;
        lock.unlock();
        room_();
        lock.lock();
    };
    for (;;) {
        // With refusals pending there is no wait: one is carried out each time jobs_ is empty.
        if (refused.empty()) cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) break;
        if (jobs_.empty()) {
            Refusal r = std::move(refused.front());
            refused.pop_front();
            finish(r.done, std::move(r.verdict));
            continue;
        }
        batch.swap(jobs_);
        if (batch_) {
            lock.unlock();
            batch_();
            lock.lock();
        }
        while (!batch.empty() && !stopping_) {
            Job job = std::move(batch.front());
            batch.pop_front();
            lock.unlock();
            Verdict verdict = check_(job.peer, job.us);
            lock.lock();
            // A failed check joins the refusals, as does Other.
            if (verdict && *verdict != PeerOwner::Other) finish(job.done, std::move(verdict));
            else refused.push_back({std::move(job.done), std::move(verdict)});
        }
    }
    lock.unlock();
    // After stop, unchecked jobs get nothing, while refusals still get their verdict.
    for (auto& job : batch) job.done(std::nullopt);
    for (auto& r : refused) r.done(std::move(r.verdict));
}

}  // namespace tessarwind::bridge
