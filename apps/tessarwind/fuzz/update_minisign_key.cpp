// Fuzz target: minisign public keys, as a file and as the base64 setting; the
// base64 decoder is strict, so whatever it takes encodes back to the same text.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "update/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)update::read_public_key_file(text);
    (void)update::read_public_key_setting(text);

    std::string bytes;
    if (update::decode_base64(text, bytes, 1 << 16)) {
        std::string again(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(again.data(), again.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size(), sodium_base64_VARIANT_ORIGINAL);
        again.resize(std::strlen(again.c_str()));
        if (again != text) __builtin_trap();
    }
    return 0;
}
