// Where the running program lies. The programs find every file they ship
// with (tables, page, icons, tiles) beside their own executable, never from
// the working folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace support {

// The running program's executable file; nothing when it cannot be found.
std::optional<std::filesystem::path> executable_path();

// The folder that holds the running program; nothing when it cannot be found.
std::optional<std::filesystem::path> program_folder();

// The file name of one of the product's programs on this platform:
// "korvanix-overlay" here, "korvanix-overlay.exe" on Windows.
std::string program_file_name(std::string_view program);

}  // namespace support
