// tile-gen: the invented map tiles and skill icons that stand in for the
// game's own files, made from the game data catalogs the programs carry.
//
//   tile-gen --out DIR [--jobs N]
//
// Writes DIR/mapas/<world key>/<level>/<column>/<row>.webp (256 x 256, every
// tile that the spawn catalog's "ladrilhos" ranges name) and
// DIR/icones/skills/<skill id>.webp (64 x 64, one per skill of the skill
// catalog), after removing what an earlier run left in those two folders.
// The same catalogs give the same bytes on every run and with any --jobs.
// How a tile can be recognised in a screenshot: tilegen/tile_key.hpp.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "icons.hpp"
#include "tiles.hpp"
#include "varo_model/catalog_skills.hpp"
#include "varo_model/catalog_spawns.hpp"
#include "webp_out.hpp"

namespace fs = std::filesystem;

namespace {

struct Job {
    fs::path file;
    std::string world;  // empty for an icon
    unsigned level = 0;
    std::uint32_t column = 0, row = 0, skill = 0;
};

bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

int usage() {
    std::fputs("usage: tile-gen --out DIR [--jobs N]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path out_dir;
    unsigned jobs = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--out") == 0) out_dir = argv[i + 1];
        else if (std::strcmp(argv[i], "--jobs") == 0 && std::atoi(argv[i + 1]) > 0) jobs = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else return usage();
    }
    if (argc % 2 == 0 || out_dir.empty()) return usage();
    const auto started = std::chrono::steady_clock::now();

    const model::SpawnCatalog& spawns = model::spawn_catalog();
    const model::SkillCatalog& skills = model::skill_catalog();
    if (spawns.worlds.empty() || skills.empty()) {
        std::fputs("tile-gen: the spawn or skill catalog is empty\n", stderr);
        return 1;
    }
    const fs::path tiles_dir = out_dir / "mapas";
    const fs::path icons_dir = out_dir / "icones" / "skills";
    std::error_code ec;
    fs::remove_all(tiles_dir, ec);
    fs::remove_all(icons_dir, ec);

    std::vector<Job> work;
    for (const model::MapWorld& w : spawns.worlds) {
        for (const auto& [level, range] : w.ladrilhos) {
            for (std::uint32_t x = range[0]; x <= range[2]; ++x) {
                const fs::path column = tiles_dir / w.key / std::to_string(level) / std::to_string(x);
                fs::create_directories(column, ec);
                if (ec) {
                    std::fprintf(stderr, "tile-gen: %s: %s\n", column.string().c_str(), ec.message().c_str());
                    return 1;
                }
                for (std::uint32_t y = range[1]; y <= range[3]; ++y)
                    work.push_back(Job{column / (std::to_string(y) + ".webp"), w.key, level, x, y, 0});
            }
        }
    }
    const std::size_t tiles = work.size();
    fs::create_directories(icons_dir, ec);
    if (ec) {
        std::fprintf(stderr, "tile-gen: %s: %s\n", icons_dir.string().c_str(), ec.message().c_str());
        return 1;
    }
    for (const auto& [id, skill] : skills) work.push_back(Job{icons_dir / (std::to_string(id) + ".webp"), {}, 0, 0, 0, id});

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        for (std::size_t i = next++; i < work.size() && !failed; i = next++) {
            const Job& job = work[i];
            const auto bytes = job.world.empty() ? tilegen::encode_lossless(tilegen::paint_skill_icon(job.skill))
                                                 : tilegen::encode_lossy(tilegen::paint_tile(job.world, job.level, job.column, job.row));
            if (bytes.empty() || !write_file(job.file, bytes)) {
                std::fprintf(stderr, "tile-gen: cannot write %s\n", job.file.string().c_str());
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads) t.join();
    if (failed) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("tile-gen: %zu tiles, %zu icons in %.1f s\n", tiles, work.size() - tiles, seconds);
    return 0;
}
