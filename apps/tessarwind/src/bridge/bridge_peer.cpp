#include "bridge/bridge_peer.hpp"

#include <cstring>

#include "support/numbers.hpp"

namespace tessarwind::bridge {

namespace {

constexpr std::string_view kTimeWait = "06";  // a closed socket's row: no owner

std::optional<std::uint32_t> hex_u32(std::string_view text) {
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
    if (!port || *port > 0xFFFF || text.size() - colon - 1 != 4) return std::nullopt;
    TcpEndpoint ep;
    ep.port = static_cast<std::uint16_t>(*port);
    if (addr.size() == 8) {
        const auto w = hex_u32(addr);
        if (!w) return std::nullopt;
        std::array<std::uint8_t, 4> b{};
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
    ep.addr[10] = 0xFF;
    ep.addr[11] = 0xFF;
    std::memcpy(ep.addr.data() + 12, addr.data(), 4);
    ep.port = port;
    return ep;
}

bool is_ipv4(const TcpEndpoint& ep) {
    static constexpr std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(ep.addr.data(), prefix, sizeof prefix) == 0;
}

namespace {

// The key of a connection by its two ends.
std::string ends_key(const TcpEndpoint& local, const TcpEndpoint& remote) {
    std::string key(2 * (sizeof local.addr + 2), '\0');
    char* at = key.data();
    for (const TcpEndpoint* ep : {&local, &remote}) {
        std::memcpy(at, ep->addr.data(), ep->addr.size());
        at[ep->addr.size()] = static_cast<char>(ep->port >> 8);
        at[ep->addr.size() + 1] = static_cast<char>(ep->port & 0xFF);
        at += ep->addr.size() + 2;
    }
    return key;
}

}  // namespace

ConnectionTable::ConnectionTable(std::string_view table) {
    bool title = true;
    while (!table.empty()) {
        const auto nl = table.find('\n');
        const std::string_view line = table.substr(0, nl);
        table = nl == std::string_view::npos ? std::string_view() : table.substr(nl + 1);
        if (title) {
            title = false;
            continue;
        }
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
        std::size_t pos = 0;
        std::string_view f[10];
        for (auto& field : f) field = next_field(line, pos);
        const auto l = table_endpoint(f[1]);
        const auto r = table_endpoint(f[2]);
        if (!l || !r || f[3] == kTimeWait) continue;
        const auto uid = support::parse_unsigned(f[7], UINT32_MAX);
        const auto inode = support::parse_unsigned(f[9], UINT64_MAX);
        std::optional<SocketOwner> owner;
        if (uid && inode) owner = SocketOwner{static_cast<std::uint32_t>(*uid), *inode};
        rows_.try_emplace(ends_key(*l, *r), owner);  // the first row of a connection decides
    }
}

std::optional<SocketOwner> ConnectionTable::owner(const TcpEndpoint& local, const TcpEndpoint& remote) const {
    const auto it = rows_.find(ends_key(local, remote));
    return it == rows_.end() ? std::nullopt : it->second;
}

std::optional<SocketOwner> connection_table_owner(std::string_view table, const TcpEndpoint& local,
                                                  const TcpEndpoint& remote) {
    return ConnectionTable(table).owner(local, remote);
}

bool owned_by(const SocketOwner& owner, std::uint32_t our_uid) { return owner.inode != 0 && owner.uid == our_uid; }

namespace {

// The layout of Linux's netlink messages (linux/netlink.h, linux/inet_diag.h).
constexpr std::size_t kNlHeader = 16;        // len u32, type u16, flags u16, seq u32, pid u32
constexpr std::uint16_t kNlError = 2;        // NLMSG_ERROR: an errno (negative, i32) after the header
constexpr std::uint16_t kSockDiagByFamily = 20;
constexpr std::size_t kDiagMsg = 72;         // inet_diag_msg
constexpr std::uint8_t kAfInet = 2, kAfInet6 = 10;
constexpr std::uint8_t kTcpTimeWait = 6, kTcpListen = 10;
constexpr int kNoEntry = 2;                  // ENOENT

template <class T>
T native(std::span<const std::uint8_t> b, std::size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// One end of an inet_diag_sockid: the port (network order) at `port_at`, the
// address's 16 bytes at `addr_at` (an IPv4 address in the first four).
TcpEndpoint diag_endpoint(std::span<const std::uint8_t> b, std::uint8_t family, std::size_t port_at,
                          std::size_t addr_at) {
    const auto port = static_cast<std::uint16_t>(b[port_at] << 8 | b[port_at + 1]);
    if (family == kAfInet) return ipv4_endpoint({b[addr_at], b[addr_at + 1], b[addr_at + 2], b[addr_at + 3]}, port);
    TcpEndpoint ep;
    std::memcpy(ep.addr.data(), b.data() + addr_at, 16);
    ep.port = port;
    return ep;
}

}  // namespace

DiagAnswer sock_diag_answer(std::span<const std::uint8_t> reply, const TcpEndpoint& local, const TcpEndpoint& remote) {
    DiagAnswer out;
    if (reply.size() < kNlHeader) return out;
    const auto len = native<std::uint32_t>(reply, 0);
    if (len < kNlHeader || len > reply.size()) return out;
    const auto msg = reply.first(len);
    const auto type = native<std::uint16_t>(msg, 4);
    if (type == kNlError) {
        if (msg.size() < kNlHeader + 4) return out;
        const auto e = native<std::int32_t>(msg, kNlHeader);
        if (e >= 0 || e < -4095) return out;  // an acknowledgement, or no errno
        out.kind = -e == kNoEntry ? DiagAnswer::Kind::NoSocket : DiagAnswer::Kind::Refused;
        out.error = -e;
        return out;
    }
    if (type != kSockDiagByFamily || msg.size() < kNlHeader + kDiagMsg) return out;
    const auto d = msg.subspan(kNlHeader);
    // family u8, state u8, timer u8, retrans u8; sport be16, dport be16,
    // src 16 bytes, dst 16 bytes, if u32, cookie 8 bytes; expires, rqueue,
    // wqueue, uid, inode (u32 each).
    const std::uint8_t family = d[0];
    if (family != kAfInet && family != kAfInet6) return out;
    const TcpEndpoint found_local = diag_endpoint(d, family, 4, 8), found_remote = diag_endpoint(d, family, 6, 24);
    // Without the connection asked for, the kernel's lookup goes on to the
    // sockets listening on its local end's port, as for a packet that
    // arrives: a listener found so stands for no such connection. A listener
    // is never the connection asked about, whatever ends it shows.
    if (d[1] == kTcpListen && remote.port != 0) {
        if (found_remote.port == 0 && found_local.port == local.port) out.kind = DiagAnswer::Kind::NoSocket;
        return out;
    }
    if (found_local != local || found_remote != remote) return out;
    if (d[1] == kTcpTimeWait) {
        out.kind = DiagAnswer::Kind::NoSocket;
        return out;
    }
    out.kind = DiagAnswer::Kind::Owner;
    out.owner = SocketOwner{native<std::uint32_t>(d, 64), native<std::uint32_t>(d, 68)};
    return out;
}

namespace {

// Times and offsets are kept within 2^61 of zero (some 7,000 years of 100 ns
// units): no clock gives more, and sums of a few of them stay in range.
constexpr std::int64_t kFar = std::int64_t{1} << 61;

std::int64_t bounded(std::uint64_t v) {
    return v > static_cast<std::uint64_t>(kFar) ? kFar : static_cast<std::int64_t>(v);
}

}  // namespace

void ClockSteps::note(std::uint64_t steady, std::uint64_t wall) {
    const std::int64_t at = bounded(steady);
    const std::int64_t offset = bounded(wall) - at;
    if (!runs_.empty() && at < runs_.back().to) return;
    latest_wall_ = bounded(wall);
    if (!runs_.empty()) {
        Run& last = runs_.back();
        if (offset - last.offset <= kSameOffset && last.offset - offset <= kSameOffset) {
            last.to = at;
            return;
        }
    }
    if (runs_.size() == kMaxRuns) runs_.erase(runs_.begin() + 1);
    runs_.push_back(Run{offset, at, at});
}

bool ClockSteps::not_after_latest(std::uint64_t wall) const {
    return runs_.empty() || bounded(wall) <= latest_wall_ + kSameOffset;
}

bool ClockSteps::may_hold(std::size_t i, std::int64_t steady) const {
    return (i == 0 || steady >= runs_[i - 1].to - kSameOffset) &&
           steady <= (i + 1 == runs_.size() ? runs_[i].to : runs_[i + 1].from) + kSameOffset;
}

bool ClockSteps::placed_on(std::size_t i, std::int64_t wall, bool after_start, std::int64_t& steady) const {
    steady = wall - runs_[i].offset;
    return may_hold(i, steady) && (!after_start || steady >= runs_[0].from - kSameOffset);
}

bool ClockSteps::may_show(std::uint64_t wall) const {
    std::int64_t ignored = 0;
    for (std::size_t i = 0; i < runs_.size(); ++i)
        if (placed_on(i, bounded(wall), true, ignored)) return true;
    return runs_.empty();
}

bool ClockSteps::may_precede(std::uint64_t first, bool first_after_start, std::uint64_t then) const {
    const std::int64_t f = bounded(first), t = bounded(then);
    if (runs_.empty()) return f <= t;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        std::int64_t p = 0;
        if (!placed_on(i, f, first_after_start, p)) continue;
        // The second on the same offset, or on a later one: a step between
        // the two came after the first. On an earlier one it would have come
        // before the first.
        for (std::size_t j = i; j < runs_.size(); ++j) {
            const std::int64_t c = t - runs_[j].offset;
            if (p <= c && may_hold(j, c)) return true;
        }
    }
    return false;
}

bool pid_could_own(const PidEvidence& e, const ClockSteps& clock) {
    if (e.process_created == 0) return false;
    if (e.connection_created == 0) return true;
    if (e.ran_before_bridge && e.bridge_started != 0 && e.connection_created >= e.bridge_started &&
        clock.not_after_latest(e.connection_created) && clock.may_show(e.connection_created))
        return true;
    // A process that was not running when the bridge started was created
    // after its first reading of the clock.
    return clock.may_precede(e.process_created, !e.ran_before_bridge, e.connection_created);
}

}  // namespace tessarwind::bridge
