// The overlay panels' processor time per frame: a 100-player raid (the
// traffic generator's raid scene, 1000 messages a second) is applied up to
// the middle of its boss fight, then each panel is drawn for many frames in a
// GUI context of its own (view model, toolkit, draw lists; no GL): the DPS
// panel with eight rows, the characters panel with ten players, the pets
// panel's minimap over its cached tiles (panel scale 2, the detail level
// showing) and its monster list, beside a panel that draws nothing. Then
// 128 map tiles are read, decoded and handed to the texture store from cold
// (the first frame of a minimap that has nothing cached).
//
//   bench_overlay_panels [TABLE [MAPAS]]   (defaults: the newest shipped
//   opcode table; build/linux-release/bin/mapas)
//
// KX_BENCH_TILES_ONLY=1 measures only the 128 tiles; with
// KX_BENCH_TILES_ALONE=1 too, all on the frame thread, for an instruction
// count that does not depend on the machine's load:
//   KX_BENCH_TILES_ONLY=1 KX_BENCH_TILES_ALONE=1 valgrind --tool=callgrind --toggle-collect='*load_cold_tiles*' bench_overlay_panels
// (fourteen cold loads: divide the count by fourteen)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <imgui.h>

#include "busy_raid.hpp"
#include "core/app.hpp"
#include "imgui/imgui_canvas.hpp"
#include "overlay_fakes.hpp"
#include "panels/panels.hpp"
#include "panels/tiles.hpp"
#include "platform/gui_window.hpp"
#include "trafficgen/generator.hpp"
#include "varo_model/catalog_spawns.hpp"
#include "varo_protocol/table.hpp"

namespace {

using namespace overlay;
using Clock = std::chrono::steady_clock;

std::filesystem::path find_up(const std::filesystem::path& rel) {
    for (std::filesystem::path dir = std::filesystem::current_path(); !dir.empty(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / rel)) return dir / rel;
        if (dir == dir.parent_path()) break;
    }
    return {};
}

std::string newest_table() {
    const auto dir = find_up("protocol/tables/global");
    std::vector<std::filesystem::path> tables;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().extension() == ".json") tables.push_back(e.path());
    }
    std::sort(tables.begin(), tables.end());
    return tables.empty() ? std::string() : tables.back().string();
}

// Hands the pixels over as an upload would (one copy), keeps nothing.
class CopyingStore : public TextureStore {
public:
    std::optional<TextureId> upload(const RgbaImage& image, std::string_view) override {
        scratch_.assign(image.pixels.begin(), image.pixels.end());
        return next_++;
    }
    void release(TextureId) override {}

private:
    std::vector<std::uint8_t> scratch_;
    TextureId next_ = 1;
};

struct Percentiles {
    double p50 = 0, p99 = 0;
};

Percentiles percentiles(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double p) { return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))]; };
    return {at(0.5), at(0.99)};
}

// Frames of one panel in a GUI context of its own.
Percentiles run_panel(GuiFonts& fonts, OverlayApp& app, std::optional<Panel> panel, float escala, PanelResources& res,
                      int frames, std::size_t* draw_commands) {
    GuiWindow window(fonts, nullptr);
    std::vector<double> ms;
    for (int i = 0; i < frames + 10; ++i) {
        const auto t0 = Clock::now();
        window.begin_frame({1000, 1200}, 1.0f, 1.0 / 60);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 1200));
        ImGui::Begin("painel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::SetCursorPos(ImVec2(8, 8));
        if (panel) {
            if (res.tiles) res.tiles->frame_rendered();
            app.window(*panel).interactive.clear();
            ImGuiCanvas canvas;
            draw_panel(escala, *panel, app, canvas, res);
        }
        ImGui::End();
        bool changed = false;
        ImDrawData* data = window.end_frame(changed);
        const auto t1 = Clock::now();
        if (i >= 10) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (draw_commands && data) {
            std::size_t n = 0;
            for (int l = 0; l < data->CmdListsCount; ++l) n += static_cast<std::size_t>(data->CmdLists[l]->VtxBuffer.Size);
            *draw_commands = n;
        }
    }
    return percentiles(ms);
}

struct TilePlaceKey {
    std::uint8_t level;
    std::uint32_t column, row;
};

// 128 tiles of a world that are there on disk: up to 64 of level 3, the rest
// of level 4, column by column.
std::vector<TilePlaceKey> tiles_on_disk(const std::filesystem::path& mapas, const std::string& world) {
    std::vector<TilePlaceKey> out;
    for (std::uint8_t level : {3, 4}) {
        const std::uint32_t n = 1u << level;
        const std::size_t until = level == 3 ? 64 : 128;
        for (std::uint32_t c = 0; c < n && out.size() < until; ++c) {
            for (std::uint32_t r = 0; r < n && out.size() < until; ++r) {
                const auto file = mapas / world / std::to_string(level) / std::to_string(c) / (std::to_string(r) + ".webp");
                if (std::filesystem::exists(file)) out.push_back({level, c, r});
            }
        }
    }
    return out;
}

// The frame's lookups, in drawing order; with `ahead` the frame first hands
// the tiles to the cache's helper threads, as the minimap does.
[[gnu::noinline]] std::size_t load_cold_tiles(TileCache& cache, const std::string& world,
                                              const std::vector<TilePlaceKey>& places, bool ahead) {
    if (ahead) {
        std::vector<TilePlace> frame;
        frame.reserve(places.size());
        for (const TilePlaceKey& k : places) frame.push_back({k.level, k.column, k.row, {}});
        cache.prepare(world, frame);
    }
    std::size_t loaded = 0;
    for (const TilePlaceKey& k : places) loaded += cache.lookup(world, k.level, k.column, k.row).has_value();
    return loaded;
}

// The cold load (a fresh cache each time), read ahead by the helper threads
// and, as the reference, all on the frame thread: the two take turns, seven
// rounds each, and their medians and fastest wall times are shown with the
// processor time of the median round (both threads' share, for the helpers).
void cold_tiles(const std::filesystem::path& mapas, const std::string& world) {
    const auto places = tiles_on_disk(mapas, world);
    struct Round {
        double wall = 0, cpu = 0;
        bool operator<(const Round& o) const { return wall < o.wall; }
    };
    std::vector<Round> ahead, alone;
    std::size_t loaded = 0;
    const bool only_alone = std::getenv("KX_BENCH_TILES_ALONE") != nullptr;
    for (int run = 0; run < 14; ++run) {
        const bool with_helpers = !only_alone && run % 2 == 0;
        CopyingStore store;
        TileCache cold(mapas, store, nullptr);
        const auto t0 = Clock::now();
        const std::clock_t c0 = std::clock();
        loaded = load_cold_tiles(cold, world, places, with_helpers);
        const double cpu = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        (with_helpers ? ahead : alone).push_back({wall, cpu});
    }
    auto show = [&](const char* what, std::vector<Round> v) {
        if (v.empty()) return;
        std::sort(v.begin(), v.end());
        const Round& mid = v[v.size() / 2];
        std::printf("    %-28s median %.1f ms (processor %.1f ms), fastest %.1f ms\n", what, mid.wall, mid.cpu,
                    v.front().wall);
    };
    std::printf("  %zu uncached tiles of %s (%zu decoded), read, decoded and handed over   target < 100 ms\n",
                places.size(), world.c_str(), loaded);
    show("with the helper threads", ahead);
    show("on the frame thread alone", alone);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string table_path = argc > 1 ? argv[1] : newest_table();
    std::filesystem::path mapas = argc > 2 ? std::filesystem::path(argv[2]) : find_up("build/linux-release/bin/mapas");
    auto table = protocol::load_table_file(table_path);
    if (!table.ok()) {
        std::fprintf(stderr, "bench_overlay_panels: opcode table %s: %s\n", table_path.c_str(),
                     table.error().display().c_str());
        return 1;
    }
    if (mapas.empty() || !std::filesystem::is_directory(mapas)) {
        std::fprintf(stderr, "bench_overlay_panels: no mapas folder (build the program_tiles target)\n");
        return 1;
    }
    if (std::getenv("KX_BENCH_TILES_ONLY")) {
        cold_tiles(mapas, "world_l_a");
        return 0;
    }
    bench::BusyRaid raid(table.value(), "kx-panels-bench-");
    trafficgen::Generator& gen = raid.generator;
    const auto& events = gen.expected().events;
    const auto& facts = *gen.expected().scene;

    fakes::FakeWindowSystem windows;
    fakes::FakeClock clock;
    AppServices services;
    services.windows = &windows;
    services.repaint = std::make_shared<RepaintScheduler>(nullptr, clock.fn());
    fakes::RecordingLines out;
    services.out = &out;
    AppChannels channels;
    auto app = assemble_app(OverlayOptions{}, std::nullopt, PanelPositions(), std::move(services), channels);
    // Up to the middle of the boss fight (0.32 to 0.80 of the scene).
    const double until = events.front().t + 0.6 * facts.seconds;
    for (const auto& e : events) {
        if (e.t > until) break;
        (void)channels.link.try_send(LinkMsg{messages::PipeMessage{messages::PipeMessage::Event{e.t, e.event}}});
    }
    app->run_frame(clock.now());
    windows.take_calls();

    GuiFonts fonts(1.0f);
    CopyingStore store;
    TileCache tiles(mapas, store, nullptr);
    PanelResources res;
    res.tiles = &tiles;
    res.site_name = "Varodex";
    const int frames = 600;
    std::size_t vertices = 0;

    std::printf("overlay panels, 100-player raid at %.0f s (%zu rows, %zu players near), %d frames each, no GL\n",
                0.6 * facts.seconds, app->meter.rows().size(), app->roster.players.size(), frames);
    const auto empty = run_panel(fonts, *app, std::nullopt, 1.0f, res, frames, nullptr);
    std::printf("  empty panel            p50 %.3f ms  p99 %.3f ms\n", empty.p50, empty.p99);
    const auto dps = run_panel(fonts, *app, Panel::dps, 1.0f, res, frames, &vertices);
    std::printf("  dps                    p50 %.3f ms  p99 %.3f ms  (%zu vertices)\n", dps.p50, dps.p99, vertices);
    const auto chars = run_panel(fonts, *app, Panel::personagens, 1.0f, res, frames, &vertices);
    std::printf("  personagens            p50 %.3f ms  p99 %.3f ms  (%zu vertices)\n", chars.p50, chars.p99, vertices);
    app->pets_view = 1;
    const auto near = run_panel(fonts, *app, Panel::mascotes, 1.0f, res, frames, &vertices);
    std::printf("  mascotes, near you     p50 %.3f ms  p99 %.3f ms  (%zu vertices)\n", near.p50, near.p99, vertices);
    app->pets_view = 0;
    app->minimap_zoom = 2;
    // 64 + 64 tiles of the scene's world in the cache already, as after a
    // while on that map.
    (void)load_cold_tiles(tiles, facts.world, tiles_on_disk(mapas, facts.world), true);
    const auto minimap = run_panel(fonts, *app, Panel::mascotes, 2.0f, res, frames, &vertices);
    std::printf("  mascotes, minimap x2   p50 %.3f ms  p99 %.3f ms  (%zu vertices, %zu tiles cached)   target < 1 ms each\n",
                minimap.p50, minimap.p99, vertices, tiles.size());

    cold_tiles(mapas, facts.world);
    return 0;
}
