// The minimap records: spawn points and monsters in view of the pending pets,
// on the map where the player stands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "varo_model/catalog_npcs.hpp"
#include "varo_model/catalog_search.hpp"
#include "varo_model/catalog_spawns.hpp"
#include "varo_model/clock.hpp"
#include "varo_model/world.hpp"

namespace model {

struct PetRef {
    std::uint32_t id = 0;
    std::string name;
    bool operator==(const PetRef&) const = default;
};

// One spawn point to draw.
struct SpawnMark {
    std::string monster;
    std::vector<PetRef> pets;          // pending pets this monster drops, each once
    std::optional<float> distance;     // metres from the own position
    std::pair<double, double> point{}; // map coordinates
    std::uint32_t npc = 0;
    bool strong = false;               // one of its pets has an offensive type bonus
    bool operator==(const SpawnMark&) const = default;
};

// The monsters of one pending-pet template in view.
struct MobMark {
    std::string monster;
    std::vector<PetRef> pets;
    std::vector<std::pair<double, double>> positions;  // map coordinates
    std::uint32_t npc = 0;
    bool operator==(const MobMark&) const = default;
};

struct MinimapView {
    std::optional<std::pair<double, double>> me;  // own position, map coordinates
    std::string world;                 // world key (tile folder); never translated
    std::string map;                   // Portuguese map name
    std::vector<SpawnMark> points;
    std::vector<MobMark> mobs;
    std::optional<float> scale_error;  // metres
    double size_cm = 0;
    bool stale = false;
    bool calibrated = false;
    bool operator==(const MinimapView&) const = default;
};

// Spawn marks beyond this many metres from the own position are left out.
inline constexpr float spawn_mark_radius_m = 4000.0f;

// The minimap of the located map: the own position, the spawn points of the
// pending pets' monsters within 4 km, those monsters in view, and how far the
// monsters in view stand from their nearest spawn point. Nothing when no map
// can be located or the spawn catalog has no world for it.
std::optional<MinimapView> minimap_view(const World& world, std::span<const CatalogMatch> matches, Instant now,
                                        const NpcCatalog& npcs = npc_catalog(),
                                        const SpawnCatalog& spawns = spawn_catalog());

// Metres from an entity in view to the nearest spawn point of its template on
// the world; absent when the template has no points there.
std::optional<float> distance_to_spawn(const MapWorld& world, const SpawnCatalog& spawns, const WorldEntity& entity);

// The median of distance_to_spawn over the entities (the upper middle one for
// an even count); absent with fewer than 3 of them measured.
std::optional<float> scale_error(const MapWorld& world, const SpawnCatalog& spawns,
                                 std::span<const WorldEntity> entities);

}  // namespace model
