// The twenty payload layouts, named as an opcode table's "layout" field names
// them. Names are compared as exact byte strings (case and blanks matter).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace protocol {

enum class Layout : std::uint8_t {
    hit,
    dot,
    gauges,
    cast,
    death,
    spawn,
    character,
    combat_power,
    player,
    move,
    buff,
    object,
    gather_end,
    pet_collection,
    pet_obtained,
    self_character,
    pet_souls,
    pet_level,
    zone,
    despawn,
};

inline constexpr std::size_t kLayoutCount = 20;

// Every layout name, indexed by Layout.
inline constexpr std::array<std::string_view, kLayoutCount> kLayoutNames = {
    "hit",      "dot",    "gauges",         "cast",         "death",          "spawn",     "character",
    "combat_power", "player", "move",       "buff",         "object",         "gather_end", "pet_collection",
    "pet_obtained", "self_character", "pet_souls", "pet_level", "zone",       "despawn",
};

inline constexpr std::string_view layout_name(Layout l) { return kLayoutNames[static_cast<std::size_t>(l)]; }

// The layout with exactly this name, or none.
std::optional<Layout> layout_from_name(std::string_view name);

}  // namespace protocol
