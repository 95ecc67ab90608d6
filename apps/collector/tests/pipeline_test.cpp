/*
 * Tests for collector::Pipeline, which reads captured link-layer packets, follows server-to-client
 * TCP flows, frames their bytes into opcode messages and looks each opcode up in an opcode table.
 * Decoded events go to an output list or into per-kind counts. Each test builds packets with the
 * wire test builders, feeds them to process_packet, then checks the pipeline's stats, the events
 * it produced and the own entity it learned. The Fixture holds one pipeline, its output vector and
 * a running sequence number, so that consecutive send calls form one contiguous server stream.
 * Code that calls process_packet directly must advance seq itself.
 */
#include "collector/pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "payload_builders.hpp"
#include "test_table.hpp"
#include "wire_builders.hpp"

using collector::Pipeline;
using messages::GameEvent;
using wire::Endpoint;
using wiretest::Bytes;
namespace tb = protocol::testsupport;

namespace {

// kPort is the game port every pipeline here starts with; a segment from it to the client counts
// as server traffic until set_servers or set_ports change that.
constexpr std::uint16_t kPort = 13328;
// Opcodes are written high byte first here, while the table below lists each one low byte first,
// so 0x3603 appears there as "03 36".
constexpr std::uint16_t kOpGauges = 0x3603;
constexpr std::uint16_t kOpCharacter = 0x3703;
constexpr std::uint16_t kOpSelfEntry = 0x3704;
constexpr std::uint16_t kOpPlayer = 0x3705;
constexpr std::uint16_t kOpSelf = 0x8A10;
constexpr std::uint16_t kOpChat = 0x9201;

// Chat has no layout, so its messages are known but never decoded. Character and Self share the
// character layout, and the tests below show that only the Self entry teaches the own character.
const char* const kTable = R"({
  "format": 1, "game": "varo2", "region": "global", "build": 1, "version": 1,
  "events": [
    {"id": "Gauges", "opcodes": ["03 36"], "layout": "gauges", "confidence": "observed", "sources": []},
    {"id": "Character", "opcodes": ["03 37"], "layout": "character", "confidence": "observed", "sources": []},
    {"id": "Self", "opcodes": ["04 37"], "layout": "character", "confidence": "observed", "sources": []},
    {"id": "PlayerInfo", "opcodes": ["05 37"], "layout": "player", "confidence": "observed", "sources": []},
    {"id": "SelfCharacter", "opcodes": ["10 8A"], "layout": "self_character", "confidence": "observed", "sources": []},
    {"id": "Chat", "opcodes": ["01 92"], "confidence": "observed", "sources": []}
  ],
  "unmapped": []
})";

const Endpoint kServer = Endpoint::v4(52, 78, 1, 2, kPort);
// kOtherServer uses port 4000 rather than kPort, so it is server traffic only once set_servers
// names it.
const Endpoint kOtherServer = Endpoint::v4(52, 78, 9, 9, 4000);
const Endpoint kClient = Endpoint::v4(192, 168, 1, 20, 50000);

// Builds one TCP segment inside IPv4 (ethertype 0x0800) and an Ethernet frame. Link type 1 is one
// the pipeline parses; link 113 further down is counted as unknown.
capture::CapturedPacket tcp(const Endpoint& from, const Endpoint& to, std::uint32_t seq, const Bytes& payload,
                            std::uint8_t flags = wire::kTcpAck, double t = 100.0) {
    capture::CapturedPacket p;
    p.data = wiretest::ethernet_frame(0x0800, wiretest::ip_tcp_packet({from, to, seq, 0, flags, 1000, payload}));
    p.t = t;
    p.link = 1;
    return p;
}

struct Fixture {
    Pipeline pipeline{collector::testing::table_of(kTable), kPort};
    std::vector<protocol::TimedEvent> out;
    // seq is the next server sequence number, kept so that each send starts exactly where the
    // previous one ended.
    std::uint32_t seq = 1000;

    // Sends the given stream bytes from the game server in one segment.
    bool send(const Bytes& stream, double t = 100.0, const Endpoint& from = kServer, const Endpoint& to = kClient) {
        const bool r = pipeline.process_packet(tcp(from, to, seq, stream, wire::kTcpAck, t), out);
        // Advancing by the payload length keeps the stream contiguous, e.g. a 30-byte send at 1000
        // makes the next one start at 1030; adding to seq without sending leaves a hole.
        seq += static_cast<std::uint32_t>(stream.size());
        return r;
    }
};

// Frames one message with its opcode header; the pipeline's framer later cuts it back out of the
// stream.
Bytes msg(std::uint16_t opcode, const Bytes& payload) { return wiretest::frame_message(opcode, payload); }

}  // namespace

// The return value says whether the pipeline took the packet into its stats: the client-to-server
// segment and the unknown link type do, while another port, UDP and ARP do not.
TEST(PipelineTest, SortsTrafficByDirection) {
    Fixture f;
    // Client to server: counted, recorded, not decoded.
    EXPECT_TRUE(f.pipeline.process_packet(tcp(kClient, kServer, 1, msg(kOpCharacter, tb::CharacterPayload{}.build())), f.out));
    // Another port, UDP, ARP and unknown link types.
    EXPECT_FALSE(f.pipeline.process_packet(tcp(kClient, Endpoint::v4(1, 1, 1, 1, 443), 1, Bytes(10, 1)), f.out));
    // UDP from the game server is still ignored, because only TCP flows are followed.
    capture::CapturedPacket udp{wiretest::ethernet_frame(0x0800, wiretest::ipv4_udp_packet(kServer, kClient, Bytes(8, 1))), 1.0, 1};
    EXPECT_FALSE(f.pipeline.process_packet(udp, f.out));
    capture::CapturedPacket arp{wiretest::ethernet_frame(0x0806, Bytes(28, 0)), 1.0, 1};
    EXPECT_FALSE(f.pipeline.process_packet(arp, f.out));
    // An unparsed link type is not dropped silently: it is counted in unknown_link and still
    // returns true.
    capture::CapturedPacket cooked{Bytes(40, 0), 1.0, 113};
    EXPECT_TRUE(f.pipeline.process_packet(cooked, f.out));
    const messages::Stats s = f.pipeline.stats();
    EXPECT_EQ(s.packets, 1u);
    EXPECT_EQ(s.unknown_link, 1u);
    // The only game-port segment went from client to server, so no server bytes were counted and
    // coverage stays 0.
    EXPECT_EQ(s.s2c_bytes, 0u);
    EXPECT_EQ(s.coverage, 0);
    EXPECT_TRUE(f.out.empty());

    // A known server endpoint wins over ports.
    f.pipeline.set_servers({kOtherServer});
    // set_ports replaces the port list rather than adding to it, so kPort no longer matches
    // afterwards.
    f.pipeline.set_ports({1});
    // Port 4000 is in neither port list; this segment is decoded only because kOtherServer is a
    // listed server.
    EXPECT_TRUE(f.send(msg(kOpCharacter, tb::CharacterPayload{}.build()), 100.0, kOtherServer, kClient));
    ASSERT_EQ(f.out.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<GameEvent::Character>(f.out[0].event.value));
    EXPECT_FALSE(f.pipeline.process_packet(tcp(kServer, kClient, 1, Bytes(10, 1)), f.out));  // port 13328 no longer listed
}

// Of four framed messages, only the first decodes. Chat is counted neither as unknown nor as an
// error, 0x3699 is unknown, and the one-byte character payload is a layout error.
TEST(PipelineTest, CountsMessagesAndDecodes) {
    Fixture f;
    tb::CharacterPayload ch;
    Bytes stream = msg(kOpCharacter, ch.build());
    wiretest::append(stream, msg(kOpChat, Bytes(5, 7)));          // known, no layout
    wiretest::append(stream, msg(0x3699, Bytes(3, 1)));           // unknown
    wiretest::append(stream, msg(kOpCharacter, Bytes{1}));        // fails to decode
    stream.insert(stream.end(), 10, 0);                           // padding: not framed
    ASSERT_TRUE(f.send(stream, 123.5));
    const messages::Stats s = f.pipeline.stats();
    EXPECT_EQ(s.packets, 1u);
    EXPECT_EQ(s.s2c_bytes, stream.size());
    EXPECT_EQ(s.frames, 4u);
    EXPECT_EQ(s.decoded, 1u);
    EXPECT_EQ(s.unknown_opcodes, 1u);
    EXPECT_EQ(s.layout_errors, 1u);
    // Coverage is framed bytes per thousand server bytes, and the 10 padding bytes are the only
    // unframed ones: with 90 framed bytes out of 100, it would be 900.
    EXPECT_EQ(s.coverage, (stream.size() - 10) * 1000 / stream.size());
    ASSERT_EQ(f.out.size(), 1u);
    // Each event carries the capture time of the packet it came from.
    EXPECT_EQ(f.out[0].t, 123.5);
    const auto* c = std::get_if<GameEvent::Character>(&f.out[0].event.value);
    ASSERT_NE(c, nullptr) << "event index " << f.out[0].event.value.index();
    EXPECT_EQ(c->entity, ch.entity);
    // kOpCharacter is not the Self entry, so its character is not marked as self.
    EXPECT_FALSE(c->is_self);
}

// When the player layout rejects a payload, the pipeline retries it as a character. The failure
// still counts as a layout error and decoded stays 0, yet the character event is emitted.
TEST(PipelineTest, FallsBackFromPlayerToCharacter) {
    Fixture f;
    tb::CharacterPayload ch;
    ch.entity = 77;
    const Bytes bytes = ch.build();
    ASSERT_FALSE(protocol::decode_payload(protocol::Layout::player, kOpPlayer, bytes).ok());
    f.send(msg(kOpPlayer, bytes));
    const messages::Stats s = f.pipeline.stats();
    EXPECT_EQ(s.layout_errors, 1u);
    EXPECT_EQ(s.decoded, 0u);
    ASSERT_EQ(f.out.size(), 1u);
    const auto* c = std::get_if<GameEvent::Character>(&f.out[0].event.value);
    ASSERT_NE(c, nullptr) << "event index " << f.out[0].event.value.index();
    EXPECT_EQ(c->entity, 77u);
    // Bytes that neither layout reads are only counted.
    f.send(msg(kOpPlayer, Bytes{1, 2}));
    EXPECT_EQ(f.pipeline.stats().layout_errors, 2u);
    EXPECT_EQ(f.out.size(), 1u);
}

TEST(PipelineTest, LearnsTheOwnCharacter) {
    Fixture f;
    tb::SelfCharacterPayload me;
    me.entity = 5;
    f.send(msg(kOpSelf, me.build()));
    EXPECT_EQ(f.pipeline.own_entity(), 5u);
    // Clearing the output makes the indexes below start at the gauges events.
    f.out.clear();

    tb::GaugesPayload g;
    g.entity = 7;
    // Only gauges with width_code 1 teach the own entity; the width_code 2 case further down
    // leaves it unchanged.
    g.width_code = 1;
    g.gauges = {{0, 900}};
    f.send(msg(kOpGauges, g.build()), 101.0);
    ASSERT_EQ(f.out.size(), 2u);
    // A new own entity first emits a self Character event, stamped with the gauges packet's time,
    // and only then the Hp event.
    EXPECT_EQ(f.out[0].event, (GameEvent{GameEvent::Character{7, std::nullopt, true}}));
    EXPECT_EQ(f.out[0].t, 101.0);
    EXPECT_TRUE(std::holds_alternative<GameEvent::Hp>(f.out[1].event.value));
    EXPECT_EQ(f.pipeline.own_entity(), 7u);
    f.send(msg(kOpGauges, g.build()));
    // The own entity is already 7, so this time only the Hp event is added.
    EXPECT_EQ(f.out.size(), 3u);  // no second character

    g.width_code = 2;  // other entities' gauges teach nothing
    g.entity = 9;
    f.send(msg(kOpGauges, g.build()));
    EXPECT_EQ(f.pipeline.own_entity(), 7u);
}

// The own character comes from a `character` of the entry "Self" and from
// a self_character; other characters and players never change it, nor does a
// self_character that only reads as a character (its entry is not "Self").
// Listing the events or only counting them learns the same.
TEST(PipelineTest, OwnCharacterComesOnlyFromTheUsersMessages) {
    tb::CharacterPayload self_entry, other, broken_self;
    self_entry.entity = 11;
    other.entity = 12;
    broken_self.entity = 15;
    tb::PlayerPayload player;
    player.entity = 13;
    tb::SelfCharacterPayload me;
    me.entity = 14;
    // broken_self is rejected by the self_character layout, so on kOpSelf it reads only through
    // the fallback to character.
    ASSERT_FALSE(protocol::decode_payload(protocol::Layout::self_character, kOpSelf, broken_self.build()).ok());
    struct Case {
        const char* what;
        std::uint16_t opcode;
        Bytes payload;
        std::optional<std::uint32_t> own;
    };
    // The cases run in order on one pipeline, and own holds the expected own entity after each
    // message; a learned entity persists until a later Self or self_character replaces it.
    const std::vector<Case> cases = {
        {"character of another entry", kOpCharacter, other.build(), std::nullopt},
        {"player", kOpPlayer, player.build(), std::nullopt},
        {"self_character read as a character", kOpSelf, broken_self.build(), std::nullopt},
        {"character of the entry Self", kOpSelfEntry, self_entry.build(), 11},
        {"player after it", kOpPlayer, player.build(), 11},
        {"self_character", kOpSelf, me.build(), 14},
        {"character of another entry after it", kOpCharacter, other.build(), 14},
    };
    // The same sequence runs once with the event-list overload and once with the overload that
    // fills EventCounts, and both must learn the same own entity.
    for (const bool counting : {false, true}) {
        SCOPED_TRACE(counting ? "counting" : "listing");
        Fixture f;
        collector::EventCounts counts{};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Bytes stream = msg(c.opcode, c.payload);
            if (counting) {
                EXPECT_TRUE(f.pipeline.process_packet(tcp(kServer, kClient, f.seq, stream), counts));
                // The counting path bypasses Fixture::send, so it must keep the stream contiguous
                // by hand.
                f.seq += static_cast<std::uint32_t>(stream.size());
            } else {
                EXPECT_TRUE(f.send(stream));
            }
            EXPECT_EQ(f.pipeline.own_entity(), c.own);
        }
        if (counting) {
            // Seven messages give seven characters and ten events in all; besides these, the two
            // players and the one self_character add one player and one self_profile event.
            EXPECT_EQ(counts[static_cast<std::size_t>(messages::EventKind::character)], 7u);
            EXPECT_EQ(counts[static_cast<std::size_t>(messages::EventKind::player)], 2u);
            EXPECT_EQ(counts[static_cast<std::size_t>(messages::EventKind::self_profile)], 1u);
        } else {
            EXPECT_EQ(f.out.size(), 10u);
        }
    }
}

// Every opcode that can reach the lookup (the framer cuts only messages
// whose high byte is one of the game's) is answered as the table answers:
// decoded, known without a layout, or unknown. Small tables and one listing
// more opcodes than a compact index takes.
TEST(PipelineTest, EveryOpcodeAnswersAsTheTable) {
    // Every pairing of these high bytes with all 256 low bytes is sent: 10 × 256 = 2560 empty
    // messages.
    const std::vector<std::uint8_t> high = {0x36, 0x37, 0x38, 0x39, 0x56, 0x8A, 0x8D, 0x92, 0x96, 0x97};
    auto hex = [](std::uint16_t op) {
        char text[8];
        // Prints the low byte first, which matches the table's opcode format.
        std::snprintf(text, sizeof text, "%02X %02X", op & 0xFF, op >> 8);
        return std::string(text);
    };
    struct Case {
        const char* what;
        std::vector<std::uint16_t> decoded;  // layout despawn: an empty payload fails, a layout error
        std::vector<std::uint16_t> known;    // no layout: nothing counted
    };
    std::vector<Case> cases = {
        {"a few", {0x3603, 0x3703, 0x8A10}, {0x9201, 0x3604}},
        {"neighbours", {0x3700, 0x3701, 0x3702, 0x37FF, 0x3800}, {0x36FF, 0x9700, 0x97FF}},
        {"many", {}, {}},
    };
    // The "many" case lists 5 × 256 = 1280 opcodes. Low bytes divisible by 3 (86 values: 0, 3 …
    // 255) go to known and the other 170 go to decoded, giving 430 known and 850 decoded.
    for (std::uint16_t lo = 0; lo < 256; lo += 1)
        for (std::uint16_t hi : {0x36, 0x37, 0x38, 0x56, 0x92}) (lo % 3 ? cases[2].decoded : cases[2].known).push_back(
                                                                      static_cast<std::uint16_t>(hi << 8 | lo));
    // High bytes 0xA0–0xA3 are not in high, so reachable() leaves these out and they only make the
    // table larger.
    for (std::uint16_t op = 0xA000; op < 0xA400; ++op) cases[2].known.push_back(op);  // never framed
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds a table with two entries: "Decoded", which uses the despawn layout, and "Known",
        // which has no layout.
        std::string json = R"({"format": 1, "game": "varo2", "region": "global", "build": 1, "version": 1, "events": [)";
        auto entry = [&](const char* id, const std::vector<std::uint16_t>& ops, const char* layout) {
            json += std::string(R"({"id": ")") + id + R"(", "opcodes": [)";
            for (std::size_t i = 0; i < ops.size(); ++i) json += (i ? ", \"" : "\"") + hex(ops[i]) + "\"";
            json += std::string("]") + layout + R"(, "confidence": "observed", "sources": []})";
        };
        entry("Decoded", c.decoded, R"(, "layout": "despawn")");
        json += ", ";
        entry("Known", c.known, "");
        json += R"(], "unmapped": []})";
        auto t = protocol::OpcodeTable::from_json(json);
        ASSERT_TRUE(t.ok()) << t.error().display();
        Pipeline pipeline(std::move(t).value(), kPort);
        std::vector<protocol::TimedEvent> out;
        Bytes stream;
        for (std::uint8_t hi : high)
            for (unsigned lo = 0; lo < 256; ++lo) wiretest::append(stream, msg(static_cast<std::uint16_t>(hi << 8 | lo), {}));
        ASSERT_TRUE(pipeline.process_packet(tcp(kServer, kClient, 1000, stream), out));
        // Counts only listed opcodes whose high byte was actually sent; the others never appear in
        // the stream.
        auto reachable = [&](const std::vector<std::uint16_t>& ops) {
            return static_cast<std::uint64_t>(std::count_if(ops.begin(), ops.end(), [&](std::uint16_t op) {
                return std::find(high.begin(), high.end(), op >> 8) != high.end();
            }));
        };
        const messages::Stats st = pipeline.stats();
        EXPECT_EQ(st.frames, high.size() * 256);
        EXPECT_EQ(st.layout_errors, reachable(c.decoded));
        // For "a few": 3 decoded and 2 known opcodes are reachable, so 2560 − 3 − 2 = 2555 frames
        // are unknown.
        EXPECT_EQ(st.unknown_opcodes, st.frames - reachable(c.decoded) - reachable(c.known));
        EXPECT_EQ(st.decoded, 0u);
        EXPECT_TRUE(out.empty());
    }
}

TEST(PipelineTest, GapsResynchroniseTheFramer) {
    Fixture f;
    tb::CharacterPayload ch;
    const Bytes m = msg(kOpCharacter, ch.build());
    f.send(m);
    f.seq += 500;  // 500 bytes never captured
    Bytes later;
    for (int i = 0; i < 3; ++i) wiretest::append(later, m);
    // 257 one-message segments behind the hole: the last one gives it up.
    for (int i = 0; i < 257; ++i) f.send(later);
    // The framer resynchronises after the hole, so every later message is framed. The 500 bytes
    // that were never captured are not in s2c_bytes, which keeps coverage at 1000.
    const messages::Stats s = f.pipeline.stats();
    EXPECT_EQ(s.tcp_gaps, 1u);
    EXPECT_EQ(s.frames, 1u + 257u * 3u);
    EXPECT_EQ(s.s2c_bytes, m.size() + 257 * later.size());
    EXPECT_EQ(s.coverage, 1000);
}

TEST(PipelineTest, CapsFlowsAndKeepsCoverage) {
    Fixture f;
    tb::CharacterPayload ch;
    const Bytes m = msg(kOpCharacter, ch.build());
    Bytes half(m.begin(), m.begin() + 4);  // a message that never completes
    // Listing kServer makes its flow a known server's.
    f.pipeline.set_servers({kServer});
    f.send(m, 1.0);
    // Stray segments from many spoofed sources on the game port.
    std::uint64_t stray_bytes = 0;
    for (std::uint32_t i = 0; i < 3 * collector::kMaxFlows; ++i) {
        // Each i gives a distinct source address on kPort, so every segment opens a new flow, and
        // flow_count must never exceed kMaxFlows.
        const Endpoint spoofed = Endpoint::v4(10, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), kPort);
        f.pipeline.process_packet(tcp(spoofed, kClient, i * 7919, half, wire::kTcpAck, 2.0), f.out);
        stray_bytes += half.size();
        ASSERT_LE(f.pipeline.flow_count(), collector::kMaxFlows);
    }
    // The server's flow survived: its stream continues.
    f.send(m, 3.0);
    const messages::Stats s = f.pipeline.stats();
    EXPECT_EQ(s.frames, 2u);
    // Stray bytes count as server bytes but are never framed, which lowers coverage: a 40-byte m
    // with 100 stray bytes gives 80 × 1000 / 180 = 444.
    EXPECT_EQ(s.s2c_bytes, 2 * m.size() + stray_bytes);
    EXPECT_EQ(s.coverage, 2 * m.size() * 1000 / (2 * m.size() + stray_bytes));

    // Closed flows that stay quiet make room first.
    Fixture g;
    // Fills the table with kMaxFlows client flows, each of which gets one whole message and then
    // an empty FIN.
    for (std::uint16_t i = 0; i < collector::kMaxFlows; ++i) {
        const Endpoint client = Endpoint::v4(192, 168, 1, 20, static_cast<std::uint16_t>(40000 + i));
        g.pipeline.process_packet(tcp(kServer, client, 5, m, wire::kTcpAck, 10.0), g.out);
        g.pipeline.process_packet(tcp(kServer, client, 5 + static_cast<std::uint32_t>(m.size()), {}, wire::kTcpFin, 10.0), g.out);
    }
    EXPECT_EQ(g.pipeline.flow_count(), collector::kMaxFlows);
    // Arriving kClosedFlowIdleSeconds after those FINs, this new flow makes room by removing every
    // closed flow at once, leaving only itself.
    g.pipeline.process_packet(tcp(kServer, kClient, 5, m, wire::kTcpAck, 10.0 + collector::kClosedFlowIdleSeconds), g.out);
    EXPECT_EQ(g.pipeline.flow_count(), 1u);
    EXPECT_EQ(g.pipeline.stats().frames, collector::kMaxFlows + 1);
    EXPECT_EQ(g.pipeline.stats().coverage, 1000);
}
