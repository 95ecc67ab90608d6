#include <windows.h>

#include "support/path_entry.hpp"

namespace support {

Result<EntryKind, IoError> entry_kind_at(const std::filesystem::path& path) {
    // Attributes only: granted wherever the entry can be reached at all, and
    // blocked by no other open's sharing. Backup semantics open a folder too.
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return err(IoError::from_system(static_cast<int>(GetLastError())));
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL read = GetFileInformationByHandle(h, &info);
    const DWORD code = read ? 0 : GetLastError();
    CloseHandle(h);
    if (!read) return err(IoError::from_system(static_cast<int>(code)));
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::folder : EntryKind::other;
}

}  // namespace support
