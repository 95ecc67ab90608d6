#include "varo_protocol/layout.hpp"

namespace protocol {

std::optional<Layout> layout_from_name(std::string_view name) {
    // Twenty short names: comparing the candidates of the same first letter
    // is cheaper than hashing and allocates nothing.
    if (name.empty()) return std::nullopt;
    for (std::size_t i = 0; i < kLayoutCount; ++i) {
        const std::string_view n = kLayoutNames[i];
        if (n.size() == name.size() && n[0] == name[0] && n == name) return static_cast<Layout>(i);
    }
    return std::nullopt;
}

}  // namespace protocol
