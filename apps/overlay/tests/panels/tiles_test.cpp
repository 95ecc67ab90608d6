#include <gtest/gtest.h>

#include <webp/encode.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <random>
#include <set>

#include "panel_fakes.hpp"
#include "panels/minimap.hpp"
#include "panels/tiles.hpp"

namespace overlay {
namespace {

namespace fs = std::filesystem;

// A flat-coloured WebP image, losslessly encoded.
std::string webp(int w, int h, std::array<std::uint8_t, 4> rgba) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) std::copy(rgba.begin(), rgba.end(), px.begin() + i);
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &out);
    std::string bytes(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return bytes;
}

struct TempTiles {
    fs::path root;
    TempTiles() {
        root = fs::temp_directory_path() / ("kx-tiles-" + std::to_string(std::random_device{}())) / "mapas";
        fs::create_directories(root);
    }
    ~TempTiles() {
        std::error_code ec;
        fs::remove_all(root.parent_path(), ec);
    }
    void put(std::string_view world, int level, int col, int row, const std::string& bytes) {
        const fs::path dir = root / std::string(world) / std::to_string(level) / std::to_string(col);
        fs::create_directories(dir);
        std::ofstream(dir / (std::to_string(row) + ".webp"), std::ios::binary) << bytes;
    }
};

// The levels drawn for a world of `metres` at a zoom index and panel scale.
std::set<int> levels(double metres, unsigned zoom, float s) {
    model::MinimapView m;
    m.me = std::pair{0.5, 0.5};
    const Rect R{0, 0, 440 * s, 440 * s};
    const TileView v = minimap_view_geometry(R, m, metres * 100, zoom, s);
    const TileRanges all{{3, {0, 0, 7, 7}}, {4, {0, 0, 15, 15}}};
    std::set<int> out;
    for (const auto& t : visible_tiles(v, all)) out.insert(t.level);
    return out;
}

TEST(TileChoice, LevelsByZoomWorldAndScale) {
    struct Case {
        double metres;
        unsigned zoom;
        float s;
        std::set<int> levels;
    };
    const Case cases[] = {
        {8160, 2, 1, {3}},    {8160, 1, 1, {3, 4}}, {8160, 0, 1, {3, 4}}, {8160, 3, 1, {3}}, {4080, 0, 1, {3, 4}},
        {4080, 1, 1, {3}},    {8160, 2, 2, {3, 4}}, {8160, 3, 2, {3}},    {4080, 1, 2, {3, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levels(c.metres, c.zoom, c.s), c.levels) << c.metres << " m, zoom " << c.zoom << ", scale " << c.s;
    }
}

TEST(TileChoice, OrderRangesAndEdges) {
    model::MinimapView m;
    m.me = std::pair{0.5, 0.5};
    const Rect R{0, 0, 440, 440};
    // An 8160 m world at 16 m per point: 510 points wide, most of it visible.
    TileView v = minimap_view_geometry(R, m, 816000, 4, 1.0f);
    auto tiles = visible_tiles(v, {{3, {1, 2, 6, 5}}});
    ASSERT_FALSE(tiles.empty());
    // Column by column, north to south within each; only the catalogued block.
    for (std::size_t i = 1; i < tiles.size(); ++i) {
        const auto& a = tiles[i - 1];
        const auto& b = tiles[i];
        EXPECT_TRUE(a.column < b.column || (a.column == b.column && a.row < b.row));
    }
    for (const auto& t : tiles) {
        EXPECT_GE(t.column, 1u);
        EXPECT_LE(t.column, 6u);
        EXPECT_GE(t.row, 2u);
        EXPECT_LE(t.row, 5u);
    }
    EXPECT_EQ(tiles.front().column, 1u);
    EXPECT_EQ(tiles.front().row, 2u);
    // Tile (1, 2) of level 3 covers map 1/8..2/8 across, 2/8..3/8 down.
    EXPECT_FLOAT_EQ(tiles.front().screen.min_x, 220 + static_cast<float>((1 / 8.0 - 0.5) * v.k));
    EXPECT_FLOAT_EQ(tiles.front().screen.max_y, 220 + static_cast<float>((3 / 8.0 - 0.5) * v.k));
    // A world without ranges shows no tiles.
    EXPECT_TRUE(visible_tiles(v, {}).empty());

    // A view beyond the map's edges: only the edge column and row, never a
    // negative index.
    m.me = std::pair{-3.0, 7.5};
    v = minimap_view_geometry(R, m, 816000, 2, 1.0f);
    tiles = visible_tiles(v, {{3, {0, 0, 7, 7}}});
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].column, 0u);
    EXPECT_EQ(tiles[0].row, 7u);
    EXPECT_GT(tiles[0].screen.min_x, 440);  // east of the view and above it: clipped away
    EXPECT_LT(tiles[0].screen.max_y, 0);
}

TEST(TileReader, DecodesAndBoundsBeforeAllocating) {
    auto ok = decode_tile({reinterpret_cast<const std::uint8_t*>(webp(4, 3, {10, 20, 30, 255}).data()), 0});
    EXPECT_FALSE(ok.ok());
    const std::string small = webp(4, 3, {10, 20, 30, 128});
    auto img = decode_tile({reinterpret_cast<const std::uint8_t*>(small.data()), small.size()});
    ASSERT_TRUE(img.ok()) << img.error();
    EXPECT_EQ(img->width, 4);
    EXPECT_EQ(img->height, 3);
    EXPECT_EQ(img->pixels.size(), 48u);
    EXPECT_EQ((std::array<std::uint8_t, 4>{img->pixels[0], img->pixels[1], img->pixels[2], img->pixels[3]}),
              (std::array<std::uint8_t, 4>{10, 20, 30, 128}));  // straight alpha
    const std::string wide = webp(1025, 1, {0, 0, 0, 255});
    auto big = decode_tile({reinterpret_cast<const std::uint8_t*>(wide.data()), wide.size()});
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), "imagem de 1025 × 1 pixels acima do limite de 1024");
    const std::string junk = "RIFF\x10\x00\x00\x00WEBPVP8 garbage!";
    EXPECT_FALSE(decode_tile({reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()}).ok());
}

TEST(TileCache, LoadsOnceRemembersFailuresAndReportsBrokenTilesOncePerLife) {
    TempTiles t;
    t.put("w", 3, 1, 2, webp(8, 8, {1, 2, 3, 255}));
    t.put("w", 3, 1, 3, "não é webp");
    t.put("w", 3, 1, 4, std::string(kMaxTileFileBytes + 1, 'x'));
    fakes::FakeTextureStore store;
    std::vector<std::string> lines;
    TileCache cache(t.root, store, [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_TRUE(cache.has_world_folder("w"));
    EXPECT_FALSE(cache.has_world_folder("v"));

    const auto a = cache.lookup("w", 3, 1, 2);
    ASSERT_TRUE(a);
    EXPECT_EQ(store.uploads, (std::vector<std::string>{"mapa/w/3/1/2"}));
    EXPECT_EQ(cache.lookup("w", 3, 1, 2), a);  // looked up, not read again
    EXPECT_EQ(store.uploads.size(), 1u);
    EXPECT_EQ(cache.lookup("w", 3, 9, 9), std::nullopt);  // missing: nothing said
    EXPECT_EQ(cache.lookup("w", 3, 1, 3), std::nullopt);
    EXPECT_EQ(cache.lookup("w", 3, 1, 3), std::nullopt);
    EXPECT_EQ(cache.lookup("w", 3, 1, 4), std::nullopt);  // too large: refused before reading it whole
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("overlay: ladrilho " + (t.root / "w" / "3" / "1" / "3.webp").string() + ": ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("overlay: ladrilho " + (t.root / "w" / "3" / "1" / "4.webp").string() + ": ", 0), 0u);

    // Another world empties the cache; its textures are released once the
    // frame that drew them has been rendered.
    EXPECT_EQ(cache.lookup("v", 3, 0, 0), std::nullopt);
    EXPECT_TRUE(store.released.empty());
    EXPECT_EQ(cache.awaiting_release(), 1u);
    cache.frame_rendered();
    EXPECT_EQ(store.released, (std::vector<TextureId>{*a}));
    EXPECT_TRUE(store.live.empty());
    // Back on the first world: the broken tile is read (and reported) again.
    EXPECT_EQ(cache.lookup("w", 3, 1, 3), std::nullopt);
    EXPECT_EQ(lines.size(), 3u);
}

TEST(TileCache, EmptiedInTheMiddleOfAFrameReleasesNothingBeforeTheRender) {
    TempTiles t;
    const std::string tile = webp(4, 4, {5, 6, 7, 255});
    for (int c = 0; c < 16; ++c) {
        for (int r = 0; r < 16; ++r) t.put("w", 4, c, r, tile);
    }
    fakes::FakeTextureStore store;
    TileCache cache(t.root, store, nullptr);
    // 150 tiles cached by earlier frames.
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(cache.lookup("w", 4, i / 16, i % 16));
    cache.frame_rendered();
    // This frame needs 20 new tiles: the 161st entry empties the cache.
    std::vector<TextureId> drawn;
    for (int i = 150; i < 170; ++i) {
        const auto tex = cache.lookup("w", 4, (i / 16) % 16, i % 16);
        ASSERT_TRUE(tex);
        drawn.push_back(*tex);
    }
    EXPECT_TRUE(store.released.empty());  // the frame's draw lists may still use them
    for (TextureId id : drawn) EXPECT_TRUE(store.live.count(id));
    EXPECT_EQ(cache.awaiting_release(), 161u);
    cache.frame_rendered();
    EXPECT_EQ(store.released.size(), 161u);
    for (TextureId id : drawn) {
        const bool kept = store.live.count(id) > 0;
        const bool released = std::find(store.released.begin(), store.released.end(), id) != store.released.end();
        EXPECT_NE(kept, released);
    }
    EXPECT_EQ(cache.size(), 9u);
}

TEST(TileCache, TilesOutsideTheRangesAreNeverRead) {
    TempTiles t;
    const std::string tile = webp(4, 4, {5, 6, 7, 255});
    for (int c = 0; c < 8; ++c) {
        for (int r = 0; r < 8; ++r) t.put("world_l_starter", 3, c, r, tile);
    }
    fakes::FakeTextureStore store;
    TileCache cache(t.root, store, nullptr);
    model::MinimapView m;
    m.world = "world_l_starter";
    m.map = "Pelora";
    m.me = std::pair{0.5, 0.5};
    m.calibrated = true;
    fakes::RecordingCanvas c;
    Flow flow(c, panel_style(c.style(), 1), 440);
    unsigned zoom = 4;  // the whole world in view
    std::vector<Rect> rects;
    draw_minimap(flow, m, model::spawn_catalog(), &cache, zoom, 1, rects, model::lang_pt_br);
    const auto* world = model::world_by_key(model::spawn_catalog(), "world_l_starter");
    ASSERT_NE(world, nullptr);
    const auto level3 = world->ladrilhos.find(3);
    ASSERT_NE(level3, world->ladrilhos.end()) << "no tiles of level 3 on Pelora";
    const auto& r3 = level3->second;
    const std::size_t expected = (r3[2] - r3[0] + 1) * (r3[3] - r3[1] + 1);
    EXPECT_EQ(store.uploads.size(), expected);
    for (const auto& name : store.uploads) {
        unsigned col = 0, row = 0;
        ASSERT_EQ(std::sscanf(name.c_str(), "mapa/world_l_starter/3/%u/%u", &col, &row), 2);
        EXPECT_TRUE(col >= r3[0] && col <= r3[2] && row >= r3[1] && row <= r3[3]) << name;
    }
    EXPECT_EQ(c.of(fakes::DrawOp::Kind::Image).size(), expected);
    EXPECT_EQ(c.find_text("sem os ladrilhos"), nullptr);
}

}  // namespace
}  // namespace overlay

namespace overlay {
namespace {

// Tiles read ahead by the helper threads end up exactly as the frame alone
// would have loaded them: the same uploads in the same order, the same error
// lines, the same entries, also when the cache is emptied in the middle of
// the frame; tiles prepared for nothing are dropped.
TEST(TileCache, PreparedTilesLoadAsTheFrameAloneWould) {
    TempTiles t;
    for (int c = 0; c < 16; ++c) {
        for (int r = 0; r < 16; ++r) {
            t.put("w", 4, c, r, webp(4, 4, {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(r), 7, 255}));
        }
    }
    t.put("w", 4, 3, 3, "não é webp");
    t.put("w", 4, 3, 4, std::string(kMaxTileFileBytes + 1, 'x'));
    std::error_code ec;
    fs::remove(t.root / "w" / "4" / "3" / "5.webp", ec);  // missing

    auto places = [](int from, int to) {
        std::vector<TilePlace> out;
        for (int i = from; i < to; ++i) out.push_back({4, static_cast<std::uint32_t>((i / 16) % 16), static_cast<std::uint32_t>(i % 16), {}});
        return out;
    };
    struct Frame {
        const char* what;
        std::vector<TilePlace> tiles;
    };
    const Frame frames[] = {
        {"a cold frame with a broken, a too large and a missing tile", places(40, 100)},
        {"the same frame again: nothing read", places(40, 100)},
        {"110 new tiles: the 161st entry empties the cache", places(100, 210)},
        {"after the emptying", places(150, 170)},
    };
    struct Run {
        fakes::FakeTextureStore store;
        std::vector<std::string> lines;
        std::vector<std::vector<std::optional<TextureId>>> drawn;
        std::vector<std::size_t> sizes;
    };
    auto run = [&](bool prepared, Run& out) {
        TileCache cache(t.root, out.store, [&](std::string_view l) { out.lines.emplace_back(l); });
        for (const Frame& f : frames) {
            if (prepared) cache.prepare("w", f.tiles);
            std::vector<std::optional<TextureId>> drawn;
            for (const TilePlace& p : f.tiles) drawn.push_back(cache.lookup("w", p.level, p.column, p.row));
            out.drawn.push_back(drawn);
            out.sizes.push_back(cache.size());
            cache.frame_rendered();
        }
    };
    Run alone, ahead;
    run(false, alone);
    run(true, ahead);
    EXPECT_EQ(ahead.store.uploads, alone.store.uploads);
    EXPECT_EQ(ahead.store.released, alone.store.released);
    EXPECT_EQ(ahead.lines, alone.lines);
    EXPECT_EQ(ahead.drawn, alone.drawn);
    EXPECT_EQ(ahead.sizes, alone.sizes);
    ASSERT_EQ(alone.lines.size(), 2u);  // each broken tile once per cache life
    EXPECT_EQ(alone.sizes, (std::vector<std::size_t>{60, 60, 9, 29}));

    // Prepared, never looked up (the frame went elsewhere): dropped at the
    // render mark and read again when wanted; a cache that ends with tiles
    // still being read ends cleanly.
    fakes::FakeTextureStore store;
    {
        TileCache cache(t.root, store, nullptr);
        const auto some = places(0, 64);
        cache.prepare("w", some);
        cache.frame_rendered();
        EXPECT_TRUE(store.uploads.empty());
        EXPECT_EQ(cache.size(), 0u);
        ASSERT_TRUE(cache.lookup("w", 4, 0, 1));
        EXPECT_EQ(store.uploads, (std::vector<std::string>{"mapa/w/4/0/1"}));
        cache.prepare("w", places(0, 120));
    }
    EXPECT_TRUE(store.live.empty());
}

}  // namespace
}  // namespace overlay
