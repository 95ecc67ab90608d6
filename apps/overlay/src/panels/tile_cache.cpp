/*
 * Works out which minimap tiles a view shows and keeps their textures for one world at a time. A
 * frame gets its places from visible_tiles and may pass them to prepare so helper threads decode
 * them meanwhile. It then calls lookup for each place; load takes a prepared job's result or reads
 * the file itself, reports broken tiles and uploads images. Textures dropped by empty wait in
 * dropped_ until frame_rendered releases them and cancels unused jobs. The decoders see only file
 * paths, never the cache's maps.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <system_error>
#include <thread>

#include "panels/tile_decoders.hpp"
#include "panels/tiles.hpp"
#include "support/path_text.hpp"

namespace overlay {

namespace {

// An index in 0..n-1 from a map fraction times n, computed in double
// precision and clamped before it becomes an integer.
std::uint32_t tile_index(double v) {
    // NaN fails every comparison, so it goes to 0 with zero and negatives; large values are capped
    // first because casting an out-of-range double to an integer is undefined.
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(std::floor(v));
}

}  // namespace

std::vector<TilePlace> visible_tiles(const TileView& view, const TileRanges& ranges) {
    std::vector<TilePlace> out;
    for (std::uint8_t z : {kBaseTileZoom, kDetailTileZoom}) {
        // view.k / 16 is one level-4 tile's width on screen: k = 2048 gives 128 points, just
        // enough for the detail layer.
        if (z == kDetailTileZoom && view.k / 16.0 < kDetailMinTile) continue;
        const std::uint32_t n = 1u << z;
        const auto range = ranges.find(z);
        // Example at n = 8: left 0.3 → 2.4 → column 2, right 0.55 → 4.4 → column 4, so columns
        // 2..4; the end is clamped in the loop bound.
        const std::uint32_t x0 = std::min(tile_index(view.left * n), n - 1);
        const std::uint32_t x1 = tile_index(view.right * n);
        const std::uint32_t y0 = std::min(tile_index(view.top * n), n - 1);
        const std::uint32_t y1 = tile_index(view.bottom * n);
        if (x1 < x0 || y1 < y0) continue;
        for (std::uint32_t x = x0; x <= std::min(x1, n - 1); ++x) {
            for (std::uint32_t y = y0; y <= std::min(y1, n - 1); ++y) {
                if (range == ranges.end()) continue;
                const auto& [fx, fy, lx, ly] = range->second;
                if (x < fx || x > lx || y < fy || y > ly) continue;
                const double dn = n;
                TilePlace t;
                t.level = z;
                t.column = x;
                t.row = y;
                // With x = 2, n = 8, cx = 0.4, k = 1000 and centre.x = 200 the tile spans 200 +
                // (0.25 − 0.4) × 1000 = 50 to 175, which is k / 8 = 125 points.
                t.screen.min_x = view.centre.x + static_cast<float>((x / dn - view.cx) * view.k);
                t.screen.max_x = view.centre.x + static_cast<float>(((x + 1) / dn - view.cx) * view.k);
                t.screen.min_y = view.centre.y + static_cast<float>((y / dn - view.cy) * view.k);
                t.screen.max_y = view.centre.y + static_cast<float>(((y + 1) / dn - view.cy) * view.k);
                out.push_back(t);
            }
        }
    }
    return out;
}

std::size_t TileCache::KeyHash::operator()(const Key& k) const {
    std::size_t h = std::hash<std::string>{}(k.world);
    auto mix = [&](std::uint64_t v) { h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(k.level);
    mix(k.column);
    mix(k.row);
    return h;
}

TileCache::TileCache(std::optional<std::filesystem::path> folder, TextureStore& store,
                     std::function<void(std::string_view)> report)
    : folder_(std::move(folder)), store_(store), report_(std::move(report)) {}

TileCache::~TileCache() {
    empty();
    frame_rendered();
}

namespace {

// Helpers besides the frame thread, which reads too while it waits.
unsigned decoder_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    // One less than the cores, kept between 1 and 3: 8 cores give 3, while 2 cores or an unknown
    // count (0) give 1.
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 3u);
}

}  // namespace

void TileCache::prepare(std::string_view world, std::span<const TilePlace> places) {
    if (!folder_) return;
    std::vector<Key> wanted;
    // Cached entries count only for an unchanged world, because a new world's first lookup empties
    // the cache anyway.
    const bool same_world = world_ == world;
    Key key{std::string(world)};
    for (const TilePlace& t : places) {
        key.level = t.level;
        key.column = t.column;
        key.row = t.row;
        if (same_world && textures_.count(key)) continue;
        if (prepared_.count(key)) continue;
        wanted.push_back(key);
    }
    // One tile is read where it is looked up.
    if (wanted.size() < 2) return;
    if (!decoders_) decoders_ = std::make_unique<TileDecoders>(decoder_threads());
    for (Key& key : wanted) {
        auto job = decoders_->submit(path_of(key));
        prepared_.emplace(std::move(key), std::move(job));
    }
}

void TileCache::empty() {
    for (auto& [key, tex] : textures_) {
        // Tiles cached as none own no texture; the others wait in dropped_ because the current
        // frame may still draw them.
        if (tex) dropped_.push_back(*tex);
    }
    textures_.clear();  // the table keeps its room
}

void TileCache::frame_rendered() {
    for (TextureId t : dropped_) store_.release(t);
    dropped_.clear();
    // Tiles prepared for a frame that did not look them up.
    for (auto& [key, job] : prepared_) decoders_->cancel(job);
    prepared_.clear();
}

std::optional<TextureId> TileCache::lookup(std::string_view world, std::uint8_t level, std::uint32_t column,
                                           std::uint32_t row) {
    // A full cache is cleared as a whole rather than losing one entry, and its textures are
    // released only by frame_rendered.
    if (world_ != world || textures_.size() >= kTileCacheLimit) {
        empty();
        world_ = std::string(world);
    }
    Key key{std::string(world), level, column, row};
    if (auto it = textures_.find(key); it != textures_.end()) return it->second;
    auto tex = load(key);
    // A failed load is stored as none, so the file is not read or reported again until the cache
    // empties.
    textures_.emplace(std::move(key), tex);
    return tex;
}

std::filesystem::path TileCache::path_of(const Key& key) const {
    return *folder_ / support::path_from_text(key.world) / std::to_string(key.level) / std::to_string(key.column) /
           (std::to_string(key.row) + ".webp");
}

std::optional<TextureId> TileCache::load(const Key& key) {
    if (!folder_) return std::nullopt;
    TileRead read;
    if (auto it = prepared_.find(key); it != prepared_.end()) {
        auto job = std::move(it->second);
        prepared_.erase(it);
        read = decoders_->take(job);
    } else {
        read = read_tile(path_of(key));
    }
    // A report line is passed on and the tile stays empty; TileMissing fails the image check and
    // gives none silently.
    if (const auto* line = std::get_if<std::string>(&read)) {
        if (report_) report_(*line);
        return std::nullopt;
    }
    const auto* img = std::get_if<RgbaImage>(&read);
    if (!img) return std::nullopt;
    return store_.upload(*img, "mapa/" + key.world + "/" + std::to_string(key.level) + "/" +
                                   std::to_string(key.column) + "/" + std::to_string(key.row));
}

bool TileCache::has_world_folder(std::string_view world) const {
    if (!folder_) return false;
    std::error_code ec;
    // The error_code overload makes a failing check answer false instead of throwing.
    return std::filesystem::is_directory(*folder_ / support::path_from_text(world), ec);
}

}  // namespace overlay
