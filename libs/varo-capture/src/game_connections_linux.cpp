// The game's connections on Linux: processes by /proc/<pid>/comm, sockets by
// the inodes behind /proc/<pid>/fd, connections from /proc/net/tcp{,6}.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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

// socket inode -> owning pid, over the game's open descriptors.
std::unordered_map<std::uint64_t, std::uint32_t> socket_owners(const std::vector<std::uint32_t>& pids) {
    std::unordered_map<std::uint64_t, std::uint32_t> owners;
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
            if (std::sscanf(target, "socket:[%llu]", &inode) == 1) owners.emplace(inode, pid);
        }
        closedir(d);
    }
    return owners;
}

// errno of a failed call: permission problems ask for administrator rights.
CaptureError errno_error(std::string call, int code) {
    if (code == EACCES || code == EPERM) return {CaptureError::NeedsAdmin{std::move(call), code}};
    return {CaptureError::Os{std::move(call), code}};
}

}  // namespace

support::Result<std::vector<GameConnection>, CaptureError> find_game_connections() {
    int error = 0;
    const std::vector<std::uint32_t> pids = game_pids(error);
    if (error != 0) return support::err(errno_error("/proc", error));
    if (pids.empty()) return std::vector<GameConnection>{};
    const auto owners = socket_owners(pids);
    std::vector<TcpRow> rows;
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
            row.pid = it->second;
            rows.push_back(row);
        }
    }
    return select_game_connections(rows, pids);
}

}  // namespace capture
