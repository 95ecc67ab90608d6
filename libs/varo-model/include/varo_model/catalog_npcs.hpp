// The monster catalog: what a spawned template id stands for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/result.hpp"

namespace model {

// A monster's role.
enum class Papel : std::uint8_t {
    chefe = 0,    // boss
    nomeado = 1,  // named monster
    monstro = 2,  // ordinary monster
};

// The document's text of a role ("chefe", "nomeado", "monstro").
std::string_view papel_text(Papel p);

// One place where a monster spawns.
struct Region {
    std::string regiao;       // Portuguese region name
    std::string mapa;         // Portuguese map name (a world's "mapa")
    std::uint32_t spawns = 0; // spawn points of the monster in the region
    bool operator==(const Region&) const = default;
};

// One monster template.
struct Npc {
    std::uint32_t id = 0;
    std::string nome;
    Papel papel = Papel::monstro;
    std::array<std::uint8_t, 2> nivel{};  // lowest, highest level
    std::optional<std::string> classe;    // rank: "Normal", "Herói", "Elite"
    std::optional<std::string> tipo;      // one of the pet types
    std::optional<std::uint32_t> furia_s; // fury time in seconds
    std::optional<std::string> masmorra;  // dungeon name; marks a dungeon monster
    std::string fonte;                    // source page address
    std::vector<Region> regioes;
    bool operator==(const Npc&) const = default;
};

// Template id -> monster.
using NpcCatalog = std::unordered_map<std::uint32_t, Npc>;

// Parses a monster document. Later records replace earlier ones of the same
// id. Error: "catálogo de NPCs inválido: {}" with the reader's description.
support::Result<NpcCatalog, std::string> load_npc_catalog(std::string_view text);

// The program's monster catalog, parsed from the embedded document by the
// first caller on any thread (others wait). A document that does not load is
// reported once on standard error and leaves the catalog empty for the run.
const NpcCatalog& npc_catalog();

// The monster of a template id, or null.
const Npc* find_npc(const NpcCatalog& catalog, std::uint32_t id);

}  // namespace model
