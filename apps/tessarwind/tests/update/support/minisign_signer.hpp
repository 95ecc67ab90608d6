// Minisign key pairs and signature files made with libsodium, in the formats
// minisign writes, plus the faulty variants the tests need.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace update::testing {

// Base64 (original alphabet, padded).
std::string base64(std::string_view bytes);

struct SignOptions {
    // minisign's default comment with the release's version, as releases are
    // signed; the tests offer version 0.2.0.
    std::string trusted_comment = "timestamp:1767225600\tfile:tessarwind-atualizacao.msi\thashed\tversion:0.2.0";
    std::string untrusted_comment = "signature from minisign secret key";
    bool legacy = false;               // "Ed": the whole file signed, no hash
    bool other_key_id = false;         // a key id that is not the key's
    bool bad_global_signature = false; // the global signature of another comment
};

class MinisignSigner {
public:
    MinisignSigner();

    // The public key file (comment line, key line, final line feed).
    std::string public_key_file() const;
    // Its base64, as the build setting holds it.
    std::string public_key_setting() const { return base64(public_key_file()); }

    // The signature file of `data`.
    std::string sign_file(std::string_view data, const SignOptions& options = {}) const;
    // Its base64, as a manifest carries it.
    std::string sign_setting(std::string_view data, const SignOptions& options = {}) const {
        return base64(sign_file(data, options));
    }

    const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }

private:
    std::array<std::uint8_t, 8> key_id_{};
    std::array<std::uint8_t, 32> public_key_{};
    std::array<std::uint8_t, 64> secret_key_{};
};

}  // namespace update::testing
