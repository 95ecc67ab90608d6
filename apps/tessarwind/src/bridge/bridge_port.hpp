// The loopback port the bridge asks for first. The page keeps its storage per
// origin, so the port must stay the same from one start to the next for the
// same user; when it is taken the bridge takes any free port instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessarwind::bridge {

// First and last port of the range the stable ports are drawn from: above the
// well-known ports, below the ephemeral ranges of Linux (32768) and Windows (49152).
inline constexpr std::uint16_t kStablePortFirst = 17000;
inline constexpr std::uint16_t kStablePortLast = 26999;

// The port for a user key, spread over the range by a hash of the key.
std::uint16_t stable_port(std::string_view user_key);

// What identifies the current user: the user id on Linux, the user's SID on
// Windows; empty when it cannot be found.
std::string current_user_key();

// stable_port(current_user_key()).
std::uint16_t user_port();

}  // namespace tessarwind::bridge
