#include "redirection_guard.hpp"

#include "support/io_error.hpp"

namespace collector {

std::optional<std::string> redirection_guard_notice(const RedirectionGuardStart& start) {
    if (!start.elevated || start.error == 0) return std::nullopt;
    return "coletor: este Windows não oferece a proteção contra junções criadas por usuários (RedirectionGuard): " +
           support::IoError::from_system(start.error).display() + "; seguindo sem ela";
}

std::optional<std::filesystem::path> junction_in_the_way(
    const RedirectionGuardStart& guard, const std::vector<std::filesystem::path>& unreached,
    const std::function<bool(const std::filesystem::path&)>& junction) {
    if (!guard.elevated || guard.error != 0) return std::nullopt;
    for (const auto& path : unreached) {
        // The root itself is never one.
        std::filesystem::path at = path.root_path();
        for (const auto& part : path.relative_path()) {
            if (part.empty()) continue;  // a trailing separator
            at /= part;
            if (junction(at)) return at.make_preferred();  // as the system writes it
        }
    }
    return std::nullopt;
}

}  // namespace collector
