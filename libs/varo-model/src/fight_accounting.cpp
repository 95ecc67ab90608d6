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
constexpr std::size_t first_room = 16;      // skills and casts of a player that a new fight makes room for
constexpr std::size_t max_spares = 128;     // players and casters kept from old fights for new ones

// A living boss or named monster of the catalog.
bool candidate_state(const TargetState& state) { return !state.dead && state.templ && state.ranked; }

}  // namespace

// Both offers run on every hit and are used in this file only.
inline void detail::MostDamaged::offer(std::uint32_t entity, std::uint64_t value) {
    if (!id || value > damage || (value == damage && entity < *id)) {
        id = entity;
        damage = value;
    }
}

inline void detail::MainChoice::offer(std::uint32_t entity, const TargetState& state, std::uint64_t damage) {
    if (damage == 0) return;
    any.offer(entity, damage);
    if (!state.dead) living.offer(entity, damage);
    if (candidate_state(state)) candidate.offer(entity, damage);
}

[[gnu::always_inline]] inline std::optional<std::uint32_t> detail::MainChoice::main() const {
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
    if (end_marker) [[unlikely]] {
        if (end_marker->entity != target &&
            (t - end_marker->time >= after_main_death_s || targets.count(target) == 0)) {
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
        auto [casts_it, new_caster] = player_casts.try_emplace(cast.caster);
        PlayerCasts& casts = casts_it->second;
        if (new_caster) {
            ++casts_moves_;  // the map may have grown and moved every entry
            take_spare(casts);
        }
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

void Meter::sync_target(std::uint32_t target, TargetState& state, bool inserted) {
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

[[gnu::always_inline]] inline TargetState& Meter::update_target(std::uint32_t target, TargetState* known) {
    bool inserted = false;
    if (!known) {
        auto [it, added] = targets.try_emplace(target);
        known = &it->second;
        inserted = added;
    }
    TargetState& state = *known;
    const bool was_dead = !inserted && state.in_fight && state.dead;
    const bool was_candidate = !inserted && candidate_state(state);
    if (!state.synced) [[unlikely]] sync_target(target, state, inserted);
    state.in_fight = true;
    state.is_main = false;
    const bool dead_before = state.dead;
    state.dead = (state.hp && *state.hp == 0) || was_dead;
    // A target that changed group: see drop_choice_led_by. One that turned
    // into a candidate joins the kept choice with the offer of this hit.
    if (!inserted && (state.dead != dead_before || candidate_state(state) != was_candidate)) [[unlikely]] {
        drop_choice_led_by(target);
    }
    return state;
}

void Meter::drop_choice_led_by(std::uint32_t entity) const {
    // A target that died or stopped being a candidate only leaves groups; the
    // kept choice stays right unless that target led one of them.
    if (main_choice_ && (main_choice_->candidate.id == entity || main_choice_->living.id == entity)) main_choice_.reset();
}

void Meter::record_hit(double t, std::uint32_t actor, std::uint32_t target, std::uint32_t skill,
                       std::uint32_t damage) {
    record_booked(t, book(actor_info(actor), skill), target, skill, damage, nullptr);
}

void Meter::record_booked(double t, const Booking& booking, std::uint32_t target, std::uint32_t skill,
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

    auto [player_it, new_player] = player_fights.try_emplace(booking.actor);
    PlayerFight& player = player_it->second;
    if (new_player) take_spare(player);
    if (player.profile_seen != profiles_changes_) {
        if (const Profile* profile = find_value(profiles, booking.actor)) player.profile = *profile;
        player.profile_seen = profiles_changes_;
    }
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

    // The row of the skill's latest cast, else of its base skill's latest.
    // Both indexes are set together, so a skill without a row of its base
    // has none of its own, and when the base's latest row is one of this
    // skill it is also the skill's latest: one lookup answers most hits.
    if (player.casts_seen != casts_moves_) [[unlikely]] {
        player.casts_found = find_value(player_casts, booking.actor);
        player.casts_seen = casts_moves_;
    }
    if (PlayerCasts* casts = player.casts_found) {
        if (const std::size_t* base_row = find_value(casts->by_base_skill, skill / base_skill_divisor)) {
            std::size_t row = *base_row;
            if (casts->rows[row].skill != skill) {
                if (const std::size_t* own_row = find_value(casts->by_skill, skill)) row = *own_row;
            }
            casts->rows[row].hits += 1;
            casts->rows[row].damage += damage;
        }
    }
}

void Meter::keep_spares(FightRecord& record) {
    for (auto& [actor, player] : record.players) {
        if (spare_players_.items.size() >= max_spares) break;
        player.profile.reset();
        player.timeline.clear();
        player.skills.clear();
        player.damage = 0;
        player.hits = 0;
        player.profile_seen = 0;
        player.casts_found = nullptr;
        player.casts_seen = 0;
        spare_players_.items.push_back(std::move(player));
    }
    for (auto& [caster, casts] : record.casts) {
        if (spare_casts_.items.size() >= max_spares) break;
        casts.rows.clear();
        casts.by_skill.clear();
        casts.by_base_skill.clear();
        casts.casts_cut = false;
        spare_casts_.items.push_back(std::move(casts));
    }
}

void Meter::take_spare(PlayerFight& player) {
    if (spare_players_.items.empty()) {
        player.skills.reserve(first_room);
        return;
    }
    player = std::move(spare_players_.items.back());
    spare_players_.items.pop_back();
}

void Meter::take_spare(PlayerCasts& casts) {
    if (spare_casts_.items.empty()) {
        // Room for the casts of a usual fight, so the lists seldom grow.
        casts.rows.reserve(first_room);
        casts.by_skill.reserve(first_room);
        casts.by_base_skill.reserve(first_room);
        return;
    }
    casts = std::move(spare_casts_.items.back());
    spare_casts_.items.pop_back();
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

bool Meter::is_main_target_candidate(std::uint32_t entity) const {
    const TargetState* state = find_value(targets, entity);
    return state && candidate_state(*state);
}

void Meter::end_fight() {
    // The next fight starts with room for as many players and casters as
    // this one had, so its maps need not grow step by step again.
    const std::size_t players = player_fights.size();
    const std::size_t casters = player_casts.size();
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
        while (history.size() > max_history) {
            keep_spares(history.back());
            history.pop_back();
        }
    }
    player_fights.clear();
    player_casts.clear();
    if (players != 0) player_fights.reserve(players);
    if (casters != 0) player_casts.reserve(casters);
    ++casts_moves_;
    targets.clear();
    own_targets_ = 0;
    main_choice_.reset();
    end_marker.reset();
    fight_active = false;
}

}  // namespace model
