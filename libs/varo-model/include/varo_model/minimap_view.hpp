// The minimap records: spawn points and monsters in view of the pending pets,
// on the map where the player stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace model {

struct PetRef {
    std::uint32_t id = 0;
    std::string name;
    bool operator==(const PetRef&) const = default;
};

// One spawn point to draw.
struct SpawnMark {
    std::string monster;
    std::vector<PetRef> pets;          // pending pets this monster drops, each once
    std::optional<float> distance;     // metres from the own position
    std::pair<double, double> point{}; // map coordinates
    std::uint32_t npc = 0;
    bool strong = false;               // one of its pets has an offensive type bonus
    bool operator==(const SpawnMark&) const = default;
};

// The monsters of one pending-pet template in view.
struct MobMark {
    std::string monster;
    std::vector<PetRef> pets;
    std::vector<std::pair<double, double>> positions;  // map coordinates
    std::uint32_t npc = 0;
    bool operator==(const MobMark&) const = default;
};

struct MinimapView {
    std::optional<std::pair<double, double>> me;  // own position, map coordinates
    std::string world;                 // world key (tile folder); never translated
    std::string map;                   // Portuguese map name
    std::vector<SpawnMark> points;
    std::vector<MobMark> mobs;
    std::optional<float> scale_error;  // metres
    double size_cm = 0;
    bool stale = false;
    bool calibrated = false;
    bool operator==(const MinimapView&) const = default;
};

}  // namespace model
