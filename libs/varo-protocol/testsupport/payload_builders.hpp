// Payload builders: the inverse of each layout decoder, for tests, the
// traffic generator, benchmarks and the fuzz corpus.
//
// Every builder is a plain struct of the payload's fields with defaults that
// form a valid, realistic payload, and three members:
//   layout      the Layout whose decoder reads it;
//   build()     the payload bytes (without the opcode);
//   expected()  the Decoded value decode_payload gives for those bytes.
// The optional parts of a layout are switched by the same fields that switch
// them in the game's message (flag words, name flags, width codes, ...), or by
// a std::optional field where the message has no switch of its own.
//
// build() writes exactly what the fields say, so fields outside the accepted
// ranges give payloads that decoders must reject (handy for failure tests);
// expected() is then meaningless. Builders place their filler bytes so that
// they form no anchor of their own (no run of FF bytes, no second marker, no
// earlier timestamp), but some field values are anchors by themselves (a
// combat power whose bytes spell F4 CB 1F, a player position that also reads
// as one a byte further): round_trips(p) tells whether a payload decodes back
// to expected(); generators of random payloads should check it and draw again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "collector_messages/game_event.hpp"
#include "varo_protocol/decode_payload.hpp"
#include "varo_protocol/decoded.hpp"
#include "varo_protocol/layout.hpp"

namespace protocol::testsupport {

using Payload = std::vector<std::uint8_t>;

// ---- combat ----

// A direct hit. flags & 0xF is the form (0: no damage; 4: damage; 6: damage
// and the bytes b1, b2); flags & 0x20 writes `extras`; flags & 0x40 or
// flags2 & 1 writes the marker-01 block; flags2 & 4, or flags & flags2 & 0x10,
// writes `tail`; (flags & 0x1F) == 0x14 writes one extra byte before extras.
struct HitPayload {
    static constexpr Layout layout = Layout::hit;
    std::uint32_t target = 0x2A31;
    std::uint32_t flags = 4;
    std::uint32_t flags2 = 0;
    std::uint32_t actor = 0x1C07;
    std::uint32_t skill = 11020001;
    std::uint8_t small_value = 1;
    std::uint8_t b1 = 0;
    std::uint8_t b2 = 0;
    std::uint32_t sequence = 7;  // the trailer repeats its low byte
    std::uint32_t value5 = 0;
    std::uint32_t damage = 1520;
    std::vector<std::uint32_t> extras{};
    std::uint32_t block = 0;
    std::uint32_t tail = 0;

    Payload build() const;
    Decoded::Hit expected() const;
};

// A damage-over-time message. Flags 10 and 11 carry a tick (11 with both
// amounts; the damage is amount2); the tick-less forms (0, 1, 2, 8, 9, 12, 48,
// 56) are followed by `rest`, which the decoder ignores.
struct DotPayload {
    static constexpr Layout layout = Layout::dot;
    std::uint32_t target = 0x2A31;
    std::uint32_t flags = 10;
    std::uint32_t actor = 0x1C07;
    std::uint32_t unknown_varint = 3;
    std::uint32_t unknown_u32 = 0;
    std::uint32_t amount = 240;
    std::uint32_t amount2 = 250;
    std::uint32_t skill = 13040001;
    std::vector<std::uint8_t> rest{};  // only for forms without a tick

    Payload build() const;
    Decoded::Dot expected() const;
};

// Gauge values of one entity: width code 1 (u32 values), 2 (u64) or 3 (u32
// values and 10 further bytes).
struct GaugesPayload {
    static constexpr Layout layout = Layout::gauges;
    std::uint32_t entity = 0x2A31;
    std::uint8_t width_code = 2;
    std::vector<Decoded::Gauges::Gauge> gauges{{0, 48210}, {1, 1200}};
    std::uint8_t count_override = 0;  // when non-zero, written instead of gauges.size()

    Payload build() const;
    Decoded::Gauges expected() const;
};

// A skill cast. option bits 4 and 8 add one varint each; mode 2 adds 12
// bytes; count 1 adds one varint.
struct CastPayload {
    static constexpr Layout layout = Layout::cast;
    std::uint32_t caster = 0x1C07;
    std::uint8_t option = 0;
    std::uint32_t skill = 11020001;
    std::uint8_t mode = 0;
    std::uint32_t count = 0;

    Payload build() const;
    Decoded::Cast expected() const;
};

struct DeathPayload {
    static constexpr Layout layout = Layout::death;
    std::uint32_t entity = 0x2A31;
    std::uint32_t zero = 0;  // must be 0
    std::uint32_t small_value = 1;

    Payload build() const;
    Decoded::Death expected() const;
};

// ---- characters ----

// How a spawn's tail names the summoner.
enum class OwnerEncoding : std::uint8_t {
    varint,         // FF x8, 8 bytes, varint(owner), padding without a pattern
    pattern_070201, // FF x8, 8 bytes, varint(0), 14 bytes, 07 02 01, u32 owner
    pattern_070206,
    pattern_0801,
    pattern_0901,
};

// A monster or summon comes into view. `name` present sets name-flags bit 0;
// spawn_flags & 8 writes 12 more bytes before the HP marker; `owner` present
// writes the owner structure after `tail_lead` filler bytes.
struct SpawnPayload {
    static constexpr Layout layout = Layout::spawn;
    std::uint32_t entity = 0x30F2;
    std::uint16_t spawn_word = 0x0101;
    std::optional<std::string> name{};
    std::uint32_t template_id = 2100354;
    std::uint8_t spawn_flags = 0;
    float x = 12050.5f, y = -8820.25f, z = 310.0f, w = 1.5f;
    std::uint32_t hp = 5400;
    std::uint32_t extra = 5400;
    std::optional<std::uint32_t> owner{};
    OwnerEncoding owner_encoding = OwnerEncoding::varint;
    std::size_t tail_lead = 6;   // filler before the owner structure
    std::size_t tail_trail = 4;  // filler after it (or after the lead)

    Payload build() const;
    Decoded::Spawn expected() const;
};

// Layout character: the character block and `trailing` ignored bytes.
struct CharacterPayload {
    static constexpr Layout layout = Layout::character;
    std::uint32_t entity = 0x1C07;
    std::optional<std::string> name = std::string("Aelin");
    std::size_t trailing = 10;

    Payload build() const;
    Decoded::Character expected() const;
};

// The user's own character. The tail holds `tail_lead` filler bytes, then the
// combat power structure (u64, 8 bytes, two attribute blocks), then, when
// `trailer_items` is set, a count byte and that many 8-byte items.
struct SelfCharacterPayload {
    static constexpr Layout layout = Layout::self_character;
    std::uint32_t entity = 0x1C07;
    std::optional<std::string> name = std::string("Aelin");
    std::uint16_t server = 2011;
    std::uint32_t pc_id = 9;
    std::int32_t level = 55;
    std::uint32_t item_points = 3120;
    std::uint64_t combat_power = 182'400;
    std::size_t tail_lead = 24;
    std::optional<std::uint8_t> trailer_items = 2;  // at most 32 to be found

    Payload build() const;
    Decoded::SelfCharacter expected() const;
};

struct CombatPowerPayload {
    static constexpr Layout layout = Layout::combat_power;
    std::uint64_t value = 182'400;
    std::uint64_t second = 181'900;

    Payload build() const;
    Decoded::CombatPower expected() const;
};

// How a player's tail shows the combat power after F4 CB 1F.
enum class PlayerPowerForm : std::uint8_t {
    region17,     // 17 bytes, value at 8
    region18_at8, // 18 bytes, value at 8 (the u64 at 9 must not be acceptable too)
    region18_at9, // 18 bytes, value at 9
};

// Another player in view. The tail (after pc_id) holds `position_offset`
// (4 or 5) lead bytes, the position (12 zero bytes when absent), `tail_gap`
// filler bytes, the level marker 48 F4 FF FF with level, four zeros and item
// points, then, when combat_power is set, F4 CB 1F and its region.
struct PlayerPayload {
    static constexpr Layout layout = Layout::player;
    std::uint32_t entity = 0x2B40;
    std::optional<std::string> name = std::string("Kaedric");
    std::uint32_t pc_id = 17;
    std::uint32_t level = 62;
    std::uint32_t item_points = 4100;
    std::optional<std::uint64_t> combat_power = 410'000;
    PlayerPowerForm power_form = PlayerPowerForm::region17;
    std::optional<messages::Vec3> position = messages::Vec3{10240.0f, -7750.5f, 122.0f};
    std::size_t position_offset = 5;
    std::size_t tail_gap = 20;
    std::size_t power_gap = 6;  // filler between the level fields and F4 CB 1F

    Payload build() const;
    Decoded::Player expected() const;
};

struct DespawnPayload {
    static constexpr Layout layout = Layout::despawn;
    std::uint32_t entity = 0x30F2;
    std::uint8_t reason = 1;

    Payload build() const;
    Decoded::Despawn expected() const;
};

// ---- pets ----

// The body shared by pet_level and pet_obtained.
struct PetBody {
    std::uint32_t id = 1204;
    std::uint32_t level = 2;
    std::uint8_t type_level = 3;
    std::uint32_t kind = 4;
    std::uint32_t unknown = 0x01020304;
    std::uint32_t zeros = 0;  // must be 0
};

struct PetLevelPayload {
    static constexpr Layout layout = Layout::pet_level;
    std::uint8_t first = 0;   // must be 0
    std::uint8_t second = 0;  // must be 0
    PetBody body;

    Payload build() const;
    Decoded::PetLevel expected() const;
};

// A new pet: two ignored bytes, then the body (its level must be 1).
struct PetObtainedPayload {
    static constexpr Layout layout = Layout::pet_obtained;
    std::uint16_t lead = 0xFFFF;
    PetBody body{.id = 1311, .level = 1};

    Payload build() const;
    Decoded::PetLevel expected() const;  // level 1
};

struct PetSoulsPayload {
    static constexpr Layout layout = Layout::pet_souls;
    std::vector<messages::SoulGain> gains{{1204, 12}, {1311, 3}};

    Payload build() const;
    Decoded::PetSouls expected() const;
};

// The whole collection: obtained pets (id written twice, then the level),
// soul counts (for obtained pets or pets not yet obtained), `kinds` kind
// entries numbered 1, 2, ..., and `trailing` ignored bytes.
struct PetCollectionPayload {
    struct Obtained {
        std::uint32_t id = 0;
        std::uint32_t level = 1;
    };
    static constexpr Layout layout = Layout::pet_collection;
    std::uint32_t equipped = 1204;  // 0: none
    std::vector<Obtained> obtained{{1204, 2}, {1311, 1}, {1050, 3}};
    std::vector<messages::SoulGain> souls{{1204, 40}, {1502, 8}};
    std::uint8_t kinds = 8;
    std::size_t trailing = 0;

    Payload build() const;
    Decoded::PetCollection expected() const;
};

// ---- world ----

// An entity moved. The body starts with `move_flags`; the position follows
// after s = (c & 1) + (c == 0 ? 1 : (c >> 3) & 1) filler bytes; `trailing`
// bytes follow it.
struct MovePayload {
    static constexpr Layout layout = Layout::move;
    std::uint32_t entity = 0x1C07;
    std::uint8_t move_flags = 0x09;
    float x = 10240.0f, y = -7750.5f, z = 122.0f;
    std::size_t trailing = 6;

    Payload build() const;
    Decoded::Move expected() const;
};

// A buff with its caster's position: first entity, `lead` filler bytes, the
// millisecond timestamp, the caster varint, `gap` (2 or 6) filler bytes and
// the position.
struct BuffPayload {
    static constexpr Layout layout = Layout::buff;
    std::uint32_t first_entity = 0x2A31;
    std::size_t lead = 9;
    std::uint64_t timestamp_ms = 1'765'000'000'000;
    std::uint32_t caster = 0x1C07;
    std::size_t gap = 2;
    float x = 10240.0f, y = -7750.5f, z = 122.0f;

    Payload build() const;
    Decoded::Buff expected() const;
};

// An object in the world: entity, 2 bytes, object_id, then the block: the
// position, 8 bytes, the mark (1..=15) and 01, one byte, the millisecond
// timestamp and `trailing` ignored bytes.
struct ObjectPayload {
    static constexpr Layout layout = Layout::object;
    std::uint32_t entity = 0x4410;
    std::uint32_t object_id = 4010023;
    float x = 10240.0f, y = -7750.5f, z = 122.0f;
    std::uint8_t mark = 3;
    std::uint64_t timestamp_ms = 1'765'000'000'000;
    std::size_t trailing = 5;

    Payload build() const;
    Decoded::Object expected() const;
};

struct GatherEndPayload {
    static constexpr Layout layout = Layout::gather_end;
    std::uint32_t object = 0x4410;
    std::uint32_t gatherer = 0x1C07;
    std::uint8_t unknown = 2;

    Payload build() const;
    Decoded::GatherEnd expected() const;
};

// Entry into a map: six zero bytes, the position, six ignored bytes.
struct ZonePayload {
    static constexpr Layout layout = Layout::zone;
    float x = 10240.0f, y = -7750.5f, z = 122.0f;
    std::uint8_t ignored = 0x5A;

    Payload build() const;
    Decoded::Zone expected() const;
};

// decode_payload(p.layout, opcode, p.build()) succeeds with p.expected().
template <class P>
bool round_trips(const P& p, std::uint16_t opcode = 0x0101) {
    const Payload bytes = p.build();
    auto r = decode_payload(P::layout, opcode, bytes);
    return r.ok() && r.value() == Decoded{p.expected()};
}

// One realistic payload of a layout, for corpora, benchmarks and generators.
struct SamplePayload {
    Layout layout;
    std::string label;  // e.g. "hit-extras"
    Payload bytes;
};

// A few valid payloads of every layout, covering each optional branch.
std::vector<SamplePayload> sample_payloads();

}  // namespace protocol::testsupport
