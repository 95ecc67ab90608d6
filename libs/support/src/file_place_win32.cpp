#include <windows.h>

#include "support_os/file_place_win32.hpp"

namespace support {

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
    return same_text(leaf, name);
}

}  // namespace support
