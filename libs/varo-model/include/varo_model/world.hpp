// The world tracker: the monsters and summons in view, the templates spawned
// in the current zone, and the own character's id and position. The radar and
// minimap views read it.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "collector_messages/game_event.hpp"
#include "varo_model/clock.hpp"

namespace model {

struct DatedPosition {
    float x = 0, y = 0, z = 0;
    Instant seen_at{};
};

struct WorldEntity {
    std::uint32_t template_id = 0;
    float x = 0, y = 0, z = 0;
};

class World {
public:
    void apply(const messages::GameEvent& event, Instant now);

    std::optional<std::uint32_t> own_id;
    std::optional<DatedPosition> own_position;
    std::unordered_map<std::uint32_t, WorldEntity> entities;  // by entity id
    std::unordered_set<std::uint32_t> templates_seen;         // since the last zone change
};

}  // namespace model
