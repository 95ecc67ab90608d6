/*
 * Turns class skill ids and class codes into class and faction names through two fixed tables. The
 * two tables list the classes in different orders, so an index into one is never valid in the
 * other.
 */
#include "varo_model/meter_classes.hpp"

#include <array>

namespace model {
namespace {

constexpr std::uint32_t first_code = 5;
constexpr std::uint32_t last_code = 36;

constexpr std::array<std::string_view, 8> classes_by_millions = {
    "Gladiador", "Templário", "Assassino", "Arqueiro", "Mago", "Espiritualista", "Clérigo", "Encantador"};

constexpr std::array<std::string_view, 8> classes_by_code = {
    "Gladiador", "Templário", "Arqueiro", "Assassino", "Espiritualista", "Mago", "Clérigo", "Encantador"};

constexpr bool valid_code(std::uint32_t code) { return code >= first_code && code <= last_code; }

}  // namespace

std::optional<std::string_view> class_by_skill(std::uint32_t skill) {
    if (!is_class_skill(skill)) return std::nullopt;
    // Example: skill 13,000,123 gives 13 − 11 = 2, "Assassino". The index is in range only for
    // quotients 11 to 18, which is_class_skill has to ensure.
    return classes_by_millions[skill / 1'000'000 - 11];
}

std::optional<std::string_view> class_by_code(std::uint32_t code) {
    if (!valid_code(code)) return std::nullopt;
    // Each class has four codes. Code 5 gives 0, "Gladiador"; 13 gives 8 / 4 = 2, "Arqueiro"; 36
    // gives 31 / 4 = 7, "Encantador".
    return classes_by_code[(code - first_code) / 4];
}

std::optional<std::string_view> faction_by_code(std::uint32_t code) {
    if (!valid_code(code)) return std::nullopt;
    // Within each group of four codes, the first two are Solari and the last two Umbrano. For
    // example, codes 5 and 6 give 0 and 1, so Solari; 7 and 8 give 2 and 3, so Umbrano.
    return ((code - first_code) & 2u) != 0 ? std::string_view("Umbrano") : std::string_view("Solari");
}

}  // namespace model
