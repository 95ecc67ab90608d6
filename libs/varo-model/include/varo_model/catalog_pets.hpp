// The pet catalog: every collectible pet with the ways to obtain it, and the
// pet types with their bonuses. Unlike the other catalogs it is loaded once by
// each program's start-up, which keeps the catalog or the error text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace model {

struct TypeBonus {
    std::uint8_t nivel = 0;               // pet level at which the bonus holds
    std::vector<std::string> atributos;   // e.g. "Poder +1"
    bool operator==(const TypeBonus&) const = default;
};

struct TypeStatus {
    std::optional<TypeBonus> bonus_inicial;
    std::optional<TypeBonus> bonus_maximo;
    std::string espacos_opcao;
    std::string custo_rolagem;
    bool operator==(const TypeStatus&) const = default;
};

// A monster that drops the pet.
struct Drop {
    std::uint32_t npc = 0;     // template id (monster and spawn catalogs)
    std::string monstro;
    std::uint32_t nivel = 0;
    double chance = 0;
    std::optional<std::string> subzona;
    std::optional<std::string> mapa;
    bool instancia = false;
    bool operator==(const Drop&) const = default;
};

struct Quest {
    std::uint32_t id = 0;
    std::string nome;
    std::uint32_t nivel = 0;
    std::string onde;
    bool operator==(const Quest&) const = default;
};

struct Chest {
    std::uint32_t item = 0;
    std::string nome;
    double chance = 0;
    bool operator==(const Chest&) const = default;
};

struct Speeds {
    std::uint32_t andar = 0;
    std::uint32_t correr = 0;
    std::uint32_t planar = 0;
    bool operator==(const Speeds&) const = default;
};

struct CatalogPet {
    std::uint32_t id = 0;
    std::string nome;
    std::string tipo;  // meant as a key of PetCatalog::tipos (not checked)
    std::vector<Drop> drops;
    std::vector<Quest> missoes;
    std::vector<Chest> baus;
    std::vector<std::string> outras_fontes;
    std::string fonte;
    Speeds velocidades;
    bool operator==(const CatalogPet&) const = default;
};

struct PetCatalog {
    std::map<std::string, TypeStatus> tipos;  // by type name, byte order
    std::vector<CatalogPet> mascotes;         // strictly ascending id
};

// Parses the embedded pet document. Prints nothing and keeps no state.
// Errors: "catálogo de mascotes embutido inválido: {}" and
// "catálogo de mascotes fora de ordem de id".
support::Result<PetCatalog, std::string> load_pet_catalog();

// The same for a given document text.
support::Result<PetCatalog, std::string> load_pet_catalog_text(std::string_view text);

// Whether the highest bonus of the pet's type carries critical hit, power or
// attack (attributes about resistance do not count).
bool pet_type_status(const PetCatalog& catalog, const CatalogPet& pet);

// The pet with that id, or null (binary search).
const CatalogPet* pet_by_id(const PetCatalog& catalog, std::uint32_t id);

}  // namespace model
