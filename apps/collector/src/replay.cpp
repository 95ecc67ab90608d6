#include "replay.hpp"

#include <cmath>

#include "console_control.hpp"
#include "console_lines.hpp"
#include "run_step.hpp"
#include "stop_notice.hpp"
#include "support/path_text.hpp"

namespace collector {

namespace {

using Clock = std::chrono::steady_clock;

// Longest single sleep of a paced replay, so that a stop is seen in time.
constexpr auto kPaceSlice = std::chrono::milliseconds(200);
// The first packets within this time of the start announce the replay.
constexpr auto kAnnounceWindow = std::chrono::milliseconds(50);
// An unpaced replay reads the clock for its periodic duties once this many
// packets: reading it for every packet costs a noticeable share of a
// packet's decoding, and even a slow replay gets through these in well
// under a second.
constexpr unsigned kUnpacedTickPackets = 256;

messages::PipeMessage capturing_message(const std::filesystem::path& path) {
    return messages::PipeMessage{
        messages::PipeMessage::CaptureState{messages::CaptureStatus{messages::CaptureStatus::Capturing{
            {"replay " + support::path_text(path)}}}}};
}

}  // namespace

bool is_recording_path(const std::filesystem::path& path) {
    return support::path_text(path.filename().extension()) == ".v2rec";
}

support::Result<PacketSource, std::string> PacketSource::open(const std::filesystem::path& path) {
    if (is_recording_path(path)) {
        auto r = capture::Replay::open(path);
        if (!r) return support::err(r.error().display());
        return PacketSource(std::move(r).value());
    }
    auto f = wire::CapFile::open(path);
    if (!f) return support::err(f.error().display());
    return PacketSource(std::move(f).value());
}

support::Result<bool, capture::CaptureError> PacketSource::read_next(capture::PacketView& out) {
    return std::visit([&](auto& s) { return s.next_packet_view(out); }, v_);
}

std::chrono::nanoseconds pace_offset(double t, double first) {
    const double offset = t - first;
    if (!(offset > 0) || !(offset < kMaxPaceOffsetSeconds)) return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(offset * 1e9));
}

RunResult run_replay(RunState& state, PacketSource& source) {
    const bool paced = state.options.ritmo_real && state.ipc.has_value();
    const auto start = Clock::now();
    RunStep step({state.pipeline, state.recorder ? &*state.recorder : nullptr, paced ? &state.ipc->publisher : nullptr,
                  state.event_counts, print_out_line, {}},
                 start);
    auto recording_failed = [](const capture::RecordingError& e) -> RunResult { return support::err(e.display()); };
    // Ctrl+C does not end a replay; a closing event (the system is about to
    // end the process) does, and a stop request ends a paced one.
    const auto& closing = closing_requested();
    const std::atomic<bool>* stop = paced ? state.ipc->stop.get() : nullptr;
    auto stopped = [&] { return closing.load() || (stop && stop->load()); };
    auto closing_line = [] { print_out_line("coletor: encerramento pedido pelo sistema"); };

    std::optional<double> first_time;
    bool announced = false;
    unsigned unpaced_packets = 0;
    capture::PacketView packet;
    for (;;) {
        if (closing.load(std::memory_order_relaxed)) {
            closing_line();
            return {};
        }
        auto got = source.next(packet);
        if (!got) return support::err(got.error().display());
        if (!got.value()) return {};

        if (paced) {
            if (!first_time) first_time = packet.t;
            const auto due = start + pace_offset(packet.t, *first_time);
            for (auto now = Clock::now(); now < due && !stopped(); now = Clock::now()) {
                sleep_unless_stopped(std::min(due, now + kPaceSlice), stopped);
                // A long wait still flushes the recording once a second.
                if (auto r = step.tick(Clock::now()); !r) return recording_failed(r.error());
            }
            if (closing.load()) {
                closing_line();
                return {};
            }
            if (stop->load()) {
                print_out_line("coletor: parada pedida pelo app");
                return {};
            }
            // Announced once before the first packet's events in any case: a
            // slow start could otherwise leave clients unaware of the replay.
            if (!announced || (packet.t == *first_time && Clock::now() - start < kAnnounceWindow)) {
                state.ipc->publisher.publish(capturing_message(*state.options.replay));
                announced = true;
            }
        }

        if (auto r = step.packet(packet); !r) return recording_failed(r.error());
        if (paced || ++unpaced_packets % kUnpacedTickPackets == 0) {
            if (auto r = step.tick(Clock::now()); !r) return recording_failed(r.error());
        }
    }
}

}  // namespace collector
