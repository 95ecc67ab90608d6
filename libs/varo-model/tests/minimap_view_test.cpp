/*
 * Checks minimap_view, distance_to_spawn and scale_error against a small NPC and spawn catalog
 * built here and against worlds built with WorldBuilder. A view exists only when the seen monsters
 * locate a map that has a MapWorld. It then marks the spawn points of the monsters that pending
 * pets drop from, with distances from the own position. It also groups the live entities of those
 * monsters and estimates the scale error as the median distance from entities to their nearest
 * spawn point. The last test makes the same call with the shipped data.
 */
#include "varo_model/minimap_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "view_fixtures.hpp"

namespace model {
namespace {

using namespace model::testing;
using MapPoint = std::pair<double, double>;

// The Valdoria world is 816,000 cm, so one map unit is 8160 m and 0.001 of a unit is 8.16 m.
constexpr double edge = 816000;  // centimetres
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// Converts world centimetres to map units with the origin at the map centre: mapped(0, 3264) is
// (0.5, 0.504), which is near_point.
MapPoint mapped(float x, float y) { return {x / edge + 0.5, y / edge + 0.5}; }

MapWorld map_world(std::string key, std::string mapa, double size, bool conferido) {
    MapWorld w;
    w.key = std::move(key);
    w.mapa = std::move(mapa);
    w.tamanho_cm = size;
    w.conferido = conferido;
    return w;
}

// Monsters 20..22 live in Valdoria (world "world_l_a"), 23 and 24 in Ermo,
// which has no world.
class Minimap : public ::testing::Test {
protected:
    const NpcCatalog catalog = npcs({
        npc(20, "Lobo", {{"Campos", "Valdoria", 3}}),
        npc(21, "Javali", {{"Campos", "Valdoria", 1}}),
        npc(22, "Urso", {{"Bosque", "Valdoria", 1}}),
        npc(23, "Vespa", {{"Norte", "Ermo", 1}}),
        npc(24, "Cobra", {{"Norte", "Ermo", 1}}),
    });
    const MapPoint near_point{0.5, 0.504};                   // 32.64 m from the centre
    // 4000.0001 m: over 4 km as a double, exactly 4000 as a float, so marked.
    const MapPoint edge_point{0.5, 0.5 + 4000.0001 / 8160};
    // 4000.5 m is past 4 km both as a double and as a float, so this point is dropped whenever the
    // own position is known.
    const MapPoint far_point{0.5, 0.5 + 4000.5 / 8160};      // 4000.5 m
    // hypot(0.25, 0.25) × 8160 is about 2885 m, which is inside 4 km.
    const MapPoint corner{0.25, 0.25};
    // Lobo also has a point on Kelmarch, which must never show while the view is on Valdoria; 99
    // has a Valdoria point but no catalog entry; Urso has no points.
    SpawnCatalog spawns = [this] {
        SpawnCatalog s;
        s.worlds = {map_world("world_d_a", "Kelmarch", 816000, false), map_world("world_l_a", "Valdoria", edge, true)};
        s.points[20]["world_l_a"] = {near_point, far_point, corner, edge_point};
        s.points[20]["world_d_a"] = {{0.5, 0.5}};
        s.points[21]["world_l_a"] = {{0.6, 0.6}};
        s.points[99]["world_l_a"] = {{0.5, 0.5}};
        return s;
    }();
    // Monsters 20, 21 and 22 all live in Valdoria, which gives the fixture's world its located
    // map.
    WorldBuilder world = WorldBuilder{}.seen({20, 21, 22});

    std::optional<MinimapView> view(const std::vector<CatalogMatch>& matches, Instant now = t0) {
        return minimap_view(world.world, matches, now, catalog, spawns);
    }
};

TEST_F(Minimap, NoRecordWithoutALocatedMapThatHasAWorld) {
    const auto p = pet(1, "A", {drop(20, "l")});
    const std::vector<CatalogMatch> matches = {match(p, 0, 5)};
    struct Case {
        const char* name;
        WorldBuilder world;
        const SpawnCatalog* spawns;
    };
    const SpawnCatalog empty;
    // Seeing one monster gives a single vote; 23 and 24 locate Ermo, which has no MapWorld; an
    // empty spawn catalog has no world for any map.
    const Case cases[] = {
        {"fewer than 2 votes", WorldBuilder{}.seen({20}).me(0, 0), &spawns},
        {"a map without a world", WorldBuilder{}.seen({23, 24}).me(0, 0), &spawns},
        {"no spawn catalog", WorldBuilder{}.seen({20, 21}).me(0, 0), &empty},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minimap_view(c.world.world, matches, t0, catalog, *c.spawns), std::nullopt) << c.name;
    }
    EXPECT_EQ(minimap_view(world.world, matches, t0, NpcCatalog{}, spawns), std::nullopt) << "no monster catalog";
}

TEST_F(Minimap, OwnPositionAtTheCentreMarksPointsWithin4Km) {
    const auto p = pet(1, "A", {drop(20, "l")});
    world.me(0, 0, 5000);
    const auto v = view({match(p, 0, 5)});
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->me, (MapPoint{0.5, 0.5}));
    EXPECT_EQ(v->world, "world_l_a");
    EXPECT_EQ(v->map, "Valdoria");
    EXPECT_EQ(v->size_cm, edge);
    EXPECT_TRUE(v->calibrated);
    EXPECT_FALSE(v->stale);

    // far_point is dropped and the other three come nearest first: 32.64 m, about 2885 m, then
    // 4000 m. The Javali point is not marked because the pet does not drop from the Javali, and
    // the Kelmarch point is on another world.
    ASSERT_EQ(v->points.size(), 3u);
    EXPECT_EQ(v->points[0].point, near_point);
    ASSERT_TRUE(v->points[0].distance.has_value());
    EXPECT_FLOAT_EQ(*v->points[0].distance, 32.64f);
    EXPECT_EQ(v->points[1].point, corner);
    ASSERT_TRUE(v->points[1].distance.has_value());
    EXPECT_FLOAT_EQ(*v->points[1].distance, static_cast<float>(std::hypot(0.25, 0.25) * 8160));
    EXPECT_EQ(v->points[2].point, edge_point);
    // The comparison is exact: edge_point's distance rounds to exactly 4000 as a float, which is
    // the case the 4 km limit must include.
    EXPECT_EQ(v->points[2].distance, 4000.0f);
    EXPECT_EQ(v->points[0], (SpawnMark{"Lobo", {{1, "A"}}, v->points[0].distance, near_point, 20, false}));
}

TEST_F(Minimap, WithoutOwnPositionEveryPointIsMarkedWithoutDistance) {
    const auto p = pet(1, "A", {drop(20, "l"), drop(21, "j")});
    const auto v = view({match(p, 0, 5)});
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->me, std::nullopt);
    EXPECT_TRUE(v->stale);
    std::vector<std::pair<std::uint32_t, MapPoint>> got;
    for (const auto& m : v->points) {
        EXPECT_EQ(m.distance, std::nullopt);
        got.emplace_back(m.npc, m.point);
    }
    // Without an own position nothing is dropped by distance, so far_point stays, and the points
    // keep their catalog order.
    const std::vector<std::pair<std::uint32_t, MapPoint>> want = {
        {20, near_point}, {20, far_point}, {20, corner}, {20, edge_point}, {21, {0.6, 0.6}}};
    EXPECT_EQ(got, want);
}

// The limit is inclusive: exactly 15 s after the own position's time the view is still fresh, and
// 1 ns later it is stale.
TEST_F(Minimap, StaleAfterFifteenSeconds) {
    world.me(0, 0, 0, t0);
    const auto at_15s = view({}, t0 + std::chrono::seconds(15));
    ASSERT_TRUE(at_15s.has_value());
    EXPECT_FALSE(at_15s->stale);
    const auto past_15s = view({}, t0 + std::chrono::seconds(15) + std::chrono::nanoseconds(1));
    ASSERT_TRUE(past_15s.has_value());
    EXPECT_TRUE(past_15s->stale);
}

TEST_F(Minimap, MonsterGroupsCarryEachPendingPetOnceAndTheStrongMark) {
    // Pet 7 first (not strong), then pet 3 (strong): the Lobo's marks name
    // both in that order and are strong. The finished pet adds nothing; an
    // unknown monster is named after the first drop that named it.
    const auto seven = pet(7, "Sete", {drop(20, "l"), drop(99, "Fantasma"), drop(20, "l again")});
    const auto three = pet(3, "Três", {drop(20, "l"), drop(99, "Espectro")});
    const auto done = pet(5, "Cinco", {drop(21, "j")});
    const auto only21 = pet(8, "Oito", {drop(21, "j")});
    const auto v = view({match(seven, 0, 5), match(three, 1, 25, 1, true), match(done, 5, 5, 0, true),
                         match(seven, 0, 5), match(only21, 0, 5)});
    ASSERT_TRUE(v.has_value());
    const std::vector<PetRef> both = {{7, "Sete"}, {3, "Três"}};
    std::vector<std::uint32_t> npcs_in_order;
    for (const auto& m : v->points) {
        npcs_in_order.push_back(m.npc);
        if (m.npc == 20) {
            EXPECT_EQ(m.monster, "Lobo");
            EXPECT_EQ(m.pets, both);
            EXPECT_TRUE(m.strong);
        } else if (m.npc == 21) {
            EXPECT_EQ(m.monster, "Javali");
            EXPECT_EQ(m.pets, (std::vector<PetRef>{{8, "Oito"}}));
            EXPECT_FALSE(m.strong);
        } else {
            EXPECT_EQ(m.monster, "Fantasma");
            EXPECT_EQ(m.pets, both);
            EXPECT_TRUE(m.strong);
        }
    }
    // Marks come grouped by monster, 20 then 21 then 99, with the Lobo's four points in catalog
    // order.
    EXPECT_EQ(npcs_in_order, (std::vector<std::uint32_t>{20, 20, 20, 20, 21, 99}));
}

TEST_F(Minimap, MobsGroupTheEntitiesOfPendingTemplatesByX) {
    const auto p = pet(1, "A", {drop(21, "j"), drop(20, "l")});
    // Urso (22) is not pending, so it forms no group; Lobo has four entities, and one of them has
    // a NaN x.
    world.at(20, 300, 10).at(22, 0, 0).at(21, 5, 6).at(20, -200, 20).at(20, 100, 30).at(20, nan_f, 40);
    const auto v = view({match(p, 0, 5)});
    ASSERT_TRUE(v.has_value());
    ASSERT_EQ(v->mobs.size(), 2u);
    const std::vector<PetRef> pets = {{1, "A"}};
    // Lobo's group comes first even though the pet names Javali first, and its positions are
    // sorted by x: -200, 100, 300, then NaN.
    EXPECT_EQ(v->mobs[0].npc, 20u);
    EXPECT_EQ(v->mobs[0].monster, "Lobo");
    EXPECT_EQ(v->mobs[0].pets, pets);
    ASSERT_EQ(v->mobs[0].positions.size(), 4u);
    EXPECT_EQ(std::vector<MapPoint>(v->mobs[0].positions.begin(), v->mobs[0].positions.begin() + 3),
              (std::vector<MapPoint>{mapped(-200, 20), mapped(100, 30), mapped(300, 10)}));
    EXPECT_TRUE(std::isnan(v->mobs[0].positions[3].first));  // a positive NaN sorts after every number
    EXPECT_EQ(v->mobs[1], (MobMark{"Javali", pets, {mapped(5, 6)}, 21}));
}

TEST_F(Minimap, ScaleErrorCountsEveryEntityWithSpawnPoints) {
    // Lobo (pending) and Javali (not pending) both have points; Urso has none.
    const auto p = pet(1, "A", {drop(20, "l")});
    // Samples: the Javali at the centre is hypot(0.1, 0.1) of 8160 m from
    // (0.6, 0.6); one Lobo stands on (0.5, 0.504), the other 32.64 m from it.
    // Without the Javali there would be only two samples.
    world.at(21, 0, 0).at(22, 0, 0).at(20, 0, 0).at(20, 0, 3264);
    const auto v = view({match(p, 0, 5)});
    ASSERT_TRUE(v.has_value());
    ASSERT_TRUE(v->scale_error.has_value());
    // The sorted samples 0, 32.64 and about 1154 m give a median of 32.64.
    EXPECT_FLOAT_EQ(*v->scale_error, 32.64f);
}

// On a world of 10,000 cm a map unit is 100 m; template 50 spawns at the
// centre and at (0.5, 0.9), template 51 nowhere on this world.
class ScaleError : public ::testing::Test {
protected:
    const MapWorld w = map_world("w", "M", 10000, false);
    SpawnCatalog spawns = [] {
        SpawnCatalog s;
        s.points[50]["w"] = {{0.5, 0.5}, {0.5, 0.9}};
        s.points[51]["other"] = {{0.5, 0.5}};
        return s;
    }();
    // An entity of template 50 about d metres from its nearest point.
    static WorldEntity at(float d, std::uint32_t template_id = 50) { return {template_id, d * 100, 0, 0}; }
};

TEST_F(ScaleError, NearestPointOfTheEntitysTemplateOnTheWorld) {
    const auto straight = distance_to_spawn(w, spawns, at(12));
    ASSERT_TRUE(straight.has_value());
    EXPECT_FLOAT_EQ(*straight, 12.0f);
    // y = 3500 cm is 35 m, which maps to (0.5, 0.85): that is 35 m from the centre but only 5 m
    // from (0.5, 0.9), so the nearest point decides.
    const auto nearer = distance_to_spawn(w, spawns, WorldEntity{50, 0, 3500, 0});  // nearer (0.5, 0.9)
    ASSERT_TRUE(nearer.has_value());
    EXPECT_FLOAT_EQ(*nearer, 5.0f);
    EXPECT_EQ(distance_to_spawn(w, spawns, at(12, 51)), std::nullopt);                  // points on another world
    EXPECT_EQ(distance_to_spawn(w, spawns, at(12, 52)), std::nullopt);                  // no points at all
}

TEST_F(ScaleError, MedianOfAtLeastThreeSamples) {
    struct Case {
        const char* name;
        std::vector<WorldEntity> entities;
        std::optional<float> want;  // one of the samples
    };
    // A sample with no distance fails the test and reads as NaN, which no case expects.
    const auto sample = [this](float d) {
        const std::optional<float> got = distance_to_spawn(w, spawns, at(d));
        if (!got) {
            ADD_FAILURE() << "no distance to a spawn point for an entity " << d << " m from one";
            return std::numeric_limits<float>::quiet_NaN();
        }
        return *got;
    };
    // Fewer than three samples give no estimate. An even count takes the upper of the two middle
    // values, so 1, 2, 3, 4 gives 3. NaN sorts after every number, so 1, 2, NaN gives 2 and 1,
    // infinity, NaN gives infinity. In the case without points only the entities at 1 and 4 count,
    // which leaves two samples.
    const Case cases[] = {
        {"three", {at(12), at(3.5f), at(40)}, sample(12)},
        {"four: the upper middle", {at(4), at(1), at(3), at(2)}, sample(3)},
        {"two", {at(1), at(2)}, std::nullopt},
        {"none", {}, std::nullopt},
        {"entities without points do not count", {at(1), at(2, 51), at(3, 52), at(4)}, std::nullopt},
        {"NaN sorts last", {at(1), at(nan_f), at(2)}, sample(2)},
        {"NaN and infinity", {at(nan_f), at(std::numeric_limits<float>::infinity()), at(1)},
         std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scale_error(w, spawns, c.entities), c.want) << c.name;
    }
    // Confirms that the helper returns the plain distance, so each expected value above is the
    // number in its case's name.
    EXPECT_FLOAT_EQ(sample(12), 12.0f);
}

TEST(MinimapShippedData, Valdoria) {
    // The invented data set: Golem de Ferro (2200210) and Harpia Estridente
    // (2200301) live in Valdoria; pet 1004 drops from the Golem.
    const auto pets = load_pet_catalog();
    ASSERT_TRUE(pets.ok()) << pets.error();
    const CatalogPet* golem = pet_by_id(*pets, 1004);
    ASSERT_NE(golem, nullptr);
    const auto world = WorldBuilder{}.seen({2200301}).at(2200210, 1000, -2000).world;
    // No catalogs are passed, so the shipped data decides the world, the map and the points; no
    // own position is set, which is why the view is stale.
    const auto v = minimap_view(world, std::vector<CatalogMatch>{match(*golem, 0, 5)}, t0);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->world, "world_l_a");
    EXPECT_EQ(v->map, "Valdoria");
    EXPECT_EQ(v->size_cm, 816000);
    EXPECT_TRUE(v->calibrated);
    EXPECT_TRUE(v->stale);
    // All ten marks belong to the Golem; the Harpia that was seen gets none.
    EXPECT_EQ(v->points.size(), 10u);
    for (const auto& m : v->points) {
        EXPECT_EQ(m.npc, 2200210u);
        EXPECT_EQ(m.monster, "Golem de Ferro");
    }
    ASSERT_EQ(v->mobs.size(), 1u);
    EXPECT_EQ(v->mobs[0].positions, (std::vector<MapPoint>{mapped(1000, -2000)}));
    EXPECT_EQ(v->scale_error, std::nullopt);  // a single sample
}

}  // namespace
}  // namespace model
