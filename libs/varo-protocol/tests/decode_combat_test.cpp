// Layouts hit, dot, gauges, cast and death. The hex vectors are written out
// by hand from the message layouts, independently of the payload builders.
#include <gtest/gtest.h>

#include "payload_builders.hpp"
#include "test_bytes.hpp"
#include "varo_protocol/decode_payload.hpp"

namespace protocol {
namespace {

using test::fails_with;
using test::hex;
using namespace testsupport;

// Every case in this file uses the number 0x0B21 with decode_payload; the layout name selects the
// decoder.
support::Result<Decoded, DecodeError> decode(std::string_view layout, const std::vector<std::uint8_t>& bytes) {
    return decode_payload(layout, 0x0B21, bytes);
}

// Records a test failure and returns a default T on a decode error or a different message kind, so
// the later EXPECTs compare against defaults instead of crashing.
template <class T>
T decoded_as(std::string_view layout, std::string_view hex_text) {
    auto r = decode(layout, hex(hex_text));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : describe(r.error()));
    if (!r.ok()) return T{};
    if (!r.value().is<T>()) {
        ADD_FAILURE() << layout << ": decoded as another kind of message";
        return T{};
    }
    return std::get<T>(std::move(r).value().value);
}

// ---- hit ----
//                       target flags flags2 actor skill        skip small skip4        sequence     v5 damage trailer
constexpr const char* kHit = "05 04 00 0A  E1 26 A8 00  00  01  00 00 00 00  07 00 00 00  00  E8 07  07 00";

// Low nibble 4 of flags makes the decoder read a damage varint: E8 07 = 0x68 + 7·128 = 1000. Skill
// E1 26 A8 00 is the little-endian u32 0x00A826E1 = 11020001. The trailer 07 00 repeats the
// sequence's low byte, then 00.
TEST(DecodeHit, HandVectorWithDamage) {
    const auto h = decoded_as<Decoded::Hit>("hit", kHit);
    EXPECT_EQ(h.target, 5u);
    EXPECT_EQ(h.flags, 4u);
    EXPECT_EQ(h.flags2, 0u);
    EXPECT_EQ(h.actor, 10u);
    EXPECT_EQ(h.skill, 11020001u);
    EXPECT_EQ(h.small_value, 1);
    EXPECT_EQ(h.sequence, 7u);
    EXPECT_EQ(h.damage, 1000u);
    EXPECT_TRUE(h.extras.empty());
    EXPECT_FALSE(h.block.has_value());
    EXPECT_FALSE(h.tail.has_value());
}

// Form 0 reads no damage, so the E8 at offset 19 is taken as the trailer and does not match the
// sequence 07.
TEST(DecodeHit, FormZeroReadsNoDamage) {
    const auto h = decoded_as<Decoded::Hit>("hit", "05 00 00 0A E1 26 A8 00 00 01 00 00 00 00 07 00 00 00 00 07 00");
    EXPECT_EQ(h.damage, 0u);
    // With a damage varint present anyway, the trailer is not where it must be.
    EXPECT_TRUE(fails_with(decode("hit", hex("05 00 00 0A E1 26 A8 00 00 01 00 00 00 00 07 00 00 00 00 E8 07 07 00")),
                           "trailer com a sequência", 19));
}

TEST(DecodeHit, FormSixAndOptionalParts) {
    // flags 0x66: form 6 (b1, skip, b2), extras (0x20) and the block (0x40);
    // flags2 0x04: the tail varint.
    const auto h = decoded_as<Decoded::Hit>(
        "hit",
        "05 66 04 0A E1 26 A8 00 00 01  03 FF 09  00 00 00 00  07 00 00 00  00  E8 07"
        "  03 01 AC 02 7F  01 EF BE AD DE  07 00  2A");
    // Form 6 adds b1, one skipped byte and b2. The extras count 03 is followed by the varints 01,
    // AC 02 = 44 + 2·128 = 300, and 7F = 127. The block is marker 01 plus a u32, and the tail
    // varint 2A is 42.
    EXPECT_EQ(h.b1, 3);
    EXPECT_EQ(h.b2, 9);
    EXPECT_EQ(h.damage, 1000u);
    EXPECT_EQ(h.extras, (std::vector<std::uint32_t>{1, 300, 127}));
    EXPECT_EQ(h.block, 0xDEADBEEFu);
    EXPECT_EQ(h.tail, 42u);
}

TEST(DecodeHit, Failures) {
    struct Case {
        const char* what;
        const char* bytes;
        std::string_view reason;
        std::size_t offset;
    };
    // The low nibble is checked at offset 10, before the bytes after the small value are read.
    // Sequence 300 fails even though the trailer byte 2C equals its low byte. The small value 80
    // 02 = 256 is reported at 11, the end of its varint.
    const Case cases[] = {
        {"low nibble 5", "05 05 00 0A E1 26 A8 00 00 01 00 00 00 00 07 00 00 00 00 E8 07 07 00",
         "flags & 0xF desconhecido", 10},
        {"low nibble 5 is reported before anything else is read", "05 05 00 0A E1 26 A8 00 00 01",
         "flags & 0xF desconhecido", 10},
        {"sequence 300 with a matching low byte", "05 04 00 0A E1 26 A8 00 00 01 00 00 00 00 2C 01 00 00 00 E8 07 2C 00",
         "sequência acima de 255", 21},
        {"extras count above the bytes left", "05 24 00 0A E1 26 A8 00 00 01 00 00 00 00 07 00 00 00 00 E8 07 05 01 02 07 00",
         "contagem de extras maior que o restante", 22},
        {"block without its marker", "05 04 01 0A E1 26 A8 00 00 01 00 00 00 00 07 00 00 00 00 E8 07 02 00 00 00 00 07 00",
         "marcador 01 do bloco", 21},
        {"trailer with another sequence", "05 04 00 0A E1 26 A8 00 00 01 00 00 00 00 07 00 00 00 00 E8 07 08 00",
         "trailer com a sequência", 21},
        {"trailer without its zero", "05 04 00 0A E1 26 A8 00 00 01 00 00 00 00 07 00 00 00 00 E8 07 07 01",
         "trailer 00", 22},
        {"missing tail", "05 04 04 0A E1 26 A8 00 00 01 00 00 00 00 07 00 00 00 00 E8 07 07 00",
         "payload acabou antes do campo", 23},
        {"tail announced by flags & flags2 & 0x10", "05 14 10 0A E1 26 A8 00 00 01 00 00 00 00 07 00 00 00 00 E8 07 00 07 00",
         "payload acabou antes do campo", 24},
        {"trailing byte", "05 04 00 0A E1 26 A8 00 00 01 00 00 00 00 07 00 00 00 00 E8 07 07 00 00",
         "sobram bytes no payload", 23},
        {"small value above 255", "05 04 00 0A E1 26 A8 00 00 80 02", "valor pequeno acima de 255", 11},
        {"cut in the skill", "05 04 00 0A E1 26", "payload acabou antes do campo", 4},
        {"empty", "", "payload acabou antes do campo", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = hex(c.bytes);
        EXPECT_TRUE(fails_with(decode("hit", bytes), c.reason, c.offset, bytes.size()));
    }
}

// Every proper prefix of kHit, including the empty one, must fail; none of them may decode as a
// shorter valid hit.
TEST(DecodeHit, EveryTruncationFails) {
    const auto full = hex(kHit);
    for (std::size_t n = 0; n < full.size(); ++n) {
        const std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(decode("hit", cut).ok()) << n;
    }
}

// Crosses forms 0, 4 and 6 with the high flag bits and the flags2 bits, using extreme extras, the
// maximum sequence 255 and large damage and tail values.
TEST(DecodeHit, BuilderCombinationsRoundTrip) {
    for (std::uint32_t form : {0u, 4u, 6u}) {
        for (std::uint32_t high : {0x00u, 0x10u, 0x20u, 0x30u, 0x40u, 0x60u}) {
            for (std::uint32_t flags2 : {0u, 1u, 4u, 0x10u, 0x15u}) {
                HitPayload p{.flags = form | high, .flags2 = flags2, .b1 = 0xFF, .b2 = 0x80};
                p.extras = {0, 127, 128, 0xFFFFFFFFu};
                p.block = 77;
                p.tail = 1u << 30;
                p.sequence = 255;
                p.damage = 0x0FFFFFFF;
                EXPECT_TRUE(round_trips(p)) << form << ' ' << high << ' ' << flags2;
            }
        }
    }
}

// ---- dot ----

TEST(DecodeDot, TickForms) {
    //                                                  target flags actor ?  u32          amount skill
    const auto ten = decoded_as<Decoded::Dot>("dot", "05 0A 0A 03 00 00 00 00 F0 01 81 F9 C6 00");
    // Flags 0A read the amount F0 01 = 0x70 + 128 = 240 and then the skill 81 F9 C6 00 = 13040001.
    ASSERT_TRUE(ten.tick.has_value());
    EXPECT_EQ(*ten.tick, (Decoded::Dot::Tick{5, 10, 13040001, 240}));
    const auto eleven = decoded_as<Decoded::Dot>("dot", "05 0B 0A 03 00 00 00 00 F0 01 FA 01 81 F9 C6 00");
    // Flags 0B insert a second amount, FA 01 = 250, before the skill, and that amount becomes the
    // damage.
    ASSERT_TRUE(eleven.tick.has_value());
    EXPECT_EQ(eleven.tick->damage, 250u);  // amount2
    EXPECT_TRUE(fails_with(decode("dot", hex("05 0A 0A 03 00 00 00 00 F0 01 81 F9 C6 00 00")),
                           "sobram bytes no payload", 14));
    // Flags 11 without amount2: the skill is read as amount2 and the skill is missing.
    EXPECT_TRUE(fails_with(decode("dot", hex("05 0B 0A 03 00 00 00 00 F0 01 81 F9 C6 00")),
                           "payload acabou antes do campo", 14));
}

TEST(DecodeDot, FormsWithoutTickIgnoreTheRest) {
    // These flag values produce a DoT without a tick, and the six FF bytes after the actor are
    // accepted without being read.
    for (std::uint8_t flags : {0, 1, 2, 8, 9, 12, 48, 56}) {
        std::vector<std::uint8_t> bytes{0x05, flags, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        auto r = decode("dot", bytes);
        ASSERT_TRUE(r.ok()) << int(flags);
        const auto* dot = r.value().get_if<Decoded::Dot>();
        ASSERT_NE(dot, nullptr) << int(flags) << ": not decoded as a DoT";
        EXPECT_FALSE(dot->tick.has_value());
    }
    for (std::uint8_t flags : {3, 4, 5, 6, 7, 13, 47, 49, 57, 127}) {
        std::vector<std::uint8_t> bytes{0x05, flags, 0x0A};
        // Unknown flags are reported at 3, after the actor varint is read.
        EXPECT_TRUE(fails_with(decode("dot", bytes), "flags do DoT desconhecidas", 3)) << int(flags);
    }
    // Even a tickless form needs the actor varint.
    EXPECT_TRUE(fails_with(decode("dot", hex("05 09")), "payload acabou antes do campo", 2));
}

// ---- gauges ----

TEST(DecodeGauges, WidthsAndKinds) {
    //                                                 entity width count  kind u64
    const auto g = decoded_as<Decoded::Gauges>("gauges", "05 02 02  03 11 11 00 00 00 00 00 00  00 52 BC 00 00 00 00 00 01");
    // Each gauge is a kind byte plus a value whose size depends on the width code: u32 for width 1
    // and u64 for width 2, where 52 BC …01 reads as 0x010000000000BC52.
    EXPECT_EQ(g.entity, 5u);
    EXPECT_EQ(g.width_code, 2);
    ASSERT_EQ(g.count, 2);
    EXPECT_EQ(g.items[0], (Decoded::Gauges::Gauge{3, 0x1111}));
    EXPECT_EQ(g.items[1], (Decoded::Gauges::Gauge{0, 0x010000000000BC52ull}));

    const auto w1 = decoded_as<Decoded::Gauges>("gauges", "05 01 01 00 FF FF FF FF");
    EXPECT_EQ(w1.items[0].value, 0xFFFFFFFFull);
    // Width 3 reads a u32 (16) and then ten more bytes.
    const auto w3 = decoded_as<Decoded::Gauges>("gauges", "05 03 01 00 10 00 00 00  00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(w3.items[0].value, 16u);
}

TEST(DecodeGauges, Failures) {
    struct Case {
        const char* bytes;
        std::string_view reason;
        std::size_t offset;
    };
    // A count outside 1..=8 is reported at 3. An unknown width is reported at 4, after the first
    // kind byte, when the value is read. A width-3 gauge cut short fails at 8, where its ten extra
    // bytes start.
    const Case cases[] = {
        {"05 02 00", "quantidade de medidores fora de 1..=8", 3},
        {"05 02 09", "quantidade de medidores fora de 1..=8", 3},
        {"05 04 02 00 01 02 03 04", "largura de medidor desconhecida", 4},
        {"05 00 01 00 01 02 03 04", "largura de medidor desconhecida", 4},
        {"05 03 01 00 10 00 00 00  00 00 00 00 00 00 00 00 00", "payload acabou antes do campo", 8},
        {"05 01 01 00 10 00 00 00 00", "sobram bytes no payload", 8},
        {"05 02 01 00 10 00 00 00", "payload acabou antes do campo", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_TRUE(fails_with(decode("gauges", hex(c.bytes)), c.reason, c.offset));
    }
}

TEST(DecodeGauges, BuilderRoundTrips) {
    // Width 2 uses values above 32 bits, so a width mix-up would change them.
    for (std::uint8_t width : {1, 2, 3}) {
        for (std::size_t n = 1; n <= 8; ++n) {
            GaugesPayload p{.width_code = width};
            p.gauges.clear();
            for (std::size_t i = 0; i < n; ++i)
                p.gauges.push_back({static_cast<std::uint8_t>(i * 37), width == 2 ? (1ull << 40) + i : 1000 + i});
            EXPECT_TRUE(round_trips(p)) << int(width) << ' ' << n;
        }
    }
}

// ---- cast ----

TEST(DecodeCast, Options) {
    //                                     caster opt skill      skip mode ?  skip7                count
    const auto c = decoded_as<Decoded::Cast>("cast", "0A 00 E1 26 A8 00 00 00 00 00 00 00 00 00 00 00 00");
    // Caster 0A, option 00 and skill 11020001, with mode 00 and count 00.
    EXPECT_EQ(c, (Decoded::Cast{10, 11020001}));
    // Option 0x0C and count 1: three more varints.
    EXPECT_TRUE(decode("cast", hex("0A 0C E1 26 A8 00 00 00 00 00 00 00 00 00 00 00 01 05 06 07")).ok());
    EXPECT_TRUE(fails_with(decode("cast", hex("0A 0C E1 26 A8 00 00 00 00 00 00 00 00 00 00 00 01 05 06")),
                           "payload acabou antes do campo", 19));
    // Mode 2: twelve more bytes before the seven.
    EXPECT_TRUE(decode("cast", hex("0A 00 E1 26 A8 00 00 02 00 " + std::string(19 * 3, ' ') +
                                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"))
                    .ok());
    // Options other than 00, 04, 08 and 0C are rejected at 2, right after the option byte.
    EXPECT_TRUE(fails_with(decode("cast", hex("0A 01 E1 26 A8 00 00 00 00")), "opção de conjuração desconhecida", 2));
    EXPECT_TRUE(fails_with(decode("cast", hex("0A 10 E1 26 A8 00 00 00 00")), "opção de conjuração desconhecida", 2));
    EXPECT_TRUE(fails_with(decode("cast", hex("0A 00 E1 26 A8 00 00 01 00")), "modo de conjuração desconhecido", 8));
    EXPECT_TRUE(fails_with(decode("cast", hex("0A 00 E1 26 A8 00 00 00 00 00 00 00 00 00 00 00 00 00")),
                           "sobram bytes no payload", 17));
}

TEST(DecodeCast, BuilderRoundTrips) {
    for (std::uint8_t option : {0x00, 0x04, 0x08, 0x0C})
        for (std::uint8_t mode : {0, 2})
            for (std::uint32_t count : {0u, 1u, 2u, 300u})
                EXPECT_TRUE(round_trips(CastPayload{.option = option, .mode = mode, .count = count}));
}

// ---- death ----

TEST(DecodeDeath, Cases) {
    // AC 02 = 300, a byte that must be zero, then a small-value varint of at most 255.
    EXPECT_EQ(decoded_as<Decoded::Death>("death", "AC 02 00 03"), (Decoded::Death{300, 3}));
    EXPECT_TRUE(fails_with(decode("death", hex("05 01 03")), "campo zero", 2));
    EXPECT_TRUE(fails_with(decode("death", hex("05 00 80 02")), "valor pequeno acima de 255", 4));
    EXPECT_TRUE(fails_with(decode("death", hex("05 00 03 00")), "sobram bytes no payload", 3));
    EXPECT_TRUE(fails_with(decode("death", hex("05 00")), "payload acabou antes do campo", 2));
    EXPECT_TRUE(round_trips(DeathPayload{.small_value = 255}));
}

}  // namespace
}  // namespace protocol
