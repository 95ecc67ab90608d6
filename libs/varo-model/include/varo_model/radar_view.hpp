// The radar records: monsters around the player that drop pets still needing
// souls, in view and on the located map.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "varo_model/catalog_npcs.hpp"
#include "varo_model/catalog_search.hpp"
#include "varo_model/clock.hpp"
#include "varo_model/world.hpp"

namespace model {

// Where the player stands, inferred from the monsters seen.
struct Location {
    std::string map;                    // Portuguese map name
    std::optional<std::string> region;  // Portuguese region name within it
    bool operator==(const Location&) const = default;
};

// A pending-pet monster in view.
struct NearEntry {
    std::string monster;                // catalog name, else the drop's "monstro"
    std::string pet;                    // the pet's name
    std::optional<float> distance;      // metres to the nearest one in view
    double chance = 0;                  // the drop's chance
    std::uint64_t count = 0;            // entities of the template in view
    std::uint32_t npc = 0;              // template id
    std::uint32_t level = 0;            // the drop's level
    std::uint32_t pet_id = 0;
    std::uint32_t left = 0;             // souls still missing
    std::uint8_t pet_level = 0;
    bool operator==(const NearEntry&) const = default;
};

// A pending-pet monster not in view that spawns in a region of the located map.
struct HereEntry {
    std::string monster;
    std::string pet;
    std::string region;
    double chance = 0;
    std::uint32_t npc = 0;
    std::uint32_t level = 0;
    std::uint32_t pet_id = 0;
    std::uint32_t left = 0;
    std::uint32_t spawns = 0;           // spawn points in that region
    std::uint8_t pet_level = 0;
    bool operator==(const HereEntry&) const = default;
};

// The monster that needs the fewest kills.
struct BestTarget {
    std::string pet;
    std::string monster;
    std::uint32_t pet_id = 0;
    std::uint32_t npc = 0;
    std::uint32_t kills = 0;            // 4,294,967,295 when the chance gives no count
    bool operator==(const BestTarget&) const = default;
};

struct RadarView {
    std::vector<NearEntry> near;
    std::vector<HereEntry> here;
    std::optional<std::string> map;
    std::optional<std::string> region;
    std::optional<BestTarget> best;
    std::uint64_t pets = 0;             // distinct pets with an entry
    std::uint32_t souls_left = 0;       // their missing souls, each pet once
    bool stale = false;                 // own position missing or older than 15 s
    bool operator==(const RadarView&) const = default;
};

// The map where most of the templates seen since the last zone change live
// (at least 2 of them, and no other map as many), and the region of that map
// that the monsters in view point to, when one stands out.
std::optional<Location> locate_by_monsters(const World& world, const NpcCatalog& npcs = npc_catalog());

// Whether the own position is missing or older than 15 s at now.
bool own_position_stale(const World& world, Instant now);

// The radar of the pending pets: their monsters in view (nearest first) and
// those spawning on the located map (current region first), with the monster
// that needs the fewest kills.
RadarView radar_view(const World& world, std::span<const CatalogMatch> matches, Instant now,
                     const NpcCatalog& npcs = npc_catalog());

}  // namespace model
