// The Windows piece of held folders: how a held folder is opened, and how
// each folder below the drive's root is taken (where an open file or folder
// really lies is support_os/file_place_win32.hpp). Only the Windows build
// defines it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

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

// One folder below the drive's root, as hold_folder takes it: the entry
// named `component.filename()` of the held folder `parent` (whose final path
// is `parent_final`) is opened, or made when missing, relative to the
// parent's handle by that bare name, never by a path (a parent whose path
// leads elsewhere by now, or that its user made a mount point since it was
// checked, still gets it), without following a reparse point and without
// sharing deletion (held_folder_request); then it must be a folder, no
// reparse point, and the entry of that name in the parent (its final path
// tells: wine opens a Unix link's target all the same). `component` and
// `folder` (the folder asked for) only name things in hold_folder's errors.
struct HeldComponent {
    void* handle = nullptr;  // the caller closes it
    std::wstring final_path;
};
Result<HeldComponent, std::string> hold_component(void* parent, std::wstring_view parent_final,
                                                  const std::filesystem::path& component,
                                                  const std::filesystem::path& folder);

}  // namespace support
