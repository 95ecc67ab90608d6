// Small rules and helpers shared by the meter's intake, fight accounting and results.
#pragma once

#include <cstdint>

#include "varo_model/meter_records.hpp"

namespace model::detail {

// Templates of summoned objects (when the monster catalog does not know them).
constexpr bool in_summon_range(std::uint32_t template_id) {
    return template_id >= 2'920'000 && template_id <= 2'929'999;
}

// The larger of x and lo; lo when x is NaN. Event times come from outside, so
// a NaN must not leak into durations and offsets.
constexpr double at_least(double x, double lo) { return x > lo ? x : lo; }

// Whether an event time lies within `window` seconds after `since`; false
// when either is NaN.
constexpr bool within(double t, double since, double window) { return t - since <= window; }

// The value of a key in a map, or null.
template <class Map, class Key>
auto* find_value(Map& map, const Key& key) {
    if constexpr (requires { map.find_value(key); }) {
        return map.find_value(key);
    } else {
        auto it = map.find(key);
        return it == map.end() ? nullptr : &it->second;
    }
}

// A longer pause between counted hits ends the fight.
inline constexpr double fight_gap_s = 10.0;

// A skill's base skill is its id divided by this.
inline constexpr std::uint32_t base_skill_divisor = 10'000;

// A living boss or named monster of the catalog.
inline bool candidate_state(const TargetState& state) { return !state.dead && state.templ && state.ranked; }

// How far back the current DPS of a player looks.
inline constexpr double current_dps_window_s = 5.0;

// Drops the hits older than the current-DPS window from the front of a
// timeline. An entry whose time is not a number goes as well, so it cannot
// hold the entries behind it.
inline void prune_timeline(RingQueue<TimelineHit>& timeline, double latest_event_time) {
    while (!timeline.empty() && !within(latest_event_time, timeline.front().time, current_dps_window_s)) {
        timeline.pop_front();
    }
}

}  // namespace model::detail
