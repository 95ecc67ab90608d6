/*
 * Checks that GameEvent::kind() numbers the variants in declaration order from zero, that
 * event_kind_name gives each its snake_case name and an empty string past the end, and that
 * accessors and equality work on the active alternative's fields.
 */
#include "collector_messages/game_event.hpp"

#include <gtest/gtest.h>

namespace messages {
namespace {

TEST(GameEvent, KindFollowsVariantOrderAndNames) {
    const GameEvent events[] = {
        {GameEvent::Hit{}},     {GameEvent::Death{}},       {GameEvent::Spawn{}},     {GameEvent::Character{}},
        {GameEvent::SelfProfile{}}, {GameEvent::CombatPower{}}, {GameEvent::Player{}}, {GameEvent::Position{}},
        {GameEvent::Despawn{}}, {GameEvent::Object{}},      {GameEvent::GatherEnd{}}, {GameEvent::Zone{}},
        {GameEvent::PetCollection{}}, {GameEvent::PetSouls{}}, {GameEvent::PetLevel{}}, {GameEvent::Dot{}},
        {GameEvent::Hp{}},      {GameEvent::Cast{}},
    };
    const char* names[] = {"hit",       "death",   "spawn",   "character",      "self_profile", "combat_power",
                           "player",    "position", "despawn", "object",        "gather_end",   "zone",
                           "pet_collection", "pet_souls", "pet_level", "dot",   "hp",           "cast"};
    ASSERT_EQ(std::size(events), kEventKindCount);
    for (std::size_t i = 0; i < kEventKindCount; ++i) {
        EXPECT_EQ(static_cast<std::size_t>(events[i].kind()), i);
        EXPECT_EQ(event_kind_name(events[i].kind()), names[i]);
    }
    // 18 is one past the eighteen listed kinds, the first value out of range.
    EXPECT_EQ(event_kind_name(static_cast<EventKind>(18)), "");
}

TEST(GameEvent, AccessorsAndEquality) {
    GameEvent a{GameEvent::Character{7, std::string("abc"), true}};
    ASSERT_TRUE(a.is<GameEvent::Character>());
    EXPECT_EQ(a.get_if<GameEvent::Character>()->name, "abc");
    EXPECT_EQ(a.get_if<GameEvent::Hit>(), nullptr);
    GameEvent b = a;
    EXPECT_EQ(a, b);
    // get_if gives a mutable pointer, so changing b after the copy shows that b holds its own data
    // and that equality compares fields.
    b.get_if<GameEvent::Character>()->is_self = false;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace messages
