#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <memory>
#include <vector>

#include "main/bridge/bridge_peer.hpp"

namespace tessarwind::bridge {

namespace {

// One of the system's TCP tables with each socket's owning process.
std::vector<std::uint64_t> tcp_table(ULONG family) {
    DWORD size = 0;
    std::vector<std::uint64_t> buf;  // 8-byte aligned
    for (int call = 0; call < 4; ++call) {
        const DWORD rc = GetExtendedTcpTable(buf.empty() ? nullptr : buf.data(), &size, FALSE, family,
                                             TCP_TABLE_OWNER_PID_ALL, 0);
        if (rc == NO_ERROR) return buf;
        if (rc != ERROR_INSUFFICIENT_BUFFER) break;
        size += 4096;  // room for sockets opened meanwhile
        buf.assign((size + 7) / 8, 0);
    }
    return {};
}

std::uint16_t table_port(DWORD port) { return ntohs(static_cast<u_short>(port)); }

// The process that owns the socket whose local end is `local` and whose
// remote end is `remote`; nothing when no socket matches.
std::optional<DWORD> socket_owner(const TcpEndpoint& local, const TcpEndpoint& remote) {
    auto v4 = tcp_table(AF_INET);
    if (!v4.empty()) {
        const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = t->table[i];
            std::array<std::uint8_t, 4> la{}, ra{};
            std::memcpy(la.data(), &row.dwLocalAddr, 4);
            std::memcpy(ra.data(), &row.dwRemoteAddr, 4);
            if (ipv4_endpoint(la, table_port(row.dwLocalPort)) == local &&
                ipv4_endpoint(ra, table_port(row.dwRemotePort)) == remote && row.dwState != MIB_TCP_STATE_TIME_WAIT)
                return row.dwOwningPid;
        }
    }
    auto v6 = tcp_table(AF_INET6);
    if (!v6.empty()) {
        const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = t->table[i];
            TcpEndpoint l, r;
            std::memcpy(l.addr.data(), row.ucLocalAddr, 16);
            std::memcpy(r.addr.data(), row.ucRemoteAddr, 16);
            l.port = table_port(row.dwLocalPort);
            r.port = table_port(row.dwRemotePort);
            if (l == local && r == remote && row.dwState != MIB_TCP_STATE_TIME_WAIT) return row.dwOwningPid;
        }
    }
    return std::nullopt;
}

// The user of a process's token, in `buf`; null when it cannot be read.
PSID token_user(HANDLE process, unsigned char (&buf)[512]) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return nullptr;
    DWORD len = 0;
    const BOOL ok = GetTokenInformation(token, TokenUser, buf, sizeof buf, &len);
    CloseHandle(token);
    return ok ? reinterpret_cast<TOKEN_USER*>(buf)->User.Sid : nullptr;
}

}  // namespace

bool peer_is_own_user(const TcpEndpoint& peer, const TcpEndpoint& us) {
    const auto pid = socket_owner(peer, us);
    if (!pid) return false;
    if (*pid == GetCurrentProcessId()) return true;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid);
    if (!process) return false;  // another user's process, or one that has ended
    alignas(TOKEN_USER) unsigned char theirs[512];
    alignas(TOKEN_USER) unsigned char ours[512];
    const PSID their_sid = token_user(process, theirs);
    CloseHandle(process);
    const PSID our_sid = token_user(GetCurrentProcess(), ours);
    return their_sid && our_sid && EqualSid(their_sid, our_sid);
}

}  // namespace tessarwind::bridge
