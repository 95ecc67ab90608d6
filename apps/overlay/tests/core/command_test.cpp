/*
 * Checks the command side of the overlay at three levels. prepare_command_line turns one line into
 * an outcome: obey with a Command, skip, end, or reject with an error text. CommandLineReader
 * splits a byte source into lines of at most kMaxCommandLine bytes, each with a cut flag.
 * stdin_thread joins the two: it sends obeyed commands on a channel and writes a comando_invalido
 * line for each rejection. ChunkSource hands bytes over in reads of a fixed size, so line
 * splitting is checked against the different ways the same bytes can arrive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "overlay/command.hpp"
#include "overlay_fakes.hpp"
#include "support/atomic_file.hpp"
#include "support/json_reader.hpp"
#include "support/file.hpp"

namespace overlay {
namespace {

// Maps an outcome to the words used in the table's second column; a rejection is compared by its
// error text alone.
std::string outcome_text(const LineOutcome& o) {
    switch (o.kind) {
        case LineOutcome::Kind::Skip: return "skip";
        case LineOutcome::Kind::Obey: return "obey";
        case LineOutcome::Kind::End: return "end";
        case LineOutcome::Kind::Reject: return o.error;
    }
    // Reached only if kind holds a value outside the four enumerators.
    return "?";
}

// The table shared with the end-to-end test: each line and what the overlay
// answers ("obey", "skip", "end" or the text of Evento::ComandoInvalido).
std::vector<std::pair<std::string, std::string>> command_table() {
    // When the variable is unset, the failure is recorded and the path falls back to "." so the
    // later lines never build a string from a null pointer.
    const char* src = std::getenv("KX_SOURCE_DIR");
    EXPECT_NE(src, nullptr);
    auto text = support::read_file(std::string(src ? src : ".") + "/apps/overlay/tests/data/command_lines.json");
    EXPECT_TRUE(text.ok());
    std::vector<std::pair<std::string, std::string>> out;
    if (!text) return out;
    support::JsonReader in(*text);
    auto v = in.read_value();
    EXPECT_TRUE(v.ok());
    if (!v) return out;
    // Each row must be an array whose first two items are strings: the input line and the expected
    // answer. at() throws on a shorter row.
    for (const auto& row : v->items) out.emplace_back(row.items.at(0).string, row.items.at(1).string);
    return out;
}

// The size check guards against a table that failed to load, which would otherwise pass with no
// rows checked. false means the line was not cut.
TEST(CommandLines, EveryLineOfTheTableGetsItsAnswer) {
    const auto table = command_table();
    ASSERT_GT(table.size(), 40u);
    for (const auto& [line, expected] : table) {
        SCOPED_TRACE(line);
        EXPECT_EQ(outcome_text(prepare_command_line(line, false)), expected);
    }
}

// Builds the expected Painel through the fake's helper, so each check names only the arguments it
// cares about.
Command::Painel painel_of(auto... a) { return std::get<Command::Painel>(fakes::painel_command(a...).value); }

TEST(CommandLines, AcceptedCommandsCarryTheirFields) {
    // Shows the object form with keys in any order, null treated like an absent field, and the
    // positional array form. In Atalhos the struct's field order is travar, zerar, marcador,
    // personagens, mascotes, dps, whatever order the JSON keys come in.
    auto painel = [](std::string_view line) { return std::get<Command::Painel>(prepare_command_line(line, false).command.value); };
    EXPECT_EQ(painel(R"({"escala":150,"cmd":"painel","painel":"mascotes","travado":true})"),
              painel_of(Panel::mascotes, std::nullopt, true, std::nullopt, 150));
    EXPECT_EQ(painel(R"({"cmd":"painel","painel":"dps","ligado":null})"), painel_of(Panel::dps));
    EXPECT_EQ(painel(R"(["painel","dps",true])"), painel_of(Panel::dps, true));
    EXPECT_EQ(painel(R"(["painel","personagens",false,true,20,50])"), painel_of(Panel::personagens, false, true, 20, 50));
    EXPECT_EQ(prepare_command_line(R"({"cmd":"posicao_padrao","painel":{"dps":null}})", false).command,
              Command{Command::PosicaoPadrao{Panel::dps}});
    EXPECT_EQ(prepare_command_line(R"(["idioma","es"])", false).command, Command{Command::Idioma{model::lang_es}});
    EXPECT_EQ(prepare_command_line(R"({"idioma":"en","cmd":"idioma"})", false).command, Command{Command::Idioma{model::lang_en}});
    EXPECT_EQ(prepare_command_line(R"({"cmd":"fora_do_jogo","oculto":true})", false).command, Command{Command::ForaDoJogo{true}});
    EXPECT_EQ(prepare_command_line(
                  R"({"cmd":"atalhos","dps":"f","travar":"a","zerar":"b","marcador":"c","personagens":"d","mascotes":"e"})", false)
                  .command,
              (Command{Command::Atalhos{"a", "b", "c", "d", "e", "f"}}));
    EXPECT_EQ(prepare_command_line("[\"sair\"]", false).command, Command{Command::Sair{}});
}

// Invalid UTF-8 anywhere ends the input, even after a complete command. A cut line is rejected
// with the length text whatever it holds.
TEST(CommandLines, InvalidUtf8EndsTheInputAndAnOverlongLineIsAnswered) {
    EXPECT_EQ(prepare_command_line("{\"cmd\":\"zerar\"}\xff", false).kind, LineOutcome::Kind::End);
    EXPECT_EQ(prepare_command_line("\xc3", false).kind, LineOutcome::Kind::End);
    EXPECT_EQ(outcome_text(prepare_command_line("{\"cmd\":\"zerar\"}", true)), "linha de comando acima de 65536 bytes");
    // A line cut inside a character is still text.
    EXPECT_EQ(prepare_command_line("abc\xc3", true).kind, LineOutcome::Kind::Reject);
    EXPECT_EQ(prepare_command_line("abc\xe2\x82", true).kind, LineOutcome::Kind::Reject);
    EXPECT_EQ(prepare_command_line("abc\xff", true).kind, LineOutcome::Kind::End);
}

// Input handed over in chunks of a given size.
class ChunkSource : public support::ByteSource {
public:
    // With fail_at_end, every read after the last byte returns an error instead of 0.
    ChunkSource(std::string bytes, std::size_t chunk, bool fail_at_end = false)
        : bytes_(std::move(bytes)), chunk_(chunk), fail_(fail_at_end) {}
    support::Result<std::size_t, support::IoError> read(std::uint8_t* out, std::size_t n) override {
        if (pos_ == bytes_.size()) {
            if (fail_) return support::err(support::IoError::other("falhou"));
            return std::size_t{0};
        }
        // Each read returns at most the caller's room, the chunk size and what is left. With chunk
        // 7, for example, a 10-byte input arrives as 7 then 3.
        const std::size_t k = std::min({n, chunk_, bytes_.size() - pos_});
        std::memcpy(out, bytes_.data() + pos_, k);
        pos_ += k;
        return k;
    }

private:
    std::string bytes_;
    std::size_t chunk_;
    bool fail_;
    std::size_t pos_ = 0;
};

// Pulls lines until next() returns nothing, keeping each line's text and cut flag.
std::vector<std::pair<std::string, bool>> read_lines(std::string bytes, std::size_t chunk, bool fail = false) {
    CommandLineReader r(std::make_unique<ChunkSource>(std::move(bytes), chunk, fail));
    std::vector<std::pair<std::string, bool>> out;
    while (auto l = r.next()) out.emplace_back(l->text, l->cut);
    return out;
}

TEST(CommandLineReader, CutsLinesWhateverTheReadSizes) {
    const std::string big(kMaxCommandLine, 'x');
    const std::string too_big(kMaxCommandLine + 1, 'y');
    // Covers CRLF, a bare LF, an empty line, a line of exactly the limit, a line one byte over it,
    // a far longer line, and a last line with no LF. Only a CR right before an LF is removed, so
    // the final "last\r" keeps its CR. An overlong line is cut to the limit once, and its
    // remaining bytes up to the LF are dropped rather than read as further lines.
    const std::string input = "a\r\nb\n\n" + big + "\r\n" + too_big + "\n" + std::string(300000, 'z') + "\nlast\r";
    using L = std::vector<std::pair<std::string, bool>>;
    const L expected = {{"a", false},
                        {"b", false},
                        {"", false},
                        {big, false},
                        {std::string(kMaxCommandLine, 'y'), true},
                        {std::string(kMaxCommandLine, 'z'), true},
                        {"last\r", false}};
    // Chunks run from one byte at a time, which splits every CRLF, up to 1 << 20 bytes per read.
    // The lines must come out the same each time.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{8192}, std::size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(read_lines(input, chunk), expected);
    }
    // Empty input yields no line at all, not one empty line, and a final LF adds no empty line
    // after it.
    EXPECT_EQ(read_lines("", 5), L{});
    EXPECT_EQ(read_lines("x\n", 5), (L{{"x", false}}));
    // A failed read ends the input; the bytes of its line are dropped.
    EXPECT_EQ(read_lines("x\npartial", 4, true), (L{{"x", false}}));
}

TEST(StdinThread, AnswersObeysAndEndsWithSair) {
    fakes::FakeClock clock;
    auto repaint = std::make_shared<RepaintScheduler>(nullptr, clock.fn());
    fakes::RecordingLines out;
    auto [tx, rx] = support::bounded_channel<Command>(100);
    // The lines are zerar (obeyed), an empty line (skipped without answer), an unknown cmd
    // (rejected), 70000 spaces (over the limit and rejected), and a last idioma line with no LF,
    // which is still obeyed.
    const std::string input = "{\"cmd\":\"zerar\"}\n\n{\"cmd\":\"x\"}\n" + std::string(70000, ' ') + "\n[\"idioma\",\"en\"]";
    // Called on the test's thread, so it has read the whole input and returned before the checks.
    // The end of input makes it send Sair.
    stdin_thread(std::move(tx), repaint, out, std::make_unique<ChunkSource>(input, 4096));
    EXPECT_EQ(rx.try_recv(), Command{Command::Zerar{}});
    EXPECT_EQ(rx.try_recv(), Command{Command::Idioma{model::lang_en}});
    EXPECT_EQ(rx.try_recv(), Command{Command::Sair{}});
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    const auto lines = out.lines();
    // Only the two rejections write lines; the skipped empty line writes nothing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 50), R"({"evento":"comando_invalido","erro":"unknown varia)");
    EXPECT_EQ(lines[1], R"({"evento":"comando_invalido","erro":"linha de comando acima de 65536 bytes"})");
    // The fake clock never moves, so a repaint due now shows that the thread asked for one with no
    // delay.
    EXPECT_TRUE(repaint->take_due(clock.now()));
}

TEST(StdinThread, InvalidUtf8EndsLikeTheEndOfInputAndAGoneFrameLoopEndsSilently) {
    fakes::FakeClock clock;
    auto repaint = std::make_shared<RepaintScheduler>(nullptr, clock.fn());
    fakes::RecordingLines out;
    {
        auto [tx, rx] = support::bounded_channel<Command>(100);
        // The invalid bytes come first, so the two zerar lines after them are never obeyed; the
        // 3-byte chunks split the input across reads.
        stdin_thread(std::move(tx), repaint, out,
                     std::make_unique<ChunkSource>("\xfe\xff{\"cmd\":\"zerar\"}\n{\"cmd\":\"zerar\"}\n", 3));
        EXPECT_EQ(rx.try_recv(), Command{Command::Sair{}});
        EXPECT_EQ(rx.try_recv(), std::nullopt);
    }
    {
        auto [tx, rx] = support::bounded_channel<Command>(100);
        // Dropping the receiver stands for a frame loop that has gone. The thread must return, and
        // neither the failed send nor the unknown cmd line may produce output.
        rx.reset();
        stdin_thread(std::move(tx), repaint, out, std::make_unique<ChunkSource>("{\"cmd\":\"zerar\"}\n{\"cmd\":\"x\"}\n", 100));
    }
    // Covers both blocks: invalid UTF-8 and a gone receiver each end the thread without writing a
    // line.
    EXPECT_TRUE(out.lines().empty());
}

}  // namespace
}  // namespace overlay
