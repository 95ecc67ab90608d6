/*
 * Maps each EventKind to its short snake_case name by the enum's numeric value.
 */
#include "collector_messages/game_event.hpp"

#include <array>

namespace messages {

std::string_view event_kind_name(EventKind kind) {
    static constexpr std::array<std::string_view, kEventKindCount> names = {
        "hit",      "death",     "spawn",      "character", "self_profile",   "combat_power",
        "player",   "position",  "despawn",    "object",    "gather_end",     "zone",
        "pet_collection", "pet_souls", "pet_level", "dot", "hp", "cast",
    };
    // The table follows the enum's order; a value past its end gives an empty view.
    auto i = static_cast<std::size_t>(kind);
    return i < names.size() ? names[i] : std::string_view{};
}

}  // namespace messages
