/*
 * Loads per-language name translations from an embedded JSON document. The document is first read
 * into maps keyed by key text. The keys are then parsed into numeric ids, and region names are
 * paired with the regions of the monster catalog's records. Each language loads once, on first
 * request, into a function-local static. Per-language flags record that a load has begun, so other
 * code can check this before waiting on the names.
 */
#include "varo_model/names_catalog.hpp"

#include <array>
#include <atomic>
#include <map>

#include "catalog_json.hpp"
#include "catalog_once.hpp"
#include "embedded_documents.hpp"
#include "names_state.hpp"
#include "support/numbers.hpp"

namespace model {
namespace {

using namespace json;

struct NpcNames {
    std::string nome;
    std::vector<std::string> regioes;
};

// The document as read; the id-keyed maps still have their key texts. They
// are ordered by key text so that a repeated key keeps the later value and
// the visiting order is stable.
struct File {
    std::map<std::string, NpcNames> npcs;
    std::map<std::string, PetNames> mascotes;
    std::map<std::string, std::string> skills;
    TextMap masmorras, mapas, termos, classes;
    TextKeyMap<TypeNames> tipos;
};

// Reads an object used as a map into `out`: a repeated key keeps the later value.
template <class Map, class F>
Res<void> read_into(JsonReader& in, Map& out, F&& read_value) {
    // out[key] creates the entry before the value is read, so when a key repeats, the later value
    // overwrites the earlier one.
    return support::read_map(in, [&](std::string key, JsonReader& r) -> Res<void> {
        return json_assign(out[std::move(key)], read_value(r));
    });
}

Res<std::string> read_string(JsonReader& in) { return in.read_string(); }

// A read error is passed on; a list that reads is wrapped as present.
Res<std::optional<std::vector<std::string>>> read_optional_list(JsonReader& in) {
    auto list = read_text_list(in);
    if (!list) return support::err(std::move(list.error()));
    return std::optional<std::vector<std::string>>(std::move(list).value());
}

Res<NpcNames> read_npc_names(JsonReader& in) {
    static constexpr JsonField fields[] = {{"nome", FieldRule::Required}, {"regioes", FieldRule::Defaulted}};
    // The index i follows the order of the fields array: 0 is nome, anything else is regioes.
    // Changing that order means changing the lambda to match.
    return read_struct<NpcNames>(in, "struct NpcNames", fields, [](NpcNames& n, std::size_t i, JsonReader& r) {
        return i == 0 ? json_assign(n.nome, r.read_string()) : json_assign(n.regioes, read_text_list(r));
    });
}

Res<DropNames> read_drop_names(JsonReader& in) {
    static constexpr JsonField fields[] = {
        {"monstro", FieldRule::Optional}, {"subzona", FieldRule::Optional}, {"mapa", FieldRule::Optional}};
    return read_struct<DropNames>(in, "struct DropNames", fields, [](DropNames& d, std::size_t i, JsonReader& r) {
        // Indexes 0, 1 and 2 pick monstro, subzona and mapa, in the order of the fields array.
        return json_assign(i == 0 ? d.monstro : i == 1 ? d.subzona : d.mapa, r.read_string());
    });
}

Res<ChestNames> read_chest_names(JsonReader& in) {
    static constexpr JsonField fields[] = {{"nome", FieldRule::Optional}, {"origem", FieldRule::Optional}};
    return read_struct<ChestNames>(in, "struct ChestNames", fields, [](ChestNames& c, std::size_t i, JsonReader& r) {
        return json_assign(i == 0 ? c.nome : c.origem, r.read_string());
    });
}

Res<QuestNames> read_quest_names(JsonReader& in) {
    static constexpr JsonField fields[] = {
        {"nome", FieldRule::Optional}, {"tipo", FieldRule::Optional}, {"onde", FieldRule::Optional}};
    return read_struct<QuestNames>(in, "struct QuestNames", fields, [](QuestNames& q, std::size_t i, JsonReader& r) {
        return json_assign(i == 0 ? q.nome : i == 1 ? q.tipo : q.onde, r.read_string());
    });
}

Res<PetNames> read_pet_names(JsonReader& in) {
    static constexpr JsonField fields[] = {{"nome", FieldRule::Required},
                                           {"drops", FieldRule::Defaulted},
                                           {"baus", FieldRule::Defaulted},
                                           {"missoes", FieldRule::Defaulted},
                                           {"outras_fontes", FieldRule::Optional}};
    // Indexes follow the fields array. The default case, index 4, reads outras_fontes.
    return read_struct<PetNames>(in, "struct PetNames", fields, [](PetNames& p, std::size_t i, JsonReader& r) {
        switch (i) {
            case 0: return json_assign(p.nome, r.read_string());
            case 1: return read_into(r, p.drops, read_drop_names);
            case 2: return read_into(r, p.baus, read_chest_names);
            case 3: return read_into(r, p.missoes, read_quest_names);
            default: return json_assign(p.outras_fontes, read_optional_list(r));
        }
    });
}

Res<TypeNames> read_type_names(JsonReader& in) {
    static constexpr JsonField fields[] = {{"nome", FieldRule::Required},
                                           {"bonus_inicial", FieldRule::Optional},
                                           {"bonus_maximo", FieldRule::Optional},
                                           {"espacos_opcao", FieldRule::Required},
                                           {"custo_rolagem", FieldRule::Required}};
    // Index 3 is espacos_opcao; the default case, index 4, is custo_rolagem.
    return read_struct<TypeNames>(in, "struct TypeNames", fields, [](TypeNames& t, std::size_t i, JsonReader& r) {
        switch (i) {
            case 0: return json_assign(t.nome, r.read_string());
            case 1: return json_assign(t.bonus_inicial, read_optional_list(r));
            case 2: return json_assign(t.bonus_maximo, read_optional_list(r));
            case 3: return json_assign(t.espacos_opcao, r.read_string());
            default: return json_assign(t.custo_rolagem, r.read_string());
        }
    });
}

Res<File> read_file(JsonReader& in) {
    // Every map may be missing (empty); null is refused by the map reader.
    static constexpr JsonField fields[] = {
        {"npcs", FieldRule::Defaulted},   {"masmorras", FieldRule::Defaulted}, {"mapas", FieldRule::Defaulted},
        {"termos", FieldRule::Defaulted}, {"mascotes", FieldRule::Defaulted},  {"tipos", FieldRule::Defaulted},
        {"skills", FieldRule::Defaulted}, {"classes", FieldRule::Defaulted},
    };
    // Cases 0 to 7 follow the fields array. The last one, classes, falls to the default case.
    return read_struct<File>(in, "struct File", fields, [](File& f, std::size_t i, JsonReader& r) {
        switch (i) {
            case 0: return read_into(r, f.npcs, read_npc_names);
            case 1: return read_into(r, f.masmorras, read_string);
            case 2: return read_into(r, f.mapas, read_string);
            case 3: return read_into(r, f.termos, read_string);
            case 4: return read_into(r, f.mascotes, read_pet_names);
            case 5: return read_into(r, f.tipos, read_type_names);
            case 6: return read_into(r, f.skills, read_string);
            default: return read_into(r, f.classes, read_string);
        }
    });
}

std::optional<std::uint32_t> parse_id(std::string_view text) {
    // A key that is not a number, or is above UINT32_MAX, gives no id.
    auto v = support::parse_unsigned(text, UINT32_MAX);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

}  // namespace

support::Result<Names, std::string> load_names(std::string_view text, const NpcCatalog& npcs) {
    // A document that does not read gives an error starting with the given prefix.
    auto file = read_document<File>(text, "nomes inválidos: ", read_file);
    if (!file) return support::err(std::move(file.error()));

    Names names;
    names.masmorras = std::move(file->masmorras);
    names.mapas = std::move(file->mapas);
    names.termos = std::move(file->termos);
    names.tipos = std::move(file->tipos);
    names.classes = std::move(file->classes);

    names.npcs.reserve(file->npcs.size());
    for (auto& [key, entry] : file->npcs) {
        auto id = parse_id(key);
        // One bad NPC key fails the whole load, not just that entry.
        if (!id) return support::err("nomes: NPC " + key);
        if (const Npc* npc = find_npc(npcs, *id)) {
            // Region i of the translation names region i of the catalog
            // record; the first translation of a region stays.
            const std::size_t n = std::min(npc->regioes.size(), entry.regioes.size());
            for (std::size_t i = 0; i < n; ++i) names.regioes.try_emplace(npc->regioes[i].regiao, entry.regioes[i]);
        }
        // If two key texts parse to the same id, the later text in key order wins, since the map
        // visits keys by text.
        names.npcs.insert_or_assign(*id, std::move(entry.nome));
    }
    names.mascotes.reserve(file->mascotes.size());
    for (auto& [key, entry] : file->mascotes) {
        auto id = parse_id(key);
        if (!id) return support::err("nomes: mascote " + key);
        names.mascotes.insert_or_assign(*id, std::move(entry));
    }
    names.skills.reserve(file->skills.size());
    for (auto& [key, entry] : file->skills) {
        auto id = parse_id(key);
        if (!id) return support::err("nomes: skill " + key);
        names.skills.insert_or_assign(*id, std::move(entry));
    }
    return names;
}

namespace {

// Indexed by Language, so languages are expected to run from 0 to 2. names_load_started checks
// that bound before reading a flag.
std::atomic<bool> names_started[3];

// The once-initialiser of one language: the monster catalog first (its own
// initialiser never waits for the names), then the document.
const Names* init_names(Language lang, std::string_view document, std::string_view code) {
    // The flag is set before the monster catalog is loaded, so it is already true while the load
    // is still under way.
    names_started[lang].store(true);
    const NpcCatalog& npcs = npc_catalog();
    return detail::keep_or_empty(load_names(document, npcs), stderr, code);
}

}  // namespace

const Names* names_for(Language lang) {
    if (lang == lang_en) {
        // A function-local static runs init_names only once, even when several threads call at the
        // same time. Later calls return the stored pointer.
        static const Names* const en = init_names(lang_en, embedded::names_en_document(), "en");
        return en;
    }
    if (lang == lang_es) {
        static const Names* const es = init_names(lang_es, embedded::names_es_document(), "es");
        return es;
    }
    // Only the en and es languages have names here; any other language gets null.
    return nullptr;
}

// Any lang of 3 or more is answered false without reading the array.
bool detail::names_load_started(Language lang) { return lang < 3 && names_started[lang].load(); }

}  // namespace model
