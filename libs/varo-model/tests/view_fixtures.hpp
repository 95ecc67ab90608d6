// Small hand-made catalogs and worlds for the radar and minimap tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "varo_model/catalog_npcs.hpp"
#include "varo_model/catalog_pets.hpp"
#include "varo_model/catalog_search.hpp"
#include "varo_model/clock.hpp"
#include "varo_model/world.hpp"

namespace model::testing {

using namespace std::chrono_literals;

// An arbitrary reading of the monotonic clock.
inline const Instant t0 = Instant{} + 1000s;

// Only id, nome and regioes are set; every other Npc field keeps its default.
inline Npc npc(std::uint32_t id, std::string nome, std::vector<Region> regioes) {
    Npc n;
    n.id = id;
    n.nome = std::move(nome);
    n.regioes = std::move(regioes);
    return n;
}

// Keys each Npc by its id through operator[], so a later entry with a repeated id overwrites the
// earlier one, and an empty list gives an empty catalog.
inline NpcCatalog npcs(std::initializer_list<Npc> list) {
    NpcCatalog catalog;
    for (const auto& n : list) catalog[n.id] = n;
    return catalog;
}

// The defaults make a sure drop (chance 1.0) from a level 10 monster, so most tests name only the
// npc and the monster.
inline Drop drop(std::uint32_t npc, std::string monstro, double chance = 1.0, std::uint32_t nivel = 10) {
    Drop d;
    d.npc = npc;
    d.monstro = std::move(monstro);
    d.nivel = nivel;
    d.chance = chance;
    return d;
}

inline CatalogPet pet(std::uint32_t id, std::string nome, std::vector<Drop> drops) {
    CatalogPet p;
    p.id = id;
    p.nome = std::move(nome);
    p.drops = std::move(drops);
    return p;
}

// The match stores p's address, so p must outlive it: pass a named pet, not a temporary.
inline CatalogMatch match(const CatalogPet& p, std::uint32_t souls, std::uint32_t need, std::uint8_t level = 0,
                          bool strong = false) {
    return CatalogMatch{&p, souls, need, level, strong};
}

// Builds a World: templates seen, entities in view, own position.
struct WorldBuilder {
    World world;
    // The entity id for the next at() call: the first entity gets 1, the second 2, and so on.
    std::uint32_t next_entity = 1;

    // Marks templates as seen without putting any entity in view.
    WorldBuilder& seen(std::initializer_list<std::uint32_t> templates) {
        world.templates_seen.insert(templates.begin(), templates.end());
        return *this;
    }
    // An entity in view (its template counts as seen too).
    WorldBuilder& at(std::uint32_t template_id, float x = 0, float y = 0, float z = 0) {
        world.entities[next_entity++] = WorldEntity{template_id, x, y, z};
        world.templates_seen.insert(template_id);
        return *this;
    }
    // The position is dated t0 unless seen_at is given.
    WorldBuilder& me(float x, float y, float z = 0, Instant seen_at = t0) {
        world.own_position = DatedPosition{x, y, z, seen_at};
        return *this;
    }
};

}  // namespace model::testing
