/*
 * Finds the owner of a loopback connection by reading a Linux connection table. Each row after the
 * title is split into blank-separated fields, and its local and remote hexadecimal addresses are
 * parsed into TcpEndpoint, with IPv4 in mapped form through ipv4_endpoint. The user id of the
 * first matching row whose state is not kTimeWait is returned.
 */
#include "main/bridge/bridge_peer.hpp"

#include <cstring>

#include "support/numbers.hpp"

namespace tessarwind::bridge {

namespace {

constexpr std::string_view kTimeWait = "06";  // a closed socket's row: no owner

std::optional<std::uint32_t> hex_u32(std::string_view text) {
    // At most eight digits fit in 32 bits, so the shifts never overflow; upper- and lower-case
    // digits are both accepted.
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) {
        int d = 0;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return std::nullopt;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return v;
}

// "0100007F:4268" (IPv4) or 32 hexadecimal digits and a port (IPv6). The
// table prints each 32-bit word of the address as the machine holds it, so
// the bytes come back by copying the word's value.
std::optional<TcpEndpoint> table_endpoint(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view addr = text.substr(0, colon);
    const auto port = hex_u32(text.substr(colon + 1));
    // The port must be exactly four hex digits: "0100007F:4268" gives port 0x4268 = 17000.
    if (!port || *port > 0xFFFF || text.size() - colon - 1 != 4) return std::nullopt;
    TcpEndpoint ep;
    ep.port = static_cast<std::uint16_t>(*port);
    if (addr.size() == 8) {
        const auto w = hex_u32(addr);
        if (!w) return std::nullopt;
        std::array<std::uint8_t, 4> b{};
        // On a little-endian machine the word 0x0100007F lands as bytes 7F 00 00 01, that is
        // 127.0.0.1.
        std::memcpy(b.data(), &*w, 4);
        return ipv4_endpoint(b, ep.port);
    }
    if (addr.size() != 32) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto w = hex_u32(addr.substr(i * 8, 8));
        if (!w) return std::nullopt;
        std::memcpy(ep.addr.data() + i * 4, &*w, 4);
    }
    return ep;
}

// The next blank-separated field of `line` from `pos` on.
std::string_view next_field(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    return line.substr(start, pos - start);
}

}  // namespace

TcpEndpoint ipv4_endpoint(const std::array<std::uint8_t, 4>& addr, std::uint16_t port) {
    TcpEndpoint ep;
    // Bytes 0 to 9 stay zero from the default, bytes 10 and 11 become FF, and the last four hold
    // the address, giving ::ffff:a.b.c.d.
    ep.addr[10] = 0xFF;
    ep.addr[11] = 0xFF;
    std::memcpy(ep.addr.data() + 12, addr.data(), 4);
    ep.port = port;
    return ep;
}

std::optional<std::uint32_t> connection_table_owner(std::string_view table, const TcpEndpoint& local,
                                                    const TcpEndpoint& remote) {
    bool title = true;
    while (!table.empty()) {
        const auto nl = table.find('\n');
        const std::string_view line = table.substr(0, nl);
        // A last line without a newline is still read, and the text ends with it.
        table = nl == std::string_view::npos ? std::string_view() : table.substr(nl + 1);
        if (title) {
            title = false;
            continue;
        }
        // sl local rem st tx:rx tr:when retrnsmt uid ...
        std::size_t pos = 0;
        std::string_view f[8];
        for (auto& field : f) field = next_field(line, pos);
        const auto l = table_endpoint(f[1]);
        // Rows that are too short or have unreadable addresses fail to parse and are skipped, like
        // rows for other sockets.
        if (!l || *l != local) continue;
        const auto r = table_endpoint(f[2]);
        if (!r || *r != remote || f[3] == kTimeWait) continue;
        // f[7] is the uid column; an unreadable uid on a matching row ends the search with nothing
        // instead of trying later rows.
        const auto uid = support::parse_unsigned(f[7], UINT32_MAX);
        if (!uid) return std::nullopt;
        return static_cast<std::uint32_t>(*uid);
    }
    return std::nullopt;
}

}  // namespace tessarwind::bridge
