// What the framebuffer holds after the GUI toolkit blends a straight colour
// over transparent black: each channel × alpha ÷ 255.
#pragma once

#include <cstdint>

#include "core/gui_colour.hpp"

namespace overlay::fakes {

inline std::uint32_t blended(Rgba8 s) {
    auto mul = [a = s.a](std::uint8_t c) { return static_cast<std::uint32_t>((c * a + 127) / 255); };
    return mul(s.r) << 24 | mul(s.g) << 16 | mul(s.b) << 8 | s.a;
}

}  // namespace overlay::fakes
