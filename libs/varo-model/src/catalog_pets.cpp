/*
 * Parses the pet catalog document into a PetCatalog: a map of type names to their starting and
 * maximum bonuses, and a list of pets, each with drops, quests, chests, other sources and speeds.
 * Each read_* function gives read_struct a field table and a lambda that fills the field at index
 * i, so the switch cases must stay in the same order as that table. load_pet_catalog_text then
 * rejects any pet list whose ids do not strictly increase, and pet_by_id depends on that order for
 * its binary search. pet_type_status looks at a pet's type to tell whether its maximum bonus
 * raises an offensive attribute.
 */
#include "varo_model/catalog_pets.hpp"

#include <algorithm>
#include <array>

#include "catalog_json.hpp"
#include "embedded_documents.hpp"

namespace model {
namespace {

using namespace json;

Res<TypeBonus> read_bonus(JsonReader& in) {
    static constexpr JsonField fields[] = {{"nivel", FieldRule::Required}, {"atributos", FieldRule::Required}};
    return read_struct<TypeBonus>(in, "struct TypeBonus", fields, [](TypeBonus& b, std::size_t i, JsonReader& r) {
        // Index 0 is nivel, read as an 8-bit unsigned value; any other index is the list of
        // attribute texts.
        return i == 0 ? json_assign(b.nivel, r.read_u8()) : json_assign(b.atributos, read_text_list(r));
    });
}

// Both bonuses are Optional, so a type may have no bonus_maximo, and pet_type_status then reports
// no offensive status for it.
Res<TypeStatus> read_type(JsonReader& in) {
    static constexpr JsonField fields[] = {{"bonus_inicial", FieldRule::Optional},
                                           {"bonus_maximo", FieldRule::Optional},
                                           {"espacos_opcao", FieldRule::Required},
                                           {"custo_rolagem", FieldRule::Required}};
    return read_struct<TypeStatus>(in, "struct TypeStatus", fields, [](TypeStatus& t, std::size_t i, JsonReader& r) {
        switch (i) {
            case 0: return json_assign(t.bonus_inicial, read_bonus(r));
            case 1: return json_assign(t.bonus_maximo, read_bonus(r));
            case 2: return json_assign(t.espacos_opcao, r.read_string());
            default: return json_assign(t.custo_rolagem, r.read_string());
        }
    });
}

Res<Drop> read_drop(JsonReader& in) {
    static constexpr JsonField fields[] = {
        {"npc", FieldRule::Required},    {"monstro", FieldRule::Required}, {"nivel", FieldRule::Required},
        {"chance", FieldRule::Required}, {"subzona", FieldRule::Optional}, {"mapa", FieldRule::Optional},
        {"instancia", FieldRule::Defaulted},
    };
    // npc and nivel are read as 32-bit unsigned values and chance as a double; the default branch
    // covers index 6, instancia, the only Defaulted field.
    return read_struct<Drop>(in, "struct Drop", fields, [](Drop& d, std::size_t i, JsonReader& r) {
        switch (i) {
            case 0: return json_assign(d.npc, r.read_u32());
            case 1: return json_assign(d.monstro, r.read_string());
            case 2: return json_assign(d.nivel, r.read_u32());
            case 3: return json_assign(d.chance, r.read_f64());
            case 4: return json_assign(d.subzona, r.read_string());
            case 5: return json_assign(d.mapa, r.read_string());
            default: return json_assign(d.instancia, r.read_bool());
        }
    });
}

Res<Quest> read_quest(JsonReader& in) {
    static constexpr JsonField fields[] = {{"id", FieldRule::Defaulted},
                                           {"nome", FieldRule::Required},
                                           {"nivel", FieldRule::Required},
                                           {"onde", FieldRule::Required}};
    return read_struct<Quest>(in, "struct Quest", fields, [](Quest& q, std::size_t i, JsonReader& r) {
        switch (i) {
            case 0: return json_assign(q.id, r.read_u32());
            case 1: return json_assign(q.nome, r.read_string());
            case 2: return json_assign(q.nivel, r.read_u32());
            default: return json_assign(q.onde, r.read_string());
        }
    });
}

Res<Chest> read_chest(JsonReader& in) {
    static constexpr JsonField fields[] = {
        {"item", FieldRule::Defaulted}, {"nome", FieldRule::Required}, {"chance", FieldRule::Required}};
    return read_struct<Chest>(in, "struct Chest", fields, [](Chest& c, std::size_t i, JsonReader& r) {
        switch (i) {
            case 0: return json_assign(c.item, r.read_u32());
            case 1: return json_assign(c.nome, r.read_string());
            default: return json_assign(c.chance, r.read_f64());
        }
    });
}

Res<Speeds> read_speeds(JsonReader& in) {
    static constexpr JsonField fields[] = {
        {"andar", FieldRule::Required}, {"correr", FieldRule::Required}, {"planar", FieldRule::Required}};
    return read_struct<Speeds>(in, "struct Speeds", fields, [](Speeds& s, std::size_t i, JsonReader& r) {
        switch (i) {
            case 0: return json_assign(s.andar, r.read_u32());
            case 1: return json_assign(s.correr, r.read_u32());
            default: return json_assign(s.planar, r.read_u32());
        }
    });
}

Res<CatalogPet> read_pet(JsonReader& in) {
    static constexpr JsonField fields[] = {
        {"id", FieldRule::Required},      {"nome", FieldRule::Required},          {"tipo", FieldRule::Required},
        {"drops", FieldRule::Required},   {"missoes", FieldRule::Required},       {"baus", FieldRule::Required},
        {"outras_fontes", FieldRule::Required}, {"fonte", FieldRule::Required},   {"velocidades", FieldRule::Defaulted},
    };
    // The three source lists use read_drop, read_quest and read_chest through read_list, and
    // velocidades, the only Defaulted field, goes through read_speeds.
    return read_struct<CatalogPet>(in, "struct CatalogPet", fields, [](CatalogPet& p, std::size_t i, JsonReader& r) {
        switch (i) {
            case 0: return json_assign(p.id, r.read_u32());
            case 1: return json_assign(p.nome, r.read_string());
            case 2: return json_assign(p.tipo, r.read_string());
            case 3: return json_assign(p.drops, read_list<Drop>(r, read_drop));
            case 4: return json_assign(p.missoes, read_list<Quest>(r, read_quest));
            case 5: return json_assign(p.baus, read_list<Chest>(r, read_chest));
            case 6: return json_assign(p.outras_fontes, read_text_list(r));
            case 7: return json_assign(p.fonte, r.read_string());
            default: return json_assign(p.velocidades, read_speeds(r));
        }
    });
}

Res<PetCatalog> read_file(JsonReader& in) {
    // tipos is read as an object from type name to status rather than as a list; mascotes is the
    // pet list whose id order load_pet_catalog_text checks afterwards.
    static constexpr JsonField fields[] = {{"tipos", FieldRule::Defaulted}, {"mascotes", FieldRule::Required}};
    return read_struct<PetCatalog>(in, "struct File", fields, [](PetCatalog& c, std::size_t i, JsonReader& r) {
        if (i == 0) {
            // A map, not a record: a type named twice keeps the later entry.
            return support::read_map(r, [&](std::string name, JsonReader& t) {
                return json_assign(c.tipos[std::move(name)], read_type(t));
            });
        }
        return json_assign(c.mascotes, read_list<CatalogPet>(r, read_pet));
    });
}

}  // namespace

// Parses the text, then compares neighbouring pets: each id must be greater than the one before,
// so duplicates fail too. Ids 4, 9, 9 and ids 4, 9, 7 both fail at the third pet. An empty list or
// a one-pet list passes.
support::Result<PetCatalog, std::string> load_pet_catalog_text(std::string_view text) {
    auto catalog = read_document<PetCatalog>(text, "catálogo de mascotes embutido inválido: ", read_file);
    // A parse failure goes back unchanged, with the message that read_document built from the
    // given prefix.
    if (!catalog) return catalog;
    const auto& pets = catalog->mascotes;
    for (std::size_t i = 1; i < pets.size(); ++i) {
        if (pets[i].id <= pets[i - 1].id) return support::err(std::string("catálogo de mascotes fora de ordem de id"));
    }
    return catalog;
}

// Parses the compiled-in document again on each call, because nothing here keeps the result.
support::Result<PetCatalog, std::string> load_pet_catalog() { return load_pet_catalog_text(embedded::pets_document()); }

// True only when the pet's type is in tipos, has a bonus_maximo, and one of its attributes
// contains Acerto Crítico, Poder or Ataque but not Resistência. Matching is by substring, so Poder
// anywhere in an attribute text counts.
bool pet_type_status(const PetCatalog& catalog, const CatalogPet& pet) {
    auto type = catalog.tipos.find(pet.tipo);
    if (type == catalog.tipos.end() || !type->second.bonus_maximo) return false;
    for (const std::string& attribute : type->second.bonus_maximo->atributos) {
        // Checked before the offensive words, so a resistance attribute that also names an attack
        // never counts.
        if (attribute.find("Resistência") != std::string::npos) continue;
        if (attribute.find("Acerto Crítico") != std::string::npos || attribute.find("Poder") != std::string::npos ||
            attribute.find("Ataque") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Binary search over mascotes, which is valid because load_pet_catalog_text rejects lists that are
// out of id order. With ids 3, 7, 9, asking for 8 stops lower_bound at 9, the id check fails and
// nullptr is returned; asking for 7 returns the second pet.
const CatalogPet* pet_by_id(const PetCatalog& catalog, std::uint32_t id) {
    const auto& pets = catalog.mascotes;
    auto it = std::lower_bound(pets.begin(), pets.end(), id,
                               [](const CatalogPet& pet, std::uint32_t want) { return pet.id < want; });
    return it != pets.end() && it->id == id ? &*it : nullptr;
}

}  // namespace model
