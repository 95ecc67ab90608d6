// The invented map tiles: terrain-like shading made of noise in the world's
// map coordinates (so neighbouring tiles and the two levels agree), a faint
// grid, the tile's key square (tile_key.hpp) and its label.
#pragma once

#include <cstdint>
#include <string>

#include "image.hpp"

namespace tilegen {

// The 256 x 256 RGB picture of one tile of a world: level z cuts the world
// into 2^z by 2^z tiles, column 0 at the west edge, row 0 at the north edge.
Image paint_tile(const std::string& world, unsigned level, std::uint32_t column, std::uint32_t row);

}  // namespace tilegen
