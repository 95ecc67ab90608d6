// The user's data folders, the product's own folders in them, and this
// process's id.
//
// Every program keeps its data in the product's folder of the roaming or the
// local data folder and makes it through create_private_folders, so the folders
// are the user's alone whichever program makes them first.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/folder.hpp"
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
// missing too. The product's folder of a data folder and the folders below
// it (app_folder's) are opened one inside the other without following a
// link, must belong to the user files are made as, and are made 0700 when
// they exist open to others (as older versions made them); other existing
// folders are left as they are. Errors for the product's folders: "a pasta
// '{folder}' pertence a outro usuário (uid {n}); recusada", "a pasta
// '{folder}' é um link simbólico; recusada". On Windows the folders take the
// access list of the user's profile, which is the user's own.
Result<void, IoError> create_private_folders(const std::filesystem::path& folder);

// create_private_folders, and then `folder` itself, open as it was checked:
// the program's files in it are read and written through what this returns
// (on Linux the product's folders are opened one inside the other, never
// through a link, so the folder returned is the one that was checked). With
// `make_missing` false nothing is made: a missing folder is a not-found error
// (is_not_found), and nothing is read or written in a folder refused here.
Result<Folder, IoError> open_private_folder(const std::filesystem::path& folder, bool make_missing = true);

// Reads a program's own data file through its folder as open_private_folder
// checked it, making nothing (read_own_file): a missing folder or file is a
// not-found error (is_not_found); a refused folder or file is not read.
Result<std::string, IoError> read_private_file(const std::filesystem::path& file, std::size_t max_bytes);

// Replaces a program's own data file through its folder as
// open_private_folder made and checked it (Folder::replace_file with the
// temporary file `tmp`, which lies beside `file`): nothing is written into a
// refused folder.
Result<void, IoError> replace_private_file(const std::filesystem::path& file, const std::filesystem::path& tmp,
                                           std::string_view bytes);

// At a program's start, on Linux: the product's folders of both data folders
// that exist, and the folders below them, are made 0700 where they are open
// to others (links are not followed). One line per folder that is not the
// user's (create_private_folders's text), which is left as it is. Nothing on
// Windows.
std::vector<std::string> secure_app_folders();

unsigned long process_id();

}  // namespace support
