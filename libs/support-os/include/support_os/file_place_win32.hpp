// Windows only: where an open file or folder really is, and the check that a
// file just made lies where its path said (File::create_new and
// replace_file_atomic make it; held folders compare their components so).
// The bodies build into kx_support, whose Windows file code uses them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/io_error.hpp"
#include "support/result.hpp"

namespace support {

// The final path of an open file or folder (GetFinalPathNameByHandleW, with
// a drive letter: "\\?\C:\a\b"); empty when the system cannot give it.
std::wstring final_path_of(void* handle);

// Whether the final path `entry_final` names the entry `name` directly in
// the folder whose final path is `folder_final` (letter case aside; a short
// 8.3 `name`, one with '~', stands for whatever long name it has).
bool lies_directly_in(std::wstring_view entry_final, std::wstring_view folder_final, std::wstring_view name);

// The check made after creating or opening the file `path` as `file`, before
// writing to it: the file must lie directly in the folder that `path`'s
// parent names (no link, junction or renamed folder on the way took the open
// elsewhere). Error (code 0): "o arquivo '{path}' foi aberto como '{final
// path}', fora da pasta '{folder}'; recusado".
Result<void, IoError> check_lies_in_parent(void* file, const std::filesystem::path& path);

// Removes a file this program has just created, through its handle (opened
// with DELETE access), whatever its path leads to now, and closes the handle.
void discard_new_file(void* file);

}  // namespace support
