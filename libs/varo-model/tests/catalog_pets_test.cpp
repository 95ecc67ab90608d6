/*
 * Checks load_pet_catalog_text and the lookups on its result. Documents are built from small
 * helpers, so each test changes only what it checks. The tests cover the fields read and their
 * defaults, the ascending-id rule, and malformed input that must fail with a fixed prefix. They
 * also cover keys the reader ignores whatever their type, pet_type_status for each pet type, and
 * pet_by_id over present, absent and out-of-range ids.
 */
#include "varo_model/catalog_pets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace model {
namespace {

// Every parse failure starts with this text; the id-order failure has its own message without it.
const std::string invalid = "catálogo de mascotes embutido inválido: ";

// A valid record with empty source lists; extra goes before the closing brace, so it must begin
// with a comma.
std::string pet(std::uint32_t id, const std::string& tipo = "Feral", const std::string& extra = "") {
    return "{\"id\": " + std::to_string(id) + ", \"nome\": \"Pet " + std::to_string(id) + "\", \"tipo\": \"" + tipo +
           "\", \"almas_para_obter\": 5, \"drops\": [], \"missoes\": [], \"baus\": [], \"outras_fontes\": [],"
           " \"fonte\": \"f\"" + extra + "}";
}

// tipos defaults to an empty object, so pets may refer to types that are absent.
std::string doc(const std::string& pets, const std::string& tipos = "{}") {
    return "{\"fonte\": \"x\", \"almas_por_nivel\": [5, 25, 75], \"tipos\": " + tipos + ", \"mascotes\": [" + pets +
           "]}";
}

// The initial bonus is null unless one is given, and the highest bonus is passed as raw JSON so
// that tests can make it null.
std::string type(const std::string& maximo, const std::string& inicial = "null") {
    return "{\"bonus_inicial\": " + inicial + ", \"bonus_maximo\": " + maximo +
           ", \"espacos_opcao\": \"2\", \"custo_rolagem\": \"10\"}";
}

TEST(PetCatalog, ReadsEveryField) {
    auto catalog = load_pet_catalog_text(doc(
        "{\"id\": 1002, \"nome\": \"Coruja\", \"tipo\": \"Intelectual\", \"drops\": ["
        "{\"npc\": 2100150, \"monstro\": \"Xamã\", \"nivel\": 24, \"chance\": 1, \"subzona\": \"Picos\","
        " \"mapa\": \"Isvaren\", \"spawns\": 1},"
        "{\"npc\": 2310105, \"monstro\": \"Carcereiro\", \"nivel\": 30, \"chance\": 0.5, \"subzona\": null,"
        " \"mapa\": null, \"spawns\": 0, \"instancia\": true}],"
        " \"missoes\": [{\"id\": 5001, \"nome\": \"Q\", \"tipo\": \"Campanha\", \"nivel\": 12, \"onde\": \"Vila\"},"
        " {\"nome\": \"Q2\", \"nivel\": 3, \"onde\": \"Aqui\"}],"
        " \"baus\": [{\"item\": 7001001, \"nome\": \"Baú\", \"chance\": 0.05, \"origem\": \"Loja\"},"
        " {\"nome\": \"Baú 2\", \"chance\": 1}],"
        " \"outras_fontes\": [\"Loja aleatória\"], \"fonte\": \"https://p\","
        " \"velocidades\": {\"andar\": 900, \"correr\": 1200, \"planar\": 800}}",
        "{\"Intelectual\": " +
            type("{\"nivel\": 3, \"atributos\": [\"Acerto Crítico +2\", \"Poder +1\"]}",
                 "{\"nivel\": 1, \"atributos\": [\"Acerto Crítico +1\"]}") +
            "}"));
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_EQ(catalog->mascotes.size(), 1u);
    // A missing quest id or chest item reads as 0, a null subzone or map as empty, and a missing
    // instance flag as false; speeds are andar, correr, planar in that order.
    const CatalogPet want{
        1002,
        "Coruja",
        "Intelectual",
        {{2100150, "Xamã", 24, 1.0, "Picos", "Isvaren", false}, {2310105, "Carcereiro", 30, 0.5, {}, {}, true}},
        {{5001, "Q", 12, "Vila"}, {0, "Q2", 3, "Aqui"}},
        {{7001001, "Baú", 0.05}, {0, "Baú 2", 1.0}},
        {"Loja aleatória"},
        "https://p",
        {900, 1200, 800}};
    EXPECT_EQ(catalog->mascotes[0], want);
    // Both bonuses, followed by the option slots and the roll cost, which are kept as strings.
    const TypeStatus type_want{TypeBonus{1, {"Acerto Crítico +1"}}, TypeBonus{3, {"Acerto Crítico +2", "Poder +1"}},
                               "2", "10"};
    EXPECT_EQ(catalog->tipos.at("Intelectual"), type_want);
}

TEST(PetCatalog, DefaultsAndShapes) {
    // No pets; one pet; no "tipos"; a pet without speeds.
    auto empty = load_pet_catalog_text(doc(""));
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_TRUE(empty->mascotes.empty());
    // Only mascotes is required at the root: without tipos the map is empty, and without
    // velocidades every speed is 0.
    auto one = load_pet_catalog_text("{\"mascotes\": [" + pet(1001) + "]}");
    ASSERT_TRUE(one.ok()) << one.error();
    EXPECT_TRUE(one->tipos.empty());
    ASSERT_EQ(one->mascotes.size(), 1u);
    EXPECT_EQ(one->mascotes[0].velocidades, (Speeds{0, 0, 0}));
    // A type named twice keeps the later entry.
    auto twice = load_pet_catalog_text(doc(pet(1001), "{\"Feral\": " + type("null") + ", \"Feral\": " +
                                                          type("{\"nivel\": 3, \"atributos\": []}") + "}"));
    ASSERT_TRUE(twice.ok()) << twice.error();
    ASSERT_EQ(twice->tipos.size(), 1u);
    EXPECT_TRUE(twice->tipos.at("Feral").bonus_maximo.has_value());
}

TEST(PetCatalog, IdsMustAscend) {
    // A repeated id fails as well as a descending one, so ids must strictly ascend.
    for (const std::string& pets : {pet(1001) + "," + pet(1002) + "," + pet(1002), pet(1002) + "," + pet(1001)}) {
        auto catalog = load_pet_catalog_text(doc(pets));
        ASSERT_FALSE(catalog.ok());
        EXPECT_EQ(catalog.error(), "catálogo de mascotes fora de ordem de id");
    }
}

TEST(PetCatalog, Faults) {
    // Covers a missing or wrongly typed root key, null where a value is needed, numbers that are
    // out of range or fractional, a string chance, a null instancia, and text after the root.
    const std::pair<std::string, const char*> cases[] = {
        {"{\"tipos\": {}}", "missing field `mascotes`"},
        {"{\"tipos\": null, \"mascotes\": []}", "invalid type: null"},
        {"{\"tipos\": [], \"mascotes\": []}", "invalid type"},
        {doc("{\"id\": 1001, \"nome\": \"a\", \"nome\": \"b\"}"), "duplicate field `nome`"},
        {doc(pet(1001, "Feral", ", \"velocidades\": null")), "invalid type: null"},
        {doc(pet(1001, "Feral", ", \"velocidades\": {\"andar\": 1, \"correr\": 2}")), "missing field `planar`"},
        {doc(pet(1001), "{\"Feral\": " + type("{\"nivel\": 256, \"atributos\": []}") + "}"), "integer `256`"},
        {doc("{\"id\": -1}"), "integer `-1`"},
        {doc("{\"id\": 2.5}"), "floating point `2.5`"},
        {doc("{\"id\": 1, \"nome\": \"a\", \"tipo\": \"b\", \"drops\": [{\"npc\": 1, \"monstro\": \"m\", \"nivel\": 1,"
             " \"chance\": \"1\"}], \"missoes\": [], \"baus\": [], \"outras_fontes\": [], \"fonte\": \"f\"}"),
         "invalid type: string"},
        {doc("{\"id\": 1, \"nome\": \"a\", \"tipo\": \"b\", \"drops\": [{\"npc\": 1, \"monstro\": \"m\", \"nivel\": 1,"
             " \"chance\": 1, \"instancia\": null}], \"missoes\": [], \"baus\": [], \"outras_fontes\": [],"
             " \"fonte\": \"f\"}"),
         "invalid type: null"},
        {doc("{\"id\": 1, \"nome\": \"a\", \"tipo\": \"b\", \"drops\": [], \"missoes\": [], \"baus\": [],"
             " \"fonte\": \"f\"}"),
         "missing field `outras_fontes`"},
        {doc(pet(1001)) + "\r\n}", "trailing characters"},
    };
    for (const auto& [text, description] : cases) {
        auto catalog = load_pet_catalog_text(text);
        ASSERT_FALSE(catalog.ok()) << text;
        EXPECT_EQ(catalog.error().rfind(invalid, 0), 0u) << catalog.error();
        EXPECT_NE(catalog.error().find(description), std::string::npos) << text << ": " << catalog.error();
    }
}

TEST(PetCatalog, IgnoredKeysMayHoldAnything) {
    // almas_por_nivel, almas_para_obter, a drop's spawns, a quest's tipo and a chest's origem may
    // hold any JSON type without failing.
    auto catalog = load_pet_catalog_text(
        "{\"almas_por_nivel\": null, \"mascotes\": [{\"id\": 1, \"nome\": \"a\", \"tipo\": \"b\","
        " \"almas_para_obter\": {\"x\": [1, 2]}, \"drops\": [{\"npc\": 1, \"monstro\": \"m\", \"nivel\": 1,"
        " \"chance\": 1, \"spawns\": \"muitos\"}], \"missoes\": [{\"nome\": \"q\", \"tipo\": null, \"nivel\": 1,"
        " \"onde\": \"o\"}], \"baus\": [{\"nome\": \"b\", \"chance\": 0.5, \"origem\": 7}], \"outras_fontes\": [],"
        " \"fonte\": \"f\"}]}");
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_EQ(catalog->mascotes.size(), 1u);
    ASSERT_EQ(catalog->mascotes[0].drops.size(), 1u);
    EXPECT_FALSE(catalog->mascotes[0].drops[0].instancia);
}

TEST(PetCatalog, TypeStatus) {
    // Six pets cover a qualifying attack bonus, a bonus with only a resistance, a type with only
    // an initial bonus, a type absent from tipos, and a lowercase type name.
    auto catalog = load_pet_catalog_text(doc(
        pet(1001, "Intelectual") + "," + pet(1002, "Natural") + "," + pet(1003, "Especial") + "," +
            pet(1004, "Desconhecido") + "," + pet(1005, "Feroz") + "," + pet(1006, "intelectual"),
        "{\"Intelectual\": " + type("{\"nivel\": 3, \"atributos\": [\"Acerto Crítico +2\", \"Poder +1\"]}") +
            ", \"Natural\": " + type("{\"nivel\": 3, \"atributos\": [\"Resistência a Acerto Crítico +2\", \"Vida\"]}") +
            ", \"Especial\": " + type("null", "{\"nivel\": 1, \"atributos\": [\"Poder +1\"]}") +
            ", \"Feroz\": " + type("{\"nivel\": 3, \"atributos\": [\"Vida +1\", \"Velocidade de Ataque +1\"]}") + "}"));
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    const auto& pets = catalog->mascotes;
    ASSERT_EQ(pets.size(), 6u);
    EXPECT_TRUE(pet_type_status(*catalog, pets[0]));
    EXPECT_FALSE(pet_type_status(*catalog, pets[1]));  // only a resistance
    EXPECT_FALSE(pet_type_status(*catalog, pets[2]));  // no highest bonus (the first one is not read)
    EXPECT_FALSE(pet_type_status(*catalog, pets[3]));  // unknown type
    EXPECT_TRUE(pet_type_status(*catalog, pets[4]));   // "Ataque"
    EXPECT_FALSE(pet_type_status(*catalog, pets[5]));  // type names match exactly
}

TEST(PetCatalog, ById) {
    // The ids are sparse, so lookups between and around them can be checked.
    auto catalog = load_pet_catalog_text(doc(pet(1001) + "," + pet(1005) + "," + pet(1299)));
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_NE(pet_by_id(*catalog, 1001), nullptr);
    EXPECT_EQ(pet_by_id(*catalog, 1001)->id, 1001u);
    ASSERT_NE(pet_by_id(*catalog, 1299), nullptr);
    EXPECT_EQ(pet_by_id(*catalog, 1299)->id, 1299u);
    EXPECT_EQ(pet_by_id(*catalog, 1003), nullptr);
    EXPECT_EQ(pet_by_id(*catalog, 1000), nullptr);
    EXPECT_EQ(pet_by_id(*catalog, 1300), nullptr);
    // An empty catalog finds nothing.
    EXPECT_EQ(pet_by_id(PetCatalog{}, 1001), nullptr);
}

}  // namespace
}  // namespace model
