// Texts the overlay shows, in its three languages (index 0 pt-BR, 1 en, 2 es).
#pragma once

#include <string_view>

#include "support/text_fill.hpp"
#include "varo_model/language.hpp"

namespace overlay {

struct Tr {
    std::string_view pt, en, es;
    constexpr std::string_view operator()(model::Language lang) const {
        return lang == model::lang_en ? en : lang == model::lang_es ? es : pt;
    }
};

using support::fill;

// Status line of the dps panel.
inline constexpr Tr kWaitingCollector{"aguardando o coletor", "waiting for the collector", "esperando el colector"};
inline constexpr Tr kCollectorUnreachable{"coletor inacessível: {}", "collector unreachable: {}",
                                          "colector inaccesible: {}"};
inline constexpr Tr kWaitingGame{"aguardando o jogo", "waiting for the game", "esperando el juego"};
inline constexpr Tr kCaptureFailed{"falha: {}", "failure: {}", "fallo: {}"};
inline constexpr Tr kShortcutUnavailable{"atalho {} indisponível", "shortcut {} unavailable", "atajo {} no disponible"};

}  // namespace overlay
