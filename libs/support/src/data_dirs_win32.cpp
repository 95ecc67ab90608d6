#include <windows.h>

#include <string>

#include "support/data_dirs.hpp"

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
std::optional<std::filesystem::path> local_data_dir() { return from_env(L"LOCALAPPDATA"); }
unsigned long process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

}  // namespace support
