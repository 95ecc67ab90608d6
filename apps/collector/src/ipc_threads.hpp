// The threads of the collector's pipes (the two accept loops, one reader per
// control connection, one writer per event client). Each is started with the
// way to end its waits from outside; the end of the run stops them all and
// joins them, so that none outlives the objects it uses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace collector {

class IpcThreads {
public:
    // Servers (accept loops, control readers) are stopped first; writers
    // after the clients have been given their last messages.
    enum class Kind { Server, Writer };

    // How often a cancellation is repeated while a thread has not ended (a
    // wait that began just after the last one was not reached by it).
    static constexpr std::chrono::milliseconds kRepeatCancel{10};

    // `release_writers` runs between the servers' stop and the writers'
    // (when stop_all stops both): it must let every writer's queue end.
    explicit IpcThreads(std::function<void()> release_writers = {}) : release_writers_(std::move(release_writers)) {}
    IpcThreads(const IpcThreads&) = delete;
    IpcThreads& operator=(const IpcThreads&) = delete;
    ~IpcThreads();  // stop_all()

    // Runs `body` on a new thread; `cancel` (called from other threads, never
    // after `body` has returned) must make it return soon. False once
    // stopping has begun or when no thread could be started: `body` and
    // `cancel`, with everything they hold, are then released here.
    template <class Body>
    bool start(Kind kind, Body body, std::function<void()> cancel) {
        std::lock_guard lock(mu_);
        if (closed_) return false;
        const auto entry = add_locked(kind, std::move(cancel));
        try {
            // The thread marks itself done under the lock, which this call
            // holds until the thread object is in place.
            entry->thread = std::thread([this, entry, body = std::move(body)]() mutable {
                body();
                { [[maybe_unused]] Body gone = std::move(body); }  // what it holds goes before `done`
                mark_done(entry);
            });
        } catch (const std::system_error&) {
            entries_.erase(entry);
            return false;
        }
        return true;
    }

    // Starts no thread any more; cancels every thread of `kind`, again and
    // again, until each has returned, and joins them.
    void stop(Kind kind);
    // The servers, release_writers, then the writers.
    void stop_all();

    std::size_t running() const;

private:
    struct Entry {
        Kind kind;
        std::function<void()> cancel;
        std::thread thread;
        bool done = false;
    };
    std::list<Entry>::iterator add_locked(Kind kind, std::function<void()> cancel);
    void mark_done(std::list<Entry>::iterator entry);
    void join_done_locked();

    mutable std::mutex mu_;
    std::condition_variable ended_;
    std::list<Entry> entries_;
    bool closed_ = false;
    std::function<void()> release_writers_;
};

}  // namespace collector
