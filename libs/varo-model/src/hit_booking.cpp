// The road of a countable hit: the intake of hits and damage-over-time
// ticks and their booking into the fight. Kept in one unit so that the
// booking runs inside each intake path without a call; what the booking
// needs only now and then (a new fight, new casts, a new player's record, a
// target out of step with the maps) stays out of line in fight accounting.
#include "meter_numbers.hpp"
#include "varo_model/meter.hpp"

namespace model {

// The meter's own rules and helpers (meter_numbers.hpp).
using namespace detail;
using messages::GameEvent;

// The offers run on every hit.
inline void detail::MostDamaged::offer(std::uint32_t entity, std::uint64_t value) {
    const unsigned __int128 offered = (static_cast<unsigned __int128>(value) << 32) | static_cast<std::uint32_t>(~entity);
    if (offered > key) key = offered;
}

inline void detail::MainChoice::offer(std::uint32_t entity, const TargetState& state, std::uint64_t damage) {
    if (damage == 0) return;
    any.offer(entity, damage);
    if (!state.dead) living.offer(entity, damage);
    if (candidate_state(state)) candidate.offer(entity, damage);
}

[[gnu::always_inline]] inline std::optional<std::uint32_t> detail::MainChoice::main() const {
    if (candidate.has()) return candidate.id();
    if (living.has()) return living.id();
    if (any.has()) return any.id();
    return std::nullopt;
}

std::optional<std::uint32_t> Meter::main_target() const {
    // Every target of the fight has a state with its damage, by all counted
    // actors and by the own character (the choice goes by the latter once
    // the own character hit anything).
    if (!main_choice_) {
        const bool by_own = own_targets_ != 0;
        detail::MainChoice choice;
        for (const auto& [entity, state] : targets) choice.offer(entity, state, by_own ? state.own_damage : state.damage);
        main_choice_ = choice;
    }
    return main_choice_->main();
}

[[gnu::always_inline]] inline TargetState& Meter::update_target(std::uint32_t target, TargetState* known) {
    bool inserted = false;
    if (!known) {
        auto [it, added] = targets.try_emplace(target);
        known = &it->second;
        inserted = added;
    }
    TargetState& state = *known;
    if (state.synced && state.in_fight) [[likely]] {
        // Already hit in this fight and in step with the maps: its template
        // and rank stay, so only a death moves it between groups.
        state.is_main = false;
        if (!state.dead && state.hp && *state.hp == 0) [[unlikely]] {
            state.dead = true;
            drop_choice_led_by(target);
        }
        return state;
    }
    const bool was_dead = !inserted && state.in_fight && state.dead;
    const bool was_candidate = !inserted && candidate_state(state);
    if (!state.synced) sync_target(target, state, inserted);
    state.in_fight = true;
    state.is_main = false;
    const bool dead_before = state.dead;
    state.dead = (state.hp && *state.hp == 0) || was_dead;
    // A target that changed group: see drop_choice_led_by. One that turned
    // into a candidate joins the kept choice with the offer of this hit.
    if (!inserted && (state.dead != dead_before || candidate_state(state) != was_candidate)) {
        drop_choice_led_by(target);
    }
    return state;
}

[[gnu::always_inline]] inline void Meter::record_booked(double t, const Booking& booking, std::uint32_t target, std::uint32_t skill,
                          std::uint32_t damage, TargetState* target_state) {
    if (!fight_active) {
        start_fight(t);
    } else if (end_marker ? rolls_over(t, target) : !within(t, last_hit_time, fight_gap_s)) {
        end_fight();
        start_fight(t);
        target_state = nullptr;  // gone with the fight
    }
    if (cast_cursor < next_cast_seq) capture_casts(t);  // casts arrived since the last hit
    last_hit_time = t;
    TargetState& state = update_target(target, target_state);
    state.damage += damage;

    if (own_id && *own_id == booking.actor) {
        if (own_targets_ == 0) {
            for (auto& [id, other] : targets) other.is_main = false;
            main_choice_.reset();  // the choice goes by the own character's damage from now on
        }
        if (!state.hit_by_own) {
            state.hit_by_own = true;
            ++own_targets_;
        }
        state.own_damage += damage;
    }
    // Only this target's damage grew, so the kept choice needs this one offer.
    if (main_choice_) main_choice_->offer(target, state, own_targets_ == 0 ? state.damage : state.own_damage);

    const auto main = main_choice_ ? main_choice_->main() : main_target();
    state.is_main = main == target;
    if (state.dead && (!main || *main == target) && !end_marker) end_marker = EndMarker{target, t};

    PlayerFight* found = find_value(player_fights, booking.actor);
    if (!found) [[unlikely]] found = &new_player(booking.actor);
    PlayerFight& player = *found;
    if (player.profile_seen != profiles_changes_ || player.casts_seen != casts_moves_) [[unlikely]] {
        refresh_player(booking.actor, player);
    }
    player.damage += damage;
    player.hits += 1;
    SkillTotals* found_totals = player.skills.find_value(skill);
    if (!found_totals) [[unlikely]] found_totals = &new_skill_totals(player, skill);
    SkillTotals& totals = *found_totals;
    if (booking.marked && !totals.summon_template) totals.summon_template = booking.summon_template;
    totals.damage += damage;
    totals.hits += 1;
    // Only this skill's damage grew: it leads now, or the leader stays.
    if (totals.damage > player.top_damage || (totals.damage == player.top_damage && skill < player.top_skill)) {
        player.top_skill = skill;
        player.top_damage = totals.damage;
    }
    // Filled in place: a temporary record would be stored and reloaded.
    TimelineHit& latest = player.timeline.emplace_back();
    latest.time = t;
    latest.damage = damage;
    // Pruned here as well as when rows are read: with no reader the timeline
    // would otherwise grow for the whole fight and go into the history.
    detail::prune_timeline(player.timeline, latest_event_time);

    // The row of the skill's latest cast (kept in its entry), else of its
    // base skill's latest.
    if (PlayerCasts* casts = player.casts_found) {
        std::size_t row = totals.cast_row;
        if (totals.cast_row == no_cast_row) {
            const std::size_t* base_row = find_value(casts->by_base_skill, skill / base_skill_divisor);
            row = base_row ? *base_row : no_cast_row;
        }
        if (row != no_cast_row) {
            casts->rows[row].hits += 1;
            casts->rows[row].damage += damage;
        }
    }
}

void Meter::record_hit(double t, std::uint32_t actor, std::uint32_t target, std::uint32_t skill,
                       std::uint32_t damage) {
    record_booked(t, book(actor_info(actor), skill), target, skill, damage, nullptr);
}

void Meter::apply_hit(double t, const GameEvent::Hit& hit) {
    if (hit.damage == 0 || hit.actor == hit.target) return;
    const Actor actor = actor_info(hit.actor);
    if (!counts(actor, hit.skill)) return;
    TargetState* state = nullptr;
    const Actor target = target_info(hit.target, state);
    if (same_owner(actor, target)) return;
    if (target.is(EntityKind::player) && is_friendly_player(actor, target)) return;
    record_booked(t, book(actor, hit.skill), hit.target, hit.skill, hit.damage, state);
}

void Meter::apply_dot(double t, const GameEvent::Dot& dot) {
    if (dot.damage == 0 || dot.actor == dot.target) return;
    // Damage over time counts on monsters only: on an unknown entity only
    // when it was already hit in this fight.
    TargetState* state = nullptr;
    const Actor target = target_info(dot.target, state);
    if (target.known) {
        if (target.kind == EntityKind::player) return;
    } else if (!state) {  // not hit in this fight
        return;
    }
    const Actor actor = actor_info(dot.actor);
    if (!counts(actor, dot.skill)) return;
    if (same_owner(actor, target)) return;
    record_booked(t, book(actor, dot.skill), dot.target, dot.skill, dot.damage, state);
}

}  // namespace model
