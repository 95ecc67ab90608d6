/*
 * Produces minisign-format public key and signature files with libsodium, so tests can make both
 * valid and deliberately faulty signatures without the minisign tool. The constructor creates an
 * Ed25519 key pair and a random 8-byte key id once, and every file is later built from those three
 * arrays. sign_file signs the data or its 64-byte BLAKE2b hash, then signs that signature followed
 * by the trusted comment as the global signature.
 */
#include "minisign_signer.hpp"

#include <sodium.h>

#include <cstring>

#include "update/minisign.hpp"

namespace update::testing {

namespace {

std::string bytes_of(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

}  // namespace

std::string base64(std::string_view bytes) {
    // libsodium's encoded length counts the terminating NUL, so the buffer is one byte longer than
    // the text until the resize below trims it.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

MinisignSigner::MinisignSigner() {
    (void)sodium_init();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignSigner::public_key_file() const {
    // 42 bytes in all (tag, key id, key), which base64 turns into 56 characters.
    const std::string raw = "Ed" + bytes_of(key_id_.data(), 8) + bytes_of(public_key_.data(), 32);
    return "untrusted comment: minisign public key " + key_id_text(key_id_) + "\n" + base64(raw) + "\n";
}

std::string MinisignSigner::sign_file(std::string_view data, const SignOptions& o) const {
    unsigned char sig[64];
    // Legacy mode signs the data itself under the "Ed" tag; the default signs its hash and tags
    // the line "ED".
    if (o.legacy) {
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                             secret_key_.data());
    } else {
        unsigned char hash[64];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                           0);
        crypto_sign_detached(sig, nullptr, hash, sizeof hash, secret_key_.data());
    }
    std::array<std::uint8_t, 8> id = key_id_;
    // Flipping bits of the first byte yields an id that differs from the key's own while the
    // signature stays valid.
    if (o.other_key_id) id[0] ^= 0x5a;
    const std::string line = std::string(o.legacy ? "Ed" : "ED") + bytes_of(id.data(), 8) + bytes_of(sig, 64);

    // The global signature covers the comment with "!" appended, but the file below writes the
    // plain comment, so the two no longer match.
    const std::string comment = o.bad_global_signature ? o.trusted_comment + "!" : o.trusted_comment;
    const std::string signed_text = bytes_of(sig, 64) + comment;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_text.data()),
                         signed_text.size(), secret_key_.data());
    return "untrusted comment: " + o.untrusted_comment + "\n" + base64(line) + "\ntrusted comment: " +
           o.trusted_comment + "\n" + base64(bytes_of(global, 64)) + "\n";
}

}  // namespace update::testing
