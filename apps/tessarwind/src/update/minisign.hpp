// Minisign public keys and signature files, and checking a package against
// them. Only signatures of the package's BLAKE2b-512 hash ("ED") are taken;
// the legacy form that signs the whole file ("Ed") is refused.
//
// Public key file:  "untrusted comment: …" line, then the base64 of
//                   "Ed" + 8-byte key id + 32-byte Ed25519 key.
// Signature file:   "untrusted comment: …" line; the base64 of "ED" + key id
//                   + 64-byte signature of the hash; "trusted comment: …"
//                   line; the base64 of the 64-byte global signature of the
//                   signature followed by the trusted comment's text.
// The untrusted comments are signed by nothing and mean nothing here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace update {

using KeyId = std::array<std::uint8_t, 8>;
using PackageDigest = std::array<std::uint8_t, 64>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct SignatureFile {
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};  // of the package's BLAKE2b-512 hash
    std::string trusted_comment;               // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public key file. Errors begin "chave pública: ".
support::Result<PublicKey, std::string> read_public_key_file(std::string_view text);
// The base64 of a public key file, as the build's setting holds it.
support::Result<PublicKey, std::string> read_public_key_setting(std::string_view base64);

// The text of a signature file. Errors begin "assinatura: ".
support::Result<SignatureFile, std::string> read_signature_file(std::string_view text);
// The base64 of a signature file, as a manifest carries it.
support::Result<SignatureFile, std::string> read_signature_setting(std::string_view base64);

// Strict base64 (the original alphabet with padding; every character used,
// no spaces, no stray bits) of at most `max_bytes` bytes into `out`; false
// (and `out` empty) when `text` is not that.
bool decode_base64(std::string_view text, std::string& out, std::size_t max_bytes);

// The key id as minisign prints it: 16 upper-case hex digits, the id read
// as a little-endian number.
std::string key_id_text(const KeyId& id);

// BLAKE2b-512 of a byte stream, fed piece by piece.
class PackageHasher {
public:
    PackageHasher();
    void update(const void* data, std::size_t n);
    PackageDigest finish();

private:
    alignas(64) std::array<unsigned char, 384> state_;
};

// Checks the signature of `digest` with `key`, then the global signature of
// the trusted comment. Errors: "assinatura feita com a chave {} e não com a
// chave {}", "assinatura não confere com o pacote", "assinatura do
// comentário confiável não confere".
support::Result<void, std::string> verify_digest(const PublicKey& key, const SignatureFile& signature,
                                                 const PackageDigest& digest);

}  // namespace update
