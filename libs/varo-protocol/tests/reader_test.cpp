/*
 * Exercises Reader, which walks a byte payload from a position and returns results that hold
 * either a value or an error with a reason, an offset and the opcode the reader was built with.
 * The tests pin down where each failure is reported. Fixed-width reads, skip and take fail at the
 * field start without moving. Varints report where the bytes ran out or where the bad byte lies.
 * Also covered are little-endian decoding, length-prefixed UTF-8 names, finish() with leftover
 * bytes, the position check plausible_position and the exact spelling of layout names.
 */
#include "varo_protocol/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_bytes.hpp"
#include "varo_protocol/layout.hpp"

namespace protocol {
namespace {

using test::fails_with;
using test::hex;

// This is the reason every read past the end reports, and fails_with compares it in full.
constexpr std::string_view kShort = "payload acabou antes do campo";

TEST(Reader, EmptyPayloadFailsEveryReadAtZero) {
    const std::vector<std::uint8_t> none;
    // A fresh reader for each call makes every read start at offset 0, so a read that moved the
    // position cannot affect the next check. In every four-argument call to fails_with in this
    // file, the last argument equals the payload length (0 here).
    auto r = [&] { return Reader(none, 0x1234); };
    EXPECT_TRUE(fails_with(r().read_u8(), kShort, 0, 0));
    EXPECT_TRUE(fails_with(r().read_u16(), kShort, 0, 0));
    EXPECT_TRUE(fails_with(r().read_u32(), kShort, 0, 0));
    EXPECT_TRUE(fails_with(r().read_u64(), kShort, 0, 0));
    EXPECT_TRUE(fails_with(r().read_f32(), kShort, 0, 0));
    EXPECT_TRUE(fails_with(r().read_varint(), kShort, 0, 0));
    EXPECT_TRUE(fails_with(r().read_small(), kShort, 0, 0));
    EXPECT_TRUE(fails_with(r().read_name(), kShort, 0, 0));
    EXPECT_TRUE(fails_with(r().skip(1), kShort, 0, 0));
    EXPECT_TRUE(fails_with(r().take(1), kShort, 0, 0));
    EXPECT_TRUE(fails_with(r().expect_byte(0, "x"), kShort, 0, 0));
    // Requests for nothing succeed at the end: finish() finds no leftover bytes, and skip(0) needs
    // none.
    EXPECT_TRUE(r().finish().ok());
    EXPECT_TRUE(r().skip(0).ok());
    // The error keeps the opcode given to the constructor, 0x1234, so the failing message can be
    // identified.
    auto e = r().read_u8();
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().opcode, 0x1234);
}

// Each byte adds its low 7 bits at the next 7-bit step, and a set high bit means more bytes
// follow. For example, "AC 02" gives 0x2C + 2·128 = 300 and ends at position 2. The fifth byte may
// carry only 4 value bits (28 are already used), so "0F" gives 4294967295 and "10" overflows. A
// high bit on the fifth byte is rejected as too long. Short inputs fail at their length, not at
// the varint start.
TEST(Reader, Varints) {
    struct Case {
        const char* bytes;
        std::uint32_t value;       // when reason is empty
        std::string_view reason;
        std::size_t offset;        // of the failure, or the position after the value
    };
    const Case cases[] = {
        {"00", 0, "", 1},
        {"7F", 127, "", 1},
        {"80 01", 128, "", 2},
        {"80 00", 0, "", 2},  // not minimal, still accepted
        {"AC 02", 300, "", 2},
        {"FF FF 7F", 0x1FFFFF, "", 3},
        {"80 80 01", 16384, "", 3},
        {"81 80 00 05", 1, "", 3},  // three bytes, not minimal; the byte after stays
        {"FF FF FF 7F", 0x0FFFFFFF, "", 4},
        {"FF FF FF FF 0F", 4294967295u, "", 5},
        {"80 80 80 80 00", 0, "", 5},
        {"FF FF FF FF 10", 0, "varint acima de u32", 5},
        {"FF FF FF FF 80", 0, "varint com mais de 5 bytes", 5},
        {"FF FF FF FF FF 01", 0, "varint com mais de 5 bytes", 5},
        {"FF FF", 0, kShort, 2},
        {"80", 0, kShort, 1},
        {"FF FF FF FF", 0, kShort, 4},
        {"FF FF FF", 0, kShort, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto bytes = hex(c.bytes);
        Reader r(bytes, 0);
        auto v = r.read_varint();
        // An empty reason marks a case that must decode.
        if (c.reason.empty()) {
            // gtest evaluates the streamed describe() only when the assertion fails, so error() is
            // only read from a failed result.
            ASSERT_TRUE(v.ok()) << describe(v.error());
            EXPECT_EQ(*v, c.value);
            EXPECT_EQ(r.pos(), c.offset);
        } else {
            EXPECT_TRUE(fails_with(v, c.reason, c.offset, bytes.size()));
        }
    }
}

// The short varint starts at 2 but fails at offset 4, the end of the data: varint failures point
// at the missing byte, not at the field.
TEST(Reader, VarintAfterEarlierFields) {
    const auto bytes = hex("01 02 FF FF");
    Reader r(bytes, 7);
    ASSERT_TRUE(r.skip(2).ok());
    EXPECT_TRUE(fails_with(r.read_varint(), kShort, 4, 4));
}

// read_small decodes a varint and accepts it only up to 255.
TEST(Reader, SmallValues) {
    {
        // "80 02" is 0 + 2·128 = 256, one over the limit. The failure points past the varint, at
        // 2.
        const auto b = hex("80 02");
        Reader r(b, 0);
        EXPECT_TRUE(fails_with(r.read_small(), "valor pequeno acima de 255", 2));
    }
    {
        const auto b = hex("7F");
        Reader r(b, 0);
        auto v = r.read_small();
        ASSERT_TRUE(v.ok());
        EXPECT_EQ(*v, 127);
    }
    {
        // 0x7F + 1·128 = 255, the largest accepted value.
        const auto b = hex("FF 01");
        Reader r(b, 0);
        auto v = r.read_small();
        ASSERT_TRUE(v.ok());
        EXPECT_EQ(*v, 255);
    }
    {
        // An overflow of the varint itself is reported with the varint reason, not the small-value
        // one.
        const auto b = hex("FF FF FF FF 10");
        Reader r(b, 0);
        EXPECT_TRUE(fails_with(r.read_small(), "varint acima de u32", 5));
    }
}

// A name is a length prefix followed by that many bytes of UTF-8.
TEST(Reader, Names) {
    {
        const auto b = hex("00");
        Reader r(b, 0);
        auto v = r.read_name();
        ASSERT_TRUE(v.ok());
        EXPECT_EQ(*v, "");
        EXPECT_TRUE(r.at_end());
    }
    {
        // The length is 3 but only 2 bytes follow, so the failure points at 1, where the name
        // bytes begin.
        const auto b = hex("03 41 42");
        Reader r(b, 0);
        EXPECT_TRUE(fails_with(r.read_name(), kShort, 1));
    }
    {
        // Invalid UTF-8 is reported after the whole name, at offset 3.
        const auto b = hex("02 C3 28");
        Reader r(b, 0);
        EXPECT_TRUE(fails_with(r.read_name(), "nome não é UTF-8", 3));
    }
    {
        // "Templário" followed by one more byte.
        const auto b = hex("0A 54 65 6D 70 6C C3 A1 72 69 6F 99");
        Reader r(b, 0);
        auto v = r.read_name();
        ASSERT_TRUE(v.ok());
        EXPECT_EQ(*v, "Templ\xC3\xA1rio");
        // One length byte plus 10 name bytes gives 11; the trailing byte stays unread.
        EXPECT_EQ(r.pos(), 11u);
    }
    // Each name breaks UTF-8 rules: an overlong form, a surrogate, a code point past U+10FFFF and
    // a lone continuation byte. Each fails at the end of its payload.
    for (const char* bad : {"02 C0 AF", "03 ED A0 80", "04 F4 90 80 80", "01 80"}) {
        SCOPED_TRACE(bad);
        const auto b = hex(bad);
        Reader r(b, 0);
        EXPECT_TRUE(fails_with(r.read_name(), "nome não é UTF-8", b.size()));
    }
}

// After skip(1), three bytes remain. The 4- and 8-byte reads, skip(4) and take(4) all fail at
// offset 1 and leave the position there, so the u16 read that follows still reads 01 02 as 0x0201.
TEST(Reader, FixedWidthFieldsConsumeNothingWhenShort) {
    const auto b = hex("0A 01 02 03");
    Reader r(b, 0);
    ASSERT_TRUE(r.skip(1).ok());
    EXPECT_TRUE(fails_with(r.read_u32(), kShort, 1));
    EXPECT_EQ(r.pos(), 1u);
    EXPECT_TRUE(fails_with(r.read_u64(), kShort, 1));
    EXPECT_TRUE(fails_with(r.skip(4), kShort, 1));
    EXPECT_TRUE(fails_with(r.take(4), kShort, 1));
    EXPECT_EQ(r.pos(), 1u);
    auto u16 = r.read_u16();
    ASSERT_TRUE(u16.ok());
    EXPECT_EQ(*u16, 0x0201);
}

// Every multi-byte value is little-endian: FE FF FF FF is -2 in two's complement, and 00 00 80 3F
// is the IEEE 754 bit pattern of 1.0f.
TEST(Reader, LittleEndianValues) {
    const auto b = hex("78 56 34 12  FE FF FF FF  01 00 00 00 00 00 00 80  00 00 80 3F");
    Reader r(b, 0);
    auto u32 = r.read_u32();
    ASSERT_TRUE(u32.ok()) << describe(u32.error());
    EXPECT_EQ(*u32, 0x12345678u);
    auto i32 = r.read_i32();
    ASSERT_TRUE(i32.ok()) << describe(i32.error());
    EXPECT_EQ(*i32, -2);
    auto u64 = r.read_u64();
    ASSERT_TRUE(u64.ok()) << describe(u64.error());
    EXPECT_EQ(*u64, 0x8000000000000001ull);
    auto f32 = r.read_f32();
    ASSERT_TRUE(f32.ok()) << describe(f32.error());
    EXPECT_EQ(*f32, 1.0f);
    // finish() succeeds because the 20 bytes are consumed exactly.
    EXPECT_TRUE(r.finish().ok());
}

// A mismatch reports the caller's label as the reason and does not consume the byte, so the byte
// can be checked again with the right value.
TEST(Reader, ExpectByteLeavesTheWrongByteUnread) {
    const auto b = hex("00 00 00 00 00 00 00 02");
    Reader r(b, 0);
    ASSERT_TRUE(r.skip(7).ok());
    EXPECT_TRUE(fails_with(r.expect_byte(1, "marcador 01 do bloco"), "marcador 01 do bloco", 7));
    EXPECT_EQ(r.pos(), 7u);
    EXPECT_TRUE(r.expect_byte(2, "x").ok());
    EXPECT_TRUE(fails_with(r.expect_byte(2, "x"), kShort, 8));
}

// finish() fails on leftover bytes without consuming them, reporting the first extra byte (offset
// 1) and the length (3). take() then still starts at the second byte.
TEST(Reader, FinishAndTake) {
    const auto b = hex("01 02 03");
    Reader r(b, 0x0102);
    ASSERT_TRUE(r.read_u8().ok());
    auto f = r.finish();
    ASSERT_TRUE(fails_with(f, "sobram bytes no payload", 1, 3));
    EXPECT_EQ(f.error().opcode, 0x0102);
    auto t = r.take(1);
    ASSERT_TRUE(t.ok());
    ASSERT_EQ(t.value().size(), 1u);
    EXPECT_EQ((*t)[0], 2);
    // take_rest hands back the remaining bytes directly rather than a result.
    auto rest = r.take_rest();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0], 3);
    EXPECT_TRUE(r.at_end());
    EXPECT_TRUE(r.finish().ok());
}

// The third argument is the start position. Here 5 on a 1-byte payload is clamped to 1, so the
// reader starts at the end.
TEST(Reader, StartPositionBeyondTheEndIsClamped) {
    const auto b = hex("01");
    Reader r(b, 0, 5);
    EXPECT_TRUE(r.at_end());
    EXPECT_TRUE(fails_with(r.read_u8(), kShort, 1));
}

// Per these cases, x and y need a magnitude of at least 0.5 (0 and 0.49 fail, ±0.5 pass), while z
// may be zero or -0.0. A magnitude of 300000 fails and values just below it pass. NaN or infinity
// on any axis fails.
TEST(PlausiblePosition, BoundsAndNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y, z;
        bool ok;
    };
    const Case cases[] = {
        {0.5f, -0.5f, 0.0f, true},
        {0.49f, 100, 100, false},
        {100, 0.49f, 100, false},
        {100, 100, 300000, false},
        {100, 100, -299999.98f, true},
        {299999.97f, -299999.97f, 0, true},
        {300000, 100, 0, false},
        {-300000, 100, 0, false},
        {100, 100, -0.0f, true},
        {0, 100, 0, false},
        {nan, 100, 100, false},
        {100, nan, 100, false},
        {100, 100, nan, false},
        {inf, 100, 100, false},
        {100, 100, -inf, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        EXPECT_EQ(plausible_position(c.x, c.y, c.z), c.ok);
    }
    // The same from bytes: 1.0, 2.0, NaN.
    const auto b = hex("00 00 80 3F 00 00 00 40 00 00 C0 7F");
    // plausible_position_at reads three consecutive little-endian floats from the pointer. 1.0 and
    // 2.0 would pass, so the NaN z is what causes the rejection.
    EXPECT_FALSE(plausible_position_at(b.data()));
}

// Each of the 20 names must map to the enumerator at its own index and back. The match is exact,
// so a change of case, surrounding blanks, or an extra or missing character all fail.
TEST(Layouts, NamesAreExact) {
    EXPECT_EQ(kLayoutNames.size(), 20u);
    for (std::size_t i = 0; i < kLayoutCount; ++i) {
        auto l = layout_from_name(kLayoutNames[i]);
        ASSERT_TRUE(l.has_value()) << kLayoutNames[i];
        EXPECT_EQ(static_cast<std::size_t>(*l), i);
        EXPECT_EQ(layout_name(*l), kLayoutNames[i]);
    }
    for (std::string_view bad : {"", "Hit", "hit ", " hit", "HIT", "pet", "self_characterx", "selfcharacter"}) {
        EXPECT_FALSE(layout_from_name(bad).has_value()) << '"' << bad << '"';
    }
}

}  // namespace
}  // namespace protocol
