// The Linux lookup: VARO2_DIR first and alone, then Steam's usual roots under HOME.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "varo_gameenv/game_install.hpp"

namespace fs = std::filesystem;
using namespace gameenv;

namespace {

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is saved before the change, so the destructor can restore it, or unset the
    // variable when it was absent.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // The name is kept as a pointer, so the caller's string must outlive the object; the tests
    // pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(GameInstallLinux, HomeSteamRootsAndVaro2Dir) {
    // The per-process folder under the temp directory is removed first, so a leftover tree from an
    // earlier run cannot supply a game.
    const fs::path home = fs::temp_directory_path() / ("kx-gameenv-home-" + std::to_string(::getpid()));
    fs::remove_all(home);
    // HOME points at the not-yet-created tree and VARO2_DIR is unset, so the four Steam roots
    // derive from it.
    ScopedEnv h("HOME", home.c_str());
    ScopedEnv none("VARO2_DIR", nullptr);

    const auto lookup = system_game_lookup();
    EXPECT_FALSE(lookup.varo2_dir.has_value());
    const std::vector<fs::path> roots = {home / ".steam/steam", home / ".local/share/Steam", home / ".steam/root",
                                         home / ".var/app/com.valvesoftware.Steam/.local/share/Steam"};
    EXPECT_EQ(lookup.steam_folders, roots);

    // None of the roots exists yet, so the search ends in NotFound.
    const auto nothing = find_game_install();
    ASSERT_FALSE(nothing.ok()) << "found " << nothing->dir;
    EXPECT_TRUE(std::holds_alternative<GameEnvError::NotFound>(nothing.error().v));

    // The game in the flatpak root's library.
    const fs::path lib = roots[3];
    const std::string manifest = "appmanifest_" + std::to_string(kSteamAppId) + ".acf";
    // Only the fourth root gets a game, so the first three are searched and missed before it.
    fs::create_directories(lib / "steamapps" / "common" / "V" / "Varo2");
    // A minimal manifest is enough: vdf_values needs just the key lines, not an AppState block.
    std::ofstream(lib / "steamapps" / manifest) << "\"installdir\" \"V\"\n\"buildid\" \"42\"\n";
    auto r = find_game_install();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->dir, lib / "steamapps" / "common" / "V");
    EXPECT_EQ(r->build, 42u);

    {
        ScopedEnv dir("VARO2_DIR", (home / "elsewhere").c_str());
        // Setting VARO2_DIR empties the Steam folders, so the game in the flatpak root is no
        // longer seen.
        EXPECT_TRUE(system_game_lookup().steam_folders.empty());
        const auto elsewhere = find_game_install();
        ASSERT_FALSE(elsewhere.ok()) << "found " << elsewhere->dir;
        EXPECT_TRUE(std::holds_alternative<GameEnvError::NotFound>(elsewhere.error().v));
        fs::create_directories(home / "elsewhere" / "Varo2");
        auto e = find_game_install();
        ASSERT_TRUE(e.ok());
        EXPECT_EQ(e->dir, home / "elsewhere");
        EXPECT_FALSE(e->build.has_value());
    }
    fs::remove_all(home);
}
