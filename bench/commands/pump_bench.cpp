// The snapshot pump's cadence over 60 s of the raid scene replayed at its
// recorded pace by the real collector: the pump's own times (interval between
// sends, one pass from the window check to the send) and the arrival times at
// a WebSocket client subscribed as the page does.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/bridge_server.hpp"
#include "core/app.hpp"
#include "core/child_process.hpp"
#include "core/collector_link.hpp"
#include "core/live_state.hpp"
#include "core/snapshot_pump.hpp"
#include "page_client.hpp"
#include "platform/system_services.hpp"
#include "program/bridge_app.hpp"
#include "support/app_folders.hpp"

namespace {

using namespace tessarwind;
using Clock = std::chrono::steady_clock;

// A shell with its window always shown; work for the UI thread runs at once.
class ShownShell final : public ShellServices {
public:
    // Left null until main stores the started bridge server, so any event emitted before then is
    // dropped and reported as a success with an empty result.
    std::atomic<bridge::BridgeServer*> server{nullptr};
    support::Result<void, std::string> emit(std::string_view name, std::string payload) override {
        if (auto* s = server.load()) return s->emit(name, payload);
        return {};
    }
    void exit(int) override {}
    // Runs the work inline on the calling thread, under mu_, so calls from different threads never
    // overlap; it always reports that the work ran.
    bool run_on_ui(std::function<void()> fn) override {
        std::lock_guard l(mu_);
        fn();
        return true;
    }
    // Delayed UI work is refused outright; nothing is queued or run later.
    bool run_on_ui_after(std::chrono::milliseconds, std::function<void()>) override { return false; }
    support::Result<void, std::string> set_tray_texts(std::string_view, std::string_view) override { return {}; }
    support::Result<void, std::string> set_tray_tooltip(std::string_view) override { return {}; }
    MainWindowState main_window_state() override { return {true, true, false}; }
    std::optional<unsigned long> main_window_process() override { return std::nullopt; }
    support::Result<void, std::string> create_tray(TraySpec) override { return {}; }
    void show_main_window() override {}
    void hide_main_window() override {}
    void window_action(WindowAction) override {}
    void set_webview_suspended(bool) override {}

private:
    std::mutex mu_;
};

// Converts a duration to fractional milliseconds, e.g. 200,500 µs gives 200.5.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument makes atoi return 0, so the loop below never runs and the run ends
    // with no sends and a failed result.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    // The process id in the name keeps two runs on one machine from sharing a pipe.
    const std::string pipe = "\\\\.\\pipe\\tw-pump-bench-" + std::to_string(support::process_id());
    auto collector = system_child_spawner()->spawn(
        KX_COLLECTOR_EXE, {"--replay", std::string(KX_SAMPLE_DIR) + "/raid.pcapng", "--ritmo-real", "--pipe", pipe});
    if (!collector) {
        std::fprintf(stderr, "collector: %s\n", collector.error().c_str());
        return 1;
    }

    auto live = make_live_state(model::lang_pt_br);
    CollectorLinkOptions link;
    link.pipe = pipe;
    // The reader is detached and never joined; it keeps feeding the live state until the process
    // leaves through _Exit.
    std::thread(collector_reader_thread, live, link).detach();
    auto shell = std::make_shared<ShownShell>();
    auto app = std::make_shared<App>(SettingsLoad{}, live, system_app_services(shell, pipe));
    bridge::BridgeOptions bo;
    // Port 0 lets the system pick a free port, read back below through port().
    bo.port = 0;
    auto server = bridge::BridgeServer::start(std::move(bo), std::make_shared<AppBridge>(app, nullptr));
    if (!server) return 1;
    shell->server = server->get();

    auto page = testing::PageClient::connect((*server)->port());
    // Any failure to connect, authenticate or subscribe ends the run with exit code 1, apart from
    // the target failures that give 2.
    if (!page || !(*page)->authenticate((*server)->token()) || !(*page)->call("assinar", R"({"canal":"__CHANNEL__:1"})"))
        return 1;

    std::atomic<bool> done{false};
    std::vector<Clock::time_point> arrivals;
    // The receive timeout of 1 s means the thread rechecks done at least once a second, so join
    // below can wait up to that long after the loop ends.
    std::thread reader([&] {
        while (!done) {
            auto m = (*page)->receive(std::chrono::milliseconds(1000));
            if (m && m->payload.starts_with("{\"channel\":1,")) arrivals.push_back(Clock::now());
        }
    });

    std::vector<Clock::time_point> starts, sends;
    SnapshotPump pump(app);
    // Called only for passes that sent, so starts and sends stay the same length and pair up by
    // index.
    pump.on_sent = [&](Clock::time_point start, Clock::time_point sent) {
        starts.push_back(start);
        sends.push_back(sent);
    };
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    bool connected = false;
    // connected latches once the live state reports the collector link, so a later drop does not
    // clear it.
    while (Clock::now() < end) {
        app->sleeper().sleep_for(kSnapshotPeriod);
        pump.pass();
        if (!connected) connected = live->lock()->connected;
    }
    done = true;
    reader.join();
    (*collector)->terminate();

    std::vector<double> between, passes;
    // Intervals are taken between the start times of consecutive sends, e.g. starts at 0, 200.3
    // and 400.1 ms give 200.3 and 199.8, and the 199.8 misses the 200 ms target.
    for (std::size_t i = 1; i < sends.size(); ++i) between.push_back(ms(starts[i] - starts[i - 1]));
    for (std::size_t i = 0; i < sends.size(); ++i) passes.push_back(ms(sends[i] - starts[i]));
    std::sort(passes.begin(), passes.end());
    const double min_between = between.empty() ? 0 : *std::min_element(between.begin(), between.end());
    // Mean spacing is the span divided by the gaps, e.g. 301 arrivals over 60,300 ms give 201 ms.
    const double mean_client =
        arrivals.size() < 2 ? 0 : ms(arrivals.back() - arrivals.front()) / static_cast<double>(arrivals.size() - 1);
    // Index size*99/100 rounds down, e.g. 300 sorted passes give index 297.
    const double p99 = passes.empty() ? 0 : passes[passes.size() * 99 / 100];
    std::printf("pump over %d s of paced replay (collector connected: %s): %zu sends, %zu received\n", seconds,
                connected ? "yes" : "no", sends.size(), arrivals.size());
    std::printf("shortest interval between passes that sent: %.3f ms (target: not under 200)\n", min_between);
    std::printf("mean interval at the client: %.3f ms (target: under 205)\n", mean_client);
    std::printf("one pass, window check to send: p50 %.3f ms  p99 %.3f ms  max %.3f ms (target p99: under 2)\n",
                passes.empty() ? 0 : passes[passes.size() / 2], p99, passes.empty() ? 0 : passes.back());
    // Exit code 0 means every target was met, 2 means at least one was missed, and 1 means setup
    // failed.
    const bool met = connected && min_between >= 200.0 && mean_client < 205.0 && p99 < 2.0;
    std::fflush(stdout);
    // _Exit does not flush stdio or run destructors, hence the explicit flush; the detached
    // reader, the server and the collector handle are left as they are.
    std::_Exit(met ? 0 : 2);
}
