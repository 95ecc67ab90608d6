// Which TCP connections the running game client holds: the game's processes
// by executable name, the system's TCP tables with their owning processes,
// and the rule that keeps the established connections to remote servers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/game_process.hpp"
#include "support/result.hpp"
#include "varo_capture/capture_error.hpp"

namespace capture {

// An IPv4 or IPv6 socket address. IPv4 uses the first four bytes of `address`
// (the rest stays zero). Address bytes are in network order, first octet first.
struct SocketAddr {
    enum class Family : std::uint8_t { V4, V6 };
    Family family = Family::V4;
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;
    std::uint32_t flowinfo = 0;  // IPv6 only
    std::uint32_t scope_id = 0;  // IPv6 only

    static SocketAddr v4(std::array<std::uint8_t, 4> a, std::uint16_t port);
    static SocketAddr v6(const std::array<std::uint8_t, 16>& a, std::uint16_t port);

    bool operator==(const SocketAddr&) const = default;
};

// Every IPv4 address before every IPv6 address; then address bytes, port,
// flow information and scope id.
bool socket_addr_less(const SocketAddr& a, const SocketAddr& b);

// "a.b.c.d:port", or "[v6]:port" with the compressed IPv6 text (and
// "%scope" when the scope id is not 0).
std::string socket_addr_text(const SocketAddr& a);
// The compressed text form of an IPv6 address, lower case, the longest run of
// two or more zero groups as "::" (the first of equal runs).
std::string ipv6_text(const std::array<std::uint8_t, 16>& a);

struct GameConnection {
    SocketAddr local;
    SocketAddr remote;
    std::uint32_t pid = 0;

    bool operator==(const GameConnection&) const = default;
};

// TCP states in the system table's numbering.
inline constexpr std::uint32_t kTcpStateListen = 2;
inline constexpr std::uint32_t kTcpStateEstablished = 5;

struct TcpRow {
    SocketAddr local;
    SocketAddr remote;
    std::uint32_t state = 0;
    std::uint32_t pid = 0;
};

// The game client's executable: "Varo2.exe", ASCII case ignored.
using support::is_game_exe_name;

// Rows of a raw IPv4 or IPv6 owner-pid TCP table (row count, then 24- or
// 56-byte rows). Only whole rows inside the bytes are read.
std::vector<TcpRow> parse_tcp4_table(std::span<const std::uint8_t> bytes);
std::vector<TcpRow> parse_tcp6_table(std::span<const std::uint8_t> bytes);

// Keeps established rows of the game's processes whose remote end is a real
// server (not unspecified, not loopback, not port 80 or 443), sorted by
// remote then local address, without repeated entries.
std::vector<GameConnection> select_game_connections(const std::vector<TcpRow>& rows,
                                                    const std::vector<std::uint32_t>& game_pids);

// The remote ports of the connections, ascending, without repeats.
std::vector<std::uint16_t> game_ports(const std::vector<GameConnection>& connections);

// One row of the kernel's /proc/net/tcp or /proc/net/tcp6 listing, with the
// socket's inode (the owning process is found through it).
struct ProcTcpRow {
    TcpRow row;  // `pid` stays 0; `state` in the system table's numbering
    std::uint64_t inode = 0;
};
// Parses the listing's text (header line first). Lines that don't parse are
// skipped. Addresses are read as the kernel prints them on a little-endian host.
std::vector<ProcTcpRow> parse_proc_net_tcp(std::string_view text, bool v6);

// The game's established server connections, possibly none.
support::Result<std::vector<GameConnection>, CaptureError> find_game_connections();

// The same for game processes already known (from earlier connections):
// those of `pids` that are still the game, without looking for others
// (Linux: without going through every process of the system).
support::Result<std::vector<GameConnection>, CaptureError> find_game_connections_of(
    const std::vector<std::uint32_t>& pids);

}  // namespace capture
