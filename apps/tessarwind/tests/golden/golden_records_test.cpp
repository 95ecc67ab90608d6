// The page's records made from the raid scene (the events the collector's
// replay of it publishes, applied to LiveState with a clock that follows the
// events' times), compared byte for byte with the files beside this test.
// KX_REWRITE_GOLDEN=1 writes the files anew instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/player_detail.hpp"
#include "core/snapshot_record.hpp"
#include "trafficgen/generator.hpp"
#include "varo_model/catalog_pets.hpp"
#include "varo_protocol/table.hpp"

namespace tessarwind {
namespace {

namespace fs = std::filesystem;
using messages::PipeMessage;

// Without KX_SOURCE_DIR the path is relative to the current working folder.
fs::path golden_dir() {
    const char* src = std::getenv("KX_SOURCE_DIR");
    return fs::path(src ? src : ".") / "apps" / "tessarwind" / "tests" / "golden";
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only KX_REWRITE_GOLDEN equal to exactly "1" rewrites and skips the comparison. A newline is
// appended both when writing and when comparing, so the stored file ends in one newline that the
// JSON text lacks.
void check(const std::string& name, const std::string& got) {
    const fs::path file = golden_dir() / name;
    const char* rewrite = std::getenv("KX_REWRITE_GOLDEN");
    if (rewrite && std::string(rewrite) == "1") {
        std::ofstream(file, std::ios::binary) << got << '\n';
        return;
    }
    ASSERT_TRUE(fs::exists(file)) << file << " (make it with KX_REWRITE_GOLDEN=1)";
    EXPECT_EQ(read_text(file), got + '\n') << name;
}

struct Scene {
    std::vector<protocol::TimedEvent> events;
    trafficgen::SceneFacts facts;
};

// The scene's events and facts, into `out`; a fatal failure when the table
// or the scene is missing.
void raid_scene(Scene& out) {
    // ASSERT_* here only returns from this void function; the test stops because it calls this
    // through ASSERT_NO_FATAL_FAILURE.
    const char* table_path = std::getenv("KX_SHIPPED_TABLE");
    ASSERT_TRUE(table_path) << "KX_SHIPPED_TABLE is not set";
    auto table = protocol::load_table_file(table_path);
    ASSERT_TRUE(table) << table.error().display();
    trafficgen::Options o;
    o.scene = trafficgen::Scene::raid;
    trafficgen::Generator gen(o, *table);
    capture::CapturedPacket p;
    // The packets are drained only so that the generator fills expected(); they are not used.
    while (gen.next(p)) {
    }
    const trafficgen::Expected& e = gen.expected();
    EXPECT_TRUE(e.events_kept);
    ASSERT_TRUE(e.scene);
    out = {e.events, *e.scene};
}

TEST(GoldenRecords, RaidScene) {
    Scene scene;
    ASSERT_NO_FATAL_FAILURE(raid_scene(scene));
    ASSERT_FALSE(scene.events.empty());
    ASSERT_EQ(scene.facts.fights.size(), 4u);

    auto catalog = model::load_pet_catalog();
    ASSERT_TRUE(catalog) << catalog.error();
    LiveState live(model::PetStore(std::move(*catalog), std::nullopt));  // no progress files
    const double t0 = scene.events.front().t;
    // Event times become instants one hour past the clock's epoch, keeping their offsets from the
    // first event: an event 2.5 s after t0 sits at epoch + 1 h + 2.5 s.
    auto at = [&](double t) {
        return model::Instant{} + std::chrono::hours(1) +
               std::chrono::duration_cast<model::Clock::duration>(std::chrono::duration<double>(t - t0));
    };
    PipeMessage::Hello hello;
    hello.version = "0.1.0";
    hello.capture_mode = "replay";
    hello.game_build = 24117;
    hello.table_build = 24117;
    // The greeting and the capture state go in at t0, before any event.
    live.apply_message(PipeMessage{hello}, at(t0));
    live.apply_message(PipeMessage{PipeMessage::CaptureState{
                           messages::CaptureStatus{messages::CaptureStatus::Capturing{{"replay raid.pcapng"}}}}},
                       at(t0));

    // The third fight; the mid snapshot is taken at the first event at or past its midpoint,
    // before that event is applied. With from 10 and to 30, that is t0 + 20.
    const auto& boss = scene.facts.fights[2];
    const double mid_boss = t0 + (boss.from + boss.to) / 2;
    bool mid_done = false, after_done = false;
    for (const protocol::TimedEvent& e : scene.events) {
        if (!mid_done && e.t >= mid_boss) {
            mid_done = true;
            Snapshot s = build_snapshot(live, at(e.t));
            ASSERT_TRUE(s.current);
            ASSERT_FALSE(s.current->rows.empty());
            check("snapshot_mid_fight.json", snapshot_json(s));
            // The detail file is made for the actor of the first row.
            const std::uint32_t top = s.current->rows.front().actor;
            check("detail_top_row.json", player_detail_json(player_detail_view(live, std::nullopt, top)));
        }
        live.apply_message(PipeMessage{PipeMessage::Event{e.t, e.event}}, at(e.t));
        // The after-fight snapshot follows the first event after which the meter's history holds
        // exactly one entry.
        if (!after_done && live.meter.history.size() == 1) {
            after_done = true;
            check("snapshot_after_fight.json", snapshot_json(build_snapshot(live, at(e.t))));
        }
    }
    // Both checkpoints must have been reached, or two golden files would go unchecked.
    ASSERT_TRUE(mid_done && after_done);
    Snapshot end = build_snapshot(live, at(scene.events.back().t));
    EXPECT_TRUE(end.pets.radar.minimap);
    EXPECT_FALSE(end.pets.radar.near.empty());
    check("snapshot_end.json", snapshot_json(end));
}

}  // namespace
}  // namespace tessarwind
