/*
 * Checks parse_overlay_args against a table of argument lists and overlay_deadline against a start
 * time that has a sub-second part. Each table row gives either the exact options expected or the
 * exact error text expected. The rows show several parsing rules: defaults apply when nothing is
 * given, the last repeat of an option wins, a value is taken as it stands even when it looks like
 * an option, and the first error ends the walk. For deadlines, no seconds means no deadline, zero
 * means the start itself, and a value past the clock's range also gives no deadline.
 */
#include <gtest/gtest.h>

#include "core/options.hpp"

namespace overlay {
namespace {

using namespace std::chrono_literals;

// When options is set, parsing must succeed and equal it exactly; otherwise it must fail with
// exactly the error text.
struct ArgsCase {
    std::vector<std::string> args;
    std::optional<OverlayOptions> options;  // nullopt: an error
    std::string error;
};

TEST(OverlayArgs, OptionsAndErrors) {
    // Builds OverlayOptions in its field order: label, the controlled flag, then the optional
    // seconds.
    auto opts = [](std::string rotulo, bool controlado, std::optional<std::uint64_t> segundos) {
        return OverlayOptions{std::move(rotulo), controlado, segundos};
    };
    const ArgsCase cases[] = {
        {{}, opts("Marcador", false, std::nullopt), ""},
        {{"--controlado", "--controlado"}, opts("Marcador", true, std::nullopt), ""},
        {{"--segundos", "0"}, opts("Marcador", false, 0), ""},
        {{"--segundos", "+30"}, opts("Marcador", false, 30), ""},
        {{"--segundos", "18446744073709551615"}, opts("Marcador", false, UINT64_MAX), ""},
        {{"--rotulo", ""}, opts("", false, std::nullopt), ""},
        {{"--rotulo", "a", "--rotulo", "b", "--segundos", "2", "--segundos", "3"}, opts("b", false, 3), ""},
        {{"--rotulo", "--controlado"}, opts("--controlado", false, std::nullopt), ""},
        {{"--rotulo"}, std::nullopt, "--rotulo precisa de valor"},
        {{"--controlado", "--segundos"}, std::nullopt, "--segundos precisa de valor"},
        {{"--segundos", "-1"}, std::nullopt, "segundos inválidos"},
        {{"--segundos", "1.5"}, std::nullopt, "segundos inválidos"},
        {{"--segundos", ""}, std::nullopt, "segundos inválidos"},
        {{"--segundos", "+"}, std::nullopt, "segundos inválidos"},
        {{"--segundos", " 3"}, std::nullopt, "segundos inválidos"},
        {{"--segundos", "18446744073709551616"}, std::nullopt, "segundos inválidos"},
        {{"--Controlado"}, std::nullopt, "opção desconhecida '--Controlado' (use --segundos N, --rotulo TEXTO, --controlado)"},
        {{"--segundos=3"}, std::nullopt, "opção desconhecida '--segundos=3' (use --segundos N, --rotulo TEXTO, --controlado)"},
        // The first error ends the walk.
        {{"-x", "--segundos"}, std::nullopt, "opção desconhecida '-x' (use --segundos N, --rotulo TEXTO, --controlado)"},
    };
    for (const auto& c : cases) {
        std::string joined;
        // The trace wraps each argument in brackets, so {"--segundos", ""} shows as
        // "[--segundos][]" and an empty argument stays visible.
        for (const auto& a : c.args) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        auto r = parse_overlay_args(c.args);
        if (c.options) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, *c.options);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(OverlayArgs, DeadlineKeepsTheSubSecondPartAndNeverWrapsIntoThePast) {
    const Instant start = Instant{} + 5s + 250ms;
    EXPECT_EQ(overlay_deadline(start, std::nullopt), std::nullopt);
    EXPECT_EQ(overlay_deadline(start, 0), start);
    EXPECT_EQ(overlay_deadline(start, 3), start + 3s);
    // Beyond the clock's range: no deadline rather than one in the past.
    EXPECT_EQ(overlay_deadline(start, UINT64_MAX), std::nullopt);
    // duration_cast truncates, so room is the count of whole seconds left before Instant::max().
    // room seconds still fits and gives a deadline, while room + 1 overflows and must give none.
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(Instant::max() - start).count();
    EXPECT_EQ(overlay_deadline(start, static_cast<std::uint64_t>(room)), start + std::chrono::seconds(room));
    EXPECT_EQ(overlay_deadline(start, static_cast<std::uint64_t>(room) + 1), std::nullopt);
}

}  // namespace
}  // namespace overlay
