/*
 * Exercises load_spawn_catalog and its lookups through documents built from strings. world and doc
 * assemble a valid document with defaults, so each test changes only one part, and points copies
 * the span from spawn_points into a vector for comparison. The tests pin down several behaviours:
 * worlds are ordered by key, repeated JSON keys keep the later value, zoom and template keys are
 * parsed as numbers, lookups match exactly, and errors take one of two message shapes.
 */
#include "varo_model/catalog_spawns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace model {
namespace {

// The defaults give one zoom-3 tile box and size 816000 with all four world fields present. A case
// that needs a field missing writes the world object by hand.
std::string world(const std::string& ladrilhos = "{\"3\": [1, 2, 6, 5]}", const std::string& size = "816000") {
    return "{\"mapa\": \"Valdoria\", \"tamanho_cm\": " + size + ", \"conferido\": true, \"ladrilhos\": " + ladrilhos +
           "}";
}

std::string doc(const std::string& mundos, const std::string& pontos = "{}") {
    return "{\"fonte\": \"x\", \"licenca\": \"y\", \"mundos\": " + mundos + ", \"pontos\": " + pontos + "}";
}

// spawn_points returns a span into the catalog, so copying it into a vector lets EXPECT_EQ compare
// it against a vector literal.
std::vector<SpawnPoint> points(std::span<const SpawnPoint> s) { return {s.begin(), s.end()}; }

// Worlds come out sorted by key, not in document order: "abyss" is written second but comes first.
// Its fields also appear in a different order, its size is fractional, and its empty ladrilhos
// object gives an empty map.
TEST(SpawnCatalog, WorldsInKeyOrderWithTiles) {
    auto catalog = load_spawn_catalog(doc(
        "{\"world_l_a\": " + world("{\"4\": [2, 2, 12, 14], \"3\": [0, 0, 6, 7]}") +
        ", \"abyss\": {\"ladrilhos\": {}, \"conferido\": false, \"tamanho_cm\": 408000.5, \"mapa\": \"Piso\"}}"));
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_EQ(catalog->worlds.size(), 2u);
    EXPECT_EQ(catalog->worlds[0], (MapWorld{"abyss", "Piso", 408000.5, {}, false}));
    EXPECT_EQ(catalog->worlds[1], (MapWorld{"world_l_a", "Valdoria", 816000, {{3, {0, 0, 6, 7}}, {4, {2, 2, 12, 14}}},
                                            true}));
    // Map lookup needs an exact, case-sensitive match on mapa and yields a pointer into worlds, or
    // nullptr.
    EXPECT_EQ(world_by_map(*catalog, "Valdoria"), &catalog->worlds[1]);
    EXPECT_EQ(world_by_map(*catalog, "valdoria"), nullptr);
    EXPECT_EQ(world_by_key(*catalog, "abyss"), &catalog->worlds[0]);
}

TEST(SpawnCatalog, RepeatedKeysKeepTheLaterValue) {
    // "+4" and "4" are both zoom 4; "4" sorts later and wins. "03" loses to "3".
    auto catalog = load_spawn_catalog(
        doc("{\"w\": " + world("{\"4\": [1, 1, 1, 1], \"+4\": [2, 2, 2, 2], \"3\": [3, 3, 3, 3], \"03\": [4, 4, 4, 4]}") +
                ", \"w\": " + world("{\"4\": [9, 9, 9, 9], \"+4\": [2, 2, 2, 2], \"3\": [3, 3, 3, 3], \"03\": [4, 4, 4, 4]}") +
                "}",
            "{\"7\": {\"w\": [[0.1, 0.2]], \"w\": [[0.3, 0.4]]}, \"7\": {\"w\": [[0.5, 0.6]]}}"));
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    // The second "w" object replaces the first, leaving one world whose zoom-4 box is the 9s from
    // the later object.
    ASSERT_EQ(catalog->worlds.size(), 1u);
    const auto want = std::map<std::uint8_t, std::array<std::uint32_t, 4>>{{3, {3, 3, 3, 3}}, {4, {9, 9, 9, 9}}};
    EXPECT_EQ(catalog->worlds[0].ladrilhos, want);
    // The second "7" object replaces the first one whole, so the points 0.1,0.2 and 0.3,0.4 are
    // both gone.
    EXPECT_EQ(points(spawn_points(*catalog, 7, "w")), (std::vector<SpawnPoint>{{0.5, 0.6}}));
}

TEST(SpawnCatalog, SpawnPointsByTemplateAndWorld) {
    auto catalog = load_spawn_catalog(
        doc("{\"w\": " + world() + "}",
            "{\"2200210\": {\"world_l_a\": [[0.5, 0.504], [0.25, 1]], \"world_d_a\": []}, \"+0002000925\": {}}"));
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    EXPECT_EQ(points(spawn_points(*catalog, 2200210, "world_l_a")), (std::vector<SpawnPoint>{{0.5, 0.504}, {0.25, 1.0}}));
    EXPECT_TRUE(spawn_points(*catalog, 2200210, "world_d_a").empty());
    // World keys match exactly, so a different case finds nothing, and so does an unknown world or
    // template.
    EXPECT_TRUE(spawn_points(*catalog, 2200210, "World_L_A").empty());
    EXPECT_TRUE(spawn_points(*catalog, 2200210, "world_l_b").empty());
    EXPECT_TRUE(spawn_points(*catalog, 2000925, "world_l_a").empty());
    // An empty template object is still stored, although every lookup on it comes back empty.
    EXPECT_TRUE(catalog->points.count(2000925));
    EXPECT_TRUE(spawn_points(*catalog, 1, "world_l_a").empty());
}

// tamanho_cm takes any JSON number, including zero, negatives and exponent form. std::stod on the
// same text gives the expected value, so "1e3" must load as 1000.
TEST(SpawnCatalog, SizeIsNotValidated) {
    for (const char* size : {"816000.5", "0", "-1", "1e3"}) {
        auto catalog = load_spawn_catalog(doc("{\"w\": " + world("{}", size) + "}"));
        ASSERT_TRUE(catalog.ok()) << size << ": " << catalog.error();
        ASSERT_EQ(catalog->worlds.size(), 1u) << size;
        EXPECT_EQ(catalog->worlds[0].tamanho_cm, std::stod(size));
    }
}

TEST(SpawnCatalog, Faults) {
    // json doubles as a sentinel. Cases that expect it check only the prefix and that some detail
    // text follows, because the detail is not fixed.
    const std::string json = "catálogo de spawns inválido: ";
    // The prefix cases cover: missing mundos or pontos, a world without ladrilhos, tile boxes of
    // three or five numbers, 4294967296 (one past the uint32 maximum), -1, points not made of two
    // numbers, a string coordinate, a null point list, a non-boolean conferido and trailing text.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"mundos\": {}}", json},
        {"{\"pontos\": {}}", json},
        {doc("{\"w\": {\"mapa\": \"m\", \"tamanho_cm\": 1, \"conferido\": true}}"), json},
        {doc("{\"w\": " + world("{\"3\": [1, 2, 3]}") + "}"), json},
        {doc("{\"w\": " + world("{\"3\": [1, 2, 3, 4, 5]}") + "}"), json},
        {doc("{\"w\": " + world("{\"3\": [1, 2, 3, 4294967296]}") + "}"), json},
        {doc("{\"w\": " + world("{\"3\": [1, 2, 3, -1]}") + "}"), json},
        {doc("{}", "{\"1\": {\"w\": [[0.5]]}}"), json},
        {doc("{}", "{\"1\": {\"w\": [[0.5, 0.5, 0.5]]}}"), json},
        {doc("{}", "{\"1\": {\"w\": [[\"0.5\", 0.5]]}}"), json},
        {doc("{}", "{\"1\": {\"w\": null}}"), json},
        {doc("{\"w\": {\"mapa\": \"m\", \"tamanho_cm\": 1, \"conferido\": 1, \"ladrilhos\": {}}}"), json},
        {doc("{}") + "x", json},
        {doc("{\"w\": " + world("{\"x\": [1, 2, 3, 4]}") + "}"), "catálogo de spawns: zoom x em w"},
        {doc("{\"w\": " + world("{\"-1\": [1, 2, 3, 4]}") + "}"), "catálogo de spawns: zoom -1 em w"},
        {doc("{\"w\": " + world("{\"\": [1, 2, 3, 4]}") + "}"), "catálogo de spawns: zoom  em w"},
        {doc("{\"w\": " + world("{\"256\": [1, 2, 3, 4]}") + "}"), "catálogo de spawns: zoom 256 em w"},
        {doc("{}", "{\"abc\": {}}"), "catálogo de spawns: template abc"},
        {doc("{}", "{\"-5\": {}}"), "catálogo de spawns: template -5"},
        {doc("{}", "{\"\": {}}"), "catálogo de spawns: template "},
        {doc("{}", "{\"4294967296\": {}}"), "catálogo de spawns: template 4294967296"},
        {doc("{}", "{\"+\": {}}"), "catálogo de spawns: template +"},
        // JSON faults come before key faults, zoom keys before template keys.
        {doc("{\"w\": " + world("{\"x\": [1, 2, 3, 4]}") + "}", "{\"abc\": {}}"), "catálogo de spawns: zoom x em w"},
        {doc("{}", "{\"abc\": {}, \"1\": {\"w\": [[1]]}}"), json},
    };
    // Key faults have exact messages naming the key and, for zooms, the world. A zoom key must fit
    // 0 to 255 and a template key must fit an unsigned 32-bit value, and an empty key or a bare
    // "+" is rejected.
    for (const auto& [text, want] : cases) {
        auto catalog = load_spawn_catalog(text);
        ASSERT_FALSE(catalog.ok()) << text;
        if (want == json) {
            EXPECT_EQ(catalog.error().rfind(json, 0), 0u) << text << ": " << catalog.error();
            EXPECT_GT(catalog.error().size(), json.size());
        } else {
            EXPECT_EQ(catalog.error(), want) << text;
        }
    }
}

// A leading plus and leading zeros are accepted in zoom keys. The map orders by numeric value, so
// 7 comes before 255.
TEST(SpawnCatalog, ZoomKeysAllowPlusAndLeadingZeros) {
    auto catalog = load_spawn_catalog(doc("{\"w\": " + world("{\"+255\": [1, 2, 3, 4], \"007\": [5, 6, 7, 8]}") + "}"));
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_EQ(catalog->worlds.size(), 1u);
    const auto want = std::map<std::uint8_t, std::array<std::uint32_t, 4>>{{7, {5, 6, 7, 8}}, {255, {1, 2, 3, 4}}};
    EXPECT_EQ(catalog->worlds[0].ladrilhos, want);
}

}  // namespace
}  // namespace model
