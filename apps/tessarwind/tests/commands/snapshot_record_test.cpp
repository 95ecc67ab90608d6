/*
 * Tests build_snapshot, which turns a LiveState at a given instant into a Snapshot, and
 * snapshot_json, its text. It also covers the pieces capture_view and minimap_info build on their
 * own. Each test feeds collector messages through apply_message, then compares Snapshot fields, or
 * a slice of the JSON cut out with part. Together they cover the capture state, the own character
 * and nearby players, fights in progress and in the history, pet progress, and how the minimap
 * groups spawn points.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/snapshot_record.hpp"
#include "events.hpp"
#include "varo_model/catalog_pets.hpp"

namespace tessarwind {
namespace {

using namespace tessarwind::testing;
using namespace std::chrono_literals;

const model::Instant kT0 = model::Instant{} + 10h;

// The part of the snapshot's text that holds `key` (its member, up to the next top-level part).
std::string part(const std::string& json, std::string_view key, std::string_view next) {
    // Only the first occurrence of the key counts, so the key must not appear earlier as a nested
    // member.
    const auto a = json.find("\"" + std::string(key) + "\":");
    if (a == std::string::npos) {
        ADD_FAILURE() << "no \"" << key << "\" in " << json;
        return {};
    }
    // The search for `next` starts at the key, so a `next` appearing earlier is ignored.
    const auto b = json.find("\"" + std::string(next) + "\":", a);
    // The −1 drops the comma before `next`. If `next` is missing, b is npos, the length is huge,
    // and substr returns everything up to the end.
    return json.substr(a, b - a - 1);
}

// A live state with the pet store; without one (the catalog's error text in
// its place, and the test failed) when the catalog does not load.
LiveState with_pets() {
    // If the catalog fails to load, its error text takes the store's place in LiveState, the same
    // form the no-catalog tests use.
    auto catalog = model::load_pet_catalog();
    if (!catalog) {
        ADD_FAILURE() << catalog.error();
        return LiveState(catalog.error());
    }
    return LiveState(model::PetStore(std::move(*catalog), std::nullopt));
}

TEST(SnapshotRecord, CaptureBeforeAndAfterTheFirstHello) {
    LiveState live(std::string("sem catálogo"));
    // Before any hello, capture shows as not connected and every build, count and error member is
    // null.
    EXPECT_EQ(part(snapshot_json(build_snapshot(live, kT0)), "capture", "character"),
              R"("capture":{"connected":false,"state":null,"servers":[],"failure":null,"gameBuild":null,)"
              R"("tableBuild":null,"outdated":false,"coverage":null,"frames":null,"layoutErrors":null,"error":null})");

    const struct {
        std::optional<std::uint64_t> game, table;
        bool outdated;
    } builds[] = {{100, 100, false}, {100, 101, true}, {100, std::nullopt, false}, {std::nullopt, 101, false}};
    for (const auto& b : builds) {
        // Each hello overwrites the builds of the previous one, so the last case shows game_build
        // back to nullopt.
        live.apply_message(hello(b.game, b.table), kT0);
        const CaptureView c = capture_view(live);
        EXPECT_TRUE(c.connected);
        EXPECT_EQ(c.outdated, b.outdated);
        EXPECT_EQ(c.game_build, b.game);
        EXPECT_EQ(c.table_build, b.table);
    }

    const struct {
        std::uint16_t coverage;
        const char* text;
    } coverages[] = {{1000, "100.0"}, {987, "98.7"}, {0, "0.0"}, {1, "0.1"}};
    for (const auto& c : coverages) {
        messages::Stats st;
        st.coverage = c.coverage;
        st.frames = 12;
        st.layout_errors = 3;
        live.apply_message(PipeMessage{st}, kT0);
        EXPECT_NE(snapshot_json(build_snapshot(live, kT0)).find(std::string("\"coverage\":") + c.text + ",\"frames\":12,\"layoutErrors\":3,"),
                  std::string::npos)
            << c.text;
    }

    // The capture state's servers list is taken from the Capturing status, and its state reads
    // "capturando".
    live.apply_message(capture(messages::CaptureStatus::Capturing{{"1.2.3.4:13328", "replay x.pcapng"}}), kT0);
    CaptureView c = capture_view(live);
    EXPECT_EQ(c.state, "capturando");
    EXPECT_EQ(c.servers, (std::vector<std::string>{"1.2.3.4:13328", "replay x.pcapng"}));
    // A Failed status clears the servers and keeps its text as failure; a later Waiting status
    // clears failure again.
    live.apply_message(capture(messages::CaptureStatus::Failed{"sem permissão"}), kT0);
    c = capture_view(live);
    EXPECT_EQ(c.state, "falha");
    EXPECT_EQ(c.failure, "sem permissão");
    EXPECT_TRUE(c.servers.empty());
    live.apply_message(capture(messages::CaptureStatus::Waiting{}), kT0);
    EXPECT_EQ(capture_view(live).state, "aguardando-jogo");
    EXPECT_EQ(capture_view(live).failure, std::nullopt);
}

TEST(SnapshotRecord, CharacterAndNearbyPlayers) {
    LiveState live(std::string("sem catálogo"));
    // Another player's class code 10 names them Templário, and level 45 comes from the player
    // builder. The quotes and newline in the name come out escaped in the JSON.
    live.apply_message(ev(1000, player(200, "Outra \"Pessoa\"\n", 10)), kT0);
    Snapshot s = build_snapshot(live, kT0);
    // Until a self profile arrives there is no character, although other players already fill
    // nearby.
    EXPECT_FALSE(s.character);
    ASSERT_EQ(s.nearby.size(), 1u);
    EXPECT_EQ(s.nearby[0].class_name, "Templário");
    EXPECT_NE(snapshot_json(s).find(R"("nearby":[{"name":"Outra \"Pessoa\"\n","class":"Templário","level":45,)"),
              std::string::npos);

    live.apply_message(ev(1001, self_profile(100, "Aurelina", 27)), kT0);
    live.set_language(model::lang_en);
    s = build_snapshot(live, kT0);
    ASSERT_TRUE(s.character);
    EXPECT_EQ(s.character->name, "Aurelina");
    // Server 7 comes from self_profile's builder.
    EXPECT_EQ(s.character->server, 7);
    EXPECT_EQ(s.character->faction, "Umbran");  // class code 27: Mago Umbrano
    ASSERT_FALSE(s.nearby.empty());
    // Once a self profile arrives, the own character leads the nearby list with side self.
    EXPECT_EQ(s.nearby.front().side, model::Side::self);
    EXPECT_NE(snapshot_json(s).find(R"("character":{"name":"Aurelina","class":)"), std::string::npos);
}

TEST(SnapshotRecord, FightsInProgressAndInTheHistory) {
    LiveState live(std::string("sem catálogo"));
    live.apply_message(ev(1000, self_profile(100, "Aurelina", 25)), kT0);
    live.apply_message(ev(1000, spawn(500, 2000931)), kT0);
    live.apply_message(ev(1000, hit(100, 500, 25010000, 1500)), kT0);
    Snapshot s = build_snapshot(live, kT0);
    ASSERT_TRUE(s.current);
    EXPECT_EQ(s.current->duration, 1.0);  // first and last hit at the same time
    EXPECT_EQ(s.current->total, 1500u);
    // A fight in progress has no id yet; ids are handed out when a fight closes (checked below).
    EXPECT_FALSE(s.current->id);

    live.meter.end_fight();
    // After end_fight, these hits open a new fight against the same target: 700+300 gives a total
    // of 1000, starting at 1100.
    live.apply_message(ev(1100, hit(100, 500, 25010000, 700)), kT0);
    live.apply_message(ev(1103, hit(100, 500, 25010000, 300)), kT0);
    live.meter.end_fight();
    s = build_snapshot(live, kT0);
    EXPECT_FALSE(s.current);
    ASSERT_EQ(s.history.size(), 2u);
    EXPECT_EQ(s.history[0].started, 1100.0);  // newest first
    EXPECT_EQ(s.history[0].total, 1000u);
    EXPECT_EQ(s.history[1].started, 1000.0);
    ASSERT_TRUE(s.history[0].id && s.history[1].id) << "a closed fight without its number";
    // Ids grow with each closed fight, so the newer one has the larger id.
    EXPECT_GT(*s.history[0].id, *s.history[1].id);
    // The target's name and role come from template 2000931.
    EXPECT_EQ(s.history[0].target.name, "Lobo Cinzento");
    EXPECT_EQ(s.history[0].target.role, model::Papel::monstro);
}

TEST(SnapshotRecord, PetsWithoutTheirCatalog) {
    LiveState live(std::string("catálogo de mascotes embutido inválido: x"));
    // Appending `,"end":` gives part a member to stop at, because pets is the last member of the
    // snapshot. The error member carries the catalog's text unchanged, and the radar is all
    // defaults.
    EXPECT_EQ(part(snapshot_json(build_snapshot(live, kT0)) + ",\"end\":", "pets", "end"),
              R"("pets":{"ready":false,"savedAt":null,"equipped":null,"collection":[],"session":{"souls":0,)"
              R"("levelUps":0,"obtained":0},"lastGain":null,"error":"catálogo de mascotes embutido inválido: x",)"
              R"("radar":{"map":null,"region":null,"stale":false,"near":[],"here":[],"pets":0,"soulsLeft":0,)"
              R"("best":null,"minimap":null}}})");
}

TEST(SnapshotRecord, PetProgressEquippedAndLastGain) {
    LiveState live = with_pets();
    ASSERT_NE(live.pet_store(), nullptr);
    const auto& catalog = live.pet_store()->catalog();
    ASSERT_GE(catalog.mascotes.size(), 2u);
    const std::uint32_t first = catalog.mascotes[0].id;
    live.apply_message(ev(1000, self_profile(100, "Aurelina", 25)), kT0);
    GameEvent::PetCollection col;
    // An equipped id the catalog does not know leaves equipped null, while the collection still
    // counts the pet.
    col.equipped = 1998;  // not in the catalog
    col.pets = {{first, 1, 3}};
    live.apply_message(ev(1001, col), kT0);
    Snapshot s = build_snapshot(live, kT0);
    EXPECT_TRUE(s.pets.ready);
    EXPECT_FALSE(s.pets.saved_at);  // from the game, not from the file
    EXPECT_FALSE(s.pets.equipped);
    ASSERT_EQ(s.pets.collection.size(), 1u);

    col.equipped = first;
    live.apply_message(ev(1002, col), kT0);
    // Once the equipped pet is in the catalog, equipped shows its catalog name.
    EXPECT_EQ(build_snapshot(live, kT0).pets.equipped, catalog.mascotes[0].nome);

    GameEvent::PetSouls souls;
    souls.gains = {{first, 2}};
    live.apply_message(ev(1003, souls), kT0);
    // last_gain shows the pet while less than 8 s have passed since the gain (7900 ms yes, 8000 ms
    // no). An instant before the gain still shows it.
    EXPECT_EQ(build_snapshot(live, kT0 + 7900ms).pets.last_gain, first);
    EXPECT_EQ(build_snapshot(live, kT0 + 8000ms).pets.last_gain, std::nullopt);
    EXPECT_EQ(build_snapshot(live, kT0 - 1s).pets.last_gain, first);  // a gain "after now" still counts
    EXPECT_EQ(build_snapshot(live, kT0).pets.session.souls, 2u);
}

TEST(SnapshotRecord, MinimapGroupsOnlyNeighbours) {
    model::MinimapView v;
    v.world = "world_l_a";
    v.map = "Valdoria";
    v.size_cm = 816000;
    auto mark = [](std::uint32_t npc, double x) {
        model::SpawnMark m;
        m.npc = npc;
        m.monster = "m" + std::to_string(npc);
        m.point = {x, x};
        return m;
    };
    // A group is a run of adjacent points with the same npc: 1,1 then 2 then 1 gives three groups,
    // and the last npc 1 is not merged back into the first.
    v.points = {mark(1, 0.1), mark(1, 0.2), mark(2, 0.3), mark(1, 0.4)};
    const struct {
        std::optional<float> error;
        ScaleOk ok;
    } scales[] = {{30.0f, ScaleOk::Yes}, {30.5f, ScaleOk::No}, {std::nullopt, ScaleOk::Unknown}, {NAN, ScaleOk::No}};
    for (const auto& sc : scales) {
        v.scale_error = sc.error;
        const MinimapInfo m = minimap_info(v);
        EXPECT_EQ(m.scale_ok, sc.ok);
        ASSERT_EQ(m.groups.size(), 3u);
        EXPECT_EQ(m.groups[0].npc, 1u);
        EXPECT_EQ(m.groups[0].points, (std::vector<MapPoint>{{0.1, 0.1}, {0.2, 0.2}}));
        EXPECT_EQ(m.groups[1].npc, 2u);
        EXPECT_EQ(m.groups[2].npc, 1u);
        EXPECT_EQ(m.groups[2].points.size(), 1u);
        // size_cm 816000 becomes 8160.0 m.
        EXPECT_EQ(m.size_m, 8160.0);
        EXPECT_EQ(m.tiles.size(), 2u);  // the catalog's levels 3 and 4
    }
    v.world = "elsewhere";
    // Tiles exist only for worlds the catalog has; an unknown world gets none.
    EXPECT_TRUE(minimap_info(v).tiles.empty());
}

}  // namespace
}  // namespace tessarwind
