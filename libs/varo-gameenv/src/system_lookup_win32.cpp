/*
 * Reads the Windows lookup inputs: VARO2_DIR through the wide environment API, and Steam folders
 * from two registry values followed by two fixed Program Files paths.
 */
#include <windows.h>

#include <string>

#include "system_lookup.hpp"

namespace gameenv::platform {
namespace {

// A string value (REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ) as written, without
// its trailing NULs and without expanding it.
std::optional<std::wstring> registry_string(HKEY root, const wchar_t* key, const wchar_t* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
    std::optional<std::wstring> out;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
        // The first query only sizes the value. The buffer gets one spare wchar_t, and the second
        // query reports the bytes actually written in `got`.
        std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
            // Trailing NULs are dropped, so a REG_MULTI_SZ keeps its inner separators but loses
            // its final terminators.
            buf.resize(got / sizeof(wchar_t));
            while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
            out = std::move(buf);
        }
    }
    // Reached on every path after a successful open, so the key is always closed.
    RegCloseKey(k);
    return out;
}

}  // namespace

std::optional<std::filesystem::path> varo2_dir() {
    // With a null buffer the call returns the needed size including the terminator, or 0 for an
    // unset or empty variable.
    const DWORD n = GetEnvironmentVariableW(L"VARO2_DIR", nullptr, 0);
    if (n == 0) {
        // Set but empty still counts as set.
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::filesystem::path();
    }
    std::wstring buf(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(L"VARO2_DIR", buf.data(), n);
    // On success `got` is the length without the terminator, which is below n. A larger result
    // means the value grew between the two calls, and the path is then left empty.
    buf.resize(got < n ? got : 0);
    return std::filesystem::path(buf);
}

std::vector<std::filesystem::path> steam_folders() {
    std::vector<std::filesystem::path> out;
    // Registry values come first in search order. A later fixed path equal to one of them is
    // dropped only when it is adjacent and written with the same case.
    if (auto v = registry_string(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath")) out.emplace_back(*v);
    if (auto v = registry_string(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Valve\\Steam", L"InstallPath")) {
        out.emplace_back(*v);
    }
    out.emplace_back(L"C:\\Program Files (x86)\\Steam");
    out.emplace_back(L"C:\\Program Files\\Steam");
    return out;
}

}  // namespace gameenv::platform
