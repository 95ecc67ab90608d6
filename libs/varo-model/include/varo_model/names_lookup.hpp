// Display names in the user's language: each lookup turns a Portuguese catalog
// text (or an id with its Portuguese text) into English or Spanish through the
// translated names, and gives the Portuguese text back when there is none.
// Language 0 (and any value other than 1 and 2) never loads a names document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "varo_model/language.hpp"

namespace model {

std::string npc_name(Language lang, std::uint32_t id, std::string_view pt);
std::string pet_name(Language lang, std::uint32_t id, std::string_view pt);
std::string skill_name(Language lang, std::uint32_t id, std::string_view pt);
std::string map_name(Language lang, std::string_view pt);
std::string region_name(Language lang, std::string_view pt);
std::string dungeon_name(Language lang, std::string_view pt);
std::string term_name(Language lang, std::string_view pt);
std::string class_name(Language lang, std::string_view pt);

// "Umbrano" is "Umbran" in English; every other text stays as it is.
std::string faction_name(Language lang, std::string_view faction);

// "Efeito de {} em {}" / "{} effect on {}" / "Efecto de {} en {}", filled with
// the translated class name and the (untranslated) subject.
std::string effect_label(Language lang, std::string_view class_pt, std::string_view subject);

}  // namespace model
