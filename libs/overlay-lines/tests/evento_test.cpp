#include <gtest/gtest.h>

#include "overlay_lines/evento.hpp"
#include "support/file.hpp"

namespace overlay_lines {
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
    for (const auto& [e, line] : cases) EXPECT_EQ(evento_json(e), line);
}

TEST(EventoLine, TextsStayOnOneLine) {
    EXPECT_EQ(evento_json(Evento{Evento::ComandoInvalido{"a \"b\" \\ c\nd\x01/\x7f"}}),
              "{\"evento\":\"comando_invalido\",\"erro\":\"a \\\"b\\\" \\\\ c\\nd\\u0001/\x7f\"}");
    // Non-ASCII text is written as its own UTF-8 bytes.
    EXPECT_EQ(evento_json(Evento{Evento::AtalhoIndisponivel{"Ctrl+F", "tecla \"É\" não aceita"}}),
              "{\"evento\":\"atalho_indisponivel\",\"atalho\":\"Ctrl+F\",\"motivo\":\"tecla \\\"É\\\" não aceita\"}");
}

TEST(EventoLine, ReadingTakesTheFiveFormsAndNothingElse) {
    using E = Evento;
    const std::pair<const char*, std::optional<Evento>> cases[] = {
        {R"({"evento":"pronto"})", E{E::Pronto{}}},
        {R"({"evento":"zerado","x":[1]})", E{E::Zerado{}}},  // keys the event does not use are passed over
        {R"({"travado":false,"evento":"painel","painel":"dps","ligado":true})", E{E::Painel{Panel::dps, true, false}}},
        {R"({"evento":"painel","painel":"dps","ligado":1,"travado":false})", std::nullopt},
        {R"({"evento":"painel","painel":7,"ligado":true,"travado":false})", std::nullopt},
        {R"({"evento":"painel","painel":"radar","ligado":true,"travado":false})", std::nullopt},
        {R"({"evento":"painel","ligado":true,"travado":false})", std::nullopt},
        {R"({"evento":"atalho_indisponivel","atalho":"F1","motivo":"em uso"})", E{E::AtalhoIndisponivel{"F1", "em uso"}}},
        {R"({"evento":"atalho_indisponivel","atalho":"F1","motivo":null})", std::nullopt},
        {R"({"evento":"comando_invalido","erro":"x"})", E{E::ComandoInvalido{"x"}}},
        {R"({"evento":"comando_invalido"})", std::nullopt},
        {R"({"evento":"outro"})", std::nullopt},
        {R"({"evento":7})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {R"("zerado")", std::nullopt},
        {R"({"evento":"zerado"} x)", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {"{\"evento\":\"atalho_indisponivel\",\"atalho\":\"\xFF\",\"motivo\":\"x\"}", std::nullopt},
    };
    for (const auto& [line, want] : cases) EXPECT_EQ(parse_evento(line), want) << line;
}

std::vector<std::string> all_lines(const std::string& bytes) {
    support::MemorySource src(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EventLineReader r(src);
    std::vector<std::string> out;
    for (;;) {
        auto l = r.next();
        EXPECT_TRUE(l.ok()) << l.error().display();
        if (!l.ok() || !*l) return out;
        out.push_back(**l);
    }
}

TEST(EventLineReader, LinesAreCutAtLineFeedsAndLongOnesDropped) {
    const std::string max(kMaxEventLine, 'a');
    const std::string over(kMaxEventLine + 1, 'b');
    const std::string huge(kMaxEventLine * 3, 'c');
    EXPECT_EQ(all_lines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(all_lines("x\r\r\n"), (std::vector<std::string>{"x\r"}));
    EXPECT_EQ(all_lines(max + "\r\nnext\n"), (std::vector<std::string>{max, "next"}));
    EXPECT_EQ(all_lines(over + "\nnext\n" + huge + "\r\nlast\n" + huge),
              (std::vector<std::string>{"next", "last"}));
}

}  // namespace
}  // namespace overlay_lines
