/*
 * Makes the page's token and the launch codes and checks them. mint adds a new code under the
 * mutex after dropping expired codes and voiding the oldest live one past kMaxLive. redeem drops
 * expired codes, compares the given code with every live one and erases the first match, so each
 * code is accepted once.
 */
#include "bridge/bridge_token.hpp"

#include <sodium.h>

#include <algorithm>

#include "support/hex.hpp"

namespace tessarwind::bridge {

support::Result<std::string, std::string> make_token() {
    // sodium_init answers below 0 only on failure; an answer of 1, already initialized, counts as
    // success.
    if (sodium_init() < 0) return support::err(std::string("gerador de números aleatórios indisponível"));
    unsigned char bytes[kTokenBytes];
    randombytes_buf(bytes, sizeof bytes);
    std::string token = support::hex_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    // The raw bytes are wiped once the hex text holds them.
    sodium_memzero(bytes, sizeof bytes);
    return token;
}

bool token_matches(std::string_view expected, std::string_view given) {
    // An empty expected text never matches, whatever is given.
    if (expected.empty() || expected.size() != given.size()) return false;
    return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

void LaunchCodes::drop_expired(Clock::time_point now) {
    // An age equal to the lifetime counts as expired: with a 60 s lifetime, a code minted at 0 s
    // is gone at 60 s.
    std::erase_if(live_, [&](const Live& l) { return now - l.minted >= lifetime_; });
}

support::Result<std::string, std::string> LaunchCodes::mint(Clock::time_point now) {
    auto code = make_token();
    // The code is made before the lock, so mu_ is not held while the generator runs.
    if (!code) return code;
    std::lock_guard lock(mu_);
    drop_expired(now);
    // Expired codes go first; only then does a ninth live code void the oldest.
    if (live_.size() >= kMaxLive) live_.pop_front();
    live_.push_back({*code, now});
    return code;
}

bool LaunchCodes::redeem(std::string_view code, Clock::time_point now) {
    std::lock_guard lock(mu_);
    drop_expired(now);
    // Every live code is compared, the match or not, so that the time taken
    // tells nothing of which one matched.
    auto match = live_.end();
    for (auto it = live_.begin(); it != live_.end(); ++it)
        if (token_matches(it->code, code) && match == live_.end()) match = it;
    if (match == live_.end()) return false;
    live_.erase(match);
    return true;
}

}  // namespace tessarwind::bridge
