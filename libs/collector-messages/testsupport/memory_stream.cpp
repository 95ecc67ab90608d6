/*
 * Serves a test double's reads and writes. Scripted outcomes are used up first, one per call.
 * After that, reads copy input in chunks and writes append what they accept to the written buffer.
 */
#include "memory_stream.hpp"

#include <algorithm>
#include <cstring>

namespace messages::testing {

support::Result<std::size_t, support::IoError> MemoryStream::read_some(std::span<std::uint8_t> buf) {
    if (!read_script_.empty()) {
        support::IoError e = std::move(read_script_.front());
        read_script_.pop_front();
        return support::err(std::move(e));
    }
    // Returns 0 once the input is used up, which a reader takes as the other end closing; an empty
    // buf also reads 0.
    const std::size_t n = std::min({buf.size(), chunk_, input_.size() - pos_});
    if (n > 0) std::memcpy(buf.data(), input_.data() + pos_, n);
    pos_ += n;
    return n;
}

support::Result<std::size_t, support::IoError> MemoryStream::write_some(std::span<const std::uint8_t> buf) {
    ++write_calls_;
    std::size_t n = std::min(buf.size(), write_chunk_);
    if (!write_script_.empty()) {
        WriteStep step = std::move(write_script_.front());
        write_script_.pop_front();
        // A scripted error records no bytes, though the call is still counted. Otherwise the step
        // caps the accepted count, and an accept of 0 takes nothing.
        if (step.error) return support::err(std::move(*step.error));
        n = std::min(n, step.accept);
    }
    written_.insert(written_.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

}  // namespace messages::testing
