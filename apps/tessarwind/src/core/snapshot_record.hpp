// The snapshot: the one record through which the page sees the live state
// (capture link, own character, players nearby, current and past fights, pet
// progress with radar and minimap). Built from LiveState under its lock,
// every text already in the user's language; written after the lock is let
// go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/live_state.hpp"
#include "core/ui_records.hpp"
#include "varo_model/clock.hpp"
#include "varo_model/meter_records.hpp"
#include "varo_model/pet_store.hpp"
#include "varo_model/roster.hpp"

namespace tessarwind {

struct CaptureView {
    bool connected = false;
    std::optional<std::string> state;  // "aguardando-jogo", "capturando", "falha"
    std::vector<std::string> servers;
    std::optional<std::string> failure;
    std::optional<std::uint64_t> game_build;
    std::optional<std::uint64_t> table_build;
    bool outdated = false;
    std::optional<double> coverage;  // percent
    std::optional<std::uint64_t> frames;
    std::optional<std::uint64_t> layout_errors;
    std::optional<std::string> error;
    bool operator==(const CaptureView&) const = default;
};

struct CharacterView {
    std::string name;
    std::string class_name;
    std::optional<std::uint32_t> level;
    std::optional<std::uint16_t> server;
    std::optional<std::string> faction;
    std::optional<std::uint64_t> combat_power;
    std::optional<std::uint32_t> item_points;
    bool operator==(const CharacterView&) const = default;
};

struct NearbyPlayer {
    std::string name;
    std::string class_name;
    std::optional<std::uint32_t> level;
    std::optional<std::uint64_t> combat_power;
    std::optional<std::uint32_t> item_points;
    std::optional<float> distance;
    bool stale = false;
    model::Side side = model::Side::unknown;
    bool operator==(const NearbyPlayer&) const = default;
};

struct PetsView {
    bool ready = false;
    std::optional<double> saved_at;
    std::optional<std::string> equipped;
    std::vector<model::PetProgress> collection;
    SessionCounts session;
    std::optional<std::uint32_t> last_gain;
    std::optional<std::string> error;
    RadarInfo radar;
    bool operator==(const PetsView&) const = default;
};

struct Snapshot {
    CaptureView capture;
    std::optional<CharacterView> character;
    std::vector<NearbyPlayer> nearby;
    std::optional<FightView> current;
    std::vector<FightView> history;
    PetsView pets;
    bool operator==(const Snapshot&) const = default;
};

// A soul gain counts as the last one this long.
inline constexpr std::chrono::seconds kLastGainWindow{8};
// Players listed in the nearby list, the own character included.
inline constexpr std::size_t kNearbyLimit = 10;

// Built with LiveState locked (the meter prunes its timelines while its
// rows are computed); `now` is the one clock reading of the pass.
Snapshot build_snapshot(LiveState& live, model::Instant now);

// The record as compact JSON.
std::string snapshot_json(const Snapshot& snapshot);

// The target record of a fight, before translation.
model::TargetView target_view_of(const model::FightTarget& target);

// The page's capture part of the link fields.
CaptureView capture_view(const LiveState& live);

// The page's minimap record of a (translated) minimap view: neighbouring
// spawn points of one template make one group; the tiles come from the
// spawn catalog's world.
MinimapInfo minimap_info(const model::MinimapView& view);

}  // namespace tessarwind
