// Layouts pet_level, pet_obtained, pet_souls and pet_collection.
#include <gtest/gtest.h>

#include "payload_builders.hpp"
#include "test_bytes.hpp"
#include "varo_protocol/decode_payload.hpp"

namespace protocol {
namespace {

using test::fails_with;
using test::hex;
using namespace testsupport;

// Fixes the opcode at 0x1E04 for every decode in this file, so failures differ only by layout and
// bytes.
support::Result<Decoded, DecodeError> decode(std::string_view layout, const std::vector<std::uint8_t>& bytes) {
    return decode_payload(layout, 0x1E04, bytes);
}

// id 1204, level, type level, kind, four bytes, four zeros
std::string body(const char* id = "B4 04 00 00", const char* level = "02 00 00 00", const char* type_level = "03",
                 const char* kind = "04 00 00 00", const char* zeros = "00 00 00 00") {
    // Builds 21 bytes: id (4), level (4), type level (1), kind (4), the fixed 01 02 03 04, and
    // four zero bytes. With the two-byte lead of each layout, a full payload is 23 bytes.
    return std::string(id) + " " + level + " " + type_level + " " + kind + " 01 02 03 04 " + zeros;
}

// pet_level expects two zero bytes, then the body.
TEST(DecodePetLevel, BodyChecks) {
    auto r = decode("pet_level", hex("00 00 " + body()));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), (Decoded{Decoded::PetLevel{1204, 2}}));
    // These inputs sit on or near the edges of each range that the failure cases below probe from
    // outside.
    EXPECT_TRUE(decode("pet_level", hex("00 00 " + body("CF 07 00 00", "03 00 00 00", "00", "08 00 00 00"))).ok());
    EXPECT_TRUE(decode("pet_level", hex("00 00 " + body("E9 03 00 00", "01 00 00 00", "0A", "01 00 00 00"))).ok());

    struct Case {
        const char* what;
        std::string bytes;
        std::string_view reason;
        std::size_t offset;
    };
    // Value errors report the offset just past the checked field. The id spans 2..5 and reports 6,
    // level reports 10, type level 11, kind 15 and the final zeros 23. The two lead bytes report
    // their own positions, 0 and 1. The cut case keeps 57 characters of the body, which is 19
    // bytes with the lead. The truncation is then reported at 19, where the four-zero field
    // starts.
    const Case cases[] = {
        {"first byte not zero", "01 00 " + body(), "subida de nível sem o 1º zero", 0},
        {"second byte not zero", "00 01 " + body(), "subida de nível sem o 2º zero", 1},
        {"id 1000", "00 00 " + body("E8 03 00 00"), "id de mascote fora da faixa", 6},
        {"id 2000", "00 00 " + body("D0 07 00 00"), "id de mascote fora da faixa", 6},
        {"level 0", "00 00 " + body("B4 04 00 00", "00 00 00 00"), "nível de mascote fora de 1..=3", 10},
        {"level 4", "00 00 " + body("B4 04 00 00", "04 00 00 00"), "nível de mascote fora de 1..=3", 10},
        {"type level 11", "00 00 " + body("B4 04 00 00", "02 00 00 00", "0B"), "nível do tipo fora de 0..=10", 11},
        {"kind 0", "00 00 " + body("B4 04 00 00", "02 00 00 00", "03", "00 00 00 00"), "gênero fora de 1..=8", 15},
        {"kind 9", "00 00 " + body("B4 04 00 00", "02 00 00 00", "03", "09 00 00 00"), "gênero fora de 1..=8", 15},
        {"last four not zero", "00 00 " + body("B4 04 00 00", "02 00 00 00", "03", "04 00 00 00", "00 00 00 01"),
         "subida de nível sem os 4 zeros finais", 23},
        {"trailing byte", "00 00 " + body() + " 00", "sobram bytes no payload", 23},
        {"cut in the zeros", "00 00 " + body().substr(0, 57), "payload acabou antes do campo", 19},
        {"empty", "", "payload acabou antes do campo", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(fails_with(decode("pet_level", hex(c.bytes)), c.reason, c.offset));
    }
    // The first uses the builder's defaults. The second sets every body field to the top of its
    // accepted range: id 1999, level 3, type level 10 and kind 8.
    EXPECT_TRUE(round_trips(PetLevelPayload{}));
    EXPECT_TRUE(round_trips(PetLevelPayload{.body = {.id = 1999, .level = 3, .type_level = 10, .kind = 8}}));
}

// pet_obtained reuses the body but accepts any lead (FF FF, 12 34). It also requires level 1, yet
// decodes into the same Decoded::PetLevel variant.
TEST(DecodePetObtained, LevelOneOnly) {
    auto r = decode("pet_obtained", hex("FF FF " + body("B4 04 00 00", "01 00 00 00")));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), (Decoded{Decoded::PetLevel{1204, 1}}));
    // The level-1 rule runs after the whole body is read, so it reports offset 23.
    EXPECT_TRUE(fails_with(decode("pet_obtained", hex("FF FF " + body())), "mascote obtido fora do nível 1", 23));
    // The body's own checks come first.
    EXPECT_TRUE(fails_with(decode("pet_obtained", hex("FF FF " + body("B4 04 00 00", "04 00 00 00"))),
                           "nível de mascote fora de 1..=3", 10));
    // Truncation inside the lead reports 0. A complete lead with no body reports 2, where the body
    // would start.
    EXPECT_TRUE(fails_with(decode("pet_obtained", hex("FF")), "payload acabou antes do campo", 0, 1));
    EXPECT_TRUE(fails_with(decode("pet_obtained", hex("")), "payload acabou antes do campo", 0, 0));
    EXPECT_TRUE(fails_with(decode("pet_obtained", hex("12 34")), "payload acabou antes do campo", 2, 2));
    EXPECT_TRUE(fails_with(decode("pet_obtained", hex("12 34 " + body("B4 04 00 00", "01 00 00 00") + " 00")),
                           "sobram bytes no payload", 23));
    EXPECT_TRUE(round_trips(PetObtainedPayload{}));
    EXPECT_TRUE(round_trips(PetObtainedPayload{.lead = 0}));
}

// A count byte is followed by that many 8-byte entries (id, then souls), so three gains take 25
// bytes. Entries are kept in order, and a repeated id (1204) is allowed here.
TEST(DecodePetSouls, Gains) {
    auto r = decode("pet_souls", hex("03 B4 04 00 00 0C 00 00 00 1F 05 00 00 4B 00 00 00 B4 04 00 00 01 00 00 00"));
    ASSERT_TRUE(r.ok()) << describe(r.error());
    const auto* souls = r.value().get_if<Decoded::PetSouls>();
    ASSERT_NE(souls, nullptr) << "not decoded as pet souls";
    const auto& gains = souls->gains;
    EXPECT_EQ(gains, (std::vector<messages::SoulGain>{{1204, 12}, {1311, 75}, {1204, 1}}));

    struct Case {
        const char* bytes;
        std::string_view reason;
        std::size_t offset;
    };
    // Count errors report 1, just after the count. An out-of-range id reports 5, an out-of-range
    // souls value 9, and a stray byte 9. A count of 2 with one entry fails at 9, where the missing
    // second entry would start.
    const Case cases[] = {
        {"00", "quantidade de ganhos fora de 1..=8", 1},
        {"09 B4 04 00 00 0C 00 00 00", "quantidade de ganhos fora de 1..=8", 1},
        {"01 B4 04 00 00 00 00 00 00", "almas ganhas fora de 1..=75", 9},
        {"01 B4 04 00 00 4C 00 00 00", "almas ganhas fora de 1..=75", 9},
        {"01 E8 03 00 00 0C 00 00 00", "id de mascote fora da faixa", 5},
        {"01 B4 04 00 00 0C 00 00 00 00", "sobram bytes no payload", 9},
        {"02 B4 04 00 00 0C 00 00 00", "payload acabou antes do campo", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_TRUE(fails_with(decode("pet_souls", hex(c.bytes)), c.reason, c.offset));
    }
    // Eight gains is the highest accepted count; each one uses id 1999 and 75 souls.
    PetSoulsPayload eight;
    eight.gains.assign(8, {1999, 75});
    EXPECT_TRUE(round_trips(eight));
}

// equipped 1204; obtained 1500 (level 1) and 1200 (level 3); souls for 1300;
// kinds 1 and 2; one ignored byte.
constexpr const char* kCollection =
    "B4 04 00 00"
    "  02  DC 05 00 00 DC 05 00 00 01 00 00 00  B0 04 00 00 B0 04 00 00 03 00 00 00"
    "  01  14 05 00 00 08 00 00 00"
    "  02  01 00 00 00 00  02 00 00 00 00"
    "  EE";

// Obtained entries and souls entries merge into one list sorted by id as {id, level, souls}. A
// souls-only pet (1300) gets level 0, and obtained pets with no souls entry get 0 souls. The
// trailing EE is not read as a field.
TEST(DecodePetCollection, MergedAndSorted) {
    auto r = decode("pet_collection", hex(kCollection));
    ASSERT_TRUE(r.ok()) << describe(r.error());
    const auto* collection = r.value().get_if<Decoded::PetCollection>();
    ASSERT_NE(collection, nullptr) << "not decoded as a pet collection";
    const auto& c = *collection;
    EXPECT_EQ(c.equipped, 1204u);
    EXPECT_EQ(c.pets, (std::vector<messages::PetEntry>{{1200, 3, 0}, {1300, 0, 8}, {1500, 1, 0}}));

    // No equipped pet, empty lists, one kind.
    r = decode("pet_collection", hex("00 00 00 00 00 00 01 01 00 00 00 00"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), (Decoded{Decoded::PetCollection{std::nullopt, {}}}));

    // Zero souls for an obtained pet leave it at 0, and a later entry may set them.
    r = decode("pet_collection", hex("00 00 00 00  01 B0 04 00 00 B0 04 00 00 02 00 00 00"
                                     "  02 B0 04 00 00 00 00 00 00  B0 04 00 00 4B 00 00 00  01 01 00 00 00 00"));
    ASSERT_TRUE(r.ok()) << describe(r.error());
    collection = r.value().get_if<Decoded::PetCollection>();
    ASSERT_NE(collection, nullptr) << "not decoded as a pet collection";
    EXPECT_EQ(collection->pets, (std::vector<messages::PetEntry>{{1200, 2, 75}}));
}

TEST(DecodePetCollection, Failures) {
    // Four equipped bytes, a count byte and one 12-byte entry: this prefix ends at offset 17, so
    // the later cases are measured from there.
    const std::string one_obtained = "00 00 00 00  01 B0 04 00 00 B0 04 00 00 02 00 00 00 ";
    struct Case {
        const char* what;
        std::string bytes;
        std::string_view reason;
        std::size_t offset;
    };
    // A count of 301 is refused at offset 6, right after its two bytes and before any entry is
    // read. A second entry's id fails at 13, a level at 17, and a duplicate obtained pet at 29,
    // after the second entry. In the souls list, counts report 19, ids 22, the souls limit 26 and
    // duplicates 34. The kind count is checked at 19, and a second kind out of sequence at 24,
    // where that entry begins. A cut second kind entry reports 25, one byte into that entry.
    const Case cases[] = {
        {"equipped out of range", "E8 03 00 00 00 00 01 01 00 00 00 00", "mascote equipado fora da faixa", 4},
        {"301 obtained entries, refused before any is read", "00 00 00 00 AD 02", "lista de mascotes grande demais", 6},
        {"obtained id out of range", "00 00 00 00 01 E8 03 00 00", "id de mascote fora da faixa", 9},
        {"second id differs", "00 00 00 00 01 B0 04 00 00 B1 04 00 00", "id de mascote obtido não se repete", 13},
        {"obtained level 0", "00 00 00 00 01 B0 04 00 00 B0 04 00 00 00 00 00 00", "nível de mascote fora de 1..=3", 17},
        {"obtained twice",
         "00 00 00 00 02 B0 04 00 00 B0 04 00 00 02 00 00 00 B0 04 00 00 B0 04 00 00 01 00 00 00",
         "mascote obtido repetido", 29},
        {"301 souls entries", one_obtained + "AD 02", "lista de mascotes grande demais", 19},
        {"souls id out of range", one_obtained + "01 D0 07 00 00 01 00 00 00", "id de mascote fora da faixa", 22},
        {"souls above one level", one_obtained + "01 B0 04 00 00 4C 00 00 00", "almas acima do limite de um nível", 26},
        {"the same obtained pet twice with souls",
         one_obtained + "02 B0 04 00 00 01 00 00 00 B0 04 00 00 02 00 00 00 01 01 00 00 00 00",
         "mascote repetido na lista de almas", 34},
        {"the same unobtained pet twice",
         one_obtained + "02 14 05 00 00 00 00 00 00 14 05 00 00 02 00 00 00 01 01 00 00 00 00",
         "mascote repetido na lista de almas", 34},
        {"kind count 0", one_obtained + "00 00", "quantidade de gêneros fora de 1..=8", 19},
        {"kind count 9", one_obtained + "00 09", "quantidade de gêneros fora de 1..=8", 19},
        {"kinds 1, 3", one_obtained + "00 02 01 00 00 00 00 03 00 00 00 00", "gêneros fora de sequência", 24},
        {"kind entry cut", one_obtained + "00 02 01 00 00 00 00 02 00", "payload acabou antes do campo", 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(fails_with(decode("pet_collection", hex(c.bytes)), c.reason, c.offset));
    }
}

TEST(DecodePetCollection, BuilderRoundTrips) {
    EXPECT_TRUE(round_trips(PetCollectionPayload{}));
    // A zero equipped id, a single kind and 30 trailing bytes must all survive the builder and
    // decoder together.
    EXPECT_TRUE(round_trips(PetCollectionPayload{.equipped = 0, .kinds = 1, .trailing = 30}));
    // 300 obtained pets and 300 further pets with souls.
    PetCollectionPayload big;
    big.obtained.clear();
    big.souls.clear();
    // Obtained ids run from 1999 down to 1700, at levels 1 to 3 in turn.
    for (std::uint32_t i = 0; i < 300; ++i) big.obtained.push_back({1999 - i, 1 + i % 3});
    for (std::uint32_t i = 0; i < 300; ++i) big.souls.push_back({1001 + i, i % 76});
    for (std::uint32_t i = 0; i < 300; ++i) big.souls.push_back({1999 - i, 1 + i % 75});
    // Truncating to 300 drops the third loop's entries. The souls list is left as the 300
    // unobtained ids 1001..1300, with 0 to 75 souls, which do not overlap the obtained ids.
    big.souls.resize(300);
    EXPECT_TRUE(round_trips(big));
}

}  // namespace
}  // namespace protocol
