// Fuzz target: minisign signature files, as a file and as a manifest's base64,
// and their check against a fixed key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    update::PublicKey key;
    key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    key.key.fill(0x42);
    update::PackageHasher hasher;
    hasher.update(data, size);
    const update::PackageDigest digest = hasher.finish();
    for (auto sig : {update::read_signature_file(text), update::read_signature_setting(text)}) {
        if (!sig) continue;
        // The fixed key signed nothing: no signature may pass.
        if (update::verify_digest(key, *sig, digest).ok()) __builtin_trap();
    }
    return 0;
}
