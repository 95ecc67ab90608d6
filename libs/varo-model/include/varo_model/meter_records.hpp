// The records of the combat meter: what it knows of an entity, the pieces of
// a fight in progress, and the results it hands to the user interfaces (the
// ranked rows of a fight, its target summary, one player's detail and the
// closed fights of the history).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/flat_map.hpp"
#include "varo_model/catalog_npcs.hpp"
#include "varo_model/ring_queue.hpp"

namespace model {

// What an entity in view is.
enum class EntityKind : std::uint8_t {
    player = 0,
    summon = 1,  // a summoned object
    npc = 2,
};

// What is known of a player's character; each field absent until seen.
struct Profile {
    std::optional<std::uint64_t> combat_power;
    std::optional<std::uint32_t> class_code;  // 5 to 36 when valid
    std::optional<std::uint32_t> level;
    std::optional<std::uint32_t> item_points;
    bool operator==(const Profile&) const = default;
};

// A cast seen in the last seconds, waiting to be taken into a fight.
struct BufferedCast {
    std::uint64_t seq = 0;
    double time = 0;
    std::uint32_t caster = 0;           // the entity the cast is booked to
    std::uint32_t skill = 0;
    bool from_summon = false;
    std::uint32_t summon_template = 0;  // the summon's template when from_summon, else the casting entity
    bool operator==(const BufferedCast&) const = default;
};

// The template of a spawned entity with its maximum hit points.
struct SpawnTemplate {
    std::uint32_t template_id = 0;
    std::uint32_t max_hp = 0;
    bool operator==(const SpawnTemplate&) const = default;
};

// One target hit in the current fight.
struct TargetState {
    std::optional<std::uint64_t> hp;
    std::optional<std::string> name;
    std::optional<SpawnTemplate> templ;
    bool in_fight = false;  // from a hit in this fight until it spawns again or turns out a player
    bool dead = false;
    bool is_main = false;   // the main target at its last hit
    std::optional<EntityKind> kind;
    // Kept here so that choosing the main target on every hit needs no
    // lookups: the template is a boss or named monster of the catalog; the
    // damage the target took in this fight from all counted actors and from
    // the own character, and whether the own character hit it (the meter's
    // damage_by_target and own_damage_by_target read these).
    bool ranked = false;
    std::uint64_t damage = 0;
    std::uint64_t own_damage = 0;
    bool hit_by_own = false;
    // hp, name, templ and kind still hold what the meter's maps give for the
    // target, so a hit need not look them up again; cleared by every event
    // that changes the maps' entries of the target or the state's hp.
    bool synced = false;
    bool operator==(const TargetState&) const = default;
};

// The dead target whose death ends the current fight.
struct EndMarker {
    std::uint32_t entity = 0;
    double time = 0;
    bool operator==(const EndMarker&) const = default;
};

struct TimelineHit {
    double time = 0;
    std::uint32_t damage = 0;
    bool operator==(const TimelineHit&) const = default;
};

// No cast row of a skill's own (SkillTotals::cast_row).
inline constexpr std::uint32_t no_cast_row = 0xFFFF'FFFF;

// One skill's damage of a player in a fight.
struct SkillTotals {
    std::uint32_t skill = 0;
    std::optional<std::uint32_t> summon_template;  // the summon whose hits were booked under the skill
    // Kept by the meter, in step with the player's cast indexes: the row of
    // the skill's own latest cast (its `by_skill` entry; no_cast_row: none,
    // then a hit goes to the base skill's latest row, if any), so that most
    // hits need no lookup in the indexes. Not part of the fight's figures,
    // so equality leaves it out; it fills what would be padding.
    std::uint32_t cast_row = no_cast_row;
    std::uint64_t damage = 0;
    std::uint64_t hits = 0;

    SkillTotals() = default;
    SkillTotals(std::uint32_t skill, std::optional<std::uint32_t> summon_template, std::uint64_t damage,
                std::uint64_t hits)
        : skill(skill), summon_template(summon_template), damage(damage), hits(hits) {}
    bool operator==(const SkillTotals& other) const {
        return skill == other.skill && summon_template == other.summon_template && damage == other.damage &&
               hits == other.hits;
    }
};
static_assert(sizeof(SkillTotals) == 32, "the cast row fills padding");

struct PlayerCasts;

// One booked actor of a fight.
struct PlayerFight {
    // The figures and kept lookups that every hit reads come first, so that
    // a hit touches the front of the record and its profile stays cold.
    std::uint64_t damage = 0;
    std::uint64_t hits = 0;
    // Kept by the meter so that a hit looks up neither the actor's profile
    // nor its casts again until they may have changed: the meter's count of
    // profile changes when `profile` was last taken (0: never), and the
    // actor's entry of the meter's player_casts (null: none) with the
    // meter's count of moves of those entries when it was found (0: never).
    // Not part of the fight's figures, so equality leaves them out.
    std::uint64_t profile_seen = 0;
    PlayerCasts* casts_found = nullptr;
    std::uint64_t casts_seen = 0;
    // The skill with the most damage (a tie to the lower id) and its damage,
    // kept by the meter as hits arrive (a skill's damage only grows), so that
    // ranking the players needs no walk over their skills; 0 damage: no skill
    // yet. Left out of equality like the fields above.
    std::uint32_t top_skill = 0;
    std::uint64_t top_damage = 0;
    support::FlatMap<std::uint32_t, SkillTotals> skills;
    RingQueue<TimelineHit> timeline;    // hits of the last 5 s, oldest first
    std::optional<Profile> profile;     // as of its last hit that had one
    bool operator==(const PlayerFight& other) const {
        return profile == other.profile && timeline == other.timeline && skills == other.skills &&
               damage == other.damage && hits == other.hits;
    }
};

// One cast taken into a fight, with the hits credited to it.
struct CastRow {
    std::optional<std::uint32_t> summon_template;  // a summon's cast booked to its owner
    double at = 0;                                 // seconds from the fight start, never below 0
    std::uint64_t hits = 0;
    std::uint64_t damage = 0;
    std::uint32_t skill = 0;
    bool operator==(const CastRow&) const = default;
};

// The casts of one booked caster in a fight.
struct PlayerCasts {
    std::vector<CastRow> rows;                                     // in the order taken, at most max_cast_rows
    support::FlatMap<std::uint32_t, std::size_t> by_skill;       // latest row of a skill
    support::FlatMap<std::uint32_t, std::size_t> by_base_skill;  // latest row of a base skill (skill / 10,000)
    bool casts_cut = false;                                        // a cast was refused because rows was full
    bool operator==(const PlayerCasts&) const = default;
};

inline constexpr std::size_t max_cast_rows = 1500;

// One player of a fight, as the meter ranks it.
struct FightRow {
    struct TopSkill {
        std::uint32_t skill = 0;
        std::uint64_t damage = 0;
        bool operator==(const TopSkill&) const = default;
    };
    std::optional<TopSkill> top_skill;  // most damage, a tie to the lower skill id
    std::string name;
    std::uint64_t damage = 0;
    double dps = 0;          // damage / the fight's duration
    double current_dps = 0;  // damage of the last 5 s / 5
    double share = 0;        // damage / the fight's total, 0 when that is 0
    std::uint32_t actor = 0;
    bool is_self = false;
    bool operator==(const FightRow&) const = default;
};

// The main target of a fight.
struct FightTarget {
    std::optional<std::uint64_t> hp;
    std::optional<std::string> name;     // the catalog's name for a catalog monster, else as last seen
    std::optional<Npc> npc;              // the monster catalog record of the template
    std::optional<std::uint32_t> template_id;
    std::optional<std::uint32_t> max_hp; // present together with template_id
    bool pvp = false;                    // the target is a player
    bool summon = false;                 // a summon template not in the monster catalog
    bool operator==(const FightTarget&) const = default;
};

// One skill of a player detail.
struct SkillRow {
    std::uint32_t skill = 0;
    std::optional<std::uint32_t> summon_template;
    std::uint64_t damage = 0;
    std::uint64_t hits = 0;
    double share = 0;  // of the player's damage
    bool operator==(const SkillRow&) const = default;
};

// One player of one fight in detail.
struct PlayerDetail {
    std::optional<FightRow::TopSkill> top_skill;
    std::string name;
    std::uint64_t damage = 0;
    double dps = 0;
    double current_dps = 0;
    double share = 0;
    std::uint32_t actor = 0;
    bool is_self = false;
    std::optional<Profile> profile;
    std::vector<SkillRow> skills;  // damage descending, then skill id ascending
    PlayerCasts casts;
    std::uint64_t hits = 0;
    bool operator==(const PlayerDetail&) const = default;
};

// One closed fight.
struct FightRecord {
    FightTarget target;
    std::vector<FightRow> rows;
    support::FlatMap<std::uint32_t, PlayerFight> players;
    support::FlatMap<std::uint32_t, PlayerCasts> casts;
    double start = 0;
    double duration = 0;  // at least 1 s
    std::uint64_t total = 0;
    std::uint32_t fight_id = 0;
    bool operator==(const FightRecord&) const = default;
};

inline constexpr std::size_t max_history = 20;

}  // namespace model
