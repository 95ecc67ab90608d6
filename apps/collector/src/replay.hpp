// Replay of a capture file or a recording, paced or as fast as it reads.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <variant>

#include "startup.hpp"
#include "varo_capture/recording.hpp"
#include "varo_wire/capfile.hpp"

namespace collector {

// The replay input: a capture file or one of the collector's recordings.
class PacketSource {
public:
    // A recording when the file name's extension is exactly "v2rec"
    // (".v2rec" alone is no extension), a capture file otherwise.
    static support::Result<PacketSource, std::string> open(const std::filesystem::path& path);

    // True with a packet in `out`, false at the end of the input; the
    // packet's bytes stay valid until the next call.
    support::Result<bool, capture::CaptureError> next(capture::PacketView& out) {
        // The usual packet of a capture file without a call.
        if (auto* f = std::get_if<wire::CapFile>(&v_); f && f->next_buffered_packet(out)) return true;
        return read_next(out);
    }

private:
    support::Result<bool, capture::CaptureError> read_next(capture::PacketView& out);

    explicit PacketSource(std::variant<wire::CapFile, capture::Replay> v) : v_(std::move(v)) {}
    std::variant<wire::CapFile, capture::Replay> v_;
};

bool is_recording_path(const std::filesystem::path& path);

// Paced replay: how long to wait from the replay start for a packet whose
// time is `t`, the first packet's being `first`. Untrusted times give no
// wait: a time that is not a number, an offset below zero, or one beyond
// kMaxPaceOffset (no capture lasts that long).
inline constexpr double kMaxPaceOffsetSeconds = 4294967296.0;  // 2^32 s
std::chrono::nanoseconds pace_offset(double t, double first);

// The replay loop; returns when the input ends, a stop is asked for (paced)
// or an error ends the run.
RunResult run_replay(RunState& state, PacketSource& source);

}  // namespace collector
