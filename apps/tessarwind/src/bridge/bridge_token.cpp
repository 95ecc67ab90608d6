#include "bridge/bridge_token.hpp"

#include <sodium.h>

#include "support/hex.hpp"

namespace tessarwind::bridge {

support::Result<std::string, std::string> make_token() {
    if (sodium_init() < 0) return support::err(std::string("gerador de números aleatórios indisponível"));
    unsigned char bytes[kTokenBytes];
    randombytes_buf(bytes, sizeof bytes);
    std::string token = support::hex_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    sodium_memzero(bytes, sizeof bytes);
    return token;
}

bool token_matches(std::string_view expected, std::string_view given) {
    if (expected.empty() || expected.size() != given.size()) return false;
    return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace tessarwind::bridge
