// A folder opened once, and the files in it reached through that open folder
// by a bare name: every open, create, rename and removal below it is made
// relative to the folder as it was opened and checked, never through its path
// again, so a folder renamed, replaced or turned into a link afterwards cannot
// take them elsewhere. A link standing at a file's name is never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/file.hpp"
#include "support/io_error.hpp"
#include "support/result.hpp"

namespace support {

class Folder {
public:
    // Opens an existing folder by its path as it is now (a link or junction
    // on the way is followed).
    static Result<Folder, IoError> open(const std::filesystem::path& path);
    // Takes over an open folder handle (a descriptor on Linux, a HANDLE on
    // Windows) that the caller opened and checked; `path` is what messages
    // show.
    static Folder adopt(std::intptr_t handle, std::filesystem::path path);

    Folder() = default;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    explicit operator bool() const { return handle_ != -1; }
    // The path the folder was opened under, for messages.
    const std::filesystem::path& path() const { return path_; }
    // path() / name, for messages.
    std::filesystem::path path_of(std::string_view name) const;
    // The descriptor (Linux) or HANDLE value (Windows); -1 when none.
    std::intptr_t native_handle() const { return handle_; }

    // Every `name` below is a bare file name (is_bare_file_name); any other
    // is refused with invalid_file_name().

    // Opens the regular file `name` for reading; a link there is not followed
    // and a FIFO, device or folder is refused (not_regular_file()) without
    // waiting on it.
    Result<File, IoError> open_regular(std::string_view name) const;
    // Reads the whole regular file `name` (open_regular), at most `max_bytes`
    // (nothing larger is allocated).
    Result<std::string, IoError> read_file(std::string_view name, std::size_t max_bytes) const;

    // Creates the new file `name` for writing; fails when anything (a link
    // too) already has that name, which is left untouched.
    Result<File, IoError> create_new(std::string_view name, FileAccess access) const;

    // Writes `bytes` to the new temporary file `tmp_name` (whatever is left
    // under that name, a link itself and not its target, is removed first),
    // for its owner alone, flushes it to disk and renames it over `name`. On
    // any failure the temporary file is removed and `name` is left as it was.
    Result<void, IoError> replace_file(std::string_view name, std::string_view tmp_name,
                                       std::string_view bytes) const;

    // Renames `from` to `to` in this folder, replacing a file named `to`.
    Result<void, IoError> rename_replacing(std::string_view from, std::string_view to) const;

    // Removes the entry `name` itself (a link, not what it leads to). A name
    // that is not there is no error.
    Result<void, IoError> remove(std::string_view name) const;

    // The names of the entries in the folder, "." and ".." left out, in the
    // folder's order: listed through the open folder, never by its path (on
    // Windows converted from UTF-16; on Linux as the system gives them, which
    // need not be valid UTF-8). Two listings of one Folder must not run at
    // once (on Windows the folder's handle keeps the place in the listing).
    Result<std::vector<std::string>, IoError> list() const;

private:
    Folder(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
    void close();

    std::intptr_t handle_ = -1;
    std::filesystem::path path_;
};

// The error for a name that is not a bare file name.
IoError invalid_file_name(std::string_view name);
// A bare file name names one entry of a folder and nothing else: not empty,
// not "." or "..", no separator ('/', on Windows '\\' too) and no control
// character (0x00 to 0x1F, 0x7F). On Windows also no ':' (it names a
// stream), no dot or space at its end (Windows paths drop them) and no DOS
// device name ("CON", "PRN", "AUX", "NUL", "COM0" to "COM9", "LPT0" to
// "LPT9", "COM¹" to "COM³", "LPT¹" to "LPT³", in any letter case, also with
// an extension: "nul.txt").
bool is_bare_file_name(std::string_view name);

// The check of a program's own data file opened from its checked folder,
// before anything in it is believed: on Linux it must belong to the user files
// are made as and be writable by nobody else ("o arquivo '{shown}' pertence a
// outro usuário (uid {n}); recusado", "o arquivo '{shown}' pode ser alterado
// por outros usuários; recusado"). Windows files take their folder's access
// list: nothing to check there.
Result<void, IoError> check_own_file(const File& file, const std::filesystem::path& shown);

// Reads the program's own data file `name` in `folder`: opened as
// open_regular does, refused unread when check_own_file refuses it, read up
// to `max_bytes` (read_all).
Result<std::string, IoError> read_own_file(const Folder& folder, std::string_view name, std::size_t max_bytes);

// Reads what is left of an open file, at most `max_bytes` (nothing larger is
// allocated): "arquivo maior que {max} bytes".
Result<std::string, IoError> read_all(File& file, std::size_t max_bytes);

}  // namespace support
