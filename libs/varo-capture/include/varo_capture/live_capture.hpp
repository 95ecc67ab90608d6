// Live capture of the game's ports, as the collector's live loop drives it:
// a capture session set up for the ports (the Packet Monitor on Windows),
// then a packet source read one packet at a time with a receive timeout.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "varo_capture/capture_error.hpp"
#include "varo_capture/trace_consumer.hpp"

namespace capture {

// Held while the capture runs; releasing it stops the capture and removes
// its filters.
class CaptureSession {
public:
    virtual ~CaptureSession() = default;
};

// What a capture that is being replaced leaves for the next capture of the
// same ports to take over (Linux: its interface handles, with their buffers
// and filters). Releasing it closes what it still holds.
class CaptureLeftovers {
public:
    virtual ~CaptureLeftovers() = default;
};

class LiveCapture {
public:
    virtual ~LiveCapture() = default;
    // The next packet, `Timeout` after the receive timeout, `Ended` when the
    // source has ended, or an error.
    virtual support::Result<NextPacket, CaptureError> next_packet() = 0;
    // Where the packets returned so far came from, in order of first arrival.
    virtual const std::vector<CaptureSource>& sources() const = 0;
    // Records the source could not read (malformed records, failed flushes).
    virtual std::uint64_t trace_errors() const = 0;
    // Whether next_packet has a packet to give at once (one wake-up of the
    // capture delivered it with others), so that the caller may hand the
    // packets of one wake-up on together.
    virtual bool packet_ready() const { return false; }

    // Hands the packets of the next wake-up of the capture to `each`, in
    // order, each view valid during its call only (no copy is made where
    // the source allows); `each` returns false to stop there. `Packet` when
    // some were handed over, else `Timeout` after the receive timeout (or
    // wake()) or `Ended`. By default: next_packet, then the ones
    // packet_ready announces.
    virtual support::Result<NextKind, CaptureError> next_packets(const std::function<bool(const PacketView&)>& each);

    // Called from any thread: makes a wait of the capture under way, or the
    // next one, end at once as a timeout. Captures that cannot be woken do
    // nothing (their waits end at the receive timeout).
    virtual void wake() {}

    // Ends this capture and gives what the next capture of the same ports
    // may take over (nothing by default); the capture is not used after it.
    virtual std::unique_ptr<CaptureLeftovers> hand_over() { return nullptr; }
};

support::Result<std::unique_ptr<CaptureSession>, CaptureError> start_capture_session(
    const std::vector<std::uint16_t>& ports);

// With `leftovers` of a capture of the same ports, the new capture takes
// over what still serves (Linux: the handles of interfaces that are still
// there, filters already compiled); the rest is closed.
support::Result<std::unique_ptr<LiveCapture>, CaptureError> open_live_capture(
    const std::vector<std::uint16_t>& ports, std::chrono::milliseconds receive_timeout,
    std::unique_ptr<CaptureLeftovers> leftovers = nullptr);

// The capture filter for the game's ports: "tcp and (port A or port B ...)".
std::string game_port_filter(const std::vector<std::uint16_t>& ports);

// Interface names from a list such as "veth0,eth1" or "veth0 eth1"; empty
// names are dropped.
std::vector<std::string> parse_interface_list(const std::string& text);

}  // namespace capture
