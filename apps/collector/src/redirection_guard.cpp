#include "redirection_guard.hpp"

#include "support/io_error.hpp"
#include "support/path_entry.hpp"

namespace collector {

std::optional<std::string> redirection_guard_notice(const RedirectionGuardStart& start) {
    if (!start.elevated || start.error == 0) return std::nullopt;
    return "coletor: este Windows não oferece a proteção contra junções criadas por usuários (RedirectionGuard): " +
           support::IoError::from_system(start.error).display() + "; seguindo sem ela";
}

int open_error(const std::filesystem::path& p) {
    auto kind = support::entry_kind_at(p);
    return kind ? 0 : kind.error().code;
}

std::optional<std::filesystem::path> junction_in_the_way(const RedirectionGuardStart& guard,
                                                         const std::vector<gameenv::Unreached>& unreached,
                                                         const JunctionProbe& probe) {
    if (!guard.elevated || guard.error != 0) return std::nullopt;
    for (const auto& path : unreached) {
        // Missing, denied, or something else there: whatever junction stands
        // on the way was crossed, or never reached.
        if (path.error != kUntrustedMountPoint) continue;
        // The root itself is never one.
        std::filesystem::path at = path.path.root_path();
        for (const auto& part : path.path.relative_path()) {
            if (part.empty()) continue;  // a trailing separator
            at /= part;
            if (!probe.junction(at)) continue;
            // The one refused; one crossed before it leads on to it.
            if (probe.open_error(at) == kUntrustedMountPoint) return at.make_preferred();  // as the system writes it
        }
    }
    return std::nullopt;
}

}  // namespace collector
