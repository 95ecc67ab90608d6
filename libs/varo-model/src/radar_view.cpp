#include "varo_model/radar_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "varo_model/total_order.hpp"

namespace model {
namespace {

constexpr std::uint32_t no_count = std::numeric_limits<std::uint32_t>::max();

// Kills still needed for `left` souls at `chance` souls per kill. A chance
// that is not a positive number gives no count; the result saturates.
std::uint32_t kills_needed(std::uint32_t left, double chance) {
    if (!(chance > 0)) return no_count;
    const double kills = std::ceil(static_cast<double>(left) / chance);
    if (!(kills > 0)) return 0;
    if (kills >= static_cast<double>(no_count)) return no_count;
    return static_cast<std::uint32_t>(kills);
}

// The monsters of one template in view.
struct InView {
    std::uint64_t count = 0;
    std::optional<float> nearest;  // metres; absent without an own position
};

std::unordered_map<std::uint32_t, InView> summarise_in_view(const World& world) {
    std::unordered_map<std::uint32_t, InView> summary;
    const auto& own = world.own_position;
    for (const auto& [id, entity] : world.entities) {
        auto& s = summary[entity.template_id];
        ++s.count;
        if (!own) continue;
        const float dx = entity.x - own->x;
        const float dy = entity.y - own->y;
        const float dz = entity.z - own->z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz) / 100.0f;
        // A NaN never replaces a number; a number replaces a NaN.
        if (!s.nearest || d < *s.nearest || std::isnan(*s.nearest)) s.nearest = d;
    }
    return summary;
}

// The regions of the located map that the monsters in view point to: each
// template shares one vote among its regions on that map.
std::optional<std::string> vote_region(const World& world, const NpcCatalog& npcs, std::string_view map) {
    // Templates in ascending id, so that the score sums do not depend on the
    // order in which the entities happen to be stored.
    std::vector<std::uint32_t> templates;
    templates.reserve(world.entities.size());
    for (const auto& [id, entity] : world.entities) templates.push_back(entity.template_id);
    std::sort(templates.begin(), templates.end());
    templates.erase(std::unique(templates.begin(), templates.end()), templates.end());

    std::map<std::string_view, double> scores;  // byte order of the names
    std::vector<std::string_view> names;
    for (const auto id : templates) {
        const Npc* npc = find_npc(npcs, id);
        if (!npc) continue;
        names.clear();
        for (const auto& r : npc->regioes) {
            if (r.mapa == map) names.push_back(r.regiao);
        }
        if (names.empty()) continue;
        const double share = 1.0 / static_cast<double>(names.size());
        for (const auto name : names) scores[name] += share;
    }

    // Highest score first, equal scores in byte order of the names.
    std::vector<std::pair<std::string_view, double>> ranked(scores.begin(), scores.end());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return total_less(b.second, a.second); });
    if (ranked.empty()) return std::nullopt;
    if (ranked.size() > 1 && !total_less(ranked[1].second, ranked[0].second)) return std::nullopt;
    return std::string(ranked[0].first);
}

// Sort key of a near entry's distance: an absent distance counts as the
// largest finite float.
float distance_key(const NearEntry& e) { return e.distance.value_or(std::numeric_limits<float>::max()); }

void sort_near(std::vector<NearEntry>& near) {
    std::stable_sort(near.begin(), near.end(), [](const NearEntry& a, const NearEntry& b) {
        const auto da = total_order_key(distance_key(a));
        const auto db = total_order_key(distance_key(b));
        if (da != db) return da < db;
        return std::tie(a.left, a.npc, a.pet_id) < std::tie(b.left, b.npc, b.pet_id);
    });
}

void sort_here(std::vector<HereEntry>& here, const std::optional<std::string>& region) {
    std::stable_sort(here.begin(), here.end(), [&region](const HereEntry& a, const HereEntry& b) {
        if (region) {
            const bool a_here = a.region == *region;
            const bool b_here = b.region == *region;
            if (a_here != b_here) return a_here;
        }
        if (a.region != b.region) return a.region < b.region;
        if (a.left != b.left) return a.left < b.left;
        if (a.spawns != b.spawns) return a.spawns > b.spawns;
        return std::tie(a.npc, a.pet_id) < std::tie(b.npc, b.pet_id);
    });
}

}  // namespace

std::optional<Location> locate_by_monsters(const World& world, const NpcCatalog& npcs) {
    std::map<std::string_view, std::uint32_t> votes;  // byte order of the names
    std::vector<std::string_view> maps;
    for (const auto id : world.templates_seen) {
        const Npc* npc = find_npc(npcs, id);
        if (!npc) continue;
        maps.clear();
        for (const auto& r : npc->regioes) {
            if (std::find(maps.begin(), maps.end(), r.mapa) == maps.end()) maps.push_back(r.mapa);
        }
        for (const auto m : maps) ++votes[m];
    }

    // The first of the most voted maps in byte order, unless another has as
    // many votes or it has fewer than 2.
    const std::pair<const std::string_view, std::uint32_t>* top = nullptr;
    bool tied = false;
    for (const auto& entry : votes) {
        if (!top || entry.second > top->second) {
            top = &entry;
            tied = false;
        } else if (entry.second == top->second) {
            tied = true;
        }
    }
    if (!top || top->second < 2 || tied) return std::nullopt;

    Location location{std::string(top->first), std::nullopt};
    location.region = vote_region(world, npcs, location.map);
    return location;
}

bool own_position_stale(const World& world, Instant now) {
    return !world.own_position || elapsed_since(world.own_position->seen_at, now) > stale_after;
}

RadarView radar_view(const World& world, std::span<const CatalogMatch> matches, Instant now, const NpcCatalog& npcs) {
    RadarView view;
    const auto location = locate_by_monsters(world, npcs);
    view.stale = own_position_stale(world, now);
    const auto in_view = summarise_in_view(world);

    for (const auto& match : matches) {
        if (!match.pet || match.need <= match.souls) continue;
        const CatalogPet& pet = *match.pet;
        const std::uint32_t left = match.need - match.souls;
        for (const auto& drop : pet.drops) {
            const Npc* npc = find_npc(npcs, drop.npc);
            if (auto it = in_view.find(drop.npc); it != in_view.end()) {
                view.near.push_back(NearEntry{npc ? npc->nome : drop.monstro, pet.nome, it->second.nearest, drop.chance,
                                              it->second.count, drop.npc, drop.nivel, pet.id, left, match.level});
            } else if (location && npc) {
                for (const auto& r : npc->regioes) {
                    if (r.mapa != location->map) continue;
                    view.here.push_back(HereEntry{npc->nome, pet.nome, r.regiao, drop.chance, drop.npc, drop.nivel,
                                                  pet.id, left, r.spawns, match.level});
                }
            }
        }
    }

    sort_near(view.near);
    sort_here(view.here, location ? location->region : std::nullopt);

    std::unordered_map<std::uint32_t, std::uint32_t> left_by_pet;
    auto consider = [&](const std::string& pet, const std::string& monster, std::uint32_t pet_id, std::uint32_t npc,
                        std::uint32_t left, double chance) {
        left_by_pet[pet_id] = left;
        const std::uint32_t kills = kills_needed(left, chance);
        if (!view.best || kills < view.best->kills) view.best = BestTarget{pet, monster, pet_id, npc, kills};
    };
    for (const auto& e : view.near) consider(e.pet, e.monster, e.pet_id, e.npc, e.left, e.chance);
    for (const auto& e : view.here) consider(e.pet, e.monster, e.pet_id, e.npc, e.left, e.chance);

    view.pets = left_by_pet.size();
    for (const auto& [id, left] : left_by_pet) view.souls_left += left;  // wraps
    if (location) {
        view.map = location->map;
        view.region = location->region;
    }
    return view;
}

}  // namespace model
