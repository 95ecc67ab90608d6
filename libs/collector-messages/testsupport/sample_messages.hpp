// Messages for tests and benchmarks: one of every variant with every optional
// part present, and the same without them.
#pragma once

#include <string>
#include <vector>

#include "collector_messages/pipe_message.hpp"

namespace messages::testing {

// Every PipeMessage variant, every CaptureStatus and every GameEvent variant,
// each at least once with options present and once absent.
std::vector<PipeMessage> sample_messages();

PipeMessage event_message(double t, GameEvent::Variant ev);

}  // namespace messages::testing

namespace messages::testing {

// A short text that tells messages apart (the encoding in hex).
std::string describe(const PipeMessage& m);

}  // namespace messages::testing
