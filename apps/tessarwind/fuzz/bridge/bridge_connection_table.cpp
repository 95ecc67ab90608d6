// The connection table reader over any bytes: the endpoints asked for come
// from the input's first 36 bytes, the table is the rest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "main/bridge/bridge_peer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessarwind::bridge;
    TcpEndpoint local, remote;
    if (size >= 36) {
        std::memcpy(local.addr.data(), data, 16);
        std::memcpy(remote.addr.data(), data + 16, 16);
        local.port = static_cast<std::uint16_t>(data[32] << 8 | data[33]);
        remote.port = static_cast<std::uint16_t>(data[34] << 8 | data[35]);
        data += 36;
        size -= 36;
    }
    const std::string_view table(reinterpret_cast<const char*>(data), size);
    (void)connection_table_owner(table, local, remote);
    return 0;
}
