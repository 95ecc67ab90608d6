#include "bridge/bridge_port.hpp"

namespace tessarwind::bridge {

std::uint16_t stable_port(std::string_view user_key) {
    // FNV-1a, 64 bits, then a final mix so that neighbouring user ids land
    // far apart.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : user_key) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    constexpr std::uint64_t span = kStablePortLast - kStablePortFirst + 1;
    return static_cast<std::uint16_t>(kStablePortFirst + h % span);
}

std::uint16_t user_port() { return stable_port(current_user_key()); }

}  // namespace tessarwind::bridge
