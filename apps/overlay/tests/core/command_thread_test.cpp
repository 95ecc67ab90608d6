/*
 * Runs stdin_thread to completion on the test's thread over a ChunkSource from a shared test
 * header and checks three things: the commands left on the channel, the comando_invalido lines
 * written, and the repaint request.
 */
#include <gtest/gtest.h>

#include "chunk_source.hpp"
#include "core/command.hpp"
#include "overlay_fakes.hpp"

namespace overlay {
namespace {

using overlay_lines::testing::ChunkSource;

// Zerar and idioma are obeyed and end of input adds Sair. The unknown cmd and the 70000-space line
// are each answered once; the empty line is not.
TEST(StdinThread, AnswersObeysAndEndsWithSair) {
    fakes::FakeClock clock;
    auto repaint = std::make_shared<RepaintScheduler>(nullptr, clock.fn());
    fakes::RecordingLines out;
    auto [tx, rx] = support::bounded_channel<Command>(100);
    const std::string input = "{\"cmd\":\"zerar\"}\n\n{\"cmd\":\"x\"}\n" + std::string(70000, ' ') + "\n[\"idioma\",\"en\"]";
    stdin_thread(std::move(tx), repaint, out, std::make_unique<ChunkSource>(input, 4096));
    EXPECT_EQ(rx.try_recv(), Command{Command::Zerar{}});
    EXPECT_EQ(rx.try_recv(), Command{Command::Idioma{model::lang_en}});
    EXPECT_EQ(rx.try_recv(), Command{Command::Sair{}});
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    const auto lines = out.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 50), R"({"evento":"comando_invalido","erro":"unknown varia)");
    EXPECT_EQ(lines[1], R"({"evento":"comando_invalido","erro":"linha de comando acima de 65536 bytes"})");
    EXPECT_TRUE(repaint->take_due(clock.now()));
}

// Leading invalid bytes end the input before any zerar, so only Sair is sent.
TEST(StdinThread, InvalidUtf8EndsLikeTheEndOfInputAndAGoneFrameLoopEndsSilently) {
    fakes::FakeClock clock;
    auto repaint = std::make_shared<RepaintScheduler>(nullptr, clock.fn());
    fakes::RecordingLines out;
    {
        auto [tx, rx] = support::bounded_channel<Command>(100);
        stdin_thread(std::move(tx), repaint, out,
                     std::make_unique<ChunkSource>("\xfe\xff{\"cmd\":\"zerar\"}\n{\"cmd\":\"zerar\"}\n", 3));
        EXPECT_EQ(rx.try_recv(), Command{Command::Sair{}});
        EXPECT_EQ(rx.try_recv(), std::nullopt);
    }
    {
        auto [tx, rx] = support::bounded_channel<Command>(100);
        rx.reset();
        stdin_thread(std::move(tx), repaint, out, std::make_unique<ChunkSource>("{\"cmd\":\"zerar\"}\n{\"cmd\":\"x\"}\n", 100));
    }
    EXPECT_TRUE(out.lines().empty());
}

}  // namespace
}  // namespace overlay
