// Fight accounting: when a fight starts and rolls over, the casts taken into
// it, the damage per player, skill, target and cast, the main target with the
// fight-end marker, and the history of closed fights.
#include <algorithm>
#include <utility>

#include "meter_numbers.hpp"
#include "varo_model/meter.hpp"

namespace model {

using detail::find_value;
using detail::within;

namespace {

constexpr double fight_gap_s = 10.0;        // a longer pause between hits ends the fight
constexpr double after_main_death_s = 0.5;  // other targets still count this long after the main one died
constexpr double cast_lead_s = 2.0;         // casts this long before the first hit belong to the fight
constexpr std::uint32_t base_skill_divisor = 10'000;

// A living boss or named monster of the catalog.
bool candidate_state(const TargetState& state) { return !state.dead && state.templ && state.ranked; }

}  // namespace

// Both offers run on every hit and are used in this file only.
inline void Meter::MostDamaged::offer(std::uint32_t entity, std::uint64_t value) {
    if (!id || value > damage || (value == damage && entity < *id)) {
        id = entity;
        damage = value;
    }
}

inline void Meter::MainChoice::offer(std::uint32_t entity, const TargetState& state, std::uint64_t damage) {
    if (damage == 0) return;
    any.offer(entity, damage);
    if (!state.dead) living.offer(entity, damage);
    if (candidate_state(state)) candidate.offer(entity, damage);
}

std::optional<std::uint32_t> Meter::MainChoice::main() const {
    if (candidate.id) return candidate.id;
    if (living.id) return living.id;
    return any.id;
}

Meter::Booking Meter::book_to_owner(const Actor& actor, std::uint32_t skill) const {
    Booking booking;
    if (skill_class_differs(profiles, actor.owner, skill)) {
        booking.actor = actor.id;
        return booking;
    }
    booking.actor = actor.owner;
    if (const SpawnTemplate* templ = find_value(templates, actor.id)) {
        booking.marked = true;
        booking.summon_template = templ->template_id;
    }
    return booking;
}

bool Meter::rolls_over(double t, std::uint32_t target) const {
    const bool is_recent = within(t, last_hit_time, fight_gap_s);
    if (end_marker) {
        if (end_marker->entity != target &&
            (t - end_marker->time >= after_main_death_s || damage_by_target.count(target) == 0)) {
            return true;
        }
        const TargetState* marked = find_value(targets, end_marker->entity);
        if (marked && !(marked->in_fight && is_recent)) return true;
    }
    return !is_recent;
}

void Meter::start_fight(double t) {
    fight_active = true;
    fight_start = t;
    ++fight_id;
    cast_cursor = next_cast_seq;
    for (const BufferedCast& cast : cast_buffer) {
        if (cast.time >= t - cast_lead_s) {
            cast_cursor = cast.seq;
            break;
        }
    }
}

void Meter::capture_casts(double t) {
    // Every buffered cast has a sequence number below next_cast_seq.
    if (cast_buffer.empty() || cast_cursor >= next_cast_seq) return;
    // Sequence numbers run without gaps from the front of the buffer.
    const std::uint64_t front_seq = cast_buffer.front().seq;
    std::size_t i = cast_cursor > front_seq ? static_cast<std::size_t>(
                                                  std::min<std::uint64_t>(cast_cursor - front_seq, cast_buffer.size()))
                                            : 0;
    std::optional<std::uint64_t> last_taken;
    for (; i < cast_buffer.size(); ++i) {
        const BufferedCast& cast = cast_buffer[i];
        if (!(cast.time <= t)) continue;
        last_taken = cast.seq;
        if (!(cast.time >= fight_start - cast_lead_s)) continue;
        PlayerCasts& casts = player_casts[cast.caster];
        if (casts.rows.size() >= max_cast_rows) {
            casts.casts_cut = true;
            casts.by_skill.clear();
            casts.by_base_skill.clear();
            continue;
        }
        const std::size_t row = casts.rows.size();
        casts.by_skill[cast.skill] = row;
        casts.by_base_skill[cast.skill / base_skill_divisor] = row;
        casts.rows.push_back(CastRow{cast.from_summon ? std::optional(cast.summon_template) : std::nullopt,
                                     detail::at_least(cast.time - fight_start, 0.0), 0, 0, cast.skill});
    }
    if (last_taken) cast_cursor = *last_taken + 1;
}

TargetState& Meter::update_target(std::uint32_t target) {
    auto [it, inserted] = targets.try_emplace(target);
    TargetState& state = it->second;
    const bool was_dead = !inserted && state.in_fight && state.dead;
    const bool was_candidate = !inserted && candidate_state(state);
    if (!state.synced) {
        const std::uint64_t* known_hp = find_value(hp, target);
        state.hp = known_hp ? std::optional(*known_hp) : std::nullopt;
        // Assigned in place, so a known name costs no allocation.
        if (const std::string* name = find_value(names, target)) {
            state.name = *name;
        } else {
            state.name.reset();
        }
        const SpawnTemplate* templ = find_value(templates, target);
        const std::optional<SpawnTemplate> new_templ = templ ? std::optional(*templ) : std::nullopt;
        if (inserted || state.templ != new_templ) {
            const Npc* npc = new_templ ? find_catalog_npc(new_templ->template_id) : nullptr;
            state.ranked = npc && (npc->papel == Papel::chefe || npc->papel == Papel::nomeado);
            state.templ = new_templ;
        }
        const EntityKind* kind = find_value(kinds, target);
        state.kind = kind ? std::optional(*kind) : std::nullopt;
        state.synced = true;
    }
    state.in_fight = true;
    state.is_main = false;
    const bool dead_before = state.dead;
    state.dead = (state.hp && *state.hp == 0) || was_dead;
    // A target that changed group: see drop_choice_led_by. One that turned
    // into a candidate joins the kept choice with the offer of this hit.
    if (!inserted && (state.dead != dead_before || candidate_state(state) != was_candidate)) drop_choice_led_by(target);
    return state;
}

void Meter::drop_choice_led_by(std::uint32_t entity) const {
    // A target that died or stopped being a candidate only leaves groups; the
    // kept choice stays right unless that target led one of them.
    if (main_choice_ && (main_choice_->candidate.id == entity || main_choice_->living.id == entity)) main_choice_.reset();
}

void Meter::record_hit(double t, std::uint32_t actor, std::uint32_t target, std::uint32_t skill,
                       std::uint32_t damage) {
    record_booked(t, book(actor_info(actor), skill), target, skill, damage);
}

void Meter::record_booked(double t, const Booking& booking, std::uint32_t target, std::uint32_t skill,
                          std::uint32_t damage) {
    if (!fight_active) {
        start_fight(t);
    } else if (rolls_over(t, target)) {
        end_fight();
        start_fight(t);
    }
    capture_casts(t);
    last_hit_time = t;
    damage_by_target[target] += damage;
    TargetState& state = update_target(target);
    state.damage += damage;

    if (own_id && *own_id == booking.actor) {
        if (own_damage_by_target.empty()) {
            for (auto& [id, other] : targets) other.is_main = false;
            main_choice_.reset();  // the choice goes by the own character's damage from now on
        }
        own_damage_by_target[target] += damage;
        state.own_damage += damage;
    }
    // Only this target's damage grew, so the kept choice needs this one offer.
    if (main_choice_) main_choice_->offer(target, state, own_damage_by_target.empty() ? state.damage : state.own_damage);

    const auto main = main_target();
    state.is_main = main == target;
    if (state.dead && (!main || *main == target) && !end_marker) end_marker = EndMarker{target, t};

    PlayerFight& player = player_fights[booking.actor];
    if (const Profile* profile = find_value(profiles, booking.actor)) player.profile = *profile;
    player.damage += damage;
    player.hits += 1;
    auto [skill_it, new_skill] = player.skills.try_emplace(skill);
    SkillTotals& totals = skill_it->second;
    if (new_skill) totals.skill = skill;
    if (!totals.summon_template && booking.marked) totals.summon_template = booking.summon_template;
    totals.damage += damage;
    totals.hits += 1;
    // Filled in place: a temporary record would be stored and reloaded.
    TimelineHit& latest = player.timeline.emplace_back();
    latest.time = t;
    latest.damage = damage;
    // Pruned here as well as when rows are read: with no reader the timeline
    // would otherwise grow for the whole fight and go into the history.
    detail::prune_timeline(player.timeline, latest_event_time);

    if (PlayerCasts* casts = find_value(player_casts, booking.actor)) {
        const std::size_t* row = find_value(casts->by_skill, skill);
        if (!row) row = find_value(casts->by_base_skill, skill / base_skill_divisor);
        if (row) {
            casts->rows[*row].hits += 1;
            casts->rows[*row].damage += damage;
        }
    }
}

std::optional<std::uint32_t> Meter::main_target() const {
    // Every target of the fight has a state with its damage, so the states
    // stand for damage_by_target (or own_damage_by_target once the own
    // character dealt damage).
    if (!main_choice_) {
        const bool by_own = !own_damage_by_target.empty();
        MainChoice choice;
        for (const auto& [entity, state] : targets) choice.offer(entity, state, by_own ? state.own_damage : state.damage);
        main_choice_ = choice;
    }
    return main_choice_->main();
}

bool Meter::is_main_target_candidate(std::uint32_t entity) const {
    const TargetState* state = find_value(targets, entity);
    return state && candidate_state(*state);
}

void Meter::end_fight() {
    if (fight_active && !player_fights.empty()) {
        FightRecord record;
        record.target = target();
        record.rows = rows();
        record.players = std::move(player_fights);
        record.casts = std::move(player_casts);
        record.start = fight_start;
        record.duration = detail::at_least(last_hit_time - fight_start, 1.0);
        for (const FightRow& row : record.rows) record.total += row.damage;
        record.fight_id = fight_id;
        history.push_front(std::move(record));
        while (history.size() > max_history) history.pop_back();
    }
    player_fights.clear();
    player_casts.clear();
    damage_by_target.clear();
    own_damage_by_target.clear();
    targets.clear();
    main_choice_.reset();
    end_marker.reset();
    fight_active = false;
}

}  // namespace model
