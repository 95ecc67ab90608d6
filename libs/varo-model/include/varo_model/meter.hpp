// The combat meter: what it knows of every entity in view, the casts of the
// last seconds, the fight in progress and the last twenty closed fights.
// Collector events go in through `apply`, one at a time in arrival order;
// results come out through `rows`, `target` and `player_detail`. The meter
// does no input or output, starts no threads and never fails; its owner
// serialises every call. Fight windows are measured in event time, the Unix
// seconds each collector event carries.
#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "collector_messages/game_event.hpp"
#include "support/flat_map.hpp"
#include "varo_model/catalog_npcs.hpp"
#include "varo_model/language.hpp"
#include "varo_model/meter_records.hpp"
#include "varo_model/ring_queue.hpp"

namespace model {

namespace detail {

// The main target choice (Meter::main_target) over the target states:
// the most damaged candidate, living and any target. Kept from hit to hit,
// as a hit only adds damage to its own target; dropped (and worked out
// again from all targets) when the leader of the living or the candidate
// group dies or stops being a candidate, when the choice turns to the own
// character's damage and when the fight ends.
//
// The leader of a group is kept as one number that orders entries the way
// the choice does: damage in the high bits, the id inverted in the low 32
// (a tie goes to the lower id), so an offer is one comparison. 0 is no leader;
// only damage above 0 is offered.
struct MostDamaged {
    unsigned __int128 key = 0;
    void offer(std::uint32_t entity, std::uint64_t value);
    bool has() const { return key != 0; }
    std::uint32_t id() const { return ~static_cast<std::uint32_t>(key); }
    bool led_by(std::uint32_t entity) const { return has() && id() == entity; }
};
struct MainChoice {
    MostDamaged candidate;
    MostDamaged living;
    MostDamaged any;
    void offer(std::uint32_t entity, const TargetState& state, std::uint64_t damage);
    std::optional<std::uint32_t> main() const;
};

// Records of fights that fell out of the history, emptied but keeping their
// room, for new fights to take instead of allocating theirs again. A copy of
// the meter starts without any.
template <class T>
struct Spares {
    std::vector<T> items;
    Spares() = default;
    Spares(const Spares&) {}
    Spares(Spares&&) = default;
    Spares& operator=(const Spares&) { return *this; }
    Spares& operator=(Spares&&) = default;
};

}  // namespace detail

class MeterState;

// The damage each target of the current fight has taken, read from the
// meter's target states: by all counted actors, or by the own character
// alone (then only the targets it hit). Reads like a map of entity id to
// damage; a view of the meter that holds it, so it is neither copied nor
// kept past that meter.
class TargetDamage {
public:
    using key_type = std::uint32_t;
    using mapped_type = std::uint64_t;
    using value_type = std::pair<std::uint32_t, std::uint64_t>;
    using size_type = std::size_t;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TargetDamage::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        const_iterator() = default;
        value_type operator*() const { return {it_->first, own_ ? it_->second.own_damage : it_->second.damage}; }
        const_iterator& operator++() {
            ++it_;
            skip();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.it_ == b.it_; }

    private:
        friend class TargetDamage;
        using Inner = support::FlatMap<std::uint32_t, TargetState>::const_iterator;
        const_iterator(Inner it, Inner end, bool own) : it_(it), end_(end), own_(own) { skip(); }
        void skip() {
            if (own_) {
                while (it_ != end_ && !it_->second.hit_by_own) ++it_;
            }
        }
        Inner it_;
        Inner end_;
        bool own_ = false;
    };
    using iterator = const_iterator;

    TargetDamage(const TargetDamage&) = delete;
    TargetDamage& operator=(const TargetDamage&) = delete;

    const_iterator begin() const;
    const_iterator end() const;
    bool empty() const { return size() == 0; }
    size_type size() const;
    size_type count(std::uint32_t entity) const;
    bool contains(std::uint32_t entity) const { return count(entity) != 0; }
    const_iterator find(std::uint32_t entity) const;
    // Throws std::out_of_range when the entity is not in the view.
    std::uint64_t at(std::uint32_t entity) const;

private:
    friend class Meter;
    TargetDamage(const MeterState& meter, bool own) : meter_(&meter), own_(own) {}
    const MeterState* meter_;
    bool own_;
};

// What the meter stores. Meter adds its operations and the two views of the
// target damage, which follow it through copies and moves.
class MeterState {
public:
    // Fight state; the owner reads fight_active, fight_start, last_hit_time,
    // fight_id and history directly. The maps below are open to reading only:
    // the meter keeps a main target choice and copies of the entity knowledge
    // in the target states that only its own updates keep current. They are
    // flat maps, so a reference into one lasts only until the next event.
    bool fight_active = false;
    double fight_start = 0;
    std::optional<EndMarker> end_marker;
    RingQueue<BufferedCast> cast_buffer;    // oldest first
    std::deque<FightRecord> history;        // newest first, at most max_history
    support::FlatMap<std::uint32_t, PlayerFight> player_fights;
    // Every target hit in this fight, with the damage it took (see the
    // views damage_by_target and own_damage_by_target of Meter).
    support::FlatMap<std::uint32_t, TargetState> targets;
    support::FlatMap<std::uint32_t, PlayerCasts> player_casts;
    double last_hit_time = 0;
    double latest_event_time = 0;
    std::uint64_t next_cast_seq = 0;
    std::uint64_t cast_cursor = 0;
    std::uint32_t fight_id = 0;

    // Entity knowledge, kept for the meter's whole life; open to reading
    // only, as the fight state (the target states and the players' profiles
    // keep what it said at their last hit).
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

protected:
    MeterState() = default;
    explicit MeterState(const NpcCatalog* catalog) : catalog_(catalog) {}
    MeterState(const MeterState&) = default;
    MeterState(MeterState&&) = default;
    MeterState& operator=(const MeterState&) = default;
    MeterState& operator=(MeterState&&) = default;
    ~MeterState() = default;

    // The main target choice (Meter::main_target), kept from hit to hit.
    mutable std::optional<detail::MainChoice> main_choice_;

    // The targets of this fight that the own character hit.
    std::size_t own_targets_ = 0;
    // Counts every change of `profiles`; a player's fight record took its
    // profile at this count (PlayerFight::profile_seen).
    std::uint64_t profiles_changes_ = 1;
    // Counts every event that may move the entries of `player_casts` (a new
    // caster, the end of a fight, a copy or move of the meter); a player's
    // fight record found its casts at this count (PlayerFight::casts_seen).
    std::uint64_t casts_moves_ = 1;

    mutable const NpcCatalog* catalog_ = nullptr;

    detail::Spares<PlayerFight> spare_players_;
    detail::Spares<PlayerCasts> spare_casts_;

private:
    friend class TargetDamage;
};

class Meter : public MeterState {
public:
    // An empty meter over the program's monster catalog.
    Meter() = default;
    // An empty meter over another monster catalog, which must outlive it.
    explicit Meter(const NpcCatalog& catalog) : MeterState(&catalog) {}
    // Copies and moves take the state; the views stay with their meter, and
    // the players' casts are found again in the new meter's own map.
    Meter(const Meter& other) : MeterState(other) { ++casts_moves_; }
    Meter(Meter&& other) : MeterState(std::move(other)) {
        ++casts_moves_;
        ++other.casts_moves_;
    }
    Meter& operator=(const Meter& other) {
        MeterState::operator=(other);
        ++casts_moves_;
        return *this;
    }
    Meter& operator=(Meter&& other) {
        MeterState::operator=(std::move(other));
        ++casts_moves_;
        ++other.casts_moves_;
        return *this;
    }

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

    // Current fight: damage dealt to each target by all counted actors, and
    // by the own character (its summons included).
    const TargetDamage damage_by_target{*this, false};
    const TargetDamage own_damage_by_target{*this, true};

private:
    const NpcCatalog& catalog() const;
    const Npc* find_catalog_npc(std::uint32_t template_id) const;

    // The kinds that change the entity knowledge only (death, spawn,
    // character, own profile, combat power, player).
    [[gnu::noinline]] void apply_other(double t, const messages::GameEvent& event);
    void apply_hit(double t, const messages::GameEvent::Hit& hit);
    void apply_dot(double t, const messages::GameEvent::Dot& dot);
    void apply_hp(double t, const messages::GameEvent::Hp& ev);
    void apply_spawn(const messages::GameEvent::Spawn& spawn);
    void apply_cast(double t, const messages::GameEvent::Cast& cast);
    bool recent(double t) const;
    void set_profile(std::uint32_t entity, const Profile& profile);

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
        if (const EntityKind* kind = kinds.find_value(id)) {
            actor.known = true;
            actor.kind = *kind;
            // Only a summoned object has an owner.
            if (*kind == EntityKind::summon) {
                if (const auto owner = summon_owner(id)) {
                    actor.has_owner = true;
                    actor.owner = *owner;
                }
            }
        }
        return actor;
    }
    // A hit's target: `state` := its state in this fight (null when none).
    // The kind comes from the state when that is in step with the maps and
    // the target is no summoned object (which may have an owner).
    Actor target_info(std::uint32_t id, TargetState*& state) {
        state = targets.find_value(id);
        if (state && state->synced && state->kind != EntityKind::summon) {
            Actor target;
            target.id = id;
            if (state->kind) {
                target.known = true;
                target.kind = *state->kind;
            }
            return target;
        }
        return actor_info(id);
    }
    std::optional<std::uint32_t> summon_owner(std::uint32_t id) const;
    // Whose damage and casts count: an unknown actor's and an unowned,
    // unnamed summon's only with a skill id of at least 2,000,000.
    bool counts(const Actor& actor, std::uint32_t skill) const {
        constexpr std::uint32_t min_unowned_skill = 2'000'000;
        if (!actor.known) return skill >= min_unowned_skill;
        switch (actor.kind) {
            case EntityKind::player: return true;
            case EntityKind::npc: return false;
            case EntityKind::summon:
                return skill >= min_unowned_skill || actor.has_owner || names.count(actor.id) != 0;
        }
        return false;
    }
    bool same_owner(const Actor& a, const Actor& b) const {
        const std::uint32_t root = a.root();
        return b.id == root || (b.has_owner && b.owner == root);
    }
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
    // Books a hit; `target_state` is the target's state in this fight when
    // the caller looked it up (null: not looked up, or none).
    void record_booked(double t, const Booking& booking, std::uint32_t target, std::uint32_t skill,
                       std::uint32_t damage, TargetState* target_state);
    bool rolls_over(double t, std::uint32_t target) const;
    void start_fight(double t);
    void capture_casts(double t);
    // After a caster's cast indexes were emptied: no skill of its fight
    // record has a cast row of its own any more.
    void forget_own_cast_rows(std::uint32_t caster);
    TargetState& update_target(std::uint32_t target, TargetState* known);
    // Copies into a target's state what the meter's maps say of the target.
    void sync_target(std::uint32_t target, TargetState& state, bool inserted);
    FightRow fight_row(std::uint32_t actor, PlayerFight& player, double duration, std::uint64_t total);

    // What a hit needs of its booked actor's fight record only now and then:
    // the record itself when the actor is new to the fight (taken from the
    // spares when there are any), its profile and casts again after they may
    // have changed, and a skill's new entry.
    PlayerFight& new_player(std::uint32_t actor);
    void refresh_player(std::uint32_t actor, PlayerFight& player);
    static SkillTotals& new_skill_totals(PlayerFight& player, std::uint32_t skill);

    // Keeps the players and casts of a fight that fell out of the history
    // for later fights; fills a new fight's record from them when it can.
    void keep_spares(FightRecord& record);
    void take_spare(PlayerFight& player);
    void take_spare(PlayerCasts& casts);

    // Drops the kept choice when `entity`, which just died or stopped being
    // a candidate, led the living or the candidate group.
    void drop_choice_led_by(std::uint32_t entity) const;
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
