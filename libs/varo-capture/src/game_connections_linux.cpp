// The game's connections on Linux: processes by /proc/<pid>/comm, sockets by
// the inodes behind /proc/<pid>/fd, connections from /proc/net/tcp{,6}.
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "process_names.hpp"
#include "support/atomic_file.hpp"
#include "varo_capture/game_connections.hpp"

namespace capture {
namespace {

bool read_text(const std::string& path, std::string& out) {
    auto text = support::read_file(path, std::size_t(64) << 20);
    if (!text) return false;
    out = std::move(*text);
    return true;
}

bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// The process name of /proc/<pid>/comm (at most 15 bytes and a line feed),
// read with plain system calls; none when the process has gone.
std::optional<std::string> read_comm(int proc_fd, std::uint32_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "%u/comm", pid);
    const int fd = openat(proc_fd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) return std::nullopt;
    std::string_view name(buf, static_cast<std::size_t>(n));
    if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    return std::string(name);
}

// The scan runs every few seconds, also while the game is not running: the
// names of the system's processes are kept between scans, and only new
// processes (and those whose name is not settled yet) are read.
std::vector<std::uint32_t> game_pids(int& error) {
    static std::mutex mutex;
    static ProcessNames names;
    std::vector<std::uint32_t> pids;
    DIR* d = opendir("/proc");
    if (!d) {
        error = errno;
        return pids;
    }
    std::vector<ListedProcess> listing;
    while (dirent* e = readdir(d)) {
        if (!all_digits(e->d_name)) continue;
        listing.push_back({static_cast<std::uint32_t>(std::strtoul(e->d_name, nullptr, 10)), e->d_ino});
    }
    const int proc_fd = dirfd(d);
    {
        const std::lock_guard lock(mutex);
        pids = names.scan(
            listing, [proc_fd](std::uint32_t pid) { return read_comm(proc_fd, pid); }, is_game_exe_name);
    }
    closedir(d);
    return pids;
}

struct SocketOwner {
    std::uint32_t pid = 0;
    std::uint32_t fd = 0;
};

// socket inode -> owning pid and descriptor, over the game's open descriptors.
std::unordered_map<std::uint64_t, SocketOwner> socket_owners(const std::vector<std::uint32_t>& pids) {
    std::unordered_map<std::uint64_t, SocketOwner> owners;
    for (std::uint32_t pid : pids) {
        const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            if (!all_digits(e->d_name)) continue;
            char target[PATH_MAX];
            const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = 0;
            unsigned long long inode;
            if (std::sscanf(target, "socket:[%llu]", &inode) == 1)
                owners.emplace(inode, SocketOwner{pid, static_cast<std::uint32_t>(std::strtoul(e->d_name, nullptr, 10))});
        }
        closedir(d);
    }
    return owners;
}

// The game's sockets (inode, owner) in order, and their rows of the TCP
// tables as the last read found them.
struct TableMemo {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> sockets;
    std::vector<TcpRow> rows;
    bool valid = false;
};

std::vector<std::pair<std::uint64_t, std::uint32_t>> sorted_sockets(
    const std::unordered_map<std::uint64_t, SocketOwner>& owners) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> v;
    v.reserve(owners.size());
    for (const auto& [inode, owner] : owners) v.emplace_back(inode, owner.pid);
    std::sort(v.begin(), v.end());
    return v;
}

// Whether a socket that the TCP tables do not list may still become a TCP
// connection (a TCP socket not connected yet), by the protocol name the
// kernel gives for the descriptor; unknown counts as possible.
bool may_become_tcp(const SocketOwner& owner) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/fd/%u", owner.pid, owner.fd);
    char name[32] = {};
    const ssize_t n = ::getxattr(path, "system.sockprotoname", name, sizeof name - 1);
    if (n <= 0) return true;
    return std::strncmp(name, "TCP", 3) == 0;
}

// errno of a failed call: permission problems ask for administrator rights.
CaptureError errno_error(std::string call, int code) {
    if (code == EACCES || code == EPERM) return {CaptureError::NeedsAdmin{std::move(call), code}};
    return {CaptureError::Os{std::move(call), code}};
}

// The established connections of the game processes `pids`.
support::Result<std::vector<GameConnection>, CaptureError> connections_of(const std::vector<std::uint32_t>& pids) {
    if (pids.empty()) return std::vector<GameConnection>{};
    const auto owners = socket_owners(pids);
    // The system's tables list every socket of the machine; they are read
    // again only when the game's sockets changed, or when one of them was
    // in a passing state (connecting, closing) at the last read. A socket
    // keeps its addresses while it is connected; one that the server closed
    // counts until the game closes it (the capture's watchdog sees the
    // silence meanwhile).
    static std::mutex memo_mutex;
    static TableMemo memo;
    auto sockets = sorted_sockets(owners);
    {
        const std::lock_guard lock(memo_mutex);
        if (memo.valid && memo.sockets == sockets) return select_game_connections(memo.rows, pids);
    }
    std::vector<TcpRow> rows;
    std::vector<std::uint64_t> listed;  // the game's sockets the tables hold
    bool settled = true;
    for (const bool v6 : {false, true}) {
        const char* path = v6 ? "/proc/net/tcp6" : "/proc/net/tcp";
        std::string text;
        if (!read_text(path, text)) {
            if (v6 && errno == ENOENT) continue;  // no IPv6 in this kernel
            return support::err(errno_error(path, errno));
        }
        for (const ProcTcpRow& r : parse_proc_net_tcp(text, v6)) {
            const auto it = owners.find(r.inode);
            if (r.inode == 0 || it == owners.end()) continue;
            TcpRow row = r.row;
            row.pid = it->second.pid;
            listed.push_back(r.inode);
            settled = settled && (row.state == kTcpStateEstablished || row.state == kTcpStateListen);
            rows.push_back(row);
        }
    }
    if (settled) {
        std::sort(listed.begin(), listed.end());
        for (const auto& [inode, owner] : owners) {
            if (std::binary_search(listed.begin(), listed.end(), inode)) continue;
            if (may_become_tcp(owner)) {
                settled = false;
                break;
            }
        }
    }
    {
        const std::lock_guard lock(memo_mutex);
        memo.sockets = std::move(sockets);
        memo.rows = rows;
        memo.valid = settled;
    }
    return select_game_connections(rows, pids);
}

}  // namespace

support::Result<std::vector<GameConnection>, CaptureError> find_game_connections() {
    int error = 0;
    const std::vector<std::uint32_t> pids = game_pids(error);
    if (error != 0) return support::err(errno_error("/proc", error));
    return connections_of(pids);
}

support::Result<std::vector<GameConnection>, CaptureError> find_game_connections_of(
    const std::vector<std::uint32_t>& pids) {
    std::vector<std::uint32_t> still;
    const int proc_fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) return support::err(errno_error("/proc", errno));
    for (const std::uint32_t pid : pids) {
        const auto name = read_comm(proc_fd, pid);
        if (name && is_game_exe_name(*name)) still.push_back(pid);
    }
    ::close(proc_fd);
    return connections_of(still);
}

}  // namespace capture
