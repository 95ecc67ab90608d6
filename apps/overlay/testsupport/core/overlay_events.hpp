// Collector events fed to a FakeOverlay, for the tests of the views and the
// panels (header only: it uses the model tests' event builders,
// libs/varo-model/tests/meter_script.hpp, which those tests put on their
// include path).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "meter_script.hpp"
#include "overlay_fakes.hpp"

namespace overlay::fakes {

using messages::GameEvent;

inline void feed(FakeOverlay& o, double t, const GameEvent& e) {
    o.link(LinkMsg{messages::PipeMessage{messages::PipeMessage::Event{t, e}}});
}

inline GameEvent position_event(std::uint32_t entity, float x, float y) {
    return GameEvent{GameEvent::Position{entity, x, y, 0}};
}

inline GameEvent placed_player(std::uint32_t entity, std::string name, std::uint32_t class_code, float x, float y,
                               std::optional<std::uint64_t> cp = 12345) {
    auto e = model::script::player(entity, std::move(name), class_code, cp);
    std::get<GameEvent::Player>(e.value).position = messages::Vec3{x, y, 0};
    return e;
}

// A fight: the own character (100, "Eu", Solari) and `others` players
// (1000, 1001, ...) hit a wolf; the frame after it has applied them.
inline void fight(FakeOverlay& o, int others) {
    using namespace model::script;
    feed(o, 1, self_profile(self_id, "Eu", 5));
    feed(o, 1, spawn(monster_id, wolf));
    for (int i = 0; i < others; ++i) feed(o, 1, player(1000 + i, "P" + std::to_string(i), 5));
    feed(o, 2, hit(self_id, monster_id, gladiator_skill, 5000));
    for (int i = 0; i < others; ++i) feed(o, 2 + i * 0.01, hit(1000 + i, monster_id, gladiator_skill, 100u * (i + 1)));
    o.frame();
}

// Map fractions of an 8160 m world in centimetres.
inline float world_cm(double fraction) { return static_cast<float>((fraction - 0.5) * 816000.0); }

// On Pelora (world_l_starter): the own character at (0.62, 0.43) with a pet
// collection that needs souls for pet 1001 (Raposa Lunar, dropped by the
// wolf), three wolves and a rafflesia in view.
inline void on_pelora(FakeOverlay& o) {
    using namespace model::script;
    feed(o, 1, self_profile(self_id, "Eu", 5));
    feed(o, 1, GameEvent{GameEvent::PetCollection{std::nullopt, {messages::PetEntry{1001, 0, 2}}}});
    feed(o, 2, position_event(self_id, world_cm(0.62), world_cm(0.43)));
    for (std::uint32_t e : {601u, 602u, 603u}) {
        feed(o, 2, spawn(e, wolf));
        feed(o, 2, position_event(e, world_cm(0.6246), world_cm(0.4334)));
    }
    feed(o, 2, spawn(604, rafflesia));
    o.frame();
}

}  // namespace overlay::fakes
