// The event lines the overlay writes, kept in tests/golden/evento_lines.txt:
// the page's reader of overlay events is checked against the same file
// (apps/tessarwind/web/test/overlayLines.test.ts).
#include <gtest/gtest.h>

#include <cstdlib>

#include "overlay_lines/evento.hpp"
#include "support/atomic_file.hpp"
#include "support/file.hpp"

namespace overlay_lines {
namespace {

// One of each form and of each panel, a text with quotes and a non-ASCII
// letter, in the file's order.
const Evento kGolden[] = {
    Evento{Evento::Pronto{}},
    Evento{Evento::Painel{Panel::personagens, true, false}},
    Evento{Evento::Painel{Panel::mascotes, false, true}},
    Evento{Evento::Painel{Panel::dps, true, true}},
    Evento{Evento::AtalhoIndisponivel{"Ctrl+Shift+O", "em_uso"}},
    Evento{Evento::AtalhoIndisponivel{"Ctrl+\"\xC3\x87\"", "repetido"}},
    Evento{Evento::ComandoInvalido{"opacidade fora de 20..=100"}},
    Evento{Evento::Zerado{}},
};

TEST(EventoGolden, TheOverlayWritesTheGoldenLinesAndReadsThemBack) {
    const char* src = std::getenv("KX_SOURCE_DIR");
    ASSERT_NE(src, nullptr) << "KX_SOURCE_DIR is not set";
    auto text = support::read_file(std::string(src) + "/libs/overlay-lines/tests/golden/evento_lines.txt");
    ASSERT_TRUE(text.ok()) << text.error().display();
    std::string written;
    for (const Evento& e : kGolden) written += evento_json(e) + "\n";
    EXPECT_EQ(*text, written);

    std::size_t at = 0;
    for (const Evento& e : kGolden) {
        const std::size_t lf = text->find('\n', at);
        ASSERT_NE(lf, std::string::npos);
        const std::string line = text->substr(at, lf - at);
        EXPECT_EQ(parse_evento(line), e) << line;
        at = lf + 1;
    }
}

}  // namespace
}  // namespace overlay_lines
