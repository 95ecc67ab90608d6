// The live capture loop: waits for the game, captures its connections, feeds
// the pipeline, publishes events and once a second statistics and markers,
// and restarts the capture when the connections change or fall silent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/pipeline.hpp"
#include "ipc_start.hpp"
#include "support/result.hpp"
#include "totals.hpp"
#include "varo_capture/capture_error.hpp"
#include "varo_capture/game_connections.hpp"
#include "varo_capture/live_capture.hpp"
#include "varo_capture/recording.hpp"

namespace collector {

// What the loop needs from the system; tests give it a fake.
class LiveSystem {
public:
    virtual ~LiveSystem() = default;
    virtual support::Result<std::vector<capture::GameConnection>, capture::CaptureError> find_game_connections() = 0;
    // The connections of game processes found before (still the game), without
    // looking for others; by default the whole scan.
    virtual support::Result<std::vector<capture::GameConnection>, capture::CaptureError> find_game_connections_of(
        const std::vector<std::uint32_t>& /*pids*/) {
        return find_game_connections();
    }
    virtual support::Result<std::unique_ptr<capture::CaptureSession>, capture::CaptureError> start_session(
        const std::vector<std::uint16_t>& ports) = 0;
    // `leftovers`: what the previous capture of these ports left to take over.
    virtual support::Result<std::unique_ptr<capture::LiveCapture>, capture::CaptureError> open_capture(
        const std::vector<std::uint16_t>& ports, std::chrono::milliseconds receive_timeout,
        std::unique_ptr<capture::CaptureLeftovers> leftovers) = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
    // Sleeps `d`, or less once `wake` says so (checked every quarter second).
    virtual void sleep(std::chrono::milliseconds d, const std::function<bool()>& wake) = 0;
    virtual double unix_time() = 0;
    virtual void out_line(std::string_view line) = 0;
    virtual void err_line(std::string_view line) = 0;
};

// The real system: discovery, capture and the console.
LiveSystem& system_live();

struct LiveRun {
    Pipeline& pipeline;
    IpcHandles& ipc;
    capture::Recorder* recorder = nullptr;              // when recording
    const std::atomic<bool>& keep_running;              // cleared by the console handler
    std::optional<std::chrono::steady_clock::time_point> deadline;  // "--segundos"
    EventCounts& event_counts;  // by event kind
};

// The longest wait of the capture: the once-a-second duties come after it.
// A stop request wakes the wait where the capture can be woken (Linux);
// elsewhere it is seen after the wait, which is therefore shorter.
#ifdef _WIN32
inline constexpr std::chrono::milliseconds kLiveReceiveTimeout{250};
#else
inline constexpr std::chrono::milliseconds kLiveReceiveTimeout{1000};
#endif

// Runs until a stop request, the deadline, or an error (returned). The open
// capture is always released first.
support::Result<void, capture::CaptureError> run_live(LiveRun& run, LiveSystem& sys);

// "Ethernet", "Wi-Fi", "IP puro" or "tipo N".
std::string media_text(std::uint16_t media);
// "placa C (media) N pacotes" per source, joined by "; ".
std::string sources_text(const std::vector<capture::CaptureSource>& sources);
// `["a:p", "[v6]:p"]`
std::string servers_list_text(const std::vector<std::string>& servers);
wire::Endpoint to_endpoint(const capture::SocketAddr& a);

}  // namespace collector
