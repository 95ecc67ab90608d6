// The game's connections on Windows: a Toolhelp process snapshot and the IP
// Helper TCP tables with owning process ids.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/wide_text.hpp"
#include "support_os/system_library_win32.hpp"
#include "varo_capture/game_connections.hpp"

namespace capture {
namespace {

// The executable name of a process entry (at most MAX_PATH characters).
std::string exe_name(const PROCESSENTRY32W& entry) {
    std::size_t n = 0;
    while (n < MAX_PATH && entry.szExeFile[n]) ++n;
    return support::narrow(std::wstring_view(entry.szExeFile, n));
}

support::Result<std::vector<std::uint8_t>, CaptureError> tcp_table(ULONG family) {
    // iphlpapi.dll is not a KnownDLL: it comes from the system folder at run time.
    static decltype(&::GetExtendedTcpTable) get_table = nullptr;
    static std::uint32_t load_error = 0;
    static const bool loaded =
        support::load_system_function(L"iphlpapi.dll", "GetExtendedTcpTable", get_table, load_error);
    if (!loaded) {
        return support::err(
            CaptureError{CaptureError::Os{"GetExtendedTcpTable", static_cast<std::int32_t>(load_error)}});
    }
    DWORD size = 0;
    std::unique_ptr<std::uint64_t[]> buf;  // 8-byte aligned
    std::size_t buf_size = 0;
    DWORD rc = 0;
    for (int call = 0; call < 4; ++call) {
        rc = get_table(buf.get(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
        if (rc == NO_ERROR) {
            const std::size_t n = std::min<std::size_t>(size, buf_size);
            const auto* p = reinterpret_cast<const std::uint8_t*>(buf.get());
            return std::vector<std::uint8_t>(p, p + n);
        }
        if (rc != ERROR_INSUFFICIENT_BUFFER) break;
        buf_size = static_cast<std::size_t>(size) + 4096;
        buf.reset(new std::uint64_t[(buf_size + 7) / 8]());
        size = static_cast<DWORD>(buf_size);
    }
    return support::err(CaptureError{CaptureError::Os{"GetExtendedTcpTable", static_cast<std::int32_t>(rc)}});
}

}  // namespace

support::Result<std::vector<GameConnection>, CaptureError> find_game_connections() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return support::err(
            CaptureError{CaptureError::Os{"CreateToolhelp32Snapshot", static_cast<std::int32_t>(GetLastError())}});
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    std::vector<std::uint32_t> pids;
    if (Process32FirstW(snap, &entry)) {
        do {
            if (is_game_exe_name(exe_name(entry))) pids.push_back(entry.th32ProcessID);
        } while (Process32NextW(snap, &entry));
    }
    CloseHandle(snap);
    if (pids.empty()) return std::vector<GameConnection>{};
    auto t4 = tcp_table(AF_INET);
    if (!t4) return support::err(std::move(t4).error());
    auto t6 = tcp_table(AF_INET6);
    if (!t6) return support::err(std::move(t6).error());
    std::vector<TcpRow> rows = parse_tcp4_table(*t4);
    for (const TcpRow& r : parse_tcp6_table(*t6)) rows.push_back(r);
    return select_game_connections(rows, pids);
}

// The process list is one snapshot here: the whole scan costs no more.
support::Result<std::vector<GameConnection>, CaptureError> find_game_connections_of(const std::vector<std::uint32_t>&) {
    return find_game_connections();
}

}  // namespace capture
