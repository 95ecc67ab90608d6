// Shortcut texts come from the desktop application's settings: any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/hotkey_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto r = overlay::parse_hotkey(text);
    if (r) {
        // Accepted: Ctrl or Alt, and a key among A-Z, 0-9, F1-F24.
        if ((r->mods & (overlay::kModControl | overlay::kModAlt)) == 0) __builtin_trap();
        const std::uint32_t vk = r->vk;
        const bool key = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || (vk >= 0x70 && vk <= 0x87);
        if (!key || (r->mods & ~0xFu) != 0) __builtin_trap();
    } else if (r.error().empty()) {
        __builtin_trap();
    }
    return 0;
}
