/*
 * Carries each packet through the pipeline and, where they exist, into the recording, the event
 * counts and a batch of pipe messages, and runs the once-a-second duties. keep_packet fills batch_
 * and publish_waiting hands it to the publisher in one publish call, then empties it. tick runs
 * only when a second has passed since last_tick_, and it publishes the waiting events before the
 * statistics so that clients get them in order. It then ends with flush.
 */
#include "run_step.hpp"

namespace collector {

RunStep::RunStep(Parts parts, Clock::time_point start) : parts_(std::move(parts)), last_tick_(start) {}

support::Result<void, capture::RecordingError> RunStep::keep_packet(const capture::PacketView& p) {
    // events_ is reused from packet to packet, so it is cleared to hold only this packet's events.
    events_.clear();
    const bool record = parts_.pipeline.process_packet(p, events_);
    if (record && parts_.recorder) {
        // A recording failure returns before this packet's events are counted or batched.
        if (auto r = parts_.recorder->write_packet(p); !r) return r;
    }
    for (auto& e : events_) {
        ++parts_.event_counts[static_cast<std::size_t>(e.event.kind())];
        // Each event is moved out of events_, which the next packet clears anyway.
        if (parts_.publisher) batch_.push_back(messages::PipeMessage{messages::PipeMessage::Event{e.t, std::move(e.event)}});
    }
    return {};
}

void RunStep::publish_waiting() {
    if (batch_.empty()) return;
    // Events published together are framed once and reach each client in one piece.
    parts_.publisher->publish(batch_);
    batch_.clear();
}

support::Result<void, capture::RecordingError> RunStep::take_markers(support::Receiver<MarkerRequest>& markers) {
    while (auto m = markers.try_recv()) {
        // A marker without a positive time is stamped with unix_time. A recording failure stops
        // the loop and leaves the markers after it queued.
        const double t = m->t > 0 ? m->t : parts_.unix_time();
        parts_.out_line("coletor: marcador \"" + m->rotulo + "\"");
        if (parts_.recorder) {
            if (auto r = parts_.recorder->write_marker(t, m->rotulo); !r) return r;
        }
    }
    return {};
}

support::Result<void, capture::RecordingError> RunStep::tick(Clock::time_point now, const Duties& duties) {
    if (now - last_tick_ < kPeriodicInterval) return {};
    // last_tick_ moves to now, not one interval on. Ticks at 0.0 s and 1.3 s therefore make the
    // next run no earlier than 2.3 s.
    last_tick_ = now;
    publish_waiting();
    if (duties.statistics && parts_.publisher) {
        Stats s = parts_.pipeline.stats();
        duties.statistics(s);
        parts_.publisher->publish(messages::PipeMessage{s});
    }
    if (duties.markers) {
        if (auto r = take_markers(*duties.markers); !r) return r;
    }
    return flush();
}

support::Result<void, capture::RecordingError> RunStep::tick(Clock::time_point now) { return tick(now, Duties{}); }

support::Result<void, capture::RecordingError> RunStep::flush() {
    publish_waiting();
    if (parts_.recorder) return parts_.recorder->flush();
    return {};
}

}  // namespace collector
