// Signing for tests: a key pair made at run time, never stored.
#pragma once

#include <string>
#include <string_view>

#include "varo_protocol/table_sources.hpp"

namespace protocol::testing {

class TestSigner {
public:
    TestSigner();
    ~TestSigner();
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    const Ed25519PublicKey& public_key() const { return public_key_; }
    std::string public_key_hex() const;

    // The detached signature of `bytes` as 128 lower-case hexadecimal digits.
    std::string sign_hex(std::string_view bytes) const;
    // The raw 64-byte signature.
    std::string sign(std::string_view bytes) const;

private:
    Ed25519PublicKey public_key_;
    unsigned char secret_[64];
};

}  // namespace protocol::testing
