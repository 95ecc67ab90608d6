/*
 * Finds the running program's path on Linux through the /proc/self/exe link.
 */
#include <system_error>

#include "support/program_path.hpp"

namespace support {

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link, or one that resolves to nothing, gives nullopt.
    if (ec || p.empty()) return std::nullopt;
    return p;
}

}  // namespace support
