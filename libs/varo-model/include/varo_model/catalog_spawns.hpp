// The spawn-point and world catalog: the game's maps with their size and tile
// ranges, and where each monster template spawns on each of them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/result.hpp"
#include "varo_model/text_map.hpp"

namespace model {

// A spawn point in map coordinates: x and y as fractions of the world's edge,
// with the game's origin at 0.5.
using SpawnPoint = std::pair<double, double>;

// One world (map).
struct MapWorld {
    std::string key;    // e.g. "world_l_a"; also the folder of its map tiles
    std::string mapa;   // Portuguese map name, as in the monster regions
    double tamanho_cm = 0;  // edge length of the square world
    // Zoom level -> first column, first row, last column, last row (inclusive).
    std::map<std::uint8_t, std::array<std::uint32_t, 4>> ladrilhos;
    bool conferido = false;  // scale confirmed against monsters in view
    bool operator==(const MapWorld&) const = default;
};

struct SpawnCatalog {
    std::vector<MapWorld> worlds;  // ascending byte order of the keys
    // Template id -> world key -> points, in document order.
    std::unordered_map<std::uint32_t, TextKeyMap<std::vector<SpawnPoint>>> points;
};

// Parses a spawn document. Errors: "catálogo de spawns inválido: {}",
// "catálogo de spawns: zoom {} em {}", "catálogo de spawns: template {}".
support::Result<SpawnCatalog, std::string> load_spawn_catalog(std::string_view text);

// The program's spawn catalog, loaded once on first use (see npc_catalog).
const SpawnCatalog& spawn_catalog();

// The points of a template on a world (key compared byte for byte), borrowed
// from the catalog; empty when there are none.
std::span<const SpawnPoint> spawn_points(const SpawnCatalog& catalog, std::uint32_t template_id,
                                         std::string_view world_key);

// The first world whose "mapa" is the given map name, or null.
const MapWorld* world_by_map(const SpawnCatalog& catalog, std::string_view mapa);

// The world with the given key, or null.
const MapWorld* world_by_key(const SpawnCatalog& catalog, std::string_view key);

}  // namespace model
