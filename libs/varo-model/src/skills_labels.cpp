/*
 * Turns a skill id into a display label, which carries the source and id of the catalog entry used
 * when there is one. skill_label tries the catalog by exact id, then by the id's base, then names
 * a later stage after an earlier stage's skill, and last falls back to fixed texts for evasion and
 * divine stone ids. summon_label handles skills used by summoned spirits. It finds the summoning
 * skill from the spirit's template and names entry and joint-attack skills after it; otherwise it
 * defers to skill_label or to a generic word. Every fixed text comes in three languages, picked by
 * text().
 */
#include "varo_model/skills_labels.hpp"

#include <array>
#include <string_view>

#include "text_fill.hpp"
#include "varo_model/names_lookup.hpp"

namespace model {
namespace {

using detail::fill;

// Fixed texts by language: 0 pt-BR, 1 en, 2 es.
using Texts = std::array<std::string_view, 3>;
// Placeholders are filled with the earlier stage's name first, then the stage number.
constexpr Texts stage_label = {"{} ({}ª etapa)", "{} (stage {})", "{} ({}.ª etapa)"};
constexpr Texts evasion_cancel = {"Esquiva (interrompe habilidade)", "Evasion (skill cancel)",
                                  "Esquiva (interrumpe habilidad)"};
constexpr Texts evasion = {"Esquiva", "Evasion", "Esquiva"};
constexpr Texts tharos_command = {"Comando de Tharos (Pedra Divina)", "Tharos's Command (Divine Stone)",
                                  "Mando de Tharos (Piedra Divina)"};
constexpr Texts divine_stone = {"Pedra Divina (efeito)", "Divine Stone (effect)", "Piedra Divina (efecto)"};
constexpr std::string_view summon_word_label = "{}: {}";
constexpr Texts summon_entry = {"entrada", "entry", "entrada"};
constexpr Texts summon_skill = {"habilidade", "skill", "habilidad"};
constexpr Texts summon_attack = {"ataque", "attack", "ataque"};
constexpr std::string_view joint_attack_label = "{} ({})";

// Any language value other than 1 and 2 reads the Portuguese column.
std::string_view text(const Texts& texts, Language lang) {
    return texts[lang == lang_en ? 1 : lang == lang_es ? 2 : 0];
}

// Drops the last four digits, so 16,107,123 gives 16,100,000; lookups fall back to this base when
// the exact id is missing.
constexpr std::uint32_t base_of(std::uint32_t skill) { return skill / 10000 * 10000; }

const Skill* find(const SkillCatalog& catalog, std::uint32_t id) {
    auto it = catalog.find(id);
    return it == catalog.end() ? nullptr : &it->second;
}

// The label carries the source and id of the entry that was found, which may be the base or an
// earlier stage rather than the id asked for.
SkillLabel label_from(const Skill& skill, std::string name) {
    return SkillLabel{std::move(name), skill.fonte, skill.id};
}

// Fixed texts have no catalog entry, so their source and id stay empty.
SkillLabel fixed(const Texts& texts, Language lang) {
    return SkillLabel{std::string(text(texts, lang)), std::nullopt, std::nullopt};
}

// Summoned spirits: templates 2,920,100 to 2,920,199 in five groups of twenty,
// each with the skill that summons it.
constexpr std::uint32_t summon_first = 2'920'100;
constexpr std::uint32_t summon_last = 2'920'199;
// Indexed by (template - 2,920,100) / 20, so template 2,920,145 gives 45 / 20 = 2, the third
// entry.
constexpr std::array<std::uint32_t, 5> summoning_skill = {16'100'000, 16'110'000, 16'120'000, 16'130'000,
                                                          16'250'000};
constexpr std::uint32_t summon_entry_skill = 16'107'000;

// Skills a spirit casts together with its summoner.
struct JointAttack {
    std::uint32_t first, last, linked;
};
// Ranges are inclusive and do not overlap; two of them link to the same skill.
constexpr std::array<JointAttack, 3> joint_attacks = {{
    {16'001'100, 16'001'199, 16'140'000},
    {16'001'300, 16'001'399, 16'240'000},
    {16'001'600, 16'001'699, 16'240'000},
}};

}  // namespace

std::optional<SkillLabel> skill_label(const SkillCatalog& catalog, std::uint32_t skill, Language lang) {
    // With an empty catalog every lookup is skipped, so only the fixed evasion and divine stone
    // texts can come back.
    if (!catalog.empty()) {
        const Skill* hit = find(catalog, skill);
        if (!hit) hit = find(catalog, base_of(skill));
        if (hit) return label_from(*hit, skill_name(lang, hit->id, hit->nome));
    }
    if (skill >= 11'000'000 && skill <= 18'999'999) {
        // For 14,030,500 this gives class 14 and stage 3.
        const std::uint32_t cls = skill / 1'000'000;
        const std::uint32_t stage = skill / 10'000 % 100;
        if (stage >= 2 && stage <= 4 && !catalog.empty()) {
            // Stages 2 and 3 search back to stage 1, stage 4 only to stage 2; lowest is never 0,
            // so the unsigned countdown cannot wrap.
            const std::uint32_t lowest = stage > 3 ? stage - 2 : 1;
            for (std::uint32_t earlier = stage - 1; earlier >= lowest; --earlier) {
                if (const Skill* hit = find(catalog, cls * 1'000'000 + earlier * 10'000)) {
                    // Counts from the stage found: skill 14,030,500 matching 14,020,000 is
                    // labelled 2, and matching 14,010,000 is labelled 3.
                    const std::string number = std::to_string(stage - earlier + 1);
                    return label_from(*hit, fill(text(stage_label, lang),
                                                 {skill_name(lang, hit->id, hit->nome), number}));
                }
            }
        }
        // Reached only when no earlier stage matched; these remainders have stage 0, so the stage
        // search never applies to them.
        if (skill % 1'000'000 == 100) return fixed(evasion_cancel, lang);
        if (skill % 1'000'000 == 101) return fixed(evasion, lang);
    }
    // Checked before the range below, which also contains this id.
    if (skill == 3'000'018) return fixed(tharos_command, lang);
    if (skill >= 3'000'000 && skill <= 3'009'999) return fixed(divine_stone, lang);
    return std::nullopt;
}

std::optional<SkillLabel> summon_label(const SkillCatalog& catalog, std::uint32_t skill,
                                       std::uint32_t summon_template, Language lang) {
    // A template outside the hundred summon ids, or an empty catalog, gives no label at all.
    if (summon_template < summon_first || summon_template > summon_last || catalog.empty()) return std::nullopt;
    const Skill* linked = find(catalog, summoning_skill[(summon_template - summon_first) / 20]);
    if (!linked) return std::nullopt;

    std::string spirit = skill_name(lang, linked->id, linked->nome);
    // Keeps only the text after the first ": " of the summoning skill's name; a name without one
    // is kept whole.
    if (auto colon = spirit.find(": "); colon != std::string::npos) spirit.erase(0, colon + 2);

    if (skill == summon_entry_skill) {
        return label_from(*linked, fill(summon_word_label, {spirit, text(summon_entry, lang)}));
    }
    // A range whose linked skill is missing from the catalog is passed over, and the search goes
    // on.
    for (const JointAttack& joint : joint_attacks) {
        if (skill < joint.first || skill > joint.last) continue;
        if (const Skill* attack = find(catalog, joint.linked)) {
            return label_from(*attack, fill(joint_attack_label, {skill_name(lang, attack->id, attack->nome), spirit}));
        }
    }
    // A skill in the summoning skill's own 10,000 block is labelled with the spirit name alone.
    if (base_of(skill) == linked->id) return label_from(*linked, std::move(spirit));
    if (auto label = skill_label(catalog, skill, lang)) return label;
    // Ids from 2,000,000 up read as a skill and lower ids as an attack, each prefixed with the
    // spirit name.
    const Texts& word = skill >= 2'000'000 ? summon_skill : summon_attack;
    return label_from(*linked, fill(summon_word_label, {spirit, text(word, lang)}));
}

}  // namespace model
