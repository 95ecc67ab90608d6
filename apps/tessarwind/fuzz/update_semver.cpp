// Fuzz target: semantic versions. Two versions per input (split at the first
// line feed): precedence is reflexive and antisymmetric.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t nl = text.find('\n');
    auto a = update::parse_semver(text.substr(0, nl));
    auto b = update::parse_semver(nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1));
    if (a && update::compare_precedence(*a, *a) != 0) __builtin_trap();
    if (a && b) {
        const int ab = update::compare_precedence(*a, *b);
        const int ba = update::compare_precedence(*b, *a);
        if (ab != -ba) __builtin_trap();
    }
    return 0;
}
