// Fuzz target: the update manifest reader and the choice of this platform's update.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto manifest = update::read_manifest(text);
    if (!manifest) return 0;
    static const update::SemVer current = update::parse_semver("0.1.0-beta.4").value();
    for (std::string_view platform : {"windows-x86_64", "linux-x86_64"}) {
        auto offer = update::select_update(*manifest, current, "0.1.0-beta.4", platform);
        if (offer && *offer) {
            // An offer is always newer, over https, and of a kind the platform installs.
            const update::Update& u = **offer;
            if (update::compare_precedence(update::parse_semver(u.version).value(), current) <= 0) __builtin_trap();
            if (u.url.size() <= 8) __builtin_trap();
            const bool windows = platform == "windows-x86_64";
            if (windows == (u.kind == update::PackageKind::TarGz)) __builtin_trap();
        }
    }
    return 0;
}
