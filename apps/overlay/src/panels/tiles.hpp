// The minimap's tiles: square WebP images of each world in the folder
// "mapas" beside the program, mapas/<world>/<level>/<column>/<row>.webp, read
// on first use, uploaded as textures and kept in a cache.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "panels/canvas.hpp"
#include "support/result.hpp"

namespace overlay {

inline constexpr std::uint8_t kBaseTileZoom = 3;    // 8 × 8 tiles, always drawn
inline constexpr std::uint8_t kDetailTileZoom = 4;  // 16 × 16, on top when a tile is wide enough
inline constexpr float kDetailMinTile = 128;        // points
inline constexpr std::size_t kTileCacheLimit = 161;

// Bounds on a tile file, checked before anything is allocated for it.
inline constexpr std::size_t kMaxTileFileBytes = std::size_t(4) << 20;
inline constexpr int kMaxTileSide = 1024;

// An 8-bit RGBA image with straight alpha, rows top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width × height × 4
};

// Decodes a WebP file's bytes; images wider or taller than kMaxTileSide are
// refused before they are decoded. The error is a text for the user.
support::Result<RgbaImage, std::string> decode_tile(std::span<const std::uint8_t> bytes);

// Where textures live (the GUI's graphics context); a fake in tests.
class TextureStore {
public:
    virtual ~TextureStore() = default;
    // Uploads the image (linear filtering, clamped edges, no mipmaps).
    virtual std::optional<TextureId> upload(const RgbaImage& image, std::string_view name) = 0;
    virtual void release(TextureId texture) = 0;
};

// The tile ranges of a world: level -> first column, first row, last column,
// last row, inclusive (the spawn catalog's "ladrilhos").
using TileRanges = std::map<std::uint8_t, std::array<std::uint32_t, 4>>;

// One tile to draw: its level, column and row, and its rectangle on the canvas.
struct TilePlace {
    std::uint8_t level = 0;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    Rect screen;
    bool operator==(const TilePlace&) const = default;
};

// The visible part of the map (map fractions), the map's width on screen
// (points) and where the view centre lies on the canvas.
struct TileView {
    double left = 0, right = 0, top = 0, bottom = 0;
    double k = 0;       // map width in points
    double cx = 0, cy = 0;  // view centre, map fractions
    Vec2 centre;        // its place on the canvas
};

// The tiles a frame draws, in drawing order: level 3 column by column (west
// to east, each north to south), then level 4 when its tiles are at least
// kDetailMinTile wide; only tiles inside the world's ranges.
std::vector<TilePlace> visible_tiles(const TileView& view, const TileRanges& ranges);

class TileDecoders;
struct TileJob;

// The texture cache of one overlay.
class TileCache {
public:
    // `folder`: the "mapas" folder (none: no tiles at all). `report` gets the
    // error line of a tile that does not decode (standard error in the program).
    TileCache(std::optional<std::filesystem::path> folder, TextureStore& store,
              std::function<void(std::string_view)> report);
    ~TileCache();
    TileCache(const TileCache&) = delete;
    TileCache& operator=(const TileCache&) = delete;

    // The texture of a tile, loading it when it was never looked up; none
    // when its file is missing or broken (remembered until the cache is
    // emptied). Before each lookup the cache is emptied when the world
    // changed or it holds kTileCacheLimit entries.
    std::optional<TextureId> lookup(std::string_view world, std::uint8_t level, std::uint32_t column, std::uint32_t row);

    // Before a frame's lookups: the tiles of `places` that the cache holds
    // no entry for are read and decoded by a few helper threads while the
    // frame goes on; the lookup of each waits for it (or reads it itself
    // when no helper has begun it) and uploads it. The cache itself, the
    // order of its entries, its emptying and its error lines stay the
    // frame's own, exactly as without this call.
    void prepare(std::string_view world, std::span<const TilePlace> places);

    // The frame that drew with the textures looked up so far has been
    // rendered: the textures dropped before it are released now. (Emptying
    // the cache in the middle of a frame must not free textures that the
    // frame's draw lists still use.)
    void frame_rendered();

    // Whether the folder holds a folder for `world`.
    bool has_world_folder(std::string_view world) const;
    bool has_folder() const { return folder_.has_value(); }

    std::size_t size() const { return textures_.size(); }
    std::size_t awaiting_release() const { return dropped_.size(); }

private:
    struct Key {
        std::string world;
        std::uint8_t level = 0;
        std::uint32_t column = 0, row = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    std::optional<TextureId> load(const Key& key);
    std::filesystem::path path_of(const Key& key) const;
    void empty();

    std::optional<std::filesystem::path> folder_;
    TextureStore& store_;
    std::function<void(std::string_view)> report_;
    std::string world_;
    std::unordered_map<Key, std::optional<TextureId>, KeyHash> textures_;
    std::vector<TextureId> dropped_;
    // Made by the first prepare that has two tiles or more to read.
    std::unique_ptr<TileDecoders> decoders_;
    std::unordered_map<Key, std::shared_ptr<TileJob>, KeyHash> prepared_;
};

}  // namespace overlay
