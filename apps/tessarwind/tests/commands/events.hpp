// Builders of the collector messages the command tests feed LiveState with.
#pragma once

#include <optional>
#include <string>

#include "collector_messages/pipe_message.hpp"

namespace tessarwind::testing {

using messages::GameEvent;
using messages::PipeMessage;

inline PipeMessage ev(double t, GameEvent::Variant e) {
    return PipeMessage{PipeMessage::Event{t, GameEvent{std::move(e)}}};
}

inline GameEvent::Variant self_profile(std::uint32_t entity, std::string name, std::uint32_t class_code) {
    GameEvent::SelfProfile p;
    p.entity = entity;
    p.name = std::move(name);
    p.server = 7;
    p.pc_id = class_code;
    p.level = 50;
    p.item_points = 300;
    p.combat_power = 5000;
    return p;
}

inline GameEvent::Variant player(std::uint32_t entity, std::string name, std::uint32_t class_code) {
    GameEvent::Player p;
    p.entity = entity;
    p.name = std::move(name);
    p.pc_id = class_code;
    p.level = 45;
    p.item_points = 250;
    return p;
}

inline GameEvent::Variant spawn(std::uint32_t entity, std::uint32_t template_id) {
    GameEvent::Spawn s;
    s.entity = entity;
    s.template_id = template_id;
    s.hp = 100000;
    s.extra = 100000;
    return s;
}

inline GameEvent::Variant hit(std::uint32_t actor, std::uint32_t target, std::uint32_t skill, std::uint32_t damage) {
    GameEvent::Hit h;
    h.actor = actor;
    h.target = target;
    h.skill = skill;
    h.damage = damage;
    h.flags = 1;
    return h;
}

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
