// Who is at the other end of a loopback connection. The bridge serves the user
// who runs the program and nobody else: a connection whose peer socket belongs
// to a process of another user is closed before anything is read from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessarwind::bridge {

// A TCP endpoint; an IPv4 address is kept in its IPv6-mapped form
// (::ffff:a.b.c.d), as a dual-stack socket shows it.
struct TcpEndpoint {
    std::array<std::uint8_t, 16> addr{};
    std::uint16_t port = 0;
    bool operator==(const TcpEndpoint&) const = default;
};

// a.b.c.d:port from the address's four bytes in network order.
TcpEndpoint ipv4_endpoint(const std::array<std::uint8_t, 4>& addr, std::uint16_t port);

// Whether the socket at `peer` connected to us at `us` belongs to a process
// of the user who runs this program. False also when its owner cannot be
// found (the peer already gone, the system's table unreadable): only a
// connection shown to be the user's own is served.
bool peer_is_own_user(const TcpEndpoint& peer, const TcpEndpoint& us);

// In the text of a Linux connection table (/proc/net/tcp or /proc/net/tcp6:
// a title line, then one row per socket with its local and remote address in
// hexadecimal and its owner's user id), the user id of the socket whose local
// end is `local` and whose remote end is `remote`. Nothing when no row
// matches or a matching row cannot be read.
std::optional<std::uint32_t> connection_table_owner(std::string_view table, const TcpEndpoint& local,
                                                    const TcpEndpoint& remote);

}  // namespace tessarwind::bridge
