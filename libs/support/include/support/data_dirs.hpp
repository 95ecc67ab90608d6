// The user's data folders and this process's id.
#pragma once

#include <filesystem>
#include <optional>

namespace support {

// The roaming application-data folder: APPDATA when set; on Linux otherwise
// XDG_CONFIG_HOME, then ~/.config. None when nothing names one.
std::optional<std::filesystem::path> roaming_data_dir();

// The local application-data folder: LOCALAPPDATA when set; on Linux
// otherwise XDG_DATA_HOME, then ~/.local/share. None when nothing names one.
std::optional<std::filesystem::path> local_data_dir();

unsigned long process_id();

}  // namespace support
