/*
 * Builds reproducible test streams from a seeded Mersenne Twister. A small generator holds the
 * engine and a running timestamp, and draws every field from fixed ranges. It stamps each event 2
 * ms after the previous one. hits_only repeats hits; event_mix picks each message's kind by a draw
 * from 0 to 999 against cumulative thresholds.
 */
#include "event_mix.hpp"

#include <cstdint>
#include <random>
#include <string>

namespace messages::testing {

using messages::GameEvent;
using messages::PipeMessage;

namespace {

struct Gen {
    std::mt19937 rng;
    // Start time in seconds. ev advances it by 0.002 per event, so 500 events span one second;
    // stats records do not advance it.
    double t = 1.7e9;
    std::uint32_t pick(std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng); }
    float coord() { return std::uniform_real_distribution<float>(-50000.f, 50000.f)(rng); }

    PipeMessage ev(GameEvent::Variant v) {
        t += 0.002;
        return PipeMessage{PipeMessage::Event{t, GameEvent{std::move(v)}}};
    }

    PipeMessage hit() {
        GameEvent::Hit h;
        h.actor = pick(1000, 1200);
        h.target = pick(50000, 90000);
        h.skill = pick(11000000, 18999999);
        h.damage = pick(100, 250000);
        h.small_value = static_cast<std::uint8_t>(pick(0, 3));
        // Eight draws in ten give flags 0x04 and the rest 0x26. Only 0x26 has bit 0x20, so only
        // those hits carry two extras.
        h.flags = pick(0, 9) < 8 ? 0x04 : 0x26;
        h.flags2 = pick(0, 1);
        if (h.flags & 0x20) h.extras = {pick(0, 5000), pick(0, 5000)};
        return ev(std::move(h));
    }
};

}  // namespace

std::vector<PipeMessage> hits_only(std::size_t count, unsigned seed) {
    Gen g{std::mt19937(seed)};
    std::vector<PipeMessage> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(g.hit());
    return out;
}

std::vector<PipeMessage> event_mix(std::size_t count, unsigned seed) {
    Gen g{std::mt19937(seed)};
    std::vector<PipeMessage> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Shares out of 1000: hits 650, damage ticks 110, positions 90, hit points 50, casts 40,
        // spawns 20, despawns 15, character pairs 10, deaths 10, stats 5.
        const std::uint32_t r = g.pick(0, 999);
        if (r < 650) {
            out.push_back(g.hit());
        } else if (r < 760) {
            // Braced initializers are evaluated left to right, so the order of draws is fixed, and
            // with it the stream for a given seed.
            out.push_back(g.ev(GameEvent::Dot{g.pick(1000, 1200), g.pick(50000, 90000), g.pick(11000000, 18999999),
                                              g.pick(10, 5000)}));
        } else if (r < 850) {
            out.push_back(g.ev(GameEvent::Position{g.pick(1000, 90000), g.coord(), g.coord(), g.coord()}));
        } else if (r < 900) {
            out.push_back(g.ev(GameEvent::Hp{g.pick(50000, 90000), g.pick(0, 3000000)}));
        } else if (r < 940) {
            out.push_back(g.ev(GameEvent::Cast{g.pick(1000, 1200), g.pick(11000000, 18999999)}));
        } else if (r < 960) {
            out.push_back(g.ev(GameEvent::Spawn{g.pick(50000, 90000), g.pick(2000000, 2999999), std::nullopt,
                                                g.pick(1000, 3000000), g.pick(1000, 3000000), g.coord(), g.coord(),
                                                g.coord(), std::nullopt}));
        } else if (r < 975) {
            out.push_back(g.ev(GameEvent::Despawn{g.pick(50000, 90000)}));
        } else if (r < 985) {
            // One draw pushes both a Character and a Player for the same id, so the result can
            // hold more messages than count.
            const std::uint32_t id = g.pick(1000, 1200);
            out.push_back(g.ev(GameEvent::Character{id, "Jogador" + std::to_string(id), false}));
            out.push_back(g.ev(GameEvent::Player{id, "Jogador" + std::to_string(id), g.pick(5, 36), g.pick(1, 99),
                                                 g.pick(0, 10000), g.pick(1, 10000000),
                                                 messages::Vec3{g.coord(), g.coord(), g.coord()}}));
        } else if (r < 995) {
            out.push_back(g.ev(GameEvent::Death{g.pick(50000, 90000), 0}));
        } else {
            messages::Stats s;
            // Counters scale with the loop index, so later stats records report larger totals.
            s.packets = i * 3;
            s.s2c_bytes = i * 700;
            s.frames = i;
            s.coverage = 998;
            s.decoded = i;
            out.push_back(PipeMessage{s});
        }
    }
    return out;
}

}  // namespace messages::testing
