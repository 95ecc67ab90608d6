/*
 * Builds the minimap for the map that the monsters in view point to. Pets that still need souls
 * are grouped by the monster template that drops them. Their spawn points become marks, and
 * matching entities in view become mob marks in map coordinates. The median gap between entities
 * and their nearest spawn gives a scale error. Without a located map or a known map world, there
 * is no view.
 */
#include "varo_model/minimap_view.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "varo_model/radar_view.hpp"
#include "varo_model/total_order.hpp"

namespace model {
namespace {

using MapPoint = std::pair<double, double>;

// A game position in centimetres on a world of `size` centimetres, in map
// coordinates (the game's origin at 0.5, 0.5).
MapPoint to_map(float x, float y, double size) {
    // Example: x = 5,000 cm on a world of 100,000 cm gives 0.05 + 0.5 = 0.55.
    return {static_cast<double>(x) / size + 0.5, static_cast<double>(y) / size + 0.5};
}

// Metres between two points in map coordinates.
double metres_between(MapPoint a, MapPoint b, double size) {
    // Example: points 0.01 apart on a world of 100,000 cm are 0.01 × 100,000 / 100 = 10 metres
    // apart.
    return std::hypot(a.first - b.first, a.second - b.second) * size / 100.0;
}

// A pending-pet monster: its name and the pets it drops.
struct Group {
    std::string monster;
    std::vector<PetRef> pets;
    // Set when any match feeding this monster is strong, and never cleared.
    bool strong = false;
};

// Template id -> group, for the matches that still need souls.
std::map<std::uint32_t, Group> group_monsters(std::span<const CatalogMatch> matches, const NpcCatalog& npcs) {
    // Ordered by template id, so spawn marks come out in the same order on every call.
    std::map<std::uint32_t, Group> groups;
    for (const auto& match : matches) {
        // Skips matches with no catalog pet, and those whose souls have already reached the number
        // needed.
        if (!match.pet || match.need <= match.souls) continue;
        const CatalogPet& pet = *match.pet;
        for (const auto& drop : pet.drops) {
            auto [it, added] = groups.try_emplace(drop.npc);
            Group& g = it->second;
            if (added) {
                const Npc* npc = find_npc(npcs, drop.npc);
                // The monster name is set only when the template is first added: the catalog name
                // if the catalog knows the template, else the drop's own monster text.
                g.monster = npc ? npc->nome : drop.monstro;
            }
            // A pet dropped by the same monster through several matches is listed only once.
            const bool known =
                std::any_of(g.pets.begin(), g.pets.end(), [&pet](const PetRef& r) { return r.id == pet.id; });
            if (!known) g.pets.push_back(PetRef{pet.id, pet.nome});
            if (match.strong) g.strong = true;
        }
    }
    return groups;
}

// The entities in view by template id, then x (total order); entities that
// tie on both stay in ascending entity id, so the order does not depend on
// how the tracker stores them.
std::vector<WorldEntity> sorted_entities(const World& world) {
    std::vector<std::pair<std::uint32_t, WorldEntity>> listed(world.entities.begin(), world.entities.end());
    // Template id first, then x as a total-order key, so NaN positions still sort consistently.
    // The entity id breaks any tie that remains.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        if (a.second.template_id != b.second.template_id) return a.second.template_id < b.second.template_id;
        const auto xa = total_order_key(a.second.x);
        const auto xb = total_order_key(b.second.x);
        if (xa != xb) return xa < xb;
        return a.first < b.first;
    });
    std::vector<WorldEntity> entities;
    entities.reserve(listed.size());
    for (const auto& [id, e] : listed) entities.push_back(e);
    return entities;
}

}  // namespace

// No value when the template has no spawn point on this map world. Otherwise this is the distance
// in metres to the nearest point; on equal distances the first point found stays.
std::optional<float> distance_to_spawn(const MapWorld& world, const SpawnCatalog& spawns, const WorldEntity& entity) {
    const auto points = spawn_points(spawns, entity.template_id, world.key);
    if (points.empty()) return std::nullopt;
    const MapPoint at = to_map(entity.x, entity.y, world.tamanho_cm);
    std::optional<float> nearest;
    for (const auto& p : points) {
        const auto d = static_cast<float>(metres_between(at, p, world.tamanho_cm));
        if (!nearest || total_less(d, *nearest)) nearest = d;
    }
    return nearest;
}

std::optional<float> scale_error(const MapWorld& world, const SpawnCatalog& spawns,
                                 std::span<const WorldEntity> entities) {
    std::vector<float> samples;
    for (const auto& e : entities) {
        if (const auto d = distance_to_spawn(world, spawns, e)) samples.push_back(*d);
    }
    // Fewer than three distances give no estimate. With an even count the upper middle is taken:
    // for four samples, the third smallest.
    if (samples.size() < 3) return std::nullopt;
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end(), [](float a, float b) { return total_less(a, b); });
    return *middle;
}

std::optional<MinimapView> minimap_view(const World& world, std::span<const CatalogMatch> matches, Instant now,
                                        const NpcCatalog& npcs, const SpawnCatalog& spawns) {
    const auto location = locate_by_monsters(world, npcs);
    if (!location) return std::nullopt;
    const MapWorld* map_world = world_by_map(spawns, location->map);
    if (!map_world) return std::nullopt;
    const double size = map_world->tamanho_cm;

    MinimapView view;
    view.world = map_world->key;
    view.map = location->map;
    view.size_cm = size;
    view.calibrated = map_world->conferido;
    view.stale = own_position_stale(world, now);
    if (world.own_position) view.me = to_map(world.own_position->x, world.own_position->y, size);

    const auto groups = group_monsters(matches, npcs);
    for (const auto& [template_id, group] : groups) {
        for (const auto& point : spawn_points(spawns, template_id, map_world->key)) {
            std::optional<float> distance;
            // Without an own position, every spawn point is kept and has no distance. With one,
            // points beyond spawn_mark_radius_m are skipped.
            if (view.me) {
                distance = static_cast<float>(metres_between(*view.me, point, size));
                if (*distance > spawn_mark_radius_m) continue;
            }
            view.points.push_back(SpawnMark{group.monster, group.pets, distance, point, template_id, group.strong});
        }
    }

    const auto entities = sorted_entities(world);
    for (const auto& e : entities) {
        const auto g = groups.find(e.template_id);
        if (g == groups.end()) continue;
        const MapPoint at = to_map(e.x, e.y, size);
        // Entities arrive sorted by template, so each template's positions gather into one mob
        // mark.
        if (!view.mobs.empty() && view.mobs.back().npc == e.template_id) {
            view.mobs.back().positions.push_back(at);
        } else {
            view.mobs.push_back(MobMark{g->second.monster, g->second.pets, {at}, e.template_id});
        }
    }

    // All sorted entities feed the estimate, not only those of pending-pet monsters.
    view.scale_error = scale_error(*map_world, spawns, entities);
    return view;
}

}  // namespace model
