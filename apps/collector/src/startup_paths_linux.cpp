#include <system_error>

#include "startup_paths.hpp"
#include "support/data_dirs.hpp"

namespace collector {

std::optional<std::filesystem::path> local_data_folder() { return support::local_data_dir(); }

}  // namespace collector
