#include <windows.h>

#include <algorithm>

#include "support/command_line.hpp"
#include "support/wide_text.hpp"
#include "support_os/child_spawn_win32.hpp"

namespace support {

namespace {

// CreateProcessW handing down exactly `inherit` (inheritable handles, each
// once), with the standard handles of `si` when it names them.
Result<SpawnedChild, std::uint32_t> create_with_handle_list(const std::filesystem::path& program, std::wstring cmd,
                                                           const std::vector<HANDLE>& inherit, STARTUPINFOEXW si,
                                                           std::uint32_t flags) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return support::err(static_cast<std::uint32_t>(GetLastError()));
    if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, const_cast<HANDLE*>(inherit.data()),
                                   inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
        const DWORD e = GetLastError();
        DeleteProcThreadAttributeList(attrs);
        return support::err(static_cast<std::uint32_t>(e));
    }
    si.StartupInfo.cb = sizeof si;
    si.lpAttributeList = attrs;
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                                   flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi);
    const DWORD e = GetLastError();
    DeleteProcThreadAttributeList(attrs);
    if (!ok) return support::err(static_cast<std::uint32_t>(e));
    return SpawnedChild{pi.hProcess, pi.hThread, pi.dwProcessId};
}

}  // namespace

Result<SpawnedChild, std::uint32_t> spawn_with_std_handles(const std::filesystem::path& program,
                                                          const std::vector<std::string>& args, void* in, void* out,
                                                          void* err, std::uint32_t flags) {
    // Each handle once in the list.
    std::vector<HANDLE> inherit;
    for (HANDLE h : {static_cast<HANDLE>(in), static_cast<HANDLE>(out), static_cast<HANDLE>(err)})
        if (std::find(inherit.begin(), inherit.end(), h) == inherit.end()) inherit.push_back(h);
    STARTUPINFOEXW si{};
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    return create_with_handle_list(program, widen(join_command_line(narrow(program.wstring()), args)), inherit, si,
                                   flags);
}

Result<SpawnedChild, std::uint32_t> spawn_holding(const std::filesystem::path& program, const std::string& command_line,
                                                 void* held, std::uint32_t flags) {
    const HANDLE h = static_cast<HANDLE>(held);
    DWORD before = 0;
    if (!GetHandleInformation(h, &before)) return support::err(static_cast<std::uint32_t>(GetLastError()));
    if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return support::err(static_cast<std::uint32_t>(GetLastError()));
    auto child = create_with_handle_list(program, widen(command_line), {h}, STARTUPINFOEXW{}, flags);
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, before & HANDLE_FLAG_INHERIT);
    return child;
}

}  // namespace support
