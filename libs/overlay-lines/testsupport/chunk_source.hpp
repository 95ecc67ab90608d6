// Input handed over in chunks of a given size, as a pipe may hand it over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/file.hpp"

namespace overlay_lines::testing {

class ChunkSource : public support::ByteSource {
public:
    // With `fail_at_end`, the read after the last byte fails instead of
    // giving the end of the input.
    ChunkSource(std::string bytes, std::size_t chunk, bool fail_at_end = false)
        : bytes_(std::move(bytes)), chunk_(chunk), fail_(fail_at_end) {}
    support::Result<std::size_t, support::IoError> read(std::uint8_t* out, std::size_t n) override;

private:
    std::string bytes_;
    std::size_t chunk_;
    bool fail_;
    std::size_t pos_ = 0;
};

}  // namespace overlay_lines::testing
