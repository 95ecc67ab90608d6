// A scenario: what the game server sends, one tenth of a second at a time.
#pragma once

#include <vector>

#include "game_messages.hpp"

namespace trafficgen {

class Scenario {
public:
    virtual ~Scenario() = default;
    // The burst of messages after logging in.
    virtual void opening(std::vector<GameMsg>& out) = 0;
    // One tenth of a second of play.
    virtual void tick(std::vector<GameMsg>& out) = 0;
};

}  // namespace trafficgen
