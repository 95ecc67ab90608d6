// The simulated game world: who is in view and what happens, turned into the
// server's game messages with the payload builders.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "trafficgen/generator.hpp"
#include "varo_protocol/decoded.hpp"
#include "varo_protocol/layout.hpp"
#include "varo_protocol/table.hpp"

namespace trafficgen {

struct GameMsg {
    enum class Outcome : std::uint8_t {
        Decodes,     // the entry's layout decodes it to `decoded`
        Fallback,    // the entry's layout refuses it; layout character gives `decoded`
        NotDecoded,  // the entry has no layout
        Unknown,     // the opcode is not in the table
    };
    std::uint16_t opcode = 0;
    std::vector<std::uint8_t> payload;
    Outcome outcome = Outcome::Unknown;
    std::optional<protocol::Decoded> decoded;
};

class World {
public:
    World(Rng& rng, const protocol::OpcodeTable& table);

    // The burst of messages after logging in.
    void opening(std::vector<GameMsg>& out);
    // One tenth of a second of play.
    void tick(std::vector<GameMsg>& out);

private:
    struct Actor {
        std::uint32_t entity;
        std::string name;
        std::uint32_t pc_id;
        std::uint32_t level;
        float x, y, z;
    };
    struct Monster {
        std::uint32_t template_id;
        std::int64_t hp;
        std::uint32_t max_hp;
        float x, y, z;
        std::optional<std::uint32_t> owner;  // summons
    };

    template <class P>
    void emit(const P& payload, std::vector<GameMsg>& out);
    template <class P>
    void emit_as(std::uint16_t opcode, const P& payload, std::vector<GameMsg>& out);
    std::uint16_t opcode_of(protocol::Layout layout) const;
    std::uint32_t new_entity();
    std::string new_name();
    std::uint32_t skill_for(const Actor& a);

    void spawn_monster(std::vector<GameMsg>& out, std::optional<std::uint32_t> owner);
    void attack(const Actor& attacker, std::vector<GameMsg>& out);
    void kill(std::uint32_t entity, std::vector<GameMsg>& out);
    void player_info(const Actor& p, std::vector<GameMsg>& out);
    void odd_messages(std::vector<GameMsg>& out);

    Rng& rng_;
    const protocol::OpcodeTable& table_;
    std::map<protocol::Layout, std::uint16_t> opcodes_;
    std::vector<std::uint16_t> move_opcodes_;
    std::optional<std::uint16_t> self_character_opcode_;  // entry "Self" (layout character)
    std::optional<std::uint16_t> other_character_opcode_;
    std::vector<std::uint16_t> no_layout_opcodes_;
    std::vector<std::uint16_t> unknown_opcodes_;

    Actor self_{};
    std::vector<Actor> players_;
    std::map<std::uint32_t, Monster> monsters_;
    std::vector<std::uint32_t> objects_;
    std::vector<std::uint32_t> pets_;
    std::uint32_t next_entity_ = 0;
    std::uint64_t clock_ms_ = 1'765'000'000'000;
    float zone_x_ = 0, zone_y_ = 0;
};

}  // namespace trafficgen
