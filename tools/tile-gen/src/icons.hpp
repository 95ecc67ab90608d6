// The invented skill icons: 64 x 64 RGBA, a rounded square in the colour of
// the skill's class (by the id's millions), a shape that varies with the
// skill, and the skill's base number (the id divided by 10,000).
#pragma once

#include <cstdint>

#include "image.hpp"

namespace tilegen {

inline constexpr int kIconSize = 64;

Image paint_skill_icon(std::uint32_t skill_id);

}  // namespace tilegen
