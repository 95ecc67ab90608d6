// The roster: the own character's profile and position and the other players
// in view, with the nearby-players list built from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "collector_messages/game_event.hpp"
#include "support/flat_map.hpp"
#include "varo_model/clock.hpp"
#include "varo_model/world.hpp"

namespace model {

struct RosterPlayer {
    std::optional<std::uint64_t> combat_power;
    std::optional<std::string> name;
    std::optional<messages::Vec3> position;
    std::uint32_t entity = 0;
    std::uint32_t class_code = 0;
    std::uint32_t level = 0;
    std::uint32_t item_points = 0;
};

struct CombatPowerChange {
    std::int64_t delta = 0;
    Instant at{};
};

class Roster {
public:
    void apply(const messages::GameEvent& event, Instant now);

    std::optional<std::uint64_t> combat_power;
    std::optional<CombatPowerChange> combat_power_change;
    std::vector<RosterPlayer> players;  // in the order their last `player` event arrived; open to reading only
    std::optional<std::string> name;
    std::optional<std::uint32_t> class_code, level, item_points;
    std::optional<std::uint32_t> own_id;
    std::optional<DatedPosition> own_position;

private:
    void update_combat_power(std::uint64_t value, Instant now);
    // The entry of an entity in `players`, or null.
    RosterPlayer* find_player(std::uint32_t entity);
    void remove_player(std::uint32_t entity);

    // Where each entity stands in `players` (which holds each entity once),
    // so that a position, a raid's most frequent event, needs no scan.
    support::FlatMap<std::uint32_t, std::uint32_t> index_;
};

enum class Side : std::uint8_t { self = 0, ally = 1, enemy = 2, unknown = 3 };
enum class CharacterFilter : std::uint8_t { all = 0, allies = 1, enemies = 2 };

// One row of the nearby-players list.
struct NearbyRow {
    std::optional<std::uint64_t> combat_power;
    std::string name;
    std::string class_name;             // "class" in the records
    std::optional<std::uint32_t> level;
    std::optional<std::uint32_t> item_points;
    std::optional<float> distance;      // metres
    bool is_self = false;
    bool stale = false;
    Side side = Side::unknown;
    bool operator==(const NearbyRow&) const = default;
};

// The class text of a class code: the class name for 5..36, else "classe {}".
std::string class_text(std::uint32_t class_code);

// The own row (when the own level or combat power is known) and the players,
// nearest first, cut to `limit` rows.
std::vector<NearbyRow> nearby_players_view(const Roster& roster, std::size_t limit, Instant now);

// The same list filtered by side (the own row stays), then cut to `limit`.
std::vector<NearbyRow> filtered_nearby_players(const Roster& roster, std::size_t limit, Instant now,
                                               CharacterFilter filter);

// Players (never the own row) of the filter's side, at the current time.
std::size_t count_nearby_players(const Roster& roster, CharacterFilter filter);
// The same at a given time.
std::size_t count_nearby_players_at(const Roster& roster, CharacterFilter filter, Instant now);

}  // namespace model
