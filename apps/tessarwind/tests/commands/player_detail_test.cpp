/*
 * Tests player_detail_view, which builds one actor's breakdown of a fight from a LiveState, and
 * player_detail_json, which turns that breakdown into text. Each test first feeds collector
 * messages through apply_message: a self profile, a spawned target and hits. It then asks for
 * actor 100 either in the fight in progress (std::nullopt) or in a closed fight by its id. The
 * checks cover class naming, the cases that give no detail, skill labels, and how casts account
 * for part of the damage.
 */
#include <gtest/gtest.h>

#include "core/player_detail.hpp"
#include "events.hpp"
#include "varo_model/catalog_skills.hpp"

namespace tessarwind {
namespace {

using namespace tessarwind::testing;

// Every message in these tests is applied at this one instant; the doubles given to ev are the
// events' own times.
const model::Instant kT0 = model::Instant{} + std::chrono::hours(10);

// A fight of the own character (class code `cls`) against a wolf.
LiveState fight(std::uint32_t cls, std::uint32_t skill = 25010000) {
    // Built from text rather than a PetStore, so this state has no pet store; pets play no part in
    // these tests.
    LiveState live(std::string("sem catálogo"));
    live.apply_message(ev(1000, self_profile(100, "Aurelina", cls)), kT0);
    live.apply_message(ev(1000, spawn(500, 2000931)), kT0);
    // The two hits (1000 at t=1000, 500 at t=1002) give the totals checked later: damage 1500 over
    // 2 hits.
    live.apply_message(ev(1000, hit(100, 500, skill, 1000)), kT0);
    live.apply_message(ev(1002, hit(100, 500, skill, 500)), kT0);
    return live;
}

// Codes 5 to 36 get a name and the codes just outside, 4 and 37, get none. Level 50, combat power
// 5000 and item points 300 come from self_profile's builder whatever the class.
TEST(PlayerDetail, ClassOnlyForValidClassCodes) {
    const struct {
        std::uint32_t code;
        std::optional<std::string> name;
    } cases[] = {{4, std::nullopt}, {37, std::nullopt}, {5, "Gladiador"}, {36, "Encantador"}, {10, "Templário"}};
    for (const auto& c : cases) {
        LiveState live = fight(c.code);
        auto d = player_detail_view(live, std::nullopt, 100);
        ASSERT_TRUE(d) << c.code;
        EXPECT_EQ(d->class_name, c.name) << c.code;
        EXPECT_EQ(d->level, 50u);
        EXPECT_EQ(d->combat_power, 5000u);
        EXPECT_EQ(d->item_points, 300u);
    }
    // In English the class is translated.
    LiveState live = fight(36);
    // The language is changed after the events are applied, yet the name still changes, so it is
    // looked up when the view is built.
    live.set_language(model::lang_en);
    auto d = player_detail_view(live, std::nullopt, 100);
    ASSERT_TRUE(d && d->class_name);
    EXPECT_NE(*d->class_name, "Encantador");
}

TEST(PlayerDetail, NothingToShowIsNull) {
    LiveState live = fight(25);
    // Actor 999 never appears in the fight, so it has no row.
    EXPECT_FALSE(player_detail_view(live, std::nullopt, 999));       // no row
    EXPECT_FALSE(player_detail_view(live, 12345, 100));              // no such fight
    // After end_fight nothing is in progress, but the same fight can still be reached through its
    // history id.
    live.meter.end_fight();
    EXPECT_FALSE(player_detail_view(live, std::nullopt, 100));       // no fight in progress
    ASSERT_EQ(live.meter.history.size(), 1u);
    EXPECT_TRUE(player_detail_view(live, live.meter.history.front().fight_id, 100));
    // An absent detail is written as the JSON literal null, not as an empty object.
    EXPECT_EQ(player_detail_json(std::nullopt), "null");
}

TEST(PlayerDetail, LabelsCastsAndUnexplainedDamage) {
    // A skill neither the catalog nor the special names know.
    LiveState live = fight(25, 99990000);
    auto d = player_detail_view(live, std::nullopt, 100);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->skills.size(), 1u);
    EXPECT_EQ(d->skills[0].id, 99990000u);
    EXPECT_FALSE(d->skills[0].name);
    EXPECT_FALSE(d->skills[0].source);
    EXPECT_FALSE(d->skills[0].icon);
    EXPECT_TRUE(d->casts.empty());
    EXPECT_FALSE(d->casts_cut);
    // With no casts, damage_without_cast leaves the whole 1500 unexplained.
    EXPECT_EQ(d->without_cast, d->damage);  // no casts: all of it
    EXPECT_EQ(d->damage, 1500u);
    EXPECT_EQ(d->hits, 2u);

    const std::string json = player_detail_json(d);
    // Class code 25 reads "Mago" in the default language.
    EXPECT_EQ(json.substr(0, 60), R"({"actor":100,"name":"Aurelina","isSelf":true,"class":"Mago",)");
    // share is 1.0 because the only skill carries all of the damage.
    EXPECT_NE(json.find(R"("skills":[{"id":99990000,"name":null,"source":null,"icon":null,"damage":1500,"hits":2,"share":1.0}],"casts":[],"castsCut":false,"withoutCast":1500})"),
              std::string::npos)
        << json;

    // A catalog skill gets its name and icon.
    const auto& skills = model::skill_catalog();
    ASSERT_FALSE(skills.empty());
    // Takes whichever id the catalog yields first, so the test does not depend on any particular
    // skill.
    const std::uint32_t known = skills.begin()->first;
    LiveState named = fight(25, known);
    auto n = player_detail_view(named, std::nullopt, 100);
    ASSERT_TRUE(n);
    ASSERT_FALSE(n->skills.empty());
    EXPECT_TRUE(n->skills[0].name);
    EXPECT_TRUE(n->skills[0].icon);
}

TEST(PlayerDetail, CastsExplainPartOfTheDamage) {
    LiveState live(std::string("sem catálogo"));
    live.apply_message(ev(1000, self_profile(100, "Aurelina", 25)), kT0);
    live.apply_message(ev(1000, spawn(500, 2000931)), kT0);
    // A Mago's skill (millions 15) cast, then its hit; another skill hits without a cast.
    live.apply_message(ev(1000, GameEvent::Cast{100, 15010000}), kT0);
    // The hit 0.1 s after the Cast of the same skill is tied to that cast; the 400 from skill
    // 15020000 has no cast and stays unexplained.
    live.apply_message(ev(1000.1, hit(100, 500, 15010000, 1000)), kT0);
    live.apply_message(ev(1001, hit(100, 500, 15020000, 400)), kT0);
    auto d = player_detail_view(live, std::nullopt, 100);
    ASSERT_TRUE(d);
    ASSERT_FALSE(d->casts.empty());
    EXPECT_EQ(d->casts[0].id, 15010000u);
    EXPECT_EQ(d->without_cast, damage_without_cast(d->damage, d->casts));
    EXPECT_LT(d->without_cast, d->damage);

    const struct {
        std::uint64_t damage;
        std::vector<std::uint64_t> casts;
        std::uint64_t left;
    } cases[] = {{100, {}, 100}, {100, {30, 20}, 50}, {100, {50, 50}, 0}, {100, {80, 80}, 0}, {0, {1}, 0}};
    for (const auto& c : cases) {
        std::vector<CastView> casts;
        // The other fields are the same in every case, so only each cast's damage varies.
        for (auto dmg : c.casts) casts.push_back({0.0, 1, std::nullopt, std::nullopt, 1, dmg});
        EXPECT_EQ(damage_without_cast(c.damage, casts), c.left);
    }
}

}  // namespace
}  // namespace tessarwind
