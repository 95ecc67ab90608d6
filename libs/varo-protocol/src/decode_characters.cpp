// Layouts spawn, character, self_character, combat_power, player and
// despawn. The long tails of the character messages are searched by anchors
// (character_scans.cpp).
#include <cstring>

#include "varo_protocol/decoders.hpp"

namespace protocol {

namespace {

struct CharacterBlock {
    std::uint32_t entity = 0;
    std::optional<std::string> name;
};

DecodeResult<CharacterBlock> read_character_block(Reader& r) {
    CharacterBlock b;
    KX_READ(b.entity, r.read_varint());
    KX_CHECK(r.skip(4));
    KX_READ(const std::uint8_t name_flags, r.read_u8());
    if (name_flags & 1) {
        KX_READ(b.name, r.read_name());
    }
    return b;
}

bool combat_power_in_range(std::uint64_t v) { return v >= 1 && v <= kCombatPowerCeiling; }

constexpr std::uint8_t kLevelMarker[4] = {0x48, 0xF4, 0xFF, 0xFF};  // i32 -3000
constexpr std::uint8_t kCombatPowerMarker[3] = {0xF4, 0xCB, 0x1F};

}  // namespace

DecodeResult<Decoded::Character> decode_character(Reader& r) {
    KX_READ(CharacterBlock b, read_character_block(r));
    return Decoded::Character{b.entity, std::move(b.name)};
}

DecodeResult<Decoded::Spawn> decode_spawn(Reader& r) {
    Decoded::Spawn s;
    KX_READ(s.entity, r.read_varint());
    KX_READ(s.spawn_word, r.read_u16());
    KX_READ(const std::uint32_t name_flags, r.read_varint());
    if (name_flags & 1) {
        KX_READ(s.name, r.read_name());
    }
    KX_READ(s.template_id, r.read_u32());
    KX_READ(const std::uint8_t spawn_flags, r.read_u8());
    KX_CHECK(r.expect_byte(2, "marcador 02 antes da posição"));
    KX_READ(s.x, r.read_f32());
    KX_READ(s.y, r.read_f32());
    KX_READ(s.z, r.read_f32());
    KX_READ(s.w, r.read_f32());
    KX_CHECK(r.skip(2));
    if (spawn_flags & 8) {
        KX_CHECK(r.skip(12));
    }
    KX_CHECK(r.expect_byte(1, "marcador 01 antes do HP"));
    KX_READ(s.hp, r.read_varint());
    KX_READ(s.extra, r.read_varint());
    s.owner = scan_spawn_owner(r.take_rest());
    return s;
}

DecodeResult<Decoded::SelfCharacter> decode_self_character(Reader& r) {
    KX_READ(CharacterBlock b, read_character_block(r));
    Decoded::SelfCharacter s;
    s.entity = b.entity;
    s.name = std::move(b.name);
    KX_READ(s.server, r.read_u16());
    KX_READ(s.pc_id, r.read_u32());
    KX_CHECK(r.skip(1));
    KX_READ(const std::int32_t level, r.read_i32());
    if (level < 1 || level > 99) return support::err(r.fail_here("nível fora de 1..=99"));
    s.level = static_cast<std::uint32_t>(level);
    KX_READ(s.item_points, r.read_u32());
    const auto cp = scan_profile_combat_power(r.take_rest());
    if (!cp) return support::err(r.fail(("cauda sem o par de PC e os blocos de atributos"), r.size()));
    if (*cp > kCombatPowerCeiling) return support::err(r.fail("PC acima do teto de sanidade", r.size()));
    s.combat_power = *cp;
    return s;
}

DecodeResult<Decoded::CombatPower> decode_combat_power(Reader& r) {
    if (r.remaining() < 16) return support::err(r.fail(reason::payload_short, r.pos()));
    if (r.remaining() > 16) return support::err(r.fail(reason::trailing_bytes, r.pos() + 16));
    const Bytes b = r.take_rest();
    const std::uint64_t first = load_u64(b.data());
    const std::uint64_t second = load_u64(b.data() + 8);
    if (!combat_power_in_range(first) || !combat_power_in_range(second))
        return support::err(r.fail_here("PC fora de 1..=teto de sanidade"));
    return Decoded::CombatPower{first};
}

DecodeResult<Decoded::Player> decode_player(Reader& r) {
    KX_READ(CharacterBlock b, read_character_block(r));
    Decoded::Player p;
    p.entity = b.entity;
    p.name = std::move(b.name);
    KX_READ(p.pc_id, r.read_u32());
    if (p.pc_id < 5 || p.pc_id > 36) return support::err(r.fail_here("pcId fora de 5..=36"));
    const Bytes tail = r.take_rest();
    const std::size_t n = tail.size();
    const std::uint8_t* t = tail.data();

    // The level and gear anchor: the last 48 F4 FF FF of the tail.
    std::size_t marker = n;
    for (std::size_t i = n >= 4 ? n - 4 + 1 : 0; i-- > 0;) {
        if (t[i] == kLevelMarker[0] && std::memcmp(t + i, kLevelMarker, 4) == 0) {
            marker = i;
            break;
        }
    }
    if (marker == n || n - (marker + 4) < 12) return support::err(r.fail("sem o marcador de nível/itens", r.size()));
    const auto level = static_cast<std::int32_t>(load_u32(t + marker + 4));
    const std::uint32_t zeros = load_u32(t + marker + 8);
    const std::uint32_t item_points = load_u32(t + marker + 12);
    if (level < 1 || level > 99 || zeros != 0 || item_points > 10000)
        return support::err(r.fail("campos de nível/itens fora do esperado", r.size()));
    p.level = static_cast<std::uint32_t>(level);
    p.item_points = item_points;

    // Combat power: after the last F4 CB 1F from the marker on.
    for (std::size_t i = n - 3 + 1; i-- > marker;) {
        if (t[i] == kCombatPowerMarker[0] && std::memcmp(t + i, kCombatPowerMarker, 3) == 0) {
            p.combat_power = scan_player_combat_power(tail.subspan(i + 3), item_points);
            break;
        }
    }

    if (n >= 17 && plausible_position_at(t + 5)) {
        p.position = messages::Vec3{load_f32(t + 5), load_f32(t + 9), load_f32(t + 13)};
    } else if (n >= 16 && plausible_position_at(t + 4)) {
        p.position = messages::Vec3{load_f32(t + 4), load_f32(t + 8), load_f32(t + 12)};
    }
    return p;
}

DecodeResult<Decoded::Despawn> decode_despawn(Reader& r) {
    Decoded::Despawn d;
    KX_READ(d.entity, r.read_varint());
    if (d.entity == 0) return support::err(r.fail_here("entidade zero"));
    KX_READ(const std::uint8_t why, r.read_u8());
    if (why < 1 || why > 15) return support::err(r.fail_here("motivo fora de 1..=15"));
    KX_CHECK(r.skip(1));
    KX_CHECK(r.finish());
    return d;
}

}  // namespace protocol
