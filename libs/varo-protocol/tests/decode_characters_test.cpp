// Layouts spawn, character, self_character, combat_power, player and despawn,
// and the anchor scans of their tails. Hex vectors are written by hand.
#include <gtest/gtest.h>

#include "payload_builders.hpp"
#include "test_bytes.hpp"
#include "varo_protocol/decode_payload.hpp"
#include "varo_protocol/decoders.hpp"

namespace protocol {
namespace {

using test::fails_with;
using test::hex;
using namespace testsupport;

// Every case in this file goes through decode_payload with the same number, 0x0C33, so only the
// layout name differs between the decoders being tested.
support::Result<Decoded, DecodeError> decode(std::string_view layout, const std::vector<std::uint8_t>& bytes) {
    return decode_payload(layout, 0x0C33, bytes);
}

// Records a test failure and returns a default-constructed T when decoding fails or yields another
// message kind, so the caller's later EXPECTs still run and fail against default values instead of
// crashing.
template <class T>
T decoded_as(std::string_view layout, const std::string& hex_text) {
    auto r = decode(layout, hex(hex_text));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : describe(r.error()));
    if (!r.ok()) return T{};
    if (!r.value().is<T>()) {
        ADD_FAILURE() << layout << ": decoded as another kind of message";
        return T{};
    }
    return std::get<T>(std::move(r).value().value);
}

// ---- character ----

TEST(DecodeCharacter, BlockAndIgnoredTail) {
    // Entity varint 05, four bytes, then name flags 00 at offset 5; with no name, the ten bytes
    // after it are ignored and not reported as leftover.
    auto c = decoded_as<Decoded::Character>("character", "05 01 00 00 00 00  00 01 02 03 04 05 06 07 08 09");
    EXPECT_EQ(c, (Decoded::Character{5, std::nullopt}));
    // Flags 03 at offset 5, then length 05 at 6 and the five name bytes from 7 to 11.
    c = decoded_as<Decoded::Character>("character", "05 01 00 00 00 03 05 41 65 6C 69 6E");
    EXPECT_EQ(c.name, "Aelin");  // any odd name flags carry a name
    // Even flags 02 carry no name, so the following 05 is just part of the ignored tail.
    c = decoded_as<Decoded::Character>("character", "05 01 00 00 00 02 05");
    EXPECT_FALSE(c.name.has_value());

    // Five bytes end exactly where the name flags at offset 5 would be read.
    EXPECT_TRUE(fails_with(decode("character", hex("05 01 00 00 00")), "payload acabou antes do campo", 5, 5));
    // Length 3 is announced but only two bytes follow, so the cut is reported at offset 7, where
    // the name starts.
    EXPECT_TRUE(fails_with(decode("character", hex("05 01 00 00 00 01 03 41 42")), "payload acabou antes do campo", 7));
    // C3 28 is not valid UTF-8; the error points at offset 9, the end of the two name bytes, not
    // at their start.
    EXPECT_TRUE(fails_with(decode("character", hex("05 01 00 00 00 01 02 C3 28 00")), "nome não é UTF-8", 9));
}

// ---- spawn ----

// entity 0x30F2, spawn word, name flags 0, template 2100354, spawn flags,
// marker 02, x y z w, two bytes, marker 01, hp 100, extra 120; the tail follows.
const std::string kSpawnHead =
    "F2 61  01 01  00  82 0C 20 00  00  02  00 00 20 46 00 34 F2 C5 00 00 F4 42 00 00 80 3F  00 00  01  64  78 ";
// Eight FF bytes followed by eight bytes that the owner scan skips before it reads the varint.
const std::string kRun = " FF FF FF FF FF FF FF FF  00 00 00 00 00 00 00 00 ";
const std::string kZeros14 = " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";

// Tracing the head: F2 61 is the varint 0x72 + 0x61·128 = 12530 = 0x30F2, and 82 0C 20 00 is the
// little-endian u32 2100354. The three tail bytes hold no run of eight FF, so there is no owner.
TEST(DecodeSpawn, HandVector) {
    const auto s = decoded_as<Decoded::Spawn>("spawn", kSpawnHead + "00 11 22");
    EXPECT_EQ(s.entity, 0x30F2u);
    EXPECT_EQ(s.spawn_word, 0x0101);
    EXPECT_FALSE(s.name.has_value());
    EXPECT_EQ(s.template_id, 2100354u);
    EXPECT_EQ(s.x, 10240.0f);
    EXPECT_EQ(s.y, -7750.5f);
    EXPECT_EQ(s.z, 122.0f);
    EXPECT_EQ(s.w, 1.0f);
    EXPECT_EQ(s.hp, 100u);
    EXPECT_EQ(s.extra, 120u);
    EXPECT_FALSE(s.owner.has_value());
}

// From the table, the scan finds the first run of eight FF, skips that run and the eight bytes
// after it, and reads a varint there. A non-zero varint is the owner unless a 07 02 01, 07 02 06,
// 08 01 or 09 01 pattern, looked for from 14 bytes after the varint with four bytes after it,
// names one. Example: D2 09 = 0x52 + 9·128 = 1234.
TEST(DecodeSpawn, OwnerScan) {
    struct Case {
        const char* what;
        std::string tail;
        std::optional<std::uint32_t> owner;
    };
    const Case cases[] = {
        {"no run of eight FF", "FF FF FF FF FF FF FF 00 D2 09", std::nullopt},
        {"empty tail", "", std::nullopt},
        {"run, varint 1234, no pattern", "00 00" + kRun + "D2 09" + kZeros14 + "00 00 00 00 00", 1234},
        {"run, varint 1234, nothing after", kRun + "D2 09", 1234},
        {"run, varint 0", kRun + "00", std::nullopt},
        {"run too close to the end", "FF FF FF FF FF FF FF FF 00 00 00 00 00 00 00", std::nullopt},
        {"run, varint cut short", kRun + "D2", std::nullopt},
        {"07 02 06 14 bytes after the varint, then 0", kRun + "D2 09" + kZeros14 + "07 02 06 00 00 00 00", std::nullopt},
        {"07 02 06 later on, then 0", kRun + "D2 09" + kZeros14 + "00 00 07 02 06 00 00 00 00 00", std::nullopt},
        {"07 02 01 names the owner", kRun + "D2 09" + kZeros14 + "07 02 01 07 1C 00 00", 0x1C07},
        {"08 01 names the owner", kRun + "00" + kZeros14 + "08 01 07 1C 00 00 00", 0x1C07},
        {"09 01 names the owner", kRun + "00" + kZeros14 + "00 09 01 07 1C 00 00 00", 0x1C07},
        {"pattern before byte 14 is not looked at", kRun + "D2 09" + "07 02 01 07 1C 00 00" + kZeros14, 1234},
        {"no room for the owner after the pattern", kRun + "D2 09" + kZeros14 + "07 02 01 07 1C 00", 1234},
        {"two-byte pattern too close to the end", kRun + "D2 09" + kZeros14 + "08 01", 1234},
        {"the first run of eight counts", "FF FF FF FF FF FF FF FF FF FF 00 00 00 00 00 00 05 00", 5},
        {"a longer run starts at its first byte", "FF FF FF FF FF FF FF FF FF 00 00 00 00 00 00 00 05", 5},
        {"varint above u32 still lets a pattern name the owner",
         kRun + "FF FF FF FF 7F" + kZeros14 + "07 02 06 07 1C 00 00", 0x1C07},
    };
    // Each tail is checked twice: the scanner on the bare tail, and the full spawn decode with the
    // tail appended to kSpawnHead. This keeps the two in agreement.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tail = hex(c.tail);
        EXPECT_EQ(scan_spawn_owner(tail), c.owner);
        const auto s = decoded_as<Decoded::Spawn>("spawn", kSpawnHead + c.tail);
        EXPECT_EQ(s.owner, c.owner);
    }
}

// Spawn flags 08 insert twelve bytes between the position block and the 01 HP marker, so HP is
// still 0x64 = 100.
TEST(DecodeSpawn, OptionalPartsAndMarkers) {
    // Named, spawn flags 8 (twelve more bytes before the HP marker).
    const std::string named =
        "F2 61  01 01  01 05 41 65 6C 69 6E  82 0C 20 00  08  02  00 00 20 46 00 34 F2 C5 00 00 F4 42 00 00 80 3F  00 00"
        "  00 00 00 00 00 00 00 00 00 00 00 00  01  64  78";
    const auto s = decoded_as<Decoded::Spawn>("spawn", named);
    EXPECT_EQ(s.name, "Aelin");
    EXPECT_EQ(s.hp, 100u);

    // The byte at offset 10 must be the 02 marker that precedes the position; here it is 03.
    EXPECT_TRUE(fails_with(decode("spawn", hex("F2 61 01 01 00 82 0C 20 00 00 03")), "marcador 02 antes da posição", 10));
    // Flags 08 demand twelve bytes from offset 29, but only three remain, so the cut is reported
    // at the start of that field.
    EXPECT_TRUE(fails_with(decode("spawn", hex("F2 61 01 01 00 82 0C 20 00 08 02 00 00 20 46 00 34 F2 C5 00 00 F4 42 "
                                               "00 00 80 3F 00 00 01 64 78")),
                           "payload acabou antes do campo", 29));
    // With flags 00 the HP marker is expected right at offset 29, and 02 is rejected.
    EXPECT_TRUE(fails_with(decode("spawn", hex("F2 61 01 01 00 82 0C 20 00 00 02 00 00 20 46 00 34 F2 C5 00 00 F4 42 "
                                               "00 00 80 3F 00 00 02 64 78")),
                           "marcador 01 antes do HP", 29));
    // HP 0x64 sits at offset 30, and the extra byte at 31 is missing.
    EXPECT_TRUE(fails_with(decode("spawn", hex("F2 61 01 01 00 82 0C 20 00 00 02 00 00 20 46 00 34 F2 C5 00 00 F4 42 "
                                               "00 00 80 3F 00 00 01 64")),
                           "payload acabou antes do campo", 31));
}

// Crosses every owner encoding with the owner extremes 0 and 0xFFFFFFFF and with lead lengths
// before the run, so each builder form must decode back to the same payload.
TEST(DecodeSpawn, BuilderRoundTrips) {
    const OwnerEncoding encodings[] = {OwnerEncoding::varint, OwnerEncoding::pattern_070201,
                                       OwnerEncoding::pattern_070206, OwnerEncoding::pattern_0801,
                                       OwnerEncoding::pattern_0901};
    for (auto enc : encodings) {
        for (std::uint32_t owner : {0u, 1u, 0x1C07u, 0xFFFFFFFFu}) {
            for (std::size_t lead : {0u, 3u, 40u}) {
                SpawnPayload p{.name = "Lobo Cinzento", .spawn_flags = 8, .owner = owner, .owner_encoding = enc,
                               .tail_lead = lead};
                EXPECT_TRUE(round_trips(p)) << int(enc) << ' ' << owner << ' ' << lead;
            }
        }
    }
    // Covers the boundary case of a tail with no bytes before or after the owner structures.
    EXPECT_TRUE(round_trips(SpawnPayload{.tail_lead = 0, .tail_trail = 0}));
}

// ---- self_character ----

// block (entity 7, no name), server 2011, pc_id 9, one byte, level, item points 3120
std::string self_head(const char* level = "37 00 00 00") {
    // Layout: block at 0..5, DB 07 = 2011 at 6..7, pc_id at 8..11, one byte at 12, level at
    // 13..16, and 30 0C = 3120 item points at 17..20. The tail starts at offset 21.
    return std::string("07 01 00 00 00 00  DB 07  09 00 00 00  00  ") + level + "  30 0C 00 00 ";
}
// u64 combat power, eight bytes, then two attribute blocks.
std::string profile(const char* power) {
    // The two attribute blocks each start with 05, and their contents differ by one in every
    // value.
    return std::string(" ") + power +
           " 00 00 00 00 00 00 00 00"
           " 05 01 64 00 02 C8 00 03 2C 01 04 90 01 05 F4 01"
           " 05 01 65 00 02 C9 00 03 2D 01 04 91 01 05 F5 01 ";
}
// Little-endian 0x02C880 = 182400.
constexpr const char* kPower = "80 C8 02 00 00 00 00 00";  // 182400

TEST(DecodeSelfCharacter, HandVectors) {
    auto s = decoded_as<Decoded::SelfCharacter>("self_character", self_head() + profile(kPower));
    // Default level 37 00 00 00 is 55.
    EXPECT_EQ(s, (Decoded::SelfCharacter{7, std::nullopt, 2011, 9, 55, 3120, 182400}));
    // Followed by a count byte and that many eight-byte items.
    s = decoded_as<Decoded::SelfCharacter>("self_character",
                                           self_head() + "AA BB" + profile(kPower) + "02 " + std::string(32, '0'));
    // The profile is found even after two unrelated bytes, and the count byte 02 is matched by
    // exactly sixteen bytes of items.
    EXPECT_EQ(s.combat_power, 182400u);
    // A count of zero followed by no items is also accepted.
    s = decoded_as<Decoded::SelfCharacter>("self_character", self_head() + profile(kPower) + "00");
    EXPECT_EQ(s.combat_power, 182400u);
    // The same structure twice with the same value is fine.
    s = decoded_as<Decoded::SelfCharacter>("self_character", self_head() + profile(kPower) + "06" + profile(kPower));
    EXPECT_EQ(s.combat_power, 182400u);
}

// Out-of-range level is reported at 17, the end of the level field. The tail checks are reported
// at the payload size, since they apply to the whole tail.
TEST(DecodeSelfCharacter, Failures) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string_view reason;
        std::size_t offset;  // SIZE_MAX: the payload size
    };
    const Case cases[] = {
        {"level 0", self_head("00 00 00 00") + profile(kPower), "nível fora de 1..=99", 17},
        {"level 100", self_head("64 00 00 00") + profile(kPower), "nível fora de 1..=99", 17},
        {"level -1", self_head("FF FF FF FF") + profile(kPower), "nível fora de 1..=99", 17},
        {"two structures, two values", self_head() + profile(kPower) + "06" + profile("81 C8 02 00 00 00 00 00"),
         "cauda sem o par de PC e os blocos de atributos", SIZE_MAX},
        {"no structure", self_head() + std::string(100, '0'), "cauda sem o par de PC e os blocos de atributos",
         SIZE_MAX},
        {"tail one byte short", self_head() + profile(kPower).substr(3), "cauda sem o par de PC e os blocos de atributos",
         SIZE_MAX},
        {"count byte that does not match", self_head() + profile(kPower) + "03 " + std::string(32, '0'),
         "cauda sem o par de PC e os blocos de atributos", SIZE_MAX},
        {"power above the ceiling", self_head() + profile("81 96 98 00 00 00 00 00"), "PC acima do teto de sanidade",
         SIZE_MAX},
        {"cut in the item points", "07 01 00 00 00 00 DB 07 09 00 00 00 00 37 00 00 00 30 0C", "payload acabou antes do campo", 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = hex(c.bytes);
        // Cases marked SIZE_MAX expect the failure offset to equal the byte count of that case's
        // payload.
        EXPECT_TRUE(fails_with(decode("self_character", bytes), c.reason, c.offset == SIZE_MAX ? bytes.size() : c.offset));
    }
    // A ceiling value itself is accepted.
    EXPECT_EQ(decoded_as<Decoded::SelfCharacter>("self_character", self_head() + profile("80 96 98 00 00 00 00 00"))
                  .combat_power,
              10'000'000u);
}

TEST(DecodeSelfCharacter, ProfileScanCandidates) {
    // More than 32 trailing items are not looked at.
    const auto with_items = [](int k) {
        std::string t = profile(kPower);
        char count[4];
        std::snprintf(count, sizeof count, "%02X", k);
        t += count;
        for (int i = 0; i < k; ++i) t += " 00 00 00 00 00 00 00 00";
        return hex(t);
    };
    // 32 trailing items are still matched, but 33 are beyond what the scan considers, so no power
    // is found.
    EXPECT_EQ(scan_profile_combat_power(with_items(32)), 182400u);
    EXPECT_FALSE(scan_profile_combat_power(with_items(33)).has_value());
    EXPECT_FALSE(scan_profile_combat_power({}).has_value());
}

// Crosses lead lengths, trailer item counts (none, 0, 1 and the maximum of 32) and power values up
// to the ceiling.
TEST(DecodeSelfCharacter, BuilderRoundTrips) {
    for (std::size_t lead : {0u, 1u, 7u, 64u}) {
        for (std::optional<std::uint8_t> items : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{0},
                                                  std::optional<std::uint8_t>{1}, std::optional<std::uint8_t>{32}}) {
            for (std::uint64_t cp : {1ull, 182400ull, 10'000'000ull}) {
                SelfCharacterPayload p{.combat_power = cp, .tail_lead = lead, .trailer_items = items};
                EXPECT_TRUE(round_trips(p)) << lead << ' ' << (items ? int(*items) : -1) << ' ' << cp;
            }
        }
    }
    // Levels 1 and 99 are the two ends of the accepted range.
    EXPECT_TRUE(round_trips(SelfCharacterPayload{.name = std::nullopt, .level = 1}));
    EXPECT_TRUE(round_trips(SelfCharacterPayload{.level = 99}));
}

// ---- combat_power ----

TEST(DecodeCombatPower, ExactlySixteenBytes) {
    // Exactly sixteen bytes: a u64 power (182400) and a second u64, here 1.
    EXPECT_EQ(decoded_as<Decoded::CombatPower>("combat_power", "80 C8 02 00 00 00 00 00  01 00 00 00 00 00 00 00").value,
              182400u);
    struct Case {
        const char* bytes;
        std::string_view reason;
        std::size_t offset;
    };
    // A short payload is reported at offset 0, not at 8. The value checks and the leftover check
    // are reported at 16, after both u64s are read. A second u64 of zero is rejected with the same
    // message as a power of 0 or above the ceiling.
    const Case cases[] = {
        {"80 C8 02 00 00 00 00 00  01 00 00 00 00 00 00", "payload acabou antes do campo", 0},
        {"", "payload acabou antes do campo", 0},
        {"80 C8 02 00 00 00 00 00  01 00 00 00 00 00 00 00 00", "sobram bytes no payload", 16},
        {"80 C8 02 00 00 00 00 00  00 00 00 00 00 00 00 00", "PC fora de 1..=teto de sanidade", 16},
        {"00 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00", "PC fora de 1..=teto de sanidade", 16},
        {"81 96 98 00 00 00 00 00  01 00 00 00 00 00 00 00", "PC fora de 1..=teto de sanidade", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_TRUE(fails_with(decode("combat_power", hex(c.bytes)), c.reason, c.offset));
    }
    EXPECT_TRUE(round_trips(CombatPowerPayload{.value = 10'000'000, .second = 1}));
}

// ---- player ----

// block (entity 11, "Kae"), pc_id 17; the tail starts at offset 14.
std::string player_head(const char* pc_id = "11 00 00 00") {
    // Entity 0B = 11, four bytes, flags 01, length 03 and "Kae", then the pc_id u32 at 10..13.
    return std::string("0B 01 00 00 00 01 03 4B 61 65  ") + pc_id + " ";
}
const std::string kLead5Position = "00 00 00 00 00  00 00 20 46 00 34 F2 C5 00 00 F4 42 ";  // position at 5..17
// The anchor 48 F4 FF FF is followed by twelve bytes: level (default 3E = 62), four bytes that
// must be zero, and item points (default 04 10 = 4100).
std::string level_fields(const char* level = "3E 00 00 00", const char* zeros = "00 00 00 00",
                         const char* items = "04 10 00 00") {
    return std::string(" 48 F4 FF FF ") + level + " " + zeros + " " + items + " ";
}
// After the anchor: eight zeros, a u64 at offset 8 (0x064190 = 410000) and one more byte,
// seventeen in all.
const std::string kPowerRegion17 = " F4 CB 1F  00 00 00 00 00 00 00 00  90 41 06 00 00 00 00 00  00";  // 410000

// The AA BB and 00 00 padding show that the level anchor and the power anchor are found by search,
// not at fixed offsets. The ratio check passes: 410000 / 4100 = 100.
TEST(DecodePlayer, HandVector) {
    const auto p = decoded_as<Decoded::Player>("player", player_head() + kLead5Position + "AA BB" + level_fields() +
                                                             "00 00" + kPowerRegion17);
    EXPECT_EQ(p.entity, 11u);
    EXPECT_EQ(p.name, "Kae");
    EXPECT_EQ(p.pc_id, 17u);
    EXPECT_EQ(p.level, 62u);
    EXPECT_EQ(p.item_points, 4100u);
    EXPECT_EQ(p.combat_power, 410000u);
    ASSERT_TRUE(p.position.has_value());
    EXPECT_EQ(*p.position, (messages::Vec3{10240.0f, -7750.5f, 122.0f}));
}

// A pc_id outside the range is reported at 14, where the tail begins. Failures of the level anchor
// or its fields are reported at the payload size.
TEST(DecodePlayer, AnchorsAndRanges) {
    const std::string base = player_head() + kLead5Position;
    struct Case {
        const char* what;
        std::string bytes;
        std::string_view reason;  // empty: decodes
        std::size_t offset = SIZE_MAX;
    };
    const Case cases[] = {
        {"pc_id 4", player_head("04 00 00 00") + kLead5Position + level_fields(), "pcId fora de 5..=36", 14},
        {"pc_id 37", player_head("25 00 00 00") + kLead5Position + level_fields(), "pcId fora de 5..=36", 14},
        {"pc_id 5", player_head("05 00 00 00") + kLead5Position + level_fields(), ""},
        {"pc_id 36", player_head("24 00 00 00") + kLead5Position + level_fields(), ""},
        {"item points 10000", base + level_fields("3E 00 00 00", "00 00 00 00", "10 27 00 00"), ""},
        {"item points 10001", base + level_fields("3E 00 00 00", "00 00 00 00", "11 27 00 00"),
         "campos de nível/itens fora do esperado"},
        {"level 0", base + level_fields("00 00 00 00"), "campos de nível/itens fora do esperado"},
        {"level 100", base + level_fields("64 00 00 00"), "campos de nível/itens fora do esperado"},
        {"a non-zero byte among the four", base + level_fields("3E 00 00 00", "00 00 01 00"),
         "campos de nível/itens fora do esperado"},
        {"no marker", base + "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "sem o marcador de nível/itens"},
        {"tail shorter than the marker", player_head() + "48 F4 FF", "sem o marcador de nível/itens"},
        {"empty tail", player_head(), "sem o marcador de nível/itens"},
        {"marker with 11 bytes after it", base + "48 F4 FF FF 3E 00 00 00 00 00 00 00 04 10 00",
         "sem o marcador de nível/itens"},
        {"the last marker counts, even when short", base + level_fields() + "48 F4 FF FF 3E 00",
         "sem o marcador de nível/itens"},
        {"the last marker counts", base + level_fields("00 00 00 00") + level_fields(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = hex(c.bytes);
        auto r = decode("player", bytes);
        if (c.reason.empty()) {
            EXPECT_TRUE(r.ok()) << (r.ok() ? "" : describe(r.error()));
        } else {
            // Cases without an explicit offset expect it to equal the payload size.
            EXPECT_TRUE(fails_with(r, c.reason, c.offset == SIZE_MAX ? bytes.size() : c.offset));
        }
    }
    // The marker search never starts before the tail: 48 F4 FF FF in the
    // block's skipped bytes does not count.
    EXPECT_TRUE(fails_with(decode("player", hex("0B 48 F4 FF FF 00 11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")),
                           "sem o marcador de nível/itens", 26));
}

// Region rules: only the last F4 CB 1F counts. Seventeen bytes after it read the u64 at 8.
// Eighteen bytes try 8 and 9 and need exactly one acceptable value. Any other length gives no
// power.
TEST(DecodePlayer, CombatPowerRegion) {
    const std::string base = player_head() + kLead5Position + level_fields();
    const auto cp_of = [&](const std::string& rest, const char* items = "04 10 00 00") {
        const std::string b = player_head() + kLead5Position + level_fields("3E 00 00 00", "00 00 00 00", items) + rest;
        return decoded_as<Decoded::Player>("player", b).combat_power;
    };
    EXPECT_EQ(cp_of(kPowerRegion17), 410000u);
    EXPECT_FALSE(cp_of("").has_value());
    EXPECT_FALSE(cp_of("00 00 00").has_value());
    // 16 or 19 bytes after the anchor: absent.
    EXPECT_FALSE(cp_of(" F4 CB 1F  00 00 00 00 00 00 00 00  90 41 06 00 00 00 00 00").has_value());
    EXPECT_FALSE(cp_of(" F4 CB 1F  00 00 00 00 00 00 00 00  90 41 06 00 00 00 00 00 00 00 00").has_value());
    // 18 bytes: the value at 9 when the one at 8 is not acceptable.
    EXPECT_EQ(cp_of(" F4 CB 1F  00 00 00 00 00 00 00 00 00  90 41 06 00 00 00 00 00  00"), 410000u);
    // 18 bytes where both candidates are acceptable (no item points): ambiguous.
    EXPECT_FALSE(cp_of(" F4 CB 1F  00 00 00 00 00 00 00 00  00 01 00 00 00 00 00 00 00 00", "00 00 00 00").has_value());
    // Ratio to item points outside 20..=200.
    EXPECT_FALSE(cp_of(" F4 CB 1F  00 00 00 00 00 00 00 00  10 00 00 00 00 00 00 00  00").has_value());
    // Only the last F4 CB 1F counts.
    EXPECT_FALSE(cp_of(kPowerRegion17 + " F4 CB 1F 00").has_value());

    // With item points 0 only the 1..=10,000,000 bound applies, so the ceiling value passes and
    // one more does not.
    EXPECT_EQ(scan_player_combat_power(hex("00 00 00 00 00 00 00 00 80 96 98 00 00 00 00 00 00"), 0), 10'000'000u);
    EXPECT_FALSE(scan_player_combat_power(hex("00 00 00 00 00 00 00 00 81 96 98 00 00 00 00 00 00"), 0).has_value());
    EXPECT_FALSE(scan_player_combat_power(hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 0).has_value());
    // 20 <= c / p <= 200 with integer division.
    EXPECT_EQ(scan_player_combat_power(hex("00 00 00 00 00 00 00 00 C7 00 00 00 00 00 00 00 00"), 10), std::nullopt);
    EXPECT_EQ(scan_player_combat_power(hex("00 00 00 00 00 00 00 00 C8 00 00 00 00 00 00 00 00"), 10), 200u);
    EXPECT_EQ(scan_player_combat_power(hex("00 00 00 00 00 00 00 00 D9 07 00 00 00 00 00 00 00"), 10), 2009u);
    EXPECT_EQ(scan_player_combat_power(hex("00 00 00 00 00 00 00 00 DA 07 00 00 00 00 00 00 00"), 10), std::nullopt);
}

TEST(DecodePlayer, Position) {
    // The position is taken at tail offsets 5..17 when plausible, otherwise at 4..16; when neither
    // is plausible it is absent and not an error.
    const auto pos_of = [](const std::string& tail_start) {
        return decoded_as<Decoded::Player>("player", player_head() + tail_start + level_fields()).position;
    };
    EXPECT_EQ(pos_of(kLead5Position), (messages::Vec3{10240.0f, -7750.5f, 122.0f}));
    // At 4..16 when 5..17 is not plausible.
    EXPECT_EQ(pos_of("00 00 00 00  00 00 20 46 00 34 F2 C5 00 00 F4 42  00"),
              (messages::Vec3{10240.0f, -7750.5f, 122.0f}));
    // All-zero coordinates are not taken as a position at either offset.
    EXPECT_FALSE(pos_of("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00").has_value());
    // A NaN coordinate is not a position.
    EXPECT_FALSE(pos_of("00 00 00 00 00  00 00 C0 7F 00 34 F2 C5 00 00 F4 42").has_value());
    // Tails too short for a position (the level fields are the whole tail).
    EXPECT_FALSE(decoded_as<Decoded::Player>("player", player_head() + level_fields()).position.has_value());
}

TEST(DecodePlayer, BuilderRoundTrips) {
    for (auto form : {PlayerPowerForm::region17, PlayerPowerForm::region18_at8, PlayerPowerForm::region18_at9}) {
        for (std::uint32_t items : {1u, 4100u, 10000u}) {
            for (std::size_t gap : {0u, 9u}) {
                // Setting combat power to 100·item points keeps the ratio at 100, inside 20..=200,
                // for every item value. Dropping the position and then the power checks that their
                // absence also round-trips.
                PlayerPayload p{.item_points = items, .combat_power = 100ull * items, .power_form = form,
                                .tail_gap = gap};
                EXPECT_TRUE(round_trips(p)) << int(form) << ' ' << items << ' ' << gap;
                p.position = std::nullopt;
                EXPECT_TRUE(round_trips(p));
                p.combat_power = std::nullopt;
                EXPECT_TRUE(round_trips(p));
            }
        }
    }
    // pc_id 5 and level 1 are the lower bounds of their ranges.
    EXPECT_TRUE(round_trips(PlayerPayload{.name = std::nullopt, .pc_id = 5, .level = 1}));
    EXPECT_TRUE(round_trips(PlayerPayload{.position_offset = 4}));
}

// ---- despawn ----

TEST(DecodeDespawn, Cases) {
    // Entity varint F2 61 = 0x30F2, reason 01, then one final byte.
    EXPECT_EQ(decoded_as<Decoded::Despawn>("despawn", "F2 61 01 00").entity, 0x30F2u);
    EXPECT_EQ(decoded_as<Decoded::Despawn>("despawn", "05 0F 07").entity, 5u);
    // Zero entity is reported at 1, just after the varint. An out-of-range reason is reported at
    // 2, after the reason byte.
    EXPECT_TRUE(fails_with(decode("despawn", hex("00 01 00")), "entidade zero", 1));
    EXPECT_TRUE(fails_with(decode("despawn", hex("05 10 00")), "motivo fora de 1..=15", 2));
    EXPECT_TRUE(fails_with(decode("despawn", hex("05 00 00")), "motivo fora de 1..=15", 2));
    EXPECT_TRUE(fails_with(decode("despawn", hex("05 01")), "payload acabou antes do campo", 2));
    // Anything after the third byte is leftover.
    EXPECT_TRUE(fails_with(decode("despawn", hex("05 01 00 00")), "sobram bytes no payload", 3));
    EXPECT_TRUE(round_trips(DespawnPayload{.entity = 0xFFFFFFFF, .reason = 15}));
}

}  // namespace
}  // namespace protocol
