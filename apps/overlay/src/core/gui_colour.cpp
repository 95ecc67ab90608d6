/*
 * Converts the panels' premultiplied rrggbbaa colours to straight colours, then repacks them in
 * the GUI toolkit's byte order; gui_colour builds on straight_colour.
 */
#include "core/gui_colour.hpp"

namespace overlay {

Rgba8 straight_colour(std::uint32_t premultiplied_rrggbbaa) {
    const Rgba8 p = rgba8(premultiplied_rrggbbaa);
    if (p.a == 0) return {};
    auto unmultiply = [a = static_cast<std::uint32_t>(p.a)](std::uint8_t c) {
        // Adding a/2 before dividing rounds to the nearest value: channel 0x40 with alpha 0x80
        // gives (64·255+64)/128 = 128. A channel above alpha would pass 255, hence the clamp.
        const std::uint32_t v = (static_cast<std::uint32_t>(c) * 255 + a / 2) / a;
        return static_cast<std::uint8_t>(v > 255 ? 255 : v);
    };
    return {unmultiply(p.r), unmultiply(p.g), unmultiply(p.b), p.a};
}

std::uint32_t gui_colour(std::uint32_t premultiplied_rrggbbaa) {
    const Rgba8 s = straight_colour(premultiplied_rrggbbaa);
    // The byte order is the reverse of rrggbbaa: a straight 0x11223344 packs as 0x44332211.
    return static_cast<std::uint32_t>(s.a) << 24 | static_cast<std::uint32_t>(s.b) << 16 |
           static_cast<std::uint32_t>(s.g) << 8 | s.r;
}

}  // namespace overlay
