// Frames of a test's own messages, for tests that feed a reader bytes.
#pragma once

#include <utility>

#include <gtest/gtest.h>

#include "collector_messages/frame.hpp"

namespace messages::testing {

// The message's frame; when it cannot be encoded, a failure of the test
// (with the reason) and no bytes.
inline Bytes frame_of(const PipeMessage& m) {
    auto frame = encode_frame(m);
    if (!frame) {
        ADD_FAILURE() << "a message of kind " << m.value.index() << " not encoded: " << frame.error().display();
        return {};
    }
    return std::move(*frame);
}

}  // namespace messages::testing
