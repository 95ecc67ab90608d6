// The step every mode shares: once a second, and not before, the recording is
// flushed, so that a run killed in any mode keeps all but its last second;
// only live capture publishes statistics and takes markers on that tick.
#include "run_step.hpp"
#include "client_batches.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "table_samples.hpp"
#include "wire_builders.hpp"

using namespace collector;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A packet of the game's traffic (towards its port): the pipeline keeps it.
capture::CapturedPacket game_packet(double t) {
    static const wiretest::Bytes payload = {1, 2, 3};
    capture::CapturedPacket p;
    p.data = wiretest::ethernet_frame(
        0x0800, wiretest::ip_tcp_packet({wire::Endpoint::v4(10, 0, 0, 9, 50000), wire::Endpoint::v4(10, 0, 0, 1, 7777),
                                         1, 0, wire::kTcpAck, 1000, payload}));
    p.t = t;
    p.link = 1;
    return p;
}

// What a reader of the recording finds in the file as it is now.
struct OnDisk {
    int packets = 0;
    std::vector<std::string> markers;
};

OnDisk read_back(const fs::path& path) {
    OnDisk d;
    // The recording is reopened on every call, so it shows only what the Recorder has flushed to
    // the file so far.
    auto r = capture::Replay::open(path);
    EXPECT_TRUE(r.ok()) << r.error().display();
    if (!r) return d;
    for (;;) {
        auto e = r->next_entry();
        EXPECT_TRUE(e.ok()) << e.error().display();
        // Stops on a read error or when next_entry yields an empty optional, the end of the file.
        // Markers are kept by label, and every other entry is counted as a packet.
        if (!e || !e->has_value()) break;
        if (const auto* m = std::get_if<capture::RecordEntry::Marker>(&(*e)->v)) d.markers.push_back(m->rotulo);
        else ++d.packets;
    }
    return d;
}

fs::path fresh_folder() {
    static int n = 0;
    const fs::path p = fs::temp_directory_path() /
                       ("kx-run-step-" + std::to_string(Clock::now().time_since_epoch().count()) + "-" + std::to_string(++n));
    fs::create_directories(p);
    return p;
}

}  // namespace

TEST(RunStep, EveryModeFlushesItsRecordingOnceASecond) {
    enum class Mode { UnpacedReplay, PacedReplay, Live };
    for (const Mode mode : {Mode::UnpacedReplay, Mode::PacedReplay, Mode::Live}) {
        SCOPED_TRACE(mode == Mode::Live ? "live" : mode == Mode::PacedReplay ? "paced replay" : "unpaced replay");
        const fs::path dir = fresh_folder();
        const fs::path path = dir / "sessao-1.v2rec";
        {
            auto rec = capture::Recorder::create(path, {std::nullopt, std::nullopt, "replay", 1.0});
            ASSERT_TRUE(rec.ok()) << rec.error().display();
            auto table = protocol::OpcodeTable::from_json(protocol::testing::chat_table_json());
            ASSERT_TRUE(table) << table.error().display();
            Pipeline pipeline(std::move(table).value(), 7777);
            Publisher publisher;
            auto [to_client, client] = client_queue(64);
            publisher.register_client(std::move(to_client));
            auto [to_markers, markers] = support::bounded_channel<MarkerRequest>(8);
            EventCounts counts{};
            std::vector<std::string> lines;

            // t0 is an arbitrary instant, and every tick is an offset from it, so the test steers
            // time without waiting.
            const auto t0 = Clock::time_point{} + 100s;
            RunStep step({pipeline, &*rec, mode == Mode::UnpacedReplay ? nullptr : &publisher, counts,
                          [&](std::string_view l) { lines.emplace_back(l); }, [] { return 42.0; }},
                         t0);
            RunStep::Duties live;
            live.statistics = [](Stats& s) { s.trace_errors = 7; };
            live.markers = &markers;
            auto tick = [&](Clock::duration at) {
                // Only live mode passes Duties, which is what every mode-dependent expectation
                // below turns on.
                auto r = mode == Mode::Live ? step.tick(t0 + at, live) : step.tick(t0 + at);
                ASSERT_TRUE(r.ok()) << r.error().display();
            };
            auto stats_published = [&, &client = client] {
                int n = 0;
                for (const auto& m : collector::testing::take_queued(client)) n += std::holds_alternative<messages::Stats>(m.value);
                return n;
            };

            // The marker is queued before any tick and reaches the file only on a live tick that
            // is due.
            to_markers.try_send({0, "boss"});
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(step.packet(game_packet(10.0 + i)).ok());
            // 999 ms is short of a second, so the three packets handed to step are not yet in the
            // file.
            tick(999ms);  // not yet a second
            EXPECT_EQ(read_back(path).packets, 0);
            EXPECT_EQ(stats_published(), 0);

            // Exactly one second is due: the flush writes all three packets.
            tick(1s);
            const OnDisk first = read_back(path);
            EXPECT_EQ(first.packets, 3);
            EXPECT_EQ(stats_published(), mode == Mode::Live ? 1 : 0);
            // Markers are live capture's alone; a replay leaves them queued.
            EXPECT_EQ(first.markers, mode == Mode::Live ? std::vector<std::string>{"boss"} : std::vector<std::string>{});
            EXPECT_EQ(lines, mode == Mode::Live ? std::vector<std::string>{"coletor: marcador \"boss\""}
                                                : std::vector<std::string>{});
            // A live tick has taken the marker off the channel; a replay leaves it there to be
            // received here.
            EXPECT_EQ(markers.try_recv().has_value(), mode != Mode::Live);

            // The next second counts from this tick, not from the start.
            for (int i = 0; i < 2; ++i) ASSERT_TRUE(step.packet(game_packet(20.0 + i)).ok());
            // 1999 ms is over a second from t0 but only 999 ms after the tick at 1 s, so nothing
            // new is flushed.
            tick(1999ms);
            EXPECT_EQ(read_back(path).packets, 3);
            tick(2s);
            EXPECT_EQ(read_back(path).packets, 5);
            EXPECT_EQ(stats_published(), mode == Mode::Live ? 1 : 0);

            // A new live capture starts the interval anew.
            ASSERT_TRUE(step.packet(game_packet(30.0)).ok());
            // Restarting at 2.5 s moves the interval's start. The tick at 3 s, a second after the
            // last flush but only 500 ms after the restart, writes nothing; 3.5 s is due and
            // writes the sixth packet.
            step.restart(t0 + 2500ms);
            tick(3s);
            EXPECT_EQ(read_back(path).packets, 5);
            tick(3500ms);
            EXPECT_EQ(read_back(path).packets, 6);
            // finish is called on the moved-out recorder, closing the file before the folder is
            // removed.
            ASSERT_TRUE(std::move(rec).value().finish().ok());
        }
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of the test.
        fs::remove_all(dir, ec);
    }
}
