// The embedded sample documents: they load, and they keep the invariants that
// the models rely on.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "embedded_documents.hpp"
#include "json/json_reader.hpp"
#include "varo_model/catalog_npcs.hpp"
#include "varo_model/catalog_pets.hpp"
#include "varo_model/catalog_skills.hpp"
#include "varo_model/catalog_spawns.hpp"
#include "varo_model/names_catalog.hpp"

namespace model {
namespace {

// Pairs the name used in failure messages with the text of one embedded document.
struct Document {
    const char* name;
    std::string_view text;
};

// Lists all six embedded documents, including the names documents for both languages, so each gets
// the same format checks as the catalogs.
std::vector<Document> documents() {
    return {{"npcs", embedded::npcs_document()},         {"skills", embedded::skills_document()},
            {"spawns", embedded::spawns_document()},     {"pets", embedded::pets_document()},
            {"names en", embedded::names_en_document()}, {"names es", embedded::names_es_document()}};
}

TEST(EmbeddedData, PrettyPrintedWithCrLfAndProvenance) {
    for (const Document& d : documents()) {
        // Requiring more than 100 bytes also keeps both three-byte substr calls in range.
        ASSERT_GT(d.text.size(), 100u) << d.name;
        EXPECT_EQ(d.text.substr(0, 3), "{\r\n") << d.name;
        EXPECT_EQ(d.text.substr(d.text.size() - 3), "}\r\n") << d.name;
        // Every LF must follow a CR, and the i > 0 test stops the check from reading before the
        // first byte.
        for (std::size_t i = 0; i < d.text.size(); ++i) {
            if (d.text[i] == '\n') {
                ASSERT_TRUE(i > 0 && d.text[i - 1] == '\r') << d.name << " at byte " << i;
            }
        }
        support::JsonReader reader(d.text);
        auto root = reader.read_value();
        ASSERT_TRUE(root.ok()) << d.name << ": " << root.error().display();
        // Each document must carry all four provenance keys as strings, and fonte must mark the
        // data as sample data.
        for (const char* key : {"fonte", "fonte_url", "licenca", "gerado_em"}) {
            const support::JsonValue* v = root->find(key);
            ASSERT_NE(v, nullptr) << d.name << " " << key;
            EXPECT_EQ(v->type, support::JsonType::String) << d.name << " " << key;
        }
        EXPECT_NE(root->find("fonte")->string.find("Dados de exemplo do projeto"), std::string::npos) << d.name;
    }
}

TEST(EmbeddedData, StaticCatalogsAreLoaded) {
    EXPECT_GT(npc_catalog().size(), 20u);
    EXPECT_GT(skill_catalog().size(), 10u);
    EXPECT_EQ(spawn_catalog().worlds.size(), 9u);
    // Both pointers are asserted non-null first because the next two lines dereference them.
    ASSERT_NE(names_for(lang_en), nullptr);
    ASSERT_NE(names_for(lang_es), nullptr);
    EXPECT_FALSE(names_for(lang_en)->npcs.empty());
    EXPECT_FALSE(names_for(lang_es)->regioes.empty());
    // The accessors hand out the same catalog every time.
    EXPECT_EQ(&npc_catalog(), &npc_catalog());
    EXPECT_EQ(names_for(lang_es), names_for(lang_es));
}

// Expected worlds are listed in key order, which is the order the catalog keeps. Every shipped
// world has exactly a zoom-3 box and a zoom-4 box.
TEST(EmbeddedData, WorldsAsShipped) {
    struct W {
        const char* key;
        const char* mapa;
        double size;
        bool conferido;
        std::array<std::uint32_t, 4> z3, z4;
    };
    const W want[] = {
        {"abyss_orvenna_a", "Piso Inferior de Orvenna do Caos", 408000, true, {1, 2, 6, 5}, {4, 5, 11, 10}},
        {"abyss_orvenna_c", "Piso Intermediário de Orvenna do Caos", 408000, false, {0, 0, 7, 7}, {2, 1, 14, 13}},
        {"abyss_orvenna_d", "Piso Superior de Orvenna Caótica", 408000, false, {0, 1, 7, 6}, {2, 3, 13, 12}},
        {"world_d_a", "Kelmarch", 816000, true, {0, 0, 7, 7}, {2, 2, 13, 14}},
        {"world_d_b", "Dravholm", 816000, false, {0, 1, 5, 5}, {2, 3, 9, 9}},
        {"world_d_starter", "Isvaren", 816000, false, {2, 1, 4, 3}, {5, 3, 8, 6}},
        {"world_l_a", "Valdoria", 816000, true, {0, 0, 6, 7}, {2, 2, 12, 14}},
        {"world_l_b", "Estrenn", 816000, false, {1, 1, 6, 5}, {4, 3, 11, 9}},
        {"world_l_starter", "Pelora", 816000, false, {2, 1, 5, 4}, {5, 4, 9, 8}},
    };
    const auto& worlds = spawn_catalog().worlds;
    ASSERT_EQ(worlds.size(), std::size(want));
    for (std::size_t i = 0; i < worlds.size(); ++i) {
        const W& w = want[i];
        EXPECT_EQ(worlds[i], (MapWorld{w.key, w.mapa, w.size, {{3, w.z3}, {4, w.z4}}, w.conferido})) << w.key;
    }
}

// Set equality holds both ways: every world's map is used by some NPC region, and every region map
// is a shipped world.
TEST(EmbeddedData, MapNamesAreTheWorldsMaps) {
    std::set<std::string> world_maps, region_maps;
    for (const MapWorld& w : spawn_catalog().worlds) world_maps.insert(w.mapa);
    for (const auto& [id, npc] : npc_catalog()) {
        for (const Region& r : npc.regioes) region_maps.insert(r.mapa);
    }
    EXPECT_EQ(region_maps, world_maps);
}

// For each template with spawn points, the test checks four things: it is a catalog NPC, each of
// its world keys resolves, the NPC has a region on that world's map, and each point lies in the
// unit square.
TEST(EmbeddedData, SpawnPointsBelongToKnownMonstersAndTheirWorlds) {
    const SpawnCatalog& spawns = spawn_catalog();
    for (const auto& [id, by_world] : spawns.points) {
        const Npc* npc = find_npc(npc_catalog(), id);
        ASSERT_NE(npc, nullptr) << id;
        for (const auto& [key, points] : by_world) {
            const MapWorld* world = world_by_key(spawns, key);
            ASSERT_NE(world, nullptr) << id << " " << key;
            // lives_there becomes true if any of the NPC's regions sits on the world's map.
            bool lives_there = false;
            for (const Region& r : npc->regioes) lives_there |= r.mapa == world->mapa;
            EXPECT_TRUE(lives_there) << id << " " << key;
            for (const SpawnPoint& p : points) {
                EXPECT_TRUE(p.first >= 0 && p.first <= 1 && p.second >= 0 && p.second <= 1) << id;
            }
        }
    }
}

// The test checks the pet type table and then walks every pet and drop.
TEST(EmbeddedData, PetsKeepTheirInvariants) {
    auto pets = load_pet_catalog();
    ASSERT_TRUE(pets.ok()) << pets.error();
    EXPECT_EQ(pets->tipos.size(), 5u);
    // Neither bonus field of the Especial type may evaluate true.
    EXPECT_FALSE(pets->tipos.at("Especial").bonus_inicial || pets->tipos.at("Especial").bonus_maximo);
    // dropping collects monster ids across all pets, so a monster listed in two pets' drops fails
    // at insert.
    std::set<std::uint32_t> dropping;
    for (std::size_t i = 0; i < pets->mascotes.size(); ++i) {
        const CatalogPet& pet = pets->mascotes[i];
        // Ids must rise strictly through mascotes, so each pet is compared with the one before it.
        if (i > 0) {
            EXPECT_GT(pet.id, pets->mascotes[i - 1].id);
        }
        EXPECT_TRUE(pets->tipos.count(pet.tipo)) << pet.id;
        for (const Drop& drop : pet.drops) {
            const Npc* npc = find_npc(npc_catalog(), drop.npc);
            ASSERT_NE(npc, nullptr) << pet.id << " drop " << drop.npc;
            EXPECT_EQ(drop.monstro, npc->nome);
            EXPECT_GT(drop.chance, 0.0);
            EXPECT_TRUE(dropping.insert(drop.npc).second) << "monster " << drop.npc << " drops two pets";
            // A drop must be marked as an instance exactly when it has no map.
            EXPECT_EQ(drop.instancia, !drop.mapa.has_value()) << pet.id;
        }
    }
    // Only the intellectual type has an offensive highest bonus.
    for (const CatalogPet& pet : pets->mascotes) EXPECT_EQ(pet_type_status(*pets, pet), pet.tipo == "Intelectual");
}

// Loads each language's names afresh against the NPC catalog. NPC names are checked in both
// directions; regions, dungeons, classes, maps, skills, skill classes, pets and pet types are only
// checked for coverage.
TEST(EmbeddedData, NamesCoverTheCatalogs) {
    const NpcCatalog& npcs = npc_catalog();
    for (Language lang : {lang_en, lang_es}) {
        // Takes the raw document rather than using names_for, so that load_names runs again inside
        // the test.
        const std::string_view doc = lang == lang_en ? embedded::names_en_document() : embedded::names_es_document();
        auto names = load_names(doc, npcs);
        ASSERT_TRUE(names.ok()) << names.error();
        for (const auto& [id, text] : names->npcs) EXPECT_TRUE(npcs.count(id)) << id;
        for (const auto& [id, npc] : npcs) {
            // Template 2000925 is the one NPC expected to lack a Spanish name; every other NPC
            // needs a name in both languages.
            if (lang == lang_es && id == 2000925) {
                EXPECT_FALSE(names->npcs.count(id)) << "Raflésia has no Spanish name";
            } else {
                EXPECT_TRUE(names->npcs.count(id)) << id;
            }
            for (const Region& r : npc.regioes) EXPECT_TRUE(names->regioes.count(r.regiao)) << r.regiao;
            if (npc.masmorra) {
                EXPECT_TRUE(names->masmorras.count(*npc.masmorra)) << *npc.masmorra;
            }
            if (npc.classe) {
                EXPECT_TRUE(names->termos.count(*npc.classe)) << *npc.classe;
            }
        }
        for (const MapWorld& w : spawn_catalog().worlds) EXPECT_TRUE(names->mapas.count(w.mapa)) << w.mapa;
        for (const auto& [id, skill] : skill_catalog()) {
            EXPECT_TRUE(names->skills.count(id)) << id;
            EXPECT_TRUE(names->classes.count(skill.classe)) << skill.classe;
        }
        auto pets = load_pet_catalog();
        ASSERT_TRUE(pets.ok()) << pets.error();
        for (const CatalogPet& pet : pets->mascotes) {
            ASSERT_TRUE(names->mascotes.count(pet.id)) << pet.id;
            // Each pet's names entry must list as many drops as the catalog pet does.
            EXPECT_EQ(names->mascotes.at(pet.id).drops.size(), pet.drops.size()) << pet.id;
            EXPECT_TRUE(names->termos.count(pet.tipo)) << pet.tipo;
            EXPECT_TRUE(names->tipos.count(pet.tipo)) << pet.tipo;
        }
        // Each language must name exactly eight classes.
        EXPECT_EQ(names->classes.size(), 8u);
    }
}

// Skill ids must be base ids: the last four digits are zero and the id lies between 11,000,000 and
// 18,999,999. For example, 15010000 % 10000 is 0.
TEST(EmbeddedData, SkillIdsAreBaseIds) {
    for (const auto& [id, skill] : skill_catalog()) {
        EXPECT_EQ(id % 10000, 0u) << id;
        EXPECT_TRUE(id >= 11000000 && id <= 18999999) << id;
    }
}

}  // namespace
}  // namespace model
