#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "startup_paths.hpp"

namespace collector {

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> local_data_folder() {
    if (const char* v = std::getenv("LOCALAPPDATA"); v && *v) return std::filesystem::path(v);
    if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v && v[0] == '/') return std::filesystem::path(v);
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace collector
