// The eight character classes and the two factions as the game numbers them.
// A skill id from 11,000,000 to 18,999,999 names its caster's class by its
// millions; a character's class code (5 to 36) names the class and the
// faction in a different order. The texts are the Portuguese class names,
// which are also what the models compare and store.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace model {

inline constexpr std::uint32_t class_skill_first = 11'000'000;
inline constexpr std::uint32_t class_skill_last = 18'999'999;

// Whether a skill id carries its caster's class in its millions.
constexpr bool is_class_skill(std::uint32_t skill) {
    return skill >= class_skill_first && skill <= class_skill_last;
}

// The class of a skill id's millions: 11 "Gladiador", 12 "Templário",
// 13 "Assassino", 14 "Arqueiro", 15 "Mago", 16 "Espiritualista",
// 17 "Clérigo", 18 "Encantador"; none outside 11,000,000..18,999,999.
std::optional<std::string_view> class_by_skill(std::uint32_t skill);

// The class of a class code from 5 to 36, by (code - 5) / 4: "Gladiador",
// "Templário", "Arqueiro", "Assassino", "Espiritualista", "Mago", "Clérigo",
// "Encantador"; none outside 5..36.
std::optional<std::string_view> class_by_code(std::uint32_t code);

// "Umbrano" when (code - 5) has the value 2 set, else "Solari"; none outside
// 5..36.
std::optional<std::string_view> faction_by_code(std::uint32_t code);

}  // namespace model
