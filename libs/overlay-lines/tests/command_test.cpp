/*
 * Tests the command-line side. prepare_command_line is checked against a data table shared with an
 * end-to-end test, along with the fields of accepted commands, the UTF-8 and cut-line outcomes,
 * and byte-exact written lines that read back to the same command. command_key is checked too, and
 * so is CommandLineReader over sources that deliver the same bytes in reads of different sizes.
 * outcome_text turns an outcome into one string, so each row's expected answer can be compared
 * directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "chunk_source.hpp"
#include "json/json_reader.hpp"
#include "overlay_lines/command.hpp"
#include "support/atomic_file.hpp"
#include "support/file.hpp"

namespace overlay_lines {
namespace {

std::string outcome_text(const LineOutcome& o) {
    switch (o.kind) {
        case LineOutcome::Kind::Skip: return "skip";
        case LineOutcome::Kind::Obey: return "obey";
        case LineOutcome::Kind::End: return "end";
        // A refused line's answer is its error text, so the table rows hold the message itself.
        case LineOutcome::Kind::Reject: return o.error;
    }
    return "?";
}

// The table shared with the end-to-end test: each line and what the overlay
// answers ("obey", "skip", "end" or the text of Evento::ComandoInvalido).
std::vector<std::pair<std::string, std::string>> command_table() {
    // Found through KX_SOURCE_DIR, falling back to the current directory when it is unset. A
    // missing or unreadable file yields an empty table, which the size check in the test turns
    // into a failure.
    const char* src = std::getenv("KX_SOURCE_DIR");
    EXPECT_NE(src, nullptr) << "KX_SOURCE_DIR is not set";
    auto text = support::read_file(std::string(src ? src : ".") + "/libs/overlay-lines/tests/data/command_lines.json");
    EXPECT_TRUE(text.ok()) << text.error().display();
    std::vector<std::pair<std::string, std::string>> out;
    if (!text) return out;
    support::JsonReader in(*text);
    auto v = in.read_value();
    EXPECT_TRUE(v.ok()) << v.error().display();
    if (!v) return out;
    // Each row is an array of at least two strings: the line and its answer. A shorter row is
    // reported and skipped, and elements after the second are ignored.
    for (const auto& row : v->items) {
        if (row.items.size() < 2) {
            ADD_FAILURE() << "a row of the table holds " << row.items.size() << " values, not a line and its answer";
            continue;
        }
        out.emplace_back(row.items[0].string, row.items[1].string);
    }
    return out;
}

TEST(CommandLines, EveryLineOfTheTableGetsItsAnswer) {
    const auto table = command_table();
    // More than 40 rows guards against a table that failed to load or came back nearly empty and
    // would pass trivially.
    ASSERT_GT(table.size(), 40u);
    for (const auto& [line, expected] : table) {
        SCOPED_TRACE(line);
        // Lines are given uncut, so only the UTF-8, blank, parse and range outcomes are exercised
        // here.
        EXPECT_EQ(outcome_text(prepare_command_line(line, false)), expected);
    }
}

Command::Painel painel_of(Panel p, std::optional<bool> ligado = std::nullopt, std::optional<bool> travado = std::nullopt,
                         std::optional<std::uint8_t> opacidade = std::nullopt,
                         std::optional<std::uint16_t> escala = std::nullopt) {
    return Command::Painel{p, ligado, travado, opacidade, escala};
}

TEST(CommandLines, AcceptedCommandsCarryTheirFields) {
    // The panel command a line carries; none, with the line's answer as the
    // failure, when the line is not obeyed as one.
    auto painel = [](std::string_view line) -> std::optional<Command::Painel> {
        const LineOutcome o = prepare_command_line(line, false);
        if (const auto* p = std::get_if<Command::Painel>(&o.command.value); p && o.kind == LineOutcome::Kind::Obey) {
            return *p;
        }
        ADD_FAILURE() << line << ": not obeyed as a panel command (" << outcome_text(o) << ")";
        return std::nullopt;
    };
    // Key order does not matter, and fields left out stay absent rather than taking a default
    // value.
    EXPECT_EQ(painel(R"({"escala":150,"cmd":"painel","painel":"mascotes","travado":true})"),
              painel_of(Panel::mascotes, std::nullopt, true, std::nullopt, 150));
    // A null optional field reads as absent.
    EXPECT_EQ(painel(R"({"cmd":"painel","painel":"dps","ligado":null})"), painel_of(Panel::dps));
    // The array form fills the panel's fields by position; a short array leaves the rest absent.
    EXPECT_EQ(painel(R"(["painel","dps",true])"), painel_of(Panel::dps, true));
    EXPECT_EQ(painel(R"(["painel","personagens",false,true,20,50])"), painel_of(Panel::personagens, false, true, 20, 50));
    // A unit variant may also be written as an object whose only key is its name and whose value
    // is null.
    EXPECT_EQ(prepare_command_line(R"({"cmd":"posicao_padrao","painel":{"dps":null}})", false).command,
              Command{Command::PosicaoPadrao{Panel::dps}});
    EXPECT_EQ(prepare_command_line(R"(["idioma","es"])", false).command, Command{Command::Idioma{support::lang_es}});
    EXPECT_EQ(prepare_command_line(R"({"idioma":"en","cmd":"idioma"})", false).command, Command{Command::Idioma{support::lang_en}});
    EXPECT_EQ(prepare_command_line(R"({"cmd":"fora_do_jogo","oculto":true})", false).command, Command{Command::ForaDoJogo{true}});
    EXPECT_EQ(prepare_command_line(
                  R"({"cmd":"atalhos","dps":"f","travar":"a","zerar":"b","marcador":"c","personagens":"d","mascotes":"e"})", false)
                  .command,
              (Command{Command::Atalhos{"a", "b", "c", "d", "e", "f"}}));
    EXPECT_EQ(prepare_command_line("[\"sair\"]", false).command, Command{Command::Sair{}});
}

TEST(CommandLines, InvalidUtf8EndsTheInputAndAnOverlongLineIsAnswered) {
    // An invalid byte anywhere ends the input, even after a complete command; a lone lead byte on
    // an uncut line is invalid too.
    EXPECT_EQ(prepare_command_line("{\"cmd\":\"zerar\"}\xff", false).kind, LineOutcome::Kind::End);
    EXPECT_EQ(prepare_command_line("\xc3", false).kind, LineOutcome::Kind::End);
    // A cut line is refused before parsing, even when it holds a valid command.
    EXPECT_EQ(outcome_text(prepare_command_line("{\"cmd\":\"zerar\"}", true)), "linha de comando acima de 65536 bytes");
    // A line cut inside a character is still text.
    EXPECT_EQ(prepare_command_line("abc\xc3", true).kind, LineOutcome::Kind::Reject);
    EXPECT_EQ(prepare_command_line("abc\xe2\x82", true).kind, LineOutcome::Kind::Reject);
    // 0xFF never starts a character, so even a cut line ending in it ends the input.
    EXPECT_EQ(prepare_command_line("abc\xff", true).kind, LineOutcome::Kind::End);
}

// The lines the desktop application writes, as exact bytes: keys in
// ascending byte order, absent panel fields left out; each reads back as the
// command it was written from.
TEST(CommandLines, WrittenLinesByteForByteAndReadBack) {
    // Every case is written and then read back: the text must match exactly, and the parsed
    // command must equal the one it came from.
    const std::pair<Command, const char*> cases[] = {
        {Command{painel_of(Panel::personagens, true, false, 80, 100)},
         R"({"cmd":"painel","escala":100,"ligado":true,"opacidade":80,"painel":"personagens","travado":false})"},
        {Command{painel_of(Panel::dps, std::nullopt, true)}, R"({"cmd":"painel","painel":"dps","travado":true})"},
        {Command{Command::PosicaoPadrao{Panel::mascotes}}, R"({"cmd":"posicao_padrao","painel":"mascotes"})"},
        {Command{Command::Atalhos{"Ctrl+\"L\"\\", "b", "c", "d", "e", "f"}},
         R"({"cmd":"atalhos","dps":"f","marcador":"c","mascotes":"e","personagens":"d","travar":"Ctrl+\"L\"\\","zerar":"b"})"},
        {Command{Command::ForaDoJogo{true}}, R"({"cmd":"fora_do_jogo","oculto":true})"},
        {Command{Command::ForaDoJogo{false}}, R"({"cmd":"fora_do_jogo","oculto":false})"},
        {Command{Command::Idioma{support::lang_pt_br}}, R"({"cmd":"idioma","idioma":"pt-BR"})"},
        {Command{Command::Idioma{support::lang_es}}, R"({"cmd":"idioma","idioma":"es"})"},
        {Command{Command::Zerar{}}, R"({"cmd":"zerar"})"},
        {Command{Command::Sair{}}, R"({"cmd":"sair"})"},
    };
    for (const auto& [c, line] : cases) {
        EXPECT_EQ(command_line(c), line);
        const auto o = prepare_command_line(line, false);
        EXPECT_EQ(o.kind, LineOutcome::Kind::Obey) << line;
        EXPECT_EQ(o.command, c) << line;
    }
    // A panel named by text is written as given; the overlay refuses a name it does not know.
    EXPECT_EQ(painel_line("dps", false, false, 55, 150),
              R"({"cmd":"painel","escala":150,"ligado":false,"opacidade":55,"painel":"dps","travado":false})");
    // The line feed in the name is escaped, while the UTF-8 bytes of "é" are written as they are.
    EXPECT_EQ(posicao_padrao_line("dps\n\xC3\xA9"), "{\"cmd\":\"posicao_padrao\",\"painel\":\"dps\\n\xC3\xA9\"}");
    // The unknown name is only caught when the overlay reads the line, with the list of the three
    // panel names in the message.
    EXPECT_EQ(outcome_text(prepare_command_line(posicao_padrao_line("radar"), false)),
              "unknown variant `radar`, expected one of `personagens`, `mascotes`, `dps`");
}

// The name of the command a line carries, whatever form the reader took it in.
TEST(CommandLines, CommandKeyNamesTheParsedCommand) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"cmd":"sair"})", "sair"},
        {R"({ "cmd" : "sair" })", "sair"},
        {R"({"cmd":"s\u0061ir"})", "sair"},
        {"\xEF\xBB\xBF{\"cmd\":\"zerar\"}", "zerar"},
        {R"({"idioma":"en","cmd":"idioma"})", "idioma"},
        {R"(["idioma","es"])", "idioma"},
        {R"({"painel":"dps","cmd":"posicao_padrao"})", "posicao_padrao"},
        {R"({"cmd":"fora_do_jogo","oculto":true})", "fora_do_jogo"},
    };
    for (const auto& [line, key] : cases) {
        const auto o = prepare_command_line(line, false);
        ASSERT_EQ(o.kind, LineOutcome::Kind::Obey) << line;
        EXPECT_EQ(command_key(o.command), key) << line;
    }
}

using testing::ChunkSource;

// Collects every line the reader gives for the bytes, with ChunkSource serving them in chunks of
// the given size; fail makes a read fail, which the last case of the next test relies on.
std::vector<std::pair<std::string, bool>> read_lines(std::string bytes, std::size_t chunk, bool fail = false) {
    CommandLineReader r(std::make_unique<ChunkSource>(std::move(bytes), chunk, fail));
    std::vector<std::pair<std::string, bool>> out;
    while (auto l = r.next()) out.emplace_back(l->text, l->cut);
    return out;
}

TEST(CommandLineReader, CutsLinesWhateverTheReadSizes) {
    const std::string big(kMaxCommandLine, 'x');
    const std::string too_big(kMaxCommandLine + 1, 'y');
    // Traces: "a\r\n" loses its carriage return. The kMaxCommandLine-byte line followed by "\r\n"
    // keeps all its bytes uncut, because the extra slot holds the carriage return. The line one
    // byte longer and the 300000-byte line come back at the limit, marked cut. "last\r" without a
    // line feed keeps its carriage return.
    const std::string input = "a\r\nb\n\n" + big + "\r\n" + too_big + "\n" + std::string(300000, 'z') + "\nlast\r";
    using L = std::vector<std::pair<std::string, bool>>;
    const L expected = {{"a", false},
                        {"b", false},
                        {"", false},
                        {big, false},
                        {std::string(kMaxCommandLine, 'y'), true},
                        {std::string(kMaxCommandLine, 'z'), true},
                        {"last\r", false}};
    // From one-byte reads up to a single read of a mebibyte, the lines must not depend on where
    // the reads split the input.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{8192}, std::size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(read_lines(input, chunk), expected);
    }
    // Empty input gives no line, and a final line feed does not add an empty one.
    EXPECT_EQ(read_lines("", 5), L{});
    EXPECT_EQ(read_lines("x\n", 5), (L{{"x", false}}));
    // A failed read ends the input; the bytes of its line are dropped.
    EXPECT_EQ(read_lines("x\npartial", 4, true), (L{{"x", false}}));
}

}  // namespace
}  // namespace overlay_lines
