/*
 * Tells a folder from any other entry on Linux, reporting a failed lookup as an errno-based
 * IoError.
 */
#include <sys/stat.h>

#include <cerrno>

#include "support/path_entry.hpp"

namespace support {

Result<EntryKind, IoError> entry_kind_at(const std::filesystem::path& path) {
    struct stat st{};
    // stat follows symbolic links, so a link to a folder reports folder and a dangling link fails.
    if (::stat(path.c_str(), &st) != 0) return err(IoError::from_errno(errno));
    return S_ISDIR(st.st_mode) ? EntryKind::folder : EntryKind::other;
}

}  // namespace support
