// The raid scene: a scripted session made of the game data catalogs
// (libs/varo-model/data), so that every view has something to show.
//
// The own character, the Mago "Aurelina" (Solari), plays on the world
// "world_l_a" (map "Valdoria") in the region "Planície Dourada", among the
// catalog spawn points of the Mantícora Jovem (pet 1006), the Harpia
// Estridente (pet 1005) and the boss Arauto do Crepúsculo (pet 1002); every
// monster stands within a few metres of one of its template's spawn points.
// Raid members (Solari) stand around the boss, other players of both
// factions at several distances, one of them without a position. The pet
// collection leaves those three pets (and others) still needing souls.
//
// The story, in fractions of the scene's length T:
//   0.025-0.075  a short fight: the own character and Thalwen kill a
//                Mantícora that charged them; souls for pet 1006, which is
//                then obtained (level 1)
//   0.10-0.20    PvP: Vexmora (Umbrano Assassino) attacks the own character
//                and dies; she is despawned soon after
//   0.22-0.30    the own character walks to the boss
//   0.31         the Espiritualista of the raid calls a fire spirit
//   0.32-0.80    the boss fight: every raid member and the spirit, with casts
//                of catalog skills, damage over time and the boss striking
//                back; one raid member dies at 0.62; the boss dies at 0.80,
//                then souls and a level-up for pet 1002, a combat power change
//   0.82-0.87    a second Mantícora leaves its spawn point for the raid
//   0.87-end     a fight with it that is still running when the scene ends
// The own character stops moving 17 s before the end, so its position (and
// with it the distances of the radar and the nearby players) is stale then.
//
// The message rate: each fighter acts (a hit, sometimes with a cast, damage
// over time or the target's hit points) every few tenths of a second, so that
// a full boss fight takes about the whole rate; the rest of each tenth's
// budget is movement of the players and monsters in view.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scenario.hpp"
#include "trafficgen/generator.hpp"

namespace trafficgen {

struct RaidSettings {
    double seconds = 180;                 // at least kRaidMinSeconds
    std::uint32_t players = 10;           // boss fighters, the own character included; at least 4
    double messages_per_second = 0;       // 0: four per boss fighter
};

inline constexpr double kRaidMinSeconds = 30;
inline constexpr std::uint32_t kRaidMinPlayers = 4;
inline constexpr std::uint32_t kRaidMaxPlayers = 1000;

class RaidScene : public Scenario {
public:
    RaidScene(Rng& rng, const OpcodeMap& opcodes, const RaidSettings& settings);

    void opening(std::vector<GameMsg>& out) override;
    void tick(std::vector<GameMsg>& out) override;

    // What the scene shows; the fights' players and times are final once
    // the scene has run to its end.
    SceneFacts facts() const;

private:
    struct Spot {
        double u = 0.5, v = 0.5;  // map coordinates
        float z = 0;
    };
    struct Player {
        std::uint32_t entity = 0;
        std::string name;
        std::uint32_t class_code = 0;
        std::uint32_t level = 0;
        std::uint32_t item_points = 0;
        std::optional<std::uint64_t> combat_power;
        bool has_position = true;
        Spot at;       // where it stands (its anchor)
        std::int64_t hp = 0;
        std::uint32_t max_hp = 0;
        bool alive = true;
        bool in_view = true;
    };
    struct Mob {
        std::uint32_t entity = 0;
        std::uint32_t template_id = 0;
        std::optional<std::uint32_t> owner;  // a summon's owner
        std::string name;                    // a summon's name (its owner's)
        Spot at;
        std::int64_t hp = 0;
        std::uint32_t max_hp = 0;
        bool alive = true;
        bool in_view = false;
    };
    // Who hits: a player (by index, -1 for the own character, -2 for the
    // PvP enemy) or a summon (by mob index).
    struct Attacker {
        int player = -1;
        int summon = -1;
        double next = 0;  // tick of its next action
    };
    // The damage target: a mob (by index) or the own character / the enemy.
    struct Target {
        int mob = -1;
        int player = -1;  // as Attacker::player
    };
    struct Fight {
        Target target;
        std::vector<Attacker> attackers;
        int start = 0;
        int end = 0;          // the target dies at this tick, or the scene ends
        bool kills = true;
        SceneFight facts;
        std::set<std::uint32_t> hitters;
    };

    int at_fraction(double f) const;
    std::uint32_t new_entity();
    Player& player(int index);
    static bool is_own(const Target& t);  // a monster target also has player -1
    std::uint32_t entity_of(const Target& t);
    std::int64_t& hp_of(const Target& t);
    std::uint32_t max_hp_of(const Target& t);
    Spot& spot_of(const Target& t);

    // Message makers (each sends exactly one message).
    template <class P>
    void send(P& payload, std::vector<GameMsg>& out);
    void send_player(const Player& p, std::vector<GameMsg>& out);
    void send_spawn(const Mob& m, std::vector<GameMsg>& out);
    void send_move(std::uint32_t entity, const Spot& s, std::vector<GameMsg>& out);
    void send_hp(std::uint32_t entity, std::int64_t hp, std::uint32_t max_hp, std::vector<GameMsg>& out);
    void send_own_hp(std::vector<GameMsg>& out);
    void send_hit(std::uint32_t actor, std::uint32_t target, std::uint32_t skill, std::uint32_t damage,
                  std::vector<GameMsg>& out);
    void send_death(std::uint32_t entity, std::vector<GameMsg>& out);
    void send_despawn(std::uint32_t entity, std::vector<GameMsg>& out);
    void send_souls(std::uint32_t pet, std::uint32_t souls, std::vector<GameMsg>& out);
    void send_pet_level(std::uint32_t pet, std::uint32_t level, std::vector<GameMsg>& out);

    void script(std::vector<GameMsg>& out);
    void run_fight(Fight& fight, std::vector<GameMsg>& out);
    void act(Fight& fight, const Attacker& a, std::vector<GameMsg>& out);
    void kill(Fight& fight, std::vector<GameMsg>& out);
    void monster_strikes(std::vector<GameMsg>& out);
    void own_steps(std::vector<GameMsg>& out);
    void filler(std::size_t sent, std::vector<GameMsg>& out);
    std::uint32_t skill_of(std::uint32_t class_code);
    void book(Fight& fight, std::uint32_t booked, bool damaging);
    Spot near(const Spot& s, double metres);

    Rng& rng_;
    const OpcodeMap& opcodes_;
    RaidSettings settings_;
    double rate_ = 0;          // messages per second
    double interval_ = 4;      // ticks between two actions of one fighter
    int ticks_ = 0;            // ticks of the whole scene
    int tick_ = 0;             // the current one (1 = the first tenth after the opening)
    double budget_ = 0;        // messages this tenth may still carry
    std::uint32_t next_entity_ = 0;
    std::uint64_t clock_ms_ = 0;

    Player own_;
    std::uint16_t server_ = 2011;
    std::vector<Player> raid_;       // the own character's raid, without it
    std::vector<Player> others_;     // players who only stand in view
    Player enemy_;                   // the PvP opponent
    std::vector<Mob> mobs_;
    int m_first_ = -1, m_add_ = -1, m_spare_ = -1, boss_ = -1, summon_ = -1;
    std::vector<int> harpies_;
    Spot own_start_, own_boss_, add_target_;
    Spot first_from_, add_from_, enemy_from_, thalwen_from_;  // where the scripted walks start

    // Scripted ticks.
    int f1_start_ = 0, f1_kill_ = 0, enemy_appears_ = 0, pvp_start_ = 0, pvp_kill_ = 0, walk_start_ = 0,
        walk_end_ = 0, summon_at_ = 0, boss_start_ = 0, raid_death_ = 0, boss_kill_ = 0, add_leaves_ = 0,
        f4_start_ = 0, own_freeze_ = 0;
    std::vector<Fight> fights_;
    int fallen_ = -1;  // the raid member who dies
};

}  // namespace trafficgen
