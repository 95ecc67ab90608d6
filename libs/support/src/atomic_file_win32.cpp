#include <windows.h>

#include <cerrno>

#include "support/atomic_file.hpp"
#include "support/wide_text.hpp"
#include "support_os/file_place_win32.hpp"

namespace support {

IoError IoError::from_system(int code) {
    IoError e;
    e.code = code;
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
    if (n > 0 && buf) {
        std::wstring_view w(buf, n);
        while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.remove_suffix(1);
        e.message = narrow(w);
    } else {
        e.message = "erro do sistema";
    }
    if (buf) LocalFree(buf);
    return e;
}

Result<void, IoError> replace_file_atomic(const std::filesystem::path& target,
                                          const std::filesystem::path& tmp,
                                          std::string_view bytes) {
    // The temporary file is always a new one of ours: whatever is left under
    // its name goes first (a link itself, not its target), and the create
    // refuses anything that appears there meanwhile.
    if (!DeleteFileW(tmp.c_str())) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) return err(IoError::from_system(static_cast<int>(code)));
    }
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return err(IoError::from_system(static_cast<int>(GetLastError())));
    auto fail = [&](DWORD code) -> Result<void, IoError> {
        CloseHandle(h);
        DeleteFileW(tmp.c_str());
        return err(IoError::from_system(static_cast<int>(code)));
    };
    // Nothing is written before the new file is known to lie in the folder
    // the path names; one that does not is removed through its own handle.
    if (auto where = check_lies_in_parent(h, tmp); !where) {
        discard_new_file(h);
        return err(std::move(where).error());
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) return fail(GetLastError());
        done += written;
    }
    if (!FlushFileBuffers(h)) return fail(GetLastError());
    CloseHandle(h);
    if (!MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        DeleteFileW(tmp.c_str());
        return err(IoError::from_system(static_cast<int>(code)));
    }
    return {};
}

Result<void, IoError> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return err(IoError::from_system(static_cast<int>(GetLastError())));
    return {};
}

// The system calls' codes, and the C runtime's errno (ENOENT) of
// std::filesystem's errors.
bool is_not_found(const IoError& e) {
    return e.code == ENOENT || e.code == ERROR_FILE_NOT_FOUND || e.code == ERROR_PATH_NOT_FOUND;
}

}  // namespace support
