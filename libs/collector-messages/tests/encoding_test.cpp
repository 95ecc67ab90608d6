/*
 * Tests the primitive encoding layer: Reader decodes varints, scalars, options, text and sequences
 * from a byte buffer and keeps the first DecodeFailure, while the write_* functions append the
 * matching encodings. The varint cases check each width's limits and padded forms. The failure
 * cases check that a failed read empties the cursor and that later reads return zero. AllocProbe
 * checks that forged lengths and counts never lead to allocations sized by the claimed amount.
 */
#include "collector_messages/encoding.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "alloc_probe.hpp"

namespace messages {
namespace {

using B = std::vector<std::uint8_t>;

enum class Width { U16, U32, U64 };

// One decode case: when value is empty the read must fail with failure, which defaults to
// BadVarint so only the end-of-input cases need to name theirs.
struct VarintCase {
    Width width;
    B bytes;
    std::optional<std::uint64_t> value;  // nullopt: expect `failure`
    DecodeFailure failure = DecodeFailure::BadVarint;
};

// Returns the Reader by value next to the result, so the caller can still check ok(), failure()
// and remaining() after the read.
std::pair<std::uint64_t, Reader> read_width(Width w, const B& bytes) {
    Reader r(bytes);
    std::uint64_t v = 0;
    switch (w) {
        case Width::U16: v = r.varint_u16(); break;
        case Width::U32: v = r.varint_u32(); break;
        case Width::U64: v = r.varint_u64(); break;
    }
    return {v, r};
}

TEST(Varint, LimitsPerWidth) {
    // Limits per width: for u32, four full bytes give 28 bits and the fifth may add only 4 more,
    // so 0x0F passes, 0x10 would set bit 32 and fails, and a sixth byte fails even when zero. u16
    // allows 0x03 as its third byte (14 + 2 bits) and u64 allows 0x01 as its tenth (63 + 1).
    const VarintCase cases[] = {
        {Width::U32, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295u},
        {Width::U32, {0xFF, 0xFF, 0xFF, 0xFF, 0x10}, std::nullopt},
        {Width::U32, {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, std::nullopt},
        {Width::U16, {0xFF, 0xFF, 0x03}, 65535},
        {Width::U16, {0xFF, 0xFF, 0x04}, std::nullopt},
        {Width::U16, {0x80, 0x80, 0x80, 0x00}, std::nullopt},
        {Width::U64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 18446744073709551615ull},
        {Width::U64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, std::nullopt},
        {Width::U64, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, std::nullopt},
        // Longer than needed but within the limits: accepted.
        {Width::U32, {0x80, 0x00}, 0},
        {Width::U16, {0x80, 0x80, 0x00}, 0},
        {Width::U64, {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 1},
        {Width::U32, {0xAC, 0x02}, 300},
        // The input ends inside the varint.
        {Width::U32, {}, std::nullopt, DecodeFailure::UnexpectedEnd},
        {Width::U32, {0x80}, std::nullopt, DecodeFailure::UnexpectedEnd},
        {Width::U64, {0xFF, 0xFF, 0xFF}, std::nullopt, DecodeFailure::UnexpectedEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        auto [v, r] = read_width(c.width, c.bytes);
        if (c.value) {
            // ASSERT ends this case on failure, so value and remaining are checked only after a
            // good read; remaining() being zero shows that padded forms consume every byte.
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(v, *c.value);
            EXPECT_EQ(r.remaining(), 0u);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(*r.failure(), c.failure);
        }
    }
}

TEST(Varint, WriterUsesShortestFormAndRoundTrips) {
    const std::uint64_t values[] = {0, 1, 127, 128, 300, 16383, 16384, 65535, 4294967295u,
                                    4294967296ull, std::numeric_limits<std::uint64_t>::max()};
    for (std::uint64_t v : values) {
        B out;
        write_varint_u64(out, v);
        std::size_t expect_len = 1;
        // Expected length is one byte plus one per 7-bit shift while the value is at least 0x80:
        // 300 shifts once to 2, giving 2 bytes, and the u64 maximum shifts nine times, giving 10.
        for (std::uint64_t x = v; x >= 0x80; x >>= 7) ++expect_len;
        EXPECT_EQ(out.size(), expect_len) << v;
        Reader r(out);
        EXPECT_EQ(r.varint_u64(), v);
        EXPECT_TRUE(r.ok());
    }
    B out;
    write_varint_u64(out, 300);
    EXPECT_EQ(out, (B{0xAC, 0x02}));
}

TEST(Primitives, ScalarsAndOptions) {
    B out;
    write_u8(out, 0xFE);
    write_bool(out, true);
    write_f32(out, 1.5f);
    write_f64(out, 1.5);
    write_opt_u32(out, std::nullopt);
    write_opt_u32(out, 300);
    // Little-endian layout: the u8, then bool as 0x01, f32 1.5 as 00 00 C0 3F, f64 1.5 as six
    // zeros then F8 3F, an absent option as 0x00, and a present one as 0x01 followed by the varint
    // AC 02 for 300.
    EXPECT_EQ(out, (B{0xFE, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x00, 0x01, 0xAC, 0x02}));
    Reader r(out);
    EXPECT_EQ(r.u8(), 0xFE);
    EXPECT_TRUE(r.boolean());
    EXPECT_EQ(r.f32(), 1.5f);
    EXPECT_EQ(r.f64(), 1.5);
    EXPECT_EQ(r.opt_u32(), std::nullopt);
    EXPECT_EQ(r.opt_u32(), 300u);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

struct FailureCase {
    const char* name;
    B bytes;
    DecodeFailure expect;
};

TEST(Primitives, FailuresAreStickyAndStopTheCursor) {
    const FailureCase cases[] = {
        {"bool 2", {0x02}, DecodeFailure::BadBool},
        {"option 2", {0x02}, DecodeFailure::BadOption},
        {"f64 short", {0, 0, 0}, DecodeFailure::UnexpectedEnd},
        {"text 5 of 3", {0x05, 'a', 'b', 'c'}, DecodeFailure::UnexpectedEnd},
        {"text C3 28", {0x02, 0xC3, 0x28}, DecodeFailure::BadUtf8},
        {"text surrogate", {0x03, 0xED, 0xA0, 0x80}, DecodeFailure::BadUtf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.bytes);
        const std::string name = c.name;
        // The case name's prefix picks the read under test; any name not starting with bool,
        // option or f64 reads text.
        if (name.starts_with("bool")) (void)r.boolean();
        else if (name.starts_with("option")) (void)r.option();
        else if (name.starts_with("f64")) (void)r.f64();
        else (void)r.text();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(*r.failure(), c.expect);
        // A failure moves the cursor to the end, so remaining() is zero even where bytes were
        // left, such as the three letters in "text 5 of 3".
        EXPECT_EQ(r.remaining(), 0u);
        // Later reads keep the first failure and give zero values.
        EXPECT_EQ(r.varint_u32(), 0u);
        EXPECT_EQ(*r.failure(), c.expect);
    }
}

TEST(Primitives, TextAndByteString) {
    B out;
    write_str(out, "Çá");
    const std::uint8_t raw[] = {0xC3, 0x28, 0x00};
    write_bytes(out, raw);
    Reader r(out);
    // read_str and read_byte_string are the Result-returning forms; the byte string keeps the C3
    // 28 pair that the text case above rejects as BadUtf8.
    auto s = read_str(r);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*s, "Çá");
    auto b = read_byte_string(r);  // not UTF-8, and need not be
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(*b, (B{0xC3, 0x28, 0x00}));
    // Both values used every byte, so one more varint reports UnexpectedEnd through the Result's
    // error().
    auto end = read_varint_u64(r);
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error(), DecodeFailure::UnexpectedEnd);
}

TEST(Primitives, ForgedLengthsNeverWrapOrAllocate) {
    // A text length of 2^64-1 with three bytes left must fail without a
    // position overflow and without allocating for the claimed length.
    B huge = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 'a', 'b', 'c'};
    {
        AllocProbe probe;
        Reader r(huge);
        (void)r.text();
        EXPECT_EQ(r.failure(), DecodeFailure::UnexpectedEnd);
        // A 64-byte bound is enough: any allocation sized from the claimed length would be far
        // above it.
        EXPECT_LT(probe.largest(), 64u);
    }
    {
        AllocProbe probe;
        Reader r(huge);
        (void)r.byte_string();
        EXPECT_EQ(r.failure(), DecodeFailure::UnexpectedEnd);
        EXPECT_LT(probe.largest(), 64u);
    }
}

// Shows that the replaced operator new really reports to the probe, so the small largest() values
// in the other tests mean something.
TEST(AllocProbe, SeesAllocations) {
    AllocProbe probe;
    auto* v = new std::vector<char>(5000);
    delete v;
    EXPECT_GE(probe.largest(), 5000u);
}

TEST(Sequence, ReserveOnlyWhatTheBytesCanHold) {
    // 1,000,000 items announced with 10 bytes left: nothing reserved.
    B seq;
    write_seq_len(seq, 1000000);
    for (int i = 0; i < 10; ++i) seq.push_back(1);
    {
        Reader r(seq);
        const std::uint64_t n = r.seq_len();
        // Fewer bytes are left than a million 4-byte items need, so the hint is zero rather than a
        // partial count.
        EXPECT_EQ(r.reserve_hint(n, 4), 0u);
    }
    {
        AllocProbe probe;
        Reader r(seq);
        auto v = r.vec_u32();
        // On failure the vector comes back empty even though some items arrived before the input
        // ran out.
        EXPECT_TRUE(v.empty());
        EXPECT_EQ(r.failure(), DecodeFailure::UnexpectedEnd);
        EXPECT_LT(probe.largest(), 1024u);  // growth for ten items at most
    }
    // Enough bytes: reserve the count, capped at 1 MiB worth of items.
    B big(3'000'000, 0);
    Reader r(big);
    EXPECT_EQ(r.reserve_hint(100, 4), 100u);
    // The cap is counted in bytes: 1048576 / 4 = 262144 items of 4 bytes, or 1048576 items of 1
    // byte, while 100 items fit under both limits and are reserved as announced.
    EXPECT_EQ(r.reserve_hint(2'000'000, 4), 262144u);
    EXPECT_EQ(r.reserve_hint(2'000'000, 1), 1048576u);
}

}  // namespace
}  // namespace messages
