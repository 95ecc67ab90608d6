// Folders the start-up needs from the system.
#pragma once

#include <filesystem>
#include <optional>

namespace collector {

// The local data folder: LOCALAPPDATA when set; otherwise the system's
// temporary folder on Windows, $XDG_DATA_HOME (or ~/.local/share) on Linux.
std::optional<std::filesystem::path> local_data_folder();

}  // namespace collector
