// A connected byte stream (a pipe instance, a Unix socket, or a test double):
// the one thing the frame reader and writer need from a platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "support/io_error.hpp"
#include "support/result.hpp"

namespace collector_pipe {

class ByteStream {
public:
    virtual ~ByteStream() = default;

    // Reads at most `buf.size()` bytes (at least one when it returns a count
    // above zero). 0 means the other end has closed the stream.
    virtual support::Result<std::size_t, support::IoError> read_some(std::span<std::uint8_t> buf) = 0;

    // Writes at most `buf.size()` bytes and returns how many were taken.
    virtual support::Result<std::size_t, support::IoError> write_some(std::span<const std::uint8_t> buf) = 0;

    // Writes what the stream takes at once, without waiting: a count up to
    // `buf.size()`, 0 when it takes nothing now. A stream that cannot write
    // without waiting takes nothing. An error leaves the bytes to write_some,
    // which reports the stream's fault as its own.
    virtual support::Result<std::size_t, support::IoError> write_now(std::span<const std::uint8_t> /*buf*/) {
        return std::size_t(0);
    }

    // Whether an error of this stream means the call was interrupted by the
    // system and should simply be repeated.
    virtual bool is_interrupted(const support::IoError& /*e*/) const { return false; }

    // Called from another thread: ends a read or write the stream's own
    // thread is blocked in, and makes every later one read as the end or
    // fail, so that the thread lets go of the stream. Safe to call at any
    // time and more than once; the stream stays valid until its owner
    // destroys it. Streams that never block need not do anything.
    virtual void cancel() {}
};

}  // namespace collector_pipe
