/*
 * Runs tile reads on helper threads that share one mutex-guarded queue. submit queues a job, take
 * or cancel settle it, and helpers store each result under the lock.
 */
#include "panels/tile_decoders.hpp"

#include <algorithm>

#include "support/atomic_file.hpp"
#include "support/path_text.hpp"

namespace overlay {

TileRead read_tile(const std::filesystem::path& path) {
    auto bytes = support::read_file(path, kMaxTileFileBytes);
    if (!bytes) {
        // A missing or unreadable file is simply no tile; one too large is
        // named like a broken one.
        if (bytes.error().code == 0) return "overlay: ladrilho " + support::path_text(path) + ": " + bytes.error().display();
        return TileMissing{};
    }
    auto img = decode_tile({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
    if (!img) return "overlay: ladrilho " + support::path_text(path) + ": " + img.error();
    return std::move(*img);
}

TileDecoders::TileDecoders(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

TileDecoders::~TileDecoders() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Queued jobs are dropped under the lock; a helper already inside read_tile finishes it
        // before it sees stopping_.
        queue_.clear();
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

std::shared_ptr<TileDecoders::Job> TileDecoders::submit(std::filesystem::path path) {
    auto job = std::make_shared<Job>();
    job->path = std::move(path);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
    }
    work_.notify_one();
    return job;
}

bool TileDecoders::unqueue(const std::shared_ptr<Job>& job) {
    auto it = std::find(queue_.begin(), queue_.end(), job);
    if (it == queue_.end()) return false;
    queue_.erase(it);
    return true;
}

TileRead TileDecoders::take(const std::shared_ptr<Job>& job) {
    std::unique_lock lock(mutex_);
    if (unqueue(job)) {
        // The frame thread takes over a job no helper has started and reads it without the lock,
        // so the helpers keep working meanwhile.
        lock.unlock();
        return read_tile(job->path);
    }
    // A job that is no longer queued has been popped by a helper, so its result is sure to arrive.
    done_.wait(lock, [&] { return job->result.has_value(); });
    return std::move(*job->result);
}

void TileDecoders::cancel(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(mutex_);
    unqueue(job);
}

void TileDecoders::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        std::shared_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        // The lock is released while decoding so that submit, take and cancel are never held up by
        // a read.
        lock.unlock();
        TileRead r = read_tile(job->path);
        lock.lock();
        job->result = std::move(r);
        // Wakes every waiter, and each one rechecks its own job's result.
        done_.notify_all();
    }
}

}  // namespace overlay
