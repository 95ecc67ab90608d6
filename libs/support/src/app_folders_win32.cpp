#include <windows.h>

#include <string>
#include <system_error>

#include "support/app_folders.hpp"

namespace support {

namespace {

std::optional<std::filesystem::path> from_env(const wchar_t* name) {
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(name, buf, static_cast<DWORD>(std::size(buf)));
    if (n == 0 || n >= std::size(buf)) return std::nullopt;
    return std::filesystem::path(std::wstring(buf, n));
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_dir() { return from_env(L"APPDATA"); }
std::optional<std::filesystem::path> local_data_dir() {
    if (auto p = from_env(L"LOCALAPPDATA")) return p;
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    if (ec || tmp.empty()) return std::nullopt;
    return tmp;
}

Result<void, IoError> create_private_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return err(IoError{ec.value(), ec.message()});
    if (!std::filesystem::is_directory(folder, ec)) return err(IoError::from_system(ERROR_DIRECTORY));
    return {};
}

Result<Folder, IoError> open_private_folder(const std::filesystem::path& folder, bool make_missing) {
    if (make_missing)
        if (auto made = create_private_folders(folder); !made) return err(std::move(made).error());
    return Folder::open(folder.empty() ? std::filesystem::path(".") : folder);
}

std::vector<std::string> secure_app_folders() { return {}; }

unsigned long process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

}  // namespace support
