// The target record that the desktop application shows for a fight, built
// from the fight's target summary and its monster catalog record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "varo_model/catalog_npcs.hpp"

namespace model {

struct TargetView {
    std::optional<std::string> name;          // the target's name
    std::optional<std::uint32_t> template_id; // "templateId"
    std::optional<Papel> role;                // present exactly for catalog monsters
    std::optional<std::string> rank;          // the catalog record's "classe"
    std::optional<std::string> dungeon;       // the catalog record's "masmorra"
    std::optional<std::uint64_t> hp;
    std::optional<std::uint32_t> max_hp;
    std::optional<std::string> source;        // the catalog record's "fonte"
    std::optional<std::uint32_t> fury_s;      // the catalog record's "furia_s"
    std::optional<std::array<std::uint8_t, 2>> level;  // the catalog record's "nivel"
    bool summon = false;
    bool operator==(const TargetView&) const = default;
};

}  // namespace model
