// The user's data folders, the product's own folders in them, and this
// process's id.
//
// Every program keeps its data in the product's folder of the roaming or the
// local data folder and makes it through create_private_folders, so the folders
// are the user's alone whichever program makes them first.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/io_error.hpp"
#include "support/result.hpp"

namespace support {

// The roaming application-data folder: APPDATA when set; on Linux otherwise
// XDG_CONFIG_HOME, then ~/.config. None when nothing names one.
std::optional<std::filesystem::path> roaming_data_dir();

// The local application-data folder: LOCALAPPDATA when set; on Linux
// otherwise XDG_DATA_HOME, then ~/.local/share; on Windows otherwise the
// system's temporary folder. None when nothing names one.
std::optional<std::filesystem::path> local_data_dir();

enum class DataPlace { roaming, local };

// The product's folder in the roaming or the local data folder, or the
// folder `sub` (one or more names, "/"-separated) inside it: "mascotes" in
// the roaming one gives "<roaming>/korvanix/mascotes". None when the data
// folder is unknown.
std::optional<std::filesystem::path> app_folder(DataPlace place, std::string_view sub = {});

// The product's folder inside the data folder `base`.
std::filesystem::path app_folder_in(const std::filesystem::path& base);

// Creates `folder` and any missing ancestors. On Linux every folder made here
// is open to its owner alone (0700), the data folder itself when it is
// missing too; existing folders are left as they are. On Windows the folders
// take the access list of the user's profile, which is the user's own.
Result<void, IoError> create_private_folders(const std::filesystem::path& folder);

unsigned long process_id();

}  // namespace support
