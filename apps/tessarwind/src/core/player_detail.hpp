// The page's player detail: one player's row figures, profile, skills and
// casts in one fight, with the class and skill names in the user's language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/live_state.hpp"
#include "core/ui_records.hpp"

namespace tessarwind {

struct PlayerDetailView {
    std::uint32_t actor = 0;
    std::string name;
    bool is_self = false;
    std::optional<std::string> class_name;
    std::optional<std::uint32_t> level;
    std::optional<std::uint64_t> combat_power;
    std::optional<std::uint32_t> item_points;
    std::uint64_t damage = 0;
    double dps = 0;
    double share = 0;
    std::uint64_t hits = 0;
    std::vector<SkillView> skills;
    std::vector<CastView> casts;
    bool casts_cut = false;
    std::uint64_t without_cast = 0;  // damage no recorded cast explains
    bool operator==(const PlayerDetailView&) const = default;
};

// The detail of `actor` in the fight `fight` (none: the fight in progress),
// read with LiveState locked; nothing when the meter has none.
std::optional<PlayerDetailView> player_detail_view(LiveState& live, std::optional<std::uint32_t> fight,
                                                   std::uint32_t actor);

// The player's damage that no cast row explains; never below 0.
std::uint64_t damage_without_cast(std::uint64_t damage, const std::vector<CastView>& casts);

// The record as compact JSON, "null" for nothing.
std::string player_detail_json(const std::optional<PlayerDetailView>& detail);

}  // namespace tessarwind
