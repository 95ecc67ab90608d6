/*
 * Exercises the game lookup against trees built under the temp directory. It covers vdf_values
 * line rules, drop_repeated_neighbours, VARO2_DIR precedence, Steam libraries and manifests, build
 * id forms, error reporting and the pak fingerprint. TempTree gives each test a fresh root named
 * after the suite, the test and gtest's random seed. Its helpers write manifests and
 * libraryfolders.vdf text in Steam's layout. Failed checks print unreached_paths through PrintTo,
 * so a failure shows where the lookup did not reach.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "varo_gameenv/game_install.hpp"

namespace fs = std::filesystem;
using namespace gameenv;

namespace gameenv {
// gtest finds PrintTo by argument-dependent lookup, which is why it sits in gameenv; it prints
// Unreached values in failed comparisons.
void PrintTo(const Unreached& u, std::ostream* os) { *os << u.path << " (error " << u.error << ")"; }
}  // namespace gameenv

namespace {

// What a failed lookup says: where it did not reach, for a failed check's reason.
std::string why(const GameEnvError& e) { return ::testing::PrintToString(unreached_paths(e)); }

// The fingerprint of a folder of paks; when there is none, a failure of the
// test and a text that no fingerprint equals.
std::string fingerprint(const fs::path& paks) {
    auto fp = pak_fingerprint(paks);
    if (!fp.ok()) {
        // ADD_FAILURE lets the test continue. The returned text starts with '<', which no
        // hexadecimal digest contains, so any comparison with it also fails.
        ADD_FAILURE() << "no fingerprint of " << paks << ": " << why(fp.error());
        return "<no fingerprint of " + paks.string() + ">";
    }
    return std::move(fp).value();
}

class TempTree : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() / (std::string("kx-gameenv-") + info->test_suite_name() + "-" + info->name() +
                                             "-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        // Any leftover tree with the same name is cleared before the root is created again.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;

    static void write(const fs::path& p, const std::string& content) {
        fs::create_directories(p.parent_path());
        // Binary mode keeps the bytes exact, so a file's size equals its content length on every
        // platform.
        std::ofstream(p, std::ios::binary) << content;
    }
    static void write_size(const fs::path& p, std::size_t n) { write(p, std::string(n, 'x')); }

    static std::string manifest(const std::string& installdir, const std::string& buildid = "1234") {
        // The tabs and the AppState block follow Steam's layout; vdf_values reads installdir and
        // buildid from these lines either way.
        return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(kSteamAppId) + "\"\n\t\"installdir\"\t\t\"" +
               installdir + "\"\n\t\"buildid\"\t\t\"" + buildid + "\"\n}\n";
    }
    static std::string manifest_name() { return "appmanifest_" + std::to_string(kSteamAppId) + ".acf"; }

    // A library holding the game under steamapps/common/<installdir>.
    fs::path add_game(const fs::path& library, const std::string& installdir = "Varo 2",
                      const std::string& buildid = "1234") {
        // The manifest, the common/<installdir> folder and its Varo2/Content/Paks form a game that
        // both find_game_install_in and game_build accept.
        write(library / "steamapps" / manifest_name(), manifest(installdir, buildid));
        const fs::path dir = library / "steamapps" / "common" / installdir;
        fs::create_directories(dir / "Varo2" / "Content" / "Paks");
        return dir;
    }

    static std::string library_folders(const std::vector<fs::path>& paths) {
        std::string s = "\"libraryfolders\"\n{\n";
        int i = 0;
        for (const auto& p : paths) {
            // generic_string writes forward slashes, so no backslash doubling is needed in the
            // vdf. Each path sits in its own numbered block.
            s += "\t\"" + std::to_string(i++) + "\"\n\t{\n\t\t\"path\"\t\t\"" + p.generic_string() + "\"\n\t}\n";
        }
        return s + "}\n";
    }

    static bool is_not_found(const support::Result<GameInstall, GameEnvError>& r) {
        return !r.ok() && std::holds_alternative<GameEnvError::NotFound>(r.error().v);
    }
};

}  // namespace

TEST(VdfValues, LineRules) {
    const std::string text =
        "\"libraryfolders\"\n"
        "{\n"
        "\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\r\n"  // doubled backslashes, CRLF
        "\t\"path\"\n"                                            // the key alone
        "\t\"path\"\t{\n"                                         // followed by a brace
        "\t\"pathology\"\t\"no\"\n"                               // a longer key
        "  \"path\"   \"D:\\\\Games\\\\\\\\x\"   \n"              // four backslashes become two
        "\"path\" \"\n"                                           // a lone quote
        "\"path\" \"\"\n"                                         // empty value
        "\"path\" \"unterminated\n"
        "x \"path\" \"not first\"\n"
        "\t\t\"path\"\t\"/home/u/.local/share/Steam\"";           // no final newline
    // Four lines qualify: the CRLF line, the spaced line with its four backslashes reduced to two,
    // the empty value, and the last line without a newline. The key alone, the brace, the longer
    // key, the lone quote, the unterminated value and the key that is not first are all skipped.
    const std::vector<std::string> want = {"C:\\Program Files (x86)\\Steam", "D:\\Games\\\\x", "",
                                           "/home/u/.local/share/Steam"};
    EXPECT_EQ(vdf_values(text, "path"), want);
    // A block header's key has nothing quoted after it, so it yields no value.
    EXPECT_EQ(vdf_values(text, "libraryfolders"), std::vector<std::string>{});
    // Values inside and outside braces count alike, in file order.
    EXPECT_EQ(vdf_values("\"a\" \"1\"\n\t{\n\t\"a\"\t\"2\"\n}", "a"), (std::vector<std::string>{"1", "2"}));
}

TEST(DropRepeatedNeighbours, ComparesAsPaths) {
    const std::vector<fs::path> in = {"C:\\Steam", "C:/Steam/", "C:\\\\Steam", "c:\\steam", "C:\\Steam", "/a/b",
                                      "/a//b/",    "a/b",       "/a/./b"};
    // "C:/Steam/" and the doubled-backslash form match the first entry by components. "c:\steam"
    // differs by case, and the repeated "C:\Steam" is kept because its neighbour differs. "/a//b/"
    // matches "/a/b", and "/a/./b" is kept because its neighbour "a/b" has no leading separator.
    const std::vector<fs::path> want = {"C:\\Steam", "c:\\steam", "C:\\Steam", "/a/b", "a/b", "/a/./b"};
    EXPECT_EQ(drop_repeated_neighbours(in), want);
}

TEST_F(TempTree, Varo2DirIsTheOnlyCandidate) {
    const fs::path steam = root_ / "steam";
    add_game(steam);
    GameLookup lookup;
    lookup.steam_folders = {steam};
    lookup.varo2_dir = root_ / "nothing-here";
    // The game in the Steam folder is ignored while VARO2_DIR is set, even when that folder holds
    // nothing.
    EXPECT_TRUE(is_not_found(find_game_install_in(lookup)));

    fs::create_directories(root_ / "manual" / "Varo2");
    lookup.varo2_dir = root_ / "manual";
    auto r = find_game_install_in(lookup);
    ASSERT_TRUE(r.ok()) << why(r.error());
    EXPECT_EQ(r->dir, root_ / "manual");
    // A VARO2_DIR install never carries a build id.
    EXPECT_FALSE(r->build.has_value());
}

TEST_F(TempTree, SteamFoldersAndLibraries) {
    // First folder: no Steam at all. Second: a Steam whose own library lacks
    // the game but whose second listed library has it.
    const fs::path empty = root_ / "empty";
    const fs::path steam = root_ / "steam";
    const fs::path lib1 = root_ / "lib1";
    const fs::path lib2 = root_ / "lib2";
    // The vdf lists steam itself first, so the Steam folder's own library is searched twice before
    // lib1.
    write(steam / "steamapps" / "libraryfolders.vdf", library_folders({steam, lib1, lib2}));
    // lib1's manifest has no installdir, so it is skipped without recording a miss.
    write(lib1 / "steamapps" / manifest_name(), "\"AppState\"\n{\n\t\"appid\"\t\"1\"\n}\n");  // no installdir
    fs::create_directories(lib1 / "steamapps" / "common");
    // The build id "+123" checks that a leading plus still parses.
    const fs::path game = add_game(lib2, "Varo2Game", "+123");
    GameLookup lookup;
    // The empty folder only adds misses, and the search goes on to steam.
    lookup.steam_folders = {empty, steam};
    auto r = find_game_install_in(lookup);
    ASSERT_TRUE(r.ok()) << why(r.error());
    EXPECT_EQ(r->dir, game);
    EXPECT_EQ(r->build, 123u);
}

TEST_F(TempTree, SteamFolderWithoutLibraryFileIsItsOwnLibrary) {
    const fs::path steam = root_ / "steam";
    // installdir present, but no Varo2 folder in the candidate: next library (none).
    write(steam / "steamapps" / manifest_name(), manifest("Broken"));
    fs::create_directories(steam / "steamapps" / "common" / "Broken");
    // Broken's folder has no Varo2 inside and there is no vdf, so the only library misses and the
    // result is an empty optional, not an error.
    auto none = read_library_folders(steam);
    ASSERT_TRUE(none.ok()) << why(none.error());
    EXPECT_FALSE(none.value().has_value());

    const fs::path other = root_ / "other";
    const fs::path game = add_game(other);
    auto r = read_library_folders(other);
    ASSERT_TRUE(r.ok()) << why(r.error());
    ASSERT_TRUE(r.value().has_value());
    EXPECT_EQ(r.value()->dir, game);
    EXPECT_EQ(r.value()->build, 1234u);
    // A manifest that is a folder is passed over.
    const fs::path odd = root_ / "odd";
    // A folder named like the manifest is a miss, not a read error.
    fs::create_directories(odd / "steamapps" / manifest_name());
    auto passed_over = read_library_folders(odd);
    ASSERT_TRUE(passed_over.ok()) << why(passed_over.error());
    EXPECT_FALSE(passed_over.value().has_value());
}

TEST_F(TempTree, BuildIdForms) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> build;
    } cases[] = {{"+123", 123},   {"123", 123},  {"12a", std::nullopt}, {"-1", std::nullopt},
                 {"", std::nullopt}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt}};
    // Each case gets its own library so results cannot mix. UINT64_MAX parses, and the value one
    // above it does not.
    int i = 0;
    for (const auto& c : cases) {
        const fs::path lib = root_ / ("lib" + std::to_string(i++));
        add_game(lib, "V", c.text);
        auto r = read_library_folders(lib);
        ASSERT_TRUE(r.ok() && r.value().has_value()) << c.text;
        EXPECT_EQ(r.value()->build, c.build) << c.text;
    }
    const fs::path lib = root_ / "nobuild";
    // A manifest without buildid still finds the game, just without a build.
    write(lib / "steamapps" / manifest_name(), "\"installdir\" \"V\"\n");
    fs::create_directories(lib / "steamapps" / "common" / "V" / "Varo2");
    auto r = read_library_folders(lib);
    ASSERT_TRUE(r.ok() && r.value().has_value());
    EXPECT_FALSE(r.value()->build.has_value());
}

TEST_F(TempTree, UnreadableSteamFileEndsTheSearch) {
    const fs::path bad = root_ / "bad";
    const fs::path good = root_ / "good";
    // This vdf is not UTF-8, so read_text rejects it, and the error ends the search before the
    // good folder is looked at.
    write(bad / "steamapps" / "libraryfolders.vdf", "\"path\" \"\xff\xfe\"\n");  // not UTF-8
    add_game(good);
    GameLookup lookup;
    lookup.steam_folders = {bad, good};
    auto r = find_game_install_in(lookup);
    ASSERT_FALSE(r.ok());
    const auto* io = std::get_if<GameEnvError::Io>(&r.error().v);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, bad / "steamapps" / "libraryfolders.vdf");

    const fs::path bad_manifest = root_ / "badmanifest";
    // Here the vdf is absent and the manifest is not UTF-8; the Io error names the manifest
    // instead.
    write(bad_manifest / "steamapps" / manifest_name(), "\"installdir\" \"\xc3\x28\"\n");
    lookup.steam_folders = {bad_manifest, good};
    r = find_game_install_in(lookup);
    ASSERT_FALSE(r.ok());
    io = std::get_if<GameEnvError::Io>(&r.error().v);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, bad_manifest / "steamapps" / manifest_name());

    // A missing Steam folder and an empty folder list both end in NotFound.
    lookup.steam_folders = {root_ / "none"};
    EXPECT_TRUE(is_not_found(find_game_install_in(lookup)));
    lookup.steam_folders = {};
    EXPECT_TRUE(is_not_found(find_game_install_in(lookup)));
}

TEST_F(TempTree, PakFingerprintMatchesAnIndependentDigest) {
    const fs::path paks = root_ / "Paks";
    // Extensions match without regard to ASCII case, so PAK, utoc and Ucas count. a.pak.bak, .pak,
    // readme.txt, nodot, the folder sub and anything inside it do not. The empty b.ucas still
    // counts, with size 0.
    write_size(paks / "Game.PAK", 10);
    write_size(paks / "Game.utoc", 3);
    write_size(paks / "Zeta.Ucas", 7);
    write_size(paks / "b.ucas", 0);
    write_size(paks / "a.pak.bak", 5);
    write_size(paks / ".pak", 5);
    write_size(paks / "readme.txt", 5);
    write_size(paks / "nodot", 5);
    fs::create_directories(paks / "sub" );
    write_size(paks / "sub" / "deep.pak", 5);  // one level only
    // printf 'Game.PAK\t10\nGame.utoc\t3\nZeta.Ucas\t7\nb.ucas\t0\n' | sha256sum
    auto fp = pak_fingerprint(paks);
    ASSERT_TRUE(fp.ok()) << why(fp.error());
    EXPECT_EQ(fp.value(), "7d8e0bfd2096e7fe3a8093ac1c7d825dc93ff4a401ce0e16ac5bc4418cb1d696");
}

TEST_F(TempTree, PakFingerprintDependsOnNamesAndSizesOnly) {
    const fs::path a = root_ / "a";
    const fs::path b = root_ / "b";
    // Same names and sizes, different contents and creation order.
    write(a / "x.pak", "aaaa");
    write(a / "y.utoc", "bb");
    write(b / "y.utoc", "zz");
    write(b / "x.pak", "cccc");
    EXPECT_EQ(fingerprint(a), fingerprint(b));
    write(b / "x.pak", "ccccc");
    EXPECT_NE(fingerprint(a), fingerprint(b));

    fs::create_directories(root_ / "empty");
    // An empty folder hashes no lines at all.
    EXPECT_EQ(fingerprint(root_ / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // A missing folder gives PaksMissing carrying its path.
    auto missing = pak_fingerprint(root_ / "missing");
    ASSERT_FALSE(missing.ok());
    const auto* pm = std::get_if<GameEnvError::PaksMissing>(&missing.error().v);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->path, root_ / "missing");
    EXPECT_NE(pm->error, 0);  // the system's own
    write(root_ / "file", "x");
    const auto file = pak_fingerprint(root_ / "file");
    ASSERT_FALSE(file.ok()) << "fingerprint " << file.value();
    ASSERT_TRUE(std::holds_alternative<GameEnvError::PaksMissing>(file.error().v));
    EXPECT_EQ(std::get<GameEnvError::PaksMissing>(file.error().v).error, 0);  // something else there
}

TEST_F(TempTree, GameBuildCombinesBuildAndFingerprint) {
    const fs::path dir = add_game(root_ / "lib");
    write_size(dir / "Varo2" / "Content" / "Paks" / "Game.PAK", 10);
    // game_build passes the given build through unchanged. The fingerprint is the one of
    // <dir>/Varo2/Content/Paks.
    auto info = game_build(GameInstall{dir, 77});
    ASSERT_TRUE(info.ok()) << why(info.error());
    EXPECT_EQ(info->build, 77u);
    EXPECT_EQ(info->fingerprint.size(), 64u);
    EXPECT_EQ(info->fingerprint, fingerprint(dir / "Varo2" / "Content" / "Paks"));

    // Removing Content makes the paks folder unreachable.
    fs::remove_all(dir / "Varo2" / "Content");
    auto lost = game_build(GameInstall{dir, 77});
    ASSERT_FALSE(lost.ok());
    EXPECT_TRUE(std::holds_alternative<GameEnvError::PaksMissing>(lost.error().v));
}

// Where the game was looked for and not reached, with the system's error of
// the look that failed there: what tells a junction the system would not
// cross from a game that is not there.
TEST_F(TempTree, NotFoundSaysWhereTheGameWasLookedFor) {
#ifdef _WIN32
    constexpr int no_file = 2;    // ERROR_FILE_NOT_FOUND: the folder is there, the entry not
    constexpr int no_folder = 3;  // ERROR_PATH_NOT_FOUND: a folder on the way is missing
#else
    constexpr int no_file = ENOENT;
    constexpr int no_folder = ENOENT;
#endif
    const fs::path steam = root_ / "steam";
    const fs::path lib = root_ / "lib";
    const fs::path moved = root_ / "moved";
    const fs::path odd = root_ / "odd";
    write(steam / "steamapps" / "libraryfolders.vdf", library_folders({lib, moved, odd}));
    write(lib / "steamapps" / manifest_name(), "\"AppState\"\n{\n\t\"appid\"\t\"1\"\n}\n");  // no installdir: seen
    write(moved / "steamapps" / manifest_name(), manifest("Varo 2"));                      // its folder gone
    fs::create_directories(odd / "steamapps" / manifest_name());                           // a folder, not a file
    GameLookup lookup;
    // The expected list follows search order. steam's own library has no manifest, and lib passes
    // silently for lack of installdir. moved's common folder is gone, and odd's manifest is a
    // folder. The second Steam folder, none, has no steamapps at all.
    lookup.steam_folders = {steam, root_ / "none"};
    auto r = find_game_install_in(lookup);
    ASSERT_TRUE(is_not_found(r));
    const std::vector<Unreached> tried = {{steam / "steamapps" / manifest_name(), no_file},
                                          {moved / "steamapps" / "common" / "Varo 2" / "Varo2", no_folder},
                                          {odd / "steamapps" / manifest_name(), 0},
                                          {root_ / "none" / "steamapps" / manifest_name(), no_folder}};
    EXPECT_EQ(std::get<GameEnvError::NotFound>(r.error().v).tried, tried);
    // unreached_paths returns NotFound's list unchanged.
    EXPECT_EQ(unreached_paths(r.error()), tried);

    // The game's folder is a file.
    write(moved / "steamapps" / "common" / "Varo 2" / "Varo2", "x");
    lookup.steam_folders = {moved};
    r = find_game_install_in(lookup);
    ASSERT_FALSE(r.ok()) << "found " << r->dir;
    EXPECT_EQ(unreached_paths(r.error()),
              (std::vector<Unreached>{{moved / "steamapps" / "common" / "Varo 2" / "Varo2", 0}}));

    // With varo2_dir set, only manual/Varo2 is tried: first with manual missing, then empty, then
    // with a file in Varo2's place.
    lookup.varo2_dir = root_ / "manual";
    r = find_game_install_in(lookup);
    ASSERT_TRUE(is_not_found(r));
    EXPECT_EQ(unreached_paths(r.error()), (std::vector<Unreached>{{root_ / "manual" / "Varo2", no_folder}}));
    fs::create_directories(root_ / "manual");
    r = find_game_install_in(lookup);
    ASSERT_FALSE(r.ok()) << "found " << r->dir;
    EXPECT_EQ(unreached_paths(r.error()),
              (std::vector<Unreached>{{root_ / "manual" / "Varo2", no_file}}));
    write(root_ / "manual" / "Varo2", "x");
    r = find_game_install_in(lookup);
    ASSERT_FALSE(r.ok()) << "found " << r->dir;
    EXPECT_EQ(unreached_paths(r.error()),
              (std::vector<Unreached>{{root_ / "manual" / "Varo2", 0}}));

    // A game whose paks are not reached, and a file that could not be read.
    const fs::path dir = add_game(root_ / "found");
    fs::remove_all(dir / "Varo2" / "Content");
    // The missing Content folder shows up as PaksMissing on the Paks path, with the error of a
    // missing folder on the way.
    const auto paks_gone = game_build(GameInstall{dir, 1});
    ASSERT_FALSE(paks_gone.ok()) << "fingerprint " << paks_gone->fingerprint;
    EXPECT_EQ(unreached_paths(paks_gone.error()),
              (std::vector<Unreached>{{dir / "Varo2" / "Content" / "Paks", no_folder}}));
    // A vdf that is not UTF-8 becomes an Io error, and its IoError code is expected to be 0.
    write(root_ / "bad" / "steamapps" / "libraryfolders.vdf", "\"path\" \"\xff\"\n");
    lookup = GameLookup{};
    lookup.steam_folders = {root_ / "bad"};
    r = find_game_install_in(lookup);
    ASSERT_FALSE(r.ok()) << "found " << r->dir;
    EXPECT_EQ(unreached_paths(r.error()),
              (std::vector<Unreached>{{root_ / "bad" / "steamapps" / "libraryfolders.vdf", 0}}));
}
