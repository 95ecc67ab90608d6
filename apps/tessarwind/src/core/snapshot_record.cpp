/*
 * Turns LiveState into a Snapshot, and a Snapshot into the JSON the page receives. build_snapshot
 * reads the roster, the damage meter, the capture status and the pet store, putting names into the
 * live language. The helpers copy model views into the snapshot's view types field by field.
 * snapshot_json writes the parts in a fixed order: capture, character, nearby, dps, then pets. The
 * snapshot pump calls build_snapshot while holding the live-state lock.
 */
#include "core/snapshot_record.hpp"

#include <algorithm>

#include "varo_model/catalog_pets.hpp"
#include "varo_model/catalog_search.hpp"
#include "varo_model/catalog_spawns.hpp"
#include "varo_model/minimap_view.hpp"
#include "varo_model/names_lookup.hpp"
#include "varo_model/radar_view.hpp"
#include "varo_model/view_translation.hpp"

namespace tessarwind {

namespace {

using support::JsonWriter;

// Keeps the meter's row order and reserves once for the row count.
std::vector<FightRowView> row_views(const std::vector<model::FightRow>& rows) {
    std::vector<FightRowView> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back({r.actor, r.name, r.is_self, r.damage, r.dps});
    return out;
}

std::optional<FightView> current_fight(model::Meter& meter, model::Language lang) {
    const model::FightTarget target = meter.target();
    std::vector<model::FightRow> rows = meter.rows();
    // A meter with no rows gives no current fight, which is written as null.
    if (rows.empty()) return std::nullopt;
    FightView f;
    // An active fight lasts from its start to its last hit, floored at 1, so start 10.0 and last
    // hit 10.2 give 1.0. An inactive fight reports 0.
    f.duration = meter.fight_active ? std::max(meter.last_hit_time - meter.fight_start, 1.0) : 0.0;
    f.target = model::translate_target(target_view_of(target), lang);
    f.pvp = target.pvp;
    // The total is the sum of the rows' damage, so rows of 300 and 200 give 500.
    for (const auto& r : rows) f.total += r.damage;
    f.rows = row_views(rows);
    return f;
}

// Id, start, duration and total are kept as recorded. Only the target is translated, into the
// language of this snapshot.
FightView past_fight(const model::FightRecord& r, model::Language lang) {
    FightView f;
    f.id = r.fight_id;
    f.started = r.start;
    f.duration = r.duration;
    f.target = model::translate_target(target_view_of(r.target), lang);
    f.pvp = r.target.pvp;
    f.total = r.total;
    f.rows = row_views(r.rows);
    return f;
}

// Near and here entries share one row type. Near rows fill count and distance and leave region and
// spawns empty; here rows do the reverse.
RadarInfo radar_info(const model::RadarView& v) {
    RadarInfo r;
    r.map = v.map;
    r.region = v.region;
    r.stale = v.stale;
    r.pets = v.pets;
    r.souls_left = v.souls_left;
    if (v.best) r.best = BestView{v.best->pet, v.best->monster, v.best->kills};
    for (const auto& n : v.near)
        r.near.push_back({n.npc, n.monster, n.level, n.pet_id, n.pet, n.pet_level, n.left, n.chance, n.count,
                          n.distance, std::nullopt, std::nullopt});
    for (const auto& h : v.here)
        r.here.push_back({h.npc, h.monster, h.level, h.pet_id, h.pet, h.pet_level, h.left, h.chance, std::nullopt,
                          std::nullopt, h.region, h.spawns});
    return r;
}

}  // namespace

MinimapInfo minimap_info(const model::MinimapView& v) {
    MinimapInfo m;
    m.world = v.world;
    m.map = v.map;
    // Centimetres become metres, e.g. 51200 becomes 512.0.
    m.size_m = v.size_cm / 100.0;
    // Tiles come from the spawn catalog's world with this key. An unknown world leaves the tiles
    // empty.
    if (const model::MapWorld* w = model::world_by_key(model::spawn_catalog(), v.world)) {
        for (const auto& [zoom, range] : w->ladrilhos) m.tiles.emplace(zoom, range);
    }
    m.me = v.me;
    m.stale = v.stale;
    // Only neighbouring points of one template make one group.
    for (const auto& p : v.points) {
        if (!m.groups.empty() && m.groups.back().npc == p.npc) {
            m.groups.back().points.push_back(p.point);
        } else {
            m.groups.push_back({p.npc, p.monster, p.pets, p.strong, {p.point}});
        }
    }
    for (const auto& mob : v.mobs) m.mobs.push_back({mob.npc, mob.monster, mob.pets, mob.positions});
    m.calibrated = v.calibrated;
    m.scale_error = v.scale_error;
    // scale_ok stays unset without a scale error. An error of 30.0 is Yes and 30.5 is No.
    if (v.scale_error) m.scale_ok = *v.scale_error <= 30.0f ? ScaleOk::Yes : ScaleOk::No;
    return m;
}

namespace {

PetsView pets_view(LiveState& live, model::Instant now) {
    PetsView p;
    const model::PetStore* store = live.pet_store();
    // Without a pet store, only the error text from live.pets is sent, and ready stays false.
    if (!store) {
        p.error = std::get<std::string>(live.pets);
        return p;
    }
    const auto& progress = store->progress();
    p.ready = progress.has_value();
    if (progress) {
        // saved_at is set only when the progress was loaded from the file.
        if (progress->from_file) p.saved_at = progress->received_at;
        if (progress->equipped) {
            if (const model::CatalogPet* pet = model::pet_by_id(store->catalog(), *progress->equipped)) p.equipped = pet->nome;
        }
        p.collection = progress->collection;
    }
    p.session = {store->session_souls(), store->session_level_ups(), store->session_obtained()};
    if (const auto& gain = store->last_gain()) {
        // A gain shows for kLastGainWindow after it happened. A gain stamped after now also shows.
        if (gain->at > now || now - gain->at < kLastGainWindow) p.last_gain = gain->pet;
    }
    p.error = store->error();

    // An empty search with no filter gives the matches that both the radar and the minimap are
    // built from. The minimap is added only when minimap_view yields one.
    const auto matches = model::search_catalog(*store, std::nullopt, "");
    p.radar = radar_info(model::translate_radar(model::radar_view(live.world, matches, now), live.language));
    if (auto mini = model::minimap_view(live.world, matches, now)) {
        p.radar.minimap = minimap_info(model::translate_minimap(std::move(*mini), live.language));
    }
    return p;
}

// Side::unknown, and any value not listed, become "unknown".
std::string_view side_text(model::Side s) {
    switch (s) {
    case model::Side::self: return "self";
    case model::Side::ally: return "ally";
    case model::Side::enemy: return "enemy";
    case model::Side::unknown: break;
    }
    return "unknown";
}

void write_capture(JsonWriter& w, const CaptureView& c) {
    w.key("capture").begin_object();
    w.member("connected", c.connected);
    member_or_null(w, "state", c.state);
    w.key("servers").begin_array();
    for (const auto& s : c.servers) w.string(s);
    w.end_array();
    member_or_null(w, "failure", c.failure);
    member_or_null(w, "gameBuild", c.game_build);
    member_or_null(w, "tableBuild", c.table_build);
    w.member("outdated", c.outdated);
    member_or_null(w, "coverage", c.coverage);
    member_or_null(w, "frames", c.frames);
    member_or_null(w, "layoutErrors", c.layout_errors);
    member_or_null(w, "error", c.error);
    w.end_object();
}

void write_character(JsonWriter& w, const std::optional<CharacterView>& c) {
    // A missing character is written as null under its key, not left out.
    w.key("character");
    if (!c) {
        w.null();
        return;
    }
    w.begin_object();
    w.member("name", c->name).member("class", c->class_name);
    member_or_null(w, "level", c->level);
    member_or_null(w, "server", c->server);
    member_or_null(w, "faction", c->faction);
    member_or_null(w, "combatPower", c->combat_power);
    member_or_null(w, "itemPoints", c->item_points);
    w.end_object();
}

void write_nearby(JsonWriter& w, const std::vector<NearbyPlayer>& nearby) {
    w.key("nearby").begin_array();
    for (const auto& n : nearby) {
        w.begin_object();
        w.member("name", n.name).member("class", n.class_name);
        member_or_null(w, "level", n.level);
        member_or_null(w, "combatPower", n.combat_power);
        member_or_null(w, "itemPoints", n.item_points);
        member_or_null(w, "distance", n.distance);
        w.member("stale", n.stale).member("side", side_text(n.side));
        w.end_object();
    }
    w.end_array();
}

void write_pets(JsonWriter& w, const PetsView& p) {
    w.key("pets").begin_object();
    w.member("ready", p.ready);
    member_or_null(w, "savedAt", p.saved_at);
    member_or_null(w, "equipped", p.equipped);
    w.key("collection").begin_array();
    for (const auto& pet : p.collection)
        w.begin_object().key("id").u64(pet.id).key("level").u64(pet.level).key("souls").u64(pet.souls).end_object();
    w.end_array();
    write_session(w, p.session);
    member_or_null(w, "lastGain", p.last_gain);
    member_or_null(w, "error", p.error);
    write_radar(w, p.radar);
    w.end_object();
}

}  // namespace

model::TargetView target_view_of(const model::FightTarget& t) {
    model::TargetView v;
    v.name = t.name;
    v.template_id = t.template_id;
    v.hp = t.hp;
    v.max_hp = t.max_hp;
    v.summon = t.summon;
    // Role, rank, dungeon, source, fury and level are filled only when the target has npc data.
    // Otherwise they keep their defaults.
    if (t.npc) {
        v.role = t.npc->papel;
        v.rank = t.npc->classe;
        v.dungeon = t.npc->masmorra;
        v.source = t.npc->fonte;
        v.fury_s = t.npc->furia_s;
        v.level = t.npc->nivel;
    }
    return v;
}

CaptureView capture_view(const LiveState& live) {
    CaptureView c;
    c.connected = live.connected;
    if (live.capture) {
        // Waiting becomes aguardando-jogo. Capturing becomes capturando, with its servers. Any
        // other alternative becomes falha, with its text. With no status, state stays unset.
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, messages::CaptureStatus::Waiting>) {
                    c.state = "aguardando-jogo";
                } else if constexpr (std::is_same_v<S, messages::CaptureStatus::Capturing>) {
                    c.state = "capturando";
                    c.servers = s.servers;
                } else {
                    c.state = "falha";
                    c.failure = s.text;
                }
            },
            live.capture->value);
    }
    c.game_build = live.game_build;
    c.table_build = live.table_build;
    // True only when both builds are known and differ, e.g. 1200 against 1198. A missing build
    // never marks the tables outdated.
    c.outdated = live.game_build && live.table_build && *live.game_build != *live.table_build;
    if (live.stats) {
        // The coverage count is divided by ten, so 875 becomes 87.5.
        c.coverage = live.stats->coverage / 10.0;
        c.frames = live.stats->frames;
        c.layout_errors = live.stats->layout_errors;
    }
    c.error = live.last_error;
    return c;
}

Snapshot build_snapshot(LiveState& live, model::Instant now) {
    const model::Language lang = live.language;
    Snapshot s;
    // The nearby view gives at most kNearbyLimit rows. The first self row also becomes the
    // character, with the live server and the translated faction, and it stays in the nearby list.
    // With no self row, character stays null.
    for (const auto& row : model::nearby_players_view(live.roster, kNearbyLimit, now)) {
        NearbyPlayer n{row.name, model::class_name(lang, row.class_name), row.level, row.combat_power,
                       row.item_points, row.distance, row.stale, row.side};
        if (row.is_self && !s.character) {
            CharacterView c{row.name, n.class_name, row.level, live.server, std::nullopt, row.combat_power, row.item_points};
            if (live.faction) c.faction = model::faction_name(lang, *live.faction);
            s.character = std::move(c);
        }
        s.nearby.push_back(std::move(n));
    }
    s.current = current_fight(live.meter, lang);
    for (const auto& r : live.meter.history) s.history.push_back(past_fight(r, lang));
    s.capture = capture_view(live);
    s.pets = pets_view(live, now);
    return s;
}

std::string snapshot_json(const Snapshot& s) {
    JsonWriter w;
    w.begin_object();
    write_capture(w, s.capture);
    write_character(w, s.character);
    write_nearby(w, s.nearby);
    // dps holds current, or null without a fight, and history in the meter's order.
    w.key("dps").begin_object().key("current");
    if (s.current) {
        write_fight_json(w, *s.current);
    } else {
        w.null();
    }
    w.key("history").begin_array();
    for (const auto& f : s.history) write_fight_json(w, f);
    w.end_array().end_object();
    write_pets(w, s.pets);
    w.end_object();
    return w.take();
}

}  // namespace tessarwind
