// A deterministic stream of collector messages shaped like a busy fight:
// hits dominate, then damage ticks, movement, hit points and casts, with the
// occasional spawn, player, despawn and statistics record.
#pragma once

#include <cstddef>
#include <vector>

#include "collector_messages/pipe_message.hpp"

namespace messages::testing {

std::vector<messages::PipeMessage> event_mix(std::size_t count, unsigned seed = 1);
std::vector<messages::PipeMessage> hits_only(std::size_t count, unsigned seed = 1);

}  // namespace messages::testing
