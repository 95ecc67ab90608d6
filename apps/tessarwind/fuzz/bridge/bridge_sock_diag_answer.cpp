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
    case DiagAnswer::Kind::Owner:
        check(socket_message && r[17] != 6 && a.owner.uid == at<std::uint32_t>(r, 80) &&
              a.owner.inode == at<std::uint32_t>(r, 84));
        break;
    case DiagAnswer::Kind::NoSocket: {
        // A listener on the local end's port, found in place of a connection.
        const bool listener = socket_message && r[17] == 10 && r[22] == 0 && r[23] == 0 && remote.port != 0 &&
                              (r[20] << 8 | r[21]) == local.port;
        check((error_message && error == 2) || (socket_message && r[17] == 6) || listener);
        break;
    }
    case DiagAnswer::Kind::Refused:
        check(error_message && error > 0 && error < 4096 && error != 2 && a.error == error);
        break;
    case DiagAnswer::Kind::Malformed: break;
    }
    return 0;
}
