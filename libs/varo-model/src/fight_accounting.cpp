// Fight accounting: when a fight starts and rolls over, the casts taken into
// it, the damage per player, skill, target and cast, the main target with the
// fight-end marker, and the history of closed fights.
#include <algorithm>
#include <utility>

#include "meter_numbers.hpp"
#include "varo_model/meter.hpp"

namespace model {

using detail::base_skill_divisor;
using detail::candidate_state;
using detail::fight_gap_s;
using detail::find_value;
using detail::within;

namespace {

constexpr double after_main_death_s = 0.5;  // other targets still count this long after the main one died
constexpr double cast_lead_s = 2.0;         // casts this long before the first hit belong to the fight
constexpr std::size_t first_room = 16;      // skills and casts of a player that a new fight makes room for
constexpr std::size_t max_spares = 128;     // players and casters kept from old fights for new ones

}  // namespace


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
            if (!casts.by_base_skill.empty()) {
                casts.by_skill.clear();
                casts.by_base_skill.clear();
                forget_own_cast_rows(cast.caster);
            }
            continue;
        }
        const std::size_t row = casts.rows.size();
        casts.by_skill[cast.skill] = row;
        casts.by_base_skill[cast.skill / base_skill_divisor] = row;
        casts.rows.push_back(CastRow{cast.from_summon ? std::optional(cast.summon_template) : std::nullopt,
                                     detail::at_least(cast.time - fight_start, 0.0), 0, 0, cast.skill});
        // The skill's entry in the caster's fight record (when it hit with
        // it already) follows its index.
        if (PlayerFight* player = find_value(player_fights, cast.caster)) {
            if (SkillTotals* totals = find_value(player->skills, cast.skill)) totals->cast_row = static_cast<std::uint32_t>(row);
        }
    }
    if (last_taken) cast_cursor = *last_taken + 1;
}

void Meter::forget_own_cast_rows(std::uint32_t caster) {
    if (PlayerFight* player = find_value(player_fights, caster)) {
        for (auto& [skill, totals] : player->skills) totals.cast_row = no_cast_row;
    }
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


void Meter::drop_choice_led_by(std::uint32_t entity) const {
    // A target that died or stopped being a candidate only leaves groups; the
    // kept choice stays right unless that target led one of them.
    if (main_choice_ && (main_choice_->candidate.led_by(entity) || main_choice_->living.led_by(entity))) main_choice_.reset();
}



PlayerFight& Meter::new_player(std::uint32_t actor) {
    PlayerFight& player = player_fights.try_emplace(actor).first->second;
    take_spare(player);
    return player;
}

void Meter::refresh_player(std::uint32_t actor, PlayerFight& player) {
    if (player.profile_seen != profiles_changes_) {
        if (const Profile* profile = find_value(profiles, actor)) player.profile = *profile;
        player.profile_seen = profiles_changes_;
    }
    if (player.casts_seen != casts_moves_) {
        player.casts_found = find_value(player_casts, actor);
        player.casts_seen = casts_moves_;
    }
}

SkillTotals& Meter::new_skill_totals(PlayerFight& player, std::uint32_t skill) {
    SkillTotals& totals = player.skills.try_emplace(skill).first->second;
    totals.skill = skill;
    // The first skill leads until another passes it, even with no damage
    // yet (record_hit may book a hit of 0).
    if (player.skills.size() == 1) {
        player.top_skill = skill;
        player.top_damage = 0;
    }
    if (const PlayerCasts* casts = player.casts_found) {
        if (const std::size_t* own_row = find_value(casts->by_skill, skill)) {
            totals.cast_row = static_cast<std::uint32_t>(*own_row);
        }
    }
    return totals;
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
        player.top_skill = 0;
        player.top_damage = 0;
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
