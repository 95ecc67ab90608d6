// The line an elevated collector prints, once, where the system does not
// take RedirectionGuard, and the junction it names when the game's folder
// was not reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "redirection_guard.hpp"
#include "support/io_error.hpp"

using namespace collector;

TEST(RedirectionGuard, OnlyAnElevatedRunThatLacksTheGuardSaysSo) {
    struct Case {
        const char* what;
        RedirectionGuardStart start;
        bool says;
    };
    const Case cases[] = {
        {"elevated, taken", {true, 0}, false},
        {"elevated, refused", {true, 87}, true},
        {"not elevated, not asked", {false, 0}, false},
        {"not elevated, an error left over", {false, 87}, false},
    };
    for (const Case& c : cases) {
        const auto line = redirection_guard_notice(c.start);
        EXPECT_EQ(line.has_value(), c.says) << c.what;
        if (line) {
            EXPECT_EQ(*line,
                      "coletor: este Windows não oferece a proteção contra junções criadas por usuários "
                      "(RedirectionGuard): " +
                          support::IoError::from_system(87).display() + "; seguindo sem ela")
                << c.what;
        }
    }
}

// The folder named when the game was not reached: the first junction from the
// root down, on the first path that has one, while the guard is on.
TEST(RedirectionGuard, TheJunctionInTheWayOfAGameNotReached) {
    namespace fs = std::filesystem;
    const fs::path library = "/d/SteamLibrary";
    const fs::path game = library / "steamapps" / "common" / "Varo 2";
    const fs::path manifest = library / "steamapps" / "appmanifest_2291740.acf";
    const fs::path own = "/c/Steam/steamapps/appmanifest_2291740.acf";
    const RedirectionGuardStart on{true, 0};
    struct Case {
        const char* what;
        RedirectionGuardStart guard;
        std::vector<fs::path> unreached;
        std::vector<fs::path> junctions;
        std::optional<fs::path> named;
    };
    const Case cases[] = {
        {"the game's folder moved behind a junction", on, {own, game / "Varo2"}, {game}, game},
        {"the library itself", on, {own, manifest}, {library}, library},
        {"the library as Steam writes it", on, {fs::path("/d/SteamLibrary/steamapps/appmanifest_2291740.acf")},
         {library}, library},
        {"a junction in a junction: the outer one", on, {game / "Varo2"}, {game, library}, library},
        {"the folder looked for is the junction (VARO2_DIR)", on, {"/jogos/v2/Varo2"}, {"/jogos/v2/Varo2"},
         fs::path("/jogos/v2/Varo2")},
        {"only the second path has one", on, {own, game / "Varo2"}, {game}, game},
        {"the first path's one is named", on, {game / "Varo2", "/e/Outra/Varo2"}, {"/e/Outra", game}, game},
        {"a trailing separator", on, {fs::path("/jogos/v2/")}, {"/jogos/v2"}, fs::path("/jogos/v2")},
        {"a relative path", on, {fs::path("jogos/v2/Varo2")}, {"jogos"}, fs::path("jogos")},
        {"no junction on the way", on, {own, game / "Varo2"}, {}, std::nullopt},
        {"a junction off the way", on, {own, game / "Varo2"}, {"/d/Outra", "/c/Steam/steamapps/common"}, std::nullopt},
        {"nothing unreached", on, {}, {game}, std::nullopt},
        {"not elevated: junctions are followed", {false, 0}, {game / "Varo2"}, {game}, std::nullopt},
        {"the system did not take the guard", {true, 87}, {game / "Varo2"}, {game}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<fs::path> asked;
        const auto named = junction_in_the_way(c.guard, c.unreached, [&](const fs::path& p) {
            asked.push_back(p);
            return std::find(c.junctions.begin(), c.junctions.end(), p) != c.junctions.end();
        });
        EXPECT_EQ(named, c.named) << c.what;
        // Written with the system's separators, whatever the lookup's paths held.
        if (named && c.named) {
            EXPECT_EQ(named->native(), fs::path(*c.named).make_preferred().native()) << c.what;
        }
        // Never the root, which is no junction.
        for (const fs::path& p : asked) EXPECT_TRUE(p.has_relative_path()) << c.what << ": " << p;
    }
}
