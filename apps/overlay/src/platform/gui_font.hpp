// The panels' typeface, DejaVu Sans, built into the program.
#pragma once

#include <cstdint>
#include <span>

namespace overlay {

// The TrueType file's bytes; they live as long as the program.
std::span<const std::uint8_t> embedded_font();

}  // namespace overlay
