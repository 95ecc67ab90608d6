// Fuzz target: minisign signature files, as a file and as a manifest's base64,
// and their check against the harness's own key.
//   - The key takes the key id of the signature it checks, so every parsed
//     signature reaches both Ed25519 checks, except for inputs whose length
//     is a multiple of 7: there the key has another id, and no signature, a
//     genuine one included, may pass. The seeds are signatures of
//     kPackage made with the key that crypto_sign_seed_keypair derives from
//     kKeySeed, so the trusted comment's check is reached with real
//     signatures too.
//   - A signature passes only when its (signature, trusted comment, global
//     signature) is one of the seeds' genuine ones listed in kGenuine: no
//     other can be made without the secret key. The list is the verdict;
//     nothing here repeats the check under test.
//   - Known answers for the version binding: each genuine seed says whether
//     it is taken for an offer of version 0.2.0 (only a comment naming
//     exactly "version:0.2.0" is); and a comment without "version:" is never
//     taken.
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

constexpr std::string_view kPackage = "pacote de teste do fuzz de assinaturas\n";
constexpr std::array<unsigned char, 32> kKeySeed = {
    0x6b, 0x6f, 0x72, 0x76, 0x61, 0x6e, 0x69, 0x78, 0x2d, 0x66, 0x75, 0x7a, 0x7a, 0x2d, 0x6d, 0x69,
    0x6e, 0x69, 0x73, 0x69, 0x67, 0x6e, 0x2d, 0x63, 0x68, 0x61, 0x76, 0x65, 0x2d, 0x30, 0x30, 0x31};

// The seeds' genuine triples (hex), and whether each is taken for version 0.2.0.
struct Genuine {
    const char* signature;
    const char* trusted_comment;
    const char* global_signature;
    bool for_0_2_0;
};
constexpr Genuine kGenuine[] = {
    // signed-empty-comment
    {"2b764696bbc972767556e6d705ef58496e5532a1d37c99f822aa8c681e0caa29"
     "eb7b1876dbf24079f42e9df29dfd120b405024eb401f36e0606bf5f131ecd609",
     "",
     "2441743cb54d209c32d4c575adc899843f1368bd54743088fd1649ee7e40bc3c"
     "8d1197f97140bc6452de9425894f9a6ef8229334c87537d6039779ddc39a5206", false  /* no version */},
    // signed-file
    {"2b764696bbc972767556e6d705ef58496e5532a1d37c99f822aa8c681e0caa29"
     "eb7b1876dbf24079f42e9df29dfd120b405024eb401f36e0606bf5f131ecd609",
     "timestamp:1765800000\tfile:pacote.msi\thashed",
     "02e942a3cb6a0b6fb731f9b7ac931e3b00ebba7ad6b6a26c957c00eeadef5c26"
     "f53b115a8dde292a2da82243b0bb12629b95c8cc380566df554b1da2944bda03", false  /* minisign's default comment: no version */},
    // signed-old-version
    {"2b764696bbc972767556e6d705ef58496e5532a1d37c99f822aa8c681e0caa29"
     "eb7b1876dbf24079f42e9df29dfd120b405024eb401f36e0606bf5f131ecd609",
     "timestamp:1765800000\tversion:0.1.0",
     "03abcf59f68ab0bff5c86ec59830305b320504a4e7196ce7cb2074fa8ce70957"
     "b5e2384188f0cd6bb2cf3c886d7ed66235977c264aed947efb99119fccf8a704", false  /* an older version */},
    // signed-setting
    {"2b764696bbc972767556e6d705ef58496e5532a1d37c99f822aa8c681e0caa29"
     "eb7b1876dbf24079f42e9df29dfd120b405024eb401f36e0606bf5f131ecd609",
     "version:1.0.0-beta.1",
     "1a4d3552696174786f10854ac7b3177de9c132d68d241dc98760a92ff619dd08"
     "7a25f5a9953f2279e02da679af2119b75e34cb3183199d97c192bceea42f350c", false  /* another version */},
    // signed-two-versions
    {"2b764696bbc972767556e6d705ef58496e5532a1d37c99f822aa8c681e0caa29"
     "eb7b1876dbf24079f42e9df29dfd120b405024eb401f36e0606bf5f131ecd609",
     "version:0.2.0\tversion:0.2.0",
     "a8d753db10c1fa0c6ee43de0151e3724f16ebc78dddf6783443a4fce37a33848"
     "364cf191e388c016f0de03674e29fc5c155b870bd8da1ad2ccfba18babedfe02", false  /* two versions */},
    // signed-version
    {"2b764696bbc972767556e6d705ef58496e5532a1d37c99f822aa8c681e0caa29"
     "eb7b1876dbf24079f42e9df29dfd120b405024eb401f36e0606bf5f131ecd609",
     "version:0.2.0",
     "77d67dd85f7ee2da9a65b28d83608a090b4425e2739e5c7f49aeea30f79e5825"
     "7756c14e7529cd1a9c406b1b8b8e0163ac1e4d9812a46605c1618ae856f44d01", true},
};

void check(bool ok) {
    if (!ok) std::abort();
}

std::string hex(const std::uint8_t* p, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// The seed whose triple `sig` carries, if any.
const Genuine* genuine_seed(const update::SignatureFile& sig) {
    const std::string s = hex(sig.signature.data(), sig.signature.size());
    const std::string g = hex(sig.global_signature.data(), sig.global_signature.size());
    for (const Genuine& k : kGenuine) {
        if (s == k.signature && sig.trusted_comment == k.trusted_comment && g == k.global_signature) return &k;
    }
    return nullptr;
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
        const bool other_key = size % 7 == 0;
        if (other_key) key.key_id[0] ^= 0xFF;
        const Genuine* seed = genuine_seed(*sig);
        const auto verdict = update::verify_digest(key, *sig, h.digest);
        check(verdict.ok() == (seed != nullptr && !other_key));
        if (!verdict.ok()) {
            check(!verdict.error().empty());
            const bool key_refused = verdict.error().rfind("assinatura feita com a chave ", 0) == 0;
            check(key_refused == other_key);
        }
        update::Update offer;
        offer.version = "0.2.0";
        offer.signature = *sig;
        const auto matches = update::signed_version_matches(offer);
        if (!matches.ok()) check(!matches.error().empty());
        if (seed) check(matches.ok() == seed->for_0_2_0);
        if (sig->trusted_comment.find("version:") == std::string::npos) check(!matches.ok());
    }
    return 0;
}
