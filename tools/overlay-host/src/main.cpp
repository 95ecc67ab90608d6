// overlay-host: runs korvanix-overlay's core without a display. It takes the
// overlay's own command line (--controlado, --segundos N, --rotulo TEXTO),
// reads commands on standard input, writes event lines on standard output and
// reads the collector's event pipe, exactly like the program; only the
// windows are fakes (nothing is drawn; the panels' view models are built).
//
// Environment:
//   KX_HOST_FPS=N     request a frame every 1/N s (a busy overlay, for
//                     comparison in the benchmarks)
//   KX_HOST_STATS=1   at the end, "overlay-host: N quadros" on standard error
//   KX_HOST_TRACE=F   append "status TEXT" (or "status -" when it clears) to
//                     the file F each time a frame changes the dps panel's
//                     status line, and "aviso TEXT" (or "aviso -") when it
//                     changes the positions file's notice
//   KX_HOST_FRAME_LOG=F  append one line per frame to F: the milliseconds
//                     since the host started
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/console_io.hpp"
#include "core/end_request.hpp"
#include "core/entry.hpp"
#include "host_windows.hpp"
#include "overlay_fakes.hpp"
#include "platform/console.hpp"
#include "support/numbers.hpp"

namespace {

using namespace overlay;

class CvWaker : public Waker {
public:
    void wake() override {
        {
            std::lock_guard lock(mu_);
            woken_ = true;
        }
        cv_.notify_all();
    }
    // Waits until woken or until `until` (forever without it).
    void wait(std::optional<Instant> until) {
        std::unique_lock lock(mu_);
        if (until) {
            cv_.wait_until(lock, *until, [&] { return woken_; });
        } else {
            cv_.wait(lock, [&] { return woken_; });
        }
        woken_ = false;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool woken_ = false;
};

class HostRunner : public GuiRunner {
public:
    support::Result<void, std::string> run(std::string_view, const RootWindowOptions& root,
                                           const AppFactory& create) override {
        overlay_host::HostWindows windows(root.position);
        auto waker = std::make_shared<CvWaker>();
        auto repaint = std::make_shared<RepaintScheduler>(waker);
        AppServices services;
        services.windows = &windows;
        services.repaint = repaint;
        services.painter = std::make_unique<fakes::ViewModelPainter>();
        auto app = create(std::move(services));

        std::optional<std::chrono::nanoseconds> forced;
        if (const char* fps = std::getenv("KX_HOST_FPS")) {
            if (auto n = support::parse_unsigned(fps, 1000); n && *n > 0) forced = std::chrono::nanoseconds(1'000'000'000 / *n);
        }
        std::optional<std::ofstream> trace, frame_log;
        if (const char* path = std::getenv("KX_HOST_FRAME_LOG")) frame_log.emplace(path, std::ios::app | std::ios::binary);
        const Instant started = repaint->now();
        if (const char* path = std::getenv("KX_HOST_TRACE")) trace.emplace(path, std::ios::app | std::ios::binary);
        std::optional<std::optional<std::string>> last_status, last_notice;
        auto trace_line = [&](const char* what, std::optional<std::optional<std::string>>& last,
                              const std::optional<std::string>& now_text) {
            if (!trace || (last && *last == now_text)) return;
            last = now_text;
            *trace << what << ' ' << (now_text ? *now_text : std::string("-")) << '\n' << std::flush;
        };
        std::uint64_t frames = 0;
        // The first frame comes at once, as a window's first paint does.
        repaint->request_now();
        while (!windows.closed()) {
            if (forced) repaint->request_after(*forced);
            waker->wait(repaint->deadline());
            const Instant now = repaint->now();
            if (!repaint->take_due(now)) continue;
            app->run_frame(now);
            ++frames;
            if (frame_log) {
                *frame_log << std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count() << '\n'
                           << std::flush;
            }
            trace_line("status", last_status, app->status);
            trace_line("aviso", last_notice, app->positions.notice());
        }
        app->shutdown();
        if (const char* stats = std::getenv("KX_HOST_STATS"); stats && std::string(stats) == "1") {
            write_error_line("overlay-host: " + std::to_string(frames) + " quadros");
        }
        return {};
    }
};

}  // namespace

int main(int argc, char** argv) {
    prepare_console();
    listen_for_end_requests();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    HostRunner gui;
    return overlay_main(args, gui);
}
