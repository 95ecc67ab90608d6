// Event intake: keeps the entity knowledge current, buffers casts and passes
// every countable hit on to fight accounting.
#include <variant>

#include "meter_numbers.hpp"
#include "varo_model/meter.hpp"
#include "varo_model/meter_classes.hpp"

namespace model {

using detail::find_value;
using detail::within;
using messages::EventKind;
using messages::GameEvent;

namespace {

// Used by recent(). Outside this window, deaths and zero hit points no longer mark a target dead,
// and hit-point updates only unsync the state.
constexpr double death_window_s = 10.0;  // deaths and hit points count this long after the last hit
constexpr double cast_keep_s = 10.0;     // casts stay buffered this long

// Whether a buffered cast is past keeping when a cast arrives at t. A cast
// whose time is not a number counts as stale: kept, it would hold every cast
// behind it in the buffer for good.
bool stale(double cast_time, double t) { return cast_time != cast_time || t - cast_time > cast_keep_s; }

}  // namespace

// The catalog pointer is filled on the first call and reused afterwards, so later lookups skip
// npc_catalog().
const NpcCatalog& Meter::catalog() const {
    if (!catalog_) catalog_ = &npc_catalog();
    return *catalog_;
}

const Npc* Meter::find_catalog_npc(std::uint32_t template_id) const { return find_npc(catalog(), template_id); }

// False when the skill is not a class skill, or when the profile or its class code is missing.
// True only when both class names are known and differ.
bool skill_class_differs(const Profile* profile, std::uint32_t skill) {
    const auto by_skill = class_by_skill(skill);
    if (!by_skill) return false;
    if (!profile || !profile->class_code) return false;
    const auto by_code = class_by_code(*profile->class_code);
    return by_code && *by_code != *by_skill;
}

// An owner entry that points at the entity itself is ignored. The name fallback only accepts an id
// whose kind is player, so an npc sharing the name is never returned as an owner.
std::optional<std::uint32_t> Meter::summon_owner(std::uint32_t id) const {
    if (const std::uint32_t* owner = find_value(owners, id); owner && *owner != id) return *owner;
    // A summon bears its owner's name.
    if (const std::string* name = find_value(names, id)) {
        if (const std::uint32_t* player = find_value(players_by_name, *name)) {
            const EntityKind* player_kind = find_value(kinds, *player);
            if (player_kind && *player_kind == EntityKind::player) return *player;
        }
    }
    return std::nullopt;
}


std::optional<std::uint32_t> Meter::owner_of(std::uint32_t entity) const {
    const Actor actor = actor_info(entity);
    return actor.has_owner ? std::optional(actor.owner) : std::nullopt;
}

bool Meter::same_owner(std::uint32_t a, std::uint32_t b) const { return same_owner(actor_info(a), actor_info(b)); }

bool Meter::counts_actor(std::uint32_t actor, std::uint32_t skill) const { return counts(actor_info(actor), skill); }

// Inside a dungeon, every player target counts as friendly. Elsewhere, the faction of the actor's
// root is compared with the target's. A missing profile, class code or faction on either side also
// counts as friendly.
bool Meter::is_friendly_player(const Actor& actor, const Actor& target) const {
    if (!target.is(EntityKind::player)) return false;
    if (in_dungeon) return true;
    auto faction_of = [&](std::uint32_t entity) -> std::optional<std::string_view> {
        const Profile* profile = find_value(profiles, entity);
        if (!profile || !profile->class_code) return std::nullopt;
        return faction_by_code(*profile->class_code);
    };
    const auto actor_faction = faction_of(actor.root());
    const auto target_faction = faction_of(target.id);
    return !actor_faction || !target_faction || *actor_faction == *target_faction;
}

bool Meter::is_friendly_player(std::uint32_t actor, std::uint32_t target) const {
    return is_friendly_player(actor_info(actor), actor_info(target));
}

// Example: template 2,300,001 gives 23, so it counts as a dungeon monster without a catalog
// lookup. Other templates need a catalog record with a masmorra.
bool Meter::npc_in_dungeon(std::uint32_t template_id) const {
    const std::uint32_t hundred_thousands = template_id / 100'000;
    if (hundred_thousands == 23 || hundred_thousands == 27) return true;
    const Npc* npc = find_catalog_npc(template_id);
    return npc && npc->masmorra.has_value();
}

// Any target state for this id is taken out of the fight and unsynced, so the next hit re-reads it
// from the maps. Owner, template and hp entries go. With no name given, the old name entries stay.
void Meter::register_player(std::uint32_t entity, const std::optional<std::string>& name) {
    if (TargetState* state = find_value(targets, entity)) {
        state->in_fight = false;
        state->synced = false;
    }
    kinds[entity] = EntityKind::player;
    owners.erase(entity);
    templates.erase(entity);
    hp.erase(entity);
    if (name) {
        names[entity] = *name;
        players_by_name[*name] = entity;
    }
}

// The main target is read before the death, because drop_choice_led_by can reset the kept choice.
// A target that is unknown, out of the fight or already dead changes nothing. The end marker is
// set only once: for the main target, or, on a death event, for a target flagged main at its last
// hit.
void Meter::mark_dead(std::uint32_t entity, double t, bool death_event) {
    const auto main = main_target();
    TargetState* state = find_value(targets, entity);
    if (!state || !state->in_fight || state->dead) return;
    state->dead = true;
    drop_choice_led_by(entity);
    state->hp = 0;
    state->synced = false;
    if (!end_marker && (main == entity || (death_event && state->is_main))) end_marker = EndMarker{entity, t};
}

// Each change bumps profiles_changes_. record_booked compares this counter with a player's
// profile_seen and refreshes that player's record when they differ.
void Meter::set_profile(std::uint32_t entity, const Profile& profile) {
    profiles[entity] = profile;
    ++profiles_changes_;
}

// False when no fight is active, more than 10 s have passed since the last hit, or either time is
// NaN.
bool Meter::recent(double t) const { return fight_active && within(t, last_hit_time, death_window_s); }

void Meter::apply(double t, const GameEvent& event) {
    // The latest time only ever rises. A NaN t fails the comparison and leaves it unchanged.
    if (t > latest_event_time) latest_event_time = t;
    // A switch on the kind rather than a visit, and every case a call: the
    // hit path, most of a raid's events, is then one direct jump into
    // apply_hit, and the rarer kinds' code in apply_other keeps this
    // function free of register saves.
    const GameEvent::Variant& v = event.value;
    switch (event.kind()) {
        // Each case dereferences get_if without a check, so the event's kind() must name the
        // alternative that value actually holds.
        case EventKind::hit: return apply_hit(t, *std::get_if<GameEvent::Hit>(&v));
        case EventKind::dot: return apply_dot(t, *std::get_if<GameEvent::Dot>(&v));
        case EventKind::hp: return apply_hp(t, *std::get_if<GameEvent::Hp>(&v));
        case EventKind::cast: return apply_cast(t, *std::get_if<GameEvent::Cast>(&v));
        case EventKind::death:
        case EventKind::spawn:
        case EventKind::character:
        case EventKind::self_profile:
        case EventKind::combat_power:
        case EventKind::player: return apply_other(t, event);
        default: return;  // the other kinds change nothing in the meter
    }
}

void Meter::apply_other(double t, const GameEvent& event) {
    const GameEvent::Variant& v = event.value;
    switch (event.kind()) {
        case EventKind::death:
            if (recent(t)) mark_dead(std::get_if<GameEvent::Death>(&v)->entity, t, true);
            break;
        case EventKind::spawn: apply_spawn(*std::get_if<GameEvent::Spawn>(&v)); break;
        case EventKind::character: {
            const auto& ev = *std::get_if<GameEvent::Character>(&v);
            if (ev.is_self) own_id = ev.entity;
            register_player(ev.entity, ev.name);
            break;
        }
        case EventKind::self_profile: {
            const auto& ev = *std::get_if<GameEvent::SelfProfile>(&v);
            // A new own profile drops all kinds, player names and profiles, and unsyncs every
            // target so its next hit re-reads the maps. Names, owners, templates and hit points
            // stay.
            kinds.clear();
            for (auto& [id, state] : targets) state.synced = false;
            players_by_name.clear();
            profiles.clear();
            own_id = ev.entity;
            register_player(ev.entity, ev.name);
            set_profile(ev.entity, Profile{ev.combat_power, ev.pc_id, ev.level, ev.item_points});
            break;
        }
        case EventKind::combat_power:
            if (own_id) {
                // Only applied once the own id is known. Indexing creates an empty profile when
                // none exists yet.
                profiles[*own_id].combat_power = std::get_if<GameEvent::CombatPower>(&v)->combat_power;
                ++profiles_changes_;
            }
            break;
        case EventKind::player: {
            const auto& ev = *std::get_if<GameEvent::Player>(&v);
            register_player(ev.entity, ev.name);
            set_profile(ev.entity, Profile{ev.combat_power, ev.pc_id, ev.level, ev.item_points});
            break;
        }
        default: break;
    }
}



// The hit-point map is always updated. A target in a recent fight copies the value and stays in
// step; any other target is unsynced and re-read on its next hit.
void Meter::apply_hp(double t, const GameEvent::Hp& ev) {
    hp[ev.entity] = ev.hp;
    const bool is_recent = recent(t);
    if (TargetState* state = find_value(targets, ev.entity)) {
        if (state->in_fight && is_recent) {
            state->hp = ev.hp;  // as the map now says: a state in step stays so
        } else {
            state->synced = false;
        }
    }
    // A zero reported outside the recent window marks nothing dead.
    if (is_recent && ev.hp == 0) mark_dead(ev.entity, t, false);
}

// A spawn reuses the entity id, so any earlier target state, profile and name for that id are
// dropped or replaced. The profile counter only rises when a profile was actually erased.
void Meter::apply_spawn(const GameEvent::Spawn& spawn) {
    if (TargetState* state = find_value(targets, spawn.entity)) {
        state->in_fight = false;
        state->synced = false;
    }
    if (profiles.erase(spawn.entity) != 0) ++profiles_changes_;
    templates[spawn.entity] = SpawnTemplate{spawn.template_id, spawn.extra};
    hp[spawn.entity] = spawn.hp;
    // It is an npc when its template lies outside the summon range or the catalog knows it. Each
    // npc spawn sets in_dungeon, so the latest one decides.
    if (!detail::in_summon_range(spawn.template_id) || find_catalog_npc(spawn.template_id)) {
        in_dungeon = npc_in_dungeon(spawn.template_id);
        kinds[spawn.entity] = EntityKind::npc;
        owners.erase(spawn.entity);
    } else {
        kinds[spawn.entity] = EntityKind::summon;
        if (spawn.owner) owners[spawn.entity] = *spawn.owner;
    }
    if (spawn.name) {
        names[spawn.entity] = *spawn.name;
    } else {
        names.erase(spawn.entity);
    }
}

// Casts of non-class skills and casts by actors that do not count are dropped. Each kept cast
// takes the next sequence number; record_booked compares its cursor with next_cast_seq to capture
// the casts that arrived since its last hit.
void Meter::apply_cast(double t, const GameEvent::Cast& cast) {
    if (!is_class_skill(cast.skill)) return;
    const Actor caster = actor_info(cast.caster);
    if (!counts(caster, cast.skill)) return;
    const Booking booking = book(caster, cast.skill);
    BufferedCast buffered{next_cast_seq, t, booking.actor, cast.skill, false, cast.caster};
    if (booking.actor != cast.caster && booking.marked) {
        buffered.from_summon = true;
        buffered.summon_template = booking.summon_template;
    }
    while (!cast_buffer.empty() && stale(cast_buffer.front().time, t)) cast_buffer.pop_front();
    cast_buffer.push_back(buffered);
    ++next_cast_seq;
}

}  // namespace model
