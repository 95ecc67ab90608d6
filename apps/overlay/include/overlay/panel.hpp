// The three overlay panels and the fixed facts of each one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "overlay/geometry.hpp"

namespace overlay {

enum class Panel : std::uint8_t { personagens = 0, mascotes = 1, dps = 2 };

inline constexpr std::array<Panel, 3> kPanels = {Panel::personagens, Panel::mascotes, Panel::dps};

inline constexpr std::size_t index_of(Panel p) { return static_cast<std::size_t>(p); }

// "personagens", "mascotes", "dps": the key in overlay.json and the text on
// the command and event lines.
std::string_view panel_key(Panel p);
std::optional<Panel> panel_from_key(std::string_view key);

// "korvanix · Personagens", "korvanix · Mascotes", "korvanix".
std::string_view panel_title(Panel p);

// Inner size a panel window is created with (its content then resizes it).
Vec2 panel_initial_size(Panel p);

// Where a panel goes when nothing is stored, or when it is sent back.
Vec2 panel_default_position(Panel p);

}  // namespace overlay
