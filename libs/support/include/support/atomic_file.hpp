// Whole-file reads and atomic replacement of files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/io_error.hpp"
#include "support/result.hpp"

namespace support {

// Folder::replace_file in `target`'s folder, opened by its path: writes
// `bytes` to the new file `tmp` (anything already under that name, such as a
// stale temporary file or a link, is removed first; the file is the owner's
// alone, 0600 on Linux), flushes it to disk and renames it over `target`. On
// any failure the temporary file is removed and the target is left as it
// was. `tmp` must lie in `target`'s folder.
Result<void, IoError> replace_file_atomic(const std::filesystem::path& target,
                                          const std::filesystem::path& tmp,
                                          std::string_view bytes);

// Renames `from` to `to`, replacing a file already named `to`.
Result<void, IoError> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether a failed open or read only says that the file is not there (no
// such file, or no such folder on the way).
bool is_not_found(const IoError& e);

// `target` with its extension replaced by `new_extension` (without the dot):
// "dir/a.json" with "json.tmp" gives "dir/a.json.tmp".
std::filesystem::path with_extension(const std::filesystem::path& target, std::string_view new_extension);

// Reads a whole regular file (File::open_regular: a FIFO, device or folder
// there is refused, never waited on); fails with an error when it is larger
// than `max_bytes` (nothing larger is allocated).
Result<std::string, IoError> read_file(const std::filesystem::path& path,
                                       std::size_t max_bytes = std::size_t(1) << 30);

}  // namespace support
