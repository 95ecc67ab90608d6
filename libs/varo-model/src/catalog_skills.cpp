/*
 * Parses the skills document, an object whose single skills field lists entries of id, nome,
 * classe and fonte, and turns the list into a SkillCatalog through detail::index_by_id.
 * skill_catalog builds that catalog from the compiled-in document on its first call and returns
 * the same instance on every later call.
 */
#include "varo_model/catalog_skills.hpp"

#include <vector>

#include "catalog_index.hpp"
#include "catalog_json.hpp"
#include "catalog_once.hpp"
#include "embedded_documents.hpp"

namespace model {
namespace {

using namespace json;

Res<Skill> read_skill(JsonReader& in) {
    static constexpr JsonField fields[] = {{"id", FieldRule::Required},
                                           {"nome", FieldRule::Required},
                                           {"classe", FieldRule::Required},
                                           {"fonte", FieldRule::Required}};
    return read_struct<Skill>(in, "struct Skill", fields, [](Skill& skill, std::size_t i, JsonReader& r) {
        switch (i) {
            case 0: return json_assign(skill.id, r.read_u32());
            case 1: return json_assign(skill.nome, r.read_string());
            case 2: return json_assign(skill.classe, r.read_string());
            default: return json_assign(skill.fonte, r.read_string());
        }
    });
}

Res<std::vector<Skill>> read_file(JsonReader& in) {
    static constexpr JsonField fields[] = {{"skills", FieldRule::Required}};
    // With only one field the index is not needed; the lambda fills the whole vector from the
    // list.
    return read_struct<std::vector<Skill>>(in, "struct File", fields,
                                           [](std::vector<Skill>& skills, std::size_t, JsonReader& r) {
                                               return json_assign(skills, read_list<Skill>(r, read_skill));
                                           });
}

}  // namespace

support::Result<SkillCatalog, std::string> load_skill_catalog(std::string_view text) {
    auto file = read_document<std::vector<Skill>>(text, "catálogo de skills inválido: ", read_file);
    // The error is moved into a new result because the success type here is SkillCatalog, not the
    // parsed vector.
    if (!file) return support::err(std::move(file.error()));
    return detail::index_by_id(std::move(file).value());
}

const SkillCatalog& skill_catalog() {
    // A function-local static, so the document is parsed only on the first call, and the language
    // guards that initialization against concurrent first calls; the load result, failed or not,
    // goes through keep_or_empty with stderr.
    static const SkillCatalog* const catalog =
        detail::keep_or_empty(load_skill_catalog(embedded::skills_document()), stderr);
    return *catalog;
}

}  // namespace model
