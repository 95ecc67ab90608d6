/*
 * Reads minisign public key and signature files and checks a package digest against them with
 * libsodium. Both readers split the text with lines_of, check the comment prefixes and decode
 * fixed-size payloads through the strict decode_base64; the setting variants first unwrap a base64
 * copy of the whole file. PackageHasher accumulates BLAKE2b-512 over the package, and
 * verify_digest then checks that digest and the trusted comment with the key. Hashing and
 * verification call init_sodium before using libsodium.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Larger than any file minisign writes (its comments are at most a few KiB).
constexpr std::size_t kMaxFileBytes = 16 * 1024;

// PackageHasher casts its 384-byte, 64-aligned buffer to this state, so the build fails rather
// than letting the cast overrun the buffer.
static_assert(sizeof(crypto_generichash_state) <= 384, "PackageHasher keeps the BLAKE2b state inline");

void init_sodium() {
    static std::once_flag once;
    // call_once makes concurrent first uses initialize libsodium once; its return value is
    // ignored.
    std::call_once(once, [] { (void)sodium_init(); });
}

// Splits a file into lines at "\n", each without its "\n" and one "\r" before
// it; a last line feed ends the last line rather than starting an empty one.
std::vector<std::string_view> lines_of(std::string_view text) {
    // Examples: "a\r\nb\n" gives "a" and "b"; "a\n\nb" gives "a", "" and "b"; an empty text gives
    // no lines, which every line-count check below rejects.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

template <std::size_t N>
bool decode_exact(std::string_view text, std::array<std::uint8_t, N>& out, std::size_t offset,
                  std::string& scratch, std::size_t total) {
    // The whole text must decode to exactly `total` bytes; N of them are then copied from
    // `offset`, and `scratch` keeps the decoded bytes.
    if (!decode_base64(text, scratch, total) || scratch.size() != total) return false;
    std::memcpy(out.data(), scratch.data() + offset, N);
    return true;
}

}  // namespace

bool decode_base64(std::string_view text, std::string& out, std::size_t max_bytes) {
    out.clear();
    // Four characters give three bytes: a longer text cannot fit.
    if (text.size() / 4 * 3 > max_bytes + 2) return false;
    // libsodium 1.0.18 reads some bytes above 0x7f as letters of the alphabet:
    // only the alphabet itself goes through.
    for (char c : text) {
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                              c == '/' || c == '=';
        if (!alphabet) return false;
    }
    // Room for every group of four plus three bytes, so decoding never runs out of space; the true
    // length comes back in `len`. For 88 characters the buffer is 69 bytes.
    out.resize(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    // No ignore set is passed, and `end` must reach the end of the text, so anything left unparsed
    // is refused; output longer than max_bytes is refused afterwards.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || len > max_bytes) {
        out.clear();
        return false;
    }
    out.resize(len);
    return true;
}

std::string key_id_text(const KeyId& id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s;
    // Walks the bytes from last to first, so an id stored as 01 02 … 08 prints as
    // "0807060504030201".
    for (std::size_t i = id.size(); i-- > 0;) {
        s += kHex[id[i] >> 4];
        s += kHex[id[i] & 15];
    }
    return s;
}

support::Result<PublicKey, std::string> read_public_key_file(std::string_view text) {
    auto fail = [](const char* why) { return support::err(std::string("chave pública: ") + why); };
    if (text.size() > kMaxFileBytes) return fail("arquivo grande demais");
    const auto lines = lines_of(text);
    if (lines.size() != 2) return fail("o arquivo precisa de 2 linhas (comentário e chave)");
    if (lines[0].rfind(kUntrusted, 0) != 0) return fail("a primeira linha não é \"untrusted comment: …\"");
    std::string raw;
    // 42 bytes: the two-byte "Ed" tag, the 8-byte id at offset 2 and the 32-byte key at offset 10.
    if (!decode_base64(lines[1], raw, 42) || raw.size() != 42) return fail("a linha da chave não é base64 de 42 bytes");
    if (raw.compare(0, 2, "Ed") != 0) return fail("algoritmo da chave desconhecido");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw.data() + 2, 8);
    std::memcpy(key.key.data(), raw.data() + 10, 32);
    return key;
}

support::Result<PublicKey, std::string> read_public_key_setting(std::string_view base64) {
    std::string text;
    // The wrapper may decode to any text up to the file limit; read_public_key_file then applies
    // the structural checks.
    if (!decode_base64(base64, text, kMaxFileBytes)) {
        return support::err(std::string("chave pública: não é base64 de um arquivo de chave"));
    }
    return read_public_key_file(text);
}

support::Result<SignatureFile, std::string> read_signature_file(std::string_view text) {
    auto fail = [](const char* why) { return support::err(std::string("assinatura: ") + why); };
    if (text.size() > kMaxFileBytes) return fail("arquivo grande demais");
    const auto lines = lines_of(text);
    if (lines.size() != 4) return fail("o arquivo precisa de 4 linhas");
    if (lines[0].rfind(kUntrusted, 0) != 0) return fail("a primeira linha não é \"untrusted comment: …\"");
    if (lines[2].rfind(kTrusted, 0) != 0) return fail("a terceira linha não é \"trusted comment: …\"");
    SignatureFile sig;
    std::string raw;
    // 74 bytes: a two-byte tag, the 8-byte id at offset 2 and the 64-byte signature at offset 10.
    // The legacy "Ed" tag is tested first so it gets its own message.
    if (!decode_base64(lines[1], raw, 74) || raw.size() != 74) return fail("a linha da assinatura não é base64 de 74 bytes");
    if (raw.compare(0, 2, "Ed") == 0) return fail("formato antigo (Ed, sem hash do pacote) recusado");
    if (raw.compare(0, 2, "ED") != 0) return fail("algoritmo desconhecido");
    std::memcpy(sig.key_id.data(), raw.data() + 2, 8);
    std::memcpy(sig.signature.data(), raw.data() + 10, 64);
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    // Reuses `raw` as scratch; the fourth line must decode to exactly 64 bytes.
    if (!decode_exact(lines[3], sig.global_signature, 0, raw, 64)) {
        return fail("a assinatura global não é base64 de 64 bytes");
    }
    return sig;
}

support::Result<SignatureFile, std::string> read_signature_setting(std::string_view base64) {
    std::string text;
    if (!decode_base64(base64, text, kMaxFileBytes)) {
        return support::err(std::string("assinatura: não é base64 de um arquivo .minisig"));
    }
    return read_signature_file(text);
}

PackageHasher::PackageHasher() {
    init_sodium();
    // No key and a 64-byte output select unkeyed BLAKE2b-512; finish asks for d.size(), also 64.
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0, 64);
}

void PackageHasher::update(const void* data, std::size_t n) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                              static_cast<const unsigned char*>(data), n);
}

PackageDigest PackageHasher::finish() {
    PackageDigest d{};
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), d.data(), d.size());
    return d;
}

support::Result<void, std::string> verify_digest(const PublicKey& key, const SignatureFile& signature,
                                                 const PackageDigest& digest) {
    init_sodium();
    // Comparing key ids first gives a readable mismatch before any cryptographic check.
    if (signature.key_id != key.key_id) {
        return support::err("assinatura feita com a chave " + key_id_text(signature.key_id) + " e não com a chave " +
                            key_id_text(key.key_id));
    }
    // The signature covers the 64-byte digest rather than the package, which lets callers hash the
    // package in pieces.
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0) {
        return support::err(std::string("assinatura não confere com o pacote"));
    }
    // The global signature covers the 64 signature bytes followed by the trusted comment's text,
    // so an edited comment fails here even when the package signature holds.
    std::string signed_text(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    signed_text += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(),
                                    key.key.data()) != 0) {
        return support::err(std::string("assinatura do comentário confiável não confere"));
    }
    return {};
}

}  // namespace update
