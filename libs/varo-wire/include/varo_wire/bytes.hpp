// Byte views shared by the wire-level parsers.
#pragma once

#include <cstdint>
#include <span>

namespace wire {

using ByteView = std::span<const std::uint8_t>;

}  // namespace wire
