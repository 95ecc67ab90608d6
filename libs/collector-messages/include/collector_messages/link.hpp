// The collector link: the loop every client of the collector's event pipe
// runs. It opens the pipe, reads and decodes its frames, and opens it again
// for ever:
//   - an open that fails: pause kLinkRetryPause, open again;
//   - a frame that fails to read or decode: pause kLinkRetryPause (the
//     connection is dropped after the pause), open again;
//   - a clean end between two frames (the collector closed the pipe): open
//     again at once, paced by ReconnectPacing (after a connection that gave no
//     frame, no sooner than a second after its open).
// What a program does with the messages and the link's ups and downs is its
// own: the listener's callbacks.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "collector_messages/frame.hpp"
#include "collector_messages/pipe_message.hpp"
#include "collector_pipe/byte_stream.hpp"
#include "collector_pipe/pipe_error.hpp"
#include "support/result.hpp"

namespace messages {

inline constexpr std::chrono::seconds kLinkRetryPause{1};

// What the loop needs of the world: the pipe, the clock and pauses. The real
// one opens a pipe by name; tests script all three.
class LinkEndpoint {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~LinkEndpoint() = default;
    // Opens the event pipe for reading.
    virtual support::Result<std::unique_ptr<collector_pipe::ByteStream>, collector_pipe::PipeError> open() = 0;
    virtual void sleep_for(Clock::duration d) = 0;
    virtual Clock::time_point now() = 0;
};

// The event pipe `name` opened for reading, the steady clock and the
// thread's own sleep.
std::unique_ptr<LinkEndpoint> pipe_link_endpoint(std::string name);

// What a program does with the link. The callbacks returning bool end the
// loop with false.
class LinkListener {
public:
    virtual ~LinkListener() = default;
    // Asked before every open.
    virtual bool running() { return true; }
    // An open failed (no collector runs, it refused, ...); the pause follows.
    virtual bool open_failed(const collector_pipe::PipeError& e) = 0;
    // One decoded message; the listener may move it away (the loop decodes
    // the next one into the same object).
    virtual bool message(PipeMessage& m) = 0;
    // A frame failed to read or decode; the pause follows.
    virtual bool frame_failed(const FrameReadError& e) = 0;
    // The collector closed the pipe between two frames; the connection is
    // dropped, then the paced reopen follows.
    virtual bool closed() { return true; }
};

// The loop; returns when a callback says so.
void run_link(LinkEndpoint& endpoint, LinkListener& listener);

}  // namespace messages
