/*
 * Checks load_npc_catalog on JSON text built in place. The tests cover every field being read,
 * optional fields being absent when missing or null, and a later record replacing an earlier one
 * with the same id. They also cover exact role names and a table of malformed documents, each of
 * which must fail with the fixed prefix and a matching description. Error texts are matched by
 * substring, so the wording around them may change.
 */
#include "varo_model/catalog_npcs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace model {
namespace {

// Every failure message must start with this text.
const std::string prefix = "catálogo de NPCs inválido: ";

// A monster document with the given records.
std::string doc(const std::string& records) {
    return "{\"fonte\": \"teste\", \"npcs\": [" + records + "]}";
}

// A minimal valid record; extra is spliced in before the closing brace, so it must begin with a
// comma.
std::string npc(const std::string& extra = "", std::uint32_t id = 2000925) {
    return "{\"id\": " + std::to_string(id) +
           ", \"nome\": \"Raflésia\", \"papel\": \"monstro\", \"nivel\": [10, 12], \"fonte\": \"f\"" + extra + "}";
}

TEST(NpcCatalog, ReadsEveryField) {
    // Region keys may come in any order, and an unknown key with nested content is ignored.
    auto catalog = load_npc_catalog(doc(
        "{\"id\": 2200240, \"nome\": \"Sentinela\", \"papel\": \"nomeado\", \"nivel\": [40, 41],"
        " \"classe\": \"Herói\", \"tipo\": \"Intelectual\", \"furia_s\": 480, \"masmorra\": \"Cripta\","
        " \"fonte\": \"https://x\", \"regioes\": [{\"regiao\": \"Ruínas\", \"mapa\": \"Valdoria\", \"spawns\": 3},"
        " {\"mapa\": \"Kelmarch\", \"spawns\": 0, \"regiao\": \"Desfiladeiro\", \"extra\": {\"a\": [1, null]}}]}"));
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_EQ(catalog->size(), 1u);
    const Npc want{2200240, "Sentinela", Papel::nomeado, {40, 41}, "Herói", "Intelectual", 480u, "Cripta",
                   "https://x", {{"Ruínas", "Valdoria", 3}, {"Desfiladeiro", "Kelmarch", 0}}};
    EXPECT_EQ(catalog->at(2200240), want);
    // find_npc returns a pointer into the catalog, and null for an id the catalog lacks.
    EXPECT_EQ(find_npc(*catalog, 2200240), &catalog->at(2200240));
    EXPECT_EQ(find_npc(*catalog, 2200241), nullptr);
}

TEST(NpcCatalog, OptionalFieldsMissingOrNullAreAbsent) {
    auto catalog = load_npc_catalog(
        doc(npc("", 1) + "," + npc(", \"classe\": null, \"tipo\": null, \"furia_s\": null, \"masmorra\": null", 2)));
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    for (std::uint32_t id : {1u, 2u}) {
        const Npc& n = catalog->at(id);
        EXPECT_FALSE(n.classe || n.tipo || n.furia_s || n.masmorra) << id;
        EXPECT_TRUE(n.regioes.empty()) << id;
    }
}

TEST(NpcCatalog, LaterRecordOfAnIdWins) {
    // Both records use id 2,000,925; only the second has a class, and that one must be kept.
    auto catalog = load_npc_catalog(doc(npc() + "," + npc(", \"classe\": \"Elite\"")));
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_EQ(catalog->size(), 1u);
    EXPECT_EQ(catalog->at(2000925).classe, "Elite");
}

TEST(NpcCatalog, RolesByText) {
    auto catalog = load_npc_catalog(doc(
        "{\"id\": 1, \"nome\": \"a\", \"papel\": \"chefe\", \"nivel\": [1, 1], \"fonte\": \"f\"},"
        "{\"id\": 2, \"nome\": \"b\", \"papel\": \"nomeado\", \"nivel\": [1, 1], \"fonte\": \"f\"},"
        "{\"id\": 3, \"nome\": \"c\", \"papel\": \"monstro\", \"nivel\": [1, 1], \"fonte\": \"f\"}"));
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    EXPECT_EQ(catalog->at(1).papel, Papel::chefe);
    EXPECT_EQ(catalog->at(2).papel, Papel::nomeado);
    EXPECT_EQ(catalog->at(3).papel, Papel::monstro);
    // Role text must match exactly: "Chefe" and "elite" fail in the table below.
    EXPECT_EQ(papel_text(Papel::nomeado), "nomeado");
}

struct BadCase {
    const char* what;
    std::string text;
    const char* description;  // expected inside the reader's description
};

TEST(NpcCatalog, FaultsFailTheWholeDocument) {
    const std::string base = "\"nome\": \"x\", \"papel\": \"monstro\", \"nivel\": [1, 2], \"fonte\": \"f\"";
    // Each case must fail, carry the prefix and contain its description; duplicate keys,
    // out-of-range numbers and text after the root all fail the whole document, not just one
    // record.
    const BadCase cases[] = {
        {"not JSON", "{\"npcs\": [", "EOF while parsing"},
        {"empty", "", "EOF while parsing"},
        {"whitespace only", " \r\n ", "EOF while parsing"},
        {"no npcs", "{\"fonte\": \"x\"}", "missing field `npcs`"},
        {"missing id", doc("{" + base + "}"), "missing field `id`"},
        {"missing fonte", doc("{\"id\": 1, \"nome\": \"x\", \"papel\": \"chefe\", \"nivel\": [1, 1]}"),
         "missing field `fonte`"},
        {"duplicate key", doc("{\"id\": 1, \"id\": 2, " + base + "}"), "duplicate field `id`"},
        {"capital role", doc("{\"id\": 1, \"nome\": \"x\", \"papel\": \"Chefe\", \"nivel\": [1, 1], \"fonte\": \"f\"}"),
         "unknown variant `Chefe`"},
        {"other role", doc("{\"id\": 1, \"nome\": \"x\", \"papel\": \"elite\", \"nivel\": [1, 1], \"fonte\": \"f\"}"),
         "`chefe`, `nomeado`"},
        {"one level", doc("{\"id\": 1, \"nome\": \"x\", \"papel\": \"chefe\", \"nivel\": [10], \"fonte\": \"f\"}"),
         "invalid length 1"},
        {"three levels",
         doc("{\"id\": 1, \"nome\": \"x\", \"papel\": \"chefe\", \"nivel\": [10, 20, 30], \"fonte\": \"f\"}"),
         "trailing characters"},
        {"level above u8",
         doc("{\"id\": 1, \"nome\": \"x\", \"papel\": \"chefe\", \"nivel\": [10, 300], \"fonte\": \"f\"}"),
         "invalid value: integer `300`, expected u8"},
        {"negative fury", doc("{\"id\": 1, " + base + ", \"furia_s\": -5}"), "integer `-5`"},
        {"fractional fury", doc("{\"id\": 1, " + base + ", \"furia_s\": 1.5}"), "floating point `1.5`"},
        {"id above u32", doc("{\"id\": 4294967296, " + base + "}"), "integer `4294967296`"},
        {"null regions", doc("{\"id\": 1, " + base + ", \"regioes\": null}"), "invalid type: null"},
        {"region without spawns", doc("{\"id\": 1, " + base + ", \"regioes\": [{\"regiao\": \"r\", \"mapa\": \"m\"}]}"),
         "missing field `spawns`"},
        {"name not text", doc("{\"id\": 1, \"nome\": 5, \"papel\": \"chefe\", \"nivel\": [1, 1], \"fonte\": \"f\"}"),
         "invalid type: integer `5`"},
        {"second root value", doc(npc()) + " {}", "trailing characters"},
        {"text after root", doc(npc()) + "\r\nx", "trailing characters"},
    };
    for (const BadCase& c : cases) {
        auto catalog = load_npc_catalog(c.text);
        ASSERT_FALSE(catalog.ok()) << c.what;
        EXPECT_EQ(catalog.error().rfind(prefix, 0), 0u) << c.what << ": " << catalog.error();
        EXPECT_NE(catalog.error().find(c.description), std::string::npos) << c.what << ": " << catalog.error();
    }
}

TEST(NpcCatalog, ErrorNamesLineAndColumn) {
    // Lines end in CR LF; the bad id sits on the third line, and the error must name that line.
    auto catalog = load_npc_catalog("{\r\n  \"npcs\": [\r\n    {\"id\": -1}\r\n  ]\r\n}\r\n");
    ASSERT_FALSE(catalog.ok());
    EXPECT_NE(catalog.error().find(" at line 3 column "), std::string::npos) << catalog.error();
}

TEST(NpcCatalog, TrailingWhitespaceIsFine) {
    // Whitespace after the root value, CR LF included, is accepted, unlike any other trailing
    // text.
    auto catalog = load_npc_catalog(doc(npc()) + " \r\n\t\r\n");
    ASSERT_TRUE(catalog.ok()) << catalog.error();
}

}  // namespace
}  // namespace model
