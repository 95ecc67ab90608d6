/*
 * Reads TCP connection tables into rows, either the binary IPv4 and IPv6 row tables or the text of
 * /proc/net/tcp. It then picks out the game's connections and the remote ports they use.
 * select_game_connections keeps established connections of the given processes to remote, non-web
 * endpoints, and game_ports reduces those to a sorted port list. Socket addresses are also
 * formatted as text, with IPv6 in compressed form.
 */
#include "varo_capture/game_connections.hpp"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace capture {

SocketAddr SocketAddr::v4(std::array<std::uint8_t, 4> a, std::uint16_t port) {
    SocketAddr s;
    s.family = Family::V4;
    std::copy(a.begin(), a.end(), s.address.begin());
    s.port = port;
    return s;
}

SocketAddr SocketAddr::v6(const std::array<std::uint8_t, 16>& a, std::uint16_t port) {
    SocketAddr s;
    s.family = Family::V6;
    s.address = a;
    s.port = port;
    return s;
}

// Orders by family, then address bytes, port, flowinfo and scope id, giving the strict ordering
// the sort in select_game_connections relies on.
bool socket_addr_less(const SocketAddr& a, const SocketAddr& b) {
    return std::tie(a.family, a.address, a.port, a.flowinfo, a.scope_id) <
           std::tie(b.family, b.address, b.port, b.flowinfo, b.scope_id);
}

std::string ipv6_text(const std::array<std::uint8_t, 16>& a) {
    std::uint16_t g[8];
    for (int i = 0; i < 8; ++i) g[i] = static_cast<std::uint16_t>(a[2 * i] << 8 | a[2 * i + 1]);
    char buf[64];
    // IPv4-mapped addresses keep their dotted tail.
    if (g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xffff) {
        std::snprintf(buf, sizeof buf, "::ffff:%u.%u.%u.%u", a[12], a[13], a[14], a[15]);
        return buf;
    }
    // Finds the longest run of zero groups (groups are big-endian, printed as lowercase hex
    // without leading zeros). A later run of equal length does not replace an earlier one, and a
    // single zero group is printed as "0". Example: 2001:db8:0:0:0:0:0:1 has a run of 5 at group
    // 2, giving "2001:db8::1"; all zeros give "::".
    int best = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (g[i] != 0) { ++i; continue; }
        int j = i;
        while (j < 8 && g[j] == 0) ++j;
        if (j - i > best_len) { best = i; best_len = j - i; }
        i = j;
    }
    if (best_len < 2) best = -1;
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += "::";
            // Skips the rest of the run; the next group gets no extra ':' because out already ends
            // with one.
            i += best_len - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':') out += ':';
        std::snprintf(buf, sizeof buf, "%x", g[i]);
        out += buf;
    }
    return out;
}

std::string socket_addr_text(const SocketAddr& a) {
    char buf[32];
    if (a.family == SocketAddr::Family::V4) {
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u:%u", a.address[0], a.address[1], a.address[2], a.address[3],
                      a.port);
        return buf;
    }
    std::string out = "[" + ipv6_text(a.address);
    if (a.scope_id != 0) out += "%" + std::to_string(a.scope_id);
    out += "]:" + std::to_string(a.port);
    return out;
}

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A port field: a u32 whose first two bytes hold the port, big-endian.
std::uint16_t port_field(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Takes the table's leading 32-bit count, clamped to the rows that fit after it, so every row the
// parsers read lies inside bytes. 100 bytes with 24-byte rows allow at most 4 rows, whatever the
// count says, and fewer than 4 bytes give 0.
std::size_t row_count(std::span<const std::uint8_t> bytes, std::size_t row_size) {
    if (bytes.size() < 4) return 0;
    const std::size_t declared = le32(bytes.data());
    return std::min(declared, (bytes.size() - 4) / row_size);
}

// IPv4: any 127.x.x.x or 0.0.0.0. IPv6: only :: and ::1, so an IPv4-mapped loopback is not
// counted.
bool is_unspecified_or_loopback(const SocketAddr& a) {
    if (a.family == SocketAddr::Family::V4) {
        return a.address[0] == 127 || (a.address[0] == 0 && a.address[1] == 0 && a.address[2] == 0 && a.address[3] == 0);
    }
    for (int i = 0; i < 15; ++i)
        if (a.address[i] != 0) return false;
    return a.address[15] == 0 || a.address[15] == 1;
}

}  // namespace

// Each 24-byte row holds the state at 0, the local address at 4 and port at 8, the remote address
// at 12 and port at 16, and the process id at 20.
std::vector<TcpRow> parse_tcp4_table(std::span<const std::uint8_t> bytes) {
    const std::size_t n = row_count(bytes, 24);
    std::vector<TcpRow> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* r = bytes.data() + 4 + i * 24;
        TcpRow row;
        row.state = le32(r);
        row.local = SocketAddr::v4({r[4], r[5], r[6], r[7]}, port_field(r + 8));
        row.remote = SocketAddr::v4({r[12], r[13], r[14], r[15]}, port_field(r + 16));
        row.pid = le32(r + 20);
        rows.push_back(row);
    }
    return rows;
}

// Each 56-byte row holds the local address at 0 and port at 20, the remote address at 24 and port
// at 44, the state at 48 and the process id at 52.
std::vector<TcpRow> parse_tcp6_table(std::span<const std::uint8_t> bytes) {
    const std::size_t n = row_count(bytes, 56);
    std::vector<TcpRow> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* r = bytes.data() + 4 + i * 56;
        std::array<std::uint8_t, 16> la, ra;
        std::copy(r, r + 16, la.begin());
        std::copy(r + 24, r + 40, ra.begin());
        TcpRow row;
        // Scope ids are not kept.
        row.local = SocketAddr::v6(la, port_field(r + 20));
        row.remote = SocketAddr::v6(ra, port_field(r + 44));
        row.state = le32(r + 48);
        row.pid = le32(r + 52);
        rows.push_back(row);
    }
    return rows;
}

// Keeps established rows owned by one of game_pids whose remote end is neither unspecified nor
// loopback nor on port 443 or 80; an empty game_pids yields nothing.
std::vector<GameConnection> select_game_connections(const std::vector<TcpRow>& rows,
                                                    const std::vector<std::uint32_t>& game_pids) {
    std::vector<GameConnection> out;
    for (const TcpRow& r : rows) {
        if (r.state != kTcpStateEstablished) continue;
        if (std::find(game_pids.begin(), game_pids.end(), r.pid) == game_pids.end()) continue;
        if (is_unspecified_or_loopback(r.remote)) continue;
        if (r.remote.port == 443 || r.remote.port == 80) continue;
        out.push_back({r.local, r.remote, r.pid});
    }
    // Sorting by remote, then local, puts entries with the same endpoints side by side, so unique
    // (using GameConnection's equality) can drop adjacent repeats; stable_sort keeps table order
    // among equal keys.
    std::stable_sort(out.begin(), out.end(), [](const GameConnection& a, const GameConnection& b) {
        if (socket_addr_less(a.remote, b.remote)) return true;
        if (socket_addr_less(b.remote, a.remote)) return false;
        return socket_addr_less(a.local, b.local);
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Connections to ports 7000, 7001 and 7000 give {7000, 7001}; no connections give an empty list.
std::vector<std::uint16_t> game_ports(const std::vector<GameConnection>& connections) {
    std::vector<std::uint16_t> ports;
    for (const auto& c : connections) ports.push_back(c.remote.port);
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

namespace {

// At most 16 digits, so the value cannot overflow 64 bits; no sign or 0x prefix is accepted, and
// out is written only on success.
bool parse_hex(std::string_view s, std::uint64_t& out) {
    if (s.empty() || s.size() > 16) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v << 4 | static_cast<std::uint64_t>(d);
    }
    out = v;
    return true;
}

// At most 19 digits, which always stays below 2^64.
bool parse_dec(std::string_view s, std::uint64_t& out) {
    if (s.empty() || s.size() > 19) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    out = v;
    return true;
}

// "HEXADDR:HEXPORT"; the address as 32-bit words printed in host order.
bool parse_proc_addr(std::string_view s, bool v6, SocketAddr& out) {
    const auto colon = s.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view addr = s.substr(0, colon);
    std::uint64_t port;
    if (!parse_hex(s.substr(colon + 1), port) || port > 0xffff) return false;
    const std::size_t words = v6 ? 4 : 1;
    if (addr.size() != words * 8) return false;
    std::array<std::uint8_t, 16> a{};
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t v;
        if (!parse_hex(addr.substr(w * 8, 8), v)) return false;
        for (int b = 0; b < 4; ++b) a[w * 4 + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
    if (v6) {
        out = SocketAddr::v6(a, static_cast<std::uint16_t>(port));
    } else {
        out = SocketAddr::v4({a[0], a[1], a[2], a[3]}, static_cast<std::uint16_t>(port));
    }
    return true;
}

// The kernel's TCP states in the system table's numbering.
std::uint32_t table_state(std::uint64_t kernel_state) {
    // Kernel state 1 gives 5; states of 12 or more give 0.
    static constexpr std::uint32_t kMap[] = {0, 5, 3, 4, 6, 7, 11, 1, 8, 10, 2, 9};
    return kernel_state < std::size(kMap) ? kMap[kernel_state] : 0;
}

}  // namespace

// Skips the first line as the column header, then drops silently any line with fewer than ten
// fields or whose addresses, hex state or decimal inode fail to parse; the rest of the table is
// still read.
std::vector<ProcTcpRow> parse_proc_net_tcp(std::string_view text, bool v6) {
    std::vector<ProcTcpRow> rows;
    bool header = true;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string_view> f;
        // Only spaces separate fields, so a tab stays inside one. A trailing newline ends the loop
        // without an extra empty row.
        while (!line.empty() && f.size() < 10) {
            const auto start = line.find_first_not_of(' ');
            if (start == std::string_view::npos) break;
            line = line.substr(start);
            const auto end = line.find(' ');
            f.push_back(line.substr(0, end));
            line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
        }
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (f.size() < 10) continue;
        ProcTcpRow r;
        std::uint64_t st;
        if (!parse_proc_addr(f[1], v6, r.row.local) || !parse_proc_addr(f[2], v6, r.row.remote) ||
            !parse_hex(f[3], st) || !parse_dec(f[9], r.inode))
            continue;
        r.row.state = table_state(st);
        rows.push_back(r);
    }
    return rows;
}

}  // namespace capture
