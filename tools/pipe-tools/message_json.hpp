// A collector message as one line of compact JSON, for looking at a pipe.
#pragma once

#include <string>

#include "collector_messages/pipe_message.hpp"

namespace pipe_tools {

// {"msg":"Event","t":1.5,"event":{"kind":"despawn","entity":300}}, and so on;
// field names as the messages have them.
std::string message_json(const messages::PipeMessage& msg);

}  // namespace pipe_tools
