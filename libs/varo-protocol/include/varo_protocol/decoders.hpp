// The layout decoders. Each reads one payload through the Reader, starting at
// its current position, and returns its Decoded part or the first failure;
// no partial value is ever returned. decode_payload (decode_payload.hpp) is the
// usual entry point; these are public for tests and tools.
#pragma once

#include <cstdint>
#include <optional>

#include "support/result.hpp"
#include "varo_protocol/decoded.hpp"
#include "varo_protocol/reader.hpp"

namespace protocol {

// A decoder's value or the failure of its payload (the same plain form as
// the reader's results, which keeps decoding free of variant moves).
template <class T>
using DecodeResult = ReadResult<T>;

// Combat. Hits are by far the most frequent message: decode_hit fills a value
// in place (decode_payload's result) instead of returning one; on failure
// `out` holds whatever was read before it.
ReadResult<void> decode_hit(Reader& r, Decoded::Hit& out);
DecodeResult<Decoded::Dot> decode_dot(Reader& r);
DecodeResult<Decoded::Gauges> decode_gauges(Reader& r);
// The same in place, into a value as a default Decoded::Gauges starts (its
// list is too large to build and then copy for every message).
ReadResult<void> decode_gauges(Reader& r, Decoded::Gauges& out);
DecodeResult<Decoded::Cast> decode_cast(Reader& r);
DecodeResult<Decoded::Death> decode_death(Reader& r);

// Characters.
DecodeResult<Decoded::Spawn> decode_spawn(Reader& r);
DecodeResult<Decoded::Character> decode_character(Reader& r);
DecodeResult<Decoded::SelfCharacter> decode_self_character(Reader& r);
DecodeResult<Decoded::CombatPower> decode_combat_power(Reader& r);  // the whole payload: exactly 16 bytes
DecodeResult<Decoded::Player> decode_player(Reader& r);
DecodeResult<Decoded::Despawn> decode_despawn(Reader& r);

// Pets. decode_pet_obtained expects the reader past the payload's two leading
// bytes (decode_payload starts it at offset 2).
DecodeResult<Decoded::PetCollection> decode_pet_collection(Reader& r);
DecodeResult<Decoded::PetLevel> decode_pet_obtained(Reader& r);
DecodeResult<Decoded::PetLevel> decode_pet_level(Reader& r);
DecodeResult<Decoded::PetSouls> decode_pet_souls(Reader& r);

// World.
DecodeResult<Decoded::Move> decode_move(Reader& r);
DecodeResult<Decoded::Buff> decode_buff(Reader& r);
DecodeResult<Decoded::Object> decode_object(Reader& r);
DecodeResult<Decoded::GatherEnd> decode_gather_end(Reader& r);
DecodeResult<Decoded::Zone> decode_zone(Reader& r);  // the whole payload: exactly 24 bytes

// Anchor scans over the variable tails of the character layouts.
// The summoner in a spawn's tail.
std::optional<std::uint32_t> scan_spawn_owner(Bytes tail);
// The combat power 48 bytes before the end of the two attribute blocks of a
// self_character tail; none when absent or when matches disagree.
std::optional<std::uint64_t> scan_profile_combat_power(Bytes tail);
// The combat power in the 17- or 18-byte region after a player's F4 CB 1F.
std::optional<std::uint64_t> scan_player_combat_power(Bytes region, std::uint32_t item_points);

// The sanity ceiling of combat power values.
inline constexpr std::uint64_t kCombatPowerCeiling = 10'000'000;

}  // namespace protocol
