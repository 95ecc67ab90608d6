// An in-memory ByteStream for tests: reads come from a byte buffer in chunks
// of a chosen size, writes are collected; failures and interruptions can be
// scripted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "collector_pipe/byte_stream.hpp"

namespace messages::testing {

class MemoryStream : public collector_pipe::ByteStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> input, std::size_t chunk = SIZE_MAX)
        : input_(std::move(input)), chunk_(chunk == 0 ? 1 : chunk) {}

    support::Result<std::size_t, support::IoError> read_some(std::span<std::uint8_t> buf) override;
    support::Result<std::size_t, support::IoError> write_some(std::span<const std::uint8_t> buf) override;
    bool is_interrupted(const support::IoError& e) const override { return e.code == kInterruptedCode; }

    // Bytes consumed by reads so far.
    std::size_t read_offset() const { return pos_; }
    const std::vector<std::uint8_t>& written() const { return written_; }

    // The next calls of each kind return these outcomes first, in order:
    // an error (interrupted or failed) or, for writes, an accepted count.
    void script_read_error(support::IoError e) { read_script_.push_back(std::move(e)); }
    void script_write(std::optional<support::IoError> e, std::size_t accept = 0) {
        write_script_.push_back({std::move(e), accept});
    }
    // Writes take at most this many bytes per call.
    void set_write_chunk(std::size_t n) { write_chunk_ = n == 0 ? 1 : n; }

    static constexpr int kInterruptedCode = -4;
    static support::IoError interrupted() { return support::IoError{kInterruptedCode, "interrupted"}; }

    std::size_t write_calls() const { return write_calls_; }

private:
    struct WriteStep {
        std::optional<support::IoError> error;
        std::size_t accept;
    };
    std::vector<std::uint8_t> input_;
    std::size_t pos_ = 0;
    std::size_t chunk_ = SIZE_MAX;
    std::size_t write_chunk_ = SIZE_MAX;
    std::vector<std::uint8_t> written_;
    std::deque<support::IoError> read_script_;
    std::deque<WriteStep> write_script_;
    std::size_t write_calls_ = 0;
};

}  // namespace messages::testing
