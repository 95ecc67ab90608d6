// Layout dispatch and conversion of decoded values into timed game events.
#include "varo_protocol/decode_payload.hpp"

#include <gtest/gtest.h>

#include "payload_builders.hpp"
#include "test_bytes.hpp"

namespace protocol {
namespace {

using messages::GameEvent;
using test::fails_with;
using test::hex;
using namespace testsupport;

// Layout names match exactly and case-sensitively. Empty, padded, upper-case, near-miss and
// newline-suffixed names each return a no_decoder error that carries the name back unchanged. Then
// "death" succeeds on the same three bytes, which shows the failure comes from the name alone.
TEST(DecodePayload, UnknownLayoutNamesReadNothing) {
    // Bytes that every decoder would reject or accept: the name alone decides.
    const auto bytes = hex("05 00 03");
    for (std::string_view name : {"", "Hit", "hit ", " hit", "DEATH", "pet", "characters", "self-character", "move\n"}) {
        auto r = decode_payload(name, 0x0101, bytes);
        ASSERT_FALSE(r.ok()) << name;
        const auto* nd = r.error().no_decoder();
        ASSERT_NE(nd, nullptr) << name;
        EXPECT_EQ(nd->layout, name);
    }
    EXPECT_TRUE(decode_payload("death", 0x0101, bytes).ok());
    // An enum value cast from 200 names no layout, and it also reports no decoder instead of
    // decoding.
    auto out_of_range = decode_payload(static_cast<Layout>(200), 0x0101, bytes);
    ASSERT_FALSE(out_of_range.ok());
    EXPECT_NE(out_of_range.error().no_decoder(), nullptr);
}

// expected_index is ordered by Layout position, not by variant position. pet_obtained and
// pet_level both expect index 18 because both decode into Decoded::PetLevel.
TEST(DecodePayload, EveryNameSelectsItsDecoder) {
    // Each sample decodes under its own name only as its own variant.
    const std::size_t expected_index[kLayoutCount] = {
        0 /*hit*/,         1 /*dot*/,         2 /*gauges*/,     3 /*cast*/,    4 /*death*/,
        5 /*spawn*/,       6 /*character*/,   8 /*combat_power*/, 9 /*player*/, 11 /*move*/,
        12 /*buff*/,       13 /*object*/,     14 /*gather_end*/, 16 /*pet_collection*/, 18 /*pet_obtained*/,
        7 /*self_character*/, 17 /*pet_souls*/, 18 /*pet_level*/, 15 /*zone*/,  10 /*despawn*/,
    };
    // Counts samples per layout, so the final loop fails if sample_payloads() leaves any layout
    // without a sample.
    std::array<int, kLayoutCount> seen{};
    for (const auto& s : sample_payloads()) {
        SCOPED_TRACE(s.label);
        // Goes through layout_name, so each layout's name must also lead back to that layout's
        // decoder.
        auto r = decode_payload(layout_name(s.layout), 0x0101, s.bytes);
        ASSERT_TRUE(r.ok()) << describe(r.error());
        EXPECT_EQ(r.value().value.index(), expected_index[static_cast<std::size_t>(s.layout)]);
        ++seen[static_cast<std::size_t>(s.layout)];
    }
    for (std::size_t i = 0; i < kLayoutCount; ++i) EXPECT_GT(seen[i], 0) << kLayoutNames[i];
}

// The error keeps the reason, the failing offset (2), the payload size (3) and the opcode.
// describe prints opcode 0xBEEF as "EF BE", low byte first.
TEST(DecodePayload, ErrorsCarryOpcodeAndSize) {
    auto r = decode_payload("death", 0xBEEF, hex("05 01 03"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (DecodeError{DecodeError::Field{"campo zero", 2, 3, 0xBEEF}}));
    EXPECT_EQ(describe(r.error()), "opcode EF BE: campo zero (byte 2 de 3)");
    // One byte cannot hold the two-byte lead of pet_obtained, so the truncation points at offset 0
    // of a 1-byte payload.
    EXPECT_TRUE(fails_with(decode_payload("pet_obtained", 1, hex("07")), "payload acabou antes do campo", 0, 1));
}

// Gives publish_decoded a fresh vector and a default time of 12.5, so a test can compare the whole
// output against expected events.
std::vector<TimedEvent> publish(std::string_view entry_id, Decoded d, double t = 12.5) {
    std::vector<TimedEvent> out;
    publish_decoded(entry_id, std::move(d), t, out);
    return out;
}

// is_self is set only for the exact entry id "Self". Case variants, prefixes, suffixes, a trailing
// space and the empty id still yield one Character event, but with is_self false.
TEST(PublishDecoded, SelfRuleForCharacters) {
    const Decoded named{Decoded::Character{7, "Aelin"}};
    const auto self = publish("Self", named);
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(self[0], (TimedEvent{12.5, {GameEvent::Character{7, "Aelin", true}}}));
    for (std::string_view id : {"self", "SELF", "Selfie", "Self ", "", "character", "PlayerSelf"}) {
        const auto other = publish(id, named);
        ASSERT_EQ(other.size(), 1u);
        const auto* character = other[0].event.get_if<GameEvent::Character>();
        ASSERT_NE(character, nullptr) << id << ": not a character event";
        EXPECT_FALSE(character->is_self) << id;
    }
}

// A Player value yields two events with the same time: a non-self Character built from its id and
// name, then the Player itself.
TEST(PublishDecoded, TwoEventValuesPutTheCharacterFirst) {
    Decoded::Player p{11, "Kae", 17, 62, 4100, 410000, messages::Vec3{1, 2, 3}};
    auto events = publish("Whatever", Decoded{p}, 3.25);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (TimedEvent{3.25, {GameEvent::Character{11, "Kae", false}}}));
    EXPECT_EQ(events[1], (TimedEvent{3.25, {GameEvent::Player{11, "Kae", 17, 62, 4100, 410000, messages::Vec3{1, 2, 3}}}}));

    // A missing name stays nullopt in both events instead of becoming an empty string.
    p.name.reset();
    events = publish("Self", Decoded{p});  // the entry id plays no part here
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, (GameEvent{GameEvent::Character{11, std::nullopt, false}}));
    const auto* player = events[1].event.get_if<GameEvent::Player>();
    ASSERT_NE(player, nullptr) << "the second event is not the player";
    EXPECT_FALSE(player->name.has_value());

    // SelfCharacter sets is_self from the variant itself, even with entry id "x", and is followed
    // by a SelfProfile event.
    events = publish("x", Decoded{Decoded::SelfCharacter{7, "Aelin", 2011, 9, 55, 3120, 182400}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, (GameEvent{GameEvent::Character{7, "Aelin", true}}));
    EXPECT_EQ(events[1].event, (GameEvent{GameEvent::SelfProfile{7, "Aelin", 2011, 9, 55, 3120, 182400}}));
}

// Only the first kind-0 item within count becomes an Hp event. items[0] has kind 2 and items[2] is
// a second kind-0 item, so the value comes from items[1], giving Hp{9, 200}.
TEST(PublishDecoded, GaugesAndDots) {
    Decoded::Gauges g;
    g.entity = 9;
    g.count = 3;
    g.items[0] = {2, 100};
    g.items[1] = {0, 200};
    g.items[2] = {0, 300};
    auto events = publish("x", Decoded{g});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, (GameEvent{GameEvent::Hp{9, 200}}));

    // With no kind-0 item among the counted ones, nothing is published.
    g.items[1].kind = 1;
    g.items[2].kind = 2;
    EXPECT_TRUE(publish("x", Decoded{g}).empty());
    // Items past the count are not gauges of the message.
    g.count = 1;
    g.items[1].kind = 0;
    EXPECT_TRUE(publish("x", Decoded{g}).empty());

    // A Dot without a tick publishes nothing. With a tick, the first two fields change places:
    // Tick{5, 10, …} becomes Dot{10, 5, …}.
    EXPECT_TRUE(publish("x", Decoded{Decoded::Dot{}}).empty());
    events = publish("x", Decoded{Decoded::Dot{Decoded::Dot::Tick{5, 10, 13040001, 250}}});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, (GameEvent{GameEvent::Dot{10, 5, 13040001, 250}}));
}

// Each remaining variant maps to exactly one event, often with fields dropped or reordered. Hit
// keeps eight of its fields, Spawn moves the name forward and drops two values, and both Move and
// Buff become Position. Buff takes its second field (7) as the entity.
TEST(PublishDecoded, FieldsOfTheOneEventValues) {
    struct Case {
        const char* what;
        Decoded decoded;
        GameEvent event;
    };
    const Case cases[] = {
        {"hit",
         Decoded{Decoded::Hit{5, 0x24, 0, 10, 11020001, 3, 0, 0, 7, 0, 1000, {1, 2}, std::nullopt, std::nullopt}},
         GameEvent{GameEvent::Hit{10, 5, 11020001, 1000, 3, 0x24, 0, {1, 2}}}},
        {"cast", Decoded{Decoded::Cast{10, 11020001}}, GameEvent{GameEvent::Cast{10, 11020001}}},
        {"death", Decoded{Decoded::Death{5, 3}}, GameEvent{GameEvent::Death{5, 3}}},
        {"spawn", Decoded{Decoded::Spawn{12530, 2100354, 100, 120, "Lobo", 1, 2, 3, 4, 0x0101, 0x1C07}},
         GameEvent{GameEvent::Spawn{12530, 2100354, "Lobo", 100, 120, 1, 2, 3, 0x1C07}}},
        {"combat_power", Decoded{Decoded::CombatPower{182400}}, GameEvent{GameEvent::CombatPower{182400}}},
        {"despawn", Decoded{Decoded::Despawn{300}}, GameEvent{GameEvent::Despawn{300}}},
        {"move", Decoded{Decoded::Move{7, 1, 2, 3}}, GameEvent{GameEvent::Position{7, 1, 2, 3}}},
        {"buff", Decoded{Decoded::Buff{5, 7, 1, 2, 3}}, GameEvent{GameEvent::Position{7, 1, 2, 3}}},
        {"object", Decoded{Decoded::Object{0x21, 4010023, 1, 2, 3}}, GameEvent{GameEvent::Object{0x21, 4010023, 1, 2, 3}}},
        {"gather_end", Decoded{Decoded::GatherEnd{0x21, 7}}, GameEvent{GameEvent::GatherEnd{0x21, 7}}},
        {"zone", Decoded{Decoded::Zone{1, 2, 3}}, GameEvent{GameEvent::Zone{1, 2, 3}}},
        {"pet_collection", Decoded{Decoded::PetCollection{std::nullopt, {{1200, 3, 0}, {1300, 0, 8}}}},
         GameEvent{GameEvent::PetCollection{std::nullopt, {{1200, 3, 0}, {1300, 0, 8}}}}},
        {"pet_souls", Decoded{Decoded::PetSouls{{{1204, 12}, {1204, 1}}}},
         GameEvent{GameEvent::PetSouls{{{1204, 12}, {1204, 1}}}}},
        {"pet_level", Decoded{Decoded::PetLevel{1311, 1}}, GameEvent{GameEvent::PetLevel{1311, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // cases is const while publish takes Decoded by value and moves from it, so each case gets
        // its own copy.
        Decoded copy = c.decoded;
        const auto events = publish("x", std::move(copy), 99.0);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], (TimedEvent{99.0, c.event}));
    }
}

// publish_decoded appends and never clears, so earlier events and their times stay in front.
TEST(PublishDecoded, AppendsAfterEarlierEvents) {
    std::vector<TimedEvent> out;
    publish_decoded("x", Decoded{Decoded::Despawn{1}}, 1.0, out);
    publish_decoded("x", Decoded{Decoded::Death{2, 0}}, 2.0, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].t, 1.0);
    EXPECT_EQ(out[1].t, 2.0);
}

}  // namespace
}  // namespace protocol
