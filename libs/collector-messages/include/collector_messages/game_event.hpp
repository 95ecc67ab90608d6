// The game events that the collector decodes and publishes: one variant per
// kind of game message meaning. The order of the alternatives is the wire
// order of the variant index, and each struct lists its fields in wire order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/small_vector.hpp"

namespace messages {

// Three coordinates in centimetres, in the game's world frame.
struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
    bool operator==(const Vec3&) const = default;
};

// One pet of the own character's collection.
struct PetEntry {
    std::uint32_t id = 0;      // pet id, 1001 to 1999
    std::uint8_t level = 0;    // 1 to 3 when obtained, 0 when the pet only has souls
    std::uint32_t souls = 0;   // souls collected towards the next level
    bool operator==(const PetEntry&) const = default;
};

// Souls gained for one pet.
struct SoulGain {
    std::uint32_t id = 0;      // pet id, 1001 to 1999
    std::uint32_t souls = 0;   // souls gained, 1 to 75
    bool operator==(const SoulGain&) const = default;
};

// Index of each variant on the wire; also the order of `GameEvent::Variant`.
enum class EventKind : std::uint8_t {
    hit = 0,
    death = 1,
    spawn = 2,
    character = 3,
    self_profile = 4,
    combat_power = 5,
    player = 6,
    position = 7,
    despawn = 8,
    object = 9,
    gather_end = 10,
    zone = 11,
    pet_collection = 12,
    pet_souls = 13,
    pet_level = 14,
    dot = 15,
    hp = 16,
    cast = 17,
};

inline constexpr std::size_t kEventKindCount = 18;

// The variant id ("hit", "self_profile", ...), also used for the collector's
// per-kind event counts. Empty for a value outside the enumeration.
std::string_view event_kind_name(EventKind kind);

// The variants of GameEvent, each with its fields in wire order. They are
// also reachable as GameEvent::Hit, GameEvent::Death, ...
// A hit's optional values: a few at most in practice, kept without an
// allocation up to four.
using HitExtras = support::SmallVector<std::uint32_t, 4>;

namespace event {

// One hit of a skill or attack.
struct Hit {
    std::uint32_t actor = 0;        // attacker
    std::uint32_t target = 0;       // entity hit
    std::uint32_t skill = 0;
    std::uint32_t damage = 0;       // 0 when the low four bits of `flags` are 0
    std::uint8_t small_value = 0;   // passed on as the message has it
    std::uint32_t flags = 0;        // low four bits: message form; 0x10/0x20/0x40: optional parts
    std::uint32_t flags2 = 0;       // second flag word
    HitExtras extras;               // the optional list (flags bit 0x20), else empty
    bool operator==(const Hit&) const = default;
};
struct Death {
    std::uint32_t entity = 0;
    std::uint8_t small_value = 0;
    bool operator==(const Death&) const = default;
};
// A monster, summon or other entity coming into view.
struct Spawn {
    std::uint32_t entity = 0;
    std::uint32_t template_id = 0;  // `template` on the wire: the monster catalog's key
    std::optional<std::string> name;
    std::uint32_t hp = 0;
    std::uint32_t extra = 0;        // the varint after the hit points (clients read it as the maximum)
    float x = 0;
    float y = 0;
    float z = 0;
    std::optional<std::uint32_t> owner;  // the summoner, when named
    bool operator==(const Spawn&) const = default;
};
// A character name becoming known.
struct Character {
    std::uint32_t entity = 0;
    std::optional<std::string> name;
    bool is_self = false;
    bool operator==(const Character&) const = default;
};
// The user's own character.
struct SelfProfile {
    std::uint32_t entity = 0;
    std::optional<std::string> name;
    std::uint16_t server = 0;
    std::uint32_t pc_id = 0;        // class code
    std::uint32_t level = 0;
    std::uint32_t item_points = 0;
    std::uint64_t combat_power = 0;
    bool operator==(const SelfProfile&) const = default;
};
// A new combat power of the own character.
struct CombatPower {
    std::uint64_t combat_power = 0;
    bool operator==(const CombatPower&) const = default;
};
// Another player character in view.
struct Player {
    std::uint32_t entity = 0;
    std::optional<std::string> name;
    std::uint32_t pc_id = 0;
    std::uint32_t level = 0;
    std::uint32_t item_points = 0;
    std::optional<std::uint64_t> combat_power;
    std::optional<Vec3> position;
    bool operator==(const Player&) const = default;
};
// An entity's new position.
struct Position {
    std::uint32_t entity = 0;
    float x = 0;
    float y = 0;
    float z = 0;
    bool operator==(const Position&) const = default;
};
struct Despawn {
    std::uint32_t entity = 0;
    bool operator==(const Despawn&) const = default;
};
// A world object (gatherable or other) in view.
struct Object {
    std::uint32_t entity = 0;       // this instance
    std::uint32_t object_id = 0;    // catalog id
    float x = 0;
    float y = 0;
    float z = 0;
    bool operator==(const Object&) const = default;
};
struct GatherEnd {
    std::uint32_t object = 0;       // entity id of the gathered object
    std::uint32_t gatherer = 0;
    bool operator==(const GatherEnd&) const = default;
};
// Entry into a map, with the entry position.
struct Zone {
    float x = 0;
    float y = 0;
    float z = 0;
    bool operator==(const Zone&) const = default;
};
// The own character's whole pet collection.
struct PetCollection {
    std::optional<std::uint32_t> equipped;
    std::vector<PetEntry> pets;
    bool operator==(const PetCollection&) const = default;
};
struct PetSouls {
    std::vector<SoulGain> gains;
    bool operator==(const PetSouls&) const = default;
};
// A pet reaching a level or being obtained.
struct PetLevel {
    std::uint32_t id = 0;
    std::uint8_t level = 0;
    bool operator==(const PetLevel&) const = default;
};
// One tick of damage over time.
struct Dot {
    std::uint32_t actor = 0;
    std::uint32_t target = 0;
    std::uint32_t skill = 0;
    std::uint32_t damage = 0;
    bool operator==(const Dot&) const = default;
};
// Hit points from a gauge message.
struct Hp {
    std::uint32_t entity = 0;
    std::uint64_t hp = 0;
    bool operator==(const Hp&) const = default;
};
struct Cast {
    std::uint32_t caster = 0;
    std::uint32_t skill = 0;
    bool operator==(const Cast&) const = default;
};

}  // namespace event

struct GameEvent {
    using Hit = event::Hit;
    using Death = event::Death;
    using Spawn = event::Spawn;
    using Character = event::Character;
    using SelfProfile = event::SelfProfile;
    using CombatPower = event::CombatPower;
    using Player = event::Player;
    using Position = event::Position;
    using Despawn = event::Despawn;
    using Object = event::Object;
    using GatherEnd = event::GatherEnd;
    using Zone = event::Zone;
    using PetCollection = event::PetCollection;
    using PetSouls = event::PetSouls;
    using PetLevel = event::PetLevel;
    using Dot = event::Dot;
    using Hp = event::Hp;
    using Cast = event::Cast;

    using Variant = std::variant<Hit, Death, Spawn, Character, SelfProfile, CombatPower, Player, Position,
                                 Despawn, Object, GatherEnd, Zone, PetCollection, PetSouls, PetLevel, Dot, Hp,
                                 Cast>;

    Variant value;

    EventKind kind() const { return static_cast<EventKind>(value.index()); }

    template <class T>
    T* get_if() { return std::get_if<T>(&value); }
    template <class T>
    const T* get_if() const { return std::get_if<T>(&value); }
    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }

    bool operator==(const GameEvent&) const = default;
};

static_assert(std::variant_size_v<GameEvent::Variant> == kEventKindCount);

}  // namespace messages
