/*
 * Checks that evento_json writes each Evento as one JSON line, byte for byte. That covers key
 * order, the absence of spaces, and escaping.
 */
#include <gtest/gtest.h>

#include "overlay/evento.hpp"

namespace overlay {
namespace {

TEST(EventoLine, TheFiveFormsByteForByte) {
    const std::pair<Evento, const char*> cases[] = {
        {Evento{Evento::Pronto{}}, R"({"evento":"pronto"})"},
        {Evento{Evento::Painel{Panel::dps, true, false}}, R"({"evento":"painel","painel":"dps","ligado":true,"travado":false})"},
        {Evento{Evento::AtalhoIndisponivel{"Ctrl+Shift+O", "em_uso"}},
         R"({"evento":"atalho_indisponivel","atalho":"Ctrl+Shift+O","motivo":"em_uso"})"},
        {Evento{Evento::ComandoInvalido{"opacidade fora de 20..=100"}},
         R"({"evento":"comando_invalido","erro":"opacidade fora de 20..=100"})"},
        {Evento{Evento::Zerado{}}, R"({"evento":"zerado"})"},
    };
    // The comparison is exact, so a change in key order or spacing fails even when the JSON means
    // the same.
    for (const auto& [e, line] : cases) EXPECT_EQ(evento_json(e), line);
}

TEST(EventoLine, TextsStayOnOneLine) {
    EXPECT_EQ(evento_json(Evento{Evento::ComandoInvalido{"a \"b\" \\ c\nd\x01/\x7f"}}),
              "{\"evento\":\"comando_invalido\",\"erro\":\"a \\\"b\\\" \\\\ c\\nd\\u0001/\x7f\"}");
    // Non-ASCII text is written as its own UTF-8 bytes.
    EXPECT_EQ(evento_json(Evento{Evento::AtalhoIndisponivel{"Ctrl+F", "tecla \"É\" não aceita"}}),
              "{\"evento\":\"atalho_indisponivel\",\"atalho\":\"Ctrl+F\",\"motivo\":\"tecla \\\"É\\\" não aceita\"}");
}

}  // namespace
}  // namespace overlay
