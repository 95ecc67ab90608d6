// The reader of the kernel's answer to a socket lookup, over any bytes: the
// endpoints asked for come from the input's first 36 bytes, the answer is the
// rest. What it reads must be what the bytes say at their fixed places.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "bridge/bridge_peer.hpp"

namespace {

using tessarwind::bridge::DiagAnswer;

template <class T>
T at(const std::uint8_t* p, std::size_t off) {
    T v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
}

void check(bool ok) {
    if (!ok) std::abort();
}

// Where an inet_diag_msg (after the 16-byte message header) keeps what the
// rule weighs, counted from the start of the message.
constexpr std::size_t kFamily = 16, kState = 17, kSport = 20, kDport = 22, kSrc = 24, kDst = 40;
constexpr std::size_t kUid = 80, kInode = 84;
constexpr std::uint8_t kTimeWait = 6, kListen = 10;

// Whether the record's end whose port (big-endian) is at `port_at` and whose
// address is at `addr_at` is `want`. An AF_INET record keeps its address in
// the field's first four bytes; the bridge writes that address as
// ::ffff:a.b.c.d. An AF_INET6 record's sixteen bytes are the address itself.
bool record_end_is(const std::uint8_t* r, std::size_t port_at, std::size_t addr_at,
                   const tessarwind::bridge::TcpEndpoint& want) {
    if (r[port_at] != (want.port >> 8) || r[port_at + 1] != (want.port & 0xFF)) return false;
    switch (r[kFamily]) {
    case 2: {
        std::uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        std::memcpy(mapped + 12, r + addr_at, 4);
        return std::memcmp(mapped, want.addr.data(), 16) == 0;
    }
    case 10: return std::memcmp(r + addr_at, want.addr.data(), 16) == 0;
    default: return false;
    }
}

// What the answer to a lookup of the socket `local` -> `remote` is, read
// from the kernel's reply `r` (n bytes) as its format and the bridge's rule
// say: only the first message counts.
//  - An error message (type 2) carries a negative errno after the header: no
//    such socket for ENOENT, a refused lookup for any other; zero (an
//    acknowledgement) or no errno at all answers nothing.
//  - A socket message (type 20) carries one inet_diag_msg of an IPv4 or IPv6
//    socket. An owner only for the socket asked about: a record whose local
//    and remote ends are exactly the two asked for, in a state that still
//    holds them; its uid and inode are the owner. A TIME_WAIT is what remains
//    of a closed connection: nobody's, no such socket. A listener owns no
//    connection: when the one asked about is gone the kernel answers with the
//    listener on its local port, which stands for no such socket (its owner
//    is not the peer's); a listener is the owner only when a listener's own
//    ends were asked about (no remote port), as the bridge asks about its own
//    listener at start.
//  - Anything else is no reply to that lookup.
DiagAnswer rule_answer(const std::uint8_t* r, std::size_t n, const tessarwind::bridge::TcpEndpoint& local,
                       const tessarwind::bridge::TcpEndpoint& remote) {
    using Kind = DiagAnswer::Kind;
    DiagAnswer out;  // Malformed
    if (n < 16) return out;
    const auto length = at<std::uint32_t>(r, 0);
    if (length < 16 || length > n) return out;
    switch (at<std::uint16_t>(r, 4)) {
    case 2: {
        if (length < 20) return out;
        const auto e = at<std::int32_t>(r, 16);
        if (e > -1 || e < -4095) return out;
        out.kind = e == -2 ? Kind::NoSocket : Kind::Refused;
        out.error = -e;
        return out;
    }
    case 20: {
        if (length < 16 + 72 || (r[kFamily] != 2 && r[kFamily] != 10)) return out;
        if (r[kState] == kListen && remote.port != 0) {
            const bool on_local_port = (r[kSport] << 8 | r[kSport + 1]) == local.port;
            const bool no_remote = r[kDport] == 0 && r[kDport + 1] == 0;
            if (on_local_port && no_remote) out.kind = Kind::NoSocket;
            return out;
        }
        if (!record_end_is(r, kSport, kSrc, local) || !record_end_is(r, kDport, kDst, remote)) return out;
        if (r[kState] == kTimeWait) {
            out.kind = Kind::NoSocket;
            return out;
        }
        out.kind = Kind::Owner;
        out.owner = {at<std::uint32_t>(r, kUid), at<std::uint32_t>(r, kInode)};
        return out;
    }
    default: return out;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessarwind::bridge;
    if (size < 36) return 0;
    TcpEndpoint local, remote;
    std::memcpy(local.addr.data(), data, 16);
    std::memcpy(remote.addr.data(), data + 16, 16);
    local.port = static_cast<std::uint16_t>(data[32] << 8 | data[33]);
    remote.port = static_cast<std::uint16_t>(data[34] << 8 | data[35]);
    const std::uint8_t* r = data + 36;
    const std::size_t n = size - 36;
    const DiagAnswer a = sock_diag_answer(std::span<const std::uint8_t>(r, n), local, remote);
    // Exactly what the rule says, both ways: an owner taken for another
    // socket's (or for a TIME_WAIT's, or a listener's) lets another user's
    // connection in; an owner lost (an IPv6 record misread, say) refuses the
    // user's own page.
    const DiagAnswer want = rule_answer(r, n, local, remote);
    check(a.kind == want.kind);
    if (want.kind == DiagAnswer::Kind::Owner) check(a.owner == want.owner);
    if (want.kind == DiagAnswer::Kind::Refused) check(a.error == want.error);
    return 0;
}
