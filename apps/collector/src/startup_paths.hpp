// Folders the start-up needs from the system.
#pragma once

#include <filesystem>
#include <optional>

namespace collector {

// The running program's executable file; nothing when it cannot be found.
std::optional<std::filesystem::path> executable_path();

// The local data folder: LOCALAPPDATA when set; otherwise the system's
// temporary folder on Windows, $XDG_DATA_HOME (or ~/.local/share) on Linux.
std::optional<std::filesystem::path> local_data_folder();

}  // namespace collector
