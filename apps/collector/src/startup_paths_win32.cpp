#include <windows.h>

#include <string>
#include <system_error>

#include "startup_paths.hpp"

namespace collector {

std::optional<std::filesystem::path> local_data_folder() {
    if (const wchar_t* v = _wgetenv(L"LOCALAPPDATA"); v && *v) return std::filesystem::path(v);
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    if (ec) return std::nullopt;
    return tmp;
}

bool as_invoking_user(const std::function<void()>& fn) {
    fn();
    return true;
}

}  // namespace collector
