/*
 * Loads the spawn document in two steps. read_file parses it into RawFile, keeping zoom and
 * template keys as text. load_spawn_catalog then converts zooms to 8-bit and template ids to
 * 32-bit numbers, and the whole load fails on the first key that does not convert. The resulting
 * SpawnCatalog holds worlds in byte order of their keys and, for each template id, spawn points
 * grouped by world key. spawn_catalog builds it once from the compiled-in document, and
 * spawn_points, world_by_map and world_by_key look things up in it.
 */
#include "varo_model/catalog_spawns.hpp"

#include <array>

#include "catalog_json.hpp"
#include "catalog_once.hpp"
#include "embedded_documents.hpp"
#include "support/numbers.hpp"

namespace model {
namespace {

using namespace json;

using Tiles = std::array<std::uint32_t, 4>;
using PointsByWorld = TextKeyMap<std::vector<SpawnPoint>>;

// A world as the document writes it; zoom keys are still text.
struct RawWorld {
    std::string mapa;
    double tamanho_cm = 0;
    bool conferido = false;
    std::map<std::string, Tiles> ladrilhos;  // byte order; a repeated key keeps the later value
};

struct RawFile {
    std::map<std::string, RawWorld> mundos;  // byte order; a repeated key keeps the later value
    std::vector<std::pair<std::string, PointsByWorld>> pontos;  // document order
};

Res<RawWorld> read_world(JsonReader& in) {
    static constexpr JsonField fields[] = {{"mapa", FieldRule::Required},
                                           {"tamanho_cm", FieldRule::Required},
                                           {"conferido", FieldRule::Required},
                                           {"ladrilhos", FieldRule::Required}};
    return read_struct<RawWorld>(in, "struct RawWorld", fields, [](RawWorld& world, std::size_t i, JsonReader& r) -> Res<void> {
        switch (i) {
            case 0: return json_assign(world.mapa, r.read_string());
            case 1: return json_assign(world.tamanho_cm, r.read_f64());
            case 2: return json_assign(world.conferido, r.read_bool());
            default:
                return support::read_map(r, [&](std::string zoom, JsonReader& z) -> Res<void> {
                    // operator[] creates the entry for a new zoom text, so a repeated zoom
                    // overwrites the same four tiles one element at a time.
                    Tiles& tiles = world.ladrilhos[std::move(zoom)];
                    // Expects exactly four unsigned values per zoom.
                    return support::read_fixed_array(z, 4, "an array of length 4", [&](std::size_t k, JsonReader& e) {
                        return json_assign(tiles[k], e.read_u32());
                    });
                });
        }
    });
}

// A point is a two-element array read as x, then y; xy is returned only when both values were
// read.
Res<SpawnPoint> read_point(JsonReader& in) {
    std::array<double, 2> xy{};
    auto done = support::read_fixed_array(in, 2, "an array of length 2", [&](std::size_t k, JsonReader& e) {
        return json_assign(xy[k], e.read_f64());
    });
    if (!done) return support::err(std::move(done.error()));
    return SpawnPoint{xy[0], xy[1]};
}

Res<PointsByWorld> read_template_points(JsonReader& in) {
    PointsByWorld by_world;
    auto done = support::read_map(in, [&](std::string world, JsonReader& r) -> Res<void> {
        // A world key written twice keeps the later list.
        return json_assign(by_world[std::move(world)], read_list<SpawnPoint>(r, read_point));
    });
    if (!done) return support::err(std::move(done.error()));
    return by_world;
}

Res<RawFile> read_file(JsonReader& in) {
    static constexpr JsonField fields[] = {{"mundos", FieldRule::Required}, {"pontos", FieldRule::Required}};
    return read_struct<RawFile>(in, "struct File", fields, [](RawFile& file, std::size_t i, JsonReader& r) -> Res<void> {
        if (i == 0) {
            return support::read_map(r, [&](std::string key, JsonReader& w) -> Res<void> {
                return json_assign(file.mundos[std::move(key)], read_world(w));
            });
        }
        return support::read_map(r, [&](std::string key, JsonReader& t) -> Res<void> {
            auto points = read_template_points(t);
            if (!points) return support::err(std::move(points.error()));
            // Appended rather than merged, so a template key written twice gives two entries here;
            // the later one wins when load_spawn_catalog inserts them.
            file.pontos.emplace_back(std::move(key), std::move(points).value());
            return {};
        });
    });
}

}  // namespace

support::Result<SpawnCatalog, std::string> load_spawn_catalog(std::string_view text) {
    auto raw = read_document<RawFile>(text, "catálogo de spawns inválido: ", read_file);
    if (!raw) return support::err(std::move(raw.error()));

    SpawnCatalog catalog;
    catalog.worlds.reserve(raw->mundos.size());
    // mundos iterates in byte order of the world keys, which becomes the order of catalog.worlds
    // and so the order of the linear lookups below.
    for (auto& [key, world] : raw->mundos) {
        MapWorld out{key, std::move(world.mapa), world.tamanho_cm, {}, world.conferido};
        // In byte order of the key texts, so "4" replaces "+4" and "3" replaces "03".
        for (const auto& [zoom_text, tiles] : world.ladrilhos) {
            // A zoom text that does not parse as an unsigned number of at most 255 stops the load
            // with a message naming the zoom and the world.
            auto zoom = support::parse_unsigned(zoom_text, UINT8_MAX);
            if (!zoom) return support::err("catálogo de spawns: zoom " + zoom_text + " em " + key);
            out.ladrilhos[static_cast<std::uint8_t>(*zoom)] = tiles;
        }
        catalog.worlds.push_back(std::move(out));
    }
    catalog.points.reserve(raw->pontos.size());
    for (auto& [template_text, by_world] : raw->pontos) {
        // Template keys are parsed the same way, up to UINT32_MAX. insert_or_assign lets a later
        // key that parses to the same id replace the earlier points.
        auto id = support::parse_unsigned(template_text, UINT32_MAX);
        if (!id) return support::err("catálogo de spawns: template " + template_text);
        catalog.points.insert_or_assign(static_cast<std::uint32_t>(*id), std::move(by_world));
    }
    return catalog;
}

const SpawnCatalog& spawn_catalog() {
    static const SpawnCatalog* const catalog =
        detail::keep_or_empty(load_spawn_catalog(embedded::spawns_document()), stderr);
    return *catalog;
}

// Returns an empty span when the template or the world key is unknown; otherwise returns a view
// into the catalog's own vector, which stays valid only while the catalog is unchanged.
std::span<const SpawnPoint> spawn_points(const SpawnCatalog& catalog, std::uint32_t template_id,
                                         std::string_view world_key) {
    auto t = catalog.points.find(template_id);
    if (t == catalog.points.end()) return {};
    auto w = t->second.find(world_key);
    if (w == t->second.end()) return {};
    return w->second;
}

// Linear scan in catalog order; if several worlds share a mapa, the first one wins.
const MapWorld* world_by_map(const SpawnCatalog& catalog, std::string_view mapa) {
    for (const MapWorld& world : catalog.worlds) {
        if (world.mapa == mapa) return &world;
    }
    return nullptr;
}

// Linear scan by world key; the keys came from a std::map, so at most one world matches.
const MapWorld* world_by_key(const SpawnCatalog& catalog, std::string_view key) {
    for (const MapWorld& world : catalog.worlds) {
        if (world.key == key) return &world;
    }
    return nullptr;
}

}  // namespace model
