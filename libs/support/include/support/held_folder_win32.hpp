// The Windows pieces of held folders and of the files made in them: how a
// held folder is opened, and the check that an open file lies where its path
// said. Only the Windows build defines these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/io_error.hpp"
#include "support/result.hpp"

namespace support {

// The access and sharing a held folder is opened with. Windows checks
// sharing only against opens that ask for data (read, write, execute; for a
// folder: list, add, traverse) or DELETE access, so the open asks for listing
// and traversal: then nobody can open the folder for DELETE (a rename or a
// removal) while it is held. The drive's root shares deletion (it cannot be
// renamed anyway).
struct FolderOpenRequest {
    std::uint32_t access = 0;  // FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE | FILE_READ_ATTRIBUTES
    std::uint32_t share = 0;   // FILE_SHARE_READ | FILE_SHARE_WRITE, and FILE_SHARE_DELETE for the root
};
FolderOpenRequest held_folder_request(bool drive_root);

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
