// The three overlay panels by the names the command and event lines give them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace overlay_lines {

enum class Panel : std::uint8_t { personagens = 0, mascotes = 1, dps = 2 };

inline constexpr std::array<Panel, 3> kPanels = {Panel::personagens, Panel::mascotes, Panel::dps};

inline constexpr std::size_t index_of(Panel p) { return static_cast<std::size_t>(p); }

// "personagens", "mascotes", "dps": the key in overlay.json and the text on
// the command and event lines.
std::string_view panel_key(Panel p);
std::optional<Panel> panel_from_key(std::string_view key);

}  // namespace overlay_lines
