/*
 * Translates game names into a chosen language, with the Portuguese text as the fallback. Id-keyed
 * names (NPCs, skills, pets) and text-keyed names (maps, regions, dungeons, terms, classes) all
 * start from names_for, which returns null for a language without a names table. translate picks
 * one map of that table through a member pointer and probes it once. faction_name and effect_label
 * use fixed texts, and effect_label translates only its class part.
 */
#include "varo_model/names_lookup.hpp"

#include <array>

#include "text_fill.hpp"
#include "varo_model/names_catalog.hpp"

namespace model {
namespace {

// One hash probe in a map of the language's names; the Portuguese text when
// the language has no names or the key is missing. A stored empty text is a
// translation like any other.
template <class Map, class Key>
std::string lookup(const Map& map, const Key& key, std::string_view pt) {
    auto it = map.find(key);
    return it == map.end() ? std::string(pt) : std::string(it->second);
}

// Field is a pointer to a Names member, so one body serves every id-keyed and text-keyed map.
template <class Field, class Key>
std::string translate(Language lang, Field field, const Key& key, std::string_view pt) {
    const Names* names = names_for(lang);
    if (!names) return std::string(pt);
    return lookup(names->*field, key, pt);
}

// Text-keyed maps are keyed by the Portuguese text itself, so pt is both the key and the fallback.
std::string translate_text(Language lang, TextMap Names::*field, std::string_view pt) {
    return translate(lang, field, pt, pt);
}

}  // namespace

std::string npc_name(Language lang, std::uint32_t id, std::string_view pt) {
    return translate(lang, &Names::npcs, id, pt);
}

// A pet entry holds more than a text, so the generic lookup does not fit; only the nome of a found
// entry is returned.
std::string pet_name(Language lang, std::uint32_t id, std::string_view pt) {
    const Names* names = names_for(lang);
    if (!names) return std::string(pt);
    auto it = names->mascotes.find(id);
    return it == names->mascotes.end() ? std::string(pt) : it->second.nome;
}

std::string skill_name(Language lang, std::uint32_t id, std::string_view pt) {
    return translate(lang, &Names::skills, id, pt);
}

std::string map_name(Language lang, std::string_view pt) { return translate_text(lang, &Names::mapas, pt); }
std::string region_name(Language lang, std::string_view pt) { return translate_text(lang, &Names::regioes, pt); }
std::string dungeon_name(Language lang, std::string_view pt) { return translate_text(lang, &Names::masmorras, pt); }
std::string term_name(Language lang, std::string_view pt) { return translate_text(lang, &Names::termos, pt); }
std::string class_name(Language lang, std::string_view pt) { return translate_text(lang, &Names::classes, pt); }

std::string faction_name(Language lang, std::string_view faction) {
    // Only English "Umbrano" is rewritten; every other faction or language keeps the given text.
    if (lang == lang_en && faction == "Umbrano") return "Umbran";
    return std::string(faction);
}

std::string effect_label(Language lang, std::string_view class_pt, std::string_view subject) {
    static constexpr std::array<std::string_view, 3> templates = {"Efeito de {} em {}", "{} effect on {}",
                                                                  "Efecto de {} en {}"};
    // Index 0 is Portuguese and 1 English; every other language gets the third template.
    const std::string_view templ = templates[lang == lang_pt_br ? 0 : lang == lang_en ? 1 : 2];
    return detail::fill(templ, {class_name(lang, class_pt), subject});
}

}  // namespace model
