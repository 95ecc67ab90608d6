/*
 * Keeps the pipes' threads as list entries holding kind, cancel, thread and done flag, all guarded
 * by mu_. Each thread marks its own entry done; starts and stops then join and erase done entries,
 * and stop repeats cancellation until every thread of the kind is done.
 */
#include "ipc_threads.hpp"

#include <iterator>

namespace collector {

IpcThreads::~IpcThreads() { stop_all(); }

void IpcThreads::join_done_locked() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        // A done thread has only its return left: the join is immediate.
        if (it->thread.joinable()) it->thread.join();
        it = entries_.erase(it);
    }
}

// std::list erasure leaves other iterators valid, so the iterator returned here stays usable by
// its thread until mark_done.
std::list<IpcThreads::Entry>::iterator IpcThreads::add_locked(Kind kind, std::function<void()> cancel) {
    join_done_locked();  // a long run sees many connections come and go
    entries_.push_back(Entry{kind, std::move(cancel), {}, false});
    return std::prev(entries_.end());
}

void IpcThreads::mark_done(std::list<Entry>::iterator entry) {
    std::lock_guard lock(mu_);
    entry->done = true;
    // Cleared so that stop never calls a cancel after the body has returned.
    entry->cancel = nullptr;
    ended_.notify_all();
}

void IpcThreads::stop(Kind kind) {
    std::unique_lock lock(mu_);
    // Set first, so start refuses new threads while this loop waits.
    closed_ = true;
    for (;;) {
        bool all = true;
        for (Entry& e : entries_) {
            if (e.kind != kind || e.done) continue;
            all = false;
            if (e.cancel) e.cancel();
        }
        if (all) break;
        ended_.wait_for(lock, kRepeatCancel);
    }
    join_done_locked();
}

void IpcThreads::stop_all() {
    stop(Kind::Server);
    if (release_writers_) release_writers_();
    stop(Kind::Writer);
}

std::size_t IpcThreads::running() const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const Entry& e : entries_) n += !e.done;
    return n;
}

}  // namespace collector
