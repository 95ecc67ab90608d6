// Translation of view records with the embedded sample names.
#include "varo_model/view_translation.hpp"

#include <gtest/gtest.h>

namespace model {
namespace {

// Two near entries, the second with texts that have no translation and no distance, plus one here
// entry, a map, a region, a best target and the stale flag, so each translated text and each kept
// value is covered.
RadarView radar() {
    RadarView v;
    v.near = {NearEntry{"Lobo Cinzento", "Raposa Lunar", 12.5f, 1.0, 2, 2000931, 11, 1001, 4, 0},
              NearEntry{"Monstro Sem Nome", "Bicho", std::nullopt, 0.5, 1, 77, 3, 1009, 5, 1}};
    v.here = {HereEntry{"Guardião Musgoso", "Tartaruga de Musgo", "Bosque Sussurrante", 1.0, 2000955, 14, 1003, 5, 1, 0}};
    v.map = "Pelora";
    v.region = "Campos de Pelora";
    v.best = BestTarget{"Raposa Lunar", "Lobo Cinzento", 1001, 2000931, 4};
    v.pets = 2;
    v.souls_left = 9;
    v.stale = true;
    return v;
}

// Language 1 is English. want starts as an exact copy, so only the listed texts may change, while
// the untranslated second near entry, the map name and all numbers must come back as they were.
TEST(TranslateRadar, RewritesEveryCatalogText) {
    RadarView want = radar();
    want.near[0].monster = "Grey Wolf";
    want.near[0].pet = "Moon Fox";
    want.here[0].monster = "Mossy Warden";
    want.here[0].pet = "Moss Turtle";
    want.here[0].region = "Whispering Grove";
    want.map = "Pelora";
    want.region = "Pelora Fields";
    want.best->pet = "Moon Fox";
    want.best->monster = "Grey Wolf";
    EXPECT_EQ(translate_radar(radar(), 1), want);
}

// An absent map, region and best must stay absent while the entries are still translated, here
// into language 2, and a text without a translation passes through unchanged.
TEST(TranslateRadar, WithoutMapRegionAndBestOnlyEntriesChange) {
    RadarView view = radar();
    view.map.reset();
    view.region.reset();
    view.best.reset();
    RadarView got = translate_radar(view, 2);
    EXPECT_FALSE(got.map || got.region || got.best);
    ASSERT_EQ(got.near.size(), 2u);
    ASSERT_EQ(got.here.size(), 1u);
    EXPECT_EQ(got.near[0].monster, "Lobo Gris");
    EXPECT_EQ(got.near[1].monster, "Monstro Sem Nome");
    EXPECT_EQ(got.here[0].region, "Bosque Susurrante");
}

// Language 0 is Portuguese, the texts' own language, so the whole view must come back equal.
TEST(TranslateRadar, PortugueseIsUnchanged) { EXPECT_EQ(translate_radar(radar(), 0), radar()); }

// The spawn point and the mob carry the same two pets, and pet 1009's name has no translation.
MinimapView minimap() {
    MinimapView v;
    v.me = std::pair{0.5, 0.5};
    v.world = "world_l_a";
    v.map = "Valdoria";
    const std::vector<PetRef> pets = {{1006, "Filhote de Mantícora"}, {1009, "Sem Tradução"}};
    v.points = {SpawnMark{"Mantícora Jovem", pets, 32.64f, {0.5, 0.504}, 2200222, true}};
    v.mobs = {MobMark{"Mantícora Jovem", pets, {{0.4, 0.6}}, 2200222}};
    v.scale_error = 12.0f;
    v.size_cm = 816000;
    v.calibrated = true;
    return v;
}

TEST(TranslateMinimap, RewritesMapMonstersAndPets) {
    MinimapView got = translate_minimap(minimap(), 2);
    EXPECT_EQ(got.map, "Valdoria");
    EXPECT_EQ(got.world, "world_l_a");
    ASSERT_EQ(got.points.size(), 1u);
    EXPECT_EQ(got.points[0].monster, "Mantícora Joven");
    EXPECT_EQ(got.points[0].pets, (std::vector<PetRef>{{1006, "Cachorro de Mantícora"}, {1009, "Sem Tradução"}}));
    ASSERT_EQ(got.mobs.size(), 1u);
    ASSERT_EQ(got.mobs[0].pets.size(), 2u);
    EXPECT_EQ(got.mobs[0].monster, "Mantícora Joven");
    EXPECT_EQ(got.mobs[0].pets[0].name, "Cachorro de Mantícora");
    // Putting back only the texts and comparing with the fixture shows that every other field,
    // such as me, world, scale_error, size_cm and calibrated, came through language 2 unchanged.
    MinimapView numbers = got;
    numbers.map = "Valdoria";
    numbers.points = minimap().points;
    numbers.mobs = minimap().mobs;
    EXPECT_EQ(numbers, minimap());
    EXPECT_EQ(translate_minimap(minimap(), 0), minimap());
}

// Checks one map name whose English form has a different word order from the Portuguese.
TEST(TranslateMinimap, EnglishMapName) {
    MinimapView view = minimap();
    view.map = "Piso Inferior de Orvenna do Caos";
    EXPECT_EQ(translate_minimap(view, 1).map, "Chaotic Lower Orvenna");
}

TargetView monster_target() {
    TargetView t;
    t.name = "Sentinela de Tessar";
    t.template_id = 2200240;
    t.role = Papel::nomeado;
    t.rank = "Herói";
    t.hp = 1000;
    t.max_hp = 5000;
    t.source = "https://korvanix.invalid/dados-de-exemplo/npc/2200240";
    t.fury_s = 480;
    t.level = std::array<std::uint8_t, 2>{40, 40};
    return t;
}

// In language 2 only name and rank change; hp, source, fury_s, level and role stay as they were
// set.
TEST(TranslateTarget, CatalogMonster) {
    TargetView want = monster_target();
    want.name = "Centinela de Tessar";
    want.rank = "Héroe";
    EXPECT_EQ(translate_target(monster_target(), 2), want);
    EXPECT_EQ(translate_target(monster_target(), 0), monster_target());
}

// For a boss with a dungeon, the dungeon name is translated as well, and the rank "Elite" reads
// the same in English.
TEST(TranslateTarget, DungeonMonster) {
    TargetView t;
    t.name = "Carcereiro Sombrio";
    t.template_id = 2310105;
    t.role = Papel::chefe;
    t.rank = "Elite";
    t.dungeon = "Cárcere de Umbral";
    TargetView got = translate_target(t, 1);
    EXPECT_EQ(got.name, "Shadow Jailer");
    EXPECT_EQ(got.rank, "Elite");
    EXPECT_EQ(got.dungeon, "Umbral Prison");
}

TEST(TranslateTarget, PlayersAndSummonsKeepTheirNames) {
    // A player that happens to carry a template id: no role, no lookup.
    TargetView player;
    player.name = "Raflésia";
    player.template_id = 2000925;
    EXPECT_EQ(translate_target(player, 1), player);
    // The summon flag keeps the name unchanged even though a template id is set.
    TargetView summon;
    summon.name = "Espírito";
    summon.template_id = 2920150;
    summon.summon = true;
    EXPECT_EQ(translate_target(summon, 2), summon);
}

}  // namespace
}  // namespace model
