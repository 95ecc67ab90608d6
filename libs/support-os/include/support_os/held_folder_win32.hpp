// The Windows piece of held folders: how a held folder is opened (where an
// open file or folder really lies is support_os/file_place_win32.hpp). Only
// the Windows build defines it.
#pragma once

#include <cstdint>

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

}  // namespace support
