// The translated names: one record per language ("en", "es") with the English
// or Spanish texts of the catalogs, keyed by ids or by the Portuguese texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/result.hpp"
#include "varo_model/catalog_npcs.hpp"
#include "varo_model/language.hpp"
#include "varo_model/text_map.hpp"

namespace model {

struct DropNames {
    std::optional<std::string> monstro;
    std::optional<std::string> subzona;
    std::optional<std::string> mapa;
    bool operator==(const DropNames&) const = default;
};

struct ChestNames {
    std::optional<std::string> nome;
    std::optional<std::string> origem;
    bool operator==(const ChestNames&) const = default;
};

struct QuestNames {
    std::optional<std::string> nome;
    std::optional<std::string> tipo;
    std::optional<std::string> onde;
    bool operator==(const QuestNames&) const = default;
};

struct PetNames {
    std::string nome;
    std::unordered_map<std::string, DropNames> drops;    // by NPC id text
    std::unordered_map<std::string, ChestNames> baus;    // by item id text
    std::unordered_map<std::string, QuestNames> missoes; // by quest id text
    std::optional<std::vector<std::string>> outras_fontes;
    bool operator==(const PetNames&) const = default;
};

struct TypeNames {
    std::string nome;
    std::optional<std::vector<std::string>> bonus_inicial;
    std::optional<std::vector<std::string>> bonus_maximo;
    std::string espacos_opcao;
    std::string custo_rolagem;
    bool operator==(const TypeNames&) const = default;
};

using TextMap = TextKeyMap<std::string>;

struct Names {
    std::unordered_map<std::uint32_t, std::string> npcs;
    TextMap regioes;    // derived from "npcs" and the monster catalog
    TextMap masmorras;
    TextMap mapas;
    TextMap termos;
    std::unordered_map<std::uint32_t, PetNames> mascotes;
    TextKeyMap<TypeNames> tipos;
    std::unordered_map<std::uint32_t, std::string> skills;
    TextMap classes;
};

// Parses one names document, pairing its region names with the monster
// catalog's. Errors: "nomes inválidos: {}", "nomes: NPC {}",
// "nomes: mascote {}", "nomes: skill {}".
support::Result<Names, std::string> load_names(std::string_view text, const NpcCatalog& npcs);

// The names of language 1 ("en") or 2 ("es"), loaded once on first use (after
// the monster catalog); null for any other language, which never loads one.
const Names* names_for(Language lang);

}  // namespace model
