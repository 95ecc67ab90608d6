// What every mode of a run does for each packet and once a second, in one
// place: the packet step (pipeline, recording, event counts, publishing) and
// the periodic duties (statistics and markers where the mode takes them, then
// the recording's flush, so that a run that is killed loses at most about a
// second of it). The loops keep only what differs: pacing and the end of the
// input in a replay; discovery, watchdogs and restarts in live capture.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "collector/pipeline.hpp"
#include "ipc_control_server.hpp"
#include "publisher.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "totals.hpp"
#include "varo_capture/captured_packet.hpp"
#include "varo_capture/recording.hpp"

namespace collector {

inline constexpr std::chrono::seconds kPeriodicInterval{1};

class RunStep {
public:
    using Clock = std::chrono::steady_clock;

    struct Parts {
        Pipeline& pipeline;
        capture::Recorder* recorder = nullptr;  // when recording
        Publisher* publisher = nullptr;         // when the events go to clients
        EventCounts& event_counts;
        std::function<void(std::string_view)> out_line;  // marker lines
        std::function<double()> unix_time;               // for markers without a time
    };

    // The mode's share of the once-a-second duties.
    struct Duties {
        // Set: statistics are published, after this has completed them (the
        // trace's errors, and the mode's own lines about its sources).
        std::function<void(Stats&)> statistics;
        // Set: the waiting markers are taken, printed and recorded.
        support::Receiver<MarkerRequest>* markers = nullptr;
    };

    RunStep(Parts parts, Clock::time_point start);

    // One packet through the pipeline; recorded when the pipeline keeps it;
    // its events counted and, with a publisher, published. With
    // `more_ready` (another packet of the same wake-up follows at once) the
    // events wait to be published with those of the following packets.
    support::Result<void, capture::RecordingError> packet(const capture::PacketView& p, bool more_ready = false) {
        if (!parts_.recorder && !parts_.publisher) {
            // The events are only counted.
            (void)parts_.pipeline.process_packet(p, parts_.event_counts);
            return {};
        }
        auto r = keep_packet(p);
        if (!more_ready) publish_waiting();
        return r;
    }

    // Publishes the events that wait (tick and flush do it too).
    void publish_waiting();

    // The once-a-second duties, when a second has passed since they last ran
    // (or since the start): the waiting events, the mode's duties, then the
    // recording's flush.
    support::Result<void, capture::RecordingError> tick(Clock::time_point now, const Duties& duties);
    // The same without duties of the mode's own (a replay): the flush.
    support::Result<void, capture::RecordingError> tick(Clock::time_point now);

    // The waiting events and the recording's flush, at once (the end of a
    // live capture).
    support::Result<void, capture::RecordingError> flush();

    // Starts the one-second interval anew (a new live capture).
    void restart(Clock::time_point now) { last_tick_ = now; }

private:
    // packet() where the events go further than their counts.
    support::Result<void, capture::RecordingError> keep_packet(const capture::PacketView& p);
    support::Result<void, capture::RecordingError> take_markers(support::Receiver<MarkerRequest>& markers);

    Parts parts_;
    Clock::time_point last_tick_;
    std::vector<protocol::TimedEvent> events_;  // one packet's events, reused
    std::vector<messages::PipeMessage> batch_;  // events waiting to be published together
};

}  // namespace collector
