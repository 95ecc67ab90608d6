#include <windows.h>

#include <cerrno>

#include "support/atomic_file.hpp"
#include "support/wide_text.hpp"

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
