#include <windows.h>

#include "wine_links_win32.hpp"

namespace fs = std::filesystem;

namespace support::testing {

namespace {

using UnixName = char*(CDECL*)(LPCWSTR);
using DosName = WCHAR*(CDECL*)(LPCSTR);

// Waits until `done` holds; bounded only against a program that never runs.
template <class Done>
bool await(Done done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr; }

std::wstring final_path(const fs::path& p) {
    HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring buf(1024, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), 0);
    CloseHandle(h);
    buf.resize(n < buf.size() ? n : 0);
    return buf;
}

bool start_unix(const char* program, std::initializer_list<std::string> options,
                std::initializer_list<fs::path> paths) {
    auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    auto dos_name = reinterpret_cast<DosName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_dos_file_name")));
    if (!unix_name || !dos_name) return false;
    std::string line = program;
    for (const std::string& o : options) line += " " + o;
    for (const fs::path& p : paths) {
        char* u = unix_name(p.c_str());
        if (!u) return false;
        line += std::string(" \"") + u + "\"";
        HeapFree(GetProcessHeap(), 0, u);
    }
    WCHAR* exe = dos_name(program);
    if (!exe) return false;
    std::wstring command(line.begin(), line.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const bool started = CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    HeapFree(GetProcessHeap(), 0, exe);
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    return started;
}

bool make_link(const fs::path& target, const fs::path& link, bool folder) {
    if (under_wine()) {
        if (!start_unix("/bin/ln", {"-s"}, {target, link})) return false;
    } else {
        const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
    }
    const std::wstring wanted = final_path(target);
    return !wanted.empty() && await([&] { return final_path(link) == wanted; });
}

void remove_tree(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dir, ec))) return;
    if (under_wine() && start_unix("/bin/rm", {"-rf"}, {dir})) {
        await([&] { return !fs::exists(fs::symlink_status(dir, ec)); });
        return;
    }
    fs::remove_all(dir, ec);
}

}  // namespace support::testing
