#include <windows.h>

#include "support/path_text.hpp"
#include "support/wide_text.hpp"
#include "support_os/file_place_win32.hpp"

namespace support {

namespace fs = std::filesystem;

namespace {

bool same_text(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

std::wstring final_path_of(void* handle) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(static_cast<HANDLE>(handle), buf.data(),
                                                  static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(n + 1);
    }
}

bool lies_directly_in(std::wstring_view entry_final, std::wstring_view folder_final, std::wstring_view name) {
    if (name.empty() || folder_final.empty()) return false;
    std::wstring prefix(folder_final);
    if (prefix.back() != L'\\') prefix += L'\\';
    if (entry_final.size() <= prefix.size() || !same_text(entry_final.substr(0, prefix.size()), prefix)) return false;
    const std::wstring_view leaf = entry_final.substr(prefix.size());
    if (leaf.find(L'\\') != std::wstring_view::npos) return false;
    return same_text(leaf, name) || name.find(L'~') != std::wstring_view::npos;
}

Result<void, IoError> check_lies_in_parent(void* file, const fs::path& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec).lexically_normal();
    if (ec || !full.has_filename()) return err(IoError::from_system(ERROR_BAD_PATHNAME));
    const fs::path folder = full.parent_path();
    // The folder as its path names it now (following links: a program whose
    // own data folder lies behind a junction keeps working).
    HANDLE dir = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return err(IoError::from_system(static_cast<int>(GetLastError())));
    const std::wstring folder_final = final_path_of(dir);
    const DWORD folder_code = GetLastError();
    CloseHandle(dir);
    if (folder_final.empty()) return err(IoError::from_system(static_cast<int>(folder_code)));
    const std::wstring file_final = final_path_of(file);
    if (file_final.empty()) return err(IoError::from_system(static_cast<int>(GetLastError())));
    if (!lies_directly_in(file_final, folder_final, full.filename().native())) {
        return err(IoError::other("o arquivo '" + path_text(full) + "' foi aberto como '" + narrow(file_final) +
                                  "', fora da pasta '" + path_text(folder) + "'; recusado"));
    }
    return {};
}

void discard_new_file(void* file) {
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(static_cast<HANDLE>(file), FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(static_cast<HANDLE>(file));
}

}  // namespace support
