// WebP encoding of the pictures (libwebp).
#pragma once

#include <cstdint>
#include <vector>

#include "image.hpp"

namespace tilegen {

// Lossy (quality 90), for the RGB map tiles; empty when libwebp fails.
std::vector<std::uint8_t> encode_lossy(const Image& rgb);
// Lossless with alpha, for the RGBA icons; empty when libwebp fails.
std::vector<std::uint8_t> encode_lossless(const Image& rgba);

}  // namespace tilegen
