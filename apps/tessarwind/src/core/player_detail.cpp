/*
 * Builds the page's player detail for one actor and fight. player_detail_view copies the meter's
 * figures, resolves class and skill labels in the live language, and derives the damage that no
 * cast explains. player_detail_json then writes that record as compact JSON in a fixed key order.
 */
#include "core/player_detail.hpp"

#include "varo_model/catalog_skills.hpp"
#include "varo_model/names_lookup.hpp"
#include "varo_model/roster.hpp"
#include "varo_model/skills_labels.hpp"

namespace tessarwind {

namespace {

// A summon's entry by its summon's label, else (and for every other entry)
// by the skill's own.
std::optional<model::SkillLabel> label_of(std::uint32_t skill, const std::optional<std::uint32_t>& summon,
                                          model::Language lang) {
    // A summon label is tried first only when the row names a summon template; if that gives
    // nothing, the skill's own label is used.
    const model::SkillCatalog& catalog = model::skill_catalog();
    if (summon) {
        if (auto l = model::summon_label(catalog, skill, *summon, lang)) return l;
    }
    return model::skill_label(catalog, skill, lang);
}

}  // namespace

// Gives nothing when the meter has no detail for this actor in this fight; the language is read
// once, so every label uses the same one.
std::optional<PlayerDetailView> player_detail_view(LiveState& live, std::optional<std::uint32_t> fight,
                                                   std::uint32_t actor) {
    const model::Language lang = live.language;
    auto d = live.meter.player_detail(fight, actor);
    if (!d) return std::nullopt;
    PlayerDetailView v;
    v.actor = d->actor;
    v.name = d->name;
    v.is_self = d->is_self;
    if (d->profile) {
        const model::Profile& p = *d->profile;
        // Only class codes 5 through 36 get a name; any other code, or none, leaves class_name
        // empty.
        if (p.class_code && *p.class_code >= 5 && *p.class_code <= 36)
            v.class_name = model::class_name(lang, model::class_text(*p.class_code));
        v.level = p.level;
        v.combat_power = p.combat_power;
        v.item_points = p.item_points;
    }
    v.damage = d->damage;
    v.dps = d->dps;
    v.share = d->share;
    v.hits = d->hits;
    for (const auto& s : d->skills) {
        // Name, source and icon start empty and stay that way when no label is found; damage, hits
        // and share are always copied.
        SkillView sv{s.skill, std::nullopt, std::nullopt, std::nullopt, s.damage, s.hits, s.share};
        if (auto l = label_of(s.skill, s.summon_template, lang)) {
            sv.name = std::move(l->name);
            sv.source = std::move(l->source);
            sv.icon = l->icon;
        }
        v.skills.push_back(std::move(sv));
    }
    // Cast rows keep the meter's order; casts_cut is taken from the meter as well.
    for (const auto& c : d->casts.rows) {
        CastView cv{c.at, c.skill, std::nullopt, std::nullopt, c.hits, c.damage};
        if (auto l = label_of(c.skill, c.summon_template, lang)) {
            cv.name = std::move(l->name);
            cv.icon = l->icon;
        }
        v.casts.push_back(std::move(cv));
    }
    v.casts_cut = d->casts.casts_cut;
    // Computed from the view's own cast list, so it matches the rows the page receives.
    v.without_cast = damage_without_cast(v.damage, v.casts);
    return v;
}

// Sums the damage of every cast and clamps at zero: damage 1000 with casts of 300 and 500 gives
// 200, and casts totalling 1200 give 0 instead of wrapping around.
std::uint64_t damage_without_cast(std::uint64_t damage, const std::vector<CastView>& casts) {
    std::uint64_t cast_damage = 0;
    for (const auto& c : casts) cast_damage += c.damage;
    return cast_damage > damage ? 0 : damage - cast_damage;
}

// An empty detail becomes the literal null; otherwise keys follow a fixed order, with skills and
// casts written by write_skills and write_casts between hits and castsCut.
std::string player_detail_json(const std::optional<PlayerDetailView>& detail) {
    if (!detail) return "null";
    const PlayerDetailView& d = *detail;
    support::JsonWriter w;
    w.begin_object();
    w.key("actor").u64(d.actor).member("name", d.name).member("isSelf", d.is_self);
    member_or_null(w, "class", d.class_name);
    member_or_null(w, "level", d.level);
    member_or_null(w, "combatPower", d.combat_power);
    member_or_null(w, "itemPoints", d.item_points);
    w.key("damage").u64(d.damage).key("dps").f64(d.dps).key("share").f64(d.share).key("hits").u64(d.hits);
    write_skills(w, d.skills);
    write_casts(w, d.casts);
    w.member("castsCut", d.casts_cut).key("withoutCast").u64(d.without_cast);
    w.end_object();
    return w.take();
}

}  // namespace tessarwind
