// The page's secrets. The token: 32 random bytes that the page sends as its
// first WebSocket message. The window's address never carries it: it
// carries a launch code (32 random bytes as well), good for one exchange
// for the token within its lifetime, so that what a browser keeps of the
// address (history, session files) opens nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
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

// The launch codes handed out and not yet used. Any thread.
class LaunchCodes {
public:
    using Clock = std::chrono::steady_clock;
    // Codes handed out and unused at most; a new one voids the oldest.
    static constexpr std::size_t kMaxLive = 8;

    explicit LaunchCodes(std::chrono::milliseconds lifetime) : lifetime_(lifetime) {}

    // A new code, good from `now` for the lifetime; an error text when the
    // random generator cannot be used.
    support::Result<std::string, std::string> mint(Clock::time_point now);
    // Whether `code` is a code handed out, unused and younger than the
    // lifetime at `now`; a code it accepts is void from then on. Every live
    // code is compared, each in constant time.
    bool redeem(std::string_view code, Clock::time_point now);

private:
    struct Live {
        std::string code;
        Clock::time_point minted;
    };
    void drop_expired(Clock::time_point now);

    const std::chrono::milliseconds lifetime_;
    std::mutex mu_;
    std::deque<Live> live_;  // oldest first
};

}  // namespace tessarwind::bridge
