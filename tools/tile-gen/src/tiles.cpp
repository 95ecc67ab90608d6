/*
 * Paints one map tile from a world key and a tile address. The key is hashed into a noise seed and
 * picks a palette. paint_tile samples the noise height field on a coarse grid in world coordinates
 * and turns neighbouring samples into a slope shade. It then interpolates height and shade for
 * each pixel and looks the colour up in a table built once from the palette. The grid, the edge
 * lines, the key square from tile_key_colour and the text label are drawn last, over the terrain.
 */
#include "tiles.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "tilegen/tile_key.hpp"

namespace tilegen {

namespace {

// The 32-bit FNV-1a hash of the world key, used by paint_tile as the noise seed, so one key gives
// the same terrain on every run.
std::uint32_t fnv1a(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Scrambles a lattice point and a seed into 32 bits. Each coordinate is multiplied by its own odd
// constant and XORed with the shifted seed, then xor-shift and multiply rounds spread the bits,
// and only the low half is returned.
std::uint32_t lattice_hash(std::int64_t x, std::int64_t y, std::uint32_t seed) {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                      (static_cast<std::uint64_t>(seed) << 17);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
}

// Smoothly interpolated random values on the integer lattice, 0 to 1.
double value_noise(double u, double v, std::uint32_t seed) {
    // Example: u = 2.25 gives x = 2 and tx = 0.25, eased to sx = 0.0625 × 2.5 = 0.15625, so the
    // result leans towards the corners at x = 2. Floor rather than truncation puts negative u,
    // such as the border samples west of column 0, in the correct cell.
    const double fx = std::floor(u), fy = std::floor(v);
    const auto x = static_cast<std::int64_t>(fx), y = static_cast<std::int64_t>(fy);
    const double tx = u - fx, ty = v - fy;
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    // The hash is scaled by 2^-32, so corner values lie in [0, 1).
    auto at = [&](std::int64_t dx, std::int64_t dy) { return lattice_hash(x + dx, y + dy, seed) * (1.0 / 4294967296.0); };
    const double a = at(0, 0) + (at(1, 0) - at(0, 0)) * sx;
    const double b = at(0, 1) + (at(1, 1) - at(0, 1)) * sx;
    return a + (b - a) * sy;
}

// Terrain height at a point of the map (0 to 1 across the world): six
// octaves of noise, lower towards the world's edges (the sea).
double height(double u, double v, std::uint32_t seed) {
    // Octave o adds noise at frequency 6 × 2.07^o with weight 0.5^o and its own seed offset.
    // Dividing by norm (1.96875 after six octaves) keeps the average in [0, 1].
    double sum = 0, amp = 1, norm = 0, freq = 6;
    for (std::uint32_t o = 0; o < 6; ++o) {
        sum += amp * value_noise(u * freq, v * freq, seed + o * 1013);
        norm += amp;
        amp *= 0.5;
        freq *= 2.07;
    }
    // The average is centred, stretched by 1.7 and lifted to 0.55. Beyond a radius of 0.38 from
    // the map centre the height drops by 1.2 per unit, so a corner (r ≈ 0.707) loses about 0.39.
    double h = (sum / norm - 0.5) * 1.7 + 0.55;
    const double r = std::hypot(u - 0.5, v - 0.5);
    h -= 1.2 * std::max(0.0, r - 0.38);
    return std::clamp(h, 0.0, 1.0);
}

struct Stop {
    double at;
    Rgb colour;
};

// Height to colour, by the kind of world: the abyss, the cold worlds ("_d_")
// and the temperate ones.
struct Palette {
    double sea;
    std::array<Stop, 8> stops;
};

constexpr Palette kTemperate{0.40, {{{0.00, {22, 52, 108}}, {0.40, {52, 104, 166}}, {0.42, {214, 204, 152}},
                                     {0.47, {128, 176, 84}}, {0.62, {72, 132, 58}}, {0.76, {134, 122, 90}},
                                     {0.88, {152, 150, 146}}, {1.00, {240, 240, 244}}}}};
constexpr Palette kCold{0.40, {{{0.00, {24, 48, 92}}, {0.40, {64, 104, 152}}, {0.42, {176, 178, 164}},
                                {0.47, {104, 138, 98}}, {0.62, {72, 104, 84}}, {0.72, {126, 126, 132}},
                                {0.80, {212, 216, 226}}, {1.00, {250, 250, 255}}}}};
constexpr Palette kAbyss{0.34, {{{0.00, {128, 28, 8}}, {0.30, {214, 92, 22}}, {0.34, {236, 150, 40}},
                                 {0.37, {58, 38, 50}}, {0.55, {84, 56, 78}}, {0.72, {112, 86, 108}},
                                 {0.86, {140, 116, 140}}, {1.00, {178, 160, 178}}}}};

// The abyss_ prefix is tested before _d_, so it wins when a key has both; every other key is
// temperate.
const Palette& palette_of(std::string_view world) {
    if (world.rfind("abyss_", 0) == 0) return kAbyss;
    if (world.find("_d_") != std::string_view::npos) return kCold;
    return kTemperate;
}

// Finds the first stop at or above h and blends linearly from the stop before it, rounding each
// channel. Example: h = 0.41 in kTemperate lies between 0.40 and 0.42, so k = 0.5 and the result
// is (133, 154, 159). Heights above the last stop take its colour, and the 1e-9 floor covers two
// stops at one height.
Rgb colour_at(const Palette& p, double h) {
    for (std::size_t i = 1; i < p.stops.size(); ++i) {
        if (h <= p.stops[i].at) {
            const Stop& a = p.stops[i - 1];
            const Stop& b = p.stops[i];
            const double k = (h - a.at) / std::max(b.at - a.at, 1e-9);
            Rgb c{};
            for (int j = 0; j < 3; ++j) c[j] = static_cast<std::uint8_t>(a.colour[j] + (b.colour[j] - a.colour[j]) * k + 0.5);
            return c;
        }
    }
    return p.stops.back().colour;
}

constexpr int kStep = 4;                          // pixels between two height samples
constexpr int kBorder = 1;                        // extra samples on each side
constexpr int kLevels = 1024;                     // heights the colour table tells apart
// One sample every kStep pixels, both tile edges included, plus kBorder extra samples on each
// side; a 256-pixel tile gives 64 + 1 + 2 = 67 per side.
constexpr int kSamples = kTileSize / kStep + 1 + 2 * kBorder;

}  // namespace

Image paint_tile(const std::string& world, unsigned level, std::uint32_t column, std::uint32_t row) {
    const std::uint32_t seed = fnv1a(world);
    const Palette& pal = palette_of(world);
    // tiles = 2^level per side, and one world unit spans kTileSize × tiles pixels, so column c
    // starts at u = c / tiles. Example: level 4, column 7 starts at 0.4375.
    const double tiles = std::ldexp(1.0, static_cast<int>(level));
    const double unit_per_px = 1.0 / (kTileSize * tiles);

    // Heights on a grid every kStep pixels, with a border for the slopes.
    std::vector<double> h(static_cast<std::size_t>(kSamples * kSamples));
    auto H = [&](int i, int j) -> double& { return h[static_cast<std::size_t>(j * kSamples + i)]; };
    for (int j = 0; j < kSamples; ++j) {
        for (int i = 0; i < kSamples; ++i) {
            // Sample i sits at pixel (i − kBorder) × kStep, so i = 0 lies one step west of the
            // tile and reads the neighbouring tile's terrain, which keeps slopes continuous across
            // tile edges.
            const double px = (i - kBorder) * kStep, py = (j - kBorder) * kStep;
            H(i, j) = height(column / tiles + px * unit_per_px, row / tiles + py * unit_per_px, seed);
        }
    }
    // Light from the north-west: slopes facing it are brighter.
    std::vector<double> shade(h.size(), 1.0);
    // A central difference spans 2 × kStep pixels. per_unit turns it into height change per world
    // unit, so the same terrain shows steeper slopes at deeper levels.
    const double per_unit = 1.0 / (2 * kStep * unit_per_px);
    // The outermost samples keep shade 1.0. Pixels only interpolate between samples 1 and kSamples
    // − 2, and every one of those gets a shade in this loop.
    for (int j = 1; j + 1 < kSamples; ++j) {
        for (int i = 1; i + 1 < kSamples; ++i) {
            const double dx = (H(i + 1, j) - H(i - 1, j)) * per_unit;
            const double dy = (H(i, j + 1) - H(i, j - 1)) * per_unit;
            shade[static_cast<std::size_t>(j * kSamples + i)] = std::clamp(1.0 - 0.010 * (dx + dy), 0.62, 1.3);
        }
    }

    // Colours for the heights k / 1024 are computed once, so the pixel loop needs no stop search;
    // index kLevels is height 1.
    std::array<Rgb, kLevels + 1> colours;
    for (int k = 0; k <= kLevels; ++k) colours[static_cast<std::size_t>(k)] = colour_at(pal, static_cast<double>(k) / kLevels);

    Image img(kTileSize, kTileSize, 3);
    std::uint8_t* out = img.pixels.data();
    for (int y = 0; y < kTileSize; ++y) {
        // Pixel y maps to grid row gy, for example y = 6 gives gy = 2.5, j = 2 and ty = 0.5; the +
        // kBorder skips the border row.
        const double gy = static_cast<double>(y) / kStep + kBorder;
        const int j = static_cast<int>(gy);
        const double ty = gy - j;
        const double* h0 = &h[static_cast<std::size_t>(j * kSamples)];
        const double* h1 = h0 + kSamples;
        const double* s0 = &shade[static_cast<std::size_t>(j * kSamples)];
        const double* s1 = s0 + kSamples;
        for (int x = 0; x < kTileSize; ++x) {
            const double gx = static_cast<double>(x) / kStep + kBorder;
            const int i = static_cast<int>(gx);
            const double tx = gx - i;
            const double ht = h0[i] + (h0[i + 1] - h0[i]) * tx, hb = h1[i] + (h1[i + 1] - h1[i]) * tx;
            const double st = s0[i] + (s0[i + 1] - s0[i]) * tx, sb = s1[i] + (s1[i + 1] - s1[i]) * tx;
            const double hh = ht + (hb - ht) * ty;
            double sh = st + (sb - st) * ty;
            if (hh < pal.sea) sh = 1.0 + (sh - 1.0) * 0.25;  // water is nearly flat
            // The index is rounded, and it stays within 0 to kLevels because every sample was
            // clamped to [0, 1]; for example hh = 0.5 gives index 512.
            const Rgb& c = colours[static_cast<std::size_t>(hh * kLevels + 0.5)];
            // A shade above 1 can push a channel past 255, so the product is capped before
            // narrowing.
            for (int k = 0; k < 3; ++k) *out++ = static_cast<std::uint8_t>(std::min(c[static_cast<std::size_t>(k)] * sh, 255.0));
        }
    }

    // A faint grid (eight cells a tile) and the tile's edges.
    for (int k = 32; k < kTileSize; k += 32) {
        // Lines at every 32 pixels from 32 upward, seven in each direction.
        img.blend_rect(k, 0, k, kTileSize - 1, Rgb{0, 0, 0}, 0.16);
        img.blend_rect(0, k, kTileSize - 1, k, Rgb{0, 0, 0}, 0.16);
    }
    img.blend_rect(0, 0, kTileSize - 1, 0, Rgb{0, 0, 0}, 0.45);
    img.blend_rect(0, kTileSize - 1, kTileSize - 1, kTileSize - 1, Rgb{0, 0, 0}, 0.45);
    // The side edges stop one pixel short of the corners, which the top and bottom lines have
    // already darkened once.
    img.blend_rect(0, 1, 0, kTileSize - 2, Rgb{0, 0, 0}, 0.45);
    img.blend_rect(kTileSize - 1, 1, kTileSize - 1, kTileSize - 2, Rgb{0, 0, 0}, 0.45);

    // The key square with its frame.
    img.fill_rect(kKeyFirst - 1, kKeyFirst - 1, kKeyFirst + kKeySquare, kKeyFirst + kKeySquare, Rgb{0, 0, 0});
    const auto key = tile_key_colour(level, column, row);
    // Drawn inside the black square filled just before, which leaves a one-pixel black frame
    // around it.
    img.fill_rect(kKeyFirst, kKeyFirst, kKeyFirst + kKeySquare - 1, kKeyFirst + kKeySquare - 1, Rgb{key[0], key[1], key[2]});

    // The label: the world key over the level, column and row.
    const std::string where = "z" + std::to_string(level) + " x" + std::to_string(column) + " y" + std::to_string(row);
    // The dark box fits the wider of the two texts plus a pad on each side, and two lines with
    // three pads. The text starts two pads in from the tile corner.
    constexpr int scale = 2, pad = 4, line = kGlyphHeight * scale;
    const int width = std::max(text_width(world, scale), text_width(where, scale));
    img.blend_rect(pad, pad, pad + width + 2 * pad - 1, pad + 2 * line + 3 * pad - 1, Rgb{0, 0, 0}, 0.55);
    draw_text(img, 2 * pad, 2 * pad, world, scale, Rgb{255, 255, 255});
    draw_text(img, 2 * pad, 3 * pad + line, where, scale, Rgb{255, 236, 160});
    return img;
}

}  // namespace tilegen
