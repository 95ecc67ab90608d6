// The sample scenario: a few players and their summons fighting random
// monsters, with spawns, movement, objects, zones, profiles and pets, turned
// into the server's game messages with the payload builders.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scenario.hpp"
#include "trafficgen/generator.hpp"

namespace trafficgen {

// Keeps the whole session state; every message goes through the shared opcode map, and the Rng and
// OpcodeMap must outlive the scene since only references are held.
class World : public Scenario {
public:
    World(Rng& rng, const OpcodeMap& opcodes);

    void opening(std::vector<GameMsg>& out) override;
    void tick(std::vector<GameMsg>& out) override;

private:
    // An actor's x, y and z change with movement and zone changes; entity and name stay fixed.
    struct Actor {
        std::uint32_t entity;
        std::string name;
        std::uint32_t pc_id;
        std::uint32_t level;
        float x, y, z;
    };
    // hp is signed so damage may drive it below zero before the kill is sent; max_hp is the spawn
    // value.
    struct Monster {
        std::uint32_t template_id;
        std::int64_t hp;
        std::uint32_t max_hp;
        float x, y, z;
        std::optional<std::uint32_t> owner;  // summons
    };

    // Sending is left to the opcode map, which may append nothing; callers compare out.size()
    // before and after to know.
    template <class P>
    void emit(const P& payload, std::vector<GameMsg>& out) { opcodes_.emit(payload, out); }
    template <class P>
    void emit_as(std::uint16_t opcode, const P& payload, std::vector<GameMsg>& out) { opcodes_.emit_as(opcode, payload, out); }
    std::uint16_t opcode_of(protocol::Layout layout) const { return opcodes_.of(layout); }
    std::uint32_t new_entity();
    std::string new_name();
    std::uint32_t skill_for(const Actor& a);

    void spawn_monster(std::vector<GameMsg>& out, std::optional<std::uint32_t> owner);
    void attack(const Actor& attacker, std::vector<GameMsg>& out);
    void kill(std::uint32_t entity, std::vector<GameMsg>& out);
    void player_info(const Actor& p, std::vector<GameMsg>& out);
    void odd_messages(std::vector<GameMsg>& out);

    Rng& rng_;
    const OpcodeMap& opcodes_;

    Actor self_{};
    std::vector<Actor> players_;
    // Keyed by entity id, holding only monsters whose spawn was emitted and that have not been
    // killed or cleared.
    std::map<std::uint32_t, Monster> monsters_;
    std::vector<std::uint32_t> objects_;
    // Ids of the own pets; filled by opening(), so tick() needs opening() first.
    std::vector<std::uint32_t> pets_;
    std::uint32_t next_entity_ = 0;
    std::uint64_t clock_ms_ = 1'765'000'000'000;
    float zone_x_ = 0, zone_y_ = 0;
};

}  // namespace trafficgen
