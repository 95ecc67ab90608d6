// The overlay's own client of the collector's event pipe: a thread that
// connects, reads frames, hands every decoded message to the frame loop, and
// reconnects for ever (once a second while the collector is absent).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "collector_messages/byte_stream.hpp"
#include "collector_messages/frame.hpp"
#include "collector_messages/pipe_error.hpp"
#include "collector_messages/pipe_message.hpp"
#include "overlay/repaint.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"

namespace overlay {

// Absent: the collector's pipe does not exist (no collector runs); present:
// opening the pipe or reading a frame failed, with the failure's text.
struct LinkStatus {
    std::optional<std::string> text;
    bool operator==(const LinkStatus&) const = default;
};

struct LinkMsg {
    std::variant<LinkStatus, messages::PipeMessage> value;
};

// What the link thread needs of the world; the real one opens the collector's
// event pipe and sleeps, tests script both.
class LinkEndpoint {
public:
    virtual ~LinkEndpoint() = default;
    // Opens the event pipe for reading.
    virtual support::Result<std::unique_ptr<messages::ByteStream>, messages::PipeError> open() = 0;
    // Whether an open failure means that no such pipe exists.
    virtual bool is_absent(const messages::PipeError& e) = 0;
    virtual void sleep_for(std::chrono::milliseconds d) = 0;
    virtual Instant now() = 0;
};

// The collector's default event pipe "\\.\pipe\korvanix-collector".
std::unique_ptr<LinkEndpoint> collector_endpoint();

// One frame of the link: a message, the clean end of the pipe (nullopt), or
// the frame error.
support::Result<std::optional<messages::PipeMessage>, messages::FrameReadError> read_link_frame(
    messages::ByteStream& pipe);

// The thread body: returns only when the frame loop's end of the channel is
// gone. Repaints: at once after a failed open, within 250 ms after a message.
void collector_link_thread(support::Sender<LinkMsg> sender, std::shared_ptr<RepaintScheduler> repaint,
                           std::unique_ptr<LinkEndpoint> endpoint);

}  // namespace overlay
