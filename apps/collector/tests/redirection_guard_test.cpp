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

// The folder named when the game was not reached: only where the lookup's
// open was refused as crossing an untrusted junction, the first junction from
// the root down on the first such path whose own open is refused so too,
// while the guard is on.
TEST(RedirectionGuard, TheJunctionInTheWayOfAGameNotReached) {
    namespace fs = std::filesystem;
    using gameenv::Unreached;
    // The lookup's errors: the guard's refusal, and the others a path can
    // fail with (Win32 codes, and Linux's errno where they differ).
    constexpr int refused = kUntrustedMountPoint;
    constexpr int file_not_found = 2;  // ERROR_FILE_NOT_FOUND, ENOENT
    constexpr int path_not_found = 3;  // ERROR_PATH_NOT_FOUND
    constexpr int access_denied = 5;   // ERROR_ACCESS_DENIED
    constexpr int eacces = 13;
    const fs::path library = "/d/SteamLibrary";
    const fs::path game = library / "steamapps" / "common" / "Varo 2";
    const fs::path manifest = library / "steamapps" / "appmanifest_2291740.acf";
    const fs::path own = "/c/Steam/steamapps/appmanifest_2291740.acf";
    const Unreached own_missing{own, file_not_found};
    const RedirectionGuardStart on{true, 0};
    struct Case {
        const char* what;
        RedirectionGuardStart guard;
        std::vector<Unreached> unreached;
        std::vector<fs::path> junctions;
        // The junctions whose own open the system refuses (a user made them);
        // the others it crosses.
        std::vector<fs::path> untrusted;
        std::optional<fs::path> named;
    };
    const Case cases[] = {
        {"the game's folder moved behind a junction", on, {own_missing, {game / "Varo2", refused}}, {game}, {game},
         game},
        {"the library itself", on, {own_missing, {manifest, refused}}, {library}, {library}, library},
        {"the library as Steam writes it", on,
         {{fs::path("/d/SteamLibrary/steamapps/appmanifest_2291740.acf"), refused}}, {library}, {library}, library},
        {"two untrusted junctions, one in the other: the outer one", on, {{game / "Varo2", refused}},
         {game, library}, {game, library}, library},
        {"the folder looked for is the junction (VARO2_DIR)", on, {{"/jogos/v2/Varo2", refused}},
         {"/jogos/v2/Varo2"}, {"/jogos/v2/Varo2"}, fs::path("/jogos/v2/Varo2")},
        {"a trailing separator", on, {{fs::path("/jogos/v2/"), refused}}, {"/jogos/v2"}, {"/jogos/v2"},
         fs::path("/jogos/v2")},
        {"a relative path", on, {{fs::path("jogos/v2/Varo2"), refused}}, {"jogos"}, {"jogos"}, fs::path("jogos")},

        // The lookup failed otherwise: the junction was crossed, or never
        // reached; the game simply is not there.
        {"a junction, the game's folder missing behind it", on, {own_missing, {game / "Varo2", file_not_found}},
         {game}, {game}, std::nullopt},
        {"a junction, a folder missing before the game's", on, {{game / "Varo2", path_not_found}}, {game}, {game},
         std::nullopt},
        {"a junction, access denied", on, {{game / "Varo2", access_denied}}, {game}, {game}, std::nullopt},
        {"a link, access denied (errno)", on, {{game / "Varo2", eacces}}, {game}, {game}, std::nullopt},
        {"a junction, something else where the folder was looked for", on, {{game / "Varo2", 0}}, {game}, {game},
         std::nullopt},
        {"a mount point the system follows, the game not behind it", on, {{game / "Varo2", file_not_found}},
         {library}, {}, std::nullopt},

        // Refused: the junction refused is the one named, never one crossed.
        {"an administrator's junction, a user's junction within it: the user's", on, {{game / "Varo2", refused}},
         {library, game}, {game}, game},
        {"a volume mount point on the way, the user's junction behind it", on, {{game / "Varo2", refused}},
         {"/d", game}, {game}, game},
        {"refused, but no junction on the way: none to show", on, {{game / "Varo2", refused}}, {}, {},
         std::nullopt},
        {"refused, but every junction on the way opens: none to show", on, {{game / "Varo2", refused}},
         {library, game}, {}, std::nullopt},

        // Several paths: the refused one's junction.
        {"only the second path was refused", on, {{"/e/Outra/Varo2", file_not_found}, {game / "Varo2", refused}},
         {"/e/Outra", game}, {"/e/Outra", game}, game},
        {"the first refused path's junction", on, {{game / "Varo2", refused}, {"/e/Outra/Varo2", refused}},
         {"/e/Outra", game}, {"/e/Outra", game}, game},
        {"a refused path without a junction to show, then one with", on,
         {{"/e/Outra/Varo2", refused}, {game / "Varo2", refused}}, {game}, {game}, game},
        {"no path refused", on, {own_missing, {game / "Varo2", file_not_found}, {manifest, access_denied}},
         {library, game}, {library, game}, std::nullopt},

        {"no junction on the way", on, {own_missing, {game / "Varo2", refused}}, {}, {}, std::nullopt},
        {"a junction off the way", on, {own_missing, {game / "Varo2", refused}},
         {"/d/Outra", "/c/Steam/steamapps/common"}, {"/d/Outra", "/c/Steam/steamapps/common"}, std::nullopt},
        {"nothing unreached", on, {}, {game}, {game}, std::nullopt},
        {"not elevated: junctions are followed", {false, 0}, {{game / "Varo2", refused}}, {game}, {game},
         std::nullopt},
        {"the system did not take the guard", {true, 87}, {{game / "Varo2", refused}}, {game}, {game},
         std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<fs::path> asked;
        JunctionProbe probe;
        probe.junction = [&](const fs::path& p) {
            asked.push_back(p);
            return std::find(c.junctions.begin(), c.junctions.end(), p) != c.junctions.end();
        };
        probe.open_error = [&](const fs::path& p) {
            EXPECT_NE(std::find(c.junctions.begin(), c.junctions.end(), p), c.junctions.end())
                << c.what << ": opened " << p << ", no junction";
            return std::find(c.untrusted.begin(), c.untrusted.end(), p) != c.untrusted.end() ? refused : 0;
        };
        const auto named = junction_in_the_way(c.guard, c.unreached, probe);
        EXPECT_EQ(named, c.named) << c.what;
        // Written with the system's separators, whatever the lookup's paths held.
        if (named && c.named) {
            EXPECT_EQ(named->native(), fs::path(*c.named).make_preferred().native()) << c.what;
        }
        // Never the root, which is no junction.
        for (const fs::path& p : asked) EXPECT_TRUE(p.has_relative_path()) << c.what << ": " << p;
    }
}
