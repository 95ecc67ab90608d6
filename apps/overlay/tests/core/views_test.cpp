/*
 * Checks the plain view structs that dps_view, characters_view and pets_view derive from an
 * OverlayApp, using a FakeOverlay fed with scripted game events. Each test feeds events and calls
 * o.frame() so the app takes them in. It then changes app fields such as language, filter, lock
 * state or pets_view and rebuilds the view, so the same state is checked in several languages.
 * Views carry text that is already localised and optional fields, so a line that is absent is
 * tested as an empty optional.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/views.hpp"
#include "overlay_events.hpp"
#include "temp_app_data.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;
using namespace model::script;
using fakes::FakeOverlay;
using messages::GameEvent;

// Initialised at namespace scope so the temporary app-data location is in place before any test in
// this file builds a FakeOverlay.
const auto* const kAppData = fakes::use_temporary_app_data("kx-overlay-views");

using fakes::feed;
using fakes::fight;
using fakes::placed_player;
const auto position = fakes::position_event;

TEST(DpsView, HeaderRowsTargetAndNotice) {
    FakeOverlay o;
    // With nothing fed, one frame leaves a view with only the lock hint, in Portuguese with the
    // default hotkey, and no status, target, rows or notice.
    o.frame();
    auto v = dps_view(*o.app);
    EXPECT_EQ(v.lock_hint, "arraste os painéis · Ctrl+Shift+O trava");
    EXPECT_FALSE(v.status);
    EXPECT_FALSE(v.target);
    EXPECT_TRUE(v.rows.empty());
    EXPECT_FALSE(v.notice);

    // The hint is built from the current hotkey and language, so changing either shows on the next
    // dps_view call.
    o.app->lock_hotkey = "Alt+L";
    o.app->language = model::lang_es;
    EXPECT_EQ(dps_view(*o.app).lock_hint, "arrastra los paneles · Alt+L bloquea");
    // Once the DPS panel is locked the hint disappears, and the status string passes through
    // unchanged.
    o.app->panel(Panel::dps).travado = true;
    o.app->status = "x";
    v = dps_view(*o.app);
    EXPECT_FALSE(v.lock_hint);
    EXPECT_EQ(v.status, "x");

    // Ten players: the first eight rows of the meter, own bar marked.
    o.app->language = model::lang_pt_br;
    // fight(o, 9) leaves ten players in the meter, as the assertion on meter_rows shows; the view
    // keeps the first kDpsRows of them in the meter's order and copies name, damage, share and
    // dps.
    fight(o, 9);
    v = dps_view(*o.app);
    ASSERT_EQ(v.rows.size(), kDpsRows);
    // In this fight the own character leads with 5000 damage and P8 comes second.
    EXPECT_TRUE(v.rows[0].is_self);
    EXPECT_EQ(v.rows[0].damage, 5000u);
    EXPECT_EQ(v.rows[1].name, "P8");
    EXPECT_FALSE(v.rows[1].is_self);
    const auto meter_rows = o.app->meter.rows();
    ASSERT_EQ(meter_rows.size(), 10u);
    for (std::size_t i = 0; i < kDpsRows; ++i) {
        EXPECT_EQ(v.rows[i].name, meter_rows[i].name);
        EXPECT_EQ(v.rows[i].damage, meter_rows[i].damage);
        EXPECT_DOUBLE_EQ(v.rows[i].share, meter_rows[i].share);
        EXPECT_DOUBLE_EQ(v.rows[i].dps, meter_rows[i].dps);
    }
    // The target line is the localised name of the monster being fought and switches with the
    // language.
    EXPECT_EQ(v.target, "Lobo Cinzento");
    o.app->language = model::lang_en;
    EXPECT_EQ(dps_view(*o.app).target, "Grey Wolf");
}

TEST(DpsView, TargetLineRules) {
    // Each case spawns entity 700 in a different way, has the own character hit it once, and gives
    // the target line expected in the given language.
    struct Case {
        const char* what;
        GameEvent spawn_event;  // the target entity 700
        model::Language lang;
        std::optional<std::string> line;
    };
    // A catalog name wins over the name in the spawn event. A summon gets its own name with a
    // localised suffix, or a generic line when it has no name. A monster outside the catalog keeps
    // its name or falls back to a generic word.
    const Case cases[] = {
        {"catalog monster", spawn(700, wolf, "ignored"), model::lang_pt_br, "Lobo Cinzento"},
        {"a player's summon with a name, English", spawn(700, unknown_summon, "Fera"), model::lang_en, "Fera (summon)"},
        {"a player's summon with a name", spawn(700, unknown_summon, "Fera"), model::lang_pt_br, "Fera (invocação)"},
        {"a player's summon without name", spawn(700, unknown_summon), model::lang_es, "Invocación de jugador"},
        {"a named monster outside the catalog", spawn(700, 2'312'345, "Coisa"), model::lang_pt_br, "Coisa"},
        {"a monster outside the catalog", spawn(700, 2'312'345), model::lang_en, "Monster"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh overlay for each case keeps one case's target out of the next.
        FakeOverlay o;
        feed(o, 1, self_profile(self_id, "Eu", 5));
        feed(o, 1, c.spawn_event);
        feed(o, 2, hit(self_id, 700, gladiator_skill, 50));
        o.frame();
        o.app->language = c.lang;
        EXPECT_EQ(dps_view(*o.app).target, c.line);
    }
}

TEST(DpsView, NoticeOfThePositionsFile) {
    namespace fs = std::filesystem;
    // The random suffix keeps separate runs from sharing the folder.
    const fs::path dir = fs::temp_directory_path() / ("kx-overlay-notice-" + std::to_string(std::random_device{}()));
    // A directory is created where the positions file is expected, so loading it fails and leaves
    // a notice.
    fs::create_directories(dir / "overlay.json");
    FakeOverlay o(OverlayOptions{}, std::nullopt, PanelPositions::load(dir / "overlay.json"));
    const auto v = dps_view(*o.app);
    ASSERT_TRUE(v.notice);
    // The notice starts with the file's path and a colon; rfind at position 0 checks only that
    // prefix.
    EXPECT_EQ(v.notice->rfind((dir / "overlay.json").string() + ": ", 0), 0u);
    // No fight has been fed, so there is no target line next to the notice.
    EXPECT_FALSE(v.target);
    fs::remove_all(dir);
}

TEST(CharactersView, CountsFiltersRowsAndWaiting) {
    FakeOverlay o;
    o.frame();
    // Before any profile arrives the view shows the waiting text, no rows, and three filter labels
    // with zero counts, with "all" selected.
    auto v = characters_view(*o.app);
    EXPECT_EQ(v.title, "Personagens");
    EXPECT_EQ(v.waiting, "aguardando perfil: troque de mapa ou de grupo de habilidades");
    EXPECT_TRUE(v.rows.empty());
    EXPECT_EQ(v.filters[0].label, "Todos 0");
    EXPECT_EQ(v.filters[1].label, "Aliados 0");
    EXPECT_EQ(v.filters[2].label, "Inimigos 0");
    EXPECT_TRUE(v.filters[0].selected);

    // Only the own character (class 5: Solari), filter allies: one row, count 0.
    feed(o, 1, self_profile(self_id, "Eu", 5));
    feed(o, 1, position(self_id, 0, 0));
    o.frame();
    // The own character is listed but not counted: the allies filter gives one row and still reads
    // "Aliados 0".
    o.app->filter = model::CharacterFilter::allies;
    v = characters_view(*o.app);
    EXPECT_FALSE(v.waiting);
    ASSERT_EQ(v.rows.size(), 1u);
    EXPECT_EQ(v.rows[0].side, model::Side::self);
    EXPECT_EQ(v.filters[1].label, "Aliados 0");
    EXPECT_TRUE(v.filters[1].selected);
    EXPECT_FALSE(v.filters[0].selected);

    // Fifteen players: 8 allies (class 5), 7 enemies (class 7), nearest first.
    for (int i = 0; i < 15; ++i) {
        // The first eight use class 5, like the own character, and count as allies; the other
        // seven use class 7 and count as enemies.
        const bool ally = i < 8;
        // Player i stands at x = 100·(15−i): J14 at 100 (1 m from the own character at the origin)
        // and J0 at 1500, so nearest-first order reverses the index. J0 gets no last argument.
        feed(o, 2, placed_player(2000 + i, "J" + std::to_string(i), ally ? 5 : 7, 100.0f * (15 - i), 0,
                                 i == 0 ? std::nullopt : std::optional<std::uint64_t>(1000 + i)));
    }
    o.frame();
    o.app->filter = model::CharacterFilter::all;
    o.app->language = model::lang_en;
    v = characters_view(*o.app);
    EXPECT_EQ(v.filters[0].label, "All 15");
    EXPECT_EQ(v.filters[1].label, "Allies 8");
    EXPECT_EQ(v.filters[2].label, "Enemies 7");
    EXPECT_EQ(v.header, (std::array<std::string, 4>{"Name", "GS", "CP", "Dist."}));
    // The own row comes first and then the nearest others, so row k holds J(15−k) and row 9 holds
    // J6.
    ASSERT_EQ(v.rows.size(), kCharacterRows);
    EXPECT_EQ(v.rows[0].side, model::Side::self);
    EXPECT_EQ(v.rows[1].name, "J14");  // the nearest
    EXPECT_EQ(v.rows[1].side, model::Side::enemy);
    ASSERT_TRUE(v.rows[1].distance);
    EXPECT_FLOAT_EQ(*v.rows[1].distance, 1.0f);
    EXPECT_EQ(v.rows[9].name, "J6");
    EXPECT_EQ(v.rows[9].side, model::Side::ally);

    o.app->filter = model::CharacterFilter::enemies;
    v = characters_view(*o.app);
    // With the enemies filter, the own row and the seven enemies fit under the row cap.
    ASSERT_EQ(v.rows.size(), 8u);  // the own character and the seven enemies
    for (std::size_t i = 1; i < v.rows.size(); ++i) EXPECT_EQ(v.rows[i].side, model::Side::enemy);

    // Stale own position: distances approximate, names keep their side.
    o.clock.advance(16s);
    o.frame();
    v = characters_view(*o.app);
    ASSERT_GE(v.rows.size(), 2u);
    EXPECT_TRUE(v.rows[1].stale);
}

TEST(PetsView, States) {
    FakeOverlay o;
    o.frame();
    // With no collection yet, the view waits and shows the unknown-location line.
    auto v = pets_view(*o.app);
    EXPECT_EQ(v.state, PetsView::State::WaitingCollection);
    EXPECT_EQ(v.title, "Mascotes");
    EXPECT_EQ(v.location, "local desconhecido (cidade, masmorra ou poucos monstros em vista)");
    EXPECT_EQ(v.message, "aguardando a coleção: troque de mapa ou entre no personagem");

    feed(o, 1, self_profile(self_id, "Eu", 5));
    // A collection with one entry (pet 1001) moves the state on. Without map data the default view
    // reports NoMinimap, and pets_view 1 shows the near list, empty here.
    feed(o, 1, GameEvent{GameEvent::PetCollection{std::nullopt, {messages::PetEntry{1001, 0, 2}}}});
    o.frame();
    EXPECT_EQ(pets_view(*o.app).state, PetsView::State::NoMinimap);
    o.app->pets_view = 1;
    v = pets_view(*o.app);
    EXPECT_EQ(v.state, PetsView::State::NearEmpty);
    EXPECT_EQ(v.message, "nenhum monstro de mascote pendente em vista");

    // On Pelora (an 8160 m world): three wolves and a rafflesia in view.
    fakes::on_pelora(o);
    o.app->language = model::lang_en;
    v = pets_view(*o.app);
    ASSERT_EQ(v.state, PetsView::State::NearList);
    // The location line starts with the map name.
    EXPECT_EQ(v.location.rfind("Pelora", 0), 0u);
    ASSERT_EQ(v.near.size(), 1u);
    // The three wolves collapse into one row with a count and level, and the row's swatch uses the
    // wolf's colour on the minimap.
    EXPECT_EQ(v.near[0].monster, "Grey Wolf ×3 · Lv. 11");
    EXPECT_EQ(v.near[0].pet, "Moon Fox");
    EXPECT_EQ(v.near[0].pet_level, 0);
    EXPECT_EQ(v.near[0].left, 3u);
    ASSERT_TRUE(v.minimap);
    EXPECT_EQ(v.near[0].colour, minimap_colour_of(v.minimap, wolf));
    EXPECT_TRUE(v.near[0].colour.has_value());
    EXPECT_FALSE(v.stale_hint);
    EXPECT_EQ(v.footer, "map, monsters, zones and drops:");

    // pets_view 0 selects the minimap state once map data exists.
    o.app->pets_view = 0;
    EXPECT_EQ(pets_view(*o.app).state, PetsView::State::Minimap);

    // Stale: the gold hint above the grid.
    o.app->pets_view = 1;
    o.clock.advance(16s);
    o.frame();
    o.app->language = model::lang_pt_br;
    v = pets_view(*o.app);
    EXPECT_TRUE(v.stale);
    EXPECT_EQ(v.stale_hint, "distâncias aproximadas: use uma skill ou buff");
    ASSERT_FALSE(v.near.empty());
    EXPECT_EQ(v.near[0].monster, "Lobo Cinzento ×3 · Nv. 11");

    // Storing a string in app->pets marks the catalog as failed; that state takes the place of the
    // near list shown just before, and the message passes through.
    o.app->pets = std::string("catálogo de mascotes embutido inválido: x");
    v = pets_view(*o.app);
    EXPECT_EQ(v.state, PetsView::State::CatalogFailed);
    EXPECT_EQ(v.catalog_error, "catálogo de mascotes embutido inválido: x");
}

TEST(PetsView, MinimapColourIsThePositionOfTheFirstEntryModuloEight) {
    model::MinimapView m;
    // Entries 0 to 9 hold templates 100 to 109, then template 100 again at index 10, which does
    // not change its answer.
    for (std::uint32_t i = 0; i < 10; ++i) m.mobs.push_back(model::MobMark{"m", {}, {}, 100 + i});
    m.mobs.push_back(model::MobMark{"again", {}, {}, 100});
    const std::optional<model::MinimapView> view = m;
    EXPECT_EQ(minimap_colour_of(view, 100), 0u);
    // 107 sits at index 7; 108 sits at index 8, and 8 modulo 8 is 0.
    EXPECT_EQ(minimap_colour_of(view, 107), 7u);
    EXPECT_EQ(minimap_colour_of(view, 108), 0u);  // the ninth kind reuses the first colour
    EXPECT_EQ(minimap_colour_of(view, 999), std::nullopt);
    EXPECT_EQ(minimap_colour_of(std::nullopt, 100), std::nullopt);
}

}  // namespace
}  // namespace overlay
