/*
 * Feeds JSON text and a monster catalog to load_names and checks both the parsed maps and the
 * error messages. Numeric keys of npcs, skills and mascotes become unsigned ids. Region
 * translations are paired by position with the regions that the monster catalog lists for each
 * NPC. An error either names the refused key or carries the parser's message along with its line.
 * names_for is checked to return nullptr for several codes.
 */
#include "varo_model/names_catalog.hpp"

#include <gtest/gtest.h>

#include <string>

namespace model {
namespace {

Npc npc(std::uint32_t id, std::vector<std::string> regions) {
    Npc n;
    n.id = id;
    n.nome = "npc " + std::to_string(id);
    n.fonte = "f";
    for (auto& r : regions) n.regioes.push_back(Region{r, "Pelora", 1});
    return n;
}

// Four monsters with three, one, one and two regions; RegionsPairByPosition depends on these
// counts and this order.
NpcCatalog monsters() {
    NpcCatalog c;
    for (Npc n : {npc(2000925, {"Campos", "Bosque", "Colmeia"}), npc(2000931, {"Campos"}), npc(2000940, {"Vale"}),
                  npc(2000955, {"Picos", "Dunas"})}) {
        c.emplace(n.id, n);
    }
    return c;
}

// With only the language field, all nine maps stay empty, so none of the other keys is required.
TEST(Names, EmptyObjectGivesNineEmptyMaps) {
    auto names = load_names("{\"lingua\": \"es\"}", monsters());
    ASSERT_TRUE(names.ok()) << names.error();
    EXPECT_TRUE(names->npcs.empty() && names->regioes.empty() && names->masmorras.empty() && names->mapas.empty() &&
                names->termos.empty() && names->mascotes.empty() && names->tipos.empty() && names->skills.empty() &&
                names->classes.empty());
}

TEST(Names, ReadsEveryMap) {
    auto names = load_names(
        "{\"lingua\": \"en\", \"npcs\": {\"2000931\": {\"nome\": \"Grey Wolf\", \"regioes\": [\"Fields\"]}},"
        " \"masmorras\": {\"Cárcere\": \"Prison\"}, \"mapas\": {\"Pelora\": \"Pelora\", \"Vazio\": \"\"},"
        " \"termos\": {\"Herói\": \"Hero\"}, \"mascotes\": {\"1002\": {\"nome\": \"Wise Owl\","
        " \"drops\": {\"2100150\": {\"monstro\": \"Kobold\"}, \"7\": {}}, \"baus\": {\"7001001\": {\"nome\": null}},"
        " \"missoes\": {\"5001\": {\"nome\": \"Q\", \"tipo\": \"T\", \"onde\": \"O\"}},"
        " \"outras_fontes\": [\"Random shop\"]}, \"1003\": {\"nome\": \"Turtle\", \"outras_fontes\": null}},"
        " \"tipos\": {\"Especial\": {\"nome\": \"Special\", \"bonus_inicial\": null, \"espacos_opcao\": \"4\","
        " \"custo_rolagem\": \"25\"}}, \"skills\": {\"16110000\": \"Summon: Water Spirit\"},"
        " \"classes\": {\"Mago\": \"Sorcerer\"}}",
        monsters());
    ASSERT_TRUE(names.ok()) << names.error();
    EXPECT_EQ(names->npcs.at(2000931), "Grey Wolf");
    // Campos pairs with Fields because Campos is the only region that monsters() lists for
    // 2000931.
    EXPECT_EQ(names->regioes.at("Campos"), "Fields");
    EXPECT_EQ(names->masmorras.at("Cárcere"), "Prison");
    // An empty string translation is kept, not dropped.
    EXPECT_EQ(names->mapas.at("Vazio"), "");
    EXPECT_EQ(names->termos.at("Herói"), "Hero");
    const PetNames& owl = names->mascotes.at(1002);
    EXPECT_EQ(owl.nome, "Wise Owl");
    // A drop object with some fields or none fills the rest with defaults, and a null chest name
    // also reads as the default.
    EXPECT_EQ(owl.drops.at("2100150"), (DropNames{"Kobold", {}, {}}));
    EXPECT_EQ(owl.drops.at("7"), DropNames{});
    EXPECT_EQ(owl.baus.at("7001001"), ChestNames{});
    EXPECT_EQ(owl.missoes.at("5001"), (QuestNames{"Q", "T", "O"}));
    EXPECT_EQ(owl.outras_fontes, std::vector<std::string>{"Random shop"});
    // A null outras_fontes becomes nullopt, unlike the null fields that DocumentFaults refuses.
    EXPECT_EQ(names->mascotes.at(1003).outras_fontes, std::nullopt);
    // A null bonus_inicial reads as empty, and the option counts stay as text.
    EXPECT_EQ(names->tipos.at("Especial"), (TypeNames{"Special", {}, {}, "4", "25"}));
    EXPECT_EQ(names->skills.at(16110000), "Summon: Water Spirit");
    EXPECT_EQ(names->classes.at("Mago"), "Sorcerer");
}

TEST(Names, IdKeys) {
    auto names = load_names(
        "{\"npcs\": {\"+2000925\": {\"nome\": \"a\"}, \"0002000931\": {\"nome\": \"b\"}, \"4294967295\": {\"nome\": \"c\"}},"
        " \"skills\": {\"+0\": \"zero\"}, \"mascotes\": {\"001001\": {\"nome\": \"p\"}}}",
        monsters());
    ASSERT_TRUE(names.ok()) << names.error();
    // A leading plus sign and leading zeros are accepted, and 4294967295, the largest uint32,
    // parses.
    EXPECT_EQ(names->npcs.at(2000925), "a");
    EXPECT_EQ(names->npcs.at(2000931), "b");
    EXPECT_EQ(names->npcs.at(4294967295u), "c");  // unknown to the monster catalog: kept, no regions
    EXPECT_EQ(names->skills.at(0), "zero");
    EXPECT_EQ(names->mascotes.at(1001).nome, "p");
    // No region is paired here because none of these NPCs lists translated regions.
    EXPECT_TRUE(names->regioes.empty());
}

TEST(Names, BadIdKeysNameTheKey) {
    // These keys are refused: an empty key, a negative number, a leading space, a trailing letter,
    // a bare plus, 4294967296, which overflows 32 bits, and a decimal. The message is the kind
    // followed by the raw key, so the key with a leading space gives two spaces.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"npcs\": {\"\": {\"nome\": \"a\"}}}", "nomes: NPC "},
        {"{\"npcs\": {\"-1\": {\"nome\": \"a\"}}}", "nomes: NPC -1"},
        {"{\"npcs\": {\" 1\": {\"nome\": \"a\"}}}", "nomes: NPC  1"},
        {"{\"npcs\": {\"1a\": {\"nome\": \"a\"}}}", "nomes: NPC 1a"},
        {"{\"npcs\": {\"+\": {\"nome\": \"a\"}}}", "nomes: NPC +"},
        {"{\"npcs\": {\"4294967296\": {\"nome\": \"a\"}}}", "nomes: NPC 4294967296"},
        {"{\"mascotes\": {\"x\": {\"nome\": \"a\"}}}", "nomes: mascote x"},
        {"{\"skills\": {\"16110000.0\": \"a\"}}", "nomes: skill 16110000.0"},
    };
    for (const auto& [text, want] : cases) {
        auto names = load_names(text, monsters());
        ASSERT_FALSE(names.ok()) << text;
        EXPECT_EQ(names.error(), want);
    }
}

TEST(Names, RegionsPairByPosition) {
    auto names = load_names(
        "{\"npcs\": {"
        // Three catalog regions, two translations: the first two pair.
        "\"2000925\": {\"nome\": \"a\", \"regioes\": [\"Fields\", \"Grove\"]},"
        // A later NPC with another translation of a paired region: the first stays.
        "\"2000931\": {\"nome\": \"b\", \"regioes\": [\"Other Fields\"]},"
        // More translations than catalog regions: the extra is ignored.
        "\"2000940\": {\"nome\": \"c\", \"regioes\": [\"Vale EN\", \"Extra\"]},"
        // No translations: nothing pairs.
        "\"2000955\": {\"nome\": \"d\"}}}",
        monsters());
    ASSERT_TRUE(names.ok()) << names.error();
    // Colmeia, Picos and Dunas are left without a translation.
    EXPECT_EQ(names->regioes, (TextMap{{"Campos", "Fields"}, {"Bosque", "Grove"}, {"Vale", "Vale EN"}}));
}

TEST(Names, EmptyMonsterCatalogOnlyLosesRegions) {
    auto names = load_names("{\"npcs\": {\"2000925\": {\"nome\": \"a\", \"regioes\": [\"Fields\"]}}}", NpcCatalog{});
    ASSERT_TRUE(names.ok()) << names.error();
    EXPECT_EQ(names->npcs.at(2000925), "a");
    EXPECT_TRUE(names->regioes.empty());
}

TEST(Names, RepeatedKeys) {
    // In a map the later value wins; in a record a repeated key is refused.
    auto names = load_names("{\"mapas\": {\"Pelora\": \"x\", \"Pelora\": \"y\"}}", monsters());
    ASSERT_TRUE(names.ok()) << names.error();
    EXPECT_EQ(names->mapas.at("Pelora"), "y");
    auto twice = load_names("{\"mapas\": {}, \"mapas\": {}}", monsters());
    ASSERT_FALSE(twice.ok());
    // The record error comes from the parser and names the field in backticks.
    EXPECT_NE(twice.error().find("duplicate field `mapas`"), std::string::npos) << twice.error();
}

TEST(Names, DocumentFaults) {
    // A null is refused wherever a map, a list or a string is needed. A tipos record needs
    // custo_rolagem even when espacos_opcao is set. Any text after the object counts as trailing,
    // including a line comment.
    const std::pair<std::string, const char*> cases[] = {
        {"{\"npcs\": {\"1\": {\"nome\": \"a\", \"regioes\": null}}}", "invalid type: null"},
        {"{\"masmorras\": null}", "invalid type: null"},
        {"{\"termos\": {\"Herói\": null}}", "invalid type: null"},
        {"{\"npcs\": {\"1\": {\"regioes\": []}}}", "missing field `nome`"},
        {"{\"tipos\": {\"Feral\": {\"nome\": \"a\", \"espacos_opcao\": \"b\"}}}", "missing field `custo_rolagem`"},
        {"{\"mascotes\": {\"1\": {\"nome\": \"a\", \"drops\": null}}}", "invalid type: null"},
        {"{\"mascotes\": {\"1\": {\"nome\": \"a\", \"nome\": \"b\"}}}", "duplicate field `nome`"},
        {"{} {}", "trailing characters"},
        {"{}\r\n// fim", "trailing characters"},
    };
    for (const auto& [text, description] : cases) {
        auto names = load_names(text, monsters());
        ASSERT_FALSE(names.ok()) << text;
        // rfind from position 0 can only match at the start, so this is a starts-with check for
        // the prefix.
        EXPECT_EQ(names.error().rfind("nomes inválidos: ", 0), 0u) << names.error();
        EXPECT_NE(names.error().find(description), std::string::npos) << text << ": " << names.error();
        // Every parse fault must also say which line it is on.
        EXPECT_NE(names.error().find(" at line "), std::string::npos) << names.error();
    }
}

TEST(Names, NamesForOtherLanguagesIsNull) {
    EXPECT_EQ(names_for(0), nullptr);
    EXPECT_EQ(names_for(3), nullptr);
    EXPECT_EQ(names_for(255), nullptr);
}

}  // namespace
}  // namespace model
