/*
 * Reads the Linux lookup inputs from the environment: VARO2_DIR as raw bytes, and four Steam roots
 * under HOME.
 */
#include <cstdlib>

#include "system_lookup.hpp"

namespace gameenv::platform {

std::optional<std::filesystem::path> varo2_dir() {
    const char* v = std::getenv("VARO2_DIR");
    if (!v) return std::nullopt;
    return std::filesystem::path(v);
}

std::vector<std::filesystem::path> steam_folders() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME yields no Steam folders, so a Steam search then ends in an empty
    // NotFound.
    if (!home || !*home) return {};
    const std::filesystem::path h(home);
    return {h / ".steam" / "steam", h / ".local" / "share" / "Steam", h / ".steam" / "root",
            h / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam"};
}

}  // namespace gameenv::platform
