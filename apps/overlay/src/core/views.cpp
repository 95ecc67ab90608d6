/*
 * Builds the per-panel view records from OverlayApp. Each function reads the app's language, time
 * and state, picks texts from the local Tr tables, and fills one record. The pets view also
 * chooses which State the painter draws. next_view_change tells the frame loop when the
 * stale-distance marks will change with no new input.
 */
#include "core/views.hpp"

#include <limits>

#include "core/app.hpp"
#include "core/texts.hpp"
#include "varo_model/catalog_search.hpp"
#include "varo_model/names_lookup.hpp"
#include "varo_model/radar_view.hpp"
#include "varo_model/view_translation.hpp"

namespace overlay {

namespace {

constexpr Tr kLockHint{"arraste os painéis · {} trava", "drag the panels · {} locks", "arrastra los paneles · {} bloquea"};
constexpr Tr kSummon{"invocação", "summon", "invocación"};
constexpr Tr kPlayerSummon{"Invocação de jogador", "Player summon", "Invocación de jugador"};
constexpr Tr kMonster{"Monstro", "Monster", "Monstruo"};

constexpr Tr kCharactersTitle{"Personagens", "Characters", "Personajes"};
constexpr std::array<Tr, 3> kFilterWords{{{"Todos", "All", "Todos"},
                                          {"Aliados", "Allies", "Aliados"},
                                          {"Inimigos", "Enemies", "Enemigos"}}};
constexpr Tr kWaitingProfile{"aguardando perfil: troque de mapa ou de grupo de habilidades",
                             "waiting for the profile: change maps or skill sets",
                             "esperando el perfil: cambia de mapa o de grupo de habilidades"};
constexpr std::array<Tr, 4> kCharacterHeader{{{"Nome", "Name", "Nombre"}, {"GS", "GS", "GS"}, {"PC", "CP", "PC"},
                                              {"Dist.", "Dist.", "Dist."}}};

constexpr Tr kPetsTitle{"Mascotes", "Pets", "Mascotas"};
constexpr Tr kUnknownLocation{"local desconhecido (cidade, masmorra ou poucos monstros em vista)",
                              "unknown location (town, dungeon or few monsters in view)",
                              "ubicación desconocida (ciudad, mazmorra o pocos monstruos a la vista)"};
constexpr Tr kMinimapView{"Minimapa", "Minimap", "Minimapa"};
constexpr Tr kNearView{"Perto de você", "Near you", "Cerca de ti"};
constexpr Tr kWaitingCollection{"aguardando a coleção: troque de mapa ou entre no personagem",
                                "waiting for the collection: change maps or log in to the character",
                                "esperando la colección: cambia de mapa o entra con el personaje"};
constexpr Tr kNoMinimap{"minimapa: o mapa aparece quando houver monstros do mapa em vista",
                        "minimap: the map shows up when monsters of the map are in view",
                        "minimapa: el mapa aparece cuando hay monstruos del mapa a la vista"};
constexpr Tr kNoNearMonster{"nenhum monstro de mascote pendente em vista", "no pending-pet monster in view",
                            "ningún monstruo de mascota pendiente a la vista"};
constexpr Tr kApproximate{"distâncias aproximadas: use uma skill ou buff", "approximate distances: use a skill or buff",
                          "distancias aproximadas: usa una habilidad o un buff"};
constexpr std::array<Tr, 5> kNearHeader{{{"Monstro", "Monster", "Monstruo"},
                                         {"Mascote", "Pet", "Mascota"},
                                         {"Nv.", "Lv.", "Nv."},
                                         {"Faltam", "Left", "Faltan"},
                                         {"Dist.", "Dist.", "Dist."}}};
constexpr Tr kLevelWord{"Nv.", "Lv.", "Nv."};
constexpr Tr kFooter{"mapa, monstros, regiões e drops:", "map, monsters, zones and drops:", "mapa, monstruos, zonas y botín:"};

// Picks the first case that applies: a known NPC's translated name, a named summon as "name
// (summon)", a plain name, an unnamed player summon, or a bare monster template. Otherwise it
// returns empty, and dps_view then sets no target.
std::string target_line(const model::FightTarget& t, model::Language lang) {
    if (t.npc) return model::npc_name(lang, t.npc->id, t.npc->nome);
    if (t.name && t.summon) return fill("{} ({})", {*t.name, kSummon(lang)});
    if (t.name) return *t.name;
    if (t.summon) return std::string(kPlayerSummon(lang));
    if (t.template_id) return std::string(kMonster(lang));
    return {};
}

}  // namespace

DpsView dps_view(OverlayApp& app) {
    DpsView v;
    v.status = app.status;
    // The lock hint is shown only while the dps panel is unlocked, with the lock shortcut filled
    // into its {}.
    if (!app.panel(Panel::dps).travado) v.lock_hint = fill(kLockHint(app.language), {app.lock_hotkey});
    const auto rows = app.meter.rows();
    // With no rows, target and rows stay empty, while status and notice are still filled.
    if (!rows.empty()) {
        std::string line = target_line(app.meter.target(), app.language);
        if (!line.empty()) v.target = std::move(line);
        // Only the first kDpsRows meter rows are kept. For example, 12 rows give 8 and 3 rows give
        // 3.
        const std::size_t n = std::min(rows.size(), kDpsRows);
        v.rows.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& r = rows[i];
            v.rows.push_back({r.name, r.dps, r.damage, r.share, r.is_self});
        }
    }
    v.notice = app.positions.notice();
    return v;
}

CharactersView characters_view(const OverlayApp& app) {
    const auto lang = app.language;
    CharactersView v;
    v.title = std::string(kCharactersTitle(lang));
    // Index 0..2 is cast to CharacterFilter, so kFilterWords and the enum must keep the same
    // order. Each label is the word plus its count, for example "Allies 4".
    for (std::size_t i = 0; i < 3; ++i) {
        const auto f = static_cast<model::CharacterFilter>(i);
        auto& b = v.filters[i];
        b.count = model::count_nearby_players_at(app.roster, f, app.now);
        b.label = fill("{} {}", {kFilterWords[i](lang), std::to_string(b.count)});
        b.selected = app.filter == f;
    }
    for (std::size_t i = 0; i < 4; ++i) v.header[i] = std::string(kCharacterHeader[i](lang));
    // Asking for a single unfiltered row tells whether any player is known at all. If none is, the
    // record carries the waiting text and no rows.
    if (model::nearby_players_view(app.roster, 1, app.now).empty()) {
        v.waiting = std::string(kWaitingProfile(lang));
        return v;
    }
    for (auto& r : model::filtered_nearby_players(app.roster, kCharacterRows, app.now, app.filter)) {
        // A row is marked stale only when it has a distance that can be approximate.
        v.rows.push_back({std::move(r.name), r.item_points, r.combat_power, r.distance, r.stale && r.distance.has_value(),
                          r.side});
    }
    return v;
}

// The colour follows the index of the template's first entry in the minimap's monster list. For
// example, index 10 gives colour 2 with a palette of 8.
std::optional<std::size_t> minimap_colour_of(const std::optional<model::MinimapView>& minimap,
                                             std::uint32_t template_id) {
    if (!minimap) return std::nullopt;
    for (std::size_t i = 0; i < minimap->mobs.size(); ++i) {
        if (minimap->mobs[i].npc == template_id) return i % kMobPaletteSize;
    }
    return std::nullopt;
}

PetsView pets_view(const OverlayApp& app) {
    const auto lang = app.language;
    PetsView v;
    // A catalog that failed to load yields only the error, and every other field keeps its
    // default.
    if (const auto* failure = std::get_if<std::string>(&app.pets)) {
        v.state = PetsView::State::CatalogFailed;
        v.catalog_error = *failure;
        return v;
    }
    const auto& store = std::get<model::PetStore>(app.pets);
    // This one unfiltered search result is passed as `pending` to both radar_view and
    // minimap_view, so both tabs work from the same list.
    const auto pending = model::search_catalog(store, std::nullopt, "");
    const auto radar = model::translate_radar(model::radar_view(app.world, pending, app.now), lang);

    v.title = std::string(kPetsTitle(lang));
    // The location falls back from "map · region" to the map alone, then to the unknown-location
    // text when no map is known.
    if (!radar.map) {
        v.location = std::string(kUnknownLocation(lang));
    } else if (!radar.region) {
        v.location = *radar.map;
    } else {
        v.location = fill("{} · {}", {*radar.map, *radar.region});
    }
    v.views = {std::string(kMinimapView(lang)), std::string(kNearView(lang))};
    v.selected_view = app.pets_view;
    for (std::size_t i = 0; i < 5; ++i) v.header[i] = std::string(kNearHeader[i](lang));
    v.footer = std::string(kFooter(lang));

    // Until the collection progress is known, neither tab is built, and the record ends with the
    // headers and the waiting message.
    if (!store.progress()) {
        v.state = PetsView::State::WaitingCollection;
        v.message = std::string(kWaitingCollection(lang));
        return v;
    }
    // The minimap is built before the tab choice because the near list also takes its row colours
    // from it.
    if (auto m = model::minimap_view(app.world, pending, app.now)) v.minimap = model::translate_minimap(std::move(*m), lang);

    // pets_view 0 is the minimap tab, and any other value shows the near list.
    if (app.pets_view == 0) {
        if (v.minimap) {
            v.state = PetsView::State::Minimap;
        } else {
            v.state = PetsView::State::NoMinimap;
            v.message = std::string(kNoMinimap(lang));
        }
        return v;
    }
    if (radar.near.empty()) {
        v.state = PetsView::State::NearEmpty;
        v.message = std::string(kNoNearMonster(lang));
        return v;
    }
    v.state = PetsView::State::NearList;
    v.stale = radar.stale;
    if (radar.stale) v.stale_hint = std::string(kApproximate(lang));
    v.near.reserve(radar.near.size());
    for (const auto& e : radar.near) {
        // A count of 2 or more is appended, for example "Wolf ×3 · Lv. 12", while a single monster
        // shows no count.
        std::string m = e.count >= 2 ? fill("{} ×{}", {e.monster, std::to_string(e.count)}) : e.monster;
        std::string level = fill("{} {}", {kLevelWord(lang), std::to_string(e.level)});
        v.near.push_back({fill("{} · {}", {m, level}), minimap_colour_of(v.minimap, e.npc), e.pet, e.pet_level, e.left,
                          e.distance});
    }
    return v;
}

std::optional<model::Instant> next_view_change(const OverlayApp& app, model::Instant now) {
    // The characters' distances and the pets panel's hint turn approximate
    // once the own position is older than model::stale_after.
    std::optional<model::Instant> next;
    auto stale_at = [&](const std::optional<model::DatedPosition>& p) {
        if (!p) return;
        const model::Instant at = p->seen_at + model::stale_after;
        // Only instants at or after now are kept, and the earlier of the two positions wins. A
        // position that is already stale contributes nothing.
        if (at >= now && (!next || at < *next)) next = at;
    };
    stale_at(app.roster.own_position);
    stale_at(app.world.own_position);
    return next;
}

}  // namespace overlay
