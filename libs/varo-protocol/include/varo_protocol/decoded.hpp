// What each layout decoder reads from a payload. A Decoded value owns its
// texts and lists; publish_decoded turns it into game events. Fields that are
// read only to be tested are kept where they help diagnosis and tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "collector_messages/game_event.hpp"

namespace protocol {

struct Decoded {
    // Layout hit: a direct hit.
    struct Hit {
        std::uint32_t target = 0;
        std::uint32_t flags = 0;
        std::uint32_t flags2 = 0;
        std::uint32_t actor = 0;
        std::uint32_t skill = 0;
        std::uint8_t small_value = 0;
        std::uint8_t b1 = 0;  // only with flags & 0xF == 6
        std::uint8_t b2 = 0;
        std::uint32_t sequence = 0;
        std::uint32_t value5 = 0;
        std::uint32_t damage = 0;  // 0 when flags & 0xF == 0
        messages::HitExtras extras;
        std::optional<std::uint32_t> block;
        std::optional<std::uint32_t> tail;
        bool operator==(const Hit&) const = default;
    };
    // Layout dot: a damage-over-time message; only flags 10 and 11 carry a tick.
    struct Dot {
        struct Tick {
            std::uint32_t target = 0;
            std::uint32_t actor = 0;
            std::uint32_t skill = 0;
            std::uint32_t damage = 0;
            bool operator==(const Tick&) const = default;
        };
        std::optional<Tick> tick;
        bool operator==(const Dot&) const = default;
    };
    // Layout gauges: 1 to 8 gauge values of one entity, in payload order.
    struct Gauges {
        struct Gauge {
            std::uint8_t kind = 0;
            std::uint64_t value = 0;  // u32 values widened
            bool operator==(const Gauge&) const = default;
        };
        std::uint32_t entity = 0;
        std::uint8_t width_code = 0;
        std::uint8_t count = 0;
        std::array<Gauge, 8> items{};  // the first `count` are used

        std::span<const Gauge> gauges() const { return {items.data(), count}; }
        bool operator==(const Gauges& o) const {
            if (entity != o.entity || width_code != o.width_code || count != o.count) return false;
            for (std::size_t i = 0; i < count; ++i)
                if (!(items[i] == o.items[i])) return false;
            return true;
        }
    };
    struct Cast {
        std::uint32_t caster = 0;
        std::uint32_t skill = 0;
        bool operator==(const Cast&) const = default;
    };
    struct Death {
        std::uint32_t entity = 0;
        std::uint8_t small_value = 0;
        bool operator==(const Death&) const = default;
    };
    // Layout spawn: a monster or summon comes into view.
    struct Spawn {
        std::uint32_t entity = 0;
        std::uint32_t template_id = 0;
        std::uint32_t hp = 0;
        std::uint32_t extra = 0;
        std::optional<std::string> name;
        float x = 0, y = 0, z = 0, w = 0;
        std::uint16_t spawn_word = 0;
        std::optional<std::uint32_t> owner;  // the summoner
        bool operator==(const Spawn&) const = default;
    };
    // Layout character: the character block alone.
    struct Character {
        std::uint32_t entity = 0;
        std::optional<std::string> name;
        bool operator==(const Character&) const = default;
    };
    // Layout self_character: the user's own character and profile.
    struct SelfCharacter {
        std::uint32_t entity = 0;
        std::optional<std::string> name;
        std::uint16_t server = 0;
        std::uint32_t pc_id = 0;
        std::uint32_t level = 0;
        std::uint32_t item_points = 0;
        std::uint64_t combat_power = 0;
        bool operator==(const SelfCharacter&) const = default;
    };
    // Layout combat_power: the first of its two values.
    struct CombatPower {
        std::uint64_t value = 0;
        bool operator==(const CombatPower&) const = default;
    };
    // Layout player: another player in view.
    struct Player {
        std::uint32_t entity = 0;
        std::optional<std::string> name;
        std::uint32_t pc_id = 0;
        std::uint32_t level = 0;
        std::uint32_t item_points = 0;
        std::optional<std::uint64_t> combat_power;
        std::optional<messages::Vec3> position;
        bool operator==(const Player&) const = default;
    };
    struct Despawn {
        std::uint32_t entity = 0;
        bool operator==(const Despawn&) const = default;
    };
    // Layout move: an entity moved.
    struct Move {
        std::uint32_t entity = 0;
        float x = 0, y = 0, z = 0;
        bool operator==(const Move&) const = default;
    };
    // Layout buff: a buff was cast; it carries the caster's position.
    struct Buff {
        std::uint32_t first_entity = 0;
        std::uint32_t caster = 0;
        float x = 0, y = 0, z = 0;
        bool operator==(const Buff&) const = default;
    };
    // Layout object: an object in the world.
    struct Object {
        std::uint32_t entity = 0;
        std::uint32_t object_id = 0;
        float x = 0, y = 0, z = 0;
        bool operator==(const Object&) const = default;
    };
    struct GatherEnd {
        std::uint32_t object = 0;
        std::uint32_t gatherer = 0;
        bool operator==(const GatherEnd&) const = default;
    };
    // Layout zone: the user's entry point into a map.
    struct Zone {
        float x = 0, y = 0, z = 0;
        bool operator==(const Zone&) const = default;
    };
    // Layout pet_collection: the whole collection, pets sorted by id.
    struct PetCollection {
        std::optional<std::uint32_t> equipped;
        std::vector<messages::PetEntry> pets;
        bool operator==(const PetCollection&) const = default;
    };
    // Layout pet_souls: souls gained, in payload order.
    struct PetSouls {
        std::vector<messages::SoulGain> gains;
        bool operator==(const PetSouls&) const = default;
    };
    // Layouts pet_level and pet_obtained (level 1).
    struct PetLevel {
        std::uint32_t id = 0;
        std::uint8_t level = 0;
        bool operator==(const PetLevel&) const = default;
    };

    using Variant = std::variant<Hit, Dot, Gauges, Cast, Death, Spawn, Character, SelfCharacter, CombatPower, Player,
                                 Despawn, Move, Buff, Object, GatherEnd, Zone, PetCollection, PetSouls, PetLevel>;

    Variant value;

    Decoded() = default;
    // From any one of the variants, e.g. Decoded{Decoded::Death{5, 0}}.
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Decoded>>>
    Decoded(T&& v) : value(std::forward<T>(v)) {}

    template <class T>
    T* get_if() { return std::get_if<T>(&value); }
    template <class T>
    const T* get_if() const { return std::get_if<T>(&value); }
    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }

    bool operator==(const Decoded&) const = default;
};

}  // namespace protocol
