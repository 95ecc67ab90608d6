/*
 * Checks the collector message codec from both directions. Fixed messages are compared against
 * exact expected bytes, and every sample message goes through encode, decode and re-encode.
 * Truncated and malformed inputs are checked against the exact failure each must report, and one
 * test checks decoding that stops after one message. Separate tests make sure the sample list
 * covers every event kind, that declared counts larger than the input allocate nothing big up
 * front, and that a cloned message shares no storage with its source.
 */
#include "collector_messages/pipe_message.hpp"

#include <gtest/gtest.h>

#include "alloc_probe.hpp"
#include "sample_messages.hpp"

namespace messages {
namespace {

using B = std::vector<std::uint8_t>;
using testing::event_message;
using E = GameEvent;

// Appends b to a copy of a; the tables use it to put event bytes behind the shared event prefix.
B cat(B a, const B& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Prefix of every event case: the message tag, then eight bytes of time. The event's own tag and
// fields follow it.
const B kEventT15 = {0x02, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F};  // Event, t = 1.5

struct BytesCase {
    const char* name;
    PipeMessage msg;
    B bytes;
};

// Each case must hold both ways: the encoder must produce exactly these bytes, and decoding them
// must give back an equal message. Any change to the wire layout or to field order fails here. The
// number 300 shows up as AC 02 wherever it is encoded: as an id, a build number or a hit extra.
TEST(PipeMessage, KnownEncodings) {
    const BytesCase cases[] = {
        {"stop", {PipeMessage::Stop{}}, {0x05}},
        {"waiting", {PipeMessage::CaptureState{{CaptureStatus::Waiting{}}}}, {0x01, 0x00}},
        {"failed x", {PipeMessage::CaptureState{{CaptureStatus::Failed{"x"}}}}, {0x01, 0x02, 0x01, 0x78}},
        {"capturing none", {PipeMessage::CaptureState{{CaptureStatus::Capturing{}}}}, {0x01, 0x01, 0x00}},
        {"marker", {PipeMessage::Marker{2.0, "abc"}}, {0x04, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x03, 'a', 'b', 'c'}},
        {"hello",
         {PipeMessage::Hello{"0.1.0", "replay", std::nullopt, std::nullopt, 300}},
         {0x00, 0x05, 0x30, 0x2E, 0x31, 0x2E, 0x30, 0x06, 0x72, 0x65, 0x70, 0x6C, 0x61, 0x79, 0x00, 0x00, 0x01, 0xAC,
          0x02}},
        {"stats zero", {Stats{}}, {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"stats order",
         {Stats{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
         {0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"despawn 300", event_message(1.5, E::Despawn{300}), cat(kEventT15, {0x08, 0xAC, 0x02})},
        {"character named",
         event_message(1.5, E::Character{7, std::string("abc"), true}),
         cat(kEventT15, {0x03, 0x07, 0x01, 0x03, 0x61, 0x62, 0x63, 0x01})},
        {"character unnamed", event_message(1.5, E::Character{7, std::nullopt, true}),
         cat(kEventT15, {0x03, 0x07, 0x00, 0x01})},
        {"hit no extras", event_message(1.5, E::Hit{1, 2, 3, 4, 5, 6, 7, {}}),
         cat(kEventT15, {0x00, 1, 2, 3, 4, 5, 6, 7, 0x00})},
        {"hit extras", event_message(1.5, E::Hit{1, 2, 3, 4, 5, 0x26, 7, {300, 1}}),
         cat(kEventT15, {0x00, 1, 2, 3, 4, 5, 0x26, 7, 0x02, 0xAC, 0x02, 0x01})},
        {"player bare", event_message(1.5, E::Player{9, std::nullopt, 6, 50, 3000, std::nullopt, std::nullopt}),
         cat(kEventT15, {0x06, 0x09, 0x00, 0x06, 0x32, 0xB8, 0x17, 0x00, 0x00})},
        {"player full", event_message(1.5, E::Player{9, std::nullopt, 6, 50, 3000, 300, Vec3{1.5f, 1.5f, 1.5f}}),
         cat(kEventT15, {0x06, 0x09, 0x00, 0x06, 0x32, 0xB8, 0x17, 0x01, 0xAC, 0x02, 0x01, 0, 0, 0xC0, 0x3F, 0, 0, 0xC0,
                         0x3F, 0, 0, 0xC0, 0x3F})},
        {"pets none equipped", event_message(1.5, E::PetCollection{std::nullopt, {{1001, 2, 5}}}),
         cat(kEventT15, {0x0C, 0x00, 0x01, 0xE9, 0x07, 0x02, 0x05})},
        {"self profile", event_message(1.5, E::SelfProfile{7, std::nullopt, 65535, 5, 60, 4000, 10000000}),
         cat(kEventT15, {0x04, 0x07, 0x00, 0xFF, 0xFF, 0x03, 0x05, 0x3C, 0xA0, 0x1F, 0x80, 0xAD, 0xE2, 0x04})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_message(c.msg), c.bytes);
        auto back = decode_message(c.bytes);
        // ASSERT returns from the whole test, so a case that fails to decode also skips every case
        // after it. The streamed text names the failure.
        ASSERT_TRUE(back.ok()) << decode_failure_text(back.error());
        EXPECT_EQ(*back, c.msg);
    }
}

// Besides the round trip, re-encoding the decoded message must reproduce the same bytes, so each
// message has exactly one encoding.
TEST(PipeMessage, EveryVariantRoundTrips) {
    for (const PipeMessage& m : testing::sample_messages()) {
        const B bytes = encode_message(m);
        auto back = decode_message(bytes);
        ASSERT_TRUE(back.ok()) << decode_failure_text(back.error());
        EXPECT_EQ(*back, m);
        EXPECT_EQ(encode_message(*back), bytes);
        // Every proper prefix fails, and fails cleanly.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            // n runs from 0 (no input at all) up to one byte short. A truncated message must
            // report UnexpectedEnd, not another failure and not a partial message.
            auto cut = decode_message(std::span(bytes.data(), n));
            ASSERT_FALSE(cut.ok()) << "prefix " << n;
            EXPECT_EQ(cut.error(), DecodeFailure::UnexpectedEnd);
        }
    }
}

TEST(PipeMessage, EveryGameEventKindIsSampled) {
    // One flag per event kind, indexed by kind(). A kind with no sample leaves its flag false and
    // fails with that index.
    bool seen[kEventKindCount] = {};
    for (const PipeMessage& m : testing::sample_messages()) {
        if (auto* e = m.get_if<PipeMessage::Event>()) seen[static_cast<std::size_t>(e->event.kind())] = true;
    }
    for (std::size_t i = 0; i < kEventKindCount; ++i) EXPECT_TRUE(seen[i]) << i;
}

TEST(PipeMessage, MalformedPayloads) {
    // Stop encodes as 05, so 06 is the first message index past the end. The two five-byte indices
    // differ only in their last byte. One still decodes as a number and is rejected as an index
    // (BadVariant); the other does not fit and fails as a varint. "server u16 too big" is FF FF
    // 04, whereas FF FF 03 (65535) is accepted in KnownEncodings.
    const struct {
        const char* name;
        B bytes;
        DecodeFailure expect;
    } cases[] = {
        {"empty", {}, DecodeFailure::UnexpectedEnd},
        {"message index 6", {0x06}, DecodeFailure::BadVariant},
        {"message index huge", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, DecodeFailure::BadVariant},
        {"message index overlong", {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, DecodeFailure::BadVarint},
        {"status index 3", {0x01, 0x03}, DecodeFailure::BadVariant},
        {"event short t", {0x02, 0, 0, 0, 0, 0, 0, 0}, DecodeFailure::UnexpectedEnd},
        {"event index 18", cat(kEventT15, {0x12}), DecodeFailure::BadVariant},
        {"is_self 2", cat(kEventT15, {0x03, 0x07, 0x00, 0x02}), DecodeFailure::BadBool},
        {"name option 2", cat(kEventT15, {0x03, 0x07, 0x02}), DecodeFailure::BadOption},
        {"name bad utf8", cat(kEventT15, {0x03, 0x07, 0x01, 0x02, 0xC3, 0x28, 0x00}), DecodeFailure::BadUtf8},
        {"server u16 too big", cat(kEventT15, {0x04, 0x07, 0x00, 0xFF, 0xFF, 0x04}), DecodeFailure::BadVarint},
        {"marker text short", {0x04, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x05, 'a', 'b', 'c'}, DecodeFailure::UnexpectedEnd},
        {"hello build option 2", {0x00, 0x00, 0x00, 0x02}, DecodeFailure::BadOption},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = decode_message(c.bytes);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.expect);
    }
}

TEST(PipeMessage, TrailingBytesAreIgnored) {
    // decode_message takes one message from the start of the input and ignores what follows, here
    // a stray FF after Stop.
    auto r = decode_message(B{0x05, 0xFF});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->is<PipeMessage::Stop>());

    B two = cat(encode_message({PipeMessage::Marker{1.0, "a"}}), {0x05});
    // read_message leaves the reader just past the message it read, so a buffer of several
    // messages can be read one after another. The single byte left is the Stop.
    Reader reader(two);
    auto first = read_message(reader);
    ASSERT_TRUE(first);
    EXPECT_EQ(reader.remaining(), 1u);
    auto second = read_message(reader);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->is<PipeMessage::Stop>());
}

// Each input declares more elements than its remaining bytes could hold. Decoding must end in
// UnexpectedEnd. No single allocation made while the probe lives may reach 4096 bytes, which fails
// if the decoder reserves storage from the declared count.
TEST(PipeMessage, ForgedCountsAllocateNothingAhead) {
    // Hit with an extras count of 1,000,000 and ten bytes left.
    B hit = cat(kEventT15, {0x00, 1, 2, 3, 4, 5, 6, 7, 0xC0, 0x84, 0x3D});
    for (int i = 0; i < 10; ++i) hit.push_back(1);
    // Capturing with 2^64-1 servers and a few bytes.
    B servers = {0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 'a'};
    // Pet collection and soul gains with large counts.
    B pets = cat(kEventT15, {0x0C, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xE9, 0x07, 0x01, 0x00});
    B souls = cat(kEventT15, {0x0D, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xE9, 0x07, 0x01});
    for (const B& bytes : {hit, servers, pets, souls}) {
        // A fresh probe for each input, so largest() covers only this one decode.
        AllocProbe probe;
        auto r = decode_message(bytes);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), DecodeFailure::UnexpectedEnd);
        EXPECT_LT(probe.largest(), 4096u);
    }
}

TEST(PipeMessage, CloneSharesNothing) {
    PipeMessage a = event_message(1.0, E::PetCollection{1001, {{1001, 1, 2}}});
    PipeMessage b = clone_message(a);
    auto* event = b.get_if<PipeMessage::Event>();
    ASSERT_NE(event, nullptr);
    auto* pets = event->event.get_if<E::PetCollection>();
    ASSERT_NE(pets, nullptr);
    ASSERT_EQ(pets->pets.size(), 1u);
    // Only the clone is changed. The original still reading 2 shows that the pet list was copied
    // rather than shared.
    pets->pets[0].souls = 99;
    EXPECT_EQ(a.get_if<PipeMessage::Event>()->event.get_if<E::PetCollection>()->pets[0].souls, 2u);
}

}  // namespace
}  // namespace messages
