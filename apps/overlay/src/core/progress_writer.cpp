/*
 * Runs progress file saves on one worker thread. write queues a save under mutex_, replacing a
 * waiting save of the same file, and starts the thread on first use. run takes saves oldest first,
 * calls write_file_ with the lock released, and stores each outcome for take_outcomes. ended_ lets
 * wait_for and wait_all block until one file, or every save, is neither waiting nor being written.
 */
#include "core/progress_writer.hpp"

#include <algorithm>
#include <utility>

namespace overlay {

BackgroundProgressWriter::BackgroundProgressWriter(WriteFile write_file) : write_file_(std::move(write_file)) {}

BackgroundProgressWriter::~BackgroundProgressWriter() {
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under the lock so that run's wait sees it. run returns only once
        // waiting_ is empty, so the join also waits for every queued save.
        stopping_ = true;
    }
    work_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundProgressWriter::write(model::ProgressWrite w) {
    {
        std::lock_guard lock(mutex_);
        auto same = std::find_if(waiting_.begin(), waiting_.end(),
                                 [&](const model::ProgressWrite& q) { return q.file == w.file; });
        if (same != waiting_.end()) {
            *same = std::move(w);
        } else {
            waiting_.push_back(std::move(w));
        }
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    work_.notify_one();
}

std::vector<std::optional<std::string>> BackgroundProgressWriter::take_outcomes() {
    std::lock_guard lock(mutex_);
    return std::exchange(outcomes_, {});
}

// Called with mutex_ held. A file is busy while it is being written or while a save of it still
// waits.
bool BackgroundProgressWriter::busy_with(const std::filesystem::path& file) const {
    if (writing_ && *writing_ == file) return true;
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const model::ProgressWrite& q) { return q.file == file; });
}

void BackgroundProgressWriter::wait_for(const std::filesystem::path& file) {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return !busy_with(file); });
}

void BackgroundProgressWriter::wait_all() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return waiting_.empty() && !writing_; });
}

void BackgroundProgressWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stopping, and nothing is left to write
        model::ProgressWrite w = std::move(waiting_.front());
        waiting_.pop_front();
        writing_ = w.file;
        lock.unlock();
        auto outcome = write_file_(w);
        lock.lock();
        outcomes_.push_back(std::move(outcome));
        writing_.reset();
        ended_.notify_all();
    }
}

}  // namespace overlay
