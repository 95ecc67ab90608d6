#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/app_folders.hpp"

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

Result<void, IoError> create_private_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    std::filesystem::path so_far;
    for (const auto& part : folder) {
        so_far /= part;
        if (part == so_far.root_path() || part.empty()) continue;
        if (::mkdir(so_far.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return err(IoError::from_errno(errno));
    }
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return err(IoError::from_errno(errno));
    if (!S_ISDIR(st.st_mode)) return err(IoError::from_errno(ENOTDIR));
    return {};
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace support
