/*
 * Checks what a Meter reports about a fight: the sorted damage rows with their dps, current dps,
 * share and top skill, the names shown for players and summons in three languages, the target
 * shown for the fight, and per-player detail for the live fight and for closed fights kept in its
 * history. Most tests replay timed events through run() or apply() into a fresh Meter, then read
 * rows(), target() or player_detail(). One test calls record_hit() directly to book hits that
 * apply() would drop for zero damage. Reading rows() also prunes the per-player timelines, so one
 * test calls it twice to check that.
 */
#include <gtest/gtest.h>

#include "meter_script.hpp"
#include "varo_model/meter.hpp"

namespace model {
namespace {

using namespace script;

// Without a fight a Meter has no rows, a default FightTarget and no live detail, and the same
// holds again once end_fight() has closed a fight.
TEST(FightResults, NothingWithoutAFight) {
    Meter meter;
    EXPECT_TRUE(meter.rows().empty());
    EXPECT_EQ(meter.target(), FightTarget{});
    EXPECT_EQ(meter.player_detail(std::nullopt, self_id), std::nullopt);
    // The hit at 10 starts a fight and end_fight() closes it, so the reads below, all asking for
    // the live fight, find nothing.
    meter.apply(10, hit(self_id, monster_id, 2'500'000, 10));
    meter.end_fight();
    EXPECT_TRUE(meter.rows().empty());
    EXPECT_EQ(meter.target(), FightTarget{});
    EXPECT_EQ(meter.player_detail(std::nullopt, self_id), std::nullopt);
}

// One case for the Rows test: a label for failure messages, the timed events to replay and the
// rows expected, in order.
struct RowCase {
    const char* what;
    std::vector<Step> events;
    std::vector<FightRow> want;  // top_skill, name, damage, dps, current_dps, share, actor, is_self
};

// Expected dps is damage over the time from the fight's first to its last hit, at least 1 s.
// Expected current dps is the damage of recent hits divided by 5: hits up to 4 s older than the
// latest event count, hits 6 s old do not. In the first case that gives 300 / 1 = 300 and 300 / 5
// = 60.
TEST(FightResults, Rows) {
    using Top = FightRow::TopSkill;
    // In the third case the fight runs from 10 to 14 s with 250 damage: the enemy's 150 gives dps
    // 150 / 4 = 37.5, share 150 / 250 = 0.6 and current dps 150 / 5 = 30. In the fourth it lasts 6
    // s, so 60 / 6 = 10 and 30 / 6 = 5, with shares over the total of 90.
    const std::vector<RowCase> cases = {
        {"a single hit lasts 1 s",
         {{1, character(self_id, "Eu", true)}, {10, hit(self_id, monster_id, gladiator_skill, 300)}},
         {{Top{gladiator_skill, 300}, "Eu", 300, 300.0, 60.0, 1.0, self_id, true}}},
        {"0.4 s between first and last hit lasts 1 s",
         {{10, hit(ally_id, monster_id, 2'500'000, 100)}, {10.4, hit(ally_id, monster_id, 2'600'000, 100)}},
         {{Top{2'500'000, 100}, "#200", 200, 200.0, 40.0, 1.0, ally_id, false}}},
        {"equal damage: the lower id first; ids compare as unsigned",
         {{10, hit(0x90000000u, monster_id, 2'500'000, 50)},
          {12, hit(ally_id, monster_id, 2'500'000, 50)},
          {14, hit(enemy_id, monster_id, 2'500'000, 150)}},
         {{Top{2'500'000, 150}, "#300", 150, 37.5, 30.0, 0.6, enemy_id, false},
          {Top{2'500'000, 50}, "#200", 50, 12.5, 10.0, 0.2, ally_id, false},
          {Top{2'500'000, 50}, "#2415919104", 50, 12.5, 10.0, 0.2, 0x90000000u, false}}},
        {"a last hit 6 s old has no current dps",
         {{10, hit(ally_id, monster_id, 2'500'000, 60)}, {16, hit(enemy_id, monster_id, 2'500'000, 30)}},
         {{Top{2'500'000, 60}, "#200", 60, 10.0, 0.0, 60.0 / 90, ally_id, false},
          {Top{2'500'000, 30}, "#300", 30, 5.0, 6.0, 30.0 / 90, enemy_id, false}}},
        {"top skill: most damage, a tie to the lower skill",
         {{10, hit(ally_id, monster_id, 2'600'000, 40)},
          {10, hit(ally_id, monster_id, 2'500'000, 40)},
          {10, hit(ally_id, monster_id, 2'700'000, 20)},
          {10, hit(ally_id, monster_id, 2'700'000, 10)}},
         {{Top{2'500'000, 40}, "#200", 110, 110.0, 22.0, 1.0, ally_id, false}}},
    };
    // Each case gets a fresh Meter, so no entity, fight or history carries over from one case to
    // the next.
    for (const RowCase& c : cases) {
        Meter meter;
        run(meter, c.events);
        const auto rows = meter.rows();
        // ASSERT ends the case when the counts differ, before the loop could index want past its
        // end.
        ASSERT_EQ(rows.size(), c.want.size()) << c.what;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Rows sort by damage, highest first; on equal damage the lower actor id leads,
            // compared as unsigned, so 200 comes before 0x90000000 (2415919104), which as a signed
            // 32-bit value would be negative.
            EXPECT_EQ(rows[i].actor, c.want[i].actor) << c.what << " row " << i;
            // An actor with no known name shows as "#" and its decimal id, such as "#200".
            EXPECT_EQ(rows[i].name, c.want[i].name) << c.what << " row " << i;
            // The top skill is the one with the most summed damage, ties to the lower skill id: in
            // the last case 2,500,000 and 2,600,000 both reach 40 while 2,700,000 sums to 30, so
            // 2,500,000 wins with 40.
            EXPECT_EQ(rows[i].top_skill, c.want[i].top_skill) << c.what << " row " << i;
            EXPECT_EQ(rows[i].damage, c.want[i].damage) << c.what << " row " << i;
            // EXPECT_DOUBLE_EQ because values such as 60.0 / 90 are not exact in binary.
            EXPECT_DOUBLE_EQ(rows[i].dps, c.want[i].dps) << c.what << " row " << i;
            EXPECT_DOUBLE_EQ(rows[i].current_dps, c.want[i].current_dps) << c.what << " row " << i;
            EXPECT_DOUBLE_EQ(rows[i].share, c.want[i].share) << c.what << " row " << i;
            EXPECT_EQ(rows[i].is_self, c.want[i].is_self) << c.what << " row " << i;
        }
    }
}

TEST(FightResults, TopSkillOfHitsWithoutDamage) {
    // Hits booked directly with no damage still rank their skills: equal
    // damage, so the lower skill leads, until a skill does damage.
    Meter meter;
    meter.record_hit(10, ally_id, monster_id, 2'600'000, 0);
    ASSERT_EQ(meter.rows().size(), 1u);
    EXPECT_EQ(meter.rows()[0].top_skill, (FightRow::TopSkill{2'600'000, 0}));
    meter.record_hit(10, ally_id, monster_id, 2'500'000, 0);
    ASSERT_EQ(meter.rows().size(), 1u);
    EXPECT_EQ(meter.rows()[0].top_skill, (FightRow::TopSkill{2'500'000, 0}));
    meter.record_hit(10, ally_id, monster_id, 2'700'000, 0);
    ASSERT_EQ(meter.rows().size(), 1u);
    // 2,700,000 also sums to 0, so the lower 2,500,000 stays on top.
    EXPECT_EQ(meter.rows()[0].top_skill, (FightRow::TopSkill{2'500'000, 0}));
    meter.record_hit(11, ally_id, monster_id, 2'700'000, 5);
    ASSERT_EQ(meter.rows().size(), 1u);
    // Five damage at 11 puts 2,700,000 above the others' 0, so it leads despite its higher id.
    EXPECT_EQ(meter.rows()[0].top_skill, (FightRow::TopSkill{2'700'000, 5}));
}

// rows() drops hits that are too old for current dps from each player's timeline, and overall dps
// must come out the same before and after that pruning.
TEST(FightResults, RowsPruneTheTimeline) {
    Meter meter;
    meter.apply(10, hit(ally_id, monster_id, 2'500'000, 60));
    meter.apply(12, hit(ally_id, monster_id, 2'500'000, 60));
    meter.apply(16, hp(monster_id, 5));  // later events move the window
    auto rows = meter.rows();
    ASSERT_EQ(rows.size(), 1u);
    // At latest time 16 the hit at 10 is 6 s old and falls out; only the hit at 12 counts, 60 / 5
    // = 12.
    EXPECT_DOUBLE_EQ(rows[0].current_dps, 12.0);
    EXPECT_EQ(meter.player_fights.at(ally_id).timeline.size(), 1u);
    rows = meter.rows();  // again, on the pruned timeline
    ASSERT_EQ(rows.size(), 1u);
    // Overall dps still uses all 120 damage over the 2 s from 10 to 12, 120 / 2 = 60, so it does
    // not rest on the pruned timeline.
    EXPECT_DOUBLE_EQ(rows[0].dps, 60.0);
}

// One case for RowNames: the language to set, the events, whose row to read and the name that row
// must show.
struct NameCase {
    const char* what;
    Language lang;
    std::vector<Step> events;
    std::uint32_t actor;
    const char* want;
};

// Covers the own character without a name per language, unnamed players, summons using a skill of
// a class other than their named owner's, summons whose spawn names an owner, and unowned named
// summons.
TEST(FightResults, RowNames) {
    constexpr std::uint32_t summon = 600;
    // A summon bearing the name of a cleric (class code 29).
    const std::vector<Step> cleric_summon = {
        {1, player(ally_id, "Clara", 29)},
        {1, spawn(summon, unknown_summon, "Clara")},
    };
    // Takes both vectors by value and returns a with b appended, so every case reuses
    // cleric_summon unchanged.
    auto with = [](std::vector<Step> a, std::vector<Step> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A spawn's owner id wins over a matching player name: the hits go to 99999 or 500000 though
    // "Clara" is in view, and those owners show by id because no player event names them.
    const std::vector<NameCase> cases = {
        {"own character without a name, pt-BR", lang_pt_br,
         {{1, character(self_id, std::nullopt, true)}, {2, hit(self_id, monster_id, gladiator_skill, 1)}}, self_id,
         "Você"},
        {"own character without a name, en", lang_en,
         {{1, character(self_id, std::nullopt, true)}, {2, hit(self_id, monster_id, gladiator_skill, 1)}}, self_id,
         "You"},
        {"own character without a name, es", lang_es,
         {{1, character(self_id, std::nullopt, true)}, {2, hit(self_id, monster_id, gladiator_skill, 1)}}, self_id,
         "Tú"},
        {"own character with a name", lang_en,
         {{1, character(self_id, "Eu", true)}, {2, hit(self_id, monster_id, gladiator_skill, 1)}}, self_id, "Eu"},
        {"other player without a name", lang_pt_br, {{2, hit(1234567, monster_id, 2'500'000, 1)}}, 1234567,
         "#1234567"},
        {"summon with a skill of another class, pt-BR", lang_pt_br,
         with(cleric_summon, {{2, hit(summon, monster_id, templar_skill, 1)}}), summon, "Efeito de Templário em Clara"},
        {"summon with a skill of another class, en", lang_en,
         with(cleric_summon, {{2, hit(summon, monster_id, templar_skill, 1)}}), summon, "Templar effect on Clara"},
        {"summon with a skill of another class, es", lang_es,
         with(cleric_summon, {{2, hit(summon, monster_id, templar_skill, 1)}}), summon, "Efecto de Templario en Clara"},
        {"a summon's skill of its owner's class is the owner's", lang_pt_br,
         with(cleric_summon,
              {{2, hit(summon, monster_id, cleric_skill, 1)}, {2, hit(summon, monster_id, templar_skill, 1)}}),
         ally_id, "Clara"},
        {"hits of a summon go to the owner its spawn names", lang_pt_br,
         with(cleric_summon, {{2, spawn(summon + 1, unknown_summon, "Clara", 99999)},
                              {2, hit(summon + 1, monster_id, 3'000'000, 1)}}),
         99999, "#99999"},
        {"unowned summon with a name, en", lang_en,
         {{1, spawn(summon, unknown_summon, "Totem")}, {2, hit(summon, monster_id, 3'000'000, 1)}}, summon,
         "Totem (summon)"},
        {"unowned summon with a name, es", lang_es,
         {{1, spawn(summon, unknown_summon, "Totem")}, {2, hit(summon, monster_id, 3'000'000, 1)}}, summon,
         "Totem (invocación)"},
        {"a summon's owner from its spawn wins over its name", lang_pt_br,
         {{1, player(ally_id, "Clara", 29)},
          {1, spawn(summon, unknown_summon, "Clara", 500'000)},  // owner not in view as a player
          {2, hit(summon, monster_id, cleric_skill, 1)}},
         500'000, "#500000"},
    };
    // Each case starts from a fresh Meter set to its own language.
    for (const NameCase& c : cases) {
        Meter meter;
        meter.language = c.lang;
        run(meter, c.events);
        // "(no row)" stays when no row has the case's actor, so a missing row fails with that text
        // rather than with an empty name.
        std::string name = "(no row)";
        for (const FightRow& row : meter.rows()) {
            if (row.actor == c.actor) name = row.name;
        }
        EXPECT_EQ(name, c.want) << c.what;
    }
}

// The spawn at 600 names itself as owner, so its owner can come only from the name "Clara", a
// player with class code 29 (Clérigo).
TEST(FightResults, SummonLabels) {
    // A summon whose owner is found by its name: a skill of the owner's class
    // is booked to the owner, one of another class stays with the summon.
    for (const auto& [skill, want] : {std::pair{templar_skill, "Efeito de Templário em Clara"},
                                     std::pair{cleric_skill, "Clara (invocação)"}}) {
        Meter meter;
        run(meter, {
                       {1, player(ally_id, "Clara", 29)},
                       {1, spawn(600, unknown_summon, "Clara", 600)},  // names itself: the name decides
                       {2, hit(600, monster_id, skill, 1)},
                   });
        // One row either way: the templar hit keeps a row for 600, the cleric hit moves to
        // ally_id.
        const auto rows = meter.rows();
        ASSERT_EQ(rows.size(), 1u);
        if (skill == templar_skill) {
            EXPECT_EQ(rows[0].actor, 600u);
            EXPECT_EQ(rows[0].name, want);
        } else {
            EXPECT_EQ(rows[0].actor, ally_id);
        }
    }
    // A summon that hit before its namesake came into view keeps its hits;
    // its top skill is of the namesake's class.
    Meter meter;
    // The order matters: the hit at 2 is booked before "Clara" comes into view at 3.
    run(meter, {
                   {1, spawn(600, unknown_summon, "Clara")},
                   {2, hit(600, monster_id, cleric_skill, 1)},
                   {3, player(ally_id, "Clara", 29)},
               });
    ASSERT_EQ(meter.rows().size(), 1u);
    // No language is set on this Meter, and the label comes out in Portuguese, as in the loop
    // above.
    EXPECT_EQ(meter.rows()[0].name, "Clara (invocação)");
}

// Each block has its own Meter under SCOPED_TRACE, so a failing check names the block it came
// from.
TEST(FightResults, Target) {
    {
        SCOPED_TRACE("catalog monster");
        Meter meter;
        // The spawn gives name "Rainha", 800 hit points and 5000 maximum; the hp event at 3 lowers
        // the hit points to 700.
        run(meter, {
                       {1, spawn(boss_id, wasp_queen, "Rainha", std::nullopt, 800, 5000)},
                       {2, hit(ally_id, boss_id, 2'500'000, 10)},
                       {3, hp(boss_id, 700)},
                   });
        const FightTarget target = meter.target();
        ASSERT_TRUE(target.npc);
        EXPECT_EQ(target.npc->id, wasp_queen);
        // A catalog monster shows its catalog name, not the spawn's "Rainha".
        EXPECT_EQ(target.name, "Rainha das Vespas");
        EXPECT_EQ(target.hp, 700u);
        EXPECT_EQ(target.template_id, wasp_queen);
        EXPECT_EQ(target.max_hp, 5000u);
        EXPECT_FALSE(target.pvp);
        EXPECT_FALSE(target.summon);
    }
    {
        SCOPED_TRACE("summon template not in the catalog keeps the spawn's name");
        Meter meter;
        run(meter, {
                       {1, spawn(600, unknown_summon, "Totem do Outro", std::nullopt, 50, 60)},
                       {2, hit(ally_id, 600, 2'500'000, 10)},
                   });
        // Fields in order: hp, name, npc, template_id, max_hp, pvp, summon; with no catalog entry
        // npc stays empty and the spawn's name and hit points are used.
        const FightTarget want{50u, "Totem do Outro", std::nullopt, unknown_summon, 60u, false, true};
        EXPECT_EQ(meter.target(), want);
    }
    {
        SCOPED_TRACE("catalog template in the summon range");
        Meter meter;
        run(meter, {{1, spawn(600, totem, "x")}, {2, hit(ally_id, 600, 2'500'000, 10)}});
        // totem has a catalog entry, so the target counts as an npc, not a summon, and takes the
        // catalog name over the spawn's "x".
        EXPECT_FALSE(meter.target().summon);
        EXPECT_EQ(meter.target().name, "Totem Ancestral");
    }
    {
        SCOPED_TRACE("player target");
        Meter meter;
        run(meter, {
                       {1, player(ally_id, "Aliado", 5)},
                       {1, player(enemy_id, "Inimigo", 7)},
                       {2, hit(ally_id, enemy_id, gladiator_skill, 10)},
                   });
        // A player target carries only its name and the pvp flag; hit points and template stay
        // empty.
        const FightTarget want{std::nullopt, "Inimigo", std::nullopt, std::nullopt, std::nullopt, true, false};
        EXPECT_EQ(meter.target(), want);
    }
    {
        SCOPED_TRACE("the marked target wins over the main target");
        Meter meter;
        // monster_id takes 100 damage and dies at 3, which puts an end marker on it; monster2_id
        // then reaches 210 and becomes the main target.
        run(meter, {
                       {1, spawn(monster_id, rafflesia)},
                       {1, spawn(monster2_id, wolf)},
                       {2, hit(ally_id, monster_id, 2'500'000, 100)},
                       {2, hit(ally_id, monster2_id, 2'500'000, 10)},
                       {3, death(monster_id)},
                       {3.2, hit(ally_id, monster2_id, 2'500'000, 200)},
                   });
        EXPECT_EQ(meter.main_target(), monster2_id);
        // target() reports the marked, dead monster with 0 hit points rather than the main target.
        EXPECT_EQ(meter.target().template_id, rafflesia);
        EXPECT_EQ(meter.target().hp, 0u);
    }
}

// Live detail is asked with std::nullopt as the fight id.
TEST(FightResults, PlayerDetailOfTheLiveFight) {
    Meter meter;
    // The profile starts with combat power 1000; combat_power at 12 then raises it to 2000.
    run(meter, {
                   {1, self_profile(self_id, "Eu", 5, 1000)},
                   {9.5, cast(self_id, gladiator_skill)},
                   {10, hit(self_id, monster_id, gladiator_skill, 30)},
                   {10, hit(self_id, monster_id, 2'500'000, 60)},
                   {11, hit(self_id, monster_id, 2'400'000, 30)},
                   {12, combat_power(2000)},
               });
    const auto detail = meter.player_detail(std::nullopt, self_id);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->name, "Eu");
    EXPECT_TRUE(detail->is_self);
    EXPECT_EQ(detail->damage, 120u);
    EXPECT_EQ(detail->hits, 3u);
    // 120 damage over the 1 s between the first hit at 10 and the last at 11 gives 120 dps.
    EXPECT_DOUBLE_EQ(detail->dps, 120.0);
    ASSERT_TRUE(detail->profile);
    EXPECT_EQ(detail->profile->combat_power, 2000u);  // the profile as known now
    // Skill rows sort by damage, and each share is the skill's damage over the player's 120: 60 /
    // 120 = 0.5, 30 / 120 = 0.25.
    const std::vector<SkillRow> skills = {
        {2'500'000, std::nullopt, 60, 1, 0.5},
        {2'400'000, std::nullopt, 30, 1, 0.25},
        {gladiator_skill, std::nullopt, 30, 1, 0.25},
    };
    EXPECT_EQ(detail->skills, skills);
    ASSERT_EQ(detail->casts.rows.size(), 1u);
    // The cast at 9.5 of gladiator_skill is matched with the gladiator_skill hit at 10, so its row
    // carries that hit's 30 damage, not the other skills'.
    EXPECT_EQ(detail->casts.rows[0].damage, 30u);
    // An actor with no hits in the fight gets no detail.
    EXPECT_EQ(meter.player_detail(std::nullopt, 4242), std::nullopt);
}

// Twenty-one fights 20 s apart, then a hit that opens fight 22: checks which closed fights remain
// and that each keeps its own numbers and profile.
TEST(FightResults, PlayerDetailFromTheHistory) {
    Meter meter;
    meter.apply(1, self_profile(self_id, "Eu", 5, 1000));
    double t = 100;
    // t runs 100, 120, ..., 500 and leaves the loop at 520; each fight has a cast 0.5 s before a
    // self hit worth the fight number, plus an ally hit of 1.
    for (int fight = 1; fight <= 21; ++fight, t += 20) {
        meter.apply(t - 0.5, cast(self_id, gladiator_skill));
        meter.apply(t, hit(self_id, monster_id, gladiator_skill, static_cast<std::uint32_t>(fight)));
        meter.apply(t, hit(ally_id, monster_id, 2'500'000, 1));
    }
    // This combat power arrives at 520, while fight 21 is still live.
    meter.apply(t, combat_power(9999));
    // Fight 21 runs; 1 to 20 are closed.
    EXPECT_TRUE(meter.player_detail(1u, self_id));  // fight 1 leaves when fight 21 closes
    // This hit at 520 opens fight 22 and closes fight 21.
    meter.apply(t, hit(self_id, monster_id, gladiator_skill, 5));
    ASSERT_EQ(meter.fight_id, 22u);
    // With fight 21 closed, fight 1 is gone, leaving fights 2 to 21; fight 99 never existed and
    // 4242 never hit.
    EXPECT_EQ(meter.player_detail(1u, self_id), std::nullopt);
    EXPECT_EQ(meter.player_detail(99u, self_id), std::nullopt);
    EXPECT_EQ(meter.player_detail(21u, 4242), std::nullopt);

    const auto detail = meter.player_detail(21u, self_id);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->damage, 21u);
    EXPECT_EQ(detail->hits, 1u);
    // The self hit of 21 out of the fight's 22 damage, the ally adding 1.
    EXPECT_DOUBLE_EQ(detail->share, 21.0 / 22.0);
    ASSERT_TRUE(detail->profile);
    EXPECT_EQ(detail->profile->combat_power, 1000u);  // as kept with the fight
    ASSERT_EQ(detail->casts.rows.size(), 1u);
    EXPECT_EQ(detail->casts.rows[0].damage, 21u);
    ASSERT_EQ(detail->skills.size(), 1u);
    EXPECT_DOUBLE_EQ(detail->skills[0].share, 1.0);

    const auto ally = meter.player_detail(21u, ally_id);
    ASSERT_TRUE(ally);
    EXPECT_EQ(ally->name, "#200");
    // The ally has no profile and no casts, and casts_cut stays false.
    EXPECT_FALSE(ally->profile);
    EXPECT_TRUE(ally->casts.rows.empty());
    EXPECT_FALSE(ally->casts.casts_cut);

    const auto live = meter.player_detail(std::nullopt, self_id);
    ASSERT_TRUE(live);
    // The live fight 22 holds only the hit of 5 at 520.
    EXPECT_EQ(live->damage, 5u);
}

}  // namespace
}  // namespace model
