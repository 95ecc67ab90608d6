#include <windows.h>

#include <string>
#include <system_error>

#include "startup_paths.hpp"

namespace collector {

std::optional<std::filesystem::path> executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (int i = 0; i < 8; ++i) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> local_data_folder() {
    if (const wchar_t* v = _wgetenv(L"LOCALAPPDATA"); v && *v) return std::filesystem::path(v);
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    if (ec) return std::nullopt;
    return tmp;
}

}  // namespace collector
