// A plain 8-bit image in memory (RGB or RGBA, rows top to bottom) and the
// few drawing operations the tiles and icons need.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tilegen {

using Rgb = std::array<std::uint8_t, 3>;

struct Image {
    Image(int width, int height, int channels)
        : width(width), height(height), channels(channels),
          pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels)) {}

    std::uint8_t* at(int x, int y) {
        return pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                                   static_cast<std::size_t>(channels);
    }
    const std::uint8_t* at(int x, int y) const { return const_cast<Image*>(this)->at(x, y); }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    // Sets a pixel (opaque when the image has alpha).
    void set(int x, int y, Rgb c) {
        if (!inside(x, y)) return;
        std::uint8_t* p = at(x, y);
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
        if (channels == 4) p[3] = 255;
    }
    // Mixes `c` into a pixel: amount 0 keeps it, 1 replaces it.
    void blend(int x, int y, Rgb c, double amount) {
        if (!inside(x, y)) return;
        std::uint8_t* p = at(x, y);
        for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(p[i] + (c[i] - p[i]) * amount + 0.5);
    }
    void fill_rect(int x0, int y0, int x1, int y1, Rgb c) {  // inclusive corners
        for (int y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
            for (int x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x) set(x, y, c);
    }
    void blend_rect(int x0, int y0, int x1, int y1, Rgb c, double amount) {
        for (int y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
            for (int x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x) blend(x, y, c, amount);
    }

    int width, height, channels;
    std::vector<std::uint8_t> pixels;
};

// Text in a 5 x 7 pixel font (digits, lower-case letters, '_', '/', '-' and
// space; other characters are drawn as a box), each pixel `scale` times as
// large, one blank column between letters.
int text_width(std::string_view text, int scale);
inline constexpr int kGlyphHeight = 7;
void draw_text(Image& image, int x, int y, std::string_view text, int scale, Rgb colour);

}  // namespace tilegen
