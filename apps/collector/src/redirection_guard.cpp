#include "redirection_guard.hpp"

#include "support/io_error.hpp"

namespace collector {

std::optional<std::string> redirection_guard_notice(const RedirectionGuardStart& start) {
    if (!start.elevated || start.error == 0) return std::nullopt;
    return "coletor: este Windows não oferece a proteção contra junções criadas por usuários (RedirectionGuard): " +
           support::IoError::from_system(start.error).display() + "; seguindo sem ela";
}

}  // namespace collector
