// The collector link: the thread that keeps the collector's event pipe open,
// reads its frames, decodes the collector messages and applies them to
// LiveState. It never gives up: while no collector runs it tries again once
// a second; a connection that ends cleanly between frames is opened again at
// once (after a connection without a single frame, no sooner than 1 s after
// its open); a failed frame drops the connection and waits 1 s.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "collector_messages/frame.hpp"
#include "collector_pipe/byte_stream.hpp"
#include "collector_pipe/pipe_error.hpp"
#include "collector_pipe/pipe_name.hpp"
#include "core/live_state.hpp"
#include "core/sleeper.hpp"
#include "support/result.hpp"

namespace tessarwind {

struct CollectorLinkOptions {
    using Opener = std::function<support::Result<std::unique_ptr<collector_pipe::ByteStream>, collector_pipe::PipeError>(
        std::string_view name)>;

    std::string pipe{collector_pipe::kDefaultPipeName};  // the event pipe
    std::shared_ptr<Sleeper> sleeper;              // null: the system's
    Opener open;                                   // empty: collector_pipe::open_pipe for reading
    // The loop ends at its next open once this is set (tests); the program
    // never sets it.
    std::shared_ptr<std::atomic<bool>> stop;
};

// The thread body; returns only when `options.stop` is set.
void collector_reader_thread(std::shared_ptr<SharedLive> live, CollectorLinkOptions options);

// The text of an open the collector refused (its pipe serves another user:
// the collector was elevated as another account).
std::string refused_link_text(const collector_pipe::PipeError& e);

// The text of a lost link for a frame that failed to read (the version
// message for another protocol version).
std::string lost_link_text(const messages::FrameReadError& e);

}  // namespace tessarwind
