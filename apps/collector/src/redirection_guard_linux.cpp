#include "redirection_guard.hpp"

#include <system_error>

namespace collector {

// Linux has no junctions (a symbolic link is their nearest kin, and is
// followed); the recording's folders are made with the identity of the user
// who asked for them (startup_paths.hpp).
RedirectionGuardStart start_redirection_guard() { return RedirectionGuardStart{false, 0}; }

bool is_junction(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec));
}

}  // namespace collector
