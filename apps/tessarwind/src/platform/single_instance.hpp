// One tessarwind per user. The first start serves the pipe
// "\\.\pipe\tessarwind" (on Windows followed by "-" and the user's SID, as
// pipes are machine-wide there; on Linux a socket in the user's pipe folder),
// before it opens any window. A second start finds the name taken, hands its
// arguments and working folder over on that pipe and ends; the first runs
// `on_second_instance` with them on its event loop.
//
// The hand-over's bytes: core/hand_over.hpp.
// The first instance reads it within 2 s of the connection (a slower, larger
// or malformed one is dropped without an answer) and answers one byte, 1.
// The second waits up to 5 s for that answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collector_messages/encoding.hpp"
#include "collector_pipe/byte_stream.hpp"
#include "collector_pipe/pipe_server.hpp"
#include "core/hand_over.hpp"
#include "support/result.hpp"

namespace tessarwind {

// A second start writes its hand-over as soon as it has connected; one that
// has not within this long (after the accept) is dropped, so that the next is
// served. Long enough for a loaded machine (under wine each step of the
// client's goes through the one wine server of the session).
inline constexpr std::chrono::milliseconds kHandOverReadLimit{10000};
// What a second start waits for its answer (the user waits for the window
// meanwhile): a silent client served before it, and a busy machine's delays.
inline constexpr std::chrono::milliseconds kHandOverAnswerLimit{30000};
inline constexpr std::uint8_t kHandOverAnswer = 1;

// This user's instance pipe.
std::string instance_pipe_name();

// Reads exactly `buf.size()` bytes from a connection of the pipe before the
// deadline; false at the deadline, at the end of the stream or on an error.
bool read_exact_before(collector_pipe::ByteStream& s, std::span<std::uint8_t> buf, std::chrono::steady_clock::time_point deadline);

// Allows the process serving the other end of `conn` to set the foreground
// window (Windows; nothing on Linux, where the window manager decides).
void allow_foreground_for(collector_pipe::ByteStream& conn);

// What the first instance does with a hand-over (called on the serving
// thread; the program moves it to its event loop).
using HandOverHandler = std::function<void(HandOver)>;

// Claims the instance pipe: the endpoint when this is the first instance,
// null when another instance serves the name. Other failures are texts.
support::Result<std::unique_ptr<collector_pipe::PipeEndpoint>, std::string> claim_instance(std::string_view name);

// Serves hand-overs on the calling thread until the endpoint fails for good.
void serve_hand_overs(collector_pipe::PipeEndpoint& endpoint, const HandOverHandler& handler);
// The same on a detached thread that owns the endpoint; false when no thread
// could be started.
bool start_hand_over_server(std::unique_ptr<collector_pipe::PipeEndpoint> endpoint, HandOverHandler handler);

// Handles one connection: reads the hand-over within the limit, gives it to
// the handler and answers. False when it was dropped.
bool handle_hand_over(collector_pipe::ByteStream& conn, const HandOverHandler& handler);

// The second start's side: lets the first bring its window to the front
// (Windows: a process that has the foreground passes it on), sends the
// hand-over and waits for the answer.
// Errors name what failed.
support::Result<void, std::string> hand_over(std::string_view name, const HandOver& h,
                                             std::chrono::milliseconds limit = kHandOverAnswerLimit);

}  // namespace tessarwind
