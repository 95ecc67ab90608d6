// Where this platform keeps what the game lookup starts from.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace gameenv::platform {

// The value of VARO2_DIR when it is set (whatever its encoding).
std::optional<std::filesystem::path> varo2_dir();

// Candidate Steam folders, in search order.
std::vector<std::filesystem::path> steam_folders();

}  // namespace gameenv::platform
