#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/bridge_peer.hpp"
#include "bridge/bridge_table_read.hpp"

namespace tessarwind::bridge {

namespace {

// The IP Helper's TCP tables, with each socket's owning process and the time
// the socket was opened.
class IpHelperTables : public TableSource {
public:
    std::uint32_t read(TableFamily family, void* into, std::uint32_t& size) override {
        DWORD room = size;
        const DWORD code = GetExtendedTcpTable(into, &room, FALSE, family == TableFamily::V4 ? AF_INET : AF_INET6,
                                               TCP_TABLE_OWNER_MODULE_ALL, 0);
        size = room;
        return code;
    }
    std::string call(TableFamily family) const override {
        return family == TableFamily::V4 ? "GetExtendedTcpTable(AF_INET)" : "GetExtendedTcpTable(AF_INET6)";
    }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void pause(std::chrono::milliseconds d) override { Sleep(static_cast<DWORD>(d.count())); }
};

// The tables as this thread's checks read them (the bridge's checks' thread).
OwnerTables& owner_tables() {
    thread_local IpHelperTables source;
    thread_local OwnerTables tables(source);
    return tables;
}

// The rows of a table as the read gave it: as many as it says it holds, and
// no more than its bytes carry.
template <class Table, class Row>
std::span<const Row> rows_of(const TableBytes& t) {
    constexpr std::size_t head = offsetof(Table, table);
    if (t.bytes < head) return {};
    const auto* table = static_cast<const Table*>(t.data());
    const std::size_t fit = (t.bytes - head) / sizeof(Row);
    const auto* first = reinterpret_cast<const Row*>(static_cast<const unsigned char*>(t.data()) + head);
    return {first, std::min<std::size_t>(table->dwNumEntries, fit)};
}

std::uint16_t table_port(DWORD port) { return ntohs(static_cast<u_short>(port)); }

struct Owner {
    DWORD pid = 0;
    std::uint64_t created = 0;  // FILETIME units; 0 unknown
};

std::uint64_t stamp(const LARGE_INTEGER& t) { return t.QuadPart > 0 ? static_cast<std::uint64_t>(t.QuadPart) : 0; }

// The process that owns the socket whose local end is `local` and whose
// remote end is `remote`, from the table of their address family; nothing
// when no socket matches. An error when that table cannot be read.
support::Result<std::optional<Owner>, std::string> socket_owner(const TcpEndpoint& local, const TcpEndpoint& remote) {
    const TableRead& read = owner_tables().table_for(local, remote);
    if (!read) return support::err(read.error());
    if (is_ipv4(local) && is_ipv4(remote)) {
        for (const auto& row : rows_of<MIB_TCPTABLE_OWNER_MODULE, MIB_TCPROW_OWNER_MODULE>(*read)) {
            std::array<std::uint8_t, 4> la{}, ra{};
            std::memcpy(la.data(), &row.dwLocalAddr, 4);
            std::memcpy(ra.data(), &row.dwRemoteAddr, 4);
            if (ipv4_endpoint(la, table_port(row.dwLocalPort)) == local &&
                ipv4_endpoint(ra, table_port(row.dwRemotePort)) == remote && row.dwState != MIB_TCP_STATE_TIME_WAIT)
                return std::optional<Owner>(Owner{row.dwOwningPid, stamp(row.liCreateTimestamp)});
        }
        return std::optional<Owner>();
    }
    for (const auto& row : rows_of<MIB_TCP6TABLE_OWNER_MODULE, MIB_TCP6ROW_OWNER_MODULE>(*read)) {
        TcpEndpoint l, r;
        std::memcpy(l.addr.data(), row.ucLocalAddr, 16);
        std::memcpy(r.addr.data(), row.ucRemoteAddr, 16);
        l.port = table_port(row.dwLocalPort);
        r.port = table_port(row.dwRemotePort);
        if (l == local && r == remote && row.dwState != MIB_TCP_STATE_TIME_WAIT)
            return std::optional<Owner>(Owner{row.dwOwningPid, stamp(row.liCreateTimestamp)});
    }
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

void new_peer_check_batch() { owner_tables().new_batch(); }

}  // namespace tessarwind::bridge
