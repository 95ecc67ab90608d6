/*
 * Writes the bytes of each payload struct by chaining PayloadWriter calls, and builds the Decoded
 * value the decoder should return from the same fields. Each build() and expected() pair tests the
 * same flag conditions, so a branch added to one must be mirrored in the other or round_trips
 * stops holding. Three local helpers write pieces that several layouts share. sample_payloads runs
 * each builder once with its defaults and once with overrides that switch on optional branches,
 * and labels the bytes it gets.
 */
#include "payload_builders.hpp"

#include <algorithm>

#include "payload_writer.hpp"

namespace protocol::testsupport {

namespace {

// Three little-endian f32 values, x then y then z, 12 bytes in all; move, buff, object, zone and
// player use it.
void write_position(PayloadWriter& w, float x, float y, float z) { w.f32(x).f32(y).f32(z); }

// Shared by character, self-character and player: the entity varint, a fixed u32 of 1, then a
// name-flag byte; the length-prefixed name follows only when present, so an unnamed block ends at
// the 00 flag.
void write_character_block(PayloadWriter& w, std::uint32_t entity, const std::optional<std::string>& name) {
    w.varint(entity).u32(0x00000001).u8(name ? 1 : 0);
    if (name) w.name(*name);
}

// Each field is a u32 except type_level, which is one byte, so the body is always 21 bytes long.
void write_pet_body(PayloadWriter& w, const PetBody& b) {
    w.u32(b.id).u32(b.level).u8(b.type_level).u32(b.kind).u32(b.unknown).u32(b.zeros);
}

}  // namespace

// ---- combat ----

Payload HitPayload::build() const {
    PayloadWriter w;
    // The form is the low nibble of flags; for example, flags 0x34 gives form 4, and the same
    // value also switches on extras (0x20) and the 0x14 byte.
    const std::uint32_t form = flags & 0xF;
    w.varint(target).varint(flags).varint(flags2).varint(actor).u32(skill).u8(0).varint(small_value);
    // Only form 6 carries b1, a zero byte, and b2.
    if (form == 6) w.u8(b1).u8(0).u8(b2);
    w.zeros(4).u32(sequence).varint(value5);
    // Damage is written only for forms 4 and 6.
    if (form == 4 || form == 6) w.varint(damage);
    // For flags 0x34, 0x34 & 0x1F is 0x14, so one zero byte goes in before the extras count; the
    // sample "hit-extras-skip" uses this.
    if ((flags & 0x1F) == 0x14) w.u8(0);
    if (flags & 0x20) {
        // The count varint comes first, then one varint per value, so 70000 takes three bytes.
        w.varint(static_cast<std::uint32_t>(extras.size()));
        for (auto e : extras) w.varint(e);
    }
    // The block is a marker byte 01 followed by a u32; flags 0x40 or bit 0 of flags2 writes it.
    if ((flags2 & 1) || (flags & 0x40)) w.u8(1).u32(block);
    // The trailer repeats only the low byte of sequence: sequence 7 gives 07 00, and 0x107 would
    // give the same bytes.
    w.u8(static_cast<std::uint8_t>(sequence)).u8(0);
    // The tail is written when flags2 has bit 4, or when both words share bit 0x10; for flags 0x54
    // and flags2 0x15 both hold.
    if ((flags2 & 4) || ((flags & flags2) & 0x10)) w.varint(tail);
    return w.take();
}

Decoded::Hit HitPayload::expected() const {
    const std::uint32_t form = flags & 0xF;
    Decoded::Hit h;
    h.target = target;
    h.flags = flags;
    h.flags2 = flags2;
    h.actor = actor;
    h.skill = skill;
    h.small_value = small_value;
    if (form == 6) {
        h.b1 = b1;
        h.b2 = b2;
    }
    h.sequence = sequence;
    h.value5 = value5;
    // Form 0 writes no damage, so the decoder is expected to report 0 for it.
    h.damage = form == 0 ? 0 : damage;
    if (flags & 0x20) h.extras = extras;
    if ((flags2 & 1) || (flags & 0x40)) h.block = block;
    if ((flags2 & 4) || ((flags & flags2) & 0x10)) h.tail = tail;
    return h;
}

Payload DotPayload::build() const {
    PayloadWriter w;
    w.varint(target).varint(flags).varint(actor);
    // Only flags 10 and 11 carry a tick; any other value writes `rest` verbatim after the actor.
    if (flags == 10 || flags == 11) {
        w.varint(unknown_varint).u32(unknown_u32).varint(amount);
        if (flags == 11) w.varint(amount2);
        w.u32(skill);
    } else {
        w.bytes(rest);
    }
    return w.take();
}

Decoded::Dot DotPayload::expected() const {
    Decoded::Dot d;
    // For flags 11 the tick reports amount2 (250 by default) rather than amount; every other flag
    // value leaves the tick empty.
    if (flags == 10 || flags == 11) d.tick = Decoded::Dot::Tick{target, actor, skill, flags == 11 ? amount2 : amount};
    return d;
}

Payload GaugesPayload::build() const {
    PayloadWriter w;
    // The count byte is count_override when it is non-zero, so a test can state a count that
    // differs from the entries actually written.
    w.varint(entity).u8(width_code).u8(count_override ? count_override : static_cast<std::uint8_t>(gauges.size()));
    for (const auto& g : gauges) {
        w.u8(g.kind);
        // Width code 2 writes u64 values; every other code writes only the low 32 bits.
        if (width_code == 2) w.u64(g.value);
        else w.u32(static_cast<std::uint32_t>(g.value));
    }
    if (width_code == 3) w.zeros(10);
    return w.take();
}

Decoded::Gauges GaugesPayload::expected() const {
    Decoded::Gauges g;
    g.entity = entity;
    g.width_code = width_code;
    // The count is clamped to the capacity of g.items, so gauges past it are still written by
    // build() but are missing from the expectation.
    g.count = static_cast<std::uint8_t>(std::min<std::size_t>(gauges.size(), g.items.size()));
    for (std::size_t i = 0; i < g.count; ++i) {
        g.items[i] = gauges[i];
        // Values are narrowed to 32 bits just as build() writes them for widths other than 2.
        if (width_code != 2) g.items[i].value = static_cast<std::uint32_t>(gauges[i].value);
    }
    return g;
}

Payload CastPayload::build() const {
    PayloadWriter w;
    // After the option byte and skill come a zero byte, mode, and a varint 1.
    w.varint(caster).u8(option).u32(skill).u8(0).u8(mode).varint(1);
    // Mode 2 inserts 12 zero bytes before the fixed 7 zero bytes and count.
    if (mode == 2) w.zeros(12);
    w.zeros(7).varint(count);
    // The optional varints have fixed contents, because the decoder reports only caster and skill.
    if (count == 1) w.varint(0x2A31);
    if (option & 4) w.varint(5);
    if (option & 8) w.varint(6);
    return w.take();
}

Decoded::Cast CastPayload::expected() const { return {caster, skill}; }

Payload DeathPayload::build() const {
    PayloadWriter w;
    w.varint(entity).varint(zero).varint(small_value);
    return w.take();
}

// The decoder keeps only the low byte of small_value.
Decoded::Death DeathPayload::expected() const { return {entity, static_cast<std::uint8_t>(small_value)}; }

// ---- characters ----

Payload SpawnPayload::build() const {
    PayloadWriter out;
    // Here the name flag is a varint, not the byte used by the character block.
    out.varint(entity).u16(spawn_word).varint(name ? 1 : 0);
    if (name) out.name(*name);
    // After template_id and spawn_flags come a fixed byte 2 and four floats: x, y, z and w.
    out.u32(template_id).u8(spawn_flags).u8(2).f32(x).f32(y).f32(z).f32(this->w);
    out.zeros(2);
    // spawn_flags bit 8 adds 12 zero bytes before the 01 marker that precedes hp.
    if (spawn_flags & 8) out.zeros(12);
    out.u8(1).varint(hp).varint(extra);
    out.zeros(tail_lead);
    if (owner) {
        // Eight FF bytes and eight zeros open the owner structure in every encoding.
        out.fill(8, 0xFF).zeros(8);
        switch (owner_encoding) {
            case OwnerEncoding::varint: out.varint(*owner); break;
            // The pattern encodings write varint 0, 14 zeros, and a two- or three-byte pattern,
            // then the owner as a fixed u32 rather than a varint.
            case OwnerEncoding::pattern_070201: out.varint(0).zeros(14).u8(7).u8(2).u8(1).u32(*owner); break;
            case OwnerEncoding::pattern_070206: out.varint(0).zeros(14).u8(7).u8(2).u8(6).u32(*owner); break;
            case OwnerEncoding::pattern_0801: out.varint(0).zeros(14).u8(8).u8(1).u32(*owner); break;
            case OwnerEncoding::pattern_0901: out.varint(0).zeros(14).u8(9).u8(1).u32(*owner); break;
        }
    }
    // When there is no owner, the trailing filler directly follows the tail_lead bytes.
    out.zeros(tail_trail);
    return out.take();
}

Decoded::Spawn SpawnPayload::expected() const {
    Decoded::Spawn s;
    s.entity = entity;
    s.template_id = template_id;
    s.hp = hp;
    s.extra = extra;
    s.name = name;
    s.x = x;
    s.y = y;
    s.z = z;
    s.w = w;
    s.spawn_word = spawn_word;
    // An owner of 0 is written but is not expected back as an owner.
    if (owner && *owner != 0) s.owner = owner;
    return s;
}

Payload CharacterPayload::build() const {
    PayloadWriter w;
    write_character_block(w, entity, name);
    w.zeros(trailing);
    return w.take();
}

Decoded::Character CharacterPayload::expected() const { return {entity, name}; }

Payload SelfCharacterPayload::build() const {
    PayloadWriter w;
    write_character_block(w, entity, name);
    // Next come the u16 server, the u32 pc_id, a zero byte, the signed level, and item points.
    w.u16(server).u32(pc_id).u8(0).i32(level).u32(item_points);
    w.zeros(tail_lead).u64(combat_power).zeros(8);
    // There are two attribute blocks, each with a count byte 5 and five entries id, u16
    // 100*id+block; for example, block 1 id 3 gives 301.
    for (int block = 0; block < 2; ++block) {
        w.u8(5);
        for (std::uint8_t id = 1; id <= 5; ++id) w.u8(id).u16(static_cast<std::uint16_t>(100 * id + block));
    }
    if (trailer_items) {
        // A count byte, then 8 zero bytes per item; 2 items add 17 bytes.
        w.u8(*trailer_items).zeros(8u * *trailer_items);
    }
    return w.take();
}

Decoded::SelfCharacter SelfCharacterPayload::expected() const {
    // A negative level wraps when cast to u32.
    return {entity, name, server, pc_id, static_cast<std::uint32_t>(level), item_points, combat_power};
}

Payload CombatPowerPayload::build() const {
    PayloadWriter w;
    // The second value is written but is not part of the expectation.
    w.u64(value).u64(second);
    return w.take();
}

Decoded::CombatPower CombatPowerPayload::expected() const { return {value}; }

Payload PlayerPayload::build() const {
    PayloadWriter w;
    write_character_block(w, entity, name);
    w.u32(pc_id);
    // There are position_offset lead bytes, then the position, or 12 zeros when there is none.
    w.zeros(position_offset);
    if (position) write_position(w, position->x, position->y, position->z);
    else w.zeros(12);
    w.zeros(tail_gap);
    // The level marker 48 F4 FF FF, the level, four zero bytes, and item_points.
    w.u8(0x48).u8(0xF4).u8(0xFF).u8(0xFF).i32(static_cast<std::int32_t>(level)).u32(0).u32(item_points);
    if (combat_power) {
        // There are power_gap zeros, then the F4 CB 1F anchor and the region.
        w.zeros(power_gap).u8(0xF4).u8(0xCB).u8(0x1F);
        switch (power_form) {
            // The region sizes are 8+8+1 = 17, 8+8+2 = 18 and 9+8+1 = 18 bytes, matching the
            // enum's names.
            case PlayerPowerForm::region17: w.zeros(8).u64(*combat_power).zeros(1); break;
            case PlayerPowerForm::region18_at8: w.zeros(8).u64(*combat_power).zeros(2); break;
            case PlayerPowerForm::region18_at9: w.zeros(9).u64(*combat_power).zeros(1); break;
        }
    }
    return w.take();
}

Decoded::Player PlayerPayload::expected() const {
    Decoded::Player p;
    p.entity = entity;
    p.name = name;
    p.pc_id = pc_id;
    p.level = level;
    p.item_points = item_points;
    p.combat_power = combat_power;
    p.position = position;
    return p;
}

Payload DespawnPayload::build() const {
    PayloadWriter w;
    // The reason and a zero byte follow; only the entity is expected back.
    w.varint(entity).u8(reason).u8(0);
    return w.take();
}

Decoded::Despawn DespawnPayload::expected() const { return {entity}; }

// ---- pets ----

Payload PetLevelPayload::build() const {
    PayloadWriter w;
    w.u8(first).u8(second);
    write_pet_body(w, body);
    return w.take();
}

// The level is narrowed to one byte.
Decoded::PetLevel PetLevelPayload::expected() const { return {body.id, static_cast<std::uint8_t>(body.level)}; }

Payload PetObtainedPayload::build() const {
    PayloadWriter w;
    w.u16(lead);
    write_pet_body(w, body);
    return w.take();
}

// An obtained pet is always expected at level 1, whatever body.level holds.
Decoded::PetLevel PetObtainedPayload::expected() const { return {body.id, 1}; }

Payload PetSoulsPayload::build() const {
    PayloadWriter w;
    // The count is a single byte, so more than 255 gains would wrap it while all the entries are
    // still written.
    w.u8(static_cast<std::uint8_t>(gains.size()));
    for (const auto& g : gains) w.u32(g.id).u32(g.souls);
    return w.take();
}

Decoded::PetSouls PetSoulsPayload::expected() const { return {gains}; }

Payload PetCollectionPayload::build() const {
    PayloadWriter w;
    w.u32(equipped).varint(static_cast<std::uint32_t>(obtained.size()));
    for (const auto& o : obtained) w.u32(o.id).u32(o.id).u32(o.level);
    w.varint(static_cast<std::uint32_t>(souls.size()));
    for (const auto& s : souls) w.u32(s.id).u32(s.souls);
    w.u8(kinds);
    // kinds entries are numbered 1..kinds, each with the u32 10*k; 8 kinds add 40 bytes.
    for (std::uint8_t k = 1; k <= kinds; ++k) w.u8(k).u32(10u * k);
    w.zeros(trailing);
    return w.take();
}

Decoded::PetCollection PetCollectionPayload::expected() const {
    Decoded::PetCollection c;
    // An equipped id of 0 means no pet is equipped, so the field stays empty.
    if (equipped != 0) c.equipped = equipped;
    for (const auto& o : obtained) c.pets.push_back({o.id, static_cast<std::uint8_t>(o.level), 0});
    // Soul counts update a matching obtained pet, or add a pet at level 0. With the defaults,
    // after sorting the list reads 1050, 1204 with 40 souls, 1311, and 1502 at level 0 with 8
    // souls.
    for (const auto& s : souls) {
        auto it = std::find_if(c.pets.begin(), c.pets.end(), [&](const auto& p) { return p.id == s.id; });
        if (it == c.pets.end()) c.pets.push_back({s.id, 0, s.souls});
        else it->souls = s.souls;
    }
    // The stable sort keeps insertion order for equal ids.
    std::stable_sort(c.pets.begin(), c.pets.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return c;
}

// ---- world ----

Payload MovePayload::build() const {
    PayloadWriter w;
    // Filler count: flags 0x09 gives 1 + ((9>>3)&1) = 2, flags 0 gives 1, flags 0x08 gives 1, and
    // flags 0x01 gives 1.
    const std::size_t s = (move_flags & 1u) + (move_flags == 0 ? 1u : ((move_flags >> 3) & 1u));
    w.varint(entity).u8(move_flags).zeros(s);
    write_position(w, x, y, z);
    w.zeros(trailing);
    return w.take();
}

Decoded::Move MovePayload::expected() const { return {entity, x, y, z}; }

Payload BuffPayload::build() const {
    PayloadWriter w;
    // The first entity, lead zeros, a u64 timestamp, the caster varint, then gap zeros before the
    // position.
    w.varint(first_entity).zeros(lead).u64(timestamp_ms).varint(caster).zeros(gap);
    write_position(w, x, y, z);
    return w.take();
}

Decoded::Buff BuffPayload::expected() const { return {first_entity, caster, x, y, z}; }

Payload ObjectPayload::build() const {
    PayloadWriter w;
    w.varint(entity).u16(0).u32(object_id);
    write_position(w, x, y, z);
    // After the position come 8 zeros, the mark, 01, one zero byte, the timestamp, and the
    // trailing zeros.
    w.zeros(8).u8(mark).u8(1).u8(0).u64(timestamp_ms).zeros(trailing);
    return w.take();
}

Decoded::Object ObjectPayload::expected() const { return {entity, object_id, x, y, z}; }

Payload GatherEndPayload::build() const {
    PayloadWriter w;
    w.varint(object).varint(gatherer).u8(unknown).zeros(7);
    return w.take();
}

Decoded::GatherEnd GatherEndPayload::expected() const { return {object, gatherer}; }

Payload ZonePayload::build() const {
    PayloadWriter w;
    w.zeros(6);
    write_position(w, x, y, z);
    // Six copies of `ignored` close the payload; they are not in the expectation.
    w.fill(6, ignored);
    return w.take();
}

Decoded::Zone ZonePayload::expected() const { return {x, y, z}; }

// ---- samples ----

std::vector<SamplePayload> sample_payloads() {
    std::vector<SamplePayload> out;
    // The layout comes from the builder type's static member via decay_t; only the bytes are kept,
    // not expected().
    const auto add = [&out](const auto& p, std::string label) {
        out.push_back({std::decay_t<decltype(p)>::layout, std::move(label), p.build()});
    };

    add(HitPayload{}, "hit");
    add(HitPayload{.flags = 0}, "hit-no-damage");
    add(HitPayload{.flags = 6, .b1 = 3, .b2 = 9}, "hit-form6");
    // Form 4 with extras, where 0x34 & 0x1F equals 0x14 and so adds the extra byte.
    add(HitPayload{.flags = 0x34, .extras = {11, 300, 70000}}, "hit-extras-skip");
    // 0x54 sets the 0x40 block bit, and 0x54 & 0x15 keeps bit 0x10, so both the block and the tail
    // are written.
    add(HitPayload{.flags = 0x54, .flags2 = 0x15, .block = 0xDEAD, .tail = 9}, "hit-block-tail");
    add(DotPayload{}, "dot-10");
    add(DotPayload{.flags = 11}, "dot-11");
    add(DotPayload{.flags = 9, .rest = {1, 2, 3}}, "dot-no-tick");
    add(GaugesPayload{}, "gauges-u64");
    add(GaugesPayload{.width_code = 1, .gauges = {{2, 7}, {0, 1900}}}, "gauges-u32");
    add(GaugesPayload{.width_code = 3, .gauges = {{1, 5}}}, "gauges-padded");
    add(CastPayload{}, "cast");
    // Option 0x0C, mode 2 and count 1 switch on every optional cast part at once.
    add(CastPayload{.option = 0x0C, .mode = 2, .count = 1}, "cast-all-options");
    add(DeathPayload{}, "death");

    add(SpawnPayload{}, "spawn");
    add(SpawnPayload{.name = "Guardião", .spawn_flags = 8}, "spawn-named");
    add(SpawnPayload{.owner = 0x1C07}, "spawn-owner-varint");
    add(SpawnPayload{.owner = 0x1C07, .owner_encoding = OwnerEncoding::pattern_070206}, "spawn-owner-pattern");
    add(CharacterPayload{}, "character");
    add(CharacterPayload{.name = std::nullopt, .trailing = 0}, "character-unnamed");
    add(SelfCharacterPayload{}, "self-character");
    add(SelfCharacterPayload{.trailer_items = std::nullopt}, "self-character-bare");
    add(CombatPowerPayload{}, "combat-power");
    add(PlayerPayload{}, "player");
    add(PlayerPayload{.combat_power = std::nullopt, .position = std::nullopt}, "player-bare");
    add(PlayerPayload{.power_form = PlayerPowerForm::region18_at9}, "player-region18");
    add(DespawnPayload{}, "despawn");

    add(PetCollectionPayload{}, "pet-collection");
    add(PetCollectionPayload{.equipped = 0, .obtained = {}, .souls = {}, .kinds = 1}, "pet-collection-empty");
    add(PetObtainedPayload{}, "pet-obtained");
    add(PetSoulsPayload{}, "pet-souls");
    add(PetLevelPayload{}, "pet-level");

    add(MovePayload{}, "move");
    // Flags 0 give a single filler byte, and no trailing bytes follow.
    add(MovePayload{.move_flags = 0, .trailing = 0}, "move-flags0");
    add(BuffPayload{}, "buff");
    add(BuffPayload{.timestamp_ms = 4'102'412'400'000, .gap = 6}, "buff-far-future");
    add(ObjectPayload{}, "object");
    add(GatherEndPayload{}, "gather-end");
    add(ZonePayload{}, "zone");
    return out;
}

}  // namespace protocol::testsupport
