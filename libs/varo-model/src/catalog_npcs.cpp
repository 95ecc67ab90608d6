/*
 * Parses the embedded NPC catalog into an id-keyed map and answers lookups against it. read_file
 * expects an object with an "npcs" list, and each item goes through read_npc. read_npc reads each
 * field by its position in the field table and hands role and regions to read_papel and
 * read_region. load_npc_catalog wraps this in read_document, so any fault becomes one prefixed
 * message, and index_by_id lets a later record replace an earlier one of the same id. npc_catalog
 * loads the embedded document on its first call and keeps that result, or an empty catalog after
 * reporting the error to stderr.
 */
#include "varo_model/catalog_npcs.hpp"

#include <array>

#include "catalog_index.hpp"
#include "catalog_json.hpp"
#include "catalog_once.hpp"
#include "embedded_documents.hpp"

namespace model {
namespace {

using namespace json;

// The position of each name is its Papel value: read_papel casts the matched index, and papel_text
// indexes this array with the value.
constexpr std::array<std::string_view, 3> papel_names = {"chefe", "nomeado", "monstro"};

Res<Region> read_region(JsonReader& in) {
    static constexpr JsonField fields[] = {
        {"regiao", FieldRule::Required}, {"mapa", FieldRule::Required}, {"spawns", FieldRule::Required}};
    return read_struct<Region>(in, "struct Region", fields, [](Region& region, std::size_t i, JsonReader& r) {
        switch (i) {
            case 0: return json_assign(region.regiao, r.read_string());
            case 1: return json_assign(region.mapa, r.read_string());
            default: return json_assign(region.spawns, r.read_u32());
        }
    });
}

Res<Papel> read_papel(JsonReader& in) {
    auto index = in.read_unit_variant(papel_names);
    if (!index) return support::err(std::move(index.error()));
    return static_cast<Papel>(*index);
}

Res<Npc> read_npc(JsonReader& in) {
    // Each switch case number below is a position in this table, so adding or reordering fields
    // means reordering the cases too.
    static constexpr JsonField fields[] = {
        {"id", FieldRule::Required},       {"nome", FieldRule::Required},     {"papel", FieldRule::Required},
        {"nivel", FieldRule::Required},    {"classe", FieldRule::Optional},   {"tipo", FieldRule::Optional},
        {"furia_s", FieldRule::Optional},  {"masmorra", FieldRule::Optional}, {"fonte", FieldRule::Required},
        {"regioes", FieldRule::Defaulted},
    };
    return read_struct<Npc>(in, "struct Npc", fields, [](Npc& npc, std::size_t i, JsonReader& r) -> Res<void> {
        switch (i) {
            case 0: return json_assign(npc.id, r.read_u32());
            case 1: return json_assign(npc.nome, r.read_string());
            case 2: return json_assign(npc.papel, read_papel(r));
            // nivel must be an array of exactly two entries, each read as an unsigned 8-bit value.
            case 3:
                return support::read_fixed_array(r, 2, "an array of length 2", [&](std::size_t k, JsonReader& e) {
                    return json_assign(npc.nivel[k], e.read_u8());
                });
            case 4: return json_assign(npc.classe, r.read_string());
            case 5: return json_assign(npc.tipo, r.read_string());
            case 6: return json_assign(npc.furia_s, r.read_u32());
            case 7: return json_assign(npc.masmorra, r.read_string());
            case 8: return json_assign(npc.fonte, r.read_string());
            default: return json_assign(npc.regioes, read_list<Region>(r, read_region));
        }
    });
}

Res<std::vector<Npc>> read_file(JsonReader& in) {
    static constexpr JsonField fields[] = {{"npcs", FieldRule::Required}};
    return read_struct<std::vector<Npc>>(in, "struct File", fields, [](std::vector<Npc>& npcs, std::size_t, JsonReader& r) {
        return json_assign(npcs, read_list<Npc>(r, read_npc));
    });
}

}  // namespace

// Holds only for Papel values 0 to 2, the three names in papel_names.
std::string_view papel_text(Papel p) { return papel_names[static_cast<std::size_t>(p)]; }

support::Result<NpcCatalog, std::string> load_npc_catalog(std::string_view text) {
    auto file = read_document<std::vector<Npc>>(text, "catálogo de NPCs inválido: ", read_file);
    if (!file) return support::err(std::move(file.error()));
    return detail::index_by_id(std::move(file).value());
}

const NpcCatalog& npc_catalog() {
    static const NpcCatalog* const catalog =
        detail::keep_or_empty(load_npc_catalog(embedded::npcs_document()), stderr);
    return *catalog;
}

// Returns a pointer into the catalog's map, or null when the id is absent.
const Npc* find_npc(const NpcCatalog& catalog, std::uint32_t id) {
    auto it = catalog.find(id);
    return it == catalog.end() ? nullptr : &it->second;
}

}  // namespace model
