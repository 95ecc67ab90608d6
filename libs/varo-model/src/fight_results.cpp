// The read side of the meter: the ranked rows of the fight in progress, the
// summary of its main target, and one player's detail.
#include <algorithm>
#include <array>
#include <string_view>

#include "meter_numbers.hpp"
#include "text_fill.hpp"
#include "varo_model/meter.hpp"
#include "varo_model/meter_classes.hpp"
#include "varo_model/names_lookup.hpp"

namespace model {

using detail::find_value;

namespace {

// Both tables are indexed with the result of text_language, so their entries must follow the index
// order of lang_pt_br, lang_en and lang_es.
constexpr std::array<std::string_view, 3> own_names = {"Você", "You", "Tú"};
// The {} is replaced with the summon's base name through detail::fill.
constexpr std::array<std::string_view, 3> summon_suffixes = {"{} (invocação)", "{} (summon)", "{} (invocación)"};

// The meter's language as an index of the tables above; anything that is not
// English or Spanish reads as Brazilian Portuguese.
Language text_language(Language lang) { return lang == lang_en || lang == lang_es ? lang : lang_pt_br; }

std::optional<FightRow::TopSkill> top_skill(const PlayerFight& player) {
    // Kept by the meter as the hits arrive.
    if (player.skills.empty()) return std::nullopt;
    return FightRow::TopSkill{player.top_skill, player.top_damage};
}

// The part as a fraction of the whole, with 0 when the whole is 0: 30 of 120 gives 0.25.
double ratio(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

// Builds one ranked row. It prunes the player's timeline first, which is why it takes the player
// by non-const reference.
FightRow Meter::fight_row(std::uint32_t actor, PlayerFight& player, double duration, std::uint64_t total) {
    FightRow row;
    detail::prune_timeline(player.timeline, latest_event_time);
    std::uint64_t recent_damage = 0;
    for (const TimelineHit& hit : player.timeline) recent_damage += hit.damage;
    // Recent damage divided by the fixed window length: hits summing 5000 inside the window give
    // 5000 / current_dps_window_s, even early in a fight when fewer seconds have passed.
    row.current_dps = static_cast<double>(recent_damage) / detail::current_dps_window_s;
    row.top_skill = top_skill(player);

    const Language lang = text_language(language);
    // The name falls back from a known entity name, to the localized word for the meter's own
    // player, to # followed by the actor id, as in #4021.
    std::string base;
    if (const std::string* name = find_value(names, actor)) {
        base = *name;
    } else if (own_id == actor) {
        base = own_names[lang];
    } else {
        base = "#";
        base += std::to_string(actor);
    }
    const EntityKind* kind = find_value(kinds, actor);
    if (kind && *kind == EntityKind::summon) {
        // The summon's base name is looked up as a player name to find its owner. The effect label
        // is used only when the top skill is a class skill and that class differs from the
        // owner's.
        const std::uint32_t* owner = find_value(players_by_name, base);
        if (row.top_skill && is_class_skill(row.top_skill->skill) && owner &&
            skill_class_differs(profiles, *owner, row.top_skill->skill)) {
            row.name = effect_label(lang, *class_by_skill(row.top_skill->skill), base);
        } else {
            row.name = detail::fill(summon_suffixes[lang], {base});
        }
    } else {
        row.name = std::move(base);
    }

    row.damage = player.damage;
    // DPS over the whole fight; rows keeps duration at one second or more.
    row.dps = static_cast<double>(player.damage) / duration;
    row.share = ratio(player.damage, total);
    row.actor = actor;
    row.is_self = own_id == actor;
    return row;
}

std::vector<FightRow> Meter::rows() {
    std::vector<FightRow> out;
    if (!fight_active) return out;
    // At least one second, so a fight whose last hit came 0.4 s after the start divides by 1.0,
    // not 0.4.
    const double duration = detail::at_least(last_hit_time - fight_start, 1.0);
    // The total is summed before any row is built because each row's share needs it.
    std::uint64_t total = 0;
    for (const auto& [actor, player] : player_fights) total += player.damage;
    out.reserve(player_fights.size());
    for (auto& [actor, player] : player_fights) out.push_back(fight_row(actor, player, duration, total));
    // Highest damage first, with ties broken by lower actor id, so rows with equal damage keep the
    // same order between calls.
    std::stable_sort(out.begin(), out.end(), [](const FightRow& a, const FightRow& b) {
        if (a.damage != b.damage) return a.damage > b.damage;
        return a.actor < b.actor;
    });
    return out;
}

// Describes the end-marked entity if there is one, otherwise the current main target. Returns an
// empty FightTarget when neither exists or the id has no tracked state.
FightTarget Meter::target() const {
    FightTarget out;
    const std::optional<std::uint32_t> id = end_marker ? std::optional(end_marker->entity) : main_target();
    if (!id) return out;
    const TargetState* state = find_value(targets, *id);
    if (!state) return out;
    out.hp = state->hp;
    if (state->templ) {
        out.template_id = state->templ->template_id;
        out.max_hp = state->templ->max_hp;
    }
    out.pvp = state->kind == EntityKind::player;
    // A catalog entry for the template supplies the name; otherwise the name last seen for the
    // entity is used.
    const Npc* npc = state->templ ? find_catalog_npc(state->templ->template_id) : nullptr;
    if (npc) {
        out.npc = *npc;
        out.name = npc->nome;
    } else {
        out.name = state->name;
    }
    // Marked as a summon only when the template id is in the summon range and has no catalog
    // entry.
    out.summon = state->templ && detail::in_summon_range(state->templ->template_id) && !npc;
    return out;
}

// With wanted_fight, reads a closed fight from history by fight_id; without it, reads the fight in
// progress. In both cases it returns nullopt when the actor has no row or no player record there.
std::optional<PlayerDetail> Meter::player_detail(std::optional<std::uint32_t> wanted_fight, std::uint32_t actor) {
    auto row_of = [actor](const std::vector<FightRow>& rows) -> const FightRow* {
        auto it = std::find_if(rows.begin(), rows.end(), [actor](const FightRow& r) { return r.actor == actor; });
        return it == rows.end() ? nullptr : &*it;
    };

    std::vector<FightRow> live_rows;
    const FightRow* row = nullptr;
    const PlayerFight* player = nullptr;
    const PlayerCasts* casts = nullptr;
    std::optional<Profile> profile;
    if (wanted_fight) {
        auto record = std::find_if(history.begin(), history.end(),
                                   [&](const FightRecord& r) { return r.fight_id == *wanted_fight; });
        if (record == history.end()) return std::nullopt;
        row = row_of(record->rows);
        player = find_value(record->players, actor);
        if (!row || !player) return std::nullopt;
        profile = player->profile;
        casts = find_value(record->casts, actor);
    } else {
        // The whole ranking is computed to get this actor's row with its share; live_rows must
        // outlive row, which points into it.
        live_rows = rows();
        row = row_of(live_rows);
        player = find_value(player_fights, actor);
        if (!row || !player) return std::nullopt;
        const Profile* known = find_value(profiles, actor);
        // For the live fight the current profile takes precedence over the one stored with the
        // player.
        profile = known ? std::optional(*known) : player->profile;
        casts = find_value(player_casts, actor);
    }

    PlayerDetail out;
    out.top_skill = row->top_skill;
    out.name = row->name;
    out.damage = row->damage;
    out.dps = row->dps;
    out.current_dps = row->current_dps;
    out.share = row->share;
    out.actor = row->actor;
    out.is_self = row->is_self;
    out.profile = std::move(profile);
    out.hits = player->hits;
    if (casts) out.casts = *casts;
    out.skills.reserve(player->skills.size());
    for (const auto& [skill, totals] : player->skills) {
        out.skills.push_back(
            SkillRow{skill, totals.summon_template, totals.damage, totals.hits, ratio(totals.damage, player->damage)});
    }
    // Skill ids are map keys and so unique, which fully defines the order without stable_sort.
    std::sort(out.skills.begin(), out.skills.end(), [](const SkillRow& a, const SkillRow& b) {
        if (a.damage != b.damage) return a.damage > b.damage;
        return a.skill < b.skill;
    });
    return out;
}

}  // namespace model
