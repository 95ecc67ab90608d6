/*
 * Serialises the page's records into a compact JSON writer. Each public writer adds one keyed
 * member to the object already open, nesting through the anonymous helpers for points and the
 * fight target. member_or_null turns every optional into its value or null, so each key is written
 * every time. write_radar is the widest path: it hands on to write_radar_entry, write_best and
 * write_minimap, and write_minimap in turn calls write_pet_refs, points and write_scale_ok.
 */
#include "core/ui_records.hpp"

namespace tessarwind {

namespace {

using support::JsonWriter;

// A map point comes out as a two-number array [x, y], not as an object.
void point(JsonWriter& w, const MapPoint& p) { w.begin_array().f64(p.first).f64(p.second).end_array(); }

void points(JsonWriter& w, std::string_view key, const std::vector<MapPoint>& list) {
    w.key(key).begin_array();
    for (const auto& p : list) point(w, p);
    w.end_array();
}

// Like the public member writers, this opens its own "target" key and must be called inside an
// open object; "summon" is the only member here that is never null.
void write_target(JsonWriter& w, const model::TargetView& t) {
    w.key("target").begin_object();
    member_or_null(w, "name", t.name);
    w.member("summon", t.summon);
    member_or_null(w, "templateId", t.template_id);
    member_or_null(w, "maxHp", t.max_hp);
    member_or_null(w, "hp", t.hp);
    write_role(w, t.role);
    write_level(w, t.level);
    member_or_null(w, "rank", t.rank);
    member_or_null(w, "dungeon", t.dungeon);
    member_or_null(w, "furyS", t.fury_s);
    member_or_null(w, "source", t.source);
    w.end_object();
}

}  // namespace

void member_or_null(JsonWriter& w, std::string_view key, const std::optional<std::string>& v) {
    w.key(key);
    if (v) {
        w.string(*v);
    } else {
        w.null();
    }
}

void member_or_null(JsonWriter& w, std::string_view key, const std::optional<double>& v) {
    w.key(key);
    if (v) {
        w.f64(*v);
    } else {
        w.null();
    }
}

void member_or_null(JsonWriter& w, std::string_view key, const std::optional<float>& v) {
    w.key(key);
    if (v) {
        w.f32(*v);
    } else {
        w.null();
    }
}

void write_fight_json(JsonWriter& w, const FightView& f) {
    w.begin_object();
    // id and started come out null when absent, which is how FightView keeps the fight in
    // progress, while duration and total are always numbers.
    member_or_null(w, "id", f.id);
    member_or_null(w, "started", f.started);
    w.key("duration").f64(f.duration);
    // The target becomes a nested "target" object between duration and pvp, keeping the key order
    // fixed.
    write_target(w, f.target);
    w.member("pvp", f.pvp);
    w.key("total").u64(f.total);
    write_fight_rows(w, f.rows);
    w.end_object();
}

void write_fight_rows(JsonWriter& w, const std::vector<FightRowView>& rows) {
    w.key("rows").begin_array();
    for (const auto& r : rows) {
        w.begin_object();
        // Chained calls keep each row's keys in one order: actor, name, isSelf, damage, dps.
        w.key("actor").u64(r.actor).member("name", r.name).member("isSelf", r.is_self);
        w.key("damage").u64(r.damage).key("dps").f64(r.dps);
        w.end_object();
    }
    w.end_array();
}

void write_radar_entry(JsonWriter& w, std::string_view key, const std::vector<RadarEntry>& entries) {
    w.key(key).begin_array();
    for (const auto& e : entries) {
        w.begin_object();
        w.key("npc").u64(e.npc).member("monster", e.monster).key("level").u64(e.level);
        w.key("petId").u64(e.pet_id).member("pet", e.pet).key("petLevel").u64(e.pet_level);
        w.key("left").u64(e.left).key("chance").f64(e.chance);
        // Missing optional fields are written as null, so every entry in both lists has the same
        // twelve keys.
        member_or_null(w, "count", e.count);
        member_or_null(w, "distance", e.distance);
        member_or_null(w, "region", e.region);
        member_or_null(w, "spawns", e.spawns);
        w.end_object();
    }
    w.end_array();
}

void write_casts(JsonWriter& w, const std::vector<CastView>& casts) {
    w.key("casts").begin_array();
    for (const auto& c : casts) {
        w.begin_object();
        w.key("at").f64(c.at).key("id").u64(c.id);
        member_or_null(w, "name", c.name);
        member_or_null(w, "icon", c.icon);
        w.key("hits").u64(c.hits).key("damage").u64(c.damage);
        w.end_object();
    }
    w.end_array();
}

void write_skills(JsonWriter& w, const std::vector<SkillView>& skills) {
    w.key("skills").begin_array();
    for (const auto& s : skills) {
        w.begin_object();
        w.key("id").u64(s.id);
        member_or_null(w, "name", s.name);
        member_or_null(w, "source", s.source);
        member_or_null(w, "icon", s.icon);
        w.key("damage").u64(s.damage).key("hits").u64(s.hits).key("share").f64(s.share);
        w.end_object();
    }
    w.end_array();
}

void write_pet_refs(JsonWriter& w, const std::vector<model::PetRef>& pets) {
    w.key("pets").begin_array();
    for (const auto& p : pets) w.begin_object().key("id").u64(p.id).member("name", p.name).end_object();
    w.end_array();
}

void write_level(JsonWriter& w, const std::optional<std::array<std::uint8_t, 2>>& level) {
    w.key("level");
    if (level) {
        // Both bytes go out as numbers through u64, so a level pair {30, 35} becomes [30,35]
        // rather than characters.
        w.begin_array().u64((*level)[0]).u64((*level)[1]).end_array();
    } else {
        w.null();
    }
}

void write_role(JsonWriter& w, const std::optional<model::Papel>& role) {
    w.key("role");
    if (!role) {
        w.null();
        return;
    }
    switch (*role) {
    case model::Papel::chefe: w.string("chefe"); return;
    case model::Papel::nomeado: w.string("nomeado"); return;
    case model::Papel::monstro: w.string("monstro"); return;
    }
    // Reached only for a value outside the three named roles, which is written as null, like an
    // absent role.
    w.null();
}

void write_minimap(JsonWriter& w, const std::optional<MinimapInfo>& minimap) {
    w.key("minimap");
    if (!minimap) {
        w.null();
        return;
    }
    const MinimapInfo& m = *minimap;
    w.begin_object();
    w.member("world", m.world).member("map", m.map).key("sizeM").f64(m.size_m);
    w.key("tiles").begin_object();
    for (const auto& [zoom, range] : m.tiles) {
        // JSON keys are strings, so each zoom is written in decimal: std::to_string promotes the
        // uint8_t to a number, and zoom 3 with range {1,2,5,6} gives "3":[1,2,5,6]. std::map
        // yields the zooms in ascending order.
        w.key(std::to_string(zoom)).begin_array();
        for (std::uint32_t v : range) w.u64(v);
        w.end_array();
    }
    w.end_object();
    w.key("me");
    // me is [x, y] when a position is present, else null.
    if (m.me) {
        point(w, *m.me);
    } else {
        w.null();
    }
    w.member("stale", m.stale);
    w.key("groups").begin_array();
    for (const auto& g : m.groups) {
        // Groups write their list under "points" plus a "strong" flag, and mobs write theirs under
        // "positions"; both start with npc, monster and pets in that order.
        w.begin_object().key("npc").u64(g.npc).member("monster", g.monster);
        write_pet_refs(w, g.pets);
        w.member("strong", g.strong);
        points(w, "points", g.points);
        w.end_object();
    }
    w.end_array();
    w.key("mobs").begin_array();
    for (const auto& mob : m.mobs) {
        w.begin_object().key("npc").u64(mob.npc).member("monster", mob.monster);
        write_pet_refs(w, mob.pets);
        points(w, "positions", mob.positions);
        w.end_object();
    }
    w.end_array();
    w.member("calibrated", m.calibrated);
    member_or_null(w, "scaleError", m.scale_error);
    write_scale_ok(w, m.scale_ok);
    w.end_object();
}

void write_best(JsonWriter& w, const std::optional<BestView>& best) {
    w.key("best");
    if (best) {
        // best is a three-item array [pet, monster, kills], not an object, so its parts are read
        // by position.
        w.begin_array().string(best->pet).string(best->monster).u64(best->kills).end_array();
    } else {
        w.null();
    }
}

void write_scale_ok(JsonWriter& w, ScaleOk ok) {
    w.key("scaleOk");
    switch (ok) {
    case ScaleOk::No: w.boolean(false); return;
    case ScaleOk::Yes: w.boolean(true); return;
    // Unknown breaks out to the null below, so scaleOk is always false, true or null.
    case ScaleOk::Unknown: break;
    }
    w.null();
}

void write_session(JsonWriter& w, const SessionCounts& s) {
    w.key("session").begin_object();
    w.key("souls").u64(s.souls).key("levelUps").u64(s.level_ups).key("obtained").u64(s.obtained);
    w.end_object();
}

void write_radar(JsonWriter& w, const RadarInfo& r) {
    w.key("radar").begin_object();
    member_or_null(w, "map", r.map);
    member_or_null(w, "region", r.region);
    w.member("stale", r.stale);
    write_radar_entry(w, "near", r.near);
    write_radar_entry(w, "here", r.here);
    // pets and soulsLeft are plain numbers; best and minimap follow as the last two members, each
    // possibly null.
    w.key("pets").u64(r.pets).key("soulsLeft").u64(r.souls_left);
    write_best(w, r.best);
    write_minimap(w, r.minimap);
    w.end_object();
}

}  // namespace tessarwind
