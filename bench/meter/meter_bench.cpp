// The combat meter's costs: events applied per second for the generated
// stream of a 20-player raid (hits, damage over time, casts, hit points,
// deaths and spawns of monster packs and a boss), read straight from one
// vector of a million events and handed over in batches, and the time of one
// `rows` + `target` read while 100 players are in a fight.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "collector_messages/game_event.hpp"
#include "varo_model/meter.hpp"

namespace {

using messages::GameEvent;

struct TimedEvent {
    double t;
    GameEvent event;
};

constexpr std::uint32_t first_player = 10'000;
constexpr std::uint32_t first_monster = 500'000;
constexpr std::uint32_t first_summon = 900'000;

GameEvent player_event(std::uint32_t id, std::uint32_t class_code) {
    GameEvent::Player p;
    p.entity = id;
    p.name = "Jogador número " + std::to_string(id);
    p.pc_id = class_code;
    p.level = 60;
    p.item_points = 900;
    p.combat_power = 120'000;
    return GameEvent{p};
}

GameEvent spawn_event(std::uint32_t id, std::uint32_t template_id, std::optional<std::string> name,
                      std::optional<std::uint32_t> owner) {
    GameEvent::Spawn s;
    s.entity = id;
    s.template_id = template_id;
    s.name = std::move(name);
    s.hp = 5'000'000;
    s.extra = 5'000'000;
    s.owner = owner;
    return GameEvent{s};
}

// Class code of a Solari player of each class (5, 9, 13, ...).
std::uint32_t class_code(std::uint32_t i) { return 5 + 4 * (i % 8); }
// A class skill of that class: millions by the skill table's order.
std::uint32_t class_skill(std::uint32_t i, std::uint32_t k) {
    static constexpr std::uint32_t millions[] = {11, 12, 14, 13, 16, 15, 17, 18};
    return millions[i % 8] * 1'000'000 + (k % 12) * 10'000 + (k % 3);
}

// Events in order: the raid comes into view, then packs of monsters fought
// one after the other, the boss last; each pack is one fight.
std::vector<TimedEvent> raid_stream(std::size_t count, std::uint32_t players) {
    std::mt19937 rng(7);
    auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    std::vector<TimedEvent> out;
    out.reserve(count + 64);
    double t = 1'800'000'000;
    GameEvent::SelfProfile self;
    self.entity = first_player;
    self.name = "Jogador número " + std::to_string(first_player);
    self.pc_id = 5;
    self.level = 60;
    self.combat_power = 130'000;
    out.push_back({t, GameEvent{self}});
    for (std::uint32_t i = 1; i < players; ++i) out.push_back({t, player_event(first_player + i, class_code(i))});
    // Every fourth player has a summon that bears its name.
    for (std::uint32_t i = 0; i < players; i += 4) {
        out.push_back({t, spawn_event(first_summon + i, 2'920'150, "Jogador número " + std::to_string(first_player + i),
                                      first_player + i)});
    }

    std::uint32_t pack = 0;
    while (out.size() < count) {
        // A pack: five monsters (one of them named, or the boss every tenth pack).
        const std::uint32_t base = first_monster + pack * 8;
        for (std::uint32_t m = 0; m < 5; ++m) {
            const std::uint32_t templ = m == 0 ? (pack % 10 == 9 ? 2'001'010 : 2'000'955) : 2'000'925 + m * 6;
            out.push_back({t, spawn_event(base + m, templ, std::nullopt, std::nullopt)});
        }
        for (std::uint32_t step = 0; step < 4000 && out.size() < count; ++step) {
            t += 0.0025;  // 400 events per second of game time
            const std::uint32_t who = below(players);
            const std::uint32_t target = base + below(5);
            const std::uint32_t pick = below(100);
            if (pick < 70) {
                GameEvent::Hit h;
                h.actor = (who % 4 == 0 && pick < 10) ? first_summon + who : first_player + who;
                h.target = target;
                h.skill = class_skill(who, below(20));
                h.damage = 1000 + below(50'000);
                out.push_back({t, GameEvent{h}});
            } else if (pick < 80) {
                out.push_back({t, GameEvent{GameEvent::Dot{first_player + who, target, class_skill(who, 5), 800}}});
            } else if (pick < 90) {
                out.push_back({t, GameEvent{GameEvent::Cast{first_player + who, class_skill(who, below(20))}}});
            } else {
                out.push_back({t, GameEvent{GameEvent::Hp{target, 4'000'000 - step * 900ull}}});
            }
        }
        for (std::uint32_t m = 0; m < 5; ++m) out.push_back({t, GameEvent{GameEvent::Death{base + m, 0}}});
        t += 15;  // walk to the next pack
        ++pack;
    }
    return out;
}

void BM_ApplyRaidStream(benchmark::State& state) {
    const auto events = raid_stream(1'000'000, 20);
    for (auto _ : state) {
        model::Meter meter;
        for (const TimedEvent& e : events) meter.apply(e.t, e.event);
        benchmark::DoNotOptimize(meter.fight_id);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));
}
BENCHMARK(BM_ApplyRaidStream)->Unit(benchmark::kMillisecond);

// The same events in the same order, handed over in batches the way the
// desktop application's collector link gets them: a read from the pipe is
// decoded into events that are still in the cache when they are applied.
// Each batch is copied into one reused buffer outside the timed part, so the
// figure is the meter's own cost rather than that of streaming a 100 MB
// vector through the cache once per pass.
void BM_ApplyRaidStreamBatched(benchmark::State& state) {
    const auto events = raid_stream(1'000'000, 20);
    constexpr std::size_t batch = 2048;
    std::vector<TimedEvent> buffer;
    buffer.reserve(batch);
    for (auto _ : state) {
        model::Meter meter;
        for (std::size_t from = 0; from < events.size(); from += batch) {
            const std::size_t to = std::min(events.size(), from + batch);
            state.PauseTiming();
            buffer.assign(events.begin() + static_cast<std::ptrdiff_t>(from),
                          events.begin() + static_cast<std::ptrdiff_t>(to));
            state.ResumeTiming();
            for (const TimedEvent& e : buffer) meter.apply(e.t, e.event);
        }
        benchmark::DoNotOptimize(meter.fight_id);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));
}
BENCHMARK(BM_ApplyRaidStreamBatched)->Unit(benchmark::kMillisecond);

void BM_ReadRowsAndTarget(benchmark::State& state) {
    const auto players = static_cast<std::uint32_t>(state.range(0));
    // One pack fought for about 9 s by every player: the fight stays open.
    auto events = raid_stream(players + players / 4 + 6 + 3600, players);
    model::Meter meter;
    for (const TimedEvent& e : events) meter.apply(e.t, e.event);
    if (meter.player_fights.size() < players) state.SkipWithError("not every player is in the fight");
    for (auto _ : state) {
        auto rows = meter.rows();
        auto target = meter.target();
        benchmark::DoNotOptimize(rows.data());
        benchmark::DoNotOptimize(target);
    }
    state.counters["rows"] = static_cast<double>(meter.player_fights.size());
}
BENCHMARK(BM_ReadRowsAndTarget)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
