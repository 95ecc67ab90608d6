// The map tiles and skill icons of the build's program folder: one file for
// every tile the spawn catalog's ranges name and none more, each a 256 x 256
// WebP whose key square has the colour tile_key.hpp promises; one icon per
// skill of the skill catalog.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "icons.hpp"
#include "tilegen/tile_key.hpp"
#include "tiles.hpp"
#include "varo_model/catalog_skills.hpp"
#include "varo_model/catalog_spawns.hpp"
#include "webp_out.hpp"

namespace fs = std::filesystem;

namespace {

// Pictures are read from the bin folder under the directory named by KX_BINARY_DIR. Without that
// variable the path is empty and the folder assertions fail.
fs::path program_dir() {
    const char* dir = std::getenv("KX_BINARY_DIR");
    return dir ? fs::path(dir) / "bin" : fs::path();
}

// A decoded WebP: row-major pixels of 3 or 4 channels with no row padding.
struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> pixels;
    const std::uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                                   static_cast<std::size_t>(channels);
    }
};

std::optional<Picture> decode(const std::vector<std::uint8_t>& bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
    Picture p;
    // Files with alpha decode to RGBA and others to RGB, so channels tells the tests which one the
    // file holds.
    p.channels = features.has_alpha ? 4 : 3;
    std::uint8_t* data = features.has_alpha ? WebPDecodeRGBA(bytes.data(), bytes.size(), &p.width, &p.height)
                                            : WebPDecodeRGB(bytes.data(), bytes.size(), &p.width, &p.height);
    if (!data) return std::nullopt;
    p.pixels.assign(data, data + static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) *
                                     static_cast<std::size_t>(p.channels));
    WebPFree(data);
    return p;
}

// Returns an empty optional when the file cannot be opened or its bytes are not a decodable WebP.
std::optional<Picture> decode_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return decode(bytes);
}

// Mean absolute difference of two pictures of one size, per channel value.
double difference(const Picture& a, const Picture& b) {
    double sum = 0;
    // The channel values promote to int, so the difference can be negative before abs. The loop
    // walks a's values, so both pictures must be the same size.
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
    return sum / static_cast<double>(a.pixels.size());
}

// Counts regular files at any depth, so stray files in nested folders are counted too.
std::size_t files_under(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) ++n;
    return n;
}

}  // namespace

// Each world's ladrilhos map a level to r = {first column, first row, last column, last row}, all
// inclusive, and the tiles sit at mapas/world/level/column/row.webp.
TEST(TileGenTest, EveryTileOfTheCatalogInTheProgramFolder) {
    const fs::path mapas = program_dir() / "mapas";
    ASSERT_TRUE(fs::is_directory(mapas)) << mapas;
    const model::SpawnCatalog& spawns = model::spawn_catalog();
    ASSERT_FALSE(spawns.worlds.empty());
    std::size_t named = 0;
    for (const model::MapWorld& w : spawns.worlds) {
        SCOPED_TRACE(w.key);
        ASSERT_FALSE(w.ladrilhos.empty());
        for (const auto& [level, r] : w.ladrilhos) {
            SCOPED_TRACE(level);
            const fs::path dir = mapas / w.key / std::to_string(level);
            // Decoded once a column: the tiles of this column and of the one before.
            std::vector<std::optional<Picture>> previous_column;
            // Columns run west to east, so previous_column holds the tiles directly west of this
            // column, indexed by y − r[1].
            for (std::uint32_t x = r[0]; x <= r[2]; ++x) {
                std::vector<std::optional<Picture>> column;
                for (std::uint32_t y = r[1]; y <= r[3]; ++y) {
                    ++named;
                    const fs::path file = dir / std::to_string(x) / (std::to_string(y) + ".webp");
                    auto tile = decode_file(file);
                    ASSERT_TRUE(tile.has_value()) << file;
                    ASSERT_EQ(tile->width, tilegen::kTileSize) << file;
                    ASSERT_EQ(tile->height, tilegen::kTileSize) << file;
                    // The key square, away from its edges, within a few units of its colour.
                    const auto key = tilegen::tile_key_colour(level, x, y);
                    // Checks every fourth pixel, staying three pixels inside the square, away from
                    // the black frame whose edge lossy compression blurs. The tolerance of 8
                    // absorbs the remaining error.
                    for (int py = tilegen::kKeyFirst + 3; py < tilegen::kKeyFirst + tilegen::kKeySquare - 3; py += 4) {
                        for (int px = tilegen::kKeyFirst + 3; px < tilegen::kKeyFirst + tilegen::kKeySquare - 3; px += 4) {
                            for (int c = 0; c < 3; ++c)
                                ASSERT_NEAR(tile->at(px, py)[c], key[static_cast<std::size_t>(c)], 8)
                                    << file << " pixel " << px << "," << py << " channel " << c;
                        }
                    }
                    // Its neighbours above and to the west look different.
                    if (!column.empty()) {
                        // column.back() is the tile just north of this one, row y − 1.
                        EXPECT_GT(difference(*tile, *column.back()), 4.0) << file;
                    }
                    if (!previous_column.empty()) {
                        const auto& west = previous_column[y - r[1]];
                        EXPECT_GT(difference(*tile, *west), 4.0) << file;
                        // ... while the terrain runs on across the edge (below the labels).
                        double edge = 0;
                        // Compares pixel column 2 of this tile with column kTileSize − 3 of the
                        // western tile. Both skip the darkened edge lines, and they are only five
                        // pixels apart in the terrain.
                        for (int py = 48; py < tilegen::kTileSize; ++py)
                            for (int c = 0; c < 3; ++c) edge += std::abs(tile->at(2, py)[c] - west->at(tilegen::kTileSize - 3, py)[c]);
                        // The sum is divided by the number of values compared: rows 48 onward,
                        // three channels each.
                        EXPECT_LT(edge / ((tilegen::kTileSize - 48) * 3), 30.0) << file;
                    }
                    column.push_back(std::move(tile));
                }
                previous_column = std::move(column);
            }
        }
    }
    // named counts every address the ranges give, so equality also shows there are no extra files.
    EXPECT_EQ(files_under(mapas), named);  // nothing beyond the ranges
}

// Icons are named by skill id. Each must be a kIconSize RGBA picture.
TEST(TileGenTest, OneIconPerSkill) {
    const fs::path icons = program_dir() / "icones" / "skills";
    ASSERT_TRUE(fs::is_directory(icons)) << icons;
    const model::SkillCatalog& skills = model::skill_catalog();
    ASSERT_FALSE(skills.empty());
    for (const auto& [id, skill] : skills) {
        const fs::path file = icons / (std::to_string(id) + ".webp");
        const auto icon = decode_file(file);
        ASSERT_TRUE(icon.has_value()) << file;
        ASSERT_EQ(icon->width, tilegen::kIconSize) << file;
        ASSERT_EQ(icon->height, tilegen::kIconSize) << file;
        ASSERT_EQ(icon->channels, 4) << file;
        // A corner pixel must be fully transparent and pixel (32, 32) fully opaque.
        EXPECT_EQ(icon->at(0, 0)[3], 0) << "rounded corners are transparent";
        EXPECT_EQ(icon->at(32, 32)[3], 255);
    }
    EXPECT_EQ(files_under(icons), skills.size());
}

// The same tile and icon come out byte for byte the same on every run.
TEST(TileGenTest, Deterministic) {
    // Painting and encoding the same tile twice must give identical bytes. This depends on the
    // seed coming only from the world key and on the fixed encoder settings.
    const auto a = tilegen::encode_lossy(tilegen::paint_tile("world_l_a", 4, 7, 9));
    const auto b = tilegen::encode_lossy(tilegen::paint_tile("world_l_a", 4, 7, 9));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    // Another key changes the seed and the label, so the bytes must differ.
    EXPECT_NE(a, tilegen::encode_lossy(tilegen::paint_tile("world_l_b", 4, 7, 9)));
    EXPECT_EQ(tilegen::encode_lossless(tilegen::paint_skill_icon(15010000)),
              tilegen::encode_lossless(tilegen::paint_skill_icon(15010000)));
}
