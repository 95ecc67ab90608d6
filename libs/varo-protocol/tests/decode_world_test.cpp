// Layouts move, buff, object, gather_end and zone.
#include <gtest/gtest.h>

#include "payload_builders.hpp"
#include "test_bytes.hpp"
#include "varo_protocol/decode_payload.hpp"

namespace protocol {
namespace {

using test::fails_with;
using test::hex;
using namespace testsupport;

// Fixes the opcode at 0x2F10 for every decode in this file.
support::Result<Decoded, DecodeError> decode(std::string_view layout, const std::vector<std::uint8_t>& bytes) {
    return decode_payload(layout, 0x2F10, bytes);
}

const std::string kPos = " 00 00 20 46 00 34 F2 C5 00 00 F4 42 ";  // 10240, -7750.5, 122
// Differs from kPos only in the middle four bytes, and every layout that reads a position must
// reject it as implausible.
const std::string kNaNPos = " 00 00 20 46 00 00 C0 7F 00 00 F4 42 ";
const messages::Vec3 kVec{10240.0f, -7750.5f, 122.0f};

// ---- move ----

TEST(DecodeMove, PositionOffsetFollowsTheFlags) {
    struct Case {
        const char* flags;
        const char* filler;  // s bytes between the flags and the position
    };
    // Each flags value is paired with the number of filler bytes the decoder must skip before the
    // position: 0, 1 or 2.
    const Case cases[] = {
        {"00", "AA"}, {"09", "AA BB"}, {"08", "AA"}, {"02", ""}, {"01", "AA"}, {"0B", "AA BB"}, {"F0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::string body = std::string(c.flags) + " " + c.filler + kPos;
        // The leading 07 is the entity (Move{7, …}). The three bytes after the position are left
        // unread.
        auto r = decode("move", hex("07 " + body + " 01 02 03"));
        ASSERT_TRUE(r.ok()) << describe(r.error());
        EXPECT_EQ(r.value(), (Decoded{Decoded::Move{7, kVec.x, kVec.y, kVec.z}}));
        // The body must hold the flags, the filler and 13 more bytes: one short fails.
        const auto exact = hex("07 " + body);
        EXPECT_TRUE(decode("move", exact).ok());
        const std::vector<std::uint8_t> short_by_one(exact.begin(), exact.end() - 1);
        // Losing the last byte makes the position check fail, and that error reports the full
        // payload size as its offset.
        EXPECT_TRUE(fails_with(decode("move", short_by_one), "posição implausível", short_by_one.size()));
    }
    EXPECT_TRUE(fails_with(decode("move", hex("07")), "movimento sem corpo", 1));
    // AC 02 fills two bytes, so with no body after it the error reports offset 2.
    EXPECT_TRUE(fails_with(decode("move", hex("AC 02")), "movimento sem corpo", 2));
    EXPECT_TRUE(fails_with(decode("move", hex("")), "payload acabou antes do campo", 0));
    // Flags 02 take no filler, so this 14-byte payload reaches the position and rejects it at the
    // end.
    EXPECT_TRUE(fails_with(decode("move", hex("07 02" + kNaNPos)), "posição implausível", 14));
}

TEST(DecodeMove, BuilderRoundTrips) {
    // Every flags value from 0 to 255 must round-trip, so the builder and the decoder agree on the
    // filler length in every case.
    for (int flags = 0; flags < 256; ++flags)
        EXPECT_TRUE(round_trips(MovePayload{.move_flags = static_cast<std::uint8_t>(flags)})) << flags;
    EXPECT_TRUE(round_trips(MovePayload{.x = -0.5f, .y = 0.5f, .z = 0.0f, .trailing = 0}));
}

// ---- buff ----

// first entity 5, three filler bytes, timestamp, caster 7, two bytes, position
const std::string kTimestamp = " 00 B2 32 F2 9A 01 00 00 ";  // 1765000000000

// The timestamp may follow the entity directly or after three bytes, so its position is not fixed.
TEST(DecodeBuff, HandVectors) {
    auto r = decode("buff", hex("05 00 00 00" + kTimestamp + "07 00 00" + kPos));
    ASSERT_TRUE(r.ok()) << describe(r.error());
    EXPECT_EQ(r.value(), (Decoded{Decoded::Buff{5, 7, kVec.x, kVec.y, kVec.z}}));
    // A two-byte caster followed by six bytes.
    r = decode("buff", hex("05" + kTimestamp + "87 38 00 00 00 00 00 00" + kPos));
    ASSERT_TRUE(r.ok()) << describe(r.error());
    const auto* buff = r.value().get_if<Decoded::Buff>();
    ASSERT_NE(buff, nullptr) << "not decoded as a buff";
    EXPECT_EQ(buff->caster, 0x1C07u);
    // The far-future stamp counts as a timestamp.
    EXPECT_TRUE(decode("buff", hex("05 80 75 D5 2A BB 03 00 00 07 00 00" + kPos)).ok());
}

TEST(DecodeBuff, Failures) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string_view reason;
    };
    // Only 2 or 6 bytes may sit between the caster and the position; 1 or 3 fail. A caster varint
    // longer than 5 bytes, or above u32, has its own error. Fewer than eight bytes before the
    // position leave no room for a timestamp.
    const Case cases[] = {
        {"one millisecond before the earliest time", "05 FF 7F 6E 87 74 01 00 00 07 00 00" + kPos, "buff sem timestamp"},
        {"after the latest time", "05 01 E0 41 3A 00 02 00 00 07 00 00" + kPos, "buff sem timestamp"},
        {"three bytes after the caster", "05" + kTimestamp + "07 00 00 00" + kPos,
         "bytes entre quem lançou e a posição fora do esperado"},
        {"one byte after the caster", "05" + kTimestamp + "07 00" + kPos,
         "bytes entre quem lançou e a posição fora do esperado"},
        {"timestamp right before the position", "05" + kTimestamp + kPos, "payload acabou antes do campo"},
        {"caster varint cut", "05" + kTimestamp + "87 87 87" + kPos, "payload acabou antes do campo"},
        {"caster varint too long", "05" + kTimestamp + "FF FF FF FF FF 00 00" + kPos, "varint com mais de 5 bytes"},
        {"caster varint above u32", "05" + kTimestamp + "FF FF FF FF 1F 00 00" + kPos, "varint acima de u32"},
        {"implausible position", "05 00 00 00" + kTimestamp + "07 00 00" + kNaNPos, "posição implausível no fim do buff"},
        {"block shorter than a position", "05 00 00 20 46 00 34 F2 C5 00 00 F4", "posição implausível no fim do buff"},
        {"seven bytes before the position", "05 01 02 03 04 05 06 07" + kPos, "buff sem timestamp"},
        {"only the position", "05" + kPos, "buff sem timestamp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = hex(c.bytes);
        // Every buff failure reports the whole payload size as its offset.
        EXPECT_TRUE(fails_with(decode("buff", bytes), c.reason, bytes.size()));
    }
}

TEST(DecodeBuff, BuilderRoundTrips) {
    // Covers one-, two- and four-byte casters, both allowed gaps, 0 or 20 bytes before the
    // timestamp, and three stamps across the accepted range.
    for (std::uint32_t caster : {1u, 0x1C07u, 0x0FFFFFFFu})
        for (std::size_t gap : {2u, 6u})
            for (std::size_t lead : {0u, 20u})
                for (std::uint64_t ts : {1'600'000'000'000ull, 2'200'000'000'000ull, 4'102'412'400'000ull})
                    EXPECT_TRUE(round_trips(BuffPayload{.lead = lead, .timestamp_ms = ts, .caster = caster, .gap = gap}))
                        << caster << ' ' << gap << ' ' << lead << ' ' << ts;
}

// ---- object ----

// entity 0x21, two bytes, object id 4010023; block: position, 8 bytes, mark 3,
// 01, one byte, timestamp; one ignored byte.
std::string object_bytes(const char* id = "27 30 3D 00", const std::string& pos = kPos, const char* marks = "03 01",
                         const std::string& ts = kTimestamp, const char* rest = "AA") {
    // The id occupies offsets 3..6, so id errors report 7. After it come the 12-byte position, 8
    // zero bytes, two mark bytes, one byte, the 8-byte timestamp and the rest.
    return std::string("21 00 00 ") + id + pos + " 00 00 00 00 00 00 00 00 " + marks + " 00 " + ts + rest;
}

TEST(DecodeObject, Cases) {
    auto r = decode("object", hex(object_bytes()));
    ASSERT_TRUE(r.ok()) << describe(r.error());
    EXPECT_EQ(r.value(), (Decoded{Decoded::Object{0x21, 4010023, kVec.x, kVec.y, kVec.z}}));
    EXPECT_TRUE(decode("object", hex(object_bytes("40 42 0F 00"))).ok());  // 1,000,000
    EXPECT_TRUE(decode("object", hex(object_bytes("7F 96 98 00"))).ok());  // 9,999,999
    // A first mark of 0F is accepted. Marks 0 and 16 fail below, and marks 1 to 15 round-trip at
    // the end.
    EXPECT_TRUE(decode("object", hex(object_bytes("27 30 3D 00", kPos, "0F 01"))).ok());

    struct Case {
        const char* what;
        std::string bytes;
        std::string_view reason;
        std::size_t offset;  // SIZE_MAX: the payload size
    };
    // The block after the id needs the 12-byte position, then 8 + 2 bytes, then one byte and a
    // full 8-byte stamp. Blocks of 11, 22 and 30 bytes each stop at a different check. A cut
    // inside the id reports 3, where the id starts.
    const Case cases[] = {
        {"id 999,999", object_bytes("3F 42 0F 00"), "id de objeto fora de 1.000.000..=9.999.999", 7},
        {"id 10,000,000", object_bytes("80 96 98 00"), "id de objeto fora de 1.000.000..=9.999.999", 7},
        {"implausible position", object_bytes("27 30 3D 00", kNaNPos), "posição de objeto implausível", SIZE_MAX},
        {"block of 11 bytes", "21 00 00 27 30 3D 00 00 00 20 46 00 34 F2 C5 00 00 F4", "posição de objeto implausível",
         SIZE_MAX},
        {"block of 22 bytes", "21 00 00 27 30 3D 00" + kPos + "00 00 00 00 00 00 00 00 03 01",
         "objeto curto demais", SIZE_MAX},
        {"mark 0", object_bytes("27 30 3D 00", kPos, "00 01"), "marca 01 do objeto ausente", SIZE_MAX},
        {"mark 16", object_bytes("27 30 3D 00", kPos, "10 01"), "marca 01 do objeto ausente", SIZE_MAX},
        {"no 01", object_bytes("27 30 3D 00", kPos, "03 02"), "marca 01 do objeto ausente", SIZE_MAX},
        {"block of 30 bytes", object_bytes("27 30 3D 00", kPos, "03 01", " 00 B2 32 F2 9A 01 00 ", ""),
         "objeto sem timestamp", SIZE_MAX},
        {"timestamp too early", object_bytes("27 30 3D 00", kPos, "03 01", " FF 7F 6E 87 74 01 00 00 "),
         "timestamp do objeto fora da faixa", SIZE_MAX},
        {"far-future stamp is not accepted here", object_bytes("27 30 3D 00", kPos, "03 01", " 80 75 D5 2A BB 03 00 00 "),
         "timestamp do objeto fora da faixa", SIZE_MAX},
        {"cut in the id", "21 00 00 27 30", "payload acabou antes do campo", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = hex(c.bytes);
        EXPECT_TRUE(fails_with(decode("object", bytes), c.reason, c.offset == SIZE_MAX ? bytes.size() : c.offset));
    }
    for (std::uint8_t mark = 1; mark <= 15; ++mark)
        EXPECT_TRUE(round_trips(ObjectPayload{.mark = mark, .trailing = mark}));
}

// ---- gather_end ----

TEST(DecodeGatherEnd, Cases) {
    // The payload is exactly 10 bytes: object, gatherer, one byte, then seven zeros.
    auto r = decode("gather_end", hex("21 07 02 00 00 00 00 00 00 00"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), (Decoded{Decoded::GatherEnd{0x21, 7}}));
    // A zero in either the object or the gatherer reports offset 2, after both are read.
    EXPECT_TRUE(fails_with(decode("gather_end", hex("21 00 02 00 00 00 00 00 00 00")), "entidade zero na coleta", 2));
    EXPECT_TRUE(fails_with(decode("gather_end", hex("00 07 02 00 00 00 00 00 00 00")), "entidade zero na coleta", 2));
    EXPECT_TRUE(fails_with(decode("gather_end", hex("21 07 02 00 00 00 01 00 00 00")), "coleta sem os 7 zeros finais", 10));
    EXPECT_TRUE(fails_with(decode("gather_end", hex("21 07 02 00 00 00 00 00 00 80")), "coleta sem os 7 zeros finais", 10));
    // Nine bytes report 3, where the seven-zero field starts.
    EXPECT_TRUE(fails_with(decode("gather_end", hex("21 07 02 00 00 00 00 00 00")), "payload acabou antes do campo", 3));
    EXPECT_TRUE(fails_with(decode("gather_end", hex("21 07 02 00 00 00 00 00 00 00 00")), "sobram bytes no payload", 10));
    // An object of 0xFFFFFFFF cannot fit in one byte, so the decoder also accepts wider object
    // encodings than the one-byte hand vectors.
    EXPECT_TRUE(round_trips(GatherEndPayload{.object = 0xFFFFFFFF, .gatherer = 1, .unknown = 0xFF}));
}

// ---- zone ----

TEST(DecodeZone, ExactlyTwentyFourBytes) {
    // Six zero bytes, the 12-byte position and six unchecked bytes make exactly 24 bytes.
    auto r = decode("zone", hex("00 00 00 00 00 00" + kPos + "AA BB CC DD EE FF"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), (Decoded{Decoded::Zone{kVec.x, kVec.y, kVec.z}}));
    // This payload has both a bad lead and 25 bytes, and it reports the extra byte. The length is
    // therefore checked before the zero lead.
    EXPECT_TRUE(fails_with(decode("zone", hex("01 00 00 00 00 00" + kPos + "AA BB CC DD EE FF 00")),
                           "sobram bytes no payload", 24));
    // With 23 bytes the truncation points at offset 0, so the 24-byte block is read as one field.
    EXPECT_TRUE(fails_with(decode("zone", hex("00 00 00 00 00 00" + kPos + "AA BB CC DD EE")),
                           "payload acabou antes do campo", 0));
    EXPECT_TRUE(fails_with(decode("zone", hex("00 00 00 00 00 01" + kPos + "AA BB CC DD EE FF")),
                           "entrada no mapa sem os 6 zeros iniciais", 24));
    EXPECT_TRUE(fails_with(decode("zone", hex("00 00 00 00 00 00" + kNaNPos + "AA BB CC DD EE FF")),
                           "posição de entrada implausível", 24));
    // Coordinates as large in magnitude as -299999.97 still round-trip.
    EXPECT_TRUE(round_trips(ZonePayload{.x = -299999.97f, .y = 0.5f, .z = -299999.97f}));
}

}  // namespace
}  // namespace protocol
