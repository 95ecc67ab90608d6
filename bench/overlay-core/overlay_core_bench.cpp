// The overlay's frame step with the painting faked: a raid of 100 players
// (the traffic generator's raid scene, 1000 messages a second) streams in;
// every 250 ms of its events reach the frame loop together, as the collector
// link's repaint rule brings them, and one frame applies them and builds the
// three panels' view models. Prints the frame times' median, 99th percentile
// and maximum.
//
// The frames whose events make the pet store save its progress file are also
// shown beside the same frames of a second overlay, fed the same events in
// the same run, whose store writes the file on the frame's own thread (as it
// did before the overlay had a writer thread).
//
//   bench_overlay_core [TABLE]   (default: the newest shipped opcode table)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "busy_raid.hpp"
#include "core/app.hpp"
#include "core/progress_writer.hpp"
#include "overlay_fakes.hpp"
#include "trafficgen/generator.hpp"
#include "varo_protocol/table.hpp"

#ifndef _WIN32
#include <cstdlib>
#include <ctime>
#endif

namespace {

using namespace overlay;
using Clock = std::chrono::steady_clock;

std::string default_table() {
    std::vector<std::filesystem::path> tables;
    for (const char* root : {"protocol/tables/global", "../protocol/tables/global", "../../protocol/tables/global"}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(root, ec)) {
            if (e.path().extension() == ".json") tables.push_back(e.path());
        }
        if (!tables.empty()) break;
    }
    std::sort(tables.begin(), tables.end());
    return tables.empty() ? std::string() : tables.back().string();
}

// The calling thread's processor time in milliseconds: unlike the wall
// clock it leaves out the time the thread waits while a busy machine runs
// others (0 where there is no such clock).
double thread_cpu_ms() {
#ifndef _WIN32
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0) return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
#endif
    return 0;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

// An overlay over the fakes, painting view models only, the minimap view on.
struct BenchOverlay {
    fakes::FakeWindowSystem windows;
    fakes::RecordingLines out;
    AppChannels channels;
    std::unique_ptr<OverlayApp> app;

    explicit BenchOverlay(fakes::FakeClock& clock) {
        AppServices services;
        services.windows = &windows;
        services.repaint = std::make_shared<RepaintScheduler>(nullptr, clock.fn());
        services.painter = std::make_unique<fakes::ViewModelPainter>();
        services.out = &out;
        app = assemble_app(OverlayOptions{}, std::nullopt, PanelPositions(), std::move(services), channels);
        app->pets_view = 0;
    }
};

// Frames that each bring souls for a pet, so that each saves: the overlay's
// writer thread held on its first write the whole time (a disk that does not
// answer; every later save waits behind it), beside the reference overlay
// writing each save on its frame thread, the two taking turns.
void pending_saves(OverlayApp& app, AppChannels& channels, OverlayApp& ref, AppChannels& ref_channels,
                   fakes::FakeClock& clock) {
    auto* store = std::get_if<model::PetStore>(&app.pets);
    auto* ref_store = std::get_if<model::PetStore>(&ref.pets);
    if (!store || !ref_store || !store->progress() || store->progress()->collection.empty()) return;
    const std::uint32_t pet = store->progress()->collection.front().id;

    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    store->set_writer(std::make_shared<BackgroundProgressWriter>([&](const model::ProgressWrite& w) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return released; });
        lock.unlock();
        return model::write_progress_file(w);
    }));
    std::vector<double> held_ms, ref_ms;
    for (int f = 0; f < 200; ++f) {
        const messages::GameEvent souls{messages::GameEvent::PetSouls{{messages::SoulGain{pet, 1}}}};
        const LinkMsg msg{messages::PipeMessage{messages::PipeMessage::Event{1e9 + f, souls}}};
        (void)channels.link.try_send(msg);
        (void)ref_channels.link.try_send(msg);
        clock.advance(std::chrono::milliseconds(16));
        auto timed = [&](OverlayApp& a, std::vector<double>& out) {
            const auto t0 = Clock::now();
            a.run_frame(clock.now());
            out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        };
        if (f % 2 == 0) {
            timed(app, held_ms);
            timed(ref, ref_ms);
        } else {
            timed(ref, ref_ms);
            timed(app, held_ms);
        }
    }
    {
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
    store->finish_saves();
    std::printf("  %zu frames that each save pet progress, one frame apart:\n"
                "    a save pending, the writer thread held by the disk   p50 %.3f ms   p99 %.3f ms   max %.3f ms\n"
                "    written on the frame thread                          p50 %.3f ms   p99 %.3f ms   max %.3f ms   "
                "(reference, same run)\n",
                held_ms.size(), percentile(held_ms, 0.5), percentile(held_ms, 0.99),
                *std::max_element(held_ms.begin(), held_ms.end()), percentile(ref_ms, 0.5), percentile(ref_ms, 0.99),
                *std::max_element(ref_ms.begin(), ref_ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string table_path = argc > 1 ? argv[1] : default_table();
    auto table = protocol::load_table_file(table_path);
    if (!table.ok()) {
        std::fprintf(stderr, "bench_overlay_core: opcode table %s: %s\n", table_path.c_str(),
                     table.error().display().c_str());
        return 1;
    }
    bench::BusyRaid raid(table.value(), "kx-overlay-bench-");
    trafficgen::Generator& gen = raid.generator;
    const auto& events = gen.expected().events;

    fakes::FakeClock clock;
    BenchOverlay main_overlay(clock);
    auto& windows = main_overlay.windows;
    auto& channels = main_overlay.channels;
    auto& app = main_overlay.app;

    // The reference: the same overlay, its store writing on the frame thread,
    // into a progress folder of its own.
    const char* appdata = std::getenv("APPDATA");
    const std::filesystem::path own_appdata = std::filesystem::path(appdata ? appdata : ".") / "em-linha";
    std::filesystem::create_directories(own_appdata);
    ::setenv("APPDATA", own_appdata.string().c_str(), 1);
    BenchOverlay reference(clock);
    auto& ref_windows = reference.windows;
    auto& ref_channels = reference.channels;
    auto& ref = reference.app;
    if (auto* store = std::get_if<model::PetStore>(&ref->pets)) store->set_writer(nullptr);
    std::vector<double> save_ms, ref_save_ms;

    std::vector<double> frame_ms;
    // Frames whose events make the pet store write its progress file (a
    // flushed file write on the frame thread) are also reported apart.
    std::vector<double> quiet_ms;
    std::vector<double> quiet_cpu_ms;
    auto writes_progress = [](const messages::GameEvent& e) {
        return e.is<messages::GameEvent::PetCollection>() || e.is<messages::GameEvent::PetSouls>() ||
               e.is<messages::GameEvent::PetLevel>() || e.is<messages::GameEvent::SelfProfile>();
    };
    std::size_t i = 0;
    const double step = 0.25;
    double until = events.empty() ? 0 : events.front().t + step;
    while (i < events.size()) {
        std::size_t batch = 0;
        bool pet_write = false;
        while (i < events.size() && events[i].t < until) {
            pet_write = pet_write || writes_progress(events[i].event);
            const LinkMsg m{messages::PipeMessage{messages::PipeMessage::Event{events[i].t, events[i].event}}};
            (void)channels.link.try_send(m);
            (void)ref_channels.link.try_send(m);
            ++i;
            ++batch;
        }
        until += step;
        clock.advance(std::chrono::milliseconds(250));
        // The two overlays take turns at going first.
        const bool ref_first = frame_ms.size() % 2 == 1;
        auto ref_frame = [&] {
            const auto r0 = Clock::now();
            ref->run_frame(clock.now());
            ref_windows.take_calls();
            if (batch > 0 && pet_write && !frame_ms.empty()) {
                ref_save_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - r0).count());
            }
        };
        if (ref_first) ref_frame();
        const double c0 = thread_cpu_ms();
        const auto t0 = Clock::now();
        app->run_frame(clock.now());
        const auto t1 = Clock::now();
        const double cpu = thread_cpu_ms() - c0;
        windows.take_calls();
        if (!ref_first) ref_frame();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        if (batch > 0 && pet_write && frame_ms.size() > 0) save_ms.push_back(ms);
        if (batch > 0) frame_ms.push_back(ms);
        // The first frame also parses the embedded catalogs, once per run.
        if (batch > 0 && !pet_write && frame_ms.size() > 1) {
            quiet_ms.push_back(ms);
            quiet_cpu_ms.push_back(cpu);
        }
    }
    if (frame_ms.empty()) {
        std::fprintf(stderr, "bench_overlay_core: no events\n");
        return 1;
    }
    const auto rows = app->meter.rows();
    std::printf("overlay frame step, 100-player raid (%zu events in %zu frames of 250 ms, %zu rows at the end)\n",
                events.size(), frame_ms.size(), rows.size());
    std::printf("  p50 %.3f ms   p99 %.3f ms   max %.3f ms   (target: p99 < 0.5 ms)\n", percentile(frame_ms, 0.5),
                percentile(frame_ms, 0.99), *std::max_element(frame_ms.begin(), frame_ms.end()));
    std::printf("  without the first frame and the %zu frames with pet progress writes: p50 %.3f ms   p99 %.3f ms   max %.3f ms\n",
                frame_ms.size() - 1 - quiet_ms.size(), percentile(quiet_ms, 0.5), percentile(quiet_ms, 0.99),
                *std::max_element(quiet_ms.begin(), quiet_ms.end()));
    std::printf("  the same frames' processor time: p50 %.3f ms   p99 %.3f ms   max %.3f ms\n",
                percentile(quiet_cpu_ms, 0.5), percentile(quiet_cpu_ms, 0.99),
                *std::max_element(quiet_cpu_ms.begin(), quiet_cpu_ms.end()));
    if (!save_ms.empty() && !ref_save_ms.empty()) {
        std::printf("  the %zu frames that save pet progress (the writer thread still busy with the last save or not):\n"
                    "    written by the writer thread   p50 %.3f ms   p99 %.3f ms   max %.3f ms\n"
                    "    written on the frame thread    p50 %.3f ms   p99 %.3f ms   max %.3f ms   (reference, same run)\n",
                    save_ms.size(), percentile(save_ms, 0.5), percentile(save_ms, 0.99),
                    *std::max_element(save_ms.begin(), save_ms.end()), percentile(ref_save_ms, 0.5),
                    percentile(ref_save_ms, 0.99), *std::max_element(ref_save_ms.begin(), ref_save_ms.end()));
    }
    pending_saves(*app, channels, *ref, ref_channels, clock);
    app->shutdown();
    ref->shutdown();
    if (std::getenv("KX_BENCH_FRAMES")) {
        for (std::size_t k = 0; k < frame_ms.size(); ++k) std::printf("%zu %.3f\n", k, frame_ms[k]);
    }
    return 0;
}
