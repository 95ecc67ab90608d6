// Where a map tile is, as a colour a screenshot can be checked against.
//
// Every tile that tile-gen makes (mapas/<world>/<level>/<column>/<row>.webp,
// 256 x 256 pixels) carries at its centre a square of 32 x 32 pixels, pixels
// 112 to 143 on both axes (kKeyFirst, kKeySquare; a one-pixel black frame
// around it), filled with one flat colour:
//
//   red   = 40 + 24 * (column mod 8)
//   green = 40 + 24 * (row mod 8)
//   blue  = 70 at level 3, 190 at level 4, 130 at any other level
//
// so two neighbouring tiles differ by 24 in red or in green, and a level-4
// tile differs from the level-3 tile under it by 120 in blue. The tiles are
// lossy WebP: a decoded key square is within 8 units of its colour in each
// channel, any pixel more than 2 pixels inside it. On screen a tile of level
// z is drawn 2^-z of the map wide; its key square sits at the tile's centre,
// 1/8 of its width across. The world key, the level, the column and the row
// are also written in the tile's top-left corner ("world_l_a" over
// "z3 x1 y2").
#pragma once

#include <array>
#include <cstdint>

namespace tilegen {

inline constexpr int kTileSize = 256;
inline constexpr int kKeySquare = 32;                           // whole blocks of the encoder: flat
inline constexpr int kKeyFirst = (kTileSize - kKeySquare) / 2;  // 112

// The key colour of a tile: red, green, blue.
constexpr std::array<std::uint8_t, 3> tile_key_colour(unsigned level, std::uint32_t column, std::uint32_t row) {
    return {static_cast<std::uint8_t>(40 + 24 * (column % 8)), static_cast<std::uint8_t>(40 + 24 * (row % 8)),
            static_cast<std::uint8_t>(level == 3 ? 70 : level == 4 ? 190 : 130)};
}

}  // namespace tilegen
