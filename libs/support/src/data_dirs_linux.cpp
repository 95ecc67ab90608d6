#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "support/data_dirs.hpp"

namespace support {

namespace {

std::optional<std::filesystem::path> from_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::filesystem::path(v);
}

std::optional<std::filesystem::path> home_dir() {
    if (auto home = from_env("HOME")) return home;
    const passwd* pw = ::getpwuid(::getuid());
    if (pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> first_of(const char* windows_name, const char* xdg_name, const char* home_rel) {
    if (auto p = from_env(windows_name)) return p;
    // The XDG variables count only when they hold an absolute path.
    if (auto p = from_env(xdg_name); p && p->is_absolute()) return p;
    if (auto home = home_dir()) return *home / home_rel;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_dir() { return first_of("APPDATA", "XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> local_data_dir() {
    return first_of("LOCALAPPDATA", "XDG_DATA_HOME", ".local/share");
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace support
