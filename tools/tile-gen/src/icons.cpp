#include "icons.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace tilegen {

namespace {

// Class colours by a skill id's millions, 11 to 18; grey for any other id.
Rgb class_colour(std::uint32_t skill_id) {
    static const Rgb kColours[8] = {
        {176, 62, 50},    // Gladiador
        {196, 164, 62},   // Templário
        {118, 62, 150},   // Assassino
        {72, 148, 70},    // Arqueiro
        {62, 100, 196},   // Mago
        {58, 164, 164},   // Espiritualista
        {214, 208, 176},  // Clérigo
        {194, 88, 156},   // Encantador
    };
    const std::uint32_t millions = skill_id / 1'000'000;
    if (millions < 11 || millions > 18) return Rgb{120, 120, 120};
    return kColours[millions - 11];
}

Rgb scaled(Rgb c, double k) {
    for (auto& ch : c) ch = static_cast<std::uint8_t>(std::clamp(ch * k, 0.0, 255.0));
    return c;
}

// Covers the pixels where `inside` holds, 4 x 4 samples a pixel for smooth edges.
void cover(Image& img, const std::function<bool(double, double)>& inside, Rgb colour, int first_row = 0,
           int last_row = kIconSize - 1) {
    for (int y = first_row; y <= last_row; ++y) {
        for (int x = 0; x < img.width; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            if (hits == 0) continue;
            std::uint8_t* p = img.at(x, y);
            const double a = hits / 16.0;
            const double under = p[3] / 255.0;
            const double out = a + under * (1 - a);
            for (int i = 0; i < 3; ++i)
                p[i] = static_cast<std::uint8_t>(std::lround((colour[i] * a + p[i] * under * (1 - a)) / out));
            p[3] = static_cast<std::uint8_t>(std::lround(out * 255));
        }
    }
}

bool in_rounded(double x, double y, double lo, double hi, double r) {
    const double cx = std::clamp(x, lo + r, hi - r), cy = std::clamp(y, lo + r, hi - r);
    return std::hypot(x - cx, y - cy) <= r;
}

bool in_triangle(double x, double y, double cx, double cy, double size) {
    const double dy = y - (cy - size);  // 0 at the apex
    if (dy < 0 || dy > 2 * size) return false;
    return std::abs(x - cx) <= dy * 0.575;
}

bool in_shape(int kind, double x, double y) {
    const double cx = 32, cy = 27, s = 13;
    switch (kind) {
    case 0: return std::hypot(x - cx, y - cy) <= s;
    case 1: return std::abs(x - cx) + std::abs(y - cy) <= s * 1.3;
    case 2: return (std::abs(x - cx) <= s * 0.38 && std::abs(y - cy) <= s) || (std::abs(y - cy) <= s * 0.38 && std::abs(x - cx) <= s);
    case 3: return in_triangle(x, y, cx, cy + 2, s);
    default: {  // a ring
        const double r = std::hypot(x - cx, y - cy);
        return r <= s && r >= s * 0.55;
    }
    }
}

}  // namespace

Image paint_skill_icon(std::uint32_t skill_id) {
    Image img(kIconSize, kIconSize, 4);  // transparent
    const Rgb base = class_colour(skill_id);
    // The frame, then the face with a light top and a dark bottom.
    cover(img, [](double x, double y) { return in_rounded(x, y, 1, 63, 11); }, scaled(base, 0.42));
    for (int band = 0; band < kIconSize; ++band) {
        const double k = 1.25 - 0.55 * band / (kIconSize - 1.0);
        cover(img, [](double x, double y) { return in_rounded(x, y, 4, 60, 8); }, scaled(base, k), band, band);
    }
    const std::uint32_t number = skill_id / 10'000;
    const int kind = static_cast<int>((number * 2654435761u >> 16) % 5);
    // A light shape on a dark class colour, a dark one on a light colour.
    const bool light_face = base[0] * 3 + base[1] * 6 + base[2] > 1700;
    const Rgb light = light_face ? Rgb{70, 58, 44} : Rgb{246, 240, 222};
    const Rgb outline = light_face ? Rgb{250, 246, 232} : Rgb{30, 24, 20};
    cover(img, [kind](double x, double y) { return in_shape(kind, x + 1.2, y - 1.2) || in_shape(kind, x - 1.2, y + 1.2); },
          outline);
    cover(img, [kind](double x, double y) { return in_shape(kind, x, y); }, light);
    // The base number, with a shadow.
    const std::string text = std::to_string(number);
    const int w = text_width(text, 1);
    const int x = (kIconSize - w) / 2, y = 47;
    draw_text(img, x + 1, y + 1, text, 1, Rgb{20, 16, 12});
    draw_text(img, x, y, text, 1, Rgb{255, 255, 255});
    return img;
}

}  // namespace tilegen
