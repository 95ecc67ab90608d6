// The page's secret: 32 random bytes handed to the page in its URL fragment
// (never sent over HTTP) and sent back as the first WebSocket message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tessarwind::bridge {

inline constexpr std::size_t kTokenBytes = 32;

// 64 lower-case hexadecimal digits of 32 bytes from the system's random
// generator; an error text when the generator cannot be used.
support::Result<std::string, std::string> make_token();

// Whether `given` is `expected`; the comparison takes the same time wherever
// the texts differ (only a different length returns early).
bool token_matches(std::string_view expected, std::string_view given);

}  // namespace tessarwind::bridge
