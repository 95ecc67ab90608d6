// The overlay's writer of pet progress files: a thread of its own writes
// them, so that a save (a flushed file write: tens of milliseconds on a busy
// disk) never holds up a frame. Saves of one file that pile up while the disk
// is busy collapse into the newest; everything handed over is written before
// the writer ends.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "varo_model/pet_store.hpp"

namespace overlay {

class BackgroundProgressWriter final : public model::ProgressWriter {
public:
    // Writes one file, answering none or the error text; tests pass a fake.
    using WriteFile = std::function<std::optional<std::string>(const model::ProgressWrite&)>;

    explicit BackgroundProgressWriter(WriteFile write_file = model::write_progress_file);
    // Writes what is still waiting, then ends the thread.
    ~BackgroundProgressWriter() override;
    BackgroundProgressWriter(const BackgroundProgressWriter&) = delete;
    BackgroundProgressWriter& operator=(const BackgroundProgressWriter&) = delete;

    // Queues the save; a save of the same file that is still waiting is
    // replaced by it. The thread starts with the first save.
    void write(model::ProgressWrite w) override;
    std::vector<std::optional<std::string>> take_outcomes() override;
    void wait_for(const std::filesystem::path& file) override;
    void wait_all() override;

private:
    void run();
    bool busy_with(const std::filesystem::path& file) const;

    WriteFile write_file_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable ended_;
    std::deque<model::ProgressWrite> waiting_;  // at most one per file, oldest first
    std::optional<std::filesystem::path> writing_;
    std::vector<std::optional<std::string>> outcomes_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace overlay
