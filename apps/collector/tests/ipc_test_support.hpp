// What the pipe tests of both platforms share: the greeting their servers
// send and reading one message as a client.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "collector_messages/frame.hpp"
#include "collector_messages/pipe_message.hpp"

namespace collector::testing {

inline const messages::PipeMessage kHello{
    messages::PipeMessage::Hello{"0.1.0", "replay", std::nullopt, std::nullopt, 300}};

// The next message on a client's stream; a Stop when the stream ended or failed.
inline messages::PipeMessage next(collector_pipe::ByteStream& s) {
    auto r = messages::read_frame(s);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    if (!r.ok() || !r->has_value()) return messages::PipeMessage{messages::PipeMessage::Stop{}};
    return std::move(**r);
}

}  // namespace collector::testing
