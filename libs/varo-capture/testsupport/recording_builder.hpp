// Recordings made by hand, for tests and fuzzing: the signature followed by
// one zstd frame of arbitrary content.
#pragma once

#include <cstdint>
#include <vector>

namespace capture::testing {

using Bytes = std::vector<std::uint8_t>;

// One zstd frame (level 3) holding `content`.
Bytes zstd_frame(const std::uint8_t* content, std::size_t size);

// The signature and one frame of the given entry bodies, each behind its
// u32 little-endian length.
Bytes handmade_recording(const std::vector<Bytes>& bodies);

}  // namespace capture::testing
