/*
 * Checks load_skill_catalog on inline JSON. Records under "skills" are keyed by id, and a repeated
 * id keeps the later record. Unknown fields such as "x" are ignored, and every rejected document
 * gives an error that begins with the skills prefix.
 */
#include "varo_model/catalog_skills.hpp"

#include <gtest/gtest.h>

namespace model {
namespace {

TEST(SkillCatalog, ReadsRecordsAndLaterIdWins) {
    auto catalog = load_skill_catalog(
        "{\"gerado_em\": \"2026-12-14\", \"skills\": ["
        "{\"id\": 15010000, \"nome\": \"Bola de Fogo\", \"classe\": \"Mago\", \"fonte\": \"a\"},"
        "{\"id\": 16010000, \"nome\": \"Chicote\", \"classe\": \"Espiritualista\", \"fonte\": \"b\", \"x\": [1]},"
        "{\"id\": 15010000, \"nome\": \"Bola de Fogo II\", \"classe\": \"Mago\", \"fonte\": \"c\"}]}");
    ASSERT_TRUE(catalog.ok()) << catalog.error();
    ASSERT_EQ(catalog->size(), 2u);
    // Id 15010000 appears twice, so the map holds two entries and the third record replaces the
    // first, which is why the name ends in II.
    EXPECT_EQ(catalog->at(15010000), (Skill{15010000, "Bola de Fogo II", "Mago", "c"}));
    EXPECT_EQ(catalog->at(16010000), (Skill{16010000, "Chicote", "Espiritualista", "b"}));
}

TEST(SkillCatalog, FaultsCarryTheSkillPrefix) {
    // The four rejected documents are one with no "skills" key, a record without "fonte", a null
    // "skills" and trailing text after the root object.
    for (const char* text : {"{}", "{\"skills\": [{\"id\": 1, \"nome\": \"a\", \"classe\": \"b\"}]}",
                             "{\"skills\": null}", "{\"skills\": []} []"}) {
        auto catalog = load_skill_catalog(text);
        ASSERT_FALSE(catalog.ok()) << text;
        EXPECT_EQ(catalog.error().rfind("catálogo de skills inválido: ", 0), 0u) << catalog.error();
    }
}

}  // namespace
}  // namespace model
