// Small event scripts for the meter tests: builders of the game events the
// meter reads, and a runner that applies (time, event) steps in order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "collector_messages/game_event.hpp"
#include "varo_model/meter.hpp"

namespace model::script {

using messages::GameEvent;

inline GameEvent hit(std::uint32_t actor, std::uint32_t target, std::uint32_t skill, std::uint32_t damage) {
    GameEvent::Hit h;
    h.actor = actor;
    h.target = target;
    h.skill = skill;
    h.damage = damage;
    return GameEvent{h};
}

inline GameEvent dot(std::uint32_t actor, std::uint32_t target, std::uint32_t skill, std::uint32_t damage) {
    return GameEvent{GameEvent::Dot{actor, target, skill, damage}};
}

inline GameEvent death(std::uint32_t entity) { return GameEvent{GameEvent::Death{entity, 0}}; }

inline GameEvent hp(std::uint32_t entity, std::uint64_t value) { return GameEvent{GameEvent::Hp{entity, value}}; }

inline GameEvent spawn(std::uint32_t entity, std::uint32_t template_id, std::optional<std::string> name = {},
                       std::optional<std::uint32_t> owner = {}, std::uint32_t hp = 1000, std::uint32_t max_hp = 1000) {
    GameEvent::Spawn s;
    s.entity = entity;
    s.template_id = template_id;
    s.name = std::move(name);
    s.hp = hp;
    s.extra = max_hp;
    s.owner = owner;
    return GameEvent{s};
}

inline GameEvent character(std::uint32_t entity, std::optional<std::string> name, bool is_self = false) {
    return GameEvent{GameEvent::Character{entity, std::move(name), is_self}};
}

inline GameEvent self_profile(std::uint32_t entity, std::optional<std::string> name, std::uint32_t class_code,
                              std::uint64_t combat_power = 5000) {
    GameEvent::SelfProfile p;
    p.entity = entity;
    p.name = std::move(name);
    p.server = 7;
    p.pc_id = class_code;
    p.level = 50;
    p.item_points = 300;
    p.combat_power = combat_power;
    return GameEvent{p};
}

inline GameEvent player(std::uint32_t entity, std::optional<std::string> name, std::uint32_t class_code,
                        std::optional<std::uint64_t> combat_power = {}) {
    GameEvent::Player p;
    p.entity = entity;
    p.name = std::move(name);
    p.pc_id = class_code;
    p.level = 45;
    p.item_points = 250;
    p.combat_power = combat_power;
    return GameEvent{p};
}

inline GameEvent cast(std::uint32_t caster, std::uint32_t skill) { return GameEvent{GameEvent::Cast{caster, skill}}; }

inline GameEvent combat_power(std::uint64_t value) { return GameEvent{GameEvent::CombatPower{value}}; }

struct Step {
    double t;
    GameEvent event;
};

inline void run(Meter& meter, const std::vector<Step>& steps) {
    for (const Step& step : steps) meter.apply(step.t, step.event);
}

// Damage booked per actor in the fight in progress.
inline std::vector<std::pair<std::uint32_t, std::uint64_t>> booked(Meter& meter) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
    for (const FightRow& row : meter.rows()) out.emplace_back(row.actor, row.damage);
    return out;
}

// Entities and skills of the sample scene. Class codes: 5 Gladiador Solari,
// 6 Gladiador Solari, 7 Gladiador Umbrano, 29 Clérigo Solari.
inline constexpr std::uint32_t self_id = 100;
inline constexpr std::uint32_t ally_id = 200;
inline constexpr std::uint32_t enemy_id = 300;
inline constexpr std::uint32_t classless_id = 400;
inline constexpr std::uint32_t monster_id = 500;
inline constexpr std::uint32_t monster2_id = 501;
inline constexpr std::uint32_t monster3_id = 502;
inline constexpr std::uint32_t boss_id = 510;

inline constexpr std::uint32_t gladiator_skill = 11'010'000;  // millions 11: Gladiador
inline constexpr std::uint32_t templar_skill = 12'020'000;    // millions 12: Templário
inline constexpr std::uint32_t cleric_skill = 17'030'000;     // millions 17: Clérigo

// Templates of the sample data set.
inline constexpr std::uint32_t rafflesia = 2'000'925;      // "Raflésia", monstro
inline constexpr std::uint32_t wolf = 2'000'931;           // "Lobo Cinzento", monstro
inline constexpr std::uint32_t wasp_queen = 2'001'010;     // "Rainha das Vespas", chefe
inline constexpr std::uint32_t mossy_guard = 2'000'955;    // "Guardião Musgoso", nomeado
inline constexpr std::uint32_t totem = 2'920'908;          // "Totem Ancestral", in the summon range but in the catalog
inline constexpr std::uint32_t unknown_summon = 2'920'150; // in the summon range, not in the catalog

}  // namespace model::script
