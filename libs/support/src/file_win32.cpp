#include <windows.h>

#include <algorithm>
#include <string>

#include "support/file.hpp"
#include "support/folder.hpp"
#include "support/path_text.hpp"

namespace support {
namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

IoError last_error() { return IoError::from_system(static_cast<int>(GetLastError())); }

}  // namespace

Result<File, IoError> File::open_read(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return err(last_error());
    return File(reinterpret_cast<std::intptr_t>(h));
}

Result<File, IoError> File::open_regular(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return err(last_error());
    // A disk file, not a device ("CON", "NUL", "COM1") or a pipe; CreateFileW
    // opens no folder without FILE_FLAG_BACKUP_SEMANTICS.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return err(not_regular_file());
    }
    return File(reinterpret_cast<std::intptr_t>(h));
}

Result<File, IoError> File::open_read_locked(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return err(last_error());
    return File(reinterpret_cast<std::intptr_t>(h));
}

Result<File, IoError> File::create_new(const std::filesystem::path& path, FileAccess access) {
    // Made in the folder the path names, relative to that folder once open:
    // the name itself is never followed.
    if (!path.has_filename()) return err(IoError::from_system(ERROR_BAD_PATHNAME));
    auto folder = Folder::open(path.parent_path());
    if (!folder) return err(std::move(folder).error());
    return folder->create_new(path_text(path.filename()), access);
}

Result<std::size_t, IoError> File::read(std::uint8_t* out, std::size_t n) {
    if (handle_ == -1) return err(IoError::from_system(ERROR_INVALID_HANDLE));
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!ReadFile(as_handle(handle_), out, want, &got, nullptr)) {
        const DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return std::size_t{0};
        return err(IoError::from_system(static_cast<int>(code)));
    }
    return static_cast<std::size_t>(got);
}

Result<void, IoError> File::write_all(const std::uint8_t* data, std::size_t n) {
    if (handle_ == -1) return err(IoError::from_system(ERROR_INVALID_HANDLE));
    std::size_t done = 0;
    while (done < n) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        if (!WriteFile(as_handle(handle_), data + done, chunk, &wrote, nullptr)) return err(last_error());
        if (wrote == 0) return err(IoError::other("a escrita não aceitou nenhum byte"));
        done += wrote;
    }
    return {};
}

Result<void, IoError> File::close() {
    if (handle_ == -1) return {};
    HANDLE h = as_handle(handle_);
    handle_ = -1;
    if (!CloseHandle(h)) return err(last_error());
    return {};
}

}  // namespace support
