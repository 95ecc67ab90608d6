/*
 * Wraps libsodium Ed25519 signing for tests. The constructor makes a fresh key pair, sign gives a
 * raw detached signature, and the hex methods encode the key and the signature through
 * support::hex_encode.
 */
#include "table_signing.hpp"

#include <sodium.h>

#include <stdexcept>

#include "support/hex.hpp"

namespace protocol::testing {

TestSigner::TestSigner() {
    if (sodium_init() < 0) throw std::runtime_error("test signer: sodium_init failed");
    crypto_sign_keypair(public_key_.bytes.data(), secret_);
}

// Wipes the secret key on destruction; copying is deleted, so only one object holds it.
TestSigner::~TestSigner() { sodium_memzero(secret_, sizeof secret_); }

std::string TestSigner::public_key_hex() const {
    return support::hex_encode(std::string_view(reinterpret_cast<const char*>(public_key_.bytes.data()), 32));
}

std::string TestSigner::sign(std::string_view bytes) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), secret_);
    return sig;
}

std::string TestSigner::sign_hex(std::string_view bytes) const { return support::hex_encode(sign(bytes)); }

}  // namespace protocol::testing
