// Fuzz target for the reader of overlay.json.
//   - Any bytes: the reader gives a record or an error, never more.
//   - A record holds only finite positions, and written out it reads back to
//     the same record (the file the overlay writes is one it can read).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/positions.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto saved = overlay::parse_positions(text);
    if (!saved) return 0;
    for (const auto& [key, pos] : saved->paineis) check(std::isfinite(pos.x) && std::isfinite(pos.y));
    const std::string written = overlay::positions_json(*saved);
    auto again = overlay::parse_positions(written);
    check(again.ok());
    check(again->paineis == saved->paineis);
    return 0;
}
