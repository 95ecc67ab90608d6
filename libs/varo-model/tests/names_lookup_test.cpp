// Lookups against the embedded sample names.
#include "varo_model/names_lookup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "names_state.hpp"

namespace model {
namespace {

struct LookupCase {
    const char* what;
    std::string got;
    std::string want;
};

TEST(NamesLookup, TranslatesThroughTheNamesOfTheLanguage) {
    const LookupCase cases[] = {
        {"map en", map_name(1, "Piso Inferior de Orvenna do Caos"), "Chaotic Lower Orvenna"},
        {"map other capitals", map_name(1, "Piso inferior de Orvenna do Caos"), "Piso inferior de Orvenna do Caos"},
        {"map es", map_name(2, "Piso Superior de Orvenna Caótica"), "Orvenna Caótica, piso superior"},
        {"npc en", npc_name(1, 2000925, "Raflésia"), "Rafflesia"},
        {"npc missing from es", npc_name(2, 2000925, "Raflésia"), "Raflésia"},
        {"npc empty translation", npc_name(2, 2921315, "Guardião do Portal"), ""},
        {"npc unknown id", npc_name(1, 42, "Ninguém"), "Ninguém"},
        {"pet", pet_name(1, 1001, "Raposa Lunar"), "Moon Fox"},
        {"pet es", pet_name(2, 1012, "Serpente de Areia"), "Serpiente de Arena"},
        {"pet unknown", pet_name(2, 1009, "Nenhum"), "Nenhum"},
        {"skill", skill_name(2, 16110000, "Invocação: Espírito da Água"), "Invocación: Espíritu del Agua"},
        {"skill unknown", skill_name(1, 16250000, "x"), "x"},
        {"region derived", region_name(1, "Bosque Sussurrante"), "Whispering Grove"},
        {"region es", region_name(2, "Planície Dourada"), "Llanura Dorada"},
        {"dungeon", dungeon_name(2, "Cárcere de Umbral"), "Prisión de Umbral"},
        {"term en", term_name(1, "Herói"), "Hero"},
        {"term es", term_name(2, "Herói"), "Héroe"},
        {"pet type term", term_name(2, "Feral"), "Salvaje"},
        {"class", class_name(1, "Mago"), "Sorcerer"},
        {"class es", class_name(2, "Templário"), "Templario"},
        {"class unknown", class_name(1, "Bardo"), "Bardo"},
    };
    for (const LookupCase& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(NamesLookup, PortugueseAndUnknownLanguagesKeepTheText) {
    for (Language lang : {Language{0}, Language{3}, Language{255}}) {
        EXPECT_EQ(map_name(lang, "Piso Inferior de Orvenna do Caos"), "Piso Inferior de Orvenna do Caos");
        EXPECT_EQ(npc_name(lang, 2000925, "Raflésia"), "Raflésia");
        EXPECT_EQ(class_name(lang, "Mago"), "Mago");
        EXPECT_EQ(term_name(lang, "Herói"), "Herói");
    }
}

TEST(NamesLookup, Faction) {
    EXPECT_EQ(faction_name(1, "Umbrano"), "Umbran");
    EXPECT_EQ(faction_name(2, "Umbrano"), "Umbrano");
    EXPECT_EQ(faction_name(0, "Umbrano"), "Umbrano");
    EXPECT_EQ(faction_name(1, "Solari"), "Solari");
    EXPECT_EQ(faction_name(2, "Solari"), "Solari");
    EXPECT_EQ(faction_name(1, "umbrano"), "umbrano");
}

TEST(NamesLookup, EffectLabel) {
    EXPECT_EQ(effect_label(1, "Mago", "Ana"), "Sorcerer effect on Ana");
    EXPECT_EQ(effect_label(0, "Mago", "Ana"), "Efeito de Mago em Ana");
    EXPECT_EQ(effect_label(2, "Templário", "Zé"), "Efecto de Templario en Zé");
    // Any language value other than 0 and 1 reads the Spanish template.
    EXPECT_EQ(effect_label(7, "Mago", "Ana"), "Efecto de Mago en Ana");
}

#if GTEST_HAS_DEATH_TEST
// In a fresh process: Portuguese lookups never touch a names document.
TEST(NamesLookupDeathTest, PortugueseLoadsNoNames) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            (void)npc_name(0, 2000925, "Raflésia");
            (void)map_name(0, "Pelora");
            (void)effect_label(0, "Mago", "Ana");
            (void)faction_name(1, "Umbrano");
            const bool loaded = detail::names_load_started(1) || detail::names_load_started(2);
            (void)npc_name(1, 2000925, "Raflésia");
            const bool english = detail::names_load_started(1) && !detail::names_load_started(2);
            std::exit(!loaded && english ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace model
