// Windows only: the entries of an open folder reached through the folder's
// handle, never by a path: opened or made relative to it, and listed from it.
// Folder and held folders use these; the bodies build into kx_support, whose
// Windows Folder uses them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/io_error.hpp"
#include "support/result.hpp"

namespace support {

// The error of a failed NT call (an NTSTATUS), as its Windows error code.
IoError status_error(long status);

// The UTF-16 form of the bare file name `name` (is_bare_file_name), else
// invalid_file_name(); one too long for a name is refused too.
Result<std::wstring, IoError> wide_entry_name(std::string_view name);

// Opens, or makes, the entry `name` of the open folder `folder` relative to
// the folder's handle (NtCreateFile with the handle as root), never through
// a path: a folder renamed, replaced or made a mount point since it was
// opened still gets it. `name` is refused as wide_entry_name refuses it.
// FILE_OPEN_REPARSE_POINT is always added: a link or
// junction standing at the name is opened as itself, never followed (wine
// opens a Unix link's target all the same, and the final path of what was
// opened tells it: see file_place_win32.hpp). `access`, `share`,
// `disposition` and `options` are NtCreateFile's; I/O on the handle is
// synchronous and the handle is not inheritable; `descriptor` is the new
// entry's security (none: it inherits the folder's).
Result<void*, IoError> open_entry_at(void* folder, std::string_view name, std::uint32_t access, std::uint32_t share,
                                     std::uint32_t disposition, std::uint32_t options, void* descriptor = nullptr);

struct FolderEntry {
    std::wstring name;
    std::uint32_t attributes = 0;  // FILE_ATTRIBUTE_*
};

// The entries of the open folder `folder` (opened with FILE_LIST_DIRECTORY),
// in the folder's order, "." and ".." left out, read through its handle from
// the first one on (the handle's place in the listing starts over). A folder
// handle keeps one place: two listings of one handle must not run at once.
Result<std::vector<FolderEntry>, IoError> list_entries(void* folder);

}  // namespace support
