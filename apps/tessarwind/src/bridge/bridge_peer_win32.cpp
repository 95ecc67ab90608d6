#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge_peer.hpp"

namespace tessarwind::bridge {

namespace {

// One of the system's TCP tables with each socket's owning process and the
// time the socket was opened.
std::vector<std::uint64_t> tcp_table(ULONG family) {
    DWORD size = 0;
    std::vector<std::uint64_t> buf;  // 8-byte aligned
    for (int call = 0; call < 4; ++call) {
        const DWORD rc = GetExtendedTcpTable(buf.empty() ? nullptr : buf.data(), &size, FALSE, family,
                                             TCP_TABLE_OWNER_MODULE_ALL, 0);
        if (rc == NO_ERROR) return buf;
        if (rc != ERROR_INSUFFICIENT_BUFFER) break;
        size += 4096;  // room for sockets opened meanwhile
        buf.assign((size + 7) / 8, 0);
    }
    return {};
}

std::uint16_t table_port(DWORD port) { return ntohs(static_cast<u_short>(port)); }

struct Owner {
    DWORD pid = 0;
    std::uint64_t created = 0;  // FILETIME units; 0 unknown
};

std::uint64_t stamp(const LARGE_INTEGER& t) { return t.QuadPart > 0 ? static_cast<std::uint64_t>(t.QuadPart) : 0; }

// The process that owns the socket whose local end is `local` and whose
// remote end is `remote`; nothing when no socket matches. An error when
// neither table can be read.
support::Result<std::optional<Owner>, std::string> socket_owner(const TcpEndpoint& local, const TcpEndpoint& remote) {
    auto v4 = tcp_table(AF_INET);
    if (!v4.empty()) {
        const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_MODULE*>(v4.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_MODULE& row = t->table[i];
            std::array<std::uint8_t, 4> la{}, ra{};
            std::memcpy(la.data(), &row.dwLocalAddr, 4);
            std::memcpy(ra.data(), &row.dwRemoteAddr, 4);
            if (ipv4_endpoint(la, table_port(row.dwLocalPort)) == local &&
                ipv4_endpoint(ra, table_port(row.dwRemotePort)) == remote && row.dwState != MIB_TCP_STATE_TIME_WAIT)
                return std::optional<Owner>(Owner{row.dwOwningPid, stamp(row.liCreateTimestamp)});
        }
    }
    auto v6 = tcp_table(AF_INET6);
    if (!v6.empty()) {
        const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_MODULE*>(v6.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_MODULE& row = t->table[i];
            TcpEndpoint l, r;
            std::memcpy(l.addr.data(), row.ucLocalAddr, 16);
            std::memcpy(r.addr.data(), row.ucRemoteAddr, 16);
            l.port = table_port(row.dwLocalPort);
            r.port = table_port(row.dwRemotePort);
            if (l == local && r == remote && row.dwState != MIB_TCP_STATE_TIME_WAIT)
                return std::optional<Owner>(Owner{row.dwOwningPid, stamp(row.liCreateTimestamp)});
        }
    }
    if (v4.empty() && v6.empty())
        return support::err("tabela de conexões ilegível (código " + std::to_string(GetLastError()) + ")");
    return std::optional<Owner>();
}

std::uint64_t filetime(const FILETIME& t) {
    return static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

// When the process was created, in FILETIME units; 0 when unknown.
std::uint64_t created_at(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return filetime(created);
}

std::uint64_t wall_now() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return filetime(now);
}

// Notes the wall clock against the time since the system started (which goes
// on through sleep, as the wall clock does, and never steps), both in 100 ns
// units.
void read_clock(ClockSteps& steps) {
    const std::uint64_t wall = wall_now();
    steps.note(GetTickCount64() * 10000, wall);
}

// What the checks compare a connection's owner with: the processes that ran
// before the bridge started (pid and creation time, by pid), the wall clock
// once they were listed, and the clock's readings since.
struct StartRecord {
    std::mutex mu;
    std::vector<std::pair<DWORD, std::uint64_t>> before;
    std::uint64_t listed_at = 0;
    ClockSteps steps;

    StartRecord() {
        read_clock(steps);  // a process missing from the list below was created after this reading
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snap == INVALID_HANDLE_VALUE) return;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
            HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
            if (!process) continue;  // another user's, or ended meanwhile
            if (const std::uint64_t created = created_at(process)) before.emplace_back(entry.th32ProcessID, created);
            CloseHandle(process);
        }
        CloseHandle(snap);
        std::sort(before.begin(), before.end());
        // Each process listed held its pid through any socket made from now on.
        listed_at = wall_now();
    }

    // The pid-reuse rule on the process `pid` created at `created` and a
    // connection made at `connection_created`; the clock is read again first,
    // so that a step since the last check is placed.
    bool could_own(DWORD pid, std::uint64_t created, std::uint64_t connection_created) {
        std::lock_guard lock(mu);
        read_clock(steps);
        PidEvidence e;
        e.process_created = created;
        e.connection_created = connection_created;
        e.ran_before_bridge =
            created != 0 && std::binary_search(before.begin(), before.end(), std::make_pair(pid, created));
        e.bridge_started = listed_at;
        return pid_could_own(e, steps);
    }
};

StartRecord& start_record() {
    static StartRecord record;
    return record;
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

void prepare_peer_checks() { start_record(); }

support::Result<PeerOwner, std::string> peer_owner(const TcpEndpoint& peer, const TcpEndpoint& us) {
    auto owner = socket_owner(peer, us);
    if (!owner) return support::err(owner.error());
    if (!*owner) return PeerOwner::Other;
    const DWORD pid = (*owner)->pid;
    // A row of a real owner never names process 0; wine's names it until the
    // process that holds the socket has used it (the client's first bytes,
    // which a loaded machine may put off for seconds).
    if (pid == 0) return PeerOwner::Unnamed;
    if (pid == GetCurrentProcessId()) return PeerOwner::Own;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return PeerOwner::Other;  // another user's process, or one that has ended
    // The pid of an owner that has ended may be another process's by now.
    if (!start_record().could_own(pid, created_at(process), (*owner)->created)) {
        CloseHandle(process);
        return PeerOwner::Other;
    }
    alignas(TOKEN_USER) unsigned char theirs[512];
    alignas(TOKEN_USER) unsigned char ours[512];
    const PSID their_sid = token_user(process, theirs);
    CloseHandle(process);
    const PSID our_sid = token_user(GetCurrentProcess(), ours);
    return their_sid && our_sid && EqualSid(their_sid, our_sid) ? PeerOwner::Own : PeerOwner::Other;
}

support::Result<bool, std::string> peer_is_own_user(const TcpEndpoint& peer, const TcpEndpoint& us) {
    auto owner = peer_owner(peer, us);
    if (!owner) return support::err(owner.error());
    return *owner == PeerOwner::Own;
}

// The IP Helper's table is asked for each check.
void new_peer_check_batch() {}

}  // namespace tessarwind::bridge
