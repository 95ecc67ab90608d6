// The game's connections on Windows: a Toolhelp process snapshot and the IP
// Helper TCP tables with owning process ids.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "varo_capture/game_connections.hpp"

namespace capture {
namespace {

// UTF-16 to UTF-8, unpaired surrogates as U+FFFD.
std::string utf8_of(const wchar_t* s, std::size_t max) {
    std::string out;
    auto put = [&](std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    std::size_t n = 0;
    while (n < max && s[n]) ++n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t u = static_cast<std::uint16_t>(s[i]);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
            const std::uint32_t v = static_cast<std::uint16_t>(s[i + 1]);
            if (v >= 0xDC00 && v < 0xE000) {
                put(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        put(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    return out;
}

support::Result<std::vector<std::uint8_t>, CaptureError> tcp_table(ULONG family) {
    DWORD size = 0;
    std::unique_ptr<std::uint64_t[]> buf;  // 8-byte aligned
    std::size_t buf_size = 0;
    DWORD rc = 0;
    for (int call = 0; call < 4; ++call) {
        rc = GetExtendedTcpTable(buf.get(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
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
            if (is_game_exe_name(utf8_of(entry.szExeFile, MAX_PATH))) pids.push_back(entry.th32ProcessID);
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

}  // namespace capture
