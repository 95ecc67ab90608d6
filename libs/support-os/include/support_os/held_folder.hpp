// A folder made and held for a process that runs with more rights than the
// user who owns the folder (the elevated collector writing into the user's
// data folder): no component of the path may be a link, and none can be
// renamed or replaced while the folder is held. Everything below it is made,
// read, renamed and removed through folder(), relative to the held folder,
// never by its path.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/folder.hpp"
#include "support/result.hpp"

namespace support {

// The open components of a held folder, from the root down. Closing them
// (destruction) lets the path change again.
class HeldFolder {
public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The deepest folder, open: on Windows the held handle of that component
    // (a duplicate; the component stays held as before), on Linux the folder
    // as open_private_folder checked it.
    const Folder& folder() const { return folder_; }

private:
    friend Result<HeldFolder, std::string> hold_folder(const std::filesystem::path& folder);
    std::filesystem::path path_;
    std::vector<void*> handles_;  // Windows: HANDLE values; none elsewhere
    Folder folder_;
};

// Makes `folder` and the folders above it where missing, and holds them.
// Whoever writes below keeps the HeldFolder for as long as it writes there,
// and writes through folder(): a folder that its user empties and makes a
// mount point while it is held (sharing cannot stop that) then still takes
// nothing outside it, and Folder refuses to write in it.
//
// Windows: the path's short (8.3) names are first spelled long
// (GetLongPathNameW, as far as the path exists); then the drive's root is
// opened by its path, and every folder below it is opened, or made, relative
// to the held folder above by its bare name, never by a path (see
// hold_component: a held folder that its user empties and makes a mount point
// still gets what is made through it); each is opened without following a
// reparse point (a junction or a symbolic link), for listing and traversal
// (see held_folder_request: an open for attributes alone would hold nothing),
// and kept open without delete sharing, so that it can be neither renamed nor
// replaced; a component that is a reparse point, or whose opened file is not
// the expected one, is refused before anything below it is made; once all
// are held, the deepest one's reparse attribute and final path are read again
// from its handle. A component name that is no bare file name (a DOS device
// name, a dot at its end: is_bare_file_name) is not made. The folders it
// makes take the access list of the folder above (the user's profile).
// Linux: the folders are made and opened by open_private_folder (the caller
// takes the user's identity for that, see the collector's start-up).
//
// Errors name the folder: the component refused, "a pasta '{component}' é um
// link ou junção; recusada" or "a pasta '{component}' não é a esperada (aberta
// como '{final path}'); recusada", else the folder asked for, "não foi
// possível criar a pasta '{folder}': {why}".
Result<HeldFolder, std::string> hold_folder(const std::filesystem::path& folder);

}  // namespace support
