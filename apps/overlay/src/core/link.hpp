// The overlay's side of the collector link: a thread that runs the link loop
// and hands every status and decoded message to the frame loop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "collector_messages/link.hpp"
#include "collector_messages/pipe_message.hpp"
#include "core/repaint.hpp"
#include "support/channel.hpp"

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

// The thread body: the collector link over `endpoint` (the real one:
// messages::pipe_link_endpoint of the default pipe), its statuses and messages
// sent to the frame loop; returns only when the frame loop's end of the
// channel is gone. Repaints: at once after a failed open, within 250 ms after
// a message.
void collector_link_thread(support::Sender<LinkMsg> sender, std::shared_ptr<RepaintScheduler> repaint,
                           std::unique_ptr<messages::LinkEndpoint> endpoint);

}  // namespace overlay
