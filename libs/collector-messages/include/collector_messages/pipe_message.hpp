// The collector message: the one enumeration that every pipe frame carries,
// on the event pipe and on the control pipe, in both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "collector_messages/encoding.hpp"
#include "collector_messages/game_event.hpp"
#include "support/result.hpp"

namespace messages {

// The pipeline's counters, in wire order.
struct Stats {
    std::uint64_t packets = 0;          // captured packets of the game's connections
    std::uint64_t s2c_bytes = 0;        // server-to-client stream bytes handed to the framers
    std::uint64_t frames = 0;           // game messages cut from those streams
    std::uint16_t coverage = 0;         // per mille of stream bytes inside cut messages
    std::uint64_t tcp_gaps = 0;
    std::uint64_t decoded = 0;
    std::uint64_t layout_errors = 0;
    std::uint64_t unknown_opcodes = 0;
    std::uint64_t trace_errors = 0;     // set by the live capture, 0 from the pipeline
    std::uint64_t unknown_link = 0;
    bool operator==(const Stats&) const = default;
};

// The variants of CaptureStatus and PipeMessage; also reachable as
// CaptureStatus::Waiting, PipeMessage::Hello, ...
namespace capture {
struct Waiting {
    bool operator==(const Waiting&) const = default;
};
struct Capturing {
    std::vector<std::string> servers;  // "addr:port" per game connection, or "replay <path>"
    bool operator==(const Capturing&) const = default;
};
struct Failed {
    std::string text;  // the capture error's display text
    bool operator==(const Failed&) const = default;
};
}  // namespace capture

// What the capture is doing.
struct CaptureStatus {
    using Waiting = capture::Waiting;
    using Capturing = capture::Capturing;
    using Failed = capture::Failed;
    using Variant = std::variant<Waiting, Capturing, Failed>;
    Variant value;
    bool operator==(const CaptureStatus&) const = default;
};

namespace pipe {
// The greeting, first on every event-pipe connection.
struct Hello {
    std::string version;                     // the collector's version
    std::string capture_mode;                // "pktmon-etw" or "replay"
    std::optional<std::uint64_t> game_build;
    std::optional<std::string> fingerprint;  // the game's pak fingerprint
    std::optional<std::uint64_t> table_build;
    bool operator==(const Hello&) const = default;
};
struct CaptureState {
    CaptureStatus status;
    bool operator==(const CaptureState&) const = default;
};
struct Event {
    double t = 0;  // capture time of the packet that completed the game message, Unix seconds
    GameEvent event;
    bool operator==(const Event&) const = default;
};
// A marker asked for by a client (control pipe).
struct Marker {
    double t = 0;        // the sender's clock, Unix seconds
    std::string rotulo;  // the label
    bool operator==(const Marker&) const = default;
};
// The stop request (control pipe).
struct Stop {
    bool operator==(const Stop&) const = default;
};
}  // namespace pipe

struct PipeMessage {
    using Hello = pipe::Hello;
    using CaptureState = pipe::CaptureState;
    using Event = pipe::Event;
    using Stats = messages::Stats;
    using Marker = pipe::Marker;
    using Stop = pipe::Stop;

    using Variant = std::variant<Hello, CaptureState, Event, Stats, Marker, Stop>;
    Variant value;

    template <class T>
    T* get_if() { return std::get_if<T>(&value); }
    template <class T>
    const T* get_if() const { return std::get_if<T>(&value); }
    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }

    bool operator==(const PipeMessage&) const = default;
};

inline constexpr std::uint32_t kPipeMessageVariants = 6;
inline constexpr std::uint32_t kCaptureStatusVariants = 3;
inline constexpr std::uint32_t kGameEventVariants = 18;

// Appends the encoding of `msg` to `out`. Every value of these types can be
// encoded, so this does not fail.
void encode_message(const PipeMessage& msg, Bytes& out);
Bytes encode_message(const PipeMessage& msg);

// Decodes one message from the front of `payload`; bytes after it are left
// unread. A failure yields no partial message.
support::Result<PipeMessage, DecodeFailure> decode_message(std::span<const std::uint8_t> payload);

// The same for a message inside a longer input: reads through `r`, which is
// left just after the message (or failed).
std::optional<PipeMessage> read_message(Reader& r);
// The same into an existing message (its storage is reused where it can be);
// false on failure, with the reason in `r.failure()` and `out` unspecified.
bool read_message_into(Reader& r, PipeMessage& out);

// Field-level codecs of the game event, for containers that embed one.
void encode_game_event(const GameEvent& ev, Bytes& out);
std::optional<GameEvent> read_game_event(Reader& r);

// A deep copy that shares nothing with `msg`.
inline PipeMessage clone_message(const PipeMessage& msg) { return msg; }

}  // namespace messages
