// A client's queue as the tests see it: batches made of messages, and the
// messages a queue holds, decoded from their frames.
#pragma once

#include <vector>

#include "collector_messages/frame.hpp"
#include "memory_stream.hpp"
#include "publisher.hpp"

namespace collector::testing {

inline SharedBatch batch_of(const std::vector<messages::PipeMessage>& msgs) {
    auto b = std::make_shared<FramedBatch>();
    for (const auto& m : msgs) b->messages += messages::append_frame(b->frames, m).ok();
    return b;
}

inline std::vector<messages::PipeMessage> decoded(const FramedBatch& b) {
    messages::testing::MemoryStream s(b.frames);
    std::vector<messages::PipeMessage> out;
    for (;;) {
        auto r = messages::read_frame(s);
        if (!r.ok() || !r->has_value()) return out;
        out.push_back(std::move(**r));
    }
}

// Every message queued now, in order; never waits.
inline std::vector<messages::PipeMessage> take_queued(ClientReceiver& rx) {
    std::vector<messages::PipeMessage> out;
    while (auto b = rx.try_recv()) {
        for (auto& m : decoded(**b)) out.push_back(std::move(m));
    }
    return out;
}

}  // namespace collector::testing
