// The pipeline replaying a generated session must report exactly what the
// generator derived from its scenario.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "collector/pipeline.hpp"
#include "replay_support.hpp"
#include "trafficgen/generator.hpp"
#include "trafficgen/output.hpp"
#include "varo_wire/capfile.hpp"
#include "wire_builders.hpp"

namespace {

// Builds generator options from only a seed and a length in seconds; the rest keeps its defaults.
trafficgen::Options options(std::uint64_t seed, double seconds) {
    trafficgen::Options o;
    o.seed = seed;
    o.duration_seconds = seconds;
    return o;
}

}  // namespace

// For three seeds, replaying the generated capture in memory must match the generator's expected
// statistics and events exactly, with zero tolerance on values.
TEST(GeneratedCaptureTest, PipelineReportsTheScenario) {
    const protocol::OpcodeTable* table = shipped_table();
    ASSERT_NE(table, nullptr);
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        trafficgen::Generator gen(options(seed, 200), *table);
        const Replay r = replay_memory(gen, *table);
        const trafficgen::Expected& e = gen.expected();
        EXPECT_EQ(r.stats, e.stats);
        expect_same_events(r.events, e.events, 0.0);
        // The scenario exercises every path it is meant to.
        EXPECT_GE(e.stats.tcp_gaps, 1u);
        EXPECT_GT(e.stats.unknown_opcodes, 0u);
        EXPECT_GT(e.stats.layout_errors + e.stats.decoded, 1000u);
        // Coverage must lie strictly between 900 and 1000, so some messages are always left
        // undecoded.
        EXPECT_GT(e.stats.coverage, 900);
        EXPECT_LT(e.stats.coverage, 1000);
        std::array<std::uint64_t, messages::kEventKindCount> kinds{};
        // Events are counted per kind by the variant index, which the loop below treats as the
        // event kind.
        for (const auto& ev : e.events) ++kinds[ev.event.value.index()];
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const auto kind = static_cast<messages::EventKind>(k);
            if (kind == messages::EventKind::pet_level) continue;  // rare by design
            EXPECT_GT(kinds[k], 0u) << messages::event_kind_name(kind);
        }
    }
}

// Two generators with seed 9 must yield identical packets and end together, while seed 10 must
// differ somewhere.
TEST(GeneratedCaptureTest, SameSeedSameCapture) {
    const protocol::OpcodeTable* table = shipped_table();
    ASSERT_NE(table, nullptr);
    trafficgen::Generator a(options(9, 20), *table), b(options(9, 20), *table),
        c(options(10, 20), *table);
    capture::CapturedPacket pa, pb, pc;
    bool differs = false;
    while (a.next(pa)) {
        ASSERT_TRUE(b.next(pb));
        ASSERT_EQ(pa, pb);
        // c may end sooner; a difference seen at any point is enough.
        if (c.next(pc) && !(pc == pa)) differs = true;
    }
    EXPECT_FALSE(b.next(pb));
    EXPECT_TRUE(differs);
}

// Writes a capture in both formats, reads it back and checks that the pipeline sees the same
// packets, statistics and events as the generator expects.
TEST(GeneratedCaptureTest, CaptureFilesReplayTheSame) {
    const protocol::OpcodeTable* table = shipped_table();
    ASSERT_NE(table, nullptr);
    const auto dir = std::filesystem::temp_directory_path();
    for (auto format : {trafficgen::CaptureFormat::Pcapng, trafficgen::CaptureFormat::Pcap}) {
        const auto path = dir / (format == trafficgen::CaptureFormat::Pcap ? "kx_trafficgen_test.pcap" : "kx_trafficgen_test.pcapng");
        trafficgen::Generator gen(options(4, 60), *table);
        std::string error;
        ASSERT_TRUE(trafficgen::write_capture(gen, format, path, error)) << error;
        auto file = wire::CapFile::open(path);
        ASSERT_TRUE(file.ok()) << file.error().display();
        collector::Pipeline pipeline(*table, trafficgen::kGamePort);
        Replay r;
        std::uint64_t packets = 0;
        capture::CapturedPacket p;
        while (true) {
            auto got = file.value().next_packet_into(p);
            ASSERT_TRUE(got.ok()) << got.error().display();
            if (!got.value()) break;
            ++packets;
            pipeline.process_packet(p, r.events);
        }
        const trafficgen::Expected& e = gen.expected();
        EXPECT_EQ(packets, e.capture_packets);
        EXPECT_EQ(pipeline.stats(), e.stats);
        // Values are compared with a small tolerance here, unlike the exact in-memory comparison.
        expect_same_events(r.events, e.events, 1e-6);
        std::filesystem::remove(path);
    }
}

// The server's writes, as a fake server sends them over a real connection:
// one lossless stream whose every message the pipeline frames, decoding the
// same events as the capture (which loses and reorders segments) or more.
TEST(GeneratedCaptureTest, ServerWritesFormALosslessGameStream) {
    const protocol::OpcodeTable* table = shipped_table();
    ASSERT_NE(table, nullptr);
    trafficgen::Options o = options(5, 120);
    std::vector<std::uint8_t> stream;
    std::uint64_t messages = 0, writes = 0;
    double last_t = 0;
    bool ordered = true;
    // The callback collects every server write into one byte stream, counts its messages and
    // checks that write times never go backwards.
    o.on_server_write = [&](double t, const std::vector<std::uint8_t>& bytes, std::size_t n) {
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        messages += n;
        ++writes;
        ordered = ordered && t >= last_t;
        last_t = t;
    };
    trafficgen::Generator gen(o, *table);
    const Replay captured = replay_memory(gen, *table);
    ASSERT_GT(writes, 100u);
    EXPECT_TRUE(ordered);

    collector::Pipeline pipeline(*table, trafficgen::kGamePort);
    const auto server = wire::Endpoint::v4(10, 1, 0, 1, trafficgen::kGamePort);
    const auto client = wire::Endpoint::v4(10, 1, 0, 2, 50000);
    std::vector<protocol::TimedEvent> events;
    std::uint32_t seq = 1000;
    capture::CapturedPacket p;
    p.link = 1;
    p.t = 1765000000.0;
    wiretest::TcpSpec syn;
    syn.source = server;
    // The SYN takes one sequence number, so it starts at seq - 1 and data starts at seq.
    syn.destination = client;
    syn.seq = seq - 1;
    syn.ack = 1;
    syn.flags = wire::kTcpSyn | wire::kTcpAck;
    p.data = wiretest::ethernet_frame(0x0800, wiretest::ip_tcp_packet(syn));
    pipeline.process_packet(p, events);
    // The stream is cut into segments of at most 1400 bytes, each 1 ms after the previous, with
    // the sequence number advanced by its length, so the pipeline sees no loss.
    for (std::size_t at = 0; at < stream.size(); at += 1400) {
        const std::size_t n = std::min<std::size_t>(1400, stream.size() - at);
        wiretest::TcpSpec seg = syn;
        seg.seq = seq;
        seg.flags = wire::kTcpAck | wire::kTcpPsh;
        seg.payload = wire::ByteView(stream).subspan(at, n);
        p.data = wiretest::ethernet_frame(0x0800, wiretest::ip_tcp_packet(seg));
        p.t += 0.001;
        pipeline.process_packet(p, events);
        seq += static_cast<std::uint32_t>(n);
    }
    const messages::Stats s = pipeline.stats();
    // Every written message must become exactly one frame, and every byte must count as
    // server-to-client data.
    EXPECT_EQ(s.frames, messages);
    EXPECT_EQ(s.s2c_bytes, stream.size());
    EXPECT_EQ(s.tcp_gaps, 0u);
    EXPECT_GT(s.coverage, 900);
    // The lossless stream decodes at least the events of the lossy capture.
    EXPECT_GE(events.size(), captured.events.size());
    EXPECT_GT(captured.stats.tcp_gaps, 0u);  // the capture itself did lose bytes
}

// A run whose events go nowhere only counts them: packet by packet it must
// count exactly the kinds the listing pipeline produces, keep the same
// statistics and learn the same own character (sessions with losses, layout
// errors and their retries, and own-character changes included).
TEST(GeneratedCaptureTest, CountingPipelineAgreesWithTheListedEvents) {
    const protocol::OpcodeTable* table = shipped_table();
    ASSERT_NE(table, nullptr);
    // A listing pipeline and a counting pipeline get the same packets; after each packet their
    // record flag, per-kind counts and own entity must agree.
    for (std::uint64_t seed : {2u, 6u}) {
        SCOPED_TRACE(seed);
        trafficgen::Generator gen(options(seed, 300), *table);
        collector::Pipeline listing(*table, trafficgen::kGamePort);
        collector::Pipeline counting(*table, trafficgen::kGamePort);
        collector::EventCounts listed{}, counted{};
        std::vector<protocol::TimedEvent> events;
        std::set<std::uint32_t> own_entities;
        capture::CapturedPacket p;
        std::uint64_t packets = 0;
        while (gen.next(p)) {
            ++packets;
            // Events are cleared each packet, so listed adds only this packet's events and stays
            // comparable with the counting pipeline's running totals.
            events.clear();
            const bool recorded = listing.process_packet(p, events);
            ASSERT_EQ(counting.process_packet(p, counted), recorded) << "packet " << packets;
            for (const auto& e : events) ++listed[static_cast<std::size_t>(e.event.kind())];
            ASSERT_EQ(counted, listed) << "packet " << packets;
            ASSERT_EQ(counting.own_entity(), listing.own_entity()) << "packet " << packets;
            if (listing.own_entity()) own_entities.insert(*listing.own_entity());
        }
        EXPECT_EQ(counting.stats(), listing.stats());
        // The session exercises what is compared.
        EXPECT_GT(listing.stats().layout_errors, 0u);
        EXPECT_GT(own_entities.size(), 0u);
        for (auto kind : {messages::EventKind::hit, messages::EventKind::character, messages::EventKind::self_profile,
                          messages::EventKind::hp, messages::EventKind::player})
            EXPECT_GT(listed[static_cast<std::size_t>(kind)], 0u) << messages::event_kind_name(kind);
    }
}
