#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "meter_script.hpp"
#include "varo_model/meter.hpp"

namespace model {
namespace {

using namespace script;

// The own character and three monsters of the sample data set.
std::vector<Step> scene() {
    return {
        {1, self_profile(self_id, "Eu", 5)},
        {1, player(ally_id, "Aliado", 6)},
        {1, spawn(monster_id, rafflesia, "Raflésia")},
        {1, spawn(monster2_id, wolf, "Lobo")},
        {1, spawn(monster3_id, wolf, "Lobo")},
        {1, spawn(boss_id, wasp_queen, "Rainha")},
    };
}

Meter scene_meter() {
    Meter meter;
    run(meter, scene());
    return meter;
}

TEST(FightAccounting, FirstHitStartsFightOne) {
    Meter meter = scene_meter();
    meter.apply(1000, hit(self_id, monster_id, gladiator_skill, 10));
    EXPECT_TRUE(meter.fight_active);
    EXPECT_EQ(meter.fight_id, 1u);
    EXPECT_EQ(meter.fight_start, 1000);
    EXPECT_EQ(meter.last_hit_time, 1000);
    EXPECT_TRUE(meter.history.empty());
}

struct RolloverCase {
    const char* what;
    std::vector<Step> events;
    std::uint32_t fight_id;       // the fight in progress afterwards
    std::uint64_t current_total;  // damage of the fight in progress
};

// Every case starts with hits on two monsters at 1000 s; the first one is
// the main target (more damage).
TEST(FightAccounting, Rollover) {
    const std::vector<RolloverCase> cases = {
        {"hit 10 s after the last", {{1010, hit(self_id, monster_id, gladiator_skill, 5)}}, 1, 35},
        {"hit 10.001 s after the last", {{1010.001, hit(self_id, monster_id, gladiator_skill, 5)}}, 2, 5},
        {"main target died, other target hit 0.4 s later",
         {{1001, death(monster_id)}, {1001.4, hit(self_id, monster2_id, gladiator_skill, 5)}},
         1,
         35},
        {"main target died, other target hit 0.5 s later",
         {{1001, death(monster_id)}, {1001.5, hit(self_id, monster2_id, gladiator_skill, 5)}},
         2,
         5},
        {"main target died, target not yet damaged hit at once",
         {{1001, death(monster_id)}, {1001, hit(self_id, monster3_id, gladiator_skill, 5)}},
         2,
         5},
        {"main target died, the dead target itself hit again",
         {{1001, death(monster_id)}, {1005, hit(self_id, monster_id, gladiator_skill, 5)}},
         1,
         35},
        {"main target died and spawned again",
         {{1001, death(monster_id)},
          {1001.1, spawn(monster_id, rafflesia)},
          {1001.2, hit(self_id, monster_id, gladiator_skill, 5)}},
         2,
         5},
        {"a monster that is not main dies",
         {{1001, death(monster2_id)}, {1002, hit(self_id, monster3_id, gladiator_skill, 5)}},
         1,
         35},
        {"main target at 0 hit points ends the fight as a death does",
         {{1001, hp(monster_id, 0)}, {1001.5, hit(self_id, monster2_id, gladiator_skill, 5)}},
         2,
         5},
    };
    for (const RolloverCase& c : cases) {
        Meter meter = scene_meter();
        meter.apply(1000, hit(self_id, monster_id, gladiator_skill, 20));
        meter.apply(1000, hit(self_id, monster2_id, gladiator_skill, 10));
        run(meter, c.events);
        EXPECT_EQ(meter.fight_id, c.fight_id) << c.what;
        std::uint64_t total = 0;
        for (const auto& [id, damage] : meter.damage_by_target) total += damage;
        EXPECT_EQ(total, c.current_total) << c.what;
        ASSERT_EQ(meter.history.size(), c.fight_id - 1u) << c.what;
        if (c.fight_id == 2) {
            EXPECT_EQ(meter.history.front().fight_id, 1u) << c.what;
            EXPECT_EQ(meter.history.front().total, 30u) << c.what;
            EXPECT_EQ(meter.end_marker, std::nullopt) << c.what;
        }
    }
}

TEST(FightAccounting, HitOnDeadMainTargetSetsTheMarker) {
    Meter meter = scene_meter();
    meter.apply(1000, hp(monster_id, 0));  // already at 0 when first hit
    meter.apply(1000, hit(self_id, monster_id, gladiator_skill, 20));
    ASSERT_TRUE(meter.end_marker);
    EXPECT_EQ(*meter.end_marker, (EndMarker{monster_id, 1000}));
    EXPECT_TRUE(meter.targets.at(monster_id).dead);
    // The marker is set once per fight.
    meter.apply(1000.2, hit(self_id, monster_id, gladiator_skill, 20));
    ASSERT_TRUE(meter.end_marker);
    EXPECT_EQ(meter.end_marker->time, 1000);
}

TEST(FightAccounting, MainTargetChoice) {
    {
        SCOPED_TRACE("a boss with less damage is main; when it is dead, the most damaged living target");
        Meter meter = scene_meter();
        meter.apply(10, hit(ally_id, monster_id, gladiator_skill, 100));
        meter.apply(10, hit(ally_id, monster2_id, gladiator_skill, 50));
        meter.apply(10, hit(ally_id, boss_id, gladiator_skill, 10));
        EXPECT_EQ(meter.main_target(), boss_id);
        EXPECT_TRUE(meter.targets.at(boss_id).is_main);
        EXPECT_FALSE(meter.targets.at(monster2_id).is_main);  // as of its own last hit
        meter.apply(11, hp(boss_id, 0));
        EXPECT_EQ(meter.end_marker, (EndMarker{boss_id, 11}));
        EXPECT_EQ(meter.main_target(), monster_id);
        meter.apply(11, hp(monster_id, 0));
        meter.apply(11, hp(monster2_id, 0));
        EXPECT_EQ(meter.main_target(), monster_id);  // all dead: the most damaged
    }
    {
        SCOPED_TRACE("a named monster is a candidate too");
        Meter meter = scene_meter();
        meter.apply(1, spawn(520, mossy_guard));
        meter.apply(10, hit(ally_id, monster_id, gladiator_skill, 100));
        meter.apply(10, hit(ally_id, 520, gladiator_skill, 1));
        EXPECT_EQ(meter.main_target(), 520u);
    }
    {
        SCOPED_TRACE("equal damage: the lower id");
        Meter meter = scene_meter();
        meter.apply(10, hit(ally_id, monster3_id, gladiator_skill, 30));
        meter.apply(10, hit(ally_id, monster2_id, gladiator_skill, 30));
        EXPECT_EQ(meter.main_target(), monster2_id);
        EXPECT_TRUE(meter.targets.at(monster2_id).is_main);
    }
    {
        SCOPED_TRACE("ids compare as unsigned");
        Meter meter = scene_meter();
        meter.apply(10, hit(ally_id, 0x80000000u, 2'500'000, 30));
        meter.apply(10, hit(ally_id, 5, 2'500'000, 30));
        EXPECT_EQ(meter.main_target(), 5u);
    }
}

TEST(FightAccounting, OwnDamageDecidesTheMainTarget) {
    Meter meter = scene_meter();
    meter.apply(10, hit(ally_id, monster_id, gladiator_skill, 500));
    EXPECT_TRUE(meter.targets.at(monster_id).is_main);
    meter.apply(11, hit(self_id, monster2_id, gladiator_skill, 1));
    EXPECT_FALSE(meter.targets.at(monster_id).is_main);
    EXPECT_TRUE(meter.targets.at(monster2_id).is_main);
    EXPECT_EQ(meter.main_target(), monster2_id);
    // Further damage by others no longer moves it.
    meter.apply(12, hit(ally_id, monster_id, gladiator_skill, 500));
    EXPECT_EQ(meter.main_target(), monster2_id);
    EXPECT_FALSE(meter.targets.at(monster_id).is_main);
}

TEST(FightAccounting, CastCaptureWindow) {
    struct Case {
        double cast_at;
        bool taken;
    };
    for (const Case c : {Case{998.5, true}, Case{998.0, true}, Case{997.5, false}, Case{1000.0, true}}) {
        Meter meter = scene_meter();
        meter.apply(c.cast_at, cast(self_id, gladiator_skill));
        meter.apply(1000, hit(self_id, monster_id, gladiator_skill, 10));
        if (!c.taken) {
            EXPECT_EQ(meter.player_casts.count(self_id), 0u) << c.cast_at;
            continue;
        }
        const PlayerCasts& casts = meter.player_casts.at(self_id);
        ASSERT_EQ(casts.rows.size(), 1u) << c.cast_at;
        EXPECT_EQ(casts.rows[0], (CastRow{std::nullopt, 0.0, 1, 10, gladiator_skill})) << c.cast_at;
    }
}

TEST(FightAccounting, CastsDuringTheFight) {
    Meter meter = scene_meter();
    meter.apply(1000, hit(self_id, monster_id, gladiator_skill, 10));
    run(meter, {
                   {1001.5, cast(self_id, 16'120'000)},
                   {1002, hit(self_id, monster_id, 16'120'205, 7)},   // credited through the base skill 1612
                   {1003, cast(self_id, gladiator_skill)},
                   {1003, hit(self_id, monster_id, gladiator_skill, 3)},
                   {1003, hit(self_id, monster_id, 13'000'000, 50)},  // no cast of it: not credited
                   {1004, spawn(600, unknown_summon, std::nullopt, self_id)},
                   {1004, cast(600, gladiator_skill)},                // a summon's cast booked to its owner
                   {1004.5, hit(600, monster_id, gladiator_skill, 4)},
               });
    const PlayerCasts& casts = meter.player_casts.at(self_id);
    ASSERT_EQ(casts.rows.size(), 3u);
    EXPECT_EQ(casts.rows[0], (CastRow{std::nullopt, 1.5, 1, 7, 16'120'000}));
    EXPECT_EQ(casts.rows[1], (CastRow{std::nullopt, 3.0, 1, 3, gladiator_skill}));
    EXPECT_EQ(casts.rows[2], (CastRow{unknown_summon, 4.0, 1, 4, gladiator_skill}));
    const PlayerFight& player = meter.player_fights.at(self_id);
    EXPECT_EQ(player.damage, 74u);
    EXPECT_EQ(player.hits, 5u);
    EXPECT_EQ(player.skills.at(gladiator_skill), (SkillTotals{gladiator_skill, unknown_summon, 17, 3}));
}

TEST(FightAccounting, HitsGoToTheirSkillsLatestCastBeforeTheirBaseSkills) {
    // Rows: 0 and 2 of skill 16,120,000, 1 of 16,120,205, all of base skill 1612.
    Meter meter = scene_meter();
    meter.apply(1000, hit(self_id, monster_id, gladiator_skill, 1));
    run(meter, {
                   {1001, cast(self_id, 16'120'000)},
                   {1001, cast(self_id, 16'120'205)},
                   {1001.5, hit(self_id, monster_id, 13'000'000, 1)},  // takes both casts in, credits neither
               });
    ASSERT_EQ(meter.player_casts.at(self_id).rows.size(), 2u);
    struct Case {
        std::uint32_t skill;
        std::optional<std::size_t> row;  // the row credited, none: no row
        const char* what;
    };
    auto check = [&](double t, std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            std::vector<std::uint64_t> before;
            for (const CastRow& row : meter.player_casts.at(self_id).rows) before.push_back(row.hits);
            meter.apply(t, hit(self_id, monster_id, c.skill, 5));
            const auto& rows = meter.player_casts.at(self_id).rows;
            ASSERT_EQ(rows.size(), before.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(rows[i].hits, before[i] + (c.row == i ? 1 : 0)) << c.what << ", row " << i;
            }
        }
    };
    check(1002, {
                    {16'120'000, 0, "its own row, not the base skill's later one"},
                    {16'120'205, 1, "its own row, which is also the base skill's latest"},
                    {16'120'999, 1, "no cast of its own: the base skill's latest row"},
                    {16'130'000, std::nullopt, "no cast of it or of its base skill"},
                });
    meter.apply(1003, cast(self_id, 16'120'000));  // row 2: now the base skill's latest
    meter.apply(1003.5, hit(self_id, monster_id, 13'000'000, 1));
    check(1004, {
                    {16'120'205, 1, "its own row, older than the base skill's latest"},
                    {16'120'000, 2, "its own latest row"},
                    {16'120'999, 2, "the base skill's new latest row"},
                });
}

// Casters join a fight one by one while players who already hit keep
// hitting (the meter's map of casts grows and moves its entries), and the
// meter is copied and moved mid-fight with its source gone: every hit after
// a player's cast is credited to that cast's row, and to nothing else.
TEST(FightAccounting, CastCreditFollowsNewCastersCopiesAndMoves) {
    constexpr std::uint32_t first = 1000;
    constexpr std::uint32_t count = 14;
    auto skill_of = [](std::uint32_t i) { return 11'000'000 + 1'000'000 * (i % 8) + 10'000 * i; };
    auto meter = std::make_unique<Meter>(scene_meter());
    for (std::uint32_t i = 0; i < count; ++i) {
        meter->apply(1, player(first + i, "P" + std::to_string(i), 5 + 4 * (i % 8)));
    }
    double t = 1000;
    std::vector<std::uint64_t> credited(count, 0);  // hits after the player's cast
    std::vector<bool> has_cast(count, false);
    auto all_hit = [&](Meter& m) {
        for (std::uint32_t i = 0; i < count; ++i) {
            m.apply(t, hit(first + i, monster_id, skill_of(i), 10 + i));
            if (has_cast[i]) ++credited[i];
        }
        t += 0.1;
    };
    all_hit(*meter);  // every player is in the fight, none has cast yet
    for (std::uint32_t i = 0; i < count; ++i) {
        meter->apply(t, cast(first + i, skill_of(i)));
        has_cast[i] = true;
        all_hit(*meter);
        if (i == count / 3) {
            auto copy = std::make_unique<Meter>(*meter);
            meter = std::move(copy);  // the source meter is gone
            all_hit(*meter);
        }
        if (i == 2 * count / 3) {
            Meter moved(std::move(*meter));
            all_hit(moved);  // the moved-to meter finds its casts
            meter = std::make_unique<Meter>();
            *meter = moved;  // copied while its source lives on
            all_hit(*meter);
        }
    }
    ASSERT_EQ(meter->fight_id, 1u);
    ASSERT_EQ(meter->player_casts.size(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const PlayerCasts& casts = meter->player_casts.at(first + i);
        ASSERT_EQ(casts.rows.size(), 1u);
        EXPECT_EQ(casts.rows[0].skill, skill_of(i));
        EXPECT_EQ(casts.rows[0].hits, credited[i]);
        EXPECT_EQ(casts.rows[0].damage, credited[i] * (10 + i));
    }
    // The closed fight keeps the same credits.
    meter->end_fight();
    ASSERT_FALSE(meter->history.empty());
    const FightRecord& record = meter->history.front();
    for (std::uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const auto& rows = record.casts.at(first + i).rows;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].hits, credited[i]);
    }
}

TEST(FightAccounting, CastsArriveLaterThanTheirHit) {
    // A cast stamped before a hit but applied after it is taken by the next hit.
    Meter meter = scene_meter();
    meter.apply(1000, hit(self_id, monster_id, gladiator_skill, 10));
    meter.apply(1002, hit(self_id, monster_id, gladiator_skill, 10));
    meter.apply(1001, cast(self_id, templar_skill));
    meter.apply(1005, cast(self_id, templar_skill));  // later than the next hit: waits
    meter.apply(1003, hit(self_id, monster_id, templar_skill, 4));
    ASSERT_EQ(meter.player_casts.at(self_id).rows.size(), 1u);
    EXPECT_EQ(meter.player_casts.at(self_id).rows[0].damage, 4u);
    meter.apply(1006, hit(self_id, monster_id, templar_skill, 6));
    ASSERT_EQ(meter.player_casts.at(self_id).rows.size(), 2u);
    EXPECT_EQ(meter.player_casts.at(self_id).rows[1].at, 5.0);
    EXPECT_EQ(meter.player_casts.at(self_id).rows[1].damage, 6u);
}

TEST(FightAccounting, CastListIsCutAt1500) {
    Meter meter = scene_meter();
    meter.apply(1000, hit(self_id, monster_id, gladiator_skill, 1));
    double t = 1000;
    for (std::size_t i = 0; i < max_cast_rows; ++i) {
        t += 0.001;
        meter.apply(t, cast(self_id, gladiator_skill));
        meter.apply(t, hit(self_id, monster_id, gladiator_skill, 1));
    }
    ASSERT_EQ(meter.player_casts.at(self_id).rows.size(), max_cast_rows);
    EXPECT_FALSE(meter.player_casts.at(self_id).casts_cut);
    EXPECT_EQ(meter.player_casts.at(self_id).rows.back().damage, 1u);

    meter.apply(t + 0.001, cast(self_id, gladiator_skill));
    meter.apply(t + 0.002, hit(self_id, monster_id, gladiator_skill, 9));
    const PlayerCasts& casts = meter.player_casts.at(self_id);
    ASSERT_EQ(casts.rows.size(), max_cast_rows);
    EXPECT_TRUE(casts.casts_cut);
    EXPECT_TRUE(casts.by_skill.empty());
    EXPECT_TRUE(casts.by_base_skill.empty());
    EXPECT_EQ(casts.rows.back().damage, 1u);  // the hit after the cut is credited nowhere
}

TEST(FightAccounting, EndFightWithoutFightKeepsTheHistory) {
    Meter meter = scene_meter();
    meter.apply(1000, hit(self_id, monster_id, gladiator_skill, 10));
    meter.end_fight();
    ASSERT_EQ(meter.history.size(), 1u);
    EXPECT_FALSE(meter.fight_active);
    EXPECT_EQ(meter.fight_start, 1000);  // kept
    meter.end_fight();
    EXPECT_EQ(meter.history.size(), 1u);
    EXPECT_TRUE(meter.player_fights.empty() && meter.targets.empty() && meter.damage_by_target.empty());
    // The next hit starts fight 2 even within 10 s.
    meter.apply(1001, hit(self_id, monster_id, gladiator_skill, 10));
    EXPECT_EQ(meter.fight_id, 2u);
}

TEST(FightAccounting, ClosedFightRecord) {
    Meter meter = scene_meter();
    run(meter, {
                   {999.5, cast(self_id, gladiator_skill)},
                   {1000, hit(self_id, boss_id, gladiator_skill, 30)},
                   {1000.4, hit(ally_id, boss_id, gladiator_skill, 10)},
               });
    meter.end_fight();
    ASSERT_EQ(meter.history.size(), 1u);
    const FightRecord& record = meter.history.front();
    EXPECT_EQ(record.fight_id, 1u);
    EXPECT_EQ(record.start, 1000);
    EXPECT_EQ(record.duration, 1.0);
    EXPECT_EQ(record.total, 40u);
    ASSERT_EQ(record.rows.size(), 2u);
    EXPECT_EQ(record.rows[0].actor, self_id);
    EXPECT_EQ(record.target.template_id, wasp_queen);
    EXPECT_EQ(record.players.at(ally_id).damage, 10u);
    EXPECT_EQ(record.casts.at(self_id).rows.size(), 1u);
}

TEST(FightAccounting, HistoryKeepsTheTwentyNewest) {
    Meter meter = scene_meter();
    for (int i = 0; i < 21; ++i) meter.apply(1000 + 20.0 * i, hit(self_id, monster_id, gladiator_skill, 1));
    meter.end_fight();
    ASSERT_EQ(meter.history.size(), max_history);
    EXPECT_EQ(meter.history.front().fight_id, 21u);
    EXPECT_EQ(meter.history.back().fight_id, 2u);
}

// Past twenty fights the meter fills new fights from the records that fell
// out of the history: each closed fight must read exactly as the same fight
// closed by a meter that never had another one (nothing left over from an
// earlier fight: skills, hits in the timeline, profiles, cast rows, cast
// indexes, a cut cast list).
TEST(FightAccounting, FightsAfterTheHistoryIsFullStartClean) {
    Meter meter = scene_meter();
    std::uint32_t ally_class = 6;  // as the scene registers the ally
    for (std::uint32_t fight = 0; fight < 45; ++fight) {
        SCOPED_TRACE(fight);
        const double start = 1000 + 100.0 * fight;
        std::vector<Step> steps;
        // A different mix each fight: who takes part, which skills, how many
        // casts (one fight runs the own cast list past its cap).
        const std::uint32_t skill = gladiator_skill + 10'000 * (fight % 7);
        if (fight % 3 != 2) steps.push_back({start, cast(self_id, skill)});
        if (fight % 9 == 4) {
            for (std::size_t i = 0; i <= max_cast_rows; ++i) steps.push_back({start, cast(self_id, skill + 1)});
        }
        if (fight % 2 == 0) steps.push_back({start, cast(ally_id, templar_skill + 10'000 * (fight % 5))});
        for (std::uint32_t k = 0; k < 3 + fight % 4; ++k) {
            const double t = start + 0.5 * k;
            steps.push_back({t, hit(self_id, monster_id, skill + k % 2, 100 + fight + k)});
            if (fight % 2 == 0) steps.push_back({t, hit(ally_id, monster2_id, templar_skill + 10'000 * (fight % 5), 7)});
            if (fight % 5 == 1) steps.push_back({t, dot(self_id, monster3_id, cleric_skill, 3)});
        }
        const std::uint32_t ally_class_before = ally_class;
        if (fight % 4 == 3) {
            ally_class = 6 + 4 * (fight % 8);
            steps.push_back({start + 1, player(ally_id, "Aliado", ally_class)});
        }
        run(meter, steps);
        meter.end_fight();

        Meter fresh = scene_meter();
        fresh.apply(1, player(ally_id, "Aliado", ally_class_before));
        run(fresh, steps);
        fresh.end_fight();
        ASSERT_EQ(fresh.history.size(), 1u);
        FightRecord expected = fresh.history.front();
        expected.fight_id = fight + 1;
        ASSERT_FALSE(meter.history.empty());
        ASSERT_EQ(meter.history.front(), expected);
    }
    EXPECT_EQ(meter.history.size(), max_history);
}

TEST(FightAccounting, TimelineIsPrunedAsHitsArrive) {
    Meter meter = scene_meter();
    for (int i = 0; i <= 600; ++i) meter.apply(1000 + 0.1 * i, hit(self_id, monster_id, gladiator_skill, 1));
    // 60 s of hits with no reader: only the last 5 s stay.
    const auto& timeline = meter.player_fights.at(self_id).timeline;
    EXPECT_LE(timeline.size(), 52u);
    ASSERT_FALSE(timeline.empty());
    EXPECT_GE(timeline.front().time, 1060 - 5.0 - 1e-9);
    meter.end_fight();
    ASSERT_FALSE(meter.history.empty());
    EXPECT_LE(meter.history.front().players.at(self_id).timeline.size(), 52u);
    EXPECT_EQ(meter.history.front().players.at(self_id).hits, 601u);
}

}  // namespace
}  // namespace model

namespace model {
namespace {

using namespace script;

// A catalog of its own: a boss whose template lies in the summon range and a
// dungeon monster outside the dungeon template ranges.
NpcCatalog odd_catalog() {
    auto catalog = load_npc_catalog(
        "{\"npcs\": ["
        "{\"id\": 2925000, \"nome\": \"Chefe Invocado\", \"papel\": \"chefe\", \"nivel\": [1, 1], \"fonte\": \"f\"},"
        "{\"id\": 2100999, \"nome\": \"Guarda\", \"papel\": \"monstro\", \"nivel\": [1, 1], \"masmorra\": \"Fosso\","
        " \"fonte\": \"f\"}]}");
    EXPECT_TRUE(catalog.ok()) << catalog.error();
    return catalog.ok() ? std::move(catalog).value() : NpcCatalog{};
}

TEST(FightAccounting, CatalogOfItsOwn) {
    const NpcCatalog catalog = odd_catalog();
    Meter meter(catalog);
    run(meter, {
                   {1, spawn(1, 2'925'000)},
                   {1, spawn(2, 2'100'999)},
                   {2, hit(ally_id, 2, 2'500'000, 100)},
                   {2, hit(ally_id, 1, 2'500'000, 1)},
               });
    EXPECT_EQ(meter.kinds.at(1), EntityKind::npc);  // in the catalog, so not a summon
    EXPECT_TRUE(meter.in_dungeon);                  // the last spawn has a dungeon
    EXPECT_EQ(meter.main_target(), 1u);             // the boss, despite less damage
    const FightTarget target = meter.target();
    EXPECT_EQ(target.name, "Chefe Invocado");
    EXPECT_FALSE(target.summon);
    // The program's catalog does not know either template.
    Meter plain;
    plain.apply(1, spawn(1, 2'925'000));
    EXPECT_EQ(plain.kinds.at(1), EntityKind::summon);
}

}  // namespace
}  // namespace model
