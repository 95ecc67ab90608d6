// Colours of the panels. The panels' colours are written premultiplied
// (rrggbbaa: each colour channel already multiplied by the alpha) because
// the windows' framebuffers hold premultiplied pixels, which is what the
// compositor expects. The GUI toolkit takes straight colours and blends
// them over the framebuffer so that premultiplied pixels come out; every
// colour handed to it passes through gui_colour(), the one conversion.
#pragma once

#include <cstdint>

namespace overlay {

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba8&) const = default;
};

// The four bytes of rrggbbaa.
constexpr Rgba8 rgba8(std::uint32_t rrggbbaa) {
    return {static_cast<std::uint8_t>(rrggbbaa >> 24), static_cast<std::uint8_t>(rrggbbaa >> 16),
            static_cast<std::uint8_t>(rrggbbaa >> 8), static_cast<std::uint8_t>(rrggbbaa)};
}

// Premultiplied → straight: each colour channel × 255 ÷ alpha, rounded,
// at most 255; alpha 0 gives transparent black.
Rgba8 straight_colour(std::uint32_t premultiplied_rrggbbaa);

// The straight colour packed as the GUI toolkit's 32-bit colour (red in the
// low byte, alpha in the high byte).
std::uint32_t gui_colour(std::uint32_t premultiplied_rrggbbaa);

}  // namespace overlay
