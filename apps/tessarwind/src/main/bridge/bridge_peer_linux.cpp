#include <unistd.h>

#include <string>

#include "main/bridge/bridge_peer.hpp"
#include "support/file.hpp"

namespace tessarwind::bridge {

namespace {

// The whole of a /proc table (its size is not known before reading it).
std::optional<std::string> read_table(const char* path) {
    auto f = support::File::open_read(path);
    if (!f) return std::nullopt;
    std::string text;
    std::uint8_t chunk[16384];
    for (;;) {
        auto n = f->read(chunk, sizeof chunk);
        if (!n) return std::nullopt;
        if (*n == 0) return text;
        text.append(reinterpret_cast<const char*>(chunk), *n);
    }
}

}  // namespace

bool peer_is_own_user(const TcpEndpoint& peer, const TcpEndpoint& us) {
    // The peer's own socket is the row whose local end is the peer. A peer
    // on an IPv6 socket shows its IPv4 loopback address mapped, in tcp6.
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const auto table = read_table(path);
        if (!table) continue;
        if (const auto uid = connection_table_owner(*table, peer, us)) return *uid == ::getuid();
    }
    return false;
}

}  // namespace tessarwind::bridge
