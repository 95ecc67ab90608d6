// Fuzz target: RFC 3339 dates; every accepted one lies between the years 0000
// and 9999, offsets included.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/rfc3339.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto t = update::parse_rfc3339(text);
    if (t) {
        constexpr std::int64_t kYear0 = -62167219200;   // 0000-01-01T00:00:00Z
        constexpr std::int64_t kYear10000 = 253402300800;  // 10000-01-01T00:00:00Z
        if (*t < kYear0 - 86400 || *t > kYear10000 + 86400) __builtin_trap();
    }
    return 0;
}
