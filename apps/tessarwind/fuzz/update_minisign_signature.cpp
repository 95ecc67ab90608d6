// Fuzz target: minisign signature files, as a file and as a manifest's base64,
// and their check against the harness's own key.
//   - The key takes the key id of the signature it checks, so every parsed
//     signature reaches both Ed25519 checks; the seeds are signatures of
//     kPackage made with that key, so the trusted comment's check is reached
//     with real signatures too.
//   - A signature passes only when both of its signatures are genuine: the
//     hash signature checked by libsodium against the package's BLAKE2b-512
//     hash, the global signature against the signature and trusted comment.
//   - The trusted comment's version check answers for every comment; one
//     that names no version never passes it.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/minisign.hpp"
#include "update/package.hpp"

namespace {

// The package every seed signs; the seeds were made with the key that
// crypto_sign_seed_keypair derives from kKeySeed.
constexpr std::string_view kPackage = "pacote de teste do fuzz de assinaturas\n";
constexpr std::array<unsigned char, 32> kKeySeed = {
    0x6b, 0x6f, 0x72, 0x76, 0x61, 0x6e, 0x69, 0x78, 0x2d, 0x66, 0x75, 0x7a, 0x7a, 0x2d, 0x6d, 0x69,
    0x6e, 0x69, 0x73, 0x69, 0x67, 0x6e, 0x2d, 0x63, 0x68, 0x61, 0x76, 0x65, 0x2d, 0x30, 0x30, 0x31};

void check(bool ok) {
    if (!ok) std::abort();
}

struct Harness {
    update::PublicKey key;
    update::PackageDigest digest{};
    Harness() {
        check(sodium_init() >= 0);
        std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
        crypto_sign_seed_keypair(key.key.data(), secret.data(), kKeySeed.data());
        sodium_memzero(secret.data(), secret.size());
        update::PackageHasher hasher;
        hasher.update(kPackage.data(), kPackage.size());
        digest = hasher.finish();
    }
};

bool genuine(const Harness& h, const update::SignatureFile& sig) {
    if (crypto_sign_verify_detached(sig.signature.data(), h.digest.data(), h.digest.size(), h.key.key.data()) != 0) {
        return false;
    }
    std::string signed_text(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    signed_text += sig.trusted_comment;
    return crypto_sign_verify_detached(sig.global_signature.data(),
                                       reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(),
                                       h.key.key.data()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Harness h;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto sig : {update::read_signature_file(text), update::read_signature_setting(text)}) {
        if (!sig) {
            check(!sig.error().empty());
            continue;
        }
        update::PublicKey key = h.key;
        key.key_id = sig->key_id;
        const auto verdict = update::verify_digest(key, *sig, h.digest);
        check(verdict.ok() == genuine(h, *sig));
        if (!verdict.ok()) check(!verdict.error().empty());
        update::Update offer;
        offer.version = "0.2.0";
        offer.signature = *sig;
        const auto matches = update::signed_version_matches(offer);
        if (!matches.ok()) check(!matches.error().empty());
        if (sig->trusted_comment.find("version:") == std::string::npos) check(!matches.ok());
    }
    return 0;
}
