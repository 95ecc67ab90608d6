#include <unistd.h>

#include <system_error>

#include "startup_paths.hpp"
#include "support/data_dirs.hpp"

namespace collector {

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> local_data_folder() { return support::local_data_dir(); }

}  // namespace collector
