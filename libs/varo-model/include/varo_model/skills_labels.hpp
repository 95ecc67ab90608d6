// What the user interface shows for the skill id of a damage row: a display
// name, the source page and the skill whose icon to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "varo_model/catalog_skills.hpp"
#include "varo_model/language.hpp"

namespace model {

struct SkillLabel {
    std::string name;                   // display name in the requested language
    std::optional<std::string> source;  // "fonte" of the skill the label was made from
    std::optional<std::uint32_t> icon;  // id of that skill
    bool operator==(const SkillLabel&) const = default;
};

// The label of a skill id: the catalog skill (exact or base id), an earlier
// stage of a chained attack, or one of the fixed names (evasions, divine
// stone effects); nothing when none applies.
std::optional<SkillLabel> skill_label(const SkillCatalog& catalog, std::uint32_t skill, Language lang);

// The label of a skill cast by a summoned spirit of the given template
// (2,920,100 to 2,920,199); nothing for other templates or when the group's
// summoning skill is not in the catalog.
std::optional<SkillLabel> summon_label(const SkillCatalog& catalog, std::uint32_t skill,
                                       std::uint32_t summon_template, Language lang);

}  // namespace model
