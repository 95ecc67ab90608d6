// The skill catalog: skill id -> skill record (desktop application only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/result.hpp"

namespace model {

struct Skill {
    std::uint32_t id = 0;  // eight digits; a base id ends in 0000
    std::string nome;      // Portuguese skill name
    std::string classe;    // Portuguese name of the owning class
    std::string fonte;     // source page address
    bool operator==(const Skill&) const = default;
};

using SkillCatalog = std::unordered_map<std::uint32_t, Skill>;

// Parses a skill document. Later records replace earlier ones of the same id.
// Error: "catálogo de skills inválido: {}".
support::Result<SkillCatalog, std::string> load_skill_catalog(std::string_view text);

// The program's skill catalog, loaded once on first use (see npc_catalog).
const SkillCatalog& skill_catalog();

}  // namespace model
