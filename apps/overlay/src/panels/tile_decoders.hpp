// A few helper threads that read and decode map tiles for the frame that
// needs them. They touch no cache: each job gets a file path and gives back
// what reading and decoding it gave; the frame thread waits for each job when
// it looks its tile up (taking over the jobs that no helper has started) and
// uploads the image itself.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "panels/tiles.hpp"

namespace overlay {

// What reading and decoding one tile file gave: no tile and nothing to say
// (missing or unreadable file), the line that reports a broken tile, or the
// image.
struct TileMissing {};
using TileRead = std::variant<TileMissing, std::string, RgbaImage>;

// Reads and decodes the tile at `path` (any thread).
TileRead read_tile(const std::filesystem::path& path);

// One tile to read and decode.
struct TileJob {
    std::filesystem::path path;
    std::optional<TileRead> result;  // set under the decoders' mutex
};

class TileDecoders {
public:
    using Job = TileJob;

    explicit TileDecoders(unsigned threads);
    // Drops the jobs no helper has started and waits for the others.
    ~TileDecoders();
    TileDecoders(const TileDecoders&) = delete;
    TileDecoders& operator=(const TileDecoders&) = delete;

    std::shared_ptr<Job> submit(std::filesystem::path path);
    // The job's result: read here when no helper has started it yet, else
    // waited for.
    TileRead take(const std::shared_ptr<Job>& job);
    // The job is no longer wanted: dropped when no helper has started it,
    // its result thrown away otherwise.
    void cancel(const std::shared_ptr<Job>& job);

private:
    void run();
    bool unqueue(const std::shared_ptr<Job>& job);

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace overlay
