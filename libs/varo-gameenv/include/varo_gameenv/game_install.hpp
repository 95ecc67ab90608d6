// Finding the game's installation (from VARO2_DIR or through Steam's library
// files), its Steam build id, and a fingerprint of its pak files. Read-only:
// nothing here changes the registry or any file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/io_error.hpp"
#include "support/result.hpp"

namespace gameenv {

// The game's Steam application id (the number in its app manifest's name).
inline constexpr std::uint32_t kSteamAppId = 2291740;

struct GameInstall {
    std::filesystem::path dir;          // the folder that holds the folder "Varo2"
    std::optional<std::uint64_t> build;  // Steam build id; absent for VARO2_DIR or an unreadable id
};

struct GameBuildInfo {
    std::optional<std::uint64_t> build;
    std::string fingerprint;  // 64 lower-case hexadecimal digits
};

// A path the game was looked for at and not reached, with the system's error
// of the first look there that failed (support::entry_kind_at's: errno on
// Linux, the Win32 error on Windows); 0 where something of another kind
// stands there (a file where a folder was looked for, or the other way).
struct Unreached {
    std::filesystem::path path;
    int error = 0;
    bool operator==(const Unreached&) const = default;
};

struct GameEnvError {
    // `tried`: where the game was looked for and not reached, in the order
    // looked (see find_game_install_in).
    struct NotFound { std::vector<Unreached> tried; };
    // `error`: as Unreached's.
    struct PaksMissing { std::filesystem::path path; int error = 0; };
    struct Io { std::filesystem::path path; support::IoError error; };
    std::variant<NotFound, PaksMissing, Io> v;
};

// What the lookup starts from: the VARO2_DIR value when it is set (then Steam
// is not consulted), otherwise the Steam folders in the order to search them.
struct GameLookup {
    std::optional<std::filesystem::path> varo2_dir;
    std::vector<std::filesystem::path> steam_folders;
    std::uint32_t app_id = kSteamAppId;
};

// The lookup of this machine: VARO2_DIR, or Steam's registry values and
// fixed folders on Windows, Steam's usual roots under the home folder on Linux.
GameLookup system_game_lookup();

// find_game_install_in(system_game_lookup()).
support::Result<GameInstall, GameEnvError> find_game_install();
// NotFound's `tried`: VARO2_DIR's "Varo2" folder; with Steam, in each library
// the game's app manifest when it is not there, or the "Varo2" folder of the
// folder it names when that is not a folder.
support::Result<GameInstall, GameEnvError> find_game_install_in(const GameLookup& lookup);

// The paths of an error that the game was looked for at and not reached:
// NotFound's `tried`, or the path of PaksMissing or Io with its error (Io's
// IoError code).
std::vector<Unreached> unreached_paths(const GameEnvError& e);

// The folders without any entry equal, as a path, to the entry kept just
// before it (backslash and slash both separate; trailing separators and
// letter case as written).
std::vector<std::filesystem::path> drop_repeated_neighbours(const std::vector<std::filesystem::path>& folders);

// The game in one Steam installation: its own library and those listed in
// steamapps/libraryfolders.vdf. Nothing when no library holds it; then
// `tried` (when given) gets the paths looked for in each library and not
// reached, as NotFound's.
support::Result<std::optional<GameInstall>, GameEnvError> read_library_folders(
    const std::filesystem::path& steam, std::uint32_t app_id = kSteamAppId,
    std::vector<Unreached>* tried = nullptr);

// Every value of `key` in a Steam key-value text, in file order: lines whose
// first token is the quoted key and whose rest is one quoted value.
std::vector<std::string> vdf_values(std::string_view text, std::string_view key);

// The install's build with the fingerprint of its pak folder.
support::Result<GameBuildInfo, GameEnvError> game_build(const GameInstall& install);

// SHA-256 over "name\tsize\n" of every pak, utoc and ucas entry of the
// folder, sorted by name then size, as 64 lower-case hexadecimal digits.
support::Result<std::string, GameEnvError> pak_fingerprint(const std::filesystem::path& paks);

}  // namespace gameenv
