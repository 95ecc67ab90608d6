// The three overlay panels and the fixed facts of each one.
#pragma once

#include <string_view>

#include "core/geometry.hpp"
#include "overlay_lines/panel_name.hpp"

namespace overlay {

// The panels as the line protocol names them.
using overlay_lines::index_of;
using overlay_lines::kPanels;
using overlay_lines::Panel;
using overlay_lines::panel_from_key;
using overlay_lines::panel_key;

// "korvanix · Personagens", "korvanix · Mascotes", "korvanix".
std::string_view panel_title(Panel p);

// Inner size a panel window is created with (its content then resizes it).
Vec2 panel_initial_size(Panel p);

// Where a panel goes when nothing is stored, or when it is sent back.
Vec2 panel_default_position(Panel p);

}  // namespace overlay
