// Building and writing the page's snapshot: the raid scene's end state with
// 100 players in view and 20 closed fights of 24 rows, built and written as
// the pump does; and a record of 100 players, 20 fights of 24 rows, a radar of
// 50 entries and a minimap of 200 points written by the record writers beside
// the same record through a support::JsonValue tree and to_json.
#include <benchmark/benchmark.h>

#include "core/snapshot_record.hpp"
#include "json/json_writer.hpp"
#include "trafficgen/generator.hpp"
#include "varo_model/catalog_pets.hpp"
#include "varo_protocol/table.hpp"

namespace {

using namespace tessarwind;
using messages::GameEvent;
using messages::PipeMessage;
using support::JsonValue;

// Places replay time t on the model clock one hour past its epoch, offset by t−t0, e.g. t=12.5 and
// t0=10 give epoch+1h+2.5 s.
model::Instant at(double t, double t0) {
    return model::Instant{} + std::chrono::hours(1) +
           std::chrono::duration_cast<model::Clock::duration>(std::chrono::duration<double>(t - t0));
}

// The scene's live state, together with the instant of its last event, from which the snapshot is
// built.
struct SceneState {
    std::unique_ptr<LiveState> live;
    model::Instant now;
};

// Loads the shipped table and aborts if it fails. It then drains the generator to its end, applies
// every expected event in order, and adds the players and fights. The event list must not be
// empty, since front and back are read.
SceneState scene_state() {
    auto table = protocol::load_table_file(KX_SHIPPED_TABLE);
    if (!table) std::abort();
    trafficgen::Options o;
    o.scene = trafficgen::Scene::raid;
    trafficgen::Generator gen(o, *table);
    capture::CapturedPacket p;
    // The packets themselves go unused; only the generator's expected events are read after the
    // drain.
    while (gen.next(p)) {
    }
    const auto& events = gen.expected().events;
    auto live = std::make_unique<LiveState>(model::PetStore(model::load_pet_catalog().value(), std::nullopt));
    const double t0 = events.front().t;
    for (const auto& e : events) live->apply_message(PipeMessage{PipeMessage::Event{e.t, e.event}}, at(e.t, t0));
    const double t_end = events.back().t;
    // 100 players around the own character.
    const auto own = live->roster.own_position;
    for (std::uint32_t i = 0; i < 100; ++i) {
        GameEvent::Player pl;
        pl.entity = 900000 + i;
        pl.name = "Jogador " + std::to_string(i);
        pl.pc_id = 5 + i % 32;
        pl.level = 40 + i % 10;
        pl.item_points = 3000 + i;
        pl.combat_power = 300000 + i * 100;
        // Players are spaced 50 apart along x from the own character, so player 99 sits 4,950
        // away.
        if (own) pl.position = messages::Vec3{own->x + i * 50.0f, own->y, own->z};
        live->apply_message(PipeMessage{PipeMessage::Event{t_end, GameEvent{pl}}}, at(t_end, t0));
    }
    // 20 closed fights of 24 rows.
    model::FightRecord f = live->meter.history.empty() ? model::FightRecord{} : live->meter.history.front();
    f.rows.resize(24, f.rows.empty() ? model::FightRow{} : f.rows.front());
    // The history is replaced by 20 copies of the template with ids 100 to 119.
    live->meter.history.clear();
    for (std::uint32_t i = 0; i < 20; ++i) {
        f.fight_id = 100 + i;
        live->meter.history.push_back(f);
    }
    // The snapshot time is that of the last event, the same instant the added players were applied
    // at.
    return {std::move(live), at(t_end, t0)};
}

void BM_BuildAndWriteSceneSnapshot(benchmark::State& state) {
    // The static is initialised on the first call, before the timed loop, so the scene is built
    // once for all repetitions and runs.
    static SceneState s = scene_state();
    std::size_t bytes = 0;
    Snapshot last;
    for (auto _ : state) {
        Snapshot snap = build_snapshot(*s.live, s.now);
        std::string text = snapshot_json(snap);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
        // The last snapshot is kept so the counters read its sizes without building another
        // outside the loop.
        last = std::move(snap);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["nearby"] = static_cast<double>(last.nearby.size());
    state.counters["history"] = static_cast<double>(last.history.size());
    // The radar counter sums both lists. Minimap points are counted only when a minimap is present
    // and are otherwise reported as 0.
    state.counters["radar"] = static_cast<double>(last.pets.radar.near.size() + last.pets.radar.here.size());
    std::size_t points = 0;
    if (last.pets.radar.minimap)
        for (const auto& g : last.pets.radar.minimap->groups) points += g.points.size();
    state.counters["minimap_points"] = static_cast<double>(points);
}
BENCHMARK(BM_BuildAndWriteSceneSnapshot)->Unit(benchmark::kMicrosecond);

// The record of the stated sizes.
Snapshot big_record() {
    // Every field that snapshot_value dereferences is filled here, since that builder reads them
    // without checks.
    Snapshot s;
    s.capture.connected = true;
    s.capture.state = "capturando";
    s.capture.servers = {"10.0.0.1:13328"};
    s.capture.coverage = 98.7;
    s.character = CharacterView{"Aurelina", "Mago", 45, 2011, "Solari", 412350, 3480};
    // Only the first entry (i = 0) is the own character; the other 99 are allies.
    for (int i = 0; i < 100; ++i)
        s.nearby.push_back({"Jogador " + std::to_string(i), "Templário", 40u, 300000u + i, 3000u, 12.5f + i, false,
                            i ? model::Side::ally : model::Side::self});
    FightView f;
    f.duration = 214.25;
    f.target.name = "Arauto do Crepúsculo";
    f.target.template_id = 2200255;
    f.target.role = model::Papel::chefe;
    f.target.level = std::array<std::uint8_t, 2>{42, 42};
    for (int r = 0; r < 24; ++r) f.rows.push_back({static_cast<std::uint32_t>(20000 + r), "Jogador " + std::to_string(r), r == 0, 150000u - r * 1000u, 7053.606042621827 - r});
    // current is set before the loop, so it has no id or start time. Each history copy gets an id
    // from 100 and starts 300 s after the one before.
    s.current = f;
    for (int i = 0; i < 20; ++i) {
        f.id = 100 + i;
        f.started = 1765000000.5 + i * 300;
        s.history.push_back(f);
    }
    s.pets.ready = true;
    for (int i = 0; i < 40; ++i) s.pets.collection.push_back({static_cast<std::uint32_t>(1001 + i), 1, 3});
    for (int i = 0; i < 50; ++i) {
        RadarEntry e{static_cast<std::uint32_t>(2200000 + i), "Harpia Estridente", 30, 1006, "Lagarto Prismático", 1, 20, 0.05,
                     std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        // Odd entries go to near with a count and distance, and even ones to here with a region
        // and spawns, giving 25 of each.
        if (i % 2) {
            e.count = 3;
            e.distance = 12.75f;
            s.pets.radar.near.push_back(e);
        } else {
            e.region = "Planície Dourada";
            e.spawns = 7;
            s.pets.radar.here.push_back(e);
        }
    }
    MinimapInfo m;
    m.world = "world_l_a";
    m.map = "Valdoria";
    m.size_m = 8160;
    m.tiles = {{3, {0, 0, 6, 7}}, {4, {2, 2, 12, 14}}};
    m.me = MapPoint{0.6059742647058823, 0.40435855162377454};
    // 20 groups of 10 points make the 200 points. Every third group (g = 0, 3, …, 18) is strong,
    // which makes 7.
    for (int g = 0; g < 20; ++g) {
        MinimapGroup grp{static_cast<std::uint32_t>(2200000 + g), "Harpia Estridente", {{1006, "Lagarto Prismático"}}, g % 3 == 0, {}};
        for (int p = 0; p < 10; ++p) grp.points.push_back({0.5 + g * 0.001 + p * 0.0001, 0.4 + p * 0.0003});
        m.groups.push_back(std::move(grp));
    }
    m.scale_error = 7.0712256f;
    m.scale_ok = ScaleOk::Yes;
    s.pets.radar.minimap = m;
    return s;
}

// The same record as a value tree.
JsonValue opt_u(const auto& v) { return v ? JsonValue::from_number(support::JsonNumber::from_u64(*v)) : JsonValue::null(); }
// Empty optionals become JSON null; present ones become the matching value.
JsonValue opt_s(const std::optional<std::string>& v) { return v ? JsonValue::from_string(*v) : JsonValue::null(); }
JsonValue num(double d) { return JsonValue::from_number(support::JsonNumber::from_f64(d)); }
JsonValue u(std::uint64_t v) { return JsonValue::from_number(support::JsonNumber::from_u64(v)); }
JsonValue str(std::string_view s) { return JsonValue::from_string(std::string(s)); }

// Writes a fight under the same keys as the record writers. Any role that is set is written as
// "chefe", and an absent level becomes null.
JsonValue fight_value(const FightView& f) {
    std::vector<JsonValue> rows;
    for (const auto& r : f.rows)
        rows.push_back(JsonValue::object({{"actor", u(r.actor)}, {"name", str(r.name)}, {"isSelf", JsonValue::from_bool(r.is_self)},
                                          {"damage", u(r.damage)}, {"dps", num(r.dps)}}));
    const auto& t = f.target;
    JsonValue level = t.level ? JsonValue::array({u((*t.level)[0]), u((*t.level)[1])}) : JsonValue::null();
    return JsonValue::object(
        {{"id", opt_u(f.id)}, {"started", f.started ? num(*f.started) : JsonValue::null()}, {"duration", num(f.duration)},
         {"target", JsonValue::object({{"name", opt_s(t.name)}, {"summon", JsonValue::from_bool(t.summon)},
                                       {"templateId", opt_u(t.template_id)}, {"maxHp", opt_u(t.max_hp)}, {"hp", opt_u(t.hp)},
                                       {"role", t.role ? str("chefe") : JsonValue::null()}, {"level", level},
                                       {"rank", opt_s(t.rank)}, {"dungeon", opt_s(t.dungeon)}, {"furyS", opt_u(t.fury_s)},
                                       {"source", opt_s(t.source)}})},
         {"pvp", JsonValue::from_bool(f.pvp)}, {"total", u(f.total)}, {"rows", JsonValue::array(std::move(rows))}});
}

// Builds the whole record as a tree before any text is written. It dereferences the minimap, its
// own point, scale error, coverage, character and current fight, and reads the first server, so
// all must be present. Some values are fixed constants rather than read from s.
JsonValue snapshot_value(const Snapshot& s) {
    std::vector<JsonValue> nearby, history, collection, near, here, groups;
    for (const auto& n : s.nearby)
        nearby.push_back(JsonValue::object({{"name", str(n.name)}, {"class", str(n.class_name)}, {"level", opt_u(n.level)},
                                            {"combatPower", opt_u(n.combat_power)}, {"itemPoints", opt_u(n.item_points)},
                                            {"distance", n.distance ? num(*n.distance) : JsonValue::null()},
                                            {"stale", JsonValue::from_bool(n.stale)}, {"side", str("ally")}}));
    for (const auto& f : s.history) history.push_back(fight_value(f));
    for (const auto& p : s.pets.collection)
        collection.push_back(JsonValue::object({{"id", u(p.id)}, {"level", u(p.level)}, {"souls", u(p.souls)}}));
    auto entry = [](const RadarEntry& e) {
        return JsonValue::object({{"npc", u(e.npc)}, {"monster", str(e.monster)}, {"level", u(e.level)}, {"petId", u(e.pet_id)},
                                  {"pet", str(e.pet)}, {"petLevel", u(e.pet_level)}, {"left", u(e.left)}, {"chance", num(e.chance)},
                                  {"count", opt_u(e.count)}, {"distance", e.distance ? num(*e.distance) : JsonValue::null()},
                                  {"region", opt_s(e.region)}, {"spawns", opt_u(e.spawns)}});
    };
    for (const auto& e : s.pets.radar.near) near.push_back(entry(e));
    for (const auto& e : s.pets.radar.here) here.push_back(entry(e));
    const MinimapInfo& m = *s.pets.radar.minimap;
    for (const auto& g : m.groups) {
        std::vector<JsonValue> pets, points;
        for (const auto& p : g.pets) pets.push_back(JsonValue::object({{"id", u(p.id)}, {"name", str(p.name)}}));
        for (const auto& p : g.points) points.push_back(JsonValue::array({num(p.first), num(p.second)}));
        groups.push_back(JsonValue::object({{"npc", u(g.npc)}, {"monster", str(g.monster)}, {"pets", JsonValue::array(std::move(pets))},
                                            {"strong", JsonValue::from_bool(g.strong)}, {"points", JsonValue::array(std::move(points))}}));
    }
    std::vector<std::pair<std::string, JsonValue>> tiles;
    // Tile zoom levels become string keys, e.g. {3,{0,0,6,7}} becomes "3":[0,0,6,7].
    for (const auto& [z, r] : m.tiles) tiles.emplace_back(std::to_string(z), JsonValue::array({u(r[0]), u(r[1]), u(r[2]), u(r[3])}));
    JsonValue minimap = JsonValue::object(
        {{"world", str(m.world)}, {"map", str(m.map)}, {"sizeM", num(m.size_m)}, {"tiles", JsonValue::object(std::move(tiles))},
         {"me", JsonValue::array({num(m.me->first), num(m.me->second)})}, {"stale", JsonValue::from_bool(m.stale)},
         {"groups", JsonValue::array(std::move(groups))}, {"mobs", JsonValue::array()}, {"calibrated", JsonValue::from_bool(m.calibrated)},
         {"scaleError", num(*m.scale_error)}, {"scaleOk", JsonValue::from_bool(true)}});
    const auto& c = s.capture;
    return JsonValue::object(
        {{"capture", JsonValue::object({{"connected", JsonValue::from_bool(c.connected)}, {"state", opt_s(c.state)},
                                        {"servers", JsonValue::array({str(c.servers[0])})}, {"failure", opt_s(c.failure)},
                                        {"gameBuild", opt_u(c.game_build)}, {"tableBuild", opt_u(c.table_build)},
                                        {"outdated", JsonValue::from_bool(c.outdated)}, {"coverage", num(*c.coverage)},
                                        {"frames", opt_u(c.frames)}, {"layoutErrors", opt_u(c.layout_errors)}, {"error", opt_s(c.error)}})},
         {"character", JsonValue::object({{"name", str(s.character->name)}, {"class", str(s.character->class_name)},
                                          {"level", opt_u(s.character->level)}, {"server", opt_u(s.character->server)},
                                          {"faction", opt_s(s.character->faction)}, {"combatPower", opt_u(s.character->combat_power)},
                                          {"itemPoints", opt_u(s.character->item_points)}})},
         {"nearby", JsonValue::array(std::move(nearby))},
         {"dps", JsonValue::object({{"current", fight_value(*s.current)}, {"history", JsonValue::array(std::move(history))}})},
         {"pets", JsonValue::object({{"ready", JsonValue::from_bool(true)}, {"savedAt", JsonValue::null()}, {"equipped", JsonValue::null()},
                                     {"collection", JsonValue::array(std::move(collection))},
                                     {"session", JsonValue::object({{"souls", u(0)}, {"levelUps", u(0)}, {"obtained", u(0)}})},
                                     {"lastGain", JsonValue::null()}, {"error", JsonValue::null()},
                                     {"radar", JsonValue::object({{"map", str("Valdoria")}, {"region", str("Planície Dourada")},
                                                                  {"stale", JsonValue::from_bool(false)}, {"near", JsonValue::array(std::move(near))},
                                                                  {"here", JsonValue::array(std::move(here))}, {"pets", u(3)},
                                                                  {"soulsLeft", u(60)}, {"best", JsonValue::null()},
                                                                  {"minimap", std::move(minimap)}})}})}});
}

// The record is built once outside the loop, so each iteration times only the writing.
void BM_WriteRecord(benchmark::State& state) {
    const Snapshot s = big_record();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = snapshot_json(s);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteRecord)->Unit(benchmark::kMicrosecond);

// Each iteration builds the tree and then serialises it, so the time covers both steps. It is
// compared with BM_WriteRecord on the same record.
void BM_WriteThroughValueTree(benchmark::State& state) {
    const Snapshot s = big_record();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = support::to_json(snapshot_value(s));
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteThroughValueTree)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
