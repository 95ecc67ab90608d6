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
    if (a.kind == DiagAnswer::Kind::Malformed) return 0;
    // A message header (16 bytes) whose length fits the bytes.
    check(n >= 16 && at<std::uint32_t>(r, 0) >= 16 && at<std::uint32_t>(r, 0) <= n);
    const auto type = at<std::uint16_t>(r, 4);
    const bool error_message = type == 2 && at<std::uint32_t>(r, 0) >= 20;
    const int error = error_message ? -at<std::int32_t>(r, 16) : 0;
    const bool socket_message = type == 20 && at<std::uint32_t>(r, 0) >= 16 + 72;
    switch (a.kind) {
    case DiagAnswer::Kind::Owner: {
        // An owner only for the socket asked about: a record whose local and
        // remote ends are exactly the two asked for, in a state that still
        // holds them. A TIME_WAIT is what remains of a closed connection,
        // nobody's. A listener owns no connection: when the one asked about
        // is gone the kernel answers with the listener on its local port,
        // and that listener's owner is not the peer's. A listener is the
        // owner only when a listener's own ends were asked about (no remote
        // port), as the bridge asks about its own listener at start.
        check(socket_message);
        check(record_end_is(r, kSport, kSrc, local) && record_end_is(r, kDport, kDst, remote));
        check(r[kState] != kTimeWait && (r[kState] != kListen || remote.port == 0));
        check(a.owner.uid == at<std::uint32_t>(r, kUid) && a.owner.inode == at<std::uint32_t>(r, kInode));
        break;
    }
    case DiagAnswer::Kind::NoSocket: {
        // A listener on the local end's port, found in place of a connection.
        const bool listener = socket_message && r[kState] == kListen && r[kDport] == 0 && r[kDport + 1] == 0 &&
                              remote.port != 0 && (r[kSport] << 8 | r[kSport + 1]) == local.port;
        check((error_message && error == 2) || (socket_message && r[kState] == kTimeWait) || listener);
        break;
    }
    case DiagAnswer::Kind::Refused:
        check(error_message && error > 0 && error < 4096 && error != 2 && a.error == error);
        break;
    case DiagAnswer::Kind::Malformed: break;
    }
    return 0;
}
