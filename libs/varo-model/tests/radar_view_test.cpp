/*
 * Tests radar_view and its helpers, which turn a World of seen monster entities and own position,
 * a list of CatalogMatch (pet, souls held, souls needed) and an NPC catalog into a RadarView.
 * locate_by_monsters first picks a map and region from the catalogued templates seen; radar_view
 * then lists near entries for monsters in view, here entries for spawn regions of the located map,
 * a best target by fewest kills, and totals of pets and souls left. The fixtures from
 * view_fixtures.hpp build worlds, catalogs, pets, drops and matches in one expression each, with
 * times relative to t0. The cases pin tie-breaks, NaN, infinity and 32-bit overflow handling, and
 * the 15-second staleness limit.
 */
#include "varo_model/radar_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "view_fixtures.hpp"

namespace model {

// Readable failure messages for locations.
void PrintTo(const Location& l, std::ostream* os) { *os << '{' << l.map << ", " << l.region.value_or("-") << '}'; }

namespace {

using namespace model::testing;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();

// Templates 1..9 live in these places; 'A' and 'B' are maps.
const NpcCatalog places = npcs({
    npc(1, "Um", {{"R1", "A", 3}}),
    npc(2, "Dois", {{"R1", "A", 2}, {"R2", "A", 1}}),
    npc(3, "Três", {{"R2", "A", 4}}),
    npc(4, "Quatro", {{"S1", "B", 1}}),
    npc(5, "Cinco", {{"S2", "B", 1}}),
    npc(6, "Seis", {{"R1", "A", 1}, {"S1", "B", 1}}),
    npc(7, "Sete", {{"R1", "A", 1}, {"R1", "A", 1}, {"R3", "A", 1}}),
    npc(8, "Oito", {{"R1", "A", 1}, {"R9", "B", 1}}),
    npc(9, "Nove", {}),
});

// Builds an expected location already wrapped in optional, so it compares directly with
// locate_by_monsters's result.
std::optional<Location> at(std::string map, std::optional<std::string> region = std::nullopt) {
    return Location{std::move(map), std::move(region)};
}

// Each distinct template votes once for each map it lives on; one template alone or a tie for the
// most votes gives no map. The region is picked only among regions of the chosen map, from
// templates added with at, one vote per distinct template but two for a region it lists twice, and
// a tie leaves the region unset.
TEST(LocateByMonsters, MapAndRegionVotes) {
    struct Case {
        const char* name;
        WorldBuilder world;
        std::optional<Location> want;
    };
    const Case cases[] = {
        {"three templates on one map", WorldBuilder{}.seen({1, 2, 3}), at("A")},
        {"two maps with two votes each", WorldBuilder{}.seen({1, 3, 4, 5}), std::nullopt},
        {"a single template", WorldBuilder{}.seen({1}), std::nullopt},
        {"nothing seen", WorldBuilder{}, std::nullopt},
        {"a template on both maps votes for both", WorldBuilder{}.seen({6, 1, 4}), std::nullopt},
        {"several regions on one map vote once", WorldBuilder{}.seen({2, 4, 5}), at("B")},
        {"unknown templates and ones without regions do not vote", WorldBuilder{}.seen({1, 3, 4, 9, 77}), at("A")},
        {"one template with two regions and one with the first", WorldBuilder{}.seen({1, 3}).at(2).at(1),
         at("A", "R1")},
        {"two templates in different regions tie", WorldBuilder{}.seen({2}).at(1).at(3), at("A")},
        {"many entities of one template count once", WorldBuilder{}.seen({2}).at(1).at(1).at(1).at(3), at("A")},
        {"regions on other maps do not share the vote", WorldBuilder{}.seen({1, 2, 4}).at(8).at(3), at("A")},
        {"a region named twice is counted twice", WorldBuilder{}.seen({1, 2}).at(7), at("A", "R1")},
        {"entities of other maps only", WorldBuilder{}.seen({1, 2, 3}).at(4).at(5), at("A")},
        {"entities unknown to the catalog", WorldBuilder{}.seen({1, 2, 3}).at(77), at("A")},
        {"the only region scored", WorldBuilder{}.seen({1, 2}).at(3), at("A", "R2")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(locate_by_monsters(c.world.world, places), c.want) << c.name;
    }
}

TEST(LocateByMonsters, EmptyCatalogGivesNoLocation) {
    const auto world = WorldBuilder{}.seen({1, 2, 3}).at(1).world;
    // With an empty catalog no template is known, so nothing votes.
    EXPECT_EQ(locate_by_monsters(world, NpcCatalog{}), std::nullopt);
}

// An age of exactly 15 s is fresh and anything longer is stale; a negative age, a clock behind the
// position, counts as fresh, and radar_view's stale flag must agree with own_position_stale.
TEST(RadarStaleness, FifteenSecondsExactlyIsFresh) {
    struct Case {
        const char* name;
        std::optional<Clock::duration> age;  // absent: no own position
        bool stale;
    };
    const Case cases[] = {
        {"no own position", std::nullopt, true},
        {"just now", Clock::duration::zero(), false},
        {"15 s", std::chrono::seconds(15), false},
        {"15 s and 1 ns", std::chrono::seconds(15) + std::chrono::nanoseconds(1), true},
        {"a minute", std::chrono::seconds(60), true},
        {"clock reading before the position", -std::chrono::seconds(30), false},
    };
    for (const auto& c : cases) {
        WorldBuilder w;
        if (c.age) w.me(0, 0, 0, t0);
        const Instant now = t0 + (c.age ? *c.age : Clock::duration::zero());
        EXPECT_EQ(own_position_stale(w.world, now), c.stale) << c.name;
        EXPECT_EQ(radar_view(w.world, {}, now, places).stale, c.stale) << c.name;
    }
}

// Monsters 20..23 live on map "M"; the fixture sees enough of them to locate it.
class Radar : public ::testing::Test {
protected:
    // Templates 20 to 23 all live on map M, so the four seen below outvote 20's single region on
    // N.
    const NpcCatalog catalog = npcs({
        npc(20, "Lobo", {{"Campos", "M", 8}, {"Bosque", "M", 4}, {"Longe", "N", 2}}),
        npc(21, "Javali", {{"Bosque", "M", 5}}),
        npc(22, "Urso", {{"Campos", "M", 3}}),
        npc(23, "Vespa", {{"Bosque", "M", 1}}),
    });
    WorldBuilder world = WorldBuilder{}.seen({20, 21, 22, 23});

    // Builds the view from the fixture world at t0 unless a test passes another time.
    RadarView view(const std::vector<CatalogMatch>& matches, Instant now = t0) {
        return radar_view(world.world, matches, now, catalog);
    }
};

// Without own position every distance is absent and the view is stale. Left is need minus souls (5
// − 4 = 1 for B), entries are ordered by it first, equal left goes by monster, and equal monster
// by pet id, so E (498) comes before A (501).
TEST_F(Radar, WithoutOwnPositionNearIsOrderedByLeftThenMonsterThenPet) {
    const auto a = pet(501, "A", {drop(22, "Urso x"), drop(21, "Javali x")});
    const auto b = pet(500, "B", {drop(22, "Urso y")});
    const auto c = pet(502, "C", {drop(21, "Javali z")});
    const auto e = pet(498, "E", {drop(22, "Urso z")});
    // Two entities of template 22 give Urso entries a count of 2.
    world.at(21, 100, 0, 0).at(22, 5, 0, 0).at(22, 9, 9, 9);
    const auto v = view({match(a, 1, 5), match(b, 4, 5), match(c, 2, 5, 1), match(e, 1, 5)});

    EXPECT_TRUE(v.stale);
    const std::vector<NearEntry> want = {
        {"Urso", "B", std::nullopt, 1.0, 2, 22, 10, 500, 1, 0},
        {"Javali", "C", std::nullopt, 1.0, 1, 21, 10, 502, 3, 1},
        {"Javali", "A", std::nullopt, 1.0, 1, 21, 10, 501, 4, 0},
        {"Urso", "E", std::nullopt, 1.0, 2, 22, 10, 498, 4, 0},
        {"Urso", "A", std::nullopt, 1.0, 2, 22, 10, 501, 4, 0},
    };
    EXPECT_EQ(v.near, want);
}

TEST_F(Radar, NearestOfEachTemplateInMetresAndSortedByDistance) {
    const auto p = pet(600, "P", {drop(20, "l"), drop(21, "j"), drop(22, "u"), drop(23, "v")});
    // Positions are in hundredths of a metre: the first entity below is 300 and 400 units away on
    // x and y, 500 units, which is 5 m.
    world.me(100, 100, 100, t0 - std::chrono::seconds(40));  // stale, distances still shown
    world.at(20, 400, 500, 100)        // 5 m
        .at(20, 100, 100, 1300)        // 12 m
        .at(21, nan_f, 0, 0)           // NaN does not replace a number...
        .at(21, 100, 100, 2600)        // 25 m
        .at(21, nan_f, nan_f, nan_f)   // ...either way round
        .at(22, 100, 100, 100)         // 0 m
        .at(23, nan_f, 0, 0);          // only NaN
    const auto v = view({match(p, 0, 5)});

    EXPECT_TRUE(v.stale);
    // One entry per template, at the nearest of its entities, with count holding how many entities
    // were seen; a template with only NaN positions keeps a NaN distance and sorts last.
    ASSERT_EQ(v.near.size(), 4u);
    EXPECT_EQ(v.near[0].npc, 22u);
    EXPECT_EQ(v.near[0].distance, 0.0f);
    EXPECT_EQ(v.near[1].npc, 20u);
    EXPECT_EQ(v.near[1].distance, 5.0f);
    EXPECT_EQ(v.near[1].count, 2u);
    EXPECT_EQ(v.near[2].npc, 21u);
    EXPECT_EQ(v.near[2].distance, 25.0f);
    EXPECT_EQ(v.near[2].count, 3u);
    EXPECT_EQ(v.near[3].npc, 23u);
    ASSERT_TRUE(v.near[3].distance.has_value());
    EXPECT_TRUE(std::isnan(*v.near[3].distance));
}

TEST(RadarNear, NanDistancesDoNotBreakTheOrder) {
    // Positions from the network may be NaN or huge; the numbers still come
    // out in order and the NaN distances together at one end.
    const float xs[] = {700, nan_f, 3e38f, 100, 1e5f, nan_f};
    NpcCatalog catalog;
    WorldBuilder w = WorldBuilder{}.me(0, 0, 0);
    std::vector<CatalogPet> pets;
    for (std::uint32_t i = 0; i < std::size(xs); ++i) {
        catalog[30 + i] = npc(30 + i, "m", {});
        w.at(30 + i, xs[i], 0, 0);
        pets.push_back(pet(700 + i, "p", {drop(30 + i, "m")}));
    }
    std::vector<CatalogMatch> matches;
    for (const auto& p : pets) matches.push_back(match(p, 0, 5));
    const auto v = radar_view(w.world, matches, t0, catalog);

    std::vector<std::uint32_t> numbers, nans;
    std::vector<std::uint32_t> order;
    for (const auto& e : v.near) {
        ASSERT_TRUE(e.distance.has_value());
        (std::isnan(*e.distance) ? nans : numbers).push_back(e.npc);
        order.push_back(e.npc);
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{33, 30, 34, 32}));
    EXPECT_EQ(nans, (std::vector<std::uint32_t>{31, 35}));
    ASSERT_EQ(order.size(), 6u);
    // The test accepts NaN entries at either end, as long as they are kept together and the
    // numbers are in order.
    const bool nans_first = order.front() == 31 && order[1] == 35;
    const bool nans_last = order[4] == 31 && order[5] == 35;
    EXPECT_TRUE(nans_first || nans_last);
    EXPECT_EQ(v.near[nans_first ? 5 : 3].distance, std::numeric_limits<float>::infinity());
}

// 21 at (300, 400) is 5 m away; left is 25 − 3 = 22. The current region, Bosque (4 spawns), comes
// before Campos (8), and Lobo needs 22 kills at chance 1.0 against 44 for Javali at 0.5, so it is
// the best target.
TEST_F(Radar, MonsterInViewNearAndTheOthersOnTheLocatedMap) {
    // 21 in view (Bosque), 20 not: one near entry, and one here entry per
    // region of 20 on map M (not the one on N), the current region first.
    const auto p = pet(900, "Raposa", {drop(21, "Javali?", 0.5, 12), drop(20, "Lobo?", 1.0, 11)});
    world.me(0, 0, 0).at(21, 300, 400, 0);
    const auto v = view({match(p, 3, 25, 1)});

    EXPECT_EQ(v.map, "M");
    EXPECT_EQ(v.region, "Bosque");
    EXPECT_FALSE(v.stale);
    EXPECT_EQ(v.near, (std::vector<NearEntry>{{"Javali", "Raposa", 5.0f, 0.5, 1, 21, 12, 900, 22, 1}}));
    EXPECT_EQ(v.here, (std::vector<HereEntry>{{"Lobo", "Raposa", "Bosque", 1.0, 20, 11, 900, 22, 4, 1},
                                              {"Lobo", "Raposa", "Campos", 1.0, 20, 11, 900, 22, 8, 1}}));
    EXPECT_EQ(v.best, (BestTarget{"Raposa", "Lobo", 900, 20, 22}));
    EXPECT_EQ(v.pets, 1u);
    EXPECT_EQ(v.souls_left, 22u);
}

// Here entries are ordered by current region first, then region name bytes, then left ascending,
// then spawns descending, then monster id, then pet id: 40/802 (left 1) leads Campos, 41 (9
// spawns) comes before 40 (2), and 40/800 before 40/801.
TEST(RadarHere, OrderedByCurrentRegionNameLeftSpawnsMonsterAndPet) {
    const auto catalog = npcs({
        npc(40, "a", {{"Campos", "M", 2}}),
        npc(41, "b", {{"Campos", "M", 9}}),
        npc(42, "c", {{"Camp", "M", 1}}),
        npc(43, "d", {{"Vale", "M", 1}}),
        npc(44, "e", {{"Campos", "M", 2}}),
        npc(45, "f", {{"Vale", "M", 1}}),
    });
    const auto p1 = pet(801, "P1", {drop(40, ""), drop(41, ""), drop(44, ""), drop(42, ""), drop(43, "")});
    const auto p2 = pet(800, "P2", {drop(40, "")});
    const auto p3 = pet(802, "P3", {drop(40, "")});
    const std::vector<CatalogMatch> matches = {match(p1, 2, 5), match(p2, 2, 5), match(p3, 4, 5)};
    auto order = [&](const World& world) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;  // npc, pet
        for (const auto& e : radar_view(world, matches, t0, catalog).here) got.emplace_back(e.npc, e.pet_id);
        return got;
    };
    using Order = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    const Order rest = {{42, 801}, {40, 802}, {41, 801}, {40, 800}, {40, 801}, {44, 801}};

    // In region "Vale" (45 in view): its entries first.
    Order in_vale = {{43, 801}};
    in_vale.insert(in_vale.end(), rest.begin(), rest.end());
    // All seen templates vote for M, and the entity of 45 places the view in region Vale.
    EXPECT_EQ(order(WorldBuilder{}.seen({40, 41, 42, 43, 44}).at(45).world), in_vale);

    // No region: byte order of the region names ("Camp" before "Campos").
    Order by_name = rest;
    by_name.emplace_back(43, 801);
    EXPECT_EQ(order(WorldBuilder{}.seen({40, 41, 42, 43, 44}).world), by_name);
}

// Kills are left divided by chance, rounded up and capped at the 32-bit maximum: 7 / 0.25 = 28, 7
// / 3 rounds up to 3, and 2147483648 / 0.5 = 2^32 overflows to the cap. A zero, negative, NaN or
// tiny chance also gives the cap, and an infinite one gives 0.
TEST(RadarBest, KillsFromLeftAndChanceSaturate) {
    struct Case {
        std::uint32_t left;
        double chance;
        std::uint32_t kills;
    };
    const Case cases[] = {
        {7, 1.0, 7},
        {7, 0.25, 28},
        {7, 3.0, 3},
        {7, 0.0, u32_max},
        {7, -0.0, u32_max},
        {7, -1.0, u32_max},
        {7, std::numeric_limits<double>::quiet_NaN(), u32_max},
        {7, 1e-12, u32_max},
        {2'000'000'000u, 0.5, 4'000'000'000u},
        {2'147'483'648u, 0.5, u32_max},
        {u32_max, 1.0, u32_max},
        {u32_max, 0.5, u32_max},
        {7, std::numeric_limits<double>::infinity(), 0},
    };
    const auto catalog = npcs({npc(20, "Lobo", {})});
    for (const auto& c : cases) {
        const auto p = pet(1, "P", {drop(20, "l", c.chance)});
        const auto v = radar_view(WorldBuilder{}.at(20).world, std::vector<CatalogMatch>{match(p, 0, c.left)}, t0, catalog);
        ASSERT_TRUE(v.best.has_value());
        EXPECT_EQ(v.best->kills, c.kills) << c.left << " / " << c.chance;
    }
}

TEST_F(Radar, BestIsTheFewestKillsAndTheEarlierOnEqualKills) {
    const auto a = pet(1, "A", {drop(22, "u")});          // here, 5 kills
    const auto b = pet(2, "B", {drop(21, "j")});          // near, 5 kills
    const auto c = pet(3, "C", {drop(23, "v", 4.0)});     // here, ceil(10 / 4) = 3 kills
    const auto d = pet(4, "D", {drop(20, "l", 0.0)});     // near, no count
    world.at(21).at(20);

    // a (here) and b (near) both need 5 kills; b wins, so near entries count as earlier than here
    // entries on equal kills.
    EXPECT_EQ(view({match(a, 0, 5), match(b, 0, 5)}).best, (BestTarget{"B", "Javali", 2, 21, 5}));
    EXPECT_EQ(view({match(a, 0, 5), match(b, 0, 5), match(c, 15, 25)}).best, (BestTarget{"C", "Vespa", 3, 23, 3}));
    EXPECT_EQ(view({match(d, 0, 5)}).best, (BestTarget{"D", "Lobo", 4, 20, u32_max}));
    EXPECT_EQ(view({match(d, 0, 5), match(a, 0, 5)}).best, (BestTarget{"A", "Urso", 1, 22, 5}));
}

// Only matches with souls still left count, so done (5 of 5) and over (30 of 25) add nothing, and
// souls_left is 4 + 5 = 9.
TEST_F(Radar, TotalsCountEachPetOnceAndWrap) {
    const auto a = pet(1, "A", {drop(21, "j"), drop(20, "l")});  // near + two here entries
    const auto b = pet(2, "B", {drop(22, "u")});
    const auto done = pet(3, "C", {drop(21, "j")});
    const auto over = pet(4, "D", {drop(21, "j")});
    world.at(21);

    auto v = view({match(a, 1, 5), match(b, 20, 25), match(done, 5, 5), match(over, 30, 25)});
    EXPECT_EQ(v.pets, 2u);
    EXPECT_EQ(v.souls_left, 9u);
    for (const auto& e : v.near) EXPECT_LE(e.pet_id, 2u);
    for (const auto& e : v.here) EXPECT_LE(e.pet_id, 2u);

    const auto huge = pet(5, "E", {drop(21, "j")});
    // The sum is kept in 32 bits, so 4294967295 + 2 wraps to 1.
    v = view({match(huge, 0, u32_max), match(b, 23, 25)});
    EXPECT_EQ(v.pets, 2u);
    EXPECT_EQ(v.souls_left, 1u);  // (2^32 - 1) + 2, wrapped
}

TEST_F(Radar, MatchesWithNothingLeftOrNoPetGiveNothing) {
    const auto a = pet(1, "A", {drop(21, "j"), drop(20, "l")});
    world.me(0, 0, 0).at(21);
    // A match with no pet gives no entries, and neither do matches whose souls reach or pass the
    // need; map and region still come from the world, which is the same view as an empty match
    // list.
    const CatalogMatch no_pet{nullptr, 0, 5, 0, false};
    const auto v = view({match(a, 5, 5), match(a, 6, 5), no_pet});
    EXPECT_EQ(v, (RadarView{{}, {}, "M", "Bosque", std::nullopt, 0, 0, false}));
    EXPECT_EQ(view({}), v);
}

TEST_F(Radar, TemplatesUnknownToTheCatalog) {
    // In view: named after the drop. Not in view: no here entries.
    const auto p = pet(1, "A", {drop(99, "Fantasma"), drop(98, "Sombra")});
    // An in-view template missing from the catalog takes the drop's monster name; 98 is not in
    // view and has no known regions, so it yields nothing.
    world.at(99, 0, 0, 0);
    const auto v = view({match(p, 0, 5)});
    ASSERT_EQ(v.near.size(), 1u);
    EXPECT_EQ(v.near[0].monster, "Fantasma");
    EXPECT_EQ(v.near[0].npc, 99u);
    EXPECT_TRUE(v.here.empty());
    EXPECT_EQ(v.map, "M");
}

TEST_F(Radar, EmptyMonsterCatalogGivesNoLocationAndNoHere) {
    const auto p = pet(1, "A", {drop(21, "Javali?"), drop(20, "Lobo?")});
    world.at(21);
    // With no catalog nothing locates the map, so there are no here entries, while the monster in
    // view still gives a near entry named after the drop.
    const auto v = radar_view(world.world, std::vector<CatalogMatch>{match(p, 0, 5)}, t0, NpcCatalog{});
    EXPECT_EQ(v.map, std::nullopt);
    EXPECT_EQ(v.region, std::nullopt);
    EXPECT_TRUE(v.here.empty());
    ASSERT_EQ(v.near.size(), 1u);
    EXPECT_EQ(v.near[0].monster, "Javali?");
}

// Loads the catalog shipped with the model instead of fixture data.
TEST(RadarShippedData, ValdoriaRuins) {
    // The invented data set: Golem de Ferro, Sentinela de Tessar and Harpia
    // Estridente live in Valdoria; the Sentinela stands in the ruins.
    const auto pets = load_pet_catalog();
    ASSERT_TRUE(pets.ok()) << pets.error();
    const CatalogPet* coruja = pet_by_id(*pets, 1002);  // Sentinela (2200240), Arauto (2200255)
    const CatalogPet* golem = pet_by_id(*pets, 1004);   // Golem de Ferro (2200210), Carcereiro (no regions)
    ASSERT_TRUE(coruja && golem);
    ASSERT_FALSE(coruja->drops.empty());
    // Own position is the origin and 2200240 is 1000 units up y, 10 m. souls_left is 3 + 5 = 8,
    // and the golem's 3 kills at left 3 make it the best target.
    const auto world = WorldBuilder{}.seen({2200210, 2200301}).me(0, 0, 0, t0).at(2200240, 0, 1000, 0).world;

    const auto v = radar_view(world, std::vector<CatalogMatch>{match(*golem, 2, 5), match(*coruja, 20, 25, 1)},
                              t0 + std::chrono::seconds(1));
    EXPECT_EQ(v.map, "Valdoria");
    EXPECT_EQ(v.region, "Ruínas de Tessar");
    EXPECT_FALSE(v.stale);
    EXPECT_EQ(v.near, (std::vector<NearEntry>{{"Sentinela de Tessar", "Coruja Sábia", 10.0f, 1.0, 1, 2200240,
                                               coruja->drops[0].nivel, 1002, 5, 1}}));
    ASSERT_EQ(v.here.size(), 2u);
    EXPECT_EQ(v.here[0].monster, "Golem de Ferro");
    EXPECT_EQ(v.here[0].region, "Ruínas de Tessar");
    EXPECT_EQ(v.here[0].spawns, 10u);
    EXPECT_EQ(v.here[1].monster, "Arauto do Crepúsculo");
    EXPECT_EQ(v.here[1].region, "Planície Dourada");
    EXPECT_EQ(v.best, (BestTarget{"Golem Miniatura", "Golem de Ferro", 1004, 2200210, 3}));
    EXPECT_EQ(v.pets, 2u);
    EXPECT_EQ(v.souls_left, 8u);
}

}  // namespace
}  // namespace model
