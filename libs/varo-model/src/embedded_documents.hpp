// The game data documents compiled into the program (generated sources, see
// cmake/embed_file.cmake). Each function lives in its own object file, so a
// program that never calls one does not carry that document.
#pragma once

#include <string_view>

namespace model::embedded {

std::string_view npcs_document();
std::string_view skills_document();
std::string_view spawns_document();
std::string_view pets_document();
std::string_view names_en_document();
std::string_view names_es_document();

}  // namespace model::embedded
