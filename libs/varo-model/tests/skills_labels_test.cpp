#include "varo_model/skills_labels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace model {
namespace {

Skill skill(std::uint32_t id, const char* nome, const char* classe) {
    return Skill{id, nome, classe, "https://korvanix.invalid/skill/" + std::to_string(id)};
}

// The skills of the sample data that the rules below touch; the English and
// Spanish names come from the embedded names documents.
SkillCatalog sample_catalog(std::initializer_list<std::uint32_t> without = {}) {
    SkillCatalog catalog;
    for (Skill s : {skill(11020000, "Investida Feroz", "Gladiador"), skill(12010000, "Lâmina Sagrada", "Templário"),
                    skill(14020000, "Flecha Dupla", "Arqueiro"), skill(14030000, "Flecha Tripla", "Arqueiro"),
                    skill(16010000, "Chicote Espiritual", "Espiritualista"),
                    skill(16100000, "Invocação: Espírito do Fogo", "Espiritualista"),
                    skill(16110000, "Invocação: Espírito da Água", "Espiritualista"),
                    skill(16120000, "Invocação: Espírito do Vento", "Espiritualista"),
                    skill(16130000, "Invocação Terrestre", "Espiritualista"),
                    skill(16140000, "Ataque em Conjunto", "Espiritualista")}) {
        if (std::find(without.begin(), without.end(), s.id) == without.end()) catalog.emplace(s.id, s);
    }
    return catalog;
}

SkillLabel from(std::uint32_t icon, std::string name) {
    return SkillLabel{std::move(name), "https://korvanix.invalid/skill/" + std::to_string(icon), icon};
}

SkillLabel fixed(std::string name) { return SkillLabel{std::move(name), std::nullopt, std::nullopt}; }

struct LabelCase {
    std::uint32_t skill;
    Language lang;
    std::optional<SkillLabel> want;
};

TEST(SkillLabel, RulesInOrder) {
    const SkillCatalog catalog = sample_catalog();
    const LabelCase cases[] = {
        // Exact id, then the base id of a per-level variant.
        {12010000, 0, from(12010000, "Lâmina Sagrada")},
        {11020005, 0, from(11020000, "Investida Feroz")},
        {11020005, 1, from(11020000, "Fierce Charge")},
        {11020005, 2, from(11020000, "Embestida Feroz")},
        // Stages of a chained attack: the nearest earlier stage that exists.
        {12020000, 0, from(12010000, "Lâmina Sagrada (2ª etapa)")},
        {12030000, 0, from(12010000, "Lâmina Sagrada (3ª etapa)")},
        {12030000, 1, from(12010000, "Holy Blade (stage 3)")},
        {12030000, 2, from(12010000, "Hoja Sagrada (3.ª etapa)")},
        {12030007, 0, from(12010000, "Lâmina Sagrada (3ª etapa)")},
        {14040000, 1, from(14030000, "Triple Arrow (stage 2)")},
        // Stage 4 looks back two stages only; stage 5 not at all.
        {12040000, 0, std::nullopt},
        {12050000, 0, std::nullopt},
        // Evasions of any class skill range whose id and base are unknown.
        {13000100, 1, fixed("Evasion (skill cancel)")},
        {13000100, 0, fixed("Esquiva (interrompe habilidade)")},
        {13000100, 2, fixed("Esquiva (interrumpe habilidad)")},
        {13000101, 2, fixed("Esquiva")},
        {13000101, 1, fixed("Evasion")},
        {19000100, 1, std::nullopt},
        // Divine stones: the command first, then the whole range.
        {3000018, 0, fixed("Comando de Tharos (Pedra Divina)")},
        {3000018, 1, fixed("Tharos's Command (Divine Stone)")},
        {3000018, 2, fixed("Mando de Tharos (Piedra Divina)")},
        {3000000, 2, fixed("Piedra Divina (efecto)")},
        {3009999, 0, fixed("Pedra Divina (efeito)")},
        {3009999, 1, fixed("Divine Stone (effect)")},
        {3010000, 0, std::nullopt},
        {2999999, 0, std::nullopt},
    };
    for (const LabelCase& c : cases) {
        EXPECT_EQ(skill_label(catalog, c.skill, c.lang), c.want) << c.skill << " in language " << int(c.lang);
    }
}

TEST(SkillLabel, EarlierStageFallsBackTwoSteps) {
    const SkillCatalog catalog = sample_catalog({14030000});
    EXPECT_EQ(skill_label(catalog, 14040000, 0), from(14020000, "Flecha Dupla (3ª etapa)"));
    EXPECT_EQ(skill_label(catalog, 14030000, 0), from(14020000, "Flecha Dupla (2ª etapa)"));
}

TEST(SkillLabel, EmptyCatalogGivesOnlyTheFixedNames) {
    const SkillCatalog empty;
    EXPECT_EQ(skill_label(empty, 3000018, 0), fixed("Comando de Tharos (Pedra Divina)"));
    EXPECT_EQ(skill_label(empty, 3000500, 1), fixed("Divine Stone (effect)"));
    EXPECT_EQ(skill_label(empty, 15000100, 1), fixed("Evasion (skill cancel)"));
    EXPECT_EQ(skill_label(empty, 12030000, 0), std::nullopt);
    EXPECT_EQ(skill_label(empty, 12010000, 0), std::nullopt);
}

struct SummonCase {
    std::uint32_t skill;
    std::uint32_t summon;
    Language lang;
    std::optional<SkillLabel> want;
};

TEST(SummonLabel, RulesInOrder) {
    const SkillCatalog catalog = sample_catalog();
    const SummonCase cases[] = {
        // Outside the summon templates.
        {16110000, 2920099, 0, std::nullopt},
        {16110000, 2920200, 0, std::nullopt},
        // The group's own summoning skill: the spirit name, after ": ".
        {16110000, 2920130, 0, from(16110000, "Espírito da Água")},
        {16110000, 2920139, 1, from(16110000, "Water Spirit")},
        {16110000, 2920120, 2, from(16110000, "Espíritu del Agua")},
        {16100003, 2920100, 0, from(16100000, "Espírito do Fogo")},
        // A summoning name without ": " is the spirit name as a whole: in
        // English only for the wind spirit, in every language for the earth.
        {16120000, 2920150, 1, from(16120000, "Wind Spirit")},
        {16120000, 2920150, 0, from(16120000, "Espírito do Vento")},
        {16130000, 2920179, 0, from(16130000, "Invocação Terrestre")},
        // The group whose summoning skill is not in the catalog.
        {16250000, 2920185, 0, std::nullopt},
        // The entry skill.
        {16107000, 2920100, 1, from(16100000, "Fire Spirit: entry")},
        {16107000, 2920100, 0, from(16100000, "Espírito do Fogo: entrada")},
        {16107000, 2920119, 2, from(16100000, "Espíritu del Fuego: entrada")},
        // Joint attacks: linked skill present, or on to the later rules.
        {16001150, 2920100, 0, from(16140000, "Ataque em Conjunto (Espírito do Fogo)")},
        {16001100, 2920110, 1, from(16140000, "Joint Strike (Fire Spirit)")},
        {16001350, 2920100, 0, from(16100000, "Espírito do Fogo: habilidade")},
        {16001699, 2920140, 2, from(16120000, "Espíritu del Viento: habilidad")},
        // A skill that skill_label knows.
        {16010000, 2920100, 1, from(16010000, "Spirit Lash")},
        {3000018, 2920100, 0, fixed("Comando de Tharos (Pedra Divina)")},
        // Anything else: the spirit name with a word.
        {1500000, 2920100, 0, from(16100000, "Espírito do Fogo: ataque")},
        {1500000, 2920100, 1, from(16100000, "Fire Spirit: attack")},
        {1999999, 2920100, 2, from(16100000, "Espíritu del Fuego: ataque")},
        {2000000, 2920100, 0, from(16100000, "Espírito do Fogo: habilidade")},
        {2500000, 2920100, 1, from(16100000, "Fire Spirit: skill")},
        {2500000, 2920100, 2, from(16100000, "Espíritu del Fuego: habilidad")},
    };
    for (const SummonCase& c : cases) {
        EXPECT_EQ(summon_label(catalog, c.skill, c.summon, c.lang), c.want)
            << c.skill << " of summon " << c.summon << " in language " << int(c.lang);
    }
}

TEST(SummonLabel, NothingWithoutCatalog) {
    const SkillCatalog empty;
    EXPECT_EQ(summon_label(empty, 16110000, 2920130, 0), std::nullopt);
    EXPECT_EQ(summon_label(empty, 1500000, 2920130, 0), std::nullopt);
}

}  // namespace
}  // namespace model
