/*
 * Checks how a Meter takes in game events: which hits and dots are booked and to whom, how spawn,
 * player and profile events sort entities, name their owners and set the dungeon flag, when deaths
 * or zero hit points mark the end of a fight, and how casts are buffered and aged out. The class
 * and faction tables are checked as well. Most tests first replay scene(), so every case starts
 * from the same known entities, then apply a few timed events and read the Meter's public maps and
 * fields directly. booked(meter) is compared with a Booked list of actor id and damage pairs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "meter_script.hpp"
#include "varo_model/meter.hpp"
#include "varo_model/meter_classes.hpp"

namespace model {
namespace {

using namespace script;
using Booked = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr std::uint32_t owned_summon = 600;   // spawn names the owner
constexpr std::uint32_t named_summon = 601;   // bears the own character's name
constexpr std::uint32_t bare_summon = 602;    // neither owner nor name
constexpr std::uint32_t stranger = 999;       // never seen

// Own character (Solari), an ally (Solari), an enemy (Umbrano), a player of
// no known class, a monster and three summons.
std::vector<Step> scene() {
    // All of these happen at time 1. By the tables tested below, codes 5 and 6 are Solari and 7 is
    // Umbrano, since (code - 5) % 4 is 0, 1 and 2; code 99 is outside 5 to 36 and has no class or
    // faction.
    return {
        {1, self_profile(self_id, "Eu", 5)},
        {1, player(ally_id, "Aliado", 6)},
        {1, player(enemy_id, "Inimigo", 7)},
        {1, player(classless_id, "Semclasse", 99)},
        {1, spawn(monster_id, rafflesia, "Raflésia")},
        {1, spawn(owned_summon, unknown_summon, std::nullopt, self_id)},
        {1, spawn(named_summon, unknown_summon, "Eu")},
        {1, spawn(bare_summon, unknown_summon)},
    };
}

// One HitFilters case: the events applied after the scene and the pairs expected, empty when the
// hit must be dropped.
struct FilterCase {
    const char* what;
    std::vector<Step> events;
    Booked want;
};

// Hits by an entity of unknown kind count only with a skill id of 2,000,000 or more, bound
// included: 1,999,999 is dropped and 2,000,000 is booked.
TEST(MeterIntake, HitFilters) {
    // Player hits count on monsters and on players of the other faction, not on the same or an
    // unknown faction. A monster spawn with template 2,312,345 puts the meter in a dungeon, where
    // the hit on the enemy is dropped. Summon hits go to their owner. Dots count on monsters but
    // not on players, and on an unknown entity only once a direct hit on it was booked, giving 5 +
    // 3 = 8.
    const std::vector<FilterCase> cases = {
        {"own hit on a monster", {{2, hit(self_id, monster_id, gladiator_skill, 10)}}, {{self_id, 10}}},
        {"damage 0", {{2, hit(self_id, monster_id, gladiator_skill, 0)}}, {}},
        {"actor is its own target", {{2, hit(self_id, self_id, gladiator_skill, 10)}}, {}},
        {"monster on a player", {{2, hit(monster_id, self_id, 2'500'000, 10)}}, {}},
        {"unknown actor, low skill", {{2, hit(stranger, monster_id, 1'999'999, 10)}}, {}},
        {"unknown actor, skill 2,000,000", {{2, hit(stranger, monster_id, 2'000'000, 10)}}, {{stranger, 10}}},
        {"player of the other faction", {{2, hit(self_id, enemy_id, gladiator_skill, 7)}}, {{self_id, 7}}},
        {"player of the same faction", {{2, hit(self_id, ally_id, gladiator_skill, 7)}}, {}},
        {"player of unknown faction", {{2, hit(self_id, classless_id, gladiator_skill, 7)}}, {}},
        {"enemy on the own character", {{2, hit(enemy_id, self_id, gladiator_skill, 7)}}, {{enemy_id, 7}}},
        {"other faction inside a dungeon",
         {{2, spawn(monster2_id, 2'312'345)}, {2, hit(self_id, enemy_id, gladiator_skill, 7)}},
         {}},
        {"summon with owner on a monster", {{2, hit(owned_summon, monster_id, 3'000'000, 5)}}, {{self_id, 5}}},
        {"summon on its own owner", {{2, hit(owned_summon, self_id, 3'000'000, 5)}}, {}},
        {"summon on a summon of the same owner", {{2, hit(owned_summon, named_summon, 3'000'000, 5)}}, {}},
        {"summon bearing the owner's name", {{2, hit(named_summon, monster_id, 1'000'000, 4)}}, {{self_id, 4}}},
        {"bare summon, low skill", {{2, hit(bare_summon, monster_id, 1'000'000, 4)}}, {}},
        {"bare summon, skill 2,000,000", {{2, hit(bare_summon, monster_id, 2'000'000, 4)}}, {{bare_summon, 4}}},
        {"summon on an enemy player counts for its owner",
         {{2, hit(owned_summon, enemy_id, 3'000'000, 6)}},
         {{self_id, 6}}},
        {"summon on an ally player", {{2, hit(owned_summon, ally_id, 3'000'000, 6)}}, {}},
        {"dot on a monster", {{2, dot(self_id, monster_id, gladiator_skill, 3)}}, {{self_id, 3}}},
        {"dot on an enemy player", {{2, dot(self_id, enemy_id, gladiator_skill, 3)}}, {}},
        {"dot on an unknown entity not yet hit", {{2, dot(self_id, 777, gladiator_skill, 3)}}, {}},
        {"dot on an unknown entity already hit",
         {{2, hit(self_id, 777, gladiator_skill, 5)}, {2, dot(self_id, 777, gladiator_skill, 3)}},
         {{self_id, 8}}},
        {"dot by a monster on a summon", {{2, dot(monster_id, bare_summon, 2'500'000, 3)}}, {}},
        {"dot of a summon on its owner's other summon", {{2, dot(owned_summon, named_summon, 3'000'000, 3)}}, {}},
    };
    // A fresh meter and scene per case, so the faction and ownership maps start out the same.
    for (const FilterCase& c : cases) {
        Meter meter;
        run(meter, scene());
        run(meter, c.events);
        EXPECT_EQ(booked(meter), c.want) << c.what;
    }
}

// A new player event keeps the ally counting even with skill 1,500,000, and a monster spawn drops
// its later hits. A summon spawn owned by the own character books them to self_id. After a new own
// profile the ally's kind is forgotten, so only skills of 2,000,000 or more count.
TEST(MeterIntake, LaterHitsOfAPlayerFollowWhatItBecame) {
    // The ally has hit in this fight already, then something changes what
    // it is before its next hit.
    const std::vector<FilterCase> cases = {
        {"seen again as a player: counts with any skill",
         {{2, player(ally_id, "Aliado", 6)}, {2.5, hit(ally_id, monster_id, 1'500'000, 5)}},
         {{ally_id, 15}}},
        {"spawned as a monster: no longer counts",
         {{2, spawn(ally_id, rafflesia)}, {2.5, hit(ally_id, monster_id, gladiator_skill, 5)}},
         {{ally_id, 10}}},
        {"spawned as the own character's summon: booked to the own character",
         {{2, spawn(ally_id, unknown_summon, std::nullopt, self_id)}, {2.5, hit(ally_id, monster_id, 3'000'000, 5)}},
         {{ally_id, 10}, {self_id, 5}}},
        {"unknown after a new own profile: a low skill id no longer counts",
         {{2, self_profile(self_id, "Eu", 5)}, {2.5, hit(ally_id, monster_id, 1'500'000, 5)}},
         {{ally_id, 10}}},
        {"unknown after a new own profile: a skill of 2,000,000 or more still counts",
         {{2, self_profile(self_id, "Eu", 5)}, {2.5, hit(ally_id, monster_id, 2'500'000, 5)}},
         {{ally_id, 15}}},
    };
    for (const FilterCase& c : cases) {
        Meter meter;
        run(meter, scene());
        // The ally's first hit counts: it is a Solari player hitting a monster. Later cases add 5
        // to this 10 or leave it.
        meter.apply(1.5, hit(ally_id, monster_id, gladiator_skill, 10));
        run(meter, c.events);
        EXPECT_EQ(booked(meter), c.want) << c.what;
    }
}

// A dropped hit still moves latest_event_time forward, but a NaN or an earlier time never moves
// it.
TEST(MeterIntake, IgnoredHitOnlyMovesTheLatestEventTime) {
    Meter meter;
    run(meter, scene());
    meter.apply(50, hit(self_id, monster_id, gladiator_skill, 0));
    EXPECT_EQ(meter.latest_event_time, 50);
    // Zero damage neither starts a fight nor adds to damage_by_target.
    EXPECT_FALSE(meter.fight_active);
    EXPECT_TRUE(meter.damage_by_target.empty());
    // Both hits are self on self and dropped; the NaN and the 40 leave 50 in place.
    meter.apply(std::numeric_limits<double>::quiet_NaN(), hit(self_id, self_id, gladiator_skill, 3));
    meter.apply(40, hit(self_id, self_id, gladiator_skill, 3));
    EXPECT_EQ(meter.latest_event_time, 50);
}

// One DeathCase: the time and event applied after a hit at 100, and whether an end marker must
// follow.
struct DeathCase {
    const char* what;
    double at;
    GameEvent event;
    bool marked;
};

// A death or zero hit points of a target marks it only up to 10 s after the hit at 100, bound
// included: 110 marks, 110.5 does not. An entity never hit is never marked.
TEST(MeterIntake, DeathsAndZeroHitPointsMarkWithinTenSeconds) {
    const std::vector<DeathCase> cases = {
        {"death at 10 s", 110.0, death(monster_id), true},
        {"death at 10.5 s", 110.5, death(monster_id), false},
        {"hit points 0 at 10 s", 110.0, hp(monster_id, 0), true},
        {"hit points 0 at 10.5 s", 110.5, hp(monster_id, 0), false},
        {"hit points above 0", 105.0, hp(monster_id, 1), false},
        {"death of an entity never hit", 105.0, death(monster2_id), false},
    };
    for (const DeathCase& c : cases) {
        Meter meter;
        run(meter, scene());
        meter.apply(100, hit(self_id, monster_id, gladiator_skill, 10));
        meter.apply(c.at, c.event);
        EXPECT_EQ(meter.end_marker.has_value(), c.marked) << c.what;
        // The marker is read only when present, so a marker that is missing fails on the line
        // above.
        if (c.marked && meter.end_marker) {
            EXPECT_EQ(*meter.end_marker, (EndMarker{monster_id, c.at})) << c.what;
        }
        // targets.at needs monster_id to be a target, which the hit at 100 made it.
        EXPECT_EQ(meter.targets.at(monster_id).dead, c.marked) << c.what;
    }
}

// Hit points at 101, 1 s after the hit, update the target; at 120, 20 s after it, only the hp map
// changes while the target keeps 700.
TEST(MeterIntake, HitPointsFollowTheTargetOnlyWhileRecent) {
    Meter meter;
    run(meter, scene());
    meter.apply(100, hit(self_id, monster_id, gladiator_skill, 10));
    meter.apply(101, hp(monster_id, 700));
    EXPECT_EQ(meter.targets.at(monster_id).hp, 700u);
    meter.apply(120, hp(monster_id, 600));
    EXPECT_EQ(meter.targets.at(monster_id).hp, 700u);
    EXPECT_EQ(meter.hp.at(monster_id), 600u);
}

// Spawns fill kinds, owners, names and templates: the summon template gives kind summon, while
// totem, a catalog template in the summon range, and rafflesia give npc.
TEST(MeterIntake, SpawnSortsEntities) {
    Meter meter;
    run(meter, {
                   {1, spawn(1, unknown_summon, "Eu", 100)},
                   {1, spawn(2, totem)},
                   {1, spawn(3, rafflesia)},
               });
    EXPECT_EQ(meter.kinds.at(1), EntityKind::summon);
    EXPECT_EQ(meter.owners.at(1), 100u);
    EXPECT_EQ(meter.kinds.at(2), EntityKind::npc);
    EXPECT_EQ(meter.kinds.at(3), EntityKind::npc);
    EXPECT_EQ(meter.templates.at(3), (SpawnTemplate{rafflesia, 1000}));

    // A later spawn without owner keeps the owner; without a name it forgets the name.
    meter.apply(2, spawn(1, unknown_summon));
    EXPECT_EQ(meter.owners.at(1), 100u);
    EXPECT_EQ(meter.names.count(1), 0u);
    // As a monster the entity loses its owner.
    meter.apply(3, spawn(1, rafflesia));
    EXPECT_EQ(meter.owners.count(1), 0u);
    EXPECT_EQ(meter.kinds.at(1), EntityKind::npc);
}

// in_dungeon follows the last monster spawn: 2,312,345 sets it, a summon spawn leaves it,
// rafflesia clears it, and 2,401,500 and 2,700,001 set it again.
TEST(MeterIntake, DungeonFollowsTheLastMonsterSpawn) {
    Meter meter;
    meter.apply(1, spawn(1, 2'312'345));  // not in the catalog, but a dungeon range
    EXPECT_TRUE(meter.in_dungeon);
    meter.apply(2, spawn(2, unknown_summon));  // summons leave it alone
    EXPECT_TRUE(meter.in_dungeon);
    meter.apply(3, spawn(3, rafflesia));
    EXPECT_FALSE(meter.in_dungeon);
    meter.apply(4, spawn(4, 2'401'500));  // catalog monster with a dungeon
    EXPECT_TRUE(meter.in_dungeon);
    meter.apply(5, spawn(5, 2'700'001));  // range 27
    EXPECT_TRUE(meter.in_dungeon);
    // npc_in_dungeon() answers for one template: false for wasp_queen even while the flag is set.
    EXPECT_FALSE(meter.npc_in_dungeon(wasp_queen));
}

// A spawn or a player event for an entity already hit takes it out of the fight; a player event
// also drops its template and hit points and makes it a player.
TEST(MeterIntake, SpawnOrPlayerTakesTheTargetOutOfTheFight) {
    Meter meter;
    run(meter, scene());
    meter.apply(10, hit(self_id, monster_id, gladiator_skill, 10));
    meter.apply(10, hit(self_id, monster2_id, gladiator_skill, 10));
    meter.apply(11, spawn(monster_id, rafflesia));
    meter.apply(11, player(monster2_id, "Virou", 5));
    EXPECT_FALSE(meter.targets.at(monster_id).in_fight);
    EXPECT_FALSE(meter.targets.at(monster2_id).in_fight);
    EXPECT_EQ(meter.kinds.at(monster2_id), EntityKind::player);
    EXPECT_EQ(meter.templates.count(monster2_id), 0u);
    EXPECT_EQ(meter.hp.count(monster2_id), 0u);
}

// A new own profile clears every kind and every profile except the own character's and leaves one
// entry in players_by_name, while names by entity, templates and hit points stay.
TEST(MeterIntake, SelfProfileForgetsKindsButKeepsNames) {
    Meter meter;
    run(meter, scene());
    meter.apply(2, self_profile(self_id, "Eu", 7, 9000));
    EXPECT_EQ(meter.kinds.size(), 1u);
    EXPECT_EQ(meter.kinds.at(self_id), EntityKind::player);
    EXPECT_EQ(meter.players_by_name.size(), 1u);
    EXPECT_EQ(meter.profiles.size(), 1u);
    EXPECT_EQ(meter.profiles.at(self_id), (Profile{9000u, 7u, 50u, 300u}));
    EXPECT_EQ(meter.names.at(monster_id), "Raflésia");
    EXPECT_EQ(meter.templates.count(monster_id), 1u);
    EXPECT_EQ(meter.hp.count(monster_id), 1u);
    // The monster is unknown again: its hits count only with a high skill id.
    EXPECT_TRUE(meter.counts_actor(monster_id, 2'500'000));
    EXPECT_FALSE(meter.counts_actor(monster_id, 1'500'000));
}

// Combat power needs a known own id: before character() sets own_id it is dropped.
TEST(MeterIntake, ProfilesFromPlayerAndCombatPower) {
    Meter meter;
    meter.apply(1, combat_power(10));  // no own character yet
    EXPECT_TRUE(meter.profiles.empty());
    meter.apply(1, character(self_id, "Eu", true));
    EXPECT_EQ(meter.own_id, self_id);
    meter.apply(2, combat_power(1234));
    EXPECT_EQ(meter.profiles.at(self_id), (Profile{1234u, std::nullopt, std::nullopt, std::nullopt}));
    meter.apply(3, player(ally_id, "Aliado", 9, 777u));
    meter.apply(4, player(ally_id, std::nullopt, 10));
    // A player event replaces the whole profile: the 777 passed with the first one is gone and
    // class code 10 holds, while a missing name keeps the earlier "Aliado".
    EXPECT_EQ(meter.profiles.at(ally_id), (Profile{std::nullopt, 10u, 45u, 250u}));
    EXPECT_EQ(meter.names.at(ally_id), "Aliado");
    // A later player of the same name takes the name over.
    meter.apply(5, player(ally_id + 1, "Aliado", 9));
    EXPECT_EQ(meter.players_by_name.at("Aliado"), ally_id + 1);
}

// Casts with 10,999,999 or 19,000,000, just outside the class skill ranges, and the monster's cast
// are not buffered.
TEST(MeterIntake, CastsAreBufferedAndBooked) {
    Meter meter;
    run(meter, scene());
    run(meter, {
                   {2, cast(self_id, 10'999'999)},
                   {2, cast(self_id, 19'000'000)},
                   {2, cast(monster_id, gladiator_skill)},
                   {3, cast(self_id, gladiator_skill)},
                   {4, cast(owned_summon, gladiator_skill)},  // same class as the owner: the owner's
                   {5, cast(owned_summon, templar_skill)},    // another class: the summon's own
               });
    ASSERT_EQ(meter.cast_buffer.size(), 3u);
    // Each BufferedCast begins with its sequence number and time; the own cast at 3 gets seq 0.
    EXPECT_EQ(meter.cast_buffer[0], (BufferedCast{0, 3, self_id, gladiator_skill, false, self_id}));
    // Booked under self_id with unknown_summon last; unlike seq 0 its flag is true.
    EXPECT_EQ(meter.cast_buffer[1], (BufferedCast{1, 4, self_id, gladiator_skill, true, unknown_summon}));
    EXPECT_EQ(meter.cast_buffer[2], (BufferedCast{2, 5, owned_summon, templar_skill, false, owned_summon}));
    // Only buffered casts take a number, so the three dropped ones leave next_cast_seq at 3.
    EXPECT_EQ(meter.next_cast_seq, 3u);

    // Casts older than 10 s leave when the next one arrives.
    meter.apply(14, cast(self_id, gladiator_skill));
    ASSERT_FALSE(meter.cast_buffer.empty());
    EXPECT_EQ(meter.cast_buffer.front().seq, 1u);
    // At 15 seq 1 is 11 s old and goes; seq 2 at 5 stays at 10 s.
    meter.apply(15, cast(self_id, gladiator_skill));
    ASSERT_FALSE(meter.cast_buffer.empty());
    EXPECT_EQ(meter.cast_buffer.front().seq, 2u);
    // At 15.01 seq 2 is 10.01 s old and goes, leaving seq 3, the cast at 14.
    meter.apply(15.01, cast(self_id, gladiator_skill));
    ASSERT_FALSE(meter.cast_buffer.empty());
    EXPECT_EQ(meter.cast_buffer.front().seq, 3u);
}

// Every comparison with NaN is false, so an age test alone would never drop such a cast. With one
// cast per second the buffer must stay within 11 entries, the casts from t - 10 to t, and the NaN
// cast must not remain at the front.
TEST(MeterIntake, CastWithoutATimeDoesNotHoldTheBuffer) {
    Meter meter;
    run(meter, scene());
    meter.apply(std::numeric_limits<double>::quiet_NaN(), cast(self_id, gladiator_skill));
    for (int i = 0; i < 100; ++i) meter.apply(100 + i, cast(self_id, gladiator_skill));
    EXPECT_LE(meter.cast_buffer.size(), 11u);
    ASSERT_FALSE(meter.cast_buffer.empty());
    EXPECT_FALSE(std::isnan(meter.cast_buffer.front().time));
}

// owner_of() takes the owner id from the spawn, else the player bearing the summon's name; a
// player, a bare summon and a summon naming itself as owner have none.
TEST(MeterIntake, OwnerByNameNeedsAPlayer) {
    Meter meter;
    run(meter, scene());
    EXPECT_EQ(meter.owner_of(named_summon), self_id);
    EXPECT_EQ(meter.owner_of(owned_summon), self_id);
    EXPECT_EQ(meter.owner_of(bare_summon), std::nullopt);
    EXPECT_EQ(meter.owner_of(self_id), std::nullopt);
    // A summon registered as its own owner has none.
    meter.apply(2, spawn(700, unknown_summon, std::nullopt, 700));
    EXPECT_EQ(meter.owner_of(700), std::nullopt);
    // The name's player became a monster: no owner by name any more.
    meter.apply(3, spawn(self_id, rafflesia));
    // After self_id spawns as a monster, the name "Eu" no longer leads to a player.
    EXPECT_EQ(meter.owner_of(named_summon), std::nullopt);
}

// Skill ids map to classes by range from 11,000,000 to 18,999,999, with the ids just outside both
// bounds mapping to none.
TEST(MeterClasses, Tables) {
    const std::vector<std::pair<std::uint32_t, const char*>> by_skill = {
        {11'000'000, "Gladiador"}, {12'999'999, "Templário"}, {13'500'000, "Assassino"},
        {14'000'000, "Arqueiro"},  {15'000'000, "Mago"},      {16'120'000, "Espiritualista"},
        {17'000'000, "Clérigo"},   {18'999'999, "Encantador"},
    };
    for (const auto& [skill, name] : by_skill) EXPECT_EQ(class_by_skill(skill), name) << skill;
    EXPECT_EQ(class_by_skill(10'999'999), std::nullopt);
    EXPECT_EQ(class_by_skill(19'000'000), std::nullopt);

    // Class codes 5 to 36 come in groups of four per class, the first two Solari and the last two
    // Umbrano: code 29 gives (29 - 5) / 4 = 6, Clérigo, and (29 - 5) % 4 = 0, Solari.
    const char* by_code[] = {"Gladiador", "Templário", "Arqueiro", "Assassino",
                             "Espiritualista", "Mago", "Clérigo", "Encantador"};
    for (std::uint32_t code = 5; code <= 36; ++code) {
        EXPECT_EQ(class_by_code(code), by_code[(code - 5) / 4]) << code;
        EXPECT_EQ(faction_by_code(code), (code - 5) % 4 >= 2 ? "Umbrano" : "Solari") << code;
    }
    // Codes below 5 or above 36, up to the largest uint32, give no class and no faction.
    for (std::uint32_t code : {0u, 4u, 37u, 0xffffffffu}) {
        EXPECT_EQ(class_by_code(code), std::nullopt) << code;
        EXPECT_EQ(faction_by_code(code), std::nullopt) << code;
    }
}

// skill_class_differs() is true only when both the player's class code and the skill map to
// classes and those classes differ; a skill outside the ranges, an invalid code, an empty profile
// or an unknown id all give false.
TEST(MeterClasses, SkillClassDiffers) {
    const std::unordered_map<std::uint32_t, Profile> profiles = {
        {1, Profile{std::nullopt, 29u, std::nullopt, std::nullopt}},   // Clérigo
        {2, Profile{std::nullopt, 99u, std::nullopt, std::nullopt}},   // invalid code
        {3, Profile{}},
    };
    EXPECT_TRUE(skill_class_differs(profiles, 1, templar_skill));
    EXPECT_FALSE(skill_class_differs(profiles, 1, cleric_skill));
    EXPECT_FALSE(skill_class_differs(profiles, 1, 3'000'000));
    EXPECT_FALSE(skill_class_differs(profiles, 2, templar_skill));
    EXPECT_FALSE(skill_class_differs(profiles, 3, templar_skill));
    EXPECT_FALSE(skill_class_differs(profiles, 4, templar_skill));
}

}  // namespace
}  // namespace model
