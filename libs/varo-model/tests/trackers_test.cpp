/*
 * Tests for World and Roster, which each take GameEvents through apply along with a time and keep
 * what they learn. World follows spawned entities, the templates seen, the own id and the own
 * position. Roster follows the own profile, the other players in order of their last profile,
 * combat power changes and positions. The helpers below fill every event field with fixed values,
 * so each test passes only the fields it checks. The nearby views are built from a Roster, a row
 * limit and a current time, and the tests check their order, sides, staleness and counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "varo_model/roster.hpp"
#include "varo_model/world.hpp"

using namespace model;
using messages::GameEvent;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Fixed base instant; tests add offsets to it so that seen_at and change times can be compared
// exactly.
const Instant t0{seconds(1000)};

GameEvent ev(GameEvent::Variant v) { return GameEvent{std::move(v)}; }

GameEvent spawn(std::uint32_t entity, std::uint32_t tmpl, float x, float y) {
    GameEvent::Spawn s;
    s.entity = entity;
    s.template_id = tmpl;
    s.x = x;
    s.y = y;
    return ev(s);
}

GameEvent pos(std::uint32_t entity, float x, float y, float z = 0) { return ev(GameEvent::Position{entity, x, y, z}); }

// Builds the own character's profile. The class code goes into pc_id, and the Roster test below
// reads it back as class_code (9 after a profile with 9); the server and item points are fixed.
GameEvent self_profile(std::uint32_t entity, std::optional<std::string> name, std::uint32_t class_code,
                       std::uint64_t cp = 1000, std::uint32_t level = 50) {
    GameEvent::SelfProfile p;
    p.entity = entity;
    p.name = std::move(name);
    p.server = 12;
    p.pc_id = class_code;
    p.level = level;
    p.item_points = 300;
    p.combat_power = cp;
    return ev(p);
}

// Builds another player's profile. Combat power and position are optional, so a test can leave the
// power unknown or give a row no distance; level and item points are fixed.
GameEvent player(std::uint32_t entity, std::optional<std::string> name, std::uint32_t class_code,
                 std::optional<std::uint64_t> cp, std::optional<messages::Vec3> at = std::nullopt) {
    GameEvent::Player p;
    p.entity = entity;
    p.name = std::move(name);
    p.pc_id = class_code;
    p.level = 40;
    p.item_points = 200;
    p.combat_power = cp;
    p.position = at;
    return ev(p);
}

}  // namespace

TEST(World, TracksEntitiesTemplatesAndOwnPosition) {
    World w;
    w.apply(spawn(1, 2000931, 100, 100), t0);
    w.apply(spawn(2, 2000940, 0, 0), t0);
    w.apply(pos(1, 500, 600), t0);
    EXPECT_EQ(w.entities.at(1).x, 500);
    EXPECT_EQ(w.entities.at(1).template_id, 2000931u);

    // Never spawned: ignored. Own id without a zone: own position set.
    w.apply(pos(99, 1, 1), t0);
    // A position for an entity that was never spawned must not create an entry.
    EXPECT_FALSE(w.entities.count(99));
    // The self flag sets the own id to 77, so the next position for 77 sets own_position instead
    // of looking for an entity.
    w.apply(ev(GameEvent::Character{77, std::string("Eu"), true}), t0);
    w.apply(pos(77, 5, 6, 7), t0 + seconds(3));
    ASSERT_TRUE(w.own_position);
    EXPECT_EQ(w.own_position->seen_at, t0 + seconds(3));
    EXPECT_EQ(w.own_position->z, 7);

    // A non-self character does not change the own id.
    w.apply(ev(GameEvent::Character{78, std::nullopt, false}), t0);
    EXPECT_EQ(w.own_id, 77u);

    w.apply(ev(GameEvent::Death{1, 0}), t0);
    w.apply(ev(GameEvent::Despawn{2}), t0);
    EXPECT_TRUE(w.entities.empty());
    // Death removes entity 1 and Despawn removes entity 2, yet both templates stay in
    // templates_seen.
    EXPECT_EQ(w.templates_seen.size(), 2u);  // deaths do not forget the templates

    w.apply(spawn(3, 2000955, 0, 0), t0);
    // A zone change drops entities and templates and sets the own position from the zone
    // coordinates, stamped with the zone event's time.
    w.apply(ev(GameEvent::Zone{10, 20, 30}), t0 + seconds(9));
    EXPECT_TRUE(w.entities.empty());
    EXPECT_TRUE(w.templates_seen.empty());
    ASSERT_TRUE(w.own_position);
    EXPECT_EQ(w.own_position->x, 10);
    EXPECT_EQ(w.own_position->seen_at, t0 + seconds(9));

    // A self profile keeps the World's own position.
    w.apply(self_profile(80, "Outro", 5), t0);
    // A self profile replaces the own id even after a zone change.
    EXPECT_EQ(w.own_id, 80u);
    EXPECT_TRUE(w.own_position);
}

TEST(Roster, ProfilePlayersAndCombatPower) {
    Roster r;
    r.apply(self_profile(10, "Eu", 5, 1000), t0);
    r.apply(player(20, "B", 9, 500), t0);
    r.apply(player(21, "C", 9, 600), t0);
    r.apply(player(20, "B2", 9, 700), t0);  // moves to the end with the new data
    ASSERT_EQ(r.players.size(), 2u);
    EXPECT_EQ(r.players[1].entity, 20u);
    EXPECT_EQ(r.players[1].name, "B2");

    r.apply(ev(GameEvent::CombatPower{1500}), t0 + seconds(1));
    ASSERT_TRUE(r.combat_power_change);
    // The profile gave a power of 1000, so a reading of 1500 gives a delta of 500.
    EXPECT_EQ(r.combat_power_change->delta, 500);
    r.apply(ev(GameEvent::CombatPower{UINT64_MAX}), t0 + seconds(2));
    ASSERT_TRUE(r.combat_power_change);
    // UINT64_MAX is beyond the signed range, and the expected delta is INT64_MAX minus the
    // previous 1500, not a wrapped value.
    EXPECT_EQ(r.combat_power_change->delta, INT64_MAX - 1500);
    r.apply(ev(GameEvent::CombatPower{UINT64_MAX}), t0 + seconds(3));  // unchanged: no new change
    ASSERT_TRUE(r.combat_power_change);
    EXPECT_EQ(r.combat_power_change->at, t0 + seconds(2));

    r.apply(pos(21, 100, 0), t0);
    // players[0] is now entity 21, because re-applying entity 20 moved it to the end.
    ASSERT_TRUE(r.players[0].position);
    EXPECT_EQ(r.players[0].position->x, 100);
    // A position for the own id 10 sets own_position and touches no player entry.
    r.apply(pos(10, 1, 2, 3), t0);
    ASSERT_TRUE(r.own_position);
    r.apply(ev(GameEvent::Despawn{21}), t0);
    EXPECT_EQ(r.players.size(), 1u);

    // A new profile without a name keeps the name, forgets players and position.
    r.apply(self_profile(11, std::nullopt, 9, 1000), t0);
    EXPECT_EQ(r.name, "Eu");
    EXPECT_TRUE(r.players.empty());
    EXPECT_FALSE(r.own_position);
    // The class code comes from the new profile even though the old name is kept.
    EXPECT_EQ(r.class_code, 9u);
}

TEST(Roster, PlayerListStaysInStepThroughRandomEvents) {
    // Players, positions, despawns and new profiles over a few entities, in
    // random order; after each event the roster's list must be what plain
    // scans of a list make of the same events (own id 1 throughout).
    struct Entry {
        std::uint32_t entity;
        std::uint32_t class_code;
        std::optional<float> x;
    };
    std::mt19937 rng(11);
    // below(n) draws uniformly from 0 to n-1, so entities run from 1 to 9 and include the own id
    // 1.
    auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    Roster r;
    r.apply(self_profile(1, "Eu", 5), t0);
    std::vector<Entry> expected;
    for (int step = 0; step < 3000; ++step) {
        const std::uint32_t entity = 1 + below(9);
        const auto x = static_cast<float>(step);
        switch (below(10)) {
            case 0:
            case 1:
            case 2: {
                const std::uint32_t class_code = 5 + below(30);
                const bool placed = below(2) == 0;
                r.apply(player(entity, "P", class_code, 100,
                               placed ? std::optional(messages::Vec3{x, 0, 0}) : std::nullopt),
                        t0);
                // The model drops any earlier entry of the entity before appending it, matching
                // the roster's move to the end.
                std::erase_if(expected, [&](const Entry& e) { return e.entity == entity; });
                expected.push_back({entity, class_code, placed ? std::optional(x) : std::nullopt});
                break;
            }
            case 3:
            case 4:
                r.apply(ev(GameEvent::Despawn{entity}), t0);
                std::erase_if(expected, [&](const Entry& e) { return e.entity == entity; });
                break;
            case 5:
                // Only one draw in ten of this case sends a new profile, so the list is cleared
                // about once in a hundred steps.
                if (below(10) == 0) {
                    r.apply(self_profile(1, std::nullopt, 5), t0);
                    expected.clear();
                }
                break;
            default: {
                r.apply(pos(entity, x, 0), t0);
                if (entity == 1) break;  // the own position
                auto it = std::find_if(expected.begin(), expected.end(),
                                       [&](const Entry& e) { return e.entity == entity; });
                // Positions for entities missing from the list change nothing in the model.
                if (it != expected.end()) it->x = x;
                break;
            }
        }
        ASSERT_EQ(r.players.size(), expected.size()) << "step " << step;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const RosterPlayer& got = r.players[i];
            ASSERT_EQ(got.entity, expected[i].entity) << "step " << step << ", entry " << i;
            ASSERT_EQ(got.class_code, expected[i].class_code) << "step " << step << ", entry " << i;
            ASSERT_EQ(got.position.has_value(), expected[i].x.has_value()) << "step " << step << ", entry " << i;
            if (got.position) {
                ASSERT_EQ(got.position->x, *expected[i].x) << "step " << step << ", entry " << i;
            }
        }
    }
}

TEST(Roster, NearbyOrderingDistancesSidesAndStaleness) {
    Roster r;
    r.apply(self_profile(10, "Eu", 5), t0);             // Solari
    r.apply(pos(10, 0, 0, 0), t0);
    r.apply(player(20, "Longe", 5, 100, messages::Vec3{3000, 0, 0}), t0);   // 30 m, ally
    r.apply(player(21, "Perto", 7, 100, messages::Vec3{0, 400, 300}), t0);  // 5 m, class code 7: Umbrano
    r.apply(player(22, std::nullopt, 40, std::nullopt), t0);                // no distance, unknown class
    r.apply(player(23, "Zed", 5, 900), t0);
    r.apply(player(24, "Abe", 5, 900), t0);
    r.apply(player(25, std::nullopt, 5, 900), t0);
    r.apply(player(26, "Nan", 5, 1, messages::Vec3{NAN, 0, 0}), t0);

    // A limit of 100 keeps every row; the time is one second after the positions were seen.
    auto rows = nearby_players_view(r, 100, t0 + seconds(1));
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.name);
    // Distances first (NaN sorts after every number in the total order), then
    // by power descending (unknown last), then by name with an absent name first.
    EXPECT_EQ(names, (std::vector<std::string>{"Eu", "Perto", "Longe", "Nan", "#25", "Abe", "Zed", "#22"}));
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_TRUE(rows[0].is_self);
    EXPECT_EQ(rows[0].side, Side::self);
    EXPECT_FALSE(rows[0].distance);
    ASSERT_TRUE(rows[1].distance);
    // (0, 400, 300) lies 500 units from the own position at the origin and is expected to be 5 m,
    // so 100 units make a metre; (3000, 0, 0) therefore gives 30 m for "Longe".
    EXPECT_FLOAT_EQ(*rows[1].distance, 5.0f);
    EXPECT_EQ(rows[1].side, Side::enemy);
    EXPECT_EQ(rows[2].side, Side::ally);
    // Entity 22 has class code 40, which maps to no class name or side, so its name is the
    // fallback "classe 40" and its side is unknown.
    EXPECT_EQ(rows[7].class_name, "classe 40");
    EXPECT_EQ(rows[7].side, Side::unknown);
    EXPECT_FALSE(rows[1].stale);

    // 15.5 s later every row with a distance is stale; the own row never is.
    rows = nearby_players_view(r, 100, t0 + milliseconds(15500));
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_FALSE(rows[0].stale);
    EXPECT_TRUE(rows[1].stale);
    // Row 4 is "#25", which has no position and so no distance; only rows with a distance are
    // checked to go stale.
    EXPECT_FALSE(rows[4].stale);

    EXPECT_TRUE(nearby_players_view(r, 0, t0).empty());
    // With a limit of 1 only the own row is left, so the own row counts toward the limit.
    ASSERT_EQ(nearby_players_view(r, 1, t0).size(), 1u);
    EXPECT_TRUE(nearby_players_view(r, 1, t0)[0].is_self);

    const auto allies = filtered_nearby_players(r, 100, t0, CharacterFilter::allies);
    EXPECT_EQ(allies.size(), 6u);  // own row + 20, 23, 24, 25, 26
    for (const auto& row : allies) EXPECT_TRUE(row.side == Side::self || row.side == Side::ally);
    // The enemy filter keeps the own row first, so "Perto" is the second of two rows.
    const auto enemies = filtered_nearby_players(r, 100, t0, CharacterFilter::enemies);
    ASSERT_EQ(enemies.size(), 2u);
    EXPECT_EQ(enemies[1].name, "Perto");

    // Counts leave out the own row: 7 players in all, 5 of the own class side (20, 23, 24, 25, 26)
    // and 1 enemy; entity 22, whose side is unknown, is counted only under all.
    EXPECT_EQ(count_nearby_players_at(r, CharacterFilter::all, t0), 7u);
    EXPECT_EQ(count_nearby_players_at(r, CharacterFilter::allies, t0), 5u);
    EXPECT_EQ(count_nearby_players_at(r, CharacterFilter::enemies, t0), 1u);
}

TEST(Roster, NoOwnPositionNoProfile) {
    Roster r;
    r.apply(player(20, "B", 9, 100, messages::Vec3{1, 1, 1}), t0);
    r.apply(player(21, "A", 9, 100), t0);
    const auto rows = nearby_players_view(r, 10, t0);
    ASSERT_EQ(rows.size(), 2u);  // no own row without level or power
    // Without an own position, B's coordinates give no distance; both have power 100, so the name
    // order puts A first.
    EXPECT_EQ(rows[0].name, "A");
    EXPECT_FALSE(rows[0].distance);
    // B has no distance here, so it is not stale.
    EXPECT_FALSE(rows[1].stale);
    EXPECT_EQ(rows[0].side, Side::unknown);  // own faction unknown

    // Own row from the power alone, named "Você" with an empty class.
    r.apply(ev(GameEvent::CombatPower{5}), t0);
    const auto with_self = nearby_players_view(r, 10, t0);
    ASSERT_FALSE(with_self.empty());
    EXPECT_EQ(with_self[0].name, "Você");
    EXPECT_EQ(with_self[0].class_name, "");
}
