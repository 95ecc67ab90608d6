// The combat meter: what it knows of every entity in view, the casts of the
// last seconds, the fight in progress and the last twenty closed fights.
// Collector events go in through `apply`, one at a time in arrival order;
// results come out through `rows`, `target` and `player_detail`. The meter
// does no input or output, starts no threads and never fails; its owner
// serialises every call. Fight windows are measured in event time, the Unix
// seconds each collector event carries.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "collector_messages/game_event.hpp"
#include "support/flat_map.hpp"
#include "varo_model/catalog_npcs.hpp"
#include "varo_model/language.hpp"
#include "varo_model/meter_records.hpp"

namespace model {

class Meter {
public:
    // An empty meter over the program's monster catalog.
    Meter() = default;
    // An empty meter over another monster catalog, which must outlive it.
    explicit Meter(const NpcCatalog& catalog) : catalog_(&catalog) {}

    // Applies one collector event of event time t.
    void apply(double t, const messages::GameEvent& event);

    // Entity queries on the current state.
    std::optional<std::uint32_t> owner_of(std::uint32_t entity) const;
    bool same_owner(std::uint32_t a, std::uint32_t b) const;
    bool counts_actor(std::uint32_t actor, std::uint32_t skill) const;
    bool is_friendly_player(std::uint32_t actor, std::uint32_t target) const;
    bool npc_in_dungeon(std::uint32_t template_id) const;

    // Entity updates.
    void register_player(std::uint32_t entity, const std::optional<std::string>& name);
    void mark_dead(std::uint32_t entity, double t, bool death_event);

    // Fight accounting: books one countable hit (a hit or damage-over-time
    // tick that passed the intake's filters).
    void record_hit(double t, std::uint32_t actor, std::uint32_t target, std::uint32_t skill, std::uint32_t damage);
    std::optional<std::uint32_t> main_target() const;
    bool is_main_target_candidate(std::uint32_t entity) const;
    // Closes the current fight into the history (when it has players) and
    // clears the per-fight state; fine to call at any time.
    void end_fight();

    // Results. `rows` and `player_detail` of the current fight drop the
    // timeline entries older than 5 s.
    std::vector<FightRow> rows();
    FightTarget target() const;
    std::optional<PlayerDetail> player_detail(std::optional<std::uint32_t> fight_id, std::uint32_t actor);

    // Fight state; the owner reads fight_active, fight_start, last_hit_time,
    // fight_id and history directly. The maps below are open to reading only:
    // the meter keeps a main target choice and copies of the entity knowledge
    // in the target states that only its own updates keep current. They are
    // flat maps, so a reference into one lasts only until the next event.
    bool fight_active = false;
    double fight_start = 0;
    std::optional<EndMarker> end_marker;
    std::deque<BufferedCast> cast_buffer;   // oldest first
    std::deque<FightRecord> history;        // newest first, at most max_history
    support::FlatMap<std::uint32_t, PlayerFight> player_fights;
    support::FlatMap<std::uint32_t, std::uint64_t> damage_by_target;
    support::FlatMap<std::uint32_t, TargetState> targets;
    support::FlatMap<std::uint32_t, std::uint64_t> own_damage_by_target;
    support::FlatMap<std::uint32_t, PlayerCasts> player_casts;
    double last_hit_time = 0;
    double latest_event_time = 0;
    std::uint64_t next_cast_seq = 0;
    std::uint64_t cast_cursor = 0;
    std::uint32_t fight_id = 0;

    // Entity knowledge, kept for the meter's whole life.
    std::optional<std::uint32_t> own_id;
    support::FlatMap<std::uint32_t, std::string> names;
    support::FlatMap<std::uint32_t, EntityKind> kinds;
    std::unordered_map<std::string, std::uint32_t> players_by_name;
    support::FlatMap<std::uint32_t, SpawnTemplate> templates;
    support::FlatMap<std::uint32_t, std::uint64_t> hp;
    support::FlatMap<std::uint32_t, Profile> profiles;
    support::FlatMap<std::uint32_t, std::uint32_t> owners;  // summoned object -> owner
    bool in_dungeon = false;

    // The language of the texts the meter makes (0 pt-BR, 1 en, 2 es); the
    // owner keeps it equal to the user's language.
    Language language = lang_pt_br;

private:
    const NpcCatalog& catalog() const;
    const Npc* find_catalog_npc(std::uint32_t template_id) const;

    void apply_hit(double t, const messages::GameEvent::Hit& hit);
    void apply_dot(double t, const messages::GameEvent::Dot& dot);
    void apply_hp(double t, const messages::GameEvent::Hp& ev);
    void apply_spawn(const messages::GameEvent::Spawn& spawn);
    void apply_cast(double t, const messages::GameEvent::Cast& cast);
    bool recent(double t) const;

    // An actor's kind and owner, looked up once per event. Plain fields
    // rather than optionals, and built inline: it is made twice for every hit,
    // and the compiler keeps such a record in registers.
    struct Actor {
        std::uint32_t id = 0;
        std::uint32_t owner = 0;               // when has_owner
        EntityKind kind = EntityKind::player;  // when known
        bool known = false;
        bool has_owner = false;
        bool is(EntityKind k) const { return known && kind == k; }
        std::uint32_t root() const { return has_owner ? owner : id; }  // the owner, else the actor itself
    };
    Actor actor_info(std::uint32_t id) const {
        Actor actor;
        actor.id = id;
        if (const auto it = kinds.find(id); it != kinds.end()) {
            actor.known = true;
            actor.kind = it->second;
            // Only a summoned object has an owner.
            if (it->second == EntityKind::summon) {
                if (const auto owner = summon_owner(id)) {
                    actor.has_owner = true;
                    actor.owner = *owner;
                }
            }
        }
        return actor;
    }
    std::optional<std::uint32_t> summon_owner(std::uint32_t id) const;
    bool counts(const Actor& actor, std::uint32_t skill) const;
    bool same_owner(const Actor& a, const Actor& b) const;
    bool is_friendly_player(const Actor& actor, const Actor& target) const;

    // Whom a hit or cast is booked to, and the summon's template when a
    // summon's hit goes to its owner (plain fields, as Actor).
    struct Booking {
        std::uint32_t actor = 0;
        std::uint32_t summon_template = 0;  // when marked
        bool marked = false;
    };
    Booking book(const Actor& actor, std::uint32_t skill) const {
        if (actor.has_owner && actor.owner != actor.id) return book_to_owner(actor, skill);
        Booking booking;
        booking.actor = actor.id;
        return booking;
    }
    Booking book_to_owner(const Actor& actor, std::uint32_t skill) const;
    void record_booked(double t, const Booking& booking, std::uint32_t target, std::uint32_t skill,
                       std::uint32_t damage);
    bool rolls_over(double t, std::uint32_t target) const;
    void start_fight(double t);
    void capture_casts(double t);
    TargetState& update_target(std::uint32_t target);
    FightRow fight_row(std::uint32_t actor, PlayerFight& player, double duration, std::uint64_t total);

    // The main target choice (Meter::main_target) over the target states:
    // the most damaged candidate, living and any target. Kept from hit to hit,
    // as a hit only adds damage to its own target; dropped (and worked out
    // again from all targets) when the leader of the living or the candidate
    // group dies or stops being a candidate, when the choice turns to the own
    // character's damage and when the fight ends.
    struct MostDamaged {
        std::optional<std::uint32_t> id;
        std::uint64_t damage = 0;
        void offer(std::uint32_t entity, std::uint64_t value);  // a tie goes to the lower id
    };
    struct MainChoice {
        MostDamaged candidate;
        MostDamaged living;
        MostDamaged any;
        void offer(std::uint32_t entity, const TargetState& state, std::uint64_t damage);
        std::optional<std::uint32_t> main() const;
    };
    mutable std::optional<MainChoice> main_choice_;
    // Drops the kept choice when `entity`, which just died or stopped being
    // a candidate, led the living or the candidate group.
    void drop_choice_led_by(std::uint32_t entity) const;

    mutable const NpcCatalog* catalog_ = nullptr;
};

// Whether a skill names a different class than the player's class code;
// false unless the skill is a class skill and the player has a profile with a
// valid class code. The first form takes the player's profile (null when it
// has none), the second looks it up in a map of profiles by entity.
bool skill_class_differs(const Profile* profile, std::uint32_t skill);
template <class ProfileMap>
bool skill_class_differs(const ProfileMap& profiles, std::uint32_t player, std::uint32_t skill) {
    const auto it = profiles.find(player);
    return skill_class_differs(it == profiles.end() ? nullptr : &it->second, skill);
}

}  // namespace model
