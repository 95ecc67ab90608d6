// The three overlay panels and the fixed facts of each one.
#pragma once

#include <string_view>

#include "core/geometry.hpp"
#include "overlay_lines/panel_name.hpp"

namespace overlay {

// "korvanix · Personagens", "korvanix · Mascotes", "korvanix".
std::string_view panel_title(Panel p);

// Inner size a panel window is created with (its content then resizes it).
Vec2 panel_initial_size(Panel p);

// Where a panel goes when nothing is stored, or when it is sent back.
Vec2 panel_default_position(Panel p);

}  // namespace overlay
