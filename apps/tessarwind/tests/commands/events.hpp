// The collector messages the command tests feed LiveState with; the game
// events come from the meter tests' builders.
#pragma once

#include <optional>

#include "collector_messages/pipe_message.hpp"
#include "meter_script.hpp"

namespace tessarwind::testing {

using messages::GameEvent;
using messages::PipeMessage;
using model::script::hit;
using model::script::player;
using model::script::self_profile;
using model::script::spawn;

inline PipeMessage ev(double t, GameEvent e) { return PipeMessage{PipeMessage::Event{t, std::move(e)}}; }
inline PipeMessage ev(double t, GameEvent::Variant e) { return ev(t, GameEvent{std::move(e)}); }

inline PipeMessage hello(std::optional<std::uint64_t> game, std::optional<std::uint64_t> table) {
    PipeMessage::Hello h;
    h.version = "0.1.0";
    h.capture_mode = "replay";
    h.game_build = game;
    h.table_build = table;
    return PipeMessage{h};
}

inline PipeMessage capture(messages::CaptureStatus::Variant status) {
    return PipeMessage{PipeMessage::CaptureState{messages::CaptureStatus{std::move(status)}}};
}

}  // namespace tessarwind::testing
